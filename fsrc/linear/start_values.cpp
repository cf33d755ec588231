/*
 * Fits one equation to give another model its starting point: linear families by least squares,
 * the others by Newton's method on their log-likelihood. The public fits first pass through
 * CompleteCases, which drops rows with missing values and keeps the size column in step with y and
 * x. FitSingleEquationModel then checks the outcome before Solve, since the starting index takes
 * logs that need a nonnegative, varying y. Solve picks the density and the start from the family
 * and turns the optimizer's minimum back into a Fit. A fit that fails ends the command with a
 * reason instead of returning.
 */
#include "linear/start_values.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/single_equation_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

using enum EquationFamily;

// Newton steps allowed before Solve gives up and ends the command.
constexpr size_t kMostIterations = 50;

std::string_view FamilyName(EquationFamily family) {
  // Indexed by the value of the enum, so the order must follow EquationFamily. The texts are
  // printed through A8 and must stay within eight characters.
  constexpr std::string_view kNames[] = {"Poisson",  "Logit",    "Probit",  "Cloglog",
                                         "Expnontl", "Binomial", "Power",   "Geometrc",
                                         "Rayleigh", "FracResp", "LinearRg"};
  return kNames[static_cast<size_t>(family)];
}

// A sample without missing values and its equation. The size series is either empty or has one
// value for each row of the sample, in the same order.
struct Problem {
  EstimationSample sample;
  SingleEquation equation;
};

Problem CompleteCases(Engine& engine, const EstimationSample& given,
                      const SingleEquation& equation) {
  EstimationSample sample = given.WithEquation(given.y(), given.x);
  // The size goes through WithoutMissing as z, so that it loses the same rows as y and x. Filtered
  // apart, size[i] would no longer belong to y[i].
  if (!equation.size.empty()) sample.z = {equation.size};
  sample = WithoutMissing(engine, sample);
  // Taken out before the sample is moved into the result below.
  const Series size = sample.z.empty() ? Series() : sample.z.front();
  return {std::move(sample), {equation.family, size}};
}

// Ends the command if y cannot support the family; otherwise changes nothing. StartOf relies on
// it: with y nonnegative and not constant, the mean is positive and the logs there are finite.
void CheckOutcome(Engine& engine, const EstimationSample& sample, EquationFamily family) {
  const Series& y = sample.y();
  const auto [lowest, highest] = std::ranges::minmax(y);
  if (family != Linear && lowest < 0) {
    Fail(engine, Message::StartValuesCannotFit, "Negative LHS value found. Cannot fit model.");
  }
  if (family == FractionalProbit && highest > 1) {
    Fail(engine, Message::StartValuesCannotFit, "LHS variable is > 1. Cannot fit model.");
  }
  const VectorView column = y;
  const CentredMoments moments = ComputeCentredMoments({&column, 1}, sample.weights);
  const double total = moments.sum_of_weights;
  // The sum of weights stands for the number of observations and must exceed the number of
  // regressors: 5 against 5 is refused. With at least one regressor this also keeps total - 1
  // positive for the variance below.
  if (total <= static_cast<double>(sample.x.size())) {
    Fail(engine, Message::StartValuesCannotFit, "Insufficient observations in sample");
  }
  if (family == Poisson && sample.Sum(y) < 1) {
    Fail(engine, Message::StartValuesCannotFit,
         format::Text("('Variable ',A8,' is always zero.')", y.name()));
  }
  // The bound on the standard deviation is absolute, so it depends on the units in which y is
  // measured.
  if (std::sqrt(moments.products(0, 0) / (total - 1)) <= 0.0001) {
    Fail(engine, Message::StartValuesCannotFit,
         format::Text("('No variation observed in ',A8)", y.name()));
  }
}

