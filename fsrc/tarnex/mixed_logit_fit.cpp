#include "tarnex/mixed_logit_fit.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/situations/mixed_situations.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/random_parameters.h"

namespace rorode {
namespace {

// A spread starts here, away from 0, where the likelihood is flat in it.
constexpr double kStartSpread = 0.1;

// The first values of each individual's first situation, as series over the rows of the layout:
// the columns of `sample.situation_covariates` from `first` on.
SeriesList IndividualValues(const ChoiceSample& sample, size_t first, size_t count) {
  const ChoiceLayout& layout = sample.data.layout;
  SeriesList values;
  for (size_t c = first; c < first + count; ++c) {
    Vector column(layout.row_count());
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      for (size_t r = rows.begin; r < rows.end; ++r) column[r] = sample.situation_covariates(s, c);
    }
    values.emplace_back("", std::move(column));
  }
  return values;
}

// The mixture of the logit of each situation over the random coefficients, with an individual's
// draws shared by its situations.
struct MixedLogit {
  std::shared_ptr<const SituationModel> logit;
  std::shared_ptr<const MixedLikelihood> mixed;
  std::shared_ptr<const Likelihood> likelihood;  // in the order that the report shows
  EstimationSample individuals;
};

MixedLogit MakeMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                          const RandomParameters& random, size_t coefficients) {
  const ChoiceData& data = sample.data;
  const size_t r = random.count();
  DrawPlan plan = DrawPlanInForce(engine, options);
  if (options.simulation.draw_type == DrawType::Shuffled) plan.method = DrawMethod::Shuffled;
  if (options.simulation.draw_type == DrawType::LatinHypercube) {
    FailNotAvailable(engine, "Modified Latin hypercube draws of the mixed logit, ;MLHS");
  }
  Mixing mixing{.correlated = random.correlated};
  for (size_t k = 0; k < r; ++k) {
    const RandomParameter& parameter = random.random[k];
    plan.terms.push_back({.law = parameter.law.term});
    mixing.coefficients.push_back({.regressor = k,
                                   .dimension = k,
                                   .form = parameter.law.form,
                                   .scale = parameter.spread_factor.value_or(1.0)});
  }
  const size_t situation_columns = sample.situation_covariates.columns();
  const size_t shifters = random.mean_shifters.size() + random.spread_shifters.size();
  const size_t first = situation_columns - shifters;
  mixing.mean_shifters = IndividualValues(sample, first, random.mean_shifters.size());
  mixing.spread_shifters =
      IndividualValues(sample, first + random.mean_shifters.size(), random.spread_shifters.size());
  Vector weights;
  if (sample.weighted) {
    for (size_t s = 0; s < data.layout.situation_count(); ++s) {
      weights.push_back(sample.units.weights[s]);
    }
  }
  MixedLogit made;
  made.individuals = RowsOfIndividuals(data, weights);
  made.logit = std::make_shared<LogitSituations>(data);
  made.mixed = std::make_shared<MixedLikelihood>(
      made.individuals, std::make_shared<ChoiceUnitModel>(data, *made.logit),
      Draws::Make(plan, data.layout.individuals.size()), std::move(mixing));
  // The mixture's order: the coefficients, the spreads, the Cholesky elements, the shifts of the
  // means and those of the spreads. The report's: the shifts of the means before the spreads.
  const size_t h = random.mean_shifters.size();
  const size_t g = random.spread_shifters.size();
  const size_t c = random.correlated ? r * (r - 1) / 2 : 0;
  std::vector<size_t> shown;  // the mixture's parameter of each of the report's
  for (size_t k = 0; k < coefficients; ++k) shown.push_back(k);
  for (size_t k = 0; k < r * h; ++k) shown.push_back(coefficients + r + c + k);
  for (size_t k = 0; k < r + c; ++k) shown.push_back(coefficients + k);
  for (size_t k = 0; k < r * g; ++k) shown.push_back(coefficients + r + c + r * h + k);
  std::vector<size_t> places(shown.size());
  for (size_t j = 0; j < shown.size(); ++j) places[shown[j]] = j;
  made.likelihood = std::make_shared<ReorderedLikelihood>(made.mixed, std::move(places));
  return made;
}

