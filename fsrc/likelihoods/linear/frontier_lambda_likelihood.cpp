/*
 * Evaluates the frontier's log-likelihood in lambda alone. At derives sigma and the mean
 * inefficiency once from the second moment, as dual numbers, and the function it returns writes
 * each observation's derivative to its score.
 */
#include "likelihoods/linear/frontier_lambda_likelihood.h"

#include <cmath>

#include "criteria/dual.h"

namespace rorode {

FrontierLambdaLikelihood::FrontierLambdaLikelihood(const EstimationSample& sample, Series residuals,
                                                   double second_moment)
    : Likelihood(Units::Observations(sample), 1),
      residuals_(std::move(residuals)),
      second_moment_(second_moment) {}

TileFunction FrontierLambdaLikelihood::At(VectorView b) const {
  using Number = Dual<1>;
  constexpr double kTwoOverPi = 0.63662;
  RequirePositiveScale(second_moment_);
  const Number lambda = Number::Variable(b[0], 0);
  const Number share = lambda / Sqrt(1.0 + Square(lambda));  // sigma_u / sigma
  // The squared share stays below 1, so the divisor stays above 0.36. With lambda = 1 it is 1 -
  // 0.31831, and sigma^2 is 1.467 times the second moment.
  const Number sigma = Sqrt(second_moment_ / (1.0 - kTwoOverPi * Square(share)));
  const Number mean_inefficiency = std::sqrt(kTwoOverPi) * sigma * share;
  const Number log_sigma = Log(sigma);
  return EachUnit([=, this](Unit& unit) {
    const Number z = (residuals_[unit.number] - mean_inefficiency) / sigma;
    const Number term = LogCdf(LinkCdf::Normal, -z * lambda) - 0.5 * Square(z) - log_sigma;
    unit.score[0] = term.first[0];
    return term.value;
  });
}

}  // namespace rorode