// Chooses the density for a family other than Linear, which Solve handles before coming here.
// Logit, Probit and ComplementaryLogLog see only whether y is above 0.5, so that 3 counts as 1,
// while FractionalProbit keeps y itself as a proportion.
std::shared_ptr<const Density> DensityOf(const Problem& problem) {
  const EstimationSample& sample = problem.sample;
  const auto binary = [&](LinkCdf link, Series y) {
    return std::make_shared<BinaryDensity>(std::move(y), sample.x, link);
  };
  const auto loglinear = [&](LoglinearLaw law) {
    return std::make_shared<SingleEquationDensity>(law, sample.y(), sample.x,
                                                   problem.equation.size);
  };
  switch (problem.equation.family) {
    case Logit:
      return binary(LinkCdf::Logistic, IndicatorAbove(sample.y(), 0.5));
    case Probit:
      return binary(LinkCdf::Normal, IndicatorAbove(sample.y(), 0.5));
    case ComplementaryLogLog:
      return binary(LinkCdf::ComplementaryLogLog, IndicatorAbove(sample.y(), 0.5));
    case FractionalProbit:
      return binary(LinkCdf::Normal, sample.y());
    case Exponential:
      return loglinear(LoglinearLaw::Exponential);
    case Binomial:
      return loglinear(LoglinearLaw::Binomial);
    case Power:
      return loglinear(LoglinearLaw::Power);
    case Geometric:
      return loglinear(LoglinearLaw::Geometric);
    case Rayleigh:
      return loglinear(LoglinearLaw::Rayleigh);
    default:
      return loglinear(LoglinearLaw::Poisson);
  }
}

// The step of iteratively reweighted least squares from means of y + 1/2. From zero, Newton's
// method would need a step for each unit of the index that large counts or durations call for.
Vector StartOf(const Problem& problem) {
  // Families without a closed starting index begin at zero: the binary ones, Binomial and Power.
  const auto& [sample, equation] = problem;
  const bool is_count = equation.family == Poisson || equation.family == Geometric;
  if (!is_count && equation.family != Exponential && equation.family != Rayleigh) {
    return Vector(sample.x.size());
  }
  Vector index(sample.size());
  Vector weights(sample.size());
  const double mean = sample.Mean(sample.y());
  ParallelBlocks(sample.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) {
      const double y = sample.y()[i];
      // Both forms keep the log finite at y = 0. A count becomes 0.5; a duration moves halfway to
      // the mean, so 0 with mean 4 becomes 2.
      const double smoothed = is_count ? y + 0.5 : (y + mean) / 2;
      const double exposure = equation.size.empty() ? 1 : equation.size[i];
      weights[i] = sample.weight(i) * (equation.family == Poisson ? smoothed : 1);
      // For counts this is the working response ln(mu) + (y - mu) / mu at mu = y + 0.5, less the
      // log of exposure. With exposure 1, y = 3 gives ln 3.5 - 0.5 / 3.5 = 1.11. Durations take a
      // minus sign because their index falls as they lengthen: a smoothed 2 gives -ln 2 = -0.69
      // for Rayleigh, and the same for Exponential.
      index[i] = is_count
                     ? std::log(smoothed / exposure) - 0.5 / smoothed
                     : -std::log(equation.family == Rayleigh ? smoothed * smoothed / 2 : smoothed);
    }
  });
  const LeastSquaresFit fit = ComputeLeastSquares({ViewsOf(sample.x), index, weights, true});
  // If least squares has no coefficients, Newton still gets a start of the right length, and Solve
  // decides whether the model can be fitted.
  return fit.has_coefficients() ? fit.coefficients : Vector(sample.x.size());
}

[[noreturn]] void FailToFit(Engine& engine, const Problem& problem, std::string_view reason) {
  Fail(engine, Message::StartValuesCannotFit,
       format::Text("(A,1X,A8,' model for ',A8)", reason, FamilyName(problem.equation.family),
                    problem.sample.y().name()));
}

Fit FitLinear(Engine& engine, const Problem& problem) {
  const LeastSquaresFit fit = TryLeastSquares(problem.sample);
  if (!fit.has_coefficients()) FailToFit(engine, problem, "Singular Hessian in");
  const double n = fit.sum_of_weights;
  // The log-likelihood is taken at the variance that maximizes it, the sum of squares over n, not
  // over the degrees of freedom. With n = 100 and a sum of squares of 100 it is -100 * (0 + 0.5 +
  // 0.919) = -141.9.
  return {fit.coefficients, fit.Covariance(), fit.coefficients.size(),
          -n * (0.5 * std::log(fit.sum_of_squares / n) + 0.5 + kLogRootTwoPi)};
}

