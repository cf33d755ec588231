// The proportional hazards model, fitted by maximum partial likelihood, with its baseline hazard
// and each spell's integrated hazard and survival.

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/survival_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/text.h"
#include "count_survival/survival/survival_command.h"
#include "count_survival/survival/survival_data.h"
#include "count_survival/survival/time_varying_covariates.h"
#include "criteria/delta_method.h"
#include "criteria/parameter_map.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/survival/cox_partial_likelihood.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Bounds the covariates and time-varying covariates together. The group dummies are held to a
// separate total of 150, worked out where the groups are gathered.
constexpr size_t kMostParameters = 140;
// Eight limits cut the line into nine strata, the same number that the highest code of 9 allows
// when the strata come straight from codes.
constexpr size_t kMostStratumLimits = 8;
constexpr double kHighestStratumCode = 9;

// The partition of the spells into strata. bounds has one more entry than counts, and of_spell
// counts strata from 0 while the printed table counts them from 1. The variable's name stays empty
// when no stratum variable is given.
struct Strata {
  std::vector<size_t> of_spell;
  std::vector<double> bounds;  // stratum s holds the values in (bounds[s], bounds[s + 1]]
  std::vector<size_t> counts;
  std::string variable;
};

// Without limits the codes themselves define the strata: they must lie above 0 and not exceed 9,
// and the bounds become 0, 1, ... up to the highest code rounded up. With limits, the two outer
// bounds of 1e10 in size close the ends, so limits 10 and 20 give three strata: up to 10, above 10
// to 20, and above 20.
Strata StrataOf(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  const size_t n = sample.size();
  Strata strata{.of_spell = std::vector<size_t>(n, 0), .bounds = {-1e10, 1e10}, .counts = {n}};
  if (!options.panel.stratum) return strata;
  const Series codes = GatherSeries(engine, sample, Term(*options.panel.stratum));
  strata.variable = codes.name();
  const std::vector<Limit>& limits = options.limits.values;
  if (limits.empty()) {
    const auto [lowest, highest] = std::ranges::minmax(codes.values());
    // The comparisons are negated so that a NaN bound fails them too.
    if (!(lowest > 0) || !(highest <= kHighestStratumCode)) {
      Fail(engine, Message::SurvivalBadStrata);
    }
    const size_t count = static_cast<size_t>(std::ceil(highest));
    strata.bounds.clear();
    for (size_t s = 0; s <= count; ++s) strata.bounds.push_back(static_cast<double>(s));
  } else {
    if (limits.size() > kMostStratumLimits) Fail(engine, Message::SurvivalBadStrata);
    strata.bounds = {-1e10};
    for (const Limit& limit : limits) strata.bounds.push_back(limit.value);
    strata.bounds.push_back(1e10);
    // Limits must ascend because the search below is binary. Equal limits pass and leave an empty
    // stratum between them.
    if (!std::ranges::is_sorted(strata.bounds)) Fail(engine, Message::SurvivalBadStrata);
  }
  const size_t count = strata.bounds.size() - 1;
  strata.counts.assign(count, 0);
  for (size_t i = 0; i < n; ++i) {
    // lower_bound finds the first bound not below the code, which makes each interval closed at
    // its upper end. With bounds 0, 1, 2, 3 a code of 2 stops at position 2 and gets stratum index
    // 1, while 2.5 stops at position 3 and gets index 2. The clamp puts a value at or beneath the
    // lowest bound in the first stratum and one above the highest in the last.
    const auto above = std::ranges::lower_bound(strata.bounds, codes[i]);
    const size_t s =
        std::clamp<size_t>(static_cast<size_t>(above - strata.bounds.begin()), 1, count) - 1;
    strata.of_spell[i] = s;
    ++strata.counts[s];
  }
  return strata;
}

