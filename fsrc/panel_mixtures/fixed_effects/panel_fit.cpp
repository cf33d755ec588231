// The fit of a fixed-effects model on the engine of the group constants.

#include "panel_mixtures/fixed_effects/panel_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "count_survival/frontier/frontier_model.h"
#include "count_survival/frontier/special_frontiers.h"
#include "estimation/fit_request.h"
#include "estimation/optimize.h"
#include "format/format.h"
#include "likelihoods/counts/count_model.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/nonlinear_panel.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_report.h"
#include "panel_mixtures/fixed_effects/panel_start.h"

namespace rorode {
namespace {

// The range of the negative binomial's theta in which its panel likelihood is computed.
constexpr double kSmallestTheta = 0.025;
constexpr double kLargestTheta = 60;

// The host's display of the iterations, shown for as long as a fit runs.
class IterationDisplay {
 public:
  IterationDisplay(Engine& engine, size_t maximum) : host_(engine.host()) {
    host_.ShowIterationHeader(static_cast<int>(maximum), "Newton");
  }
  ~IterationDisplay() { host_.HideIterationDisplay(); }
  IterationDisplay(const IterationDisplay&) = delete;
  IterationDisplay& operator=(const IterationDisplay&) = delete;

 private:
  EngineHost& host_;
};

// Where the negative binomial's theta is, if the model has one.
std::optional<size_t> ThetaPosition(const PanelData& data) {
  if (data.kind.endogenous_stratification) return std::nullopt;  // its parameter is alpha
  if (data.count_model) {
    if (!data.count_model->layout().has(BlockRole::Dispersion)) return std::nullopt;
    return data.count_model->layout().range(BlockRole::Dispersion).first;
  }
  if (data.kind.negative_binomial) return data.sample.x.size();
  return std::nullopt;
}

bool IsHalfNormalFrontier(const PanelKind& kind) {
  return kind.plain_frontier() && !kind.exponential;
}

bool IsExponentialFrontier(const PanelKind& kind) {
  return kind.plain_frontier() && kind.exponential;
}

// lambda = su / sv and sigma = sqrt(su^2 + sv^2), of the half normal's (lambda, sigma) or of the
// exponential's (theta = 1 / su, sv).
struct LambdaAndSigma {
  double lambda = 0;
  double sigma = 0;
};

LambdaAndSigma LambdaAndSigmaOf(const PanelData& data, const GroupConstantsFit& fit) {
  const ParameterLayout searched = SearchLayout(data);
  const double first = fit.common[searched.range(BlockRole::Dispersion).first];
  const double second = fit.common[searched.range(BlockRole::Scale).first];
  if (!IsExponentialFrontier(data.kind)) return {.lambda = first, .sigma = second};
  return {.lambda = 1 / (first * second), .sigma = std::hypot(1 / first, second)};
}

// Whether the fit ended where its search took it, with or without a covariance there.
bool Searched(const GroupConstantsFit& fit) {
  return fit.exit == ExitStatus::Converged || fit.exit == ExitStatus::IterationLimit ||
         fit.exit == ExitStatus::SingularCovariance;
}

// Whether the residuals y - x'b - a(i) are skewed as those of a frontier of the other sign, where
// the maximum of the half normal is least squares, with lambda = 0.
bool HasWrongSkewness(const PanelData& data, const GroupConstantsFit& fit) {
  const EstimationSample& sample = data.sample;
  std::vector<double> residuals;
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    if (!data.estimable[g]) continue;
    for (size_t i = sample.groups[g].begin; i < sample.groups[g].end; ++i) {
      double e = sample.y()[i] - fit.constants[g];
      for (size_t j = 0; j < sample.x.size(); ++j) e -= fit.common[j] * sample.x[j][i];
      residuals.push_back(e);
    }
  }
  double mean = 0;
  for (const double e : residuals) mean += e;
  mean /= static_cast<double>(std::max<size_t>(residuals.size(), 1));
  double third = 0;
  for (const double e : residuals) third += (e - mean) * (e - mean) * (e - mean);
  return third * data.sign >= 0;
}

// Of the half-normal and the exponential frontier: no inefficiency, lambda = su / sv = 0, is a
// stationary point of the likelihood whatever the data, the maximum only where the residuals are
// skewed the wrong way. A fit that ends near it with residuals skewed as a frontier's has been held
// there from its start, the pooled model's, whose residuals also hold the spread of the firms'
// constants and may be skewed the other way. It is fitted again from su = sv, and the better of
// the two kept.
constexpr double kSmallLambda = 0.1;

GroupConstantsFit AwayFromNoInefficiency(const GroupConstantsProblem& problem,
                                         const PanelData& data, GroupConstantsFit fit,
                                         const GroupConstantsSettings& settings) {
  const PanelKind& kind = data.kind;
  const bool half_normal = IsHalfNormalFrontier(kind);
  if (!kind.plain_frontier() || !Searched(fit) || HasWrongSkewness(data, fit)) return fit;
  // (lambda, sigma) of the half normal, (theta = 1 / su, sv) of the exponential.
  const ParameterLayout searched = SearchLayout(data);
  const size_t at_first = searched.range(BlockRole::Dispersion).first;
  const double second = fit.common[searched.range(BlockRole::Scale).first];
  if (!(LambdaAndSigmaOf(data, fit).lambda < kSmallLambda)) return fit;
  Vector start = fit.common;
  start[at_first] = half_normal ? 1 : 1 / second;
  // The constants keep the mean of y: E[u] is sigma / sqrt(pi) where lambda is 1, and su.
  const double mean_u = half_normal ? second / std::sqrt(std::numbers::pi) : second;
  Vector constants = fit.constants;
  for (double& a : constants) a += data.sign * mean_u;
  GroupConstantsFit again = FitGroupConstants(problem, start, constants, settings);
  const bool better =
      again.exit == ExitStatus::Converged || again.exit == ExitStatus::IterationLimit;
  return better && again.log_likelihood > fit.log_likelihood ? again : fit;
}

// The half-normal or exponential frontier whose fit failed, or ran off to lambda = su / sv = 0
// (the residuals' skewness is wrong) or to an infinite lambda, or whose covariance is singular, has
// broken down: the half normal's method of moments is tried in its place, whose results or failure
// are the command's. ML's EXITCODE is 4, or 2 for the singular covariance, until they tell another.
bool TakenOverByMoments(Engine& engine, const ModelOptions& options, const PanelData& data,
                        const GroupConstantsFit& fit) {
  if (!data.kind.plain_frontier() || fit.exit == ExitStatus::Stopped) return false;
  const auto [lambda, sigma] = LambdaAndSigmaOf(data, fit);
  const bool searched = Searched(fit);
  const bool wrong_skewness = searched && HasWrongSkewness(data, fit);
  const bool completed = searched && !wrong_skewness && lambda <= kLargestLambda;
  const bool singular =
      fit.exit == ExitStatus::SingularCovariance || fit.covariance.order() != fit.common.size();
  if (completed && !singular) return false;
  engine.scalars().SetResultScalar("WRNGSKEW", wrong_skewness ? 1.0 : 0.0);
  if (wrong_skewness) WarnWrongSkewness(engine, options);
  Output& out = engine.out();
  out.WriteOutputLine(completed ? "Singular Hessian. Cannot compute covariance matrix."
                                : "Did not complete estimation step");
  out.WriteOutputLine("TFE-MLE has broken down. The usual cause is sigma or lambda.");
  out.Line("('Final ML estimates: sigma=',F12.8,', lambda=',F12.8)", sigma, lambda);
  out.WriteOutputLine("Estimation by Wikstrom method of moments will be attempted.");
  SetExitCode(engine, completed ? ExitStatus::SingularCovariance : ExitStatus::NotComputable);
  EstimateMomentsFrontier(engine, options);
  return true;
}

// A negative binomial whose theta runs beyond the range of its likelihood has found no
// overdispersion to speak of: without any, its likelihood rises all the way to the Poisson model,
// theta = infinity, which is then the estimate. That model is fitted in its place, and its results
// are the command's. It starts from its own pooled fit: the negative binomial's ;Start is not its
// own, and where ;Rst or ;CML may speak of theta it is not fitted.
std::nullopt_t TakenOverByPoisson(Engine& engine, const ModelOptions& options) {
  ReportWarning(engine, Message::NoOverdispersion);
  engine.out().WriteOutputLine("Theta exceeds 60, where the model is all but the Poisson model,");
  engine.out().WriteOutputLine("which is fitted in its place.");
  ModelOptions poisson = options;
  poisson.count->form = CountForm::Poisson;
  poisson.parameters.start.reset();
  poisson.parameters.start_values.reset();
  EstimateNonlinearPanelModel(engine, poisson);
  return std::nullopt;
}

void FailToConverge(Engine& engine, const GroupConstantsFit& fit) {
  switch (fit.exit) {
    case ExitStatus::Stopped:
      Fail(engine, Message::PanelFitStopped, "Iterations aborted by user request. Exit status=-1.",
           fit.exit);
    case ExitStatus::BadStartValues:
      Fail(engine, Message::PanelStartFailed,
           "Unsuccessful initial estimation to get start values.", fit.exit);
    case ExitStatus::SingularCovariance:
      Fail(engine, Message::CovarianceSingular,
           "Cannot invert Hessian at current values. Exit status=2.", fit.exit);
    case ExitStatus::NoImprovement:
      Fail(engine, Message::PanelFitNoImprovement,
           format::Text("('Exit from iterative procedure.',I5,' iterations completed.')",
                        fit.iterations),
           fit.exit);
    default:
      break;
  }
  // Stopped by the limit of iterations, the Hessian may have no inverse either.
  if (fit.covariance.order() != fit.common.size()) {
    Fail(engine, Message::CovarianceSingular,
         "Cannot invert Hessian at current values. Exit status=2.", ExitStatus::SingularCovariance);
  }
}

}  // namespace

