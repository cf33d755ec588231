#include "tarnex/mixed_logit_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/general_options.h"
#include "estimation/estimate_mixture.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "tarnex/choice_report.h"
#include "tarnex/mixed_logit_after_fit.h"
#include "tarnex/mixed_logit_likelihood.h"
#include "tarnex/mixed_logit_report.h"
#include "tarnex/random_parameters.h"
#include "tarnex/simulation_only.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// A spread starts at least this far from 0, where the likelihood is flat in it, unless the logit
// gives it a start in the units of its attribute.
constexpr double kStartSpread = 0.1;

// The estimates of the last mixed logit without a scale, from which a generalised mixed logit of
// the same random parameters starts: engine.table<>.
struct KeptRandomParameterEstimates {
  std::vector<std::string> labels;
  Vector estimates;
};

// The start of a generalised mixed logit from the last mixed logit of the same coefficients, random
// parameters, shifts of their means and spreads, if there was one.
void StartFromTheLastMixedLogit(Engine& engine, const ChoiceModel& model, RestrictedStart& start) {
  const RandomParameters& random = *model.random;
  if (!random.scale || random.scale->every_coefficient) return;
  const KeptRandomParameterEstimates& kept = engine.table<KeptRandomParameterEstimates>();
  std::vector<std::string> labels = model.utilities.labels();
  const size_t shared = labels.size() + random.spread_shift(0, 0);
  for (const ChoiceCoefficient& parameter : random.parameters) labels.push_back(parameter.label);
  labels.resize(shared);
  if (kept.labels.size() < shared ||
      !std::equal(labels.begin(), labels.end(), kept.labels.begin())) {
    return;
  }
  for (size_t j = 0; j < shared; ++j) {
    if (!start.is_fixed(j)) start.values[j] = kept.estimates[j];
  }
}

// The spreads start away from 0, where the likelihood is flat in them. One of a linear law that
// would start at 0 starts at a tenth of its mean's size in `logit`, the multinomial logit, whatever
// the units of its attribute; the others (without the logit, of the log-transformed laws, in
// logarithms, tied to their means, of the error components and of the scale) at least kStartSpread
// from 0.
void StartSpreadsAwayFromZero(const RandomParameters& random, size_t coefficients,
                              std::span<const size_t> spreads, const Fit& logit,
                              RestrictedStart& start) {
  std::vector<bool> started(start.values.size(), false);
  for (size_t k = 0; k < random.count() && !logit.estimates.empty(); ++k) {
    const RandomParameter& parameter = random.random[k];
    const size_t j = coefficients + random.spread(k);
    if (parameter.law.form != CoefficientForm::Linear || !parameter.law.has_spread ||
        parameter.spread_factor || start.is_fixed(j) || start.values[j] != 0) {
      continue;
    }
    start.values[j] = SpreadStartFromLogit(logit, parameter.coefficient);
    started[j] = true;
  }
  for (const size_t j : spreads) {
    if (start.is_fixed(j) || started[j] || std::abs(start.values[j]) >= kStartSpread) continue;
    start.values[j] = std::copysign(kStartSpread, start.values[j]);
  }
}

