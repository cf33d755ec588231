// IVOP: an ordered probit with a continuous endogenous regressor w, by full information maximum
// likelihood or by including the residual of the regression of w (Rivers and Vuong, 1988).

#include <cmath>

#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/text.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/two_step.h"
#include "linear/start_values.h"
#include "numerics/cross_products.h"

namespace rorode {
namespace {

// The endogenous variable becomes the last regressor, and options that do not apply are dropped.
ModelOptions OptionsInForce(Engine& engine, ModelOptions options) {
  VariableOptions& variables = options.variables;
  if (variables.lhs.size() != 2 || variables.rh2.empty()) {
    Fail(engine, Message::EndogenousOrderedSetup,
         "IVOPModel must provide ;Lhs=y1,y2 and Inst=list");
  }
  if (options.panel.periods.given()) {
    Fail(engine, Message::EndogenousOrderedSetup, "IVOPModel is not available for panel data.");
  }
  if (options.imputation->label)
    Fail(engine, Message::EndogenousOrderedSetup, "OP model is not used for imputation.");
  std::erase(variables.rhs, variables.lhs.back());
  variables.rhs.push_back(variables.lhs.back());
  variables.lhs.pop_back();
  options.covariance.robust = false;
  return options;
}

// The regression of w, in the parameters p = g / s and h = 1 / s.
struct ReducedForm {
  LeastSquaresFit fit;
  double h = 0;
  Series u;  // The standardized residuals.

  Vector Parameters() const { return Concatenate(h * fit.coefficients, {{h}}); }
  double LogLikelihood() const {
    return NormalLogLikelihood(fit.sum_of_squares, fit.sum_of_weights);
  }