GroupConstantsSettings SettingsFor(Engine& engine, const ModelOptions& options) {
  const EstimationSettings asked = FitRequest::From(options).settings;
  const auto positive = [](double tolerance) { return tolerance > 0 ? tolerance : 1e-9; };
  GroupConstantsSettings settings{.maximum_iterations = asked.maximum_iterations,
                                  .gradient_tolerance = positive(asked.gradient_tolerance),
                                  .function_tolerance = positive(asked.function_tolerance),
                                  .parameter_tolerance = positive(asked.parameter_tolerance)};
  settings.stop_requested = [&engine] { return engine.run().stop_requested.load(); };
  if (asked.maximum_iterations == 0) {
    engine.out().WriteOutputLine("Maximum iterations specified as 0. Must assume 1.");
  }
  const bool listed = asked.technical_output > 0 && !engine.run().IsReplicatePass();
  settings.show_iteration = [&engine, listed](size_t iteration, double value, double decrement) {
    engine.host().SendIterationValues({.kind = IterationRecord::Kind::Iteration,
                                       .iteration = static_cast<int>(iteration),
                                       .method = "Newton",
                                       .values = {-value, decrement, 0}});
    if (!listed) return;
    engine.out().Line("('Iteration=',I4,', Function=',D15.6)", iteration, -value);
    engine.out().Line("('g<H>g=',D11.4)", decrement);
  };
  return settings;
}

