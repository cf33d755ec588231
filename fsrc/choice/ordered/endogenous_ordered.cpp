// IVOP: an ordered probit with a continuous endogenous regressor w, by full information maximum
// likelihood or by including the residual of the regression of w (Rivers and Vuong, 1988).

#include <algorithm>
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

  Vector p() const { return h * fit.coefficients; }
  Vector Parameters() const { return Concatenate(p(), {{h}}); }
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

// The joint model's parameters: the ordered equation's, laid out by `from`, and the regression's.
Vector JointParameters(const ParameterLayout& joint, const ParameterLayout& from,
                       VectorView ordered, const ReducedForm& reduced) {
  Vector b = PlacedByRole(joint, from, ordered);
  std::ranges::copy(reduced.p(), b.begin() + static_cast<std::ptrdiff_t>(
                                                 joint.range(BlockRole::SecondIndex).first));
  b[joint.range(BlockRole::Scale).first] = reduced.h;
  return b;
}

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
                                    const ParameterLayout& joint_layout,
                                    const ParameterLayout& layout, const ReducedForm& reduced,
                                    const Fit& fit) {
  const SeriesList scores =
      ScoresAt(joint, JointParameters(joint_layout, layout, fit.estimates, reduced));
  const std::vector<VectorView> columns = ViewsOf(scores);
  // The second step's parameters are those of the joint model before the regression's.
  const Columns second = Columns(columns).first(joint_layout.range(BlockRole::SecondIndex).first);
  std::vector<Vector> first;
  for (const Series& z : sample.z) first.push_back(ElementProduct(reduced.u, z));
  first.push_back(Vector(sample.size(), 1 / reduced.h) -
                  ElementProduct(reduced.u, sample.x.back()));
  const Matrix r = CrossProducts(second, ViewsOf(first), sample.weights);
  const Matrix c =
      CrossProducts(second, Columns(columns).subspan(second.size()), sample.weights) - r;
  return MurphyTopelCovariance(reduced.Covariance(), fit.covariance, c, r);
}

// From the fit that takes w for exogenous, whose parameters are laid out by `exogenous`, with no
// correlation; jointly also from the regression.
Fit FitWorkingModel(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                    const OrderedOutcome& outcome, const ReducedForm& reduced,
                    const ParameterLayout& layout, const ParameterLayout& joint_layout,
                    const ParameterLayout& exogenous, VectorView start) {
  const IndexLikelihood joint(
      sample, EndogenousOrderedDensity(outcome, sample.x, sample.x.back(), sample.z));
  if (!options.choice->two_step_estimator) {
    return FitByMaximumLikelihood(engine, FitRequest::From(options), sample, joint,
                                  JointParameters(layout, exogenous, start, reduced));
  }
  const IndexLikelihood second(sample,
                               EndogenousOrderedDensity(outcome, sample.x, reduced.u, reduced.h));
  Fit fit = FitByMaximumLikelihood(engine, FitRequest::From(options), sample, second,
                                   PlacedByRole(layout, exogenous, start));
  fit.covariance = CorrectedCovariance(sample, joint, joint_layout, layout, reduced, fit);
  return fit;
}

// Rescales the ordered equation to a disturbance of unit variance. Theta becomes the correlation,
// and (p, h) become (g, s).
Vector Reported(const ParameterLayout& layout, VectorView working) {
  const ParameterRange theta = layout.range(BlockRole::Correlation);
  Vector reported = PlacedByRole(layout, Leading(layout, theta.end()), working) /
                    std::hypot(1, working[theta.first]);
  if (!layout.has(BlockRole::SecondIndex)) return reported;
  const ParameterRange p = layout.range(BlockRole::SecondIndex);
  const ParameterRange s = layout.range(BlockRole::Scale);
  const double h = working[s.first];
  std::ranges::copy(p.of(working) / h, reported.begin() + static_cast<std::ptrdiff_t>(p.first));
  reported[s.first] = 1 / h;
  return reported;
}

// The ordered equation, whose last variable is the endogenous one, its thresholds and rho; and
// jointly the regression of the endogenous variable and its sigma.
ParameterLayout LayoutOf(const EstimationSample& sample, size_t thresholds, bool joint) {
  const Series& w = sample.x.back();
  ParameterLayout layout{
      Coefficients("Ordered Probit Equation", SeriesList(sample.x.begin(), sample.x.end() - 1), "B",
                   BlockRole::Index),
      Coefficients("Endogenous Variable in Ordered Probit Equation", SeriesList{w}, "B",
                   BlockRole::Endogenous),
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
  const ParameterLayout joint_layout = LayoutOf(sample, thresholds, true);
  const ParameterRange levels = layout.range(BlockRole::Thresholds);
  const size_t rho = layout.range(BlockRole::Correlation).first;
  CheckModelSize(engine, joint_layout.size());
  const ReducedForm reduced = FitFirstSteps(engine, options, sample);

  // The ordered probit that takes w for exogenous, and the same parameters as the blocks before
  // rho, where w is the last regressor.
  const ParameterLayout plain{Coefficients("", sample.x, "B", BlockRole::Index),
                              ThresholdBlock("", {thresholds})};
  const ParameterLayout exogenous_layout = Leading(layout, rho);
  Vector start = PlacedByRole(plain, {{BlockRole::Index, data.start_slopes},
                                      {BlockRole::Thresholds, data.start_thresholds}});
  const std::optional<Fit> exogenous =
      FitQuietly(engine,
                 IndexLikelihood(
                     sample, OrderedDensity(data.outcome, sample.x, {thresholds}, LinkCdf::Normal)),
                 start);
  if (exogenous) start = exogenous->estimates;
  const Fit fit = Reparameterized(FitWorkingModel(engine, options, sample, data.outcome, reduced,
                                                  layout, joint_layout, exogenous_layout, start),
                                  [&](VectorView working) { return Reported(layout, working); });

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