// Builds the box that precedes the estimates but does not print it, so the caller can still add
// the time-varying covariates and the closing rule. The frame is wider with strata, to hold the
// table of limits. A single stratum counts as no stratification.
ReportLines HeadingBox(const DurationSample& data, const CoxPartialLikelihood& criterion,
                       const Strata& strata, const std::optional<Series>& entry) {
  const size_t n = data.sample.size();
  size_t exits = 0;
  for (size_t i = 0; i < n; ++i) exits += data.has_ended(i) ? 1 : 0;
  const bool stratified = strata.counts.size() > 1;
  ReportLines box = ReportLines::StartFramedBox(0, stratified ? 66 : 53);
  box.AddText("Cox Proportional Hazard Model");
  box.AddLine("(A28,11X,A8)", "Duration variable is", data.durations.name());
  if (entry) box.AddLine("('Entry times are given by',15X,A8)", entry->name());
  box.AddLine("(A28,11X,A8)", "Status is given by variable", data.status_name());
  box.AddLine("(A39,I8)", "Total Number of Observations          =", n);
  box.AddLine("(A39,I8)", "Total Number of Observations Exiting  =", exits);
  box.AddLine("(A39,I8)", "Total Number of Observations Censored =", n - exits);
  box.AddLine("(A39,I8)",
              "Total Number of Distinct Exit Times   =", criterion.distinct_exit_times());
  box.AddLine("(A39,I8)", "Number of Observed Times Incl. Cnsrd. =", criterion.distinct_times());
  if (stratified) {
    box.AddLine("(A28,11X,A8)", "Stratification is based on", strata.variable);
    box.AddText("Stratum   Lower Limit  Upper Limit  Observations  Proportion");
    for (size_t s = 0; s < strata.counts.size(); ++s) {
      box.AddLine("(I4,4X,2G13.4,F9.0,F14.4)", s + 1, strata.bounds[s], strata.bounds[s + 1],
                  static_cast<double>(strata.counts[s]),
                  static_cast<double>(strata.counts[s]) / static_cast<double>(n));
    }
    box.AddText("(Range: greater than lower and less than or equal to upper.)");
  }
  return box;
}

// The group of each spell, from 1 to G with none missing, as dummy variables.
SeriesList GroupEffects(Engine& engine, const EstimationSample& sample, const Term& variable,
                        size_t room) {
  const Series codes = GatherSeries(engine, sample, variable);
  std::vector<size_t> group(sample.size());
  size_t groups = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    const double g = std::trunc(codes[i]);
    if (g <= 0) {
      Fail(engine, Message::SurvivalBadStrata,
           format::Text("('Invalid group ID for effects model. I=',I8,' ID=',I8)", i + 1,
                        static_cast<long>(g)));
    }
    // The test against room comes before the code is stored, so the number of dummies made below
    // can't exceed it.
    if (g > static_cast<double>(room)) {
      Fail(engine, Message::SurvivalBadStrata,
           format::Text("('Too many effects: Obs=',I8,' Group=',I4,' Limit=',I3)", i + 1,
                        static_cast<long>(g), room));
    }
    group[i] = static_cast<size_t>(g);
    groups = std::max(groups, group[i]);
  }
  SeriesList dummies;
  const std::string prefix = codes.name().substr(0, 4);
  for (size_t g = 1; g <= groups; ++g) {
    Vector d(sample.size(), 0);
    size_t count = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      if (group[i] == g) d[i] = 1, ++count;
    }
    // Codes 1, 2 and 4 fail here at group 3. Its dummy would be zero for each spell, its
    // coefficient would not move the likelihood, and the Hessian would be singular.
    if (count == 0) {
      Fail(engine, Message::SurvivalBadStrata,
           format::Text("('No obs. found for group',I3,' in effects model.')", g));
    }
    // The name is the first four characters of the variable and a three-digit group number: group
    // 7 of REGION is REGI=007.
    dummies.emplace_back(format::Text("(A,'=',I3.3)", prefix, g), std::move(d));
  }
  return dummies;
}

struct CoxFit {
  Fit fit;
  Minimum minimum;
};

