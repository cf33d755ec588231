// LOGNORMAL: a positive outcome with mean x'b, whose standard deviation is proportional to it.

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/limited/limited_forms.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/predictions.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/limited/normal_terms.h"

namespace rorode {
namespace {

// Least squares, drawn towards the constant as far as it takes to make every mean clearly positive.
Vector PositiveMeanStart(const LimitedProblem& problem) {
  // Mixes the least squares fit with the constant fit at the mean of y. With a mean of 10 and a
  // lowest fitted value of -5, the wanted minimum is 1 and the share (10 - 1) / (10 + 5) = 0.6, so
  // the lowest value becomes 0.6 * -5 + 0.4 * 10 = 1.
  const LeastSquaresFit& fit = problem.least_squares;
  Vector b = fit.coefficients;
  const double lowest = std::ranges::min(IndexesOf(problem.sample.x, b));
  const double wanted = fit.y_mean / 10;
  // Without a constant there is nothing to draw towards, and b is returned as it is. Past this
  // line the lowest value is below a tenth of the positive mean, so the divisor of the share is
  // positive.
  if (lowest >= wanted || !fit.constant) return b;
  const double share = (fit.y_mean - wanted) / (fit.y_mean - lowest);
  b *= share;
  // Makes up for the level lost by shrinking all coefficients, which must happen first. Dividing
  // by the mean of the constant's column allows for a constant other than 1.
  b[*fit.constant] += (1 - share) * fit.y_mean / fit.means[*fit.constant];
  return b;
}

// The standard deviation is proportional to the mean, so its start comes from relative residuals:
// y = 12 at a mean of 10 contributes 0.2 squared, or 0.04.
double CoefficientOfVariation(const LimitedProblem& problem, VectorView b) {
  const Vector means = IndexesOf(problem.sample.x, b);
  double sum = 0;
  for (size_t i = 0; i < means.size(); ++i) {
    if (!problem.outcome.is_between_limits(i)) continue;
    sum += std::pow(problem.sample.y()[i] / means[i] - 1, 2);
  }
  return std::sqrt(sum / static_cast<double>(means.size()));
}

// The inputs of each row are x, the variables of the variance function and the limit's.
void ListLognormalPredictions(Engine& engine, const ModelOptions& options, const Limit& limit,
                              const TermList& variance, const ParameterLayout& layout,
                              VectorView estimates) {
  const size_t k = options.variables.rhs.size();
  const size_t m = variance.size();
  const VectorView b = layout.range(BlockRole::Index).of(estimates);
  const VectorView g = m > 0 ? layout.range(BlockRole::Variance).of(estimates) : VectorView();
  const double scale = estimates[layout.range(BlockRole::Scale).first];
  // Captures by reference, which holds because the listing runs before this function returns.
  const auto predict = [&](const ListedObservation& observation) {
    const VectorView x = observation.x;
    const double mean = Dot(b, x.first(k));
    // This is the ratio of the standard deviation to the mean, not yet the deviation of log y.
    const double s = ScaledSigma<Dual<1>>(scale, Dot(g, x.subspan(k, m))).value;
    // For a lognormal variable the variance of the logarithm is log(1 + s^2), so s = 1 gives the
    // square root of log 2, about 0.83.
    const double sigma = std::sqrt(std::log1p(s * s));
    const double threshold = LimitValues({limit}, x.subspan(k + m)).front();
    Prediction prediction{mean, mean, std::nullopt};
    // The logarithm needs both to be positive; otherwise the probability is left unset. An
    // infinite threshold passes and gives the probability 0.
    if (mean > 0 && threshold > 0) {
      // Log y has the mean log(mean) - sigma^2 / 2, so the chance of exceeding the threshold is
      // the normal distribution function at (log(mean / threshold) - sigma^2 / 2) / sigma, written
      // here with sigma divided through.
      prediction.fifth = StandardNormalCdf(std::log(mean / threshold) / sigma - sigma / 2);
    }
    return prediction;
  };
  ListPredictedValues(
      engine, options,
      {.dependent = options.variables.lhs.front(),
       .inputs = Joined(Joined(options.variables.rhs, variance), LimitVariables({limit})),
       .predict = predict,
       .last_headings = "    x(i)b   Prob[Y>a]"});
}

}  // namespace

void EstimateLognormal(Engine& engine, const ModelOptions& options,
                       const EstimationSample& sample) {
  // The density is defined for positive outcomes only, so this comes before any gathering or
  // fitting.
  if (std::ranges::min(sample.y()) <= 0) Fail(engine, Message::LognormalNonpositiveValues);
  const TermList variance = VarianceVariables(options);
  const SeriesList z = GatherSeries(engine, sample, variance);
  std::vector<ParameterBlock> after_index;
  if (!z.empty())
    after_index.push_back(Coefficients("Heteroscedasticity Term", z, "C", BlockRole::Variance));
  after_index.push_back({"Variance for lognormal distribution", {{"Sigma"}}, BlockRole::Scale});
  const ParameterLayout layout = LimitedLayout(sample, std::move(after_index));
  const size_t scale = layout.range(BlockRole::Scale).first;
  CheckModelSize(engine, layout.size());
  // Only an upper limit censors.
  ModelOptions in_force = options;
  // Of two given limits the second, the upper, is kept alone, and CensoringLimits reads a single
  // value as the upper limit of this model. Limits of 1 and 50 therefore act as 0 and 50.
  if (options.limits.values.size() > 1) in_force.limits.values = {options.limits.values[1]};
  const LimitedProblem problem = SetUpLimitedProblem(engine, in_force, sample);

  Vector start(layout.size());
  const Vector b = PositiveMeanStart(problem);
  std::ranges::copy(b, start.begin() + layout.range(BlockRole::Index).first);
  // Has to follow the choice of b, because it divides by the fitted means that PositiveMeanStart
  // has raised above zero where there is a constant.
  start[scale] = CoefficientOfVariation(problem, b);
  const IndexLikelihood likelihood(
      sample, LognormalRegressionDensity(sample.y(), problem.outcome.upper, sample.x, z));
  const Fit fit =
      FitWithinBounds(engine, FitRequest::From(options), sample, likelihood,
                      ParseParameterRestrictions(engine, options, start), {.scales = {scale}});

  ModelReport report = LimitedReport(engine, options, problem, fit,
                                     {.notes = DescribeLimits(engine, problem)}, layout);
  ReportAndStore(engine, options, report);
  // Passes on the upper limit in force, which is infinite when none was given.
  ListLognormalPredictions(engine, options, problem.limits.back(), variance, layout, fit.estimates);
}

}  // namespace rorode
