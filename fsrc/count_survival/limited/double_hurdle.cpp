// TOBIT;Hurdle and TOBIT;Model=IHS: a participation equation beside the tobit's, and the inverse
// hyperbolic sine of the outcome.

#include <algorithm>
#include <cstddef>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "count_survival/limited/hurdle_predictions.h"
#include "count_survival/limited/limited_forms.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "linear/start_values.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The search starts with the two errors almost uncorrelated, well inside the range from -1 to 1.
constexpr double kStartRho = 0.0001;
constexpr double kStartTheta = 0.01;

// The vector from least squares is the base, and the blocks that belong to the extensions are then
// written over it at the places the layout gives. Each block is written under the same condition
// by which DoubleHurdleLayout adds it, so the two functions have to change together.
Vector StartValues(Engine& engine, const ModelOptions& options, const LimitedProblem& problem,
                   const HurdleEquations& equations, const ParameterLayout& layout) {
  const EstimationSample& sample = problem.sample;
  Vector start = StartFromLeastSquares(problem, layout);
  const auto place = [&](BlockRole role, VectorView values) {
    std::ranges::copy(values,
                      start.begin() + static_cast<std::ptrdiff_t>(layout.range(role).first));
  };
  if (!equations.hurdle.empty()) {
    // The hurdle starts from a separate probit of whether y is above 0, on the hurdle's own
    // regressors.
    const Fit probit = FitSingleEquationModel(
        engine, sample.WithEquation(IndicatorAbove(sample.y(), 0), equations.hurdle),
        {EquationFamily::Probit});
    place(BlockRole::SecondIndex, probit.estimates);
  }
  if (equations.correlated) place(BlockRole::Correlation, {{kStartRho}});
  // One parameter has two names here: theta in the options and the report's scalars, gamma in the
  // printed output. A theta given in the options replaces the default start of 0.01.
  if (equations.transformed)
    place(BlockRole::Shape, {{options.limited->theta.value_or(kStartTheta)}});
  return start;
}

}  // namespace

HurdleEquations GatherHurdleEquations(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample) {
  const LimitedOptions& limited = *options.limited;
  const TermList& listed = options.heterogeneity.variance;
  // A correlation needs two equations, so a request for one is ignored unless the hurdle is there
  // too.
  HurdleEquations equations{
      .x = sample.x,
      .variance =
          GatherSeries(engine, sample, listed.empty() ? VarianceVariables(options) : listed),
      .correlated = limited.hurdle && options.heterogeneity.correlated,
      .transformed = limited.inverse_hyperbolic_sine};
  // Without a list of its own the hurdle takes the regressors of the tobit. If no hurdle is asked
  // for, its list stays empty, and that is how the other functions tell that the model has none.
  if (limited.hurdle) {
    equations.hurdle = limited.hurdle_regressors.empty()
                           ? sample.x
                           : GatherSeries(engine, sample, limited.hurdle_regressors);
  }
  return equations;
}

// The likelihood is built from the sample and the equations without this layout, so the order of
// the blocks here must agree with the order in which it reads its parameters.
ParameterLayout DoubleHurdleLayout(const EstimationSample& sample,
                                   const HurdleEquations& equations) {
  std::vector<ParameterBlock> blocks;
  blocks.push_back({"Disturbance standard deviation", {{"Sigma"}}, BlockRole::Scale});
  if (!equations.variance.empty()) {
    blocks.push_back(Coefficients("Heteroscedasticity terms in disturbance variance",
                                  equations.variance, "C", BlockRole::Variance));
  }
  if (!equations.hurdle.empty()) {
    blocks.push_back(Coefficients("Hurdle Equation for IHS/Hurdle Model", equations.hurdle, "A",
                                  BlockRole::SecondIndex));
  }
  if (equations.correlated) {
    blocks.push_back({"Correlation Between Hurdle and Latent Regression",
                      {{"Rho(u,e)", "RHOUE"}},
                      BlockRole::Correlation});
  }
  if (equations.transformed)
    blocks.push_back({"Parameter for inverse hyperbolic sine", {{"Gamma"}}, BlockRole::Shape});
  return LimitedLayout(sample, std::move(blocks));
}

void EstimateDoubleHurdle(Engine& engine, const ModelOptions& given,
                          const EstimationSample& sample) {
  if (!CensoredAtZeroFromBelow(given.limits)) {
    FailNotAvailable(engine, "The double hurdle or IHS tobit with a limit other than 0 from below");
  }
  // The limits have been checked and are reset in a copy, so that the calls below see the default
  // limits.
  ModelOptions options = given;
  options.limits = {};
  const HurdleEquations equations = GatherHurdleEquations(engine, options, sample);
  const IndexLikelihood likelihood(sample, DoubleHurdleDensity(sample.y(), equations));
  CheckModelSize(engine, likelihood.parameter_count());
  const LimitedProblem problem = SetUpLimitedProblem(engine, options, sample);

  const ParameterLayout layout = DoubleHurdleLayout(sample, equations);
  const std::optional<ParameterRange> rho = layout.find(BlockRole::Correlation);
  const std::optional<ParameterRange> gamma = layout.find(BlockRole::Shape);
  // Sigma and, if present, rho are passed as bounded parameters by their positions in the layout.
  // Gamma is left unbounded, which is why its sign may need turning after the fit.
  BoundedParameters bounded{.scales = {layout.range(BlockRole::Scale).first}};
  if (rho) bounded.correlations = {rho->first};
  const RestrictedStart start = ParseParameterRestrictions(
      engine, options, StartValues(engine, options, problem, equations, layout));
  Fit fit = FitWithinBounds(engine, FitRequest::From(options), sample, likelihood, start, bounded);
  // The transformation is the same for either sign of gamma.
  if (gamma && fit.estimates[gamma->first] < 0 && !fit.is_fixed(gamma->first)) {
    // Since sinh(-t) / -gamma = sinh(t) / gamma, an estimate of -0.3 can be given as 0.3. The
    // derivative of that change is -1: the variance stays, and the covariances with other
    // parameters change sign. A gamma that the user has fixed keeps its sign.
    fit = Reparameterized(fit, gamma->first, -fit.estimates[gamma->first], -1);
  }

  ModelReport report = LimitedReport(engine, options, problem, fit, {}, layout);
  report.parameters_in_b.reset();
  // The scalars and the predictions below read the fit after the change of sign, so they agree
  // with the table.
  if (rho) report.scalars.rho = fit.estimates[rho->first];
  if (gamma) report.scalars.theta = {"GAMMA", fit.estimates[gamma->first]};
  ReportAndStore(engine, options, report);
  ReportDoubleHurdlePredictions(engine, options, sample, equations, layout, fit);
}

}  // namespace rorode