// Searches over the free parameters only, then expands the estimates and covariance to the full
// parameter vector, so that positions agree with the layout whatever restrictions are set. The
// criterion is the negative of the log-likelihood: its signs are turned when the fit is filled in,
// and its inverted Hessian is the covariance without a further change of sign.
CoxFit FitPartialLikelihood(Engine& engine, const ModelOptions& options,
                            const CoxPartialLikelihood& criterion, RestrictedStart start) {
  const ParameterMap map = start.Map();
  const RestrictedCriterion restricted(criterion, map);
  Minimum minimum =
      OptimizeModelFunction(engine, restricted, map.ReduceToFreeParameters(start.values),
                            ChosenMethod(options, SearchMethod::Newton), options.settings);
  // Newton's method leaves the Hessian at the estimates; another method does not.
  CriterionValue at = minimum.criterion;
  if (at.curvature.order() != minimum.parameters.size()) {
    at = restricted.Evaluate(minimum.parameters, Curvature::Hessian);
  }
  const std::optional<SymmetricMatrix> inverse =
      InvertSymmetricMatrix(at.curvature, kSingularTolerance);
  // A direction in which the likelihood is flat, such as that of collinear covariates, leaves no
  // usable inverse, and the run fails before any estimates are reported.
  if (!inverse) {
    Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
  }
  Fit fit{.estimates = map.ExpandFreeParameters(minimum.parameters),
          .covariance = map.ExpandCovariance(*inverse),
          .free_count = map.free_count(),
          .log_likelihood = -at.value,
          .start_log_likelihood = -minimum.start_value,
          .exit = minimum.exit_status(),
          .iterations = minimum.iterations};
  return {std::move(fit), std::move(minimum)};
}

// ;Robust and ;Cluster: V M V with the spells' score residuals (Lin and Wei, 1989).
void CorrectCovariance(const ModelOptions& options, const EstimationSample& sample,
                       const CoxPartialLikelihood& criterion, Fit& fit) {
  if (!options.covariance.robust && !sample.clusters) return;
  const Matrix residuals = criterion.ScoreResiduals(fit.estimates);
  SeriesList scores;
  for (size_t m = 0; m < residuals.columns(); ++m) {
    Vector column(residuals.rows());
    for (size_t i = 0; i < column.size(); ++i) column[i] = residuals(i, m);
    scores.emplace_back("", std::move(column));
  }
  Vector weights(sample.size(), 1);
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = sample.weight(i);
  const SymmetricMatrix meat =
      sample.clusters ? ClusterMeat(scores, weights, *sample.clusters) : WhiteMeat(scores, weights);
  fit.covariance = Sandwich(fit.covariance, meat);
  fit.robust = true;
  if (sample.clusters) fit.clusters = sample.clusters->summary;
}

// One row a step, in the order of the steps: time, exits, risk sum, survival with the index at 0,
// and survival at the means. The last column uses S(t|x) = S0(t)^exp(x'b). An integrated hazard of
// 0.5 gives S0 = 0.6065, and with at_means = 2 the fifth column is 0.3679.
Matrix BaselineMatrix(const std::vector<BaselineStep>& steps, double at_means) {
  Matrix baseline(steps.size(), 5);
  for (size_t r = 0; r < steps.size(); ++r) {
    const double survival = std::exp(-steps[r].integrated_hazard);
    baseline(r, 0) = steps[r].time;
    baseline(r, 1) = steps[r].exits;
    baseline(r, 2) = steps[r].risk_sum;
    baseline(r, 3) = survival;
    baseline(r, 4) = std::pow(survival, at_means);
  }
  return baseline;
}

