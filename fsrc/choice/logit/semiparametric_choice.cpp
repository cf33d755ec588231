// SEMIPARAMETRIC: binary choice with an unknown distribution. The index has no constant, and its
// last coefficient is 1.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "choice/logit/logit_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/smoothing_options.h"
#include "common/sample.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/logit/kernel_choice_likelihood.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kMostObservations = 50'000;
// With 50,000 observations this admits 4 regressors (200,000 values) but not 5 (250,000).
constexpr size_t kMostValues = 225'000;
constexpr double kSmallestBandwidth = 0.01;

// An absent bandwidth counts as 0, so like any value below 0.01 it gives way to n^(-1/6): 64
// observations give 0.5, and 4,096 give 0.25. options.smoothing must be set.
double Bandwidth(const ModelOptions& options, size_t observations) {
  const double given = options.smoothing->bandwidth.value_or(0);
  return given >= kSmallestBandwidth ? given : std::pow(observations, -1.0 / 6);
}

// Any coefficient that the user has fixed sets the scale as well.
RestrictedStart NormalizedStart(Engine& engine, const ModelOptions& options,
                                const LogitData& data) {
  RestrictedStart start =
      ParseParameterRestrictions(engine, options, LogitStartValues(engine, options, data));
  // A rule with an empty label stands for a fixed coefficient. If there is none, as in an empty
  // list or one of labelled rules alone, the last coefficient is fixed at 1. The restrictions must
  // be parsed first, or the user's own fixing would not be seen.
  if (std::ranges::none_of(start.rules, &std::string::empty, &ParameterRule::label)) {
    start.Fix(start.values.size() - 1, 1);
  }
  return start;
}

// Probabilities come in sample order while the listing asks by row number, so a map joins the two.
// Entry i of `probabilities` must belong to sample.rows[i].
void ListProbabilities(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       VectorView b, VectorView probabilities) {
  std::unordered_map<size_t, double> of_row;
  for (size_t i = 0; i < sample.size(); ++i) of_row[sample.rows[i]] = probabilities[i];
  const auto predict = [&](const ListedObservation& observation) {
    const auto found = of_row.find(observation.row);
    // A row outside the estimation sample has no kernel probability to look up, and without y
    // there is no residual.
    if (found == of_row.end() || !observation.y) {
      return Prediction{.status = Prediction::Status::MissingData};
    }
    const double p = found->second;
    // A probability of exactly 0.5 predicts a one. With y = 1 and p = 0.7 the residual is 0.3. The
    // designators must follow the order in which Prediction declares its members, which puts
    // `third` last.
    return Prediction{.predicted = p >= 0.5 ? 1.0 : 0.0,
                      .fourth = Dot(observation.x, b),
                      .fifth = p,
                      .third = *observation.y - p};
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .inputs = options.variables.rhs,
                       .predict = predict,
                       .last_headings = "   x(i)b    Prob[Y=1]"});
}

}  // namespace

// Of several objections the last is shown.
void CheckSemiparametricRequest(Engine& engine, const ModelOptions& options) {
  const VariableOptions& variables = options.variables;
  const LogitForm form = options.choice->logit_form;
  const size_t n = engine.sample().size();
  // The order of the entries is their precedence, lowest first: 60,000 observations with 4
  // regressors break both limits, and the message is the one on n*K.
  const std::pair<bool, std::string_view> objections[] = {
      {variables.lhs.size() > 1, "Only one LHS variable for semiparametric estimator"},
      {options.panel.periods.given(), "Panel data estimators not available for semiparametric"},
      {options.weights.variable.has_value(), "Semiparametric estimator cannot use weights."},
      {!options.heterogeneity.variance.empty() || !variables.rh2.empty(),
       "Semiparametric does not support heteroscedasticity"},
      {options.covariance.robust, "Robust VC estimator is not available with semiparametric"},
      {form == LogitForm::Scobit || form == LogitForm::Arctangent,
       "SCOBIT & ArcTan models not supported by semiparametric"},
      {options.panel.random_effects, "Semiparametric estimator cannot fit random effects."},
      {options.selection.hold || options.selection.requested,
       "Cannot use semiparametric for selection model."},
      {options.covariance.choice_based, "Semiparametric cannot fit with choice based sampling."},
      {options.predictions.fill, "Semiparametric cannot make out of sample predictions."},
      {n > kMostObservations, "The observation limit is 50000 for SEMIPARAMETRIC"},
      {n * variables.rhs.size() > kMostValues, "SEMIPARAMETRIC is limited to n*K <= 225,000."}};
  // Empty means that nothing was objected to, so no entry may have an empty text.
  std::string_view last;
  for (const auto& [holds, text] : objections) {
    if (holds) last = text;
  }
  if (!last.empty()) Fail(engine, Message::SemiparametricChoiceRefused, last);
}

void EstimateSemiparametricChoice(Engine& engine, const ModelOptions& options,
                                  const LogitData& data) {
  const EstimationSample& sample = data.sample;
  // Any kernel other than Normal is run and labelled as Logistic.
  const bool normal = options.smoothing->kernel == KernelShape::Normal;
  const double bandwidth = Bandwidth(options, sample.size());
  const KernelChoiceLikelihood likelihood(sample, normal ? LinkCdf::Normal : LinkCdf::Logistic,
                                          bandwidth);
  const Fit fit = FitLogit(engine, options, data, likelihood,
                           NormalizedStart(engine, options, data), FitRequest::From(options));

  // The kernel regression has a level of its own, in the place of a constant.
  const ModelSummary summary{.title = "Semiparametric Binary Choice Model",
                             .restricted = {{data.ConstantsOnly().log_likelihood, 0}},
                             .notes = {format::Text("(A8,' kernel fn. Bandwidth =',F8.5)",
                                                    normal ? "Normal" : "Logistic", bandwidth)}};
  ModelReport report = LogitReport(engine, options, data, fit, summary);
  report.short_name = "KernelBC";
  // The shared logit report is cut down here, before ReportAndStore receives it.
  report.third_matrix.reset();
  report.fitted.reset();
  ReportAndStore(engine, options, report);

  const double slope = likelihood.SlopeAtMean(fit.estimates);
  // A straight line stands in for the estimated distribution: its value is slope times the index,
  // and its derivative is the slope everywhere. A regressor's effect is thus slope times its
  // coefficient, so 0.2 and 1.5 give 0.3.
  const auto tangent = [slope](DensityPoint& at) {
    at.first() = slope;
    return slope * at.index();
  };
  // The slope is that at the means of the whole sample, and of no other point.
  ModelOptions at_means = options;
  if (at_means.output.partial_effects) at_means.output.partial_effects = "";
  ReportPartialEffects(engine, at_means, sample, {{sample.x}, tangent}, fit, EffectsAtMeans());
  // The probabilities are computed after this test, so a run without predictions does not pay for
  // them.
  if (!WantsPredictions(engine, options)) return;
  ListProbabilities(engine, options, sample, fit.estimates,
                    likelihood.Probabilities(fit.estimates));
}

}  // namespace rorode
