// The panel Poisson model with latent classes: ;Pts=n. Each class has its own constant, and its own
// slopes for the variables of ;Rh2.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/engine.h"
#include "common/messages.h"
#include "common/options/count_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/panel_counts.h"
#include "criteria/latent_class_likelihood.h"
#include "criteria/link.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/predictions.h"
#include "likelihoods/counts/loglinear_count_densities.h"

namespace rorode {
namespace {

using Kind = HeldSelectionEquation::Kind;

// The variables of the model of the classes: the slopes common to them, each class's own (its
// constant first) and the split's, whose coefficients come last, after the classes' priors.
struct ClassCounts {
  // The three lists are kept in the order in which their coefficients stand in the parameter
  // vector, with the classes' priors between the last two.
  SeriesList common;
  SeriesList specific;
  // Empty without ;ZIP. Notes and Blocks test this to leave out their lines and block for the
  // split.
  SeriesList split;
  size_t classes = 2;
  LinkCdf link = LinkCdf::Normal;
};

// Without ;ZIP, an equation that has no regressors.
HeldSelectionEquation SplitEquation(Engine& engine, const ModelOptions& options) {
  // The empty equation lets the caller gather its regressors and pass on its coefficients without
  // asking again whether ;ZIP was given.
  if (!options.count->zero_inflation) return {};
  const HeldSelectionEquation* const held = FindHeldEquation(engine);
  if (!held || (held->kind != Kind::Probit && held->kind != Kind::Logit)) {
    Fail(engine, Message::ZeroInflationSplitNotHeld,
         "You must fit the PROBIT or LOGIT model to use ZIP.");
  }
  // Reached only with a held probit or logit, since the failure above must not return: the pointer
  // is dereferenced here.
  return *held;
}

// The caller passes the common and the class-specific terms as one list. A variable in both would
// leave the slopes undetermined: adding d to its common slope and taking d from each class's slope
// changes no index.
void RequireDistinct(Engine& engine, const TermList& terms) {
  for (const Term& term : terms) {
    if (std::ranges::count(terms, term) > 1) {
      Fail(engine, Message::SupportPointsRepeatedVariable,
           "A variable name appears more than once in list.");
    }
  }
}

// The pooled slopes, equal priors, and constants at the quantiles of the groups' own.
Vector StartValues(const ModelOptions& options, const CountData& pooled, const Fit& poisson,
                   const LatentClassLikelihood& likelihood, const ParameterLayout& layout,
                   VectorView split) {
  // Classes that start with the same parameters and the same priors also have the same
  // derivatives, so the iterations could not pull them apart.
  constexpr double kSmallestGap = 0.1;
  Vector start;
  Vector slopes = poisson.estimates;
  for (size_t j = 0; j < slopes.size(); ++j) {
    // ONE's slope is set to 0 rather than removed, so the slopes still line up with the pooled
    // regressors in TotalsOfGroups, and the level is left to the groups' constants. The others
    // enter the start in the order of the common variables.
    if (options.variables.rhs[j].is_one()) {
      slopes[j] = 0;
    } else {
      start.push_back(slopes[j]);
    }
  }
  auto [constants, means] = TotalsOfGroups(pooled, slopes);
  // The added 0.5 keeps a group whose counts are all 0 from giving a ratio of 0, whose logarithm
  // below would be minus infinity.
  for (size_t g = 0; g < means.size(); ++g) constants[g] = (constants[g] + 0.5) / means[g];
  std::ranges::sort(constants);
  const size_t classes = likelihood.classes();
  // The new places are 0, which stands for the classes' own slopes and for their prior
  // coefficients; equal logit coefficients make the priors equal.
  start.resize(layout.size());
  for (size_t c = 0; c < classes; ++c) {
    double& constant = start[likelihood.first_of_class(c)];
    // Takes the middle of each of the equal slices of the sorted ratios. With 2 classes and 100
    // groups the places are 1*100/4 = 25 and 3*100/4 = 75. The place stays below the number of
    // groups, but there must be at least one group.
    constant = std::log(constants[(2 * c + 1) * constants.size() / (2 * classes)]);
    if (c > 0) {
      // Compares with the constant already set for the class before, so the classes must be filled
      // in ascending order. If three quantiles all have logarithm 0, the constants become 0, 0.1
      // and 0.2.
      constant = std::max(constant, start[likelihood.first_of_class(c - 1)] + kSmallestGap);
    }
  }
  // The block exists only with ;ZIP. Its coefficients start at the held equation's estimates, so
  // their number must equal that of the split's variables.
  if (const std::optional<ParameterRange> at = layout.find(BlockRole::SecondIndex)) {
    std::ranges::copy(split, start.begin() + static_cast<std::ptrdiff_t>(at->first));
  }
  return start;
}

Fit FitClasses(Engine& engine, const FitRequest& request, const EstimationSample& sample,
               const LatentClassLikelihood& likelihood, const RestrictedStart& start) {
  // The advice is written and the same error is thrown on, so the command still fails with its own
  // message.
  try {
    return FitByMaximumLikelihood(engine, request, sample, likelihood, start);
  } catch (const CommandError&) {
    engine.out().WriteOutputLine("Try reducing the number of support points.");
    throw;
  }
}

std::vector<std::string> Notes(const ModelOptions& options, const ClassCounts& model,
                               size_t groups) {
  std::vector<std::string> notes{
      PanelNote(options, groups),
      format::Text("('Heterogeneity with',I2,' support points')", model.classes)};
  if (model.split.empty()) return notes;
  notes.push_back(format::Text("('ZIP Model specifies ',A6,' probability.')",
                               model.link == LinkCdf::Normal ? "Probit" : "Logit"));
  // The number of classes is also the number of the last Theta, after which the table puts the
  // split's coefficients.
  notes.push_back(format::Text("('Estimates for ZIP model follow Theta_',I2)", model.classes));
  return notes;
}

// The blocks must follow the order of the parameter vector: common slopes, one block for each
// class, priors, split. StartValues takes its length and the split's place from this layout, and
// LogMeanOfClasses the split's place.
std::vector<ParameterBlock> Blocks(const ClassCounts& model) {
  std::vector<ParameterBlock> blocks{Coefficients("", model.common)};
  ParameterBlock priors{"Prior probabilities for support points"};
  for (size_t c = 1; c <= model.classes; ++c) {
    // The classes' coefficients are lettered from C. The remainder keeps the letters within C to
    // Y: class 23 gets Y and class 24 starts again at C, so Z is left to the split.
    blocks.push_back(Coefficients(format::Text("('Slope parameters in support',I2)", c),
                                  model.specific,
                                  std::string(1, static_cast<char>('C' + (c - 1) % 23))));
    priors.parameters.push_back({format::Text("('Theta_',I2.2)", c)});
  }
  blocks.push_back(priors);
  // With no such block, a search of the layout for SecondIndex finds nothing, which is how the
  // other functions learn that there is no split.
  if (!model.split.empty()) {
    blocks.push_back(Coefficients("Parameters of population split model", model.split, "Z",
                                  BlockRole::SecondIndex));
  }
  return blocks;
}

// What the classes and the split add to ln E[y], at the means of their variables.
std::function<double(VectorView)> LogMeanOfClasses(const EstimationSample& sample,
                                                   const ClassCounts& model,
                                                   const LatentClassLikelihood& likelihood) {
  // The means and the split's range are worked out once and held by value, but the model and the
  // likelihood are held by reference and must outlive the returned function.
  return [&model, &likelihood, specific = sample.Means(model.specific),
          split = sample.Means(model.split),
          split_range = ParameterLayout(Blocks(model)).find(BlockRole::SecondIndex)](VectorView b) {
    // Group 0 can stand for all of them because the priors depend on ONE alone.
    const Vector priors = likelihood.Priors(b, 0);
    double mean = 0;
    for (size_t c = 0; c < model.classes; ++c) {
      // The exponentials are averaged, not the indexes. Two classes with priors of 0.5 and
      // exponentials of 1 and 3 give a mean of 2, and so ln 2 = 0.693.
      mean += priors[c] *
              std::exp(Dot(specific, b.subspan(likelihood.first_of_class(c), specific.size())));
    }
    if (split_range) mean *= Cdf(model.link, Dot(split, split_range->of(b))).value;
    return std::log(mean);
  };
}

// Each group is predicted by its most likely class.
void ReportPredictions(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       const ClassPoissonDensity& density, const LatentClassLikelihood& likelihood,
                       VectorView b) {
  const PredictionOptions& asked = options.predictions;
  const bool keeps_classes = asked.group || asked.conditional_probabilities;
  // Posteriors are needed both for the kept variables and for the listing, so the work is skipped
  // only if neither is asked for, or on a replicate pass.
  if (engine.run().IsReplicatePass() || (!keeps_classes && !WantsPredictions(engine, options)))
    return;
  Vector classes;
  Vector posteriors;
  std::vector<Vector> class_parameters;
  for (size_t c = 0; c < likelihood.classes(); ++c) {
    class_parameters.push_back(likelihood.ClassParameters(b, c));
  }
  // Growing the vectors to the group's end gives its value to just the observations added. This
  // needs groups that are contiguous and in order: after ends of 3 and 5, the second group has
  // filled places 3 and 4.
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Vector posterior = likelihood.Posterior(b, g);
    // On a tie the lowest-numbered class wins. Posteriors of 0.2, 0.7 and 0.1 store class 2,
    // counted from 1, and the probability 0.7.
    const auto best = std::ranges::max_element(posterior);
    classes.resize(sample.groups[g].end, static_cast<double>(best - posterior.begin() + 1));
    posteriors.resize(sample.groups[g].end, *best);
  }
  // Listed rows are numbered in the data set, while the classes and the density go by place in the
  // sample.
  std::unordered_map<size_t, size_t> observation_of_row;
  for (size_t i = 0; i < sample.size(); ++i) observation_of_row[sample.rows[i]] = i;
  const auto predict = [&](const ListedObservation& row) -> Prediction {
    const auto found = observation_of_row.find(row.row);
    // A row outside the sample belongs to no group with a posterior here, so no class can be
    // chosen for it.
    if (found == observation_of_row.end()) return {.status = Prediction::Status::MissingData};
    const size_t i = found->second;
    // The stored class counts from 1, the parameter vectors from 0.
    const auto c = static_cast<size_t>(classes[i]) - 1;
    IndexBatch batch(density.indexes(), class_parameters[c], {i, i + 1});
    double index = 0;
    const double log_probability = batch.Total([&](DensityPoint& at) {
      // The index leaves the callback through the captured variable, so it may be read only after
      // Total has run.
      index = density.LogMean(at);
      return density.LogDensity(at);
    });
    return {std::exp(index), index, std::exp(log_probability)};
  };
  ListPredictedValues(engine, options,
                      {options.variables.lhs.front(), {}, predict, "    x(i)b    Pr[Y*=y]"});
  const auto keep = [&](const OptionText& name, VectorView values) {
    // Nothing is stored if the option was not given or if no variable could be prepared for it.
    const auto variable = name ? PrepareKeptVariable(engine, options, *name) : std::nullopt;
    if (variable) StoreSeries(engine, sample, *variable, values);
  };
  keep(asked.group, classes);
  keep(asked.conditional_probabilities, posteriors);
}

}  // namespace