  // g has the covariance s^2 (Z'Z)^-1; ln h has the variance 1 / 2n, and moves all of (p, h).
  SymmetricMatrix Covariance() const {
    SymmetricMatrix v = BlockDiagonal(fit.inverse_moments, SymmetricMatrix(1));
    AddOuterProduct(v, 0.5 / fit.sum_of_weights, Parameters());
    return v;
  }
};

ReducedForm FitFirstSteps(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample) {
  const Series& w = sample.x.back();
  const EstimationSample binary = sample.WithEquation(IndicatorAbove(sample.y(), 0.999), sample.x);
  const EstimationSample regression = sample.WithEquation(w, sample.z);
  ReducedForm reduced{FitLeastSquares(engine, regression)};
  if (options.choice->show_first_steps) {
    FitAndPrintSingleEquation(engine, options, binary, {EquationFamily::Probit});
    PrintLeastSquares(engine, options, regression, reduced.fit,
                      "OLS Starting Values for " + w.name());
  } else {
    FitSingleEquationModel(engine, binary, {EquationFamily::Probit});
    engine.out().Line("('Initial probit model estimated for ',A8)", sample.y().name());
    engine.out().Line("('Initial linear regression computed for endogenous ',A8)", w.name());
  }
  reduced.h = std::sqrt(reduced.fit.sum_of_weights / reduced.fit.sum_of_squares);
  reduced.u = {"", reduced.h * Residuals(w, ViewsOf(sample.z), reduced.fit.coefficients)};
  return reduced;
}

// The scores of the joint likelihood in (p, h) are those of the second step plus those of the
// first.
SymmetricMatrix CorrectedCovariance(const EstimationSample& sample, const Likelihood& joint,
                                    const ReducedForm& reduced, const Fit& fit) {
  const SeriesList scores = ScoresAt(joint, Concatenate(fit.estimates, reduced.Parameters()));
  const std::vector<VectorView> columns = ViewsOf(scores);
  const Columns second = Columns(columns).first(fit.estimates.size());
  std::vector<Vector> first;
  for (const Series& z : sample.z) first.push_back(ElementProduct(reduced.u, z));
  first.push_back(Vector(sample.size(), 1 / reduced.h) -
                  ElementProduct(reduced.u, sample.x.back()));
  const Matrix r = CrossProducts(second, ViewsOf(first), sample.weights);
  const Matrix c =
      CrossProducts(second, Columns(columns).subspan(second.size()), sample.weights) - r;
  return MurphyTopelCovariance(reduced.Covariance(), fit.covariance, c, r);
}

Fit FitWorkingModel(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                    const OrderedOutcome& outcome, const ReducedForm& reduced,
                    const Vector& start) {
  const IndexLikelihood joint(
      sample, EndogenousOrderedDensity(outcome, sample.x, sample.x.back(), sample.z));
  if (!options.choice->two_step_estimator) {
    return FitByMaximumLikelihood(engine, FitRequest::From(options), sample, joint,
                                  Concatenate(start, reduced.Parameters()));
  }
  const IndexLikelihood second(sample,
                               EndogenousOrderedDensity(outcome, sample.x, reduced.u, reduced.h));
  Fit fit = FitByMaximumLikelihood(engine, FitRequest::From(options), sample, second, start);
  fit.covariance = CorrectedCovariance(sample, joint, reduced, fit);
  return fit;
}

// Rescales the ordered equation to a disturbance of unit variance. Theta, at `rho`, becomes the
// correlation, and (p, h) become (g, s).
Vector Reported(VectorView working, size_t rho) {
  Vector reported = working.first(rho + 1) / std::hypot(1, working[rho]);
  if (working.size() == reported.size()) return reported;
  reported = Concatenate(reported, working.subspan(rho + 1) / working.back());
  reported.back() = 1 / working.back();
  return reported;
}

// The ordered equation, whose last variable is the endogenous one, its thresholds and rho; and
// jointly the regression of the endogenous variable and its sigma.
ParameterLayout LayoutOf(const EstimationSample& sample, size_t thresholds, bool joint) {
  const Series& w = sample.x.back();
  ParameterLayout layout{
      Coefficients("Ordered Probit Equation", SeriesList(sample.x.begin(), sample.x.end() - 1), "B",
                   BlockRole::Index),
      Coefficients("Endogenous Variable in Ordered Probit Equation", SeriesList{w}),
      ThresholdBlock("Threshold Parameters in Ordered Probit", {thresholds}),
      {"Corr. of Unobservables in Ordered Probit and Regression",
       {{"Rho(u,e)"}},
       BlockRole::Correlation}};
  if (!joint) return layout;
  layout.blocks.push_back(Coefficients("Regression Equation for Endogenous " + w.name(), sample.z,
                                       "C", BlockRole::SecondIndex));
  layout.blocks.push_back({"", {{"Sigma(u)"}}, BlockRole::Scale});
  return layout;
}

}  // namespace

void EstimateEndogenousOrdered(Engine& engine, const ModelOptions& given) {
  const ModelOptions options = OptionsInForce(engine, given);
  const bool joint = !options.choice->two_step_estimator;
  const EstimationSample sample = GatherSample(engine, options);
  const OrderedData data = ScanOrderedData(engine, options, sample, LinkCdf::Normal);
  const size_t thresholds = data.outcome.count - 2;
  const ParameterLayout layout = LayoutOf(sample, thresholds, joint);
  const ParameterRange levels = layout.range(BlockRole::Thresholds);
  const size_t rho = layout.range(BlockRole::Correlation).first;
  CheckModelSize(engine, LayoutOf(sample, thresholds, true).size());
  const ReducedForm reduced = FitFirstSteps(engine, options, sample);

  Vector start = Concatenate(data.start_slopes, data.start_thresholds);
  const std::optional<Fit> exogenous =
      FitQuietly(engine,
                 IndexLikelihood(
                     sample, OrderedDensity(data.outcome, sample.x, {thresholds}, LinkCdf::Normal)),
                 start);
  if (exogenous) start = exogenous->estimates;
  start.push_back(0);
  const Fit fit =
      Reparameterized(FitWorkingModel(engine, options, sample, data.outcome, reduced, start),
                      [&](VectorView working) { return Reported(working, rho); });

  ModelSummary summary{
      .title = "Ordered Probit with Endogenous " + RightJustifyText(sample.x.back().name(), 8),
      .notes = {"Estimator is full information MLE"}};
  if (!joint) {
    summary.notes = {"Estimator is  2 Step residual inclusion", "Std. errors corrected using M&T"};
  }
  if (exogenous) {
    summary.restricted = {exogenous->log_likelihood + reduced.LogLikelihood(), fit.free_count - 1};
  }
  // The index, with the endogenous variable, is all that precedes the thresholds.
  const VectorView b = fit.estimates;
  OrderedModel model{.outcome = options.variables.lhs.front(),
                     .outcomes = data.outcome.count,
                     .index = {options.variables.rhs, ToVector(b.first(levels.first))}};
  model.levels = ToVector(levels.of(b));

  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "OProbit";
  report.table.layout = layout;
  report.parameters_in_b = layout.range(BlockRole::Correlation).end();
  report.third_matrix = {"GAMMA_IV",
                         Matrix::Column(joint ? layout.range(BlockRole::SecondIndex).of(b)
                                              : VectorView(reduced.fit.coefficients))};
  report.scalars.rho = fit.estimates[rho];
  report.scalars.others.push_back(
      {"SIGMA", joint ? b[layout.range(BlockRole::Scale).first] : 1 / reduced.h});
  report.fitted = StoredOrderedModel(PredictionKind::OrderedProbit, model, Leading(fit, rho));
  ReportAndStore(engine, options, report);
  ReportOrderedPredictions(engine, options, sample, model);
  ListOrderedPredictions(engine, options, model);
}

}  // namespace rorode