// The blocks of the table, with the labels of the parameters.
ParameterLayout LayoutOf(Engine& engine, const ChoiceModel& model) {
  const RandomParameters& random = *model.random;
  const std::vector<ChoiceCoefficient>& betas = model.utilities.coefficients;
  const std::vector<ChoiceCoefficient>& own = random.parameters;
  const auto block = [&](std::string heading, const std::vector<ChoiceCoefficient>& of,
                         size_t first, size_t end, BlockRole role) {
    ParameterBlock added{.heading = std::move(heading), .role = role};
    for (size_t k = first; k < end; ++k) {
      added.parameters.push_back({of[k].label, KeptLabel(engine, of[k].label)});
    }
    return added;
  };
  const size_t r = random.count();
  ParameterLayout layout;
  std::vector<ParameterBlock>& blocks = layout.blocks;
  blocks.push_back(block("Random parameters in utility functions", betas, 0, r, BlockRole::Index));
  if (betas.size() > r) {
    blocks.push_back(block("Nonrandom parameters in utility functions", betas, r, betas.size(),
                           BlockRole::Unnamed));
  }
  if (!random.mean_shifters.empty()) {
    blocks.push_back(block("Heterogeneity in mean, Parameter:Variable", own, 0, random.spread(0),
                           BlockRole::MeanShift));
  }
  blocks.push_back(block(random.correlated ? "Diagonal values in Cholesky matrix, L."
                                           : "Distns. of RPs. Std.Devs or limits of triangular",
                         own, random.spread(0), random.spread(r), BlockRole::CoefficientSpread));
  if (random.correlated) {
    blocks.push_back(block("Below diagonal values in L matrix. V = L*Lt", own, random.spread(r),
                           random.spread_shift(0, 0), BlockRole::Correlation));
  }
  if (!random.spread_shifters.empty()) {
    blocks.push_back(block("Heteroscedasticity in random parameters", own,
                           random.spread_shift(0, 0), own.size(), BlockRole::Variance));
  }
  // The whole first block holds the coefficients of the utilities, for what reads its role.
  return layout;
}

// The notes of the box after its fit table: the draws and the panel.
void AddNotes(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
              const RandomParameters& random, std::vector<std::string>& notes) {
  notes.push_back(format::Text("('Replications for simulated probs. =',I4)",
                               static_cast<int>(options.settings.draws)));
  const DrawType draws = options.simulation.draw_type;
  notes.emplace_back(draws == DrawType::Random     ? "Pseudo random draws (Mersenne twister)."
                     : draws == DrawType::Shuffled ? "Used shuffled uniform draws in simulations"
                                                   : "Used Halton sequences in simulations.");
  const Grouping& periods = options.panel.periods;
  if (periods.given()) {
    notes.push_back(format::Text("(A3,' model with panel has',I8,' groups')", "RPL",
                                 static_cast<int>(sample.data.layout.individuals.size())));
    notes.push_back(periods.variable
                        ? format::Text("('Variable number of obs./group =',A8)",
                                       TermName(engine.data(), Term(*periods.variable)))
                        : format::Text("('Fixed number of obsrvs./group= ',I8)",
                                       static_cast<int>(periods.size)));
  }
  if (!random.spread_shifters.empty()) notes.emplace_back("Heteroscedastic random parameters");
  if (options.covariance.robust) notes.emplace_back("Robust Covariance Matrix,  VC = <H>G<H>.");
}

// A spread tied to its mean by a factor is that factor times the mean.
Fit WithTiedSpreads(Fit fit, const RandomParameters& random, size_t coefficients) {
  for (size_t k = 0; k < random.count(); ++k) {
    const double factor = random.random[k].spread_factor.value_or(1.0);
    if (factor == 1.0) continue;
    const size_t j = coefficients + random.spread(k);
    fit.estimates[j] *= factor;
    for (size_t m = 0; m < fit.estimates.size(); ++m) fit.covariance(j, m) *= factor;
    fit.covariance(j, j) *= factor;
  }
  return fit;
}

}  // namespace