// The willingness to pay space form: the scale's mean starts at the coefficient of the marked
// attribute, which is held at 1, and the means of the random parameters are divided by it.
void StartInWtpSpace(const RandomParameters& random, size_t coefficients, RestrictedStart& start) {
  const size_t marked = random.scale->wtp_space->parameter;
  const double b = start.values[marked];
  if (!start.is_fixed(coefficients + random.wtp_mean())) {
    start.values[coefficients + random.wtp_mean()] = b;
  }
  if (b != 0) {
    for (size_t k = 0; k < random.count(); ++k) start.values[k] /= b;
  }
  start.Fix(marked, 1.0);
  start.values[marked] = 1.0;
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

// An autocorrelation of ;AR1 nearer to 1 or -1 than this is at its bound, where the spread of the
// innovations vanishes and the coefficient stays the same (or turns its sign) over an individual's
// situations: |rho| < 1 is the range, and the likelihood is flat in rho where the spread is 0.
constexpr double kAutocorrelationBound = 0.999;

// At tau's bound the sigma of the generalised mixed and the scaled logit is 1 (exp(theta'h), and
// of the scaled logit exp(phi'z)), the model is the one without the scale, and GammaMXL, which
// weighs sigma against 1, no longer moves the likelihood: the search runs off anywhere in it too.
// Along the ridge of tau -> 0 and (1 - gamma) tau finite the simulated likelihood may still rise a
// little, of the draws' noise. Where the search ends with tau below kNegligibleSpread for every
// individual, the start of the fit at the bound: the estimates, with tau held at kTauAtItsBound,
// the shifts of tau at 0 and GammaMXL at its start. Nothing if it did not end there, or if
// ;Tau=[v], ;CML or ;Rst hold tau.
std::optional<RestrictedStart> AtTheBoundOfTau(const RandomParameters& random, size_t coefficients,
                                               const MixedLogit& mixed,
                                               const RestrictedStart& start, const Fit& fit) {
  if (!random.scale || start.constraints || fit.estimates.size() != start.values.size()) {
    return std::nullopt;
  }
  const ScaleHeterogeneity& scale = *random.scale;
  const size_t tau = coefficients + random.tau();
  const auto tied = [&](size_t j) {
    return std::ranges::count(start.rules, start.rules[j].label, &ParameterRule::label) > 1;
  };
  if (start.is_fixed(tau) || tied(tau)) return std::nullopt;
  // Of the scaled logit the ;Hft shifters move sigma itself.
  const size_t shifts = scale.scaled_logit ? 0 : scale.tau_shifters.size();
  double largest = fit.estimates[tau];
  if (shifts > 0) {
    if (!mixed.scaled) return std::nullopt;
    const Matrix& z = mixed.scaled->shifters().taus;
    largest = -HUGE_VAL;
    for (size_t i = 0; i < z.rows(); ++i) {
      double index = fit.estimates[tau];
      for (size_t j = 0; j < shifts; ++j) {
        index += fit.estimates[coefficients + random.tau_shift(j)] * z(i, j);
      }
      largest = std::max(largest, index);
    }
  }
  if (!(std::exp(largest) < kNegligibleSpread)) return std::nullopt;
  RestrictedStart at_bound = start;
  at_bound.values = fit.estimates;
  const auto hold = [&](size_t j, double value) {
    at_bound.values[j] = value;
    at_bound.Fix(j, value);
  };
  hold(tau, std::log(kTauAtItsBound));
  for (size_t j = 0; j < shifts; ++j) {
    if (!start.is_fixed(coefficients + random.tau_shift(j))) {
      hold(coefficients + random.tau_shift(j), 0.0);
    }
  }
  const size_t gamma = coefficients + random.gamma();
  if (!scale.scaled_logit && !start.is_fixed(gamma)) hold(gamma, start.values[gamma]);
  return at_bound;
}

// The box says which autocorrelations ended at their bounds, and whether tau did.
void AddBoundNotes(const RandomParameters& random, size_t coefficients, const Fit& fit,
                   bool tau_at_bound, std::vector<std::string>& notes) {
  if (tau_at_bound) {
    const std::vector<std::string> lines = TauAtItsBoundNote(!random.scale->scaled_logit);
    notes.insert(notes.end(), lines.begin(), lines.end());
  }
  for (size_t k = 0; random.autocorrelated && k < random.count(); ++k) {
    const size_t j = coefficients + random.autocorrelation(k);
    const double rho = fit.estimates[j];
    if (std::abs(rho) < kAutocorrelationBound) continue;
    notes.push_back("NOTE:" + random.parameters[j - coefficients].label + " is at its bound, " +
                    (rho > 0 ? "1." : "-1."));
  }
}

// The estimates as the steps after the fit take them: with ;AR1, those of random coefficients that
// stay the same over an individual's situations, each of spread s/sqrt(1 - rho^2), the deviation
// of the stationary process; with ;Cor, the whole row of the Cholesky factor so.
Vector StationaryEstimates(const RandomParameters& random, size_t coefficients, Vector estimates) {
  for (size_t k = 0; random.autocorrelated && k < random.count(); ++k) {
    const double rho = estimates[coefficients + random.autocorrelation(k)];
    const double factor = 1 / std::sqrt(1 - rho * rho);
    estimates[coefficients + random.spread(k)] *= factor;
    for (size_t m = 0; random.correlated && m < k; ++m) {
      estimates[coefficients + random.cholesky(k, m)] *= factor;
    }
  }
  return estimates;
}

}  // namespace

Fit FitUpToTheBoundOfTau(
    Engine& engine, const FitRequest& request, const EstimationSample& sample,
    const Likelihood& likelihood, const RestrictedStart& start,
    const std::function<std::optional<RestrictedStart>(const Fit&)>& at_the_bound, bool& taken) {
  if (request.settings.maximum_iterations == 0) {
    return FitByMaximumLikelihood(engine, request, sample, likelihood, start);
  }
  // The covariance of a search that ran off to the bound is not computed there.
  FitRequest first = request;
  first.covariance.singular_left_to_model = true;
  Fit fit = FitByMaximumLikelihood(engine, first, sample, likelihood, start);
  if (const std::optional<RestrictedStart> at_bound = at_the_bound(fit)) {
    taken = true;
    return FitByMaximumLikelihood(engine, request, sample, likelihood, *at_bound);
  }
  if (fit.exit == ExitStatus::SingularCovariance) {
    fit.covariance = StandInCovariance(engine, fit.estimates.size(), request.covariance);
  }
  return fit;
}