// The fit of the slopes and the group constants together, from PanelStart, with the host's display
// of the iterations; it fails unless the fit converged or stopped at the limit of iterations.
std::optional<GroupConstantsFit> FitPanelModel(Engine& engine, const ModelOptions& options,
                                               const PanelData& data,
                                               const GroupConstantsSettings& settings,
                                               const GroupConstantsFit& pooled) {
  const GroupConstantsProblem problem{*data.density,  data.sample.groups,
                                      data.estimable, data.fit_weights.values(),
                                      HeldOf(data),   data.kind.constant_index()};
  const std::optional<size_t> theta = ThetaPosition(data);
  GroupConstantsSettings panel_settings = settings;
  if (theta) {
    panel_settings.acceptable = [k = *theta](VectorView b) {
      return b[k] > kSmallestTheta && b[k] <= kLargestTheta;
    };
  }
  std::optional<IterationDisplay> display(std::in_place, engine, settings.maximum_iterations);
  const GroupConstantsFit fit = AwayFromNoInefficiency(
      problem, data,
      FitGroupConstants(problem, PanelStart(engine, options, data, pooled),
                        Vector(data.sample.groups.size(), pooled.constants.front()),
                        panel_settings),
      panel_settings);
  display.reset();
  if (theta && fit.exit == ExitStatus::NotComputable) {
    if (fit.common[*theta] > kLargestTheta && !options.parameters.restrictions &&
        !options.parameters.constraints) {
      return TakenOverByPoisson(engine, options);
    }
    ReportWarning(engine, Message::PanelCountNotComputable);
    AbandonCommand(ExitStatus::NotComputable);
  }
  if (TakenOverByMoments(engine, options, data, fit)) return std::nullopt;
  FailToConverge(engine, fit);
  if (fit.exit == ExitStatus::Converged) {
    engine.out().WriteOutputLine("Normal exit from iterations. Exit status=0.");
  } else {
    engine.out().WriteOutputLine("Maximum iterations. Exit iterations with status=1.");
  }
  return fit;
}

}  // namespace rorode