// Each spell's integrated hazard exp(x'b) H0(t) and its survival, from its stratum's baseline.
void KeepHazards(Engine& engine, const ModelOptions& options, const DurationSample& data,
                 const CoxPartialLikelihood& criterion, const std::vector<BaselineStep>& steps,
                 VectorView b) {
  const CoxSpells& spells = criterion.spells();
  const PredictionOptions& predictions = options.predictions;
  // The residuals option receives the integrated hazard and the fitted option the survival. With
  // neither requested the loop over the spells is skipped.
  std::optional<VariableId> hazard, survival;
  if (predictions.residuals) hazard = PrepareKeptVariable(engine, options, *predictions.residuals);
  if (predictions.fitted) survival = PrepareKeptVariable(engine, options, *predictions.fitted);
  if (!hazard && !survival) return;
  const size_t n = data.sample.size();
  Vector integrated(n), surviving(n);
  for (size_t i = 0; i < n; ++i) {
    double index = 0;
    // Runs over the fixed covariates and the group dummies, which are the leading entries of b in
    // the same order.
    for (size_t m = 0; m < spells.x.size(); ++m) index += b[m] * spells.x[m][i];
    // The last step of the stratum at or before the spell's exit.
    const auto step = std::ranges::upper_bound(
        steps, std::pair{spells.stratum[i], spells.exit[i] + criterion.tie_tolerance() / 2}, {},
        [](const BaselineStep& s) {
          return std::pair{s.stratum, s.time};
        });
    // A spell that leaves before its stratum's first step has accumulated no hazard. The step
    // before the one found then belongs to an earlier stratum or doesn't exist, so H0 is 0 and
    // survival is 1.
    const double h0 = step == steps.begin() || (step - 1)->stratum != spells.stratum[i]
                          ? 0
                          : (step - 1)->integrated_hazard;
    // The clamp keeps exp finite, at most about 2.7e43, where an extreme index would overflow and
    // turn the product with an h0 of 0 into NaN.
    integrated[i] = std::exp(std::clamp(index, -100.0, 100.0)) * h0;
    surviving[i] = std::exp(-integrated[i]);
  }
  if (hazard) StoreSeries(engine, data.sample, *hazard, integrated);
  if (survival) StoreSeries(engine, data.sample, *survival, surviving);
}

// The parameters: the covariates' (Index), the effects of the groups but the last (Effects), and
// the time-varying covariates'.
ParameterLayout CoxLayout(const SeriesList& x, const SeriesList& dummies, size_t time_varying) {
  ParameterLayout layout{Coefficients("", x, "B", BlockRole::Index)};
  if (!dummies.empty()) {
    layout.blocks.push_back(
        Coefficients("Model for group specific effects", dummies, "B", BlockRole::Effects));
  }
  if (time_varying > 0) {
    ParameterBlock covariates{"", {}};
    for (size_t t = 0; t < time_varying; ++t) {
      // Each one carries two names: the first gets T.V.C.-1 and TVC_1.
      covariates.parameters.push_back(
          {format::Text("('T.V.C.-',A1)", std::string(1, "1234567890"[t])),
           format::Text("('TVC_',I1)", t + 1)});
    }
    layout.blocks.push_back(covariates);
  }
  return layout;
}

// ;Hazard: exp(b) of the covariates, with the variances exp(b)^2 Var(b).
Fit HazardRatios(const Fit& fit, const ParameterLayout& layout) {
  const ParameterRange effects = layout.find(BlockRole::Effects).value_or(ParameterRange{});
  return Reparameterized(fit, [effects](VectorView b) {
    Vector ratios = ToVector(b);
    for (size_t j = 0; j < b.size(); ++j) {
      if (j < effects.first || j >= effects.end()) ratios[j] = std::exp(b[j]);
    }
    return ratios;
  });
}

struct NormalizedGroupEffects {
  Vector ratios;  // exp(a(g)), divided by their mean
  double variance = 0;
  double mean_effect = 0;
};