Fit Solve(Engine& engine, const Problem& problem) {
  if (problem.equation.family == Linear) return FitLinear(engine, problem);
  const IndexLikelihood likelihood(problem.sample, DensityOf(problem));
  const Minimum minimum =
      OptimizeQuietly(engine, NegativeLogLikelihood(likelihood), StartOf(problem),
                      {SearchMethod::Newton, kMostIterations});
  // A result by another method means that Newton's was abandoned, so it is refused even if it
  // converged. This comes before the test of the exit status, which would give a different reason.
  if (minimum.method != SearchMethod::Newton || !minimum.has_results()) {
    FailToFit(engine, problem, "Singular Hessian in");
  }
  if (minimum.exit_status() != ExitStatus::Converged) {
    FailToFit(engine, problem, "Maximum iterations fitting");
  }
  return {.estimates = minimum.parameters,
          .covariance = minimum.inverse_curvature,
          .free_count = minimum.parameters.size(),
          .log_likelihood = -minimum.criterion.value,
          .iterations = minimum.iterations};
}

}  // namespace

void PrintLeastSquares(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       const LeastSquaresFit& fit, std::string title) {
  RegressionSummary summary = RegressionSummary::Of(sample, sample.x.size(), fit.sum_of_squares);
  summary.title = std::move(title);
  PrintResults(
      engine, options,
      RegressionReport(engine, options, sample, summary, fit.coefficients, fit.Covariance()));
}

// A value equal to the threshold gives 0. The result keeps the name of y, so reports still show
// the user's variable.
Series IndicatorAbove(const Series& y, double threshold) {
  Vector indicator(y.size());
  std::ranges::transform(y, indicator.begin(), [&](double value) { return value > threshold; });
  return {y.name(), std::move(indicator)};
}

Fit FitSingleEquationModel(Engine& engine, const EstimationSample& sample,
                           const SingleEquation& equation) {
  const Problem problem = CompleteCases(engine, sample, equation);
  CheckOutcome(engine, problem.sample, equation.family);
  return Solve(engine, problem);
}

Fit FitAndPrintSingleEquation(Engine& engine, const ModelOptions& options,
                              const EstimationSample& given, const SingleEquation& equation) {
  // Needed for the names and the report. The fit below starts again from the given sample and
  // arrives at the same rows.
  const EstimationSample sample = CompleteCases(engine, given, equation).sample;
  const Fit fit = FitSingleEquationModel(engine, given, equation);
  ModelSummary summary{.title = format::Text("(A8,' Regression Start Values for ',A8)",
                                             FamilyName(equation.family), sample.y().name()),
                       .is_preliminary = true};
  // This costs a second fit, which can itself end the command. For Logit and Probit no restricted
  // value is set.
  if (equation.family != Logit && equation.family != Probit) {
    summary.restricted = {ConstantOnlyLogLikelihood(engine, given, equation)};
  }
  if (equation.family == Linear) {
    summary.notes.push_back(format::Text("('Estimated disturbance s.d. = ',F10.5)",
                                         std::sqrt(TryLeastSquares(sample).variance)));
  }
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.table.layout.blocks = {Coefficients("", sample.x)};
  PrintResults(engine, options, report);
  return fit;
}

double ConstantOnlyLogLikelihood(Engine& engine, const EstimationSample& sample,
                                 const SingleEquation& equation) {
  Problem problem = CompleteCases(engine, sample, equation);
  // The regressors are replaced only after rows missing in any of them have gone. Both likelihoods
  // then cover the same observations and can be compared. The outcome is not checked here;
  // FitAndPrintSingleEquation calls this after a fit that has passed the checks.
  problem.sample.x = {Series("ONE", Vector(problem.sample.size(), 1.0))};
  return Solve(engine, problem).log_likelihood;
}

}  // namespace rorode