std::vector<std::string> TauAtItsBoundNote(bool gamma) {
  if (!gamma) return {"NOTE:tau is at its bound, 0: TauScale is", "held there."};
  return {"NOTE:tau is at its bound, 0: TauScale is", "held there, and GammaMXL, which then has",
          "no effect, at its start."};
}

void TurnSignedAttributes(const RandomParameters& random, ChoiceSample& sample) {
  TurnSignedColumns(random, sample.data.attributes);
}

void FitMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                   const ChoiceSample& sample, const ChoiceBaseline& baseline,
                   const SituationLikelihood& logit, const RestrictedStart& start,
                   FitRequest request, std::optional<double> kept_constants) {
  const RandomParameters& random = *model.random;
  const size_t coefficients = model.utilities.coefficients.size();
  const MixedLogit mixed = MakeMixedLogit(engine, options, sample, random, coefficients);
  const std::shared_ptr<const Likelihood> likelihood =
      FittedLikelihood(engine, random, mixed, coefficients, sample);
  std::vector<size_t> spreads;
  for (size_t k = 0; k < random.count(); ++k) {
    spreads.push_back(coefficients + random.spread(k));
  }
  for (size_t c = 0; c < random.components.size(); ++c) {
    spreads.push_back(coefficients + random.component(c));
  }
  // The scale's spread, unless it is tied to its mean.
  if (random.scale && random.scale->wtp_space && random.scale->wtp_space->letter != 'O') {
    spreads.push_back(coefficients + random.wtp_spread());
  }
  // The terms of LOGL_OBS go to the rows of the data after the fit.
  request.contributions.reset();
  // White's sandwich is of the individuals' scores.
  request.covariance.sandwich = options.covariance.robust;
  // The clusters' correction is G/(G - 1) alone, as for the other choice models.
  request.covariance.cluster_sample_size_correction = false;
  std::optional<double> logit_log_likelihood;
  // The likelihood of the attendance model is of the choices and of the answers: so are the
  // references that the fit is measured against.
  ChoiceBaseline reference = baseline;
  std::optional<double> kept_reference = kept_constants;
  if (const std::optional<AnswersAlone>& answers = mixed.answers_alone) {
    reference.no_coefficients += answers->even;
    reference.constants_only += answers->shares;
    if (kept_reference) *kept_reference += answers->shares;
  }
  const auto start_reference = [&](const Fit& fit) {
    if (!logit_log_likelihood) return fit.start_log_likelihood;
    return *logit_log_likelihood + (mixed.answers_alone ? mixed.answers_alone->even : 0.0);
  };
  bool tau_at_bound = false;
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
            return MixedModel{likelihood, spreads};
          },
      .start =
          [&](const Fit& pooled) {
            RestrictedStart from = start;
            if (!pooled.estimates.empty()) {
              std::copy_n(pooled.estimates.begin(), coefficients, from.values.begin());
            }
            // The willingness to pay space form's division comes before the logarithms.
            const auto& wtp = random.scale ? random.scale->wtp_space : std::nullopt;
            if (wtp) StartInWtpSpace(random, coefficients, from);
            if (!pooled.estimates.empty()) {
              // The log-transformed laws take the logarithm of a positive start.
              for (const RandomParameter& parameter : random.random) {
                double& value = from.values[parameter.coefficient];
                if (parameter.law.form == CoefficientForm::BoundedExponential && value > 0 &&
                    !from.is_fixed(parameter.coefficient)) {
                  value = std::log(value);
                }
              }
            }
            if (!start.given && !wtp) StartFromTheLastMixedLogit(engine, model, from);
            // The generalised mixed logit's spreads start as they did, with its scale.
            StartSpreadsAwayFromZero(random, coefficients, spreads, random.scale ? Fit{} : pooled,
                                     from);
            return from;
          },
      .least_spread = 0,  // as the start says
      .spreads_have_a_free_sign = false,
      .fit =
          [&](const Likelihood& fitted, const RestrictedStart& from, const FitRequest& asked) {
            if (!random.scale) {
              return FitByMaximumLikelihood(engine, asked, mixed.individuals, fitted, from);
            }
            return FitUpToTheBoundOfTau(
                engine, asked, mixed.individuals, fitted, from,
                [&](const Fit& fit) {
                  return AtTheBoundOfTau(random, coefficients, mixed, from, fit);
                },
                tau_at_bound);
          },
      .report =
          [&](const MixtureFit& fitted) {
            const Fit fit = WithTiedSpreads(fitted.fit, random, coefficients);
            FitNotes fit_notes = FitLines(options, sample, model.choices, model.utilities,
                                          reference, fit, kept_reference, start_reference(fit));
            std::vector<std::string> notes = std::move(fit_notes.lines);
            AddNotes(engine, options, sample, random, mixed, fit.outer_product_fallback, notes);
            AddBoundNotes(random, coefficients, fit, tau_at_bound, notes);
            const bool components_only = random.count() == 0 && !random.scale;
            const bool scaled_logit = random.scale && random.scale->scaled_logit;
            ModelSummary summary{.title = std::string(TitleOf(random)),
                                 .restricted = RestrictedModel{reference.no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout = LayoutOf(engine, model);
            report.table.dependent = sample.response_name;
            report.short_name = scaled_logit      ? "SclLogit"
                                : random.scale    ? "GMXLogit"
                                : components_only ? "EC Logit"
                                                  : "RP Logit";
            KeepFitStatistics(report, fit.log_likelihood, reference, kept_reference, fit_notes);
            const Vector after = StationaryEstimates(random, coefficients, fitted.fit.estimates);
            std::optional<IndividualMoments> moments;
            if (options.parameters.keep_all || !random.ratios.empty() ||
                KeepsRowsAtIndividuals(options)) {
              moments = MomentsOfIndividuals(mixed, random, model.choices, after);
              KeepIndividualEstimates(engine, options, sample, mixed, random, *moments, report);
            }
            ReportAndStore(engine, options, report);
            KeepLogLikelihoodTerms(engine, options, sample, mixed, *likelihood,
                                   fitted.fit.estimates);
            ShowMatricesOfTheMixture(engine, model, fit.estimates);
            ReportErrorComponents(engine, model.choices, random);
            ReportSavedWtp(engine, random, mixed.individuals.groups.size());
            RunStepsAfterTheFit(engine, options, model, sample, mixed, after, fitted.fit.covariance,
                                moments ? &*moments : nullptr);
            std::vector<std::string> labels = model.utilities.labels();
            for (const ChoiceCoefficient& parameter : random.parameters) {
              labels.push_back(parameter.label);
            }
            if (!random.scale) {
              engine.table<KeptRandomParameterEstimates>() = {labels, fitted.fit.estimates};
            }
            engine.table<KeptChoiceEstimates>() = {std::move(labels), fit.estimates};
          }};
  EstimateMixture(engine, std::move(request), mixed.individuals, recipe);
}

void SimulateMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                        const ChoiceSample& sample) {
  const RandomParameters& random = *model.random;
  const size_t coefficients = model.utilities.coefficients.size();
  const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
  if (previous.estimates.size() != coefficients + random.parameters.size()) {
    Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
  }
  const MixedLogit mixed = MakeMixedLogit(engine, options, sample, random, coefficients);
  // The estimates as the report gave them: a spread tied to its mean is the factor times the mean.
  Vector estimates = previous.estimates;
  for (size_t k = 0; k < random.count(); ++k) {
    const double factor = random.random[k].spread_factor.value_or(1.0);
    if (factor != 0) estimates[coefficients + random.spread(k)] /= factor;
  }
  const std::shared_ptr<const Likelihood> likelihood =
      FittedLikelihood(engine, random, mixed, coefficients, sample);
  ReportPreviousEstimates(engine, *likelihood, estimates, TitleOf(random), sample.used());
  KeepLogLikelihoodTerms(engine, options, sample, mixed, *likelihood, estimates);
  estimates = StationaryEstimates(random, coefficients, std::move(estimates));
  std::optional<IndividualMoments> moments;
  if (options.parameters.keep_all || !random.ratios.empty() || KeepsRowsAtIndividuals(options)) {
    moments = MomentsOfIndividuals(mixed, random, model.choices, estimates);
    // ;Par and ;WTP= keep the individuals' estimates here as after a fit.
    ModelReport kept;
    KeepIndividualEstimates(engine, options, sample, mixed, random, *moments, kept);
    for (NamedMatrix& matrix : kept.matrices) {
      StoreNamedMatrix(engine, matrix.name, std::move(matrix.value));
    }
    ReportSavedWtp(engine, random, mixed.individuals.groups.size());
  }
  RunStepsAfterTheFit(engine, options, model, sample, mixed, estimates, SymmetricMatrix(),
                      moments ? &*moments : nullptr);
}

}  // namespace rorode