NormalizedGroupEffects NormalizedEffects(const Fit& fit, ParameterRange block) {
  const size_t groups = block.count;
  const VectorView b = block.of(fit.estimates);
  NormalizedGroupEffects effects{.ratios = Vector(groups)};
  double sum = 0;
  for (size_t g = 0; g < groups; ++g) {
    effects.ratios[g] = std::exp(b[g]);
    sum += effects.ratios[g];
    effects.mean_effect += b[g] / static_cast<double>(groups);
  }
  const double mean = sum / static_cast<double>(groups);
  double squares = 0;
  for (double& ratio : effects.ratios) {
    ratio /= mean;
    squares += (ratio - 1) * (ratio - 1);
  }
  // The divisor is kept at 1 or more, so a single group gives a variance of 0 and not a division
  // by zero.
  effects.variance = squares / static_cast<double>(std::max<size_t>(groups - 1, 1));
  return effects;
}

// ;Plot=name: up to four rows of covariates whose survival is drawn beside that at the means.
std::vector<std::pair<std::string, double>> Profiles(Engine& engine, const std::string& request,
                                                     VectorView b, double mean_effect) {
  std::vector<std::pair<std::string, double>> profiles;
  const std::string name(Trim(request));
  if (name.empty()) return profiles;
  const Matrix* matrix = engine.matrices().GetNamedMatrix(name);
  if (!matrix) Fail(engine, Message::SurvivalPlotVectorsMissing);
  if (matrix->columns() != b.size()) Fail(engine, Message::SurvivalPlotVectorLength);
  for (size_t r = 0; r < std::min<size_t>(matrix->rows(), 4); ++r) {
    // Holding the index within 6 of zero keeps the risk between about 0.0025 and 403, so the
    // curves keep a finite power.
    const double index = std::clamp(Dot(matrix->row(r), b) + mean_effect, -6.0, 6.0);
    profiles.emplace_back(format::Text("(A,I2.2)", UpperCaseText(name.substr(0, 6)), r + 1),
                          std::exp(index));
  }
  return profiles;
}

void PlotBaseline(Engine& engine, const ModelOptions& options, const std::string& duration,
                  const Matrix& baseline,
                  const std::vector<std::pair<std::string, double>>& profiles) {
  // From time 0, which every spell survives.
  PlotSeries survival{.name = "Survival", .x = {0}, .y = {1}, .style = SeriesStyle::Steps};
  PlotSeries integrated{.name = "IntgHzrd", .x = {0}, .y = {0}, .style = SeriesStyle::Steps};
  for (size_t r = 0; r < baseline.rows(); ++r) {
    survival.x.push_back(baseline(r, 0));
    survival.y.push_back(baseline(r, 4));
    integrated.x.push_back(baseline(r, 0));
    // Survival is floored at 1e-5 so that its logarithm exists where the curve reaches 0. The
    // plotted integrated hazard therefore stops at about 11.5.
    integrated.y.push_back(-std::log(std::max(baseline(r, 4), 1e-5)));
  }
  SendLinePlot(engine, options,
               {.title = "Estimated Survival Function for " + duration,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "Survival", .range = PlotRange{0, 1}},
                .series = {survival}});
  if (!profiles.empty()) {
    PlotDescription curves{.title = "Estimated Survival Function for " + duration,
                           .x_axis = {.label = "Duration"},
                           .y_axis = {.label = "Survival", .range = PlotRange{0, 1}}};
    for (const auto& [name, risk] : profiles) {
      PlotSeries curve{.name = name, .x = {0}, .y = {1}, .style = SeriesStyle::Steps};
      for (size_t r = 0; r < baseline.rows(); ++r) {
        curve.x.push_back(baseline(r, 0));
        // Starts from the survival at index 0, in column 3. Column 4 already holds the risk at the
        // means, and raising it to the profile's risk would count both.
        curve.y.push_back(std::pow(baseline(r, 3), risk));
      }
      curves.series.push_back(std::move(curve));
    }
    SendLinePlot(engine, options, curves);
  }
  SendLinePlot(engine, options,
               {.title = "Estimated Integrated Hazard Function for " + duration,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "IntgHzrd"},
                .series = {integrated}});
}

}  // namespace