void TurnSignedAttributes(const RandomParameters& random, ChoiceSample& sample) {
  Matrix& x = sample.data.attributes;
  for (const RandomParameter& parameter : random.random) {
    if (parameter.sign > 0) continue;
    for (size_t row = 0; row < x.rows(); ++row) {
      x(row, parameter.coefficient) = -x(row, parameter.coefficient);
    }
  }
}

void FitMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                   const ChoiceSample& sample, const ChoiceBaseline& baseline,
                   const SituationLikelihood& logit, const RestrictedStart& start,
                   FitRequest request, std::optional<double> kept_constants) {
  const RandomParameters& random = *model.random;
  const size_t coefficients = model.utilities.coefficients.size();
  const MixedLogit mixed = MakeMixedLogit(engine, options, sample, random, coefficients);
  std::vector<size_t> spreads;
  for (size_t k = 0; k < random.count(); ++k) {
    spreads.push_back(coefficients + random.spread(k));
  }
  if (options.covariance.cluster.given()) {
    FailNotAvailable(engine, "The clustered covariance of the mixed logit, ;Cluster");
  }
  // White's sandwich is of the individuals' scores.
  request.covariance.sandwich = options.covariance.robust;
  std::optional<double> logit_log_likelihood;
  const MixtureRecipe recipe{
      .pooled =
          [&] {
            if (start.given || start.constraints) return Fit{};
            const auto first = [&](const auto& all) {
              return std::vector(all.begin(), all.begin() + static_cast<ptrdiff_t>(coefficients));
            };
            RestrictedStart logit_start(Vector(first(start.values)));
            logit_start.rules = first(start.rules);
            std::optional<Fit> fit = FitQuietly(engine, logit, logit_start);
            if (fit) logit_log_likelihood = fit->log_likelihood;
            return fit.value_or(Fit{});
          },
      .mixture =
          [&](const Fit&) {
            return MixedModel{mixed.likelihood, spreads};
          },
      .start =
          [&](const Fit& pooled) {
            RestrictedStart from = start;
            if (!pooled.estimates.empty()) {
              std::copy_n(pooled.estimates.begin(), coefficients, from.values.begin());
              // The log-transformed laws take the logarithm of a positive start.
              for (const RandomParameter& parameter : random.random) {
                double& value = from.values[parameter.coefficient];
                if (parameter.law.form == CoefficientForm::Exponential && value > 0 &&
                    !from.is_fixed(parameter.coefficient)) {
                  value = std::log(value);
                }
              }
            }
            return from;
          },
      .least_spread = kStartSpread,
      .spreads_have_a_free_sign = false,
      .report =
          [&](const MixtureFit& fitted) {
            const Fit fit = WithTiedSpreads(fitted.fit, random, coefficients);
            FitNotes fit_notes =
                FitLines(options, sample, model.choices, model.utilities, baseline, fit,
                         kept_constants, logit_log_likelihood.value_or(fit.start_log_likelihood));
            std::vector<std::string> notes = std::move(fit_notes.lines);
            AddNotes(engine, options, sample, random, notes);
            ModelSummary summary{.title = "Random Parameters Multinom. Logit Model",
                                 .restricted = RestrictedModel{baseline.no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout = LayoutOf(engine, model);
            report.table.dependent = sample.response_name;
            report.short_name = "RP Logit";
            const double logl = fit.log_likelihood;
            report.statistics = {
                {"Log-L", logl},
                {"R2nocoef", 1 - logl / baseline.no_coefficients},
                {"R2consts", 1 - logl / kept_constants.value_or(baseline.constants_only)}};
            if (fit_notes.pseudo_r_squared) {
              report.scalars.others.push_back({"PSEUDOR2", *fit_notes.pseudo_r_squared});
            }
            ReportAndStore(engine, options, report);
            std::vector<std::string> labels = model.utilities.labels();
            for (const ChoiceCoefficient& parameter : random.parameters) {
              labels.push_back(parameter.label);
            }
            engine.table<KeptChoiceEstimates>() = {std::move(labels), fit.estimates};
          }};
  EstimateMixture(engine, std::move(request), mixed.individuals, recipe);
}

}  // namespace rorode