void EstimateSupportPoints(Engine& engine, const ModelOptions& options,
                           const EstimationSample& panel) {
  if (options.count->form != CountForm::Poisson) {
    FailNotAvailable(engine, "A model with support points other than POISSON");
  }
  const HeldSelectionEquation split = SplitEquation(engine, options);
  const TermList common = WithoutConstant(options.variables.rhs);
  // ONE is put first whether or not ;Rh2 names it, so each class has one constant at the start of
  // its block. StartValues relies on this when it writes to first_of_class.
  const TermList specific =
      Joined(TermList{VariableId::One}, WithoutConstant(options.variables.rh2));
  RequireDistinct(engine, Joined(common, specific));
  const CountData pooled =
      PreparePanelData(engine, options, panel, GatherSeries(engine, panel, split.regressors));
  // Two sets are kept: the pooled one for the Poisson starting fit, and this one, without ONE
  // among its common regressors, for the classes. ONE in both parts could not be told from the
  // classes' constants.
  CountData data = WithRegressors(engine, pooled, common);
  EstimationSample& sample = data.sample;
  // The sample is a reference into the data, so the later report sees the change too.
  DropWeights(engine, sample);
  const ClassCounts model{.common = sample.x,
                          .specific = GatherSeries(engine, sample, specific),
                          .split = GatherSeries(engine, sample, split.regressors),
                          .classes = *options.simulation.points,
                          .link = split.kind == Kind::Probit ? LinkCdf::Normal : LinkCdf::Logistic};
  const ClassPoissonDensity density(sample.y(), model.common, model.specific,
                                    data.poisson.log_exposure, model.split, model.link);
  // The classes' probabilities are a logit in ONE alone, the same in every group.
  const LatentClassLikelihood likelihood(
      sample, density, model.classes, {Series("ONE", Vector(sample.size(), 1.0))},
      {.leading = model.common.size(), .trailing = model.split.size()});
  FitRequest request = OuterProductRequest(options);
  request.largest_model = kLargestModelWithClassesOrGroups;
  // Checked before the Poisson stage, so that a model that is too large fails without any fitting.
  CheckModelSize(engine, likelihood.parameter_count(), request);

  const Fit poisson = FitPoissonStage(engine, options, pooled).fit;
  RestrictedStart start =
      ParseParameterRestrictions(engine, request.start,
                                 StartValues(options, pooled, poisson, likelihood,
                                             ParameterLayout(Blocks(model)), split.coefficients));
  // Only the ratios of the classes' probabilities are free.
  const size_t last_prior = likelihood.first_class_coefficient() + model.classes - 1;
  // The priors 0.731 and 0.269 come from the logit coefficients 1 and 0 as well as from 2 and 1,
  // so one coefficient must be held still. A restriction that already fixes the last one is left
  // as it is.
  if (!start.is_fixed(last_prior)) start.Fix(last_prior, start.values[last_prior]);
  const Fit fit = FitClasses(engine, request, sample, likelihood, start);

  // Only the report gets the estimates turned into priors. The effects and predictions below use
  // the fit itself, because the likelihood computes the priors from the logit coefficients.
  ModelReport report = CountReport(engine, options, data, InTermsOfPriors(fit, likelihood),
                                   {.title = "Semiparametric Panel Poisson Model",
                                    .notes = Notes(options, model, sample.groups.size())});
  report.short_name = "CountPNL";
  report.table.layout.blocks = Blocks(model);
  // Cuts the kept vector off before the priors. With 2 common slopes and 3 classes of 2
  // coefficients each, it holds 2 + 3*2 = 8 values.
  if (report.parameters_in_b) report.parameters_in_b = likelihood.first_class_coefficient();
  report.scalars.lmda = {"NSP", static_cast<double>(model.classes)};
  report.scalars.theta = {"KSP", static_cast<double>(specific.size())};
  // The record lists terms by name, so a model with regressors computed from other variables is
  // not kept for later prediction.
  if (data.derived.sources.empty()) {
    report.fitted = FittedModel{.record = StoredCounts(options, PredictionKind::LatentClassCount)};
    ModelRecord& record = report.fitted->record;
    record.index = common;
    record.second_index = specific;
    if (!model.split.empty()) record.third_index = split.regressors;
    record.ancillary = LatentClassCountShape(model.classes, model.link);
  }
  ReportAndStore(engine, options, report);

  ReportShiftedEffects(engine, options, data, fit, LogMeanOfClasses(sample, model, likelihood));
  ReportPredictions(engine, options, sample, density, likelihood, fit.estimates);
}

}  // namespace rorode