// Gathers the spells, fits the coefficients, corrects their covariance, then derives the baseline
// and whatever is built on it. The likelihood's columns, the layout and the restrictions share one
// parameter order throughout.
void EstimateCoxRegression(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (!options.variables.rh2.empty()) Fail(engine, Message::SurvivalSplitNotAvailable);
    if (std::ranges::any_of(options.variables.rhs, &Term::is_constructed)) {
      Fail(engine, Message::SpecificationRefused,
           "Cannot use interactions in Cox PH model. Use CREATE.");
    }
    ModelOptions without_constant = options;
    // A constant multiplies the risk of each spell alike and cancels from the partial likelihood,
    // so it could not be estimated.
    without_constant.variables.rhs = WithoutConstant(options.variables.rhs);
    const DurationSample data = GatherDurations(engine, without_constant);
    RequireDurations(engine, data.durations, false);
    const EstimationSample& sample = data.sample;

    std::vector<TimeVaryingCovariate> time_varying =
        ParseTimeVaryingCovariates(engine, options.survival->time_varying);
    const size_t k = sample.x.size();
    CheckModelSize(engine, k + time_varying.size(), kMostParameters);

    // The stratum variable has two uses. With fixed effects it numbers the groups, and default
    // options are passed to StrataOf so that the same variable doesn't also split the baseline.
    const bool effects =
        options.panel.stratum && (options.panel.true_fixed_effects || options.panel.fixed_effects);
    const Strata strata =
        effects ? StrataOf(engine, ModelOptions{}, sample) : StrataOf(engine, options, sample);
    SeriesList x = sample.x;
    SeriesList dummies;
    if (effects) {
      // With 20 covariates and 2 time-varying ones, 128 groups are allowed.
      dummies =
          GroupEffects(engine, sample, Term(*options.panel.stratum), 150 - k - time_varying.size());
    }

    CoxSpells spells{.exit = data.durations.ToVector(), .stratum = strata.of_spell};
    spells.ended.resize(sample.size());
    for (size_t i = 0; i < sample.size(); ++i) spells.ended[i] = data.has_ended(i);
    std::optional<Series> entry;
    if (options.survival->entry) {
      entry = GatherSeries(engine, sample, Term(*options.survival->entry));
      spells.entry = entry->ToVector();
      for (size_t i = 0; i < sample.size(); ++i) {
        // Entry equal to exit is refused, since such a spell would never be at risk. The negated
        // test also catches NaN.
        if (!(spells.entry[i] < spells.exit[i])) {
          Fail(engine, Message::SurvivalBadObservation,
               format::Text("('SURV: Obs.',I7,': the entry time is not before the exit.')", i + 1));
        }
      }
    }
    if (sample.weighted()) spells.weights = sample.weights.ToVector();
    spells.x = Joined(x, dummies);
    std::optional<TimeVaryingEvaluator> evaluator;
    // Taken now because the list is moved into the evaluator below and its size can't be relied on
    // afterwards.
    const size_t time_varying_count = time_varying.size();
    if (time_varying_count > 0) {
      // Their coefficients follow those of the fixed covariates and the effects.
      evaluator.emplace(engine, sample, std::move(time_varying));
      spells.time_varying = time_varying_count;
      spells.time_varying_values = evaluator->Values();
    }
    const CoxPartialLikelihood criterion(spells);
    if (evaluator) {
      // The value is discarded: the evaluation is made so that RequireComputed, which must follow
      // it, can check the time-varying covariates before the search begins.
      criterion.Evaluate(Vector(criterion.parameter_count(), 0), Curvature::None);
      evaluator->RequireComputed(engine);
    }

    ReportLines box = HeadingBox(data, criterion, strata, entry);
    if (time_varying_count > 0) ListTimeVaryingCovariates(box, options.survival->time_varying);
    box.AddBoxRule();
    if (!engine.run().IsReplicatePass()) engine.out().FlushReportLines(box);

    const ParameterLayout layout = CoxLayout(x, dummies, time_varying_count);
    RestrictedStart start =
        ParseParameterRestrictions(engine, options, Vector(criterion.parameter_count(), 0));
    // The effect of the last group is 0.
    const std::optional<ParameterRange> groups = layout.find(BlockRole::Effects);
    // The dummies add up to 1 for each spell and so act as a constant, which the partial
    // likelihood can't identify. With 3 covariates and 4 groups the effects sit at 3 to 6, and
    // parameter 6 is held.
    if (groups) start.Fix(groups->end() - 1, 0);
    CoxFit cox = FitPartialLikelihood(engine, options, criterion, std::move(start));
    Fit& fit = cox.fit;
    CorrectCovariance(options, sample, criterion, fit);
    // Copied after the covariance correction and before the ratios replace the coefficients. The
    // baseline, the normalized effects, the kept hazards and the plots all need b itself, not
    // exp(b).
    const Fit estimated = fit;
    if (options.survival->hazard_ratios) fit = HazardRatios(fit, layout);

    // The log-likelihood at the start serves as the restricted model's. At a start of zeros each
    // spell has risk 1, which is the model in which no covariate matters.
    ModelSummary summary{.title = "Cox Proportional Hazard Model",
                         .restricted = RestrictedModel{fit.start_log_likelihood, 0}};
    AddRobustNote(summary.notes, fit);
    if (!dummies.empty()) summary.notes.push_back("Model includes group fixed effects");
    if (options.survival->hazard_ratios) {
      summary.notes.push_back("Coefficients are hazard ratios = exp(b) for each.");
    }
    ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
    report.short_name = "CoxPrHzd";
    report.table.layout = layout;
    report.scalars.kreg = criterion.parameter_count();
    std::optional<NormalizedGroupEffects> normalized;
    if (groups) {
      normalized = NormalizedEffects(estimated, *groups);
      report.third_matrix = NamedMatrix{"FIXDEFCT", Matrix::Column(normalized->ratios)};
    }
    const std::vector<BaselineStep> steps = criterion.Baseline(estimated.estimates);
    const Vector means = sample.Means(x);
    const VectorView slopes = layout.range(BlockRole::Index).of(estimated.estimates);
    const double at_means = std::exp(Dot(means, slopes));
    // The baseline may be too long for the matrices' work area; the estimates stand without it.
    const MatrixTable& matrices = engine.matrices();
    const Matrix* old = matrices.GetNamedMatrix("COX_BSLN");
    // Counts only the extra elements, as an earlier COX_BSLN gives its space back. With 100 steps
    // and an old matrix of 300 elements, 200 more are needed. The min keeps the unsigned
    // subtraction from wrapping when the old matrix is larger.
    const size_t needed = 5 * steps.size() - std::min(5 * steps.size(), old ? old->size() : 0);
    if (needed <= matrices.free_elements()) {
      report.matrices.push_back({"COX_BSLN", BaselineMatrix(steps, at_means)});
    } else {
      ReportWarning(
          engine, Message::MatrixNoRoom,
          format::Text("('COX_BSLN not kept: its',I8,' rows need more room than is free.')",
                       steps.size()));
    }
    ReportAndStore(engine, options, report);
    // A replicate pass needs the stored results only, so the kept variables and plots are left
    // out.
    if (engine.run().IsReplicatePass()) return;

    if (normalized) {
      engine.out().Line("('Mean and Variance = 1.0 and',F7.4)", normalized->variance);
    }
    KeepHazards(engine, options, data, criterion, steps, estimated.estimates);
    // With time-varying covariates the risk changes during the spell, so survival is no longer the
    // baseline raised to one fixed power and the curves would not hold.
    if (options.survival->plot && time_varying_count == 0) {
      const double mean_effect = normalized ? normalized->mean_effect : 0;
      PlotBaseline(engine, options, data.durations.name(), BaselineMatrix(steps, at_means),
                   Profiles(engine, *options.survival->plot, slopes, mean_effect));
    }
  });
}

}  // namespace rorode
