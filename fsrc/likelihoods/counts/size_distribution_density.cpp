/*
 * Gives the log density and the mean of a family of distributions for sizes, shares and counts.
 * Each formula is written once as a generic function of the indexes, and Differentiate evaluates
 * it with numbers that carry derivatives. SizeDistributionLayout sets the order of the parameter
 * blocks, IndexesOf turns them into linear indexes in that order, and the formulas take them by
 * position, so the three have to change together. Check keeps the shape parameters where the
 * formulas hold.
 */
#include "likelihoods/counts/size_distribution_density.h"

#include <algorithm>
#include <cmath>

#include "criteria/dual.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

// e^40 is about 2.4e17, so an exp of a bounded index, and its product with ordinary data, stays
// finite during a wild step of the optimizer.
constexpr double kLargestIndex = 40;
constexpr double kLargestVarianceIndex = 10;
constexpr double kLogRootTwoPiValue = 0.9189385332046727;
// Floor for the probability of outlasting y, whose log is about -23.
constexpr double kSmallestSurvival = 1e-10;

// An index for each block, and a scalar for each ancillary parameter.
std::vector<LinearIndex> IndexesOf(SizeFamily family, const ParameterLayout& layout,
                                   const SeriesList& x, const SeriesList& z) {
  std::vector<LinearIndex> indexes;
  for (const ParameterBlock& block : layout.blocks) {
    switch (block.role) {
      case BlockRole::Index:
        indexes.emplace_back(x);
        break;
      case BlockRole::SecondIndex:
        // Both shapes of the beta depend on the same x, with separate coefficients.
        indexes.emplace_back(family == SizeFamily::Beta ? x : z);
        break;
      case BlockRole::Variance:
        indexes.emplace_back(z);
        break;
      default:
        // A block of three shapes becomes three scalar indexes, one for each argument of the
        // formula.
        for (size_t i = 0; i < block.parameters.size(); ++i) {
          indexes.push_back(LinearIndex::Scalar());
        }
        break;
    }
  }
  return indexes;
}

template <DualNumber D>
D Bounded(const D& index, double bound) {
  return Clamp(index, -bound, bound);
}

// ln(1 + e^x) without overflow.
template <DualNumber D>
D LogOnePlusExp(const D& x) {
  return LogSumExp(x, D(0.0));
}

template <DualNumber D>
D LogLogistic(const D& x) {
  // Stays finite far to the left: at x = -800 it gives -800, where the log of the probability
  // itself would be that of 0.
  return -LogOnePlusExp(-x);
}

}  // namespace

ParameterLayout SizeDistributionLayout(SizeFamily family, size_t regressors, size_t second) {
  ParameterLayout layout;
  const auto add = [&](BlockRole role, size_t count) {
    layout.blocks.push_back({.parameters = std::vector<ParameterName>(count), .role = role});
  };
  add(BlockRole::Index, regressors);
  switch (family) {
    case SizeFamily::Beta:
      add(BlockRole::SecondIndex, regressors);
      break;
    case SizeFamily::Binomial:
      // Without z the block has no parameters but still exists, so the binomial formulas keep two
      // arguments.
      add(BlockRole::SecondIndex, second);
      break;
    case SizeFamily::InverseGaussian:
      add(BlockRole::Variance, second);
      add(BlockRole::Shape, 1);
      break;
    case SizeFamily::Weibull:
    case SizeFamily::Gamma:
      add(BlockRole::Shape, 1);
      break;
    case SizeFamily::GeneralizedGamma:
      add(BlockRole::Shape, 2);
      break;
    case SizeFamily::GeneralizedBeta:
      add(BlockRole::Shape, 3);
      break;
    case SizeFamily::Lognormal:
      add(BlockRole::Scale, 1);
      break;
    default:
      break;
  }
  return layout;
}

// The layout is made twice, since the base class needs the indexes before layout_ exists. Both
// read data.z, so data may be moved from only after them.
SizeDistributionDensity::SizeDistributionDensity(SizeFamily family, SeriesList x, Data data)
    : Density(
          IndexesOf(family, SizeDistributionLayout(family, x.size(), data.z.size()), x, data.z)),
      family_(family),
      layout_(SizeDistributionLayout(family, x.size(), data.z.size())),
      data_(std::move(data)) {}

void SizeDistributionDensity::Check(VectorView b) const {
  // The Weibull's parameter is ln P.
  if (family_ == SizeFamily::Weibull) return;
  // Families without a shape block have nothing to check here.
  if (const std::optional<ParameterRange> shape = layout_.find(BlockRole::Shape)) {
    for (const double parameter : shape->of(b)) RequirePositiveScale(parameter);
    // The mean of GB2 needs q > 1 / a.
    if (family_ == SizeFamily::GeneralizedBeta) {
      const VectorView a_p_q = shape->of(b);
      // With a = 2 and q = 0.4 this is 0.4 - 0.5 = -0.1, which is refused; LogGamma(q - 1 / a) in
      // Mean relies on it.
      RequirePositiveScale(a_p_q[2] - 1 / a_p_q[0]);
    }
  }
}

double SizeDistributionDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double y = data_.y[i];
  // Keeps ln y finite at y = 0, where the terms that contain it drop out.
  const double log_y = y > 0 ? std::log(y) : 0;
  switch (family_) {
    case SizeFamily::Exponential:
      return Differentiate<1>(at, [&](auto xb) {
        const auto mu = Bounded(xb, kLargestIndex);
        // The index is the log of the rate, so a larger x'b means a smaller y, and Mean has the
        // opposite sign.
        return mu - Exp(mu) * y;
      });
    case SizeFamily::Rayleigh:
      return Differentiate<1>(at, [&](auto xb) {
        const auto mu = Bounded(xb, kLargestIndex);
        // ln y is the part of the density that comes from changing variables from y^2 / 2 to y.
        return mu + log_y - Exp(mu) * (y * y / 2);
      });
    case SizeFamily::Power:
      return Differentiate<1>(at, [&](auto xb) {
        const auto lambda = Exp(Bounded(xb, kLargestIndex));
        return Log1p(lambda) + lambda * log_y;
      });
    case SizeFamily::Geometric:
      return Differentiate<1>(at, [&](auto xb) {
        const auto mu = Bounded(xb, kLargestIndex);
        // With m = e^mu the probability is m^y / (1 + m)^(1 + y). At mu = 0 and y = 2 it is 1/8.
        return y * mu - (1 + y) * LogOnePlusExp(mu);
      });
    case SizeFamily::ExponentialMean:
      return Differentiate<1>(at, [&](auto xb) {
        const auto residual = y - Exp(Bounded(xb, kLargestIndex));
        // Least squares around e^x'b: a normal log density of unit variance without its constant.
        return -0.5 * residual * residual;
      });
    case SizeFamily::Gamma:
      return Differentiate<2>(at, [&](auto xb, auto a) {
        const auto mu = Bounded(xb, kLargestIndex);
        return a * mu + (a - 1) * log_y - LogGamma(a) - Exp(mu) * y;
      });
    case SizeFamily::Weibull:
      return Differentiate<2>(at, [&](auto xb, auto s) {
        // The second parameter is ln P, so P is positive whatever value the optimizer tries.
        const auto p = Exp(s);
        const auto mu = Bounded(xb, kLargestIndex);
        return s + p * mu + (p - 1) * log_y - Exp(p * (mu + log_y));
      });
    case SizeFamily::GeneralizedGamma:
      return Differentiate<3>(at, [&](auto xb, auto a, auto p) {
        const auto mu = Bounded(xb, kLargestIndex);
        // With p = 1 this is the gamma density above, and with a = p the Weibull.
        return Log(p) + a * mu + (a - 1) * log_y - Exp(p * (mu + log_y)) - LogGamma(a / p);
      });
    case SizeFamily::GeneralizedBeta:
      return Differentiate<4>(at, [&](auto xb, auto a, auto p, auto q) {
        const auto mu = Bounded(xb, kLargestIndex);
        return Log(a) + a * p * mu + (a * p - 1) * log_y -
               (p + q) * LogOnePlusExp(a * (mu + log_y)) - LogGamma(p) - LogGamma(q) +
               LogGamma(p + q);
      });
    case SizeFamily::Beta:
      return Differentiate<2>(at, [&](auto xb, auto xb2) {
        const auto alpha = Exp(Bounded(xb, kLargestIndex));
        const auto beta = Exp(Bounded(xb2, kLargestIndex));
        // y has to be below 1 for ln(1 - y) to be finite.
        return (alpha - 1) * log_y + (beta - 1) * std::log1p(-y) - LogGamma(alpha) -
               LogGamma(beta) + LogGamma(alpha + beta);
      });
    case SizeFamily::InverseGaussian: {
      // With no indicator given, all durations count as complete. Otherwise an incomplete one adds
      // the log of the probability of lasting beyond y.
      const bool observed = data_.observed.empty() || data_.observed[i] > 0.5;
      return Differentiate<3>(at, [&](auto xb, auto zg, auto s0) {
        const auto lambda = Exp(Bounded(xb, kLargestIndex));
        const auto s = s0 * Exp(Bounded(zg, kLargestVarianceIndex));
        if (observed) {
          const auto gap = lambda * y - s;
          return Log(s) - 0.5 * gap * gap / y - 1.5 * log_y - kLogRootTwoPiValue;
        }
        const double root = std::sqrt(y);
        const auto first = Complement(LinkCdf::Normal, (lambda * y - s) / root);
        // The exp can be huge where the tail probability is tiny, so the two are multiplied as
        // logs.
        const auto second =
            Exp(2 * s * lambda + LogComplement(LinkCdf::Normal, (lambda * y + s) / root));
        const auto survival = first - second;
        using D = decltype(survival);
        // The negated comparison also catches NaN. The floor is a constant, so such an observation
        // adds nothing to the derivatives.
        if (!(survival.value > kSmallestSurvival)) return D(std::log(kSmallestSurvival));
        return Log(survival);
      });
    }
    case SizeFamily::Binomial: {
      const double n = std::trunc(data_.trials[i]);
      const double successes = std::trunc(y);
      // ln of n over successes. It is 0 for no successes, as there is one way to have none.
      const double combinations =
          successes > 0 && successes <= n
              ? LogGamma(n + 1) - LogGamma(successes + 1) - LogGamma(n - successes + 1)
              : 0;
      const bool inflated = !data_.z.empty();
      return Differentiate<2>(at, [&](auto xb, auto zg) {
        const auto mu = Bounded(xb, kLargestIndex);
        const auto log_q = -LogOnePlusExp(mu);  // ln(1 - P)
        // ln P is mu + log_q. With n = 4, one success and mu = 0 this is -4 ln 2 + ln 4, the log
        // of 1/4.
        const auto binomial = successes * (mu + log_q) + (n - successes) * log_q + combinations;
        if (!inflated) return binomial;
        const auto log_r = LogLogistic(zg);
        // Inflation adds only zeros, so a positive count has to come from the binomial, with
        // probability r.
        if (successes > 0) return log_r + binomial;
        // ln(r f(0) + 1 - r)
        return LogSumExp(log_r + binomial, LogLogistic(-zg));
      });
    }
    // This family has a mean below but no log density here, and asking for one throws.
    case SizeFamily::Lognormal:
      break;
  }
  throw NotComputable{};
}

double SizeDistributionDensity::Mean(DensityPoint& at) const {
  constexpr double kPi = 3.141592653589793;
  switch (family_) {
    case SizeFamily::Exponential:
      return Differentiate<1>(at, [&](auto xb) { return Exp(-Bounded(xb, kLargestIndex)); });
    case SizeFamily::Rayleigh:
      // y^2 / 2 has the rate lambda.
      return Differentiate<1>(
          at, [&](auto xb) { return Sqrt(Exp(-Bounded(xb, kLargestIndex)) * (kPi / 2)); });
    case SizeFamily::Power:
      // f(y) = (1 + lambda) y^lambda on (0, 1).
      return Differentiate<1>(at, [&](auto xb) {
        const auto lambda = Exp(Bounded(xb, kLargestIndex));
        // The integral of y f(y) over (0, 1). At lambda = 1 it is 2/3.
        return (1 + lambda) / (2 + lambda);
      });
    case SizeFamily::Binomial: {
      // n P of the observation's n trials, times the share r of those that are not zero by
      // inflation.
      const double n = std::trunc(data_.trials[at.observation()]);
      const bool inflated = !data_.z.empty();
      return Differentiate<2>(at, [&](auto xb, auto zg) {
        const auto mean = n * Exp(LogLogistic(Bounded(xb, kLargestIndex)));
        return inflated ? mean * Exp(LogLogistic(zg)) : mean;
      });
    }
    case SizeFamily::Geometric:
    case SizeFamily::ExponentialMean:
      // In these two the index is the log of the mean itself, not of a rate, so it keeps its sign.
      return Differentiate<1>(at, [&](auto xb) { return Exp(Bounded(xb, kLargestIndex)); });
    case SizeFamily::Gamma:
      return Differentiate<2>(
          at, [&](auto xb, auto a) { return a * Exp(-Bounded(xb, kLargestIndex)); });
    case SizeFamily::Weibull:
      // B holds P itself.
      return Differentiate<2>(at, [&](auto xb, auto p) {
        // LogDensity reads the same place as ln P, so the two functions take different parameter
        // vectors.
        return Exp(LogGamma(1 + 1 / p) - Bounded(xb, kLargestIndex));
      });
    case SizeFamily::GeneralizedGamma:
      return Differentiate<3>(at, [&](auto xb, auto a, auto p) {
        // At p = 1 the ratio of gamma functions is a, which gives the gamma mean a e^-mu.
        return Exp(LogGamma((a + 1) / p) - LogGamma(a / p) - Bounded(xb, kLargestIndex));
      });
    case SizeFamily::GeneralizedBeta:
      return Differentiate<4>(at, [&](auto xb, auto a, auto p, auto q) {
        // LogGamma(q - 1 / a) needs the bound on q that Check enforces.
        return Exp(LogGamma(p + 1 / a) + LogGamma(q - 1 / a) - LogGamma(p) - LogGamma(q) -
                   Bounded(xb, kLargestIndex));
      });
    case SizeFamily::Beta:
      return Differentiate<2>(at, [&](auto xb, auto xb2) {
        const auto alpha = Exp(Bounded(xb, kLargestIndex));
        // alpha / (alpha + beta), so the mean stays between 0 and 1.
        return alpha / (alpha + Exp(Bounded(xb2, kLargestIndex)));
      });
    case SizeFamily::InverseGaussian:
      return Differentiate<3>(at, [&](auto xb, auto zg, auto s0) {
        // s / lambda in the terms of LogDensity, the mean of the full duration even where y was
        // cut short.
        return s0 * Exp(Bounded(zg, kLargestVarianceIndex) - Bounded(xb, kLargestIndex));
      });
    case SizeFamily::Lognormal:
      // s is the standard deviation of ln y, and half its square lifts the mean above the median
      // e^x'b.
      return Differentiate<2>(at, [&](auto xb, auto s) { return Exp(xb + s * s / 2); });
  }
  return Density::Mean(at);
}

double NormalExponentialMeanDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  return Differentiate<2>(at, [&](auto xb, auto sigma) {
    // sigma has to be positive for the division and its log. With y = 3, x'b = 0 and sigma = 2, e
    // is 1 and the result is -0.5 - ln 2 - 0.92, about -2.11.
    const auto e = (y - Exp(Bounded(xb, kLargestIndex))) / sigma;
    return -0.5 * e * e - Log(sigma) - kLogRootTwoPiValue;
  });
}

double NormalExponentialMeanDensity::Mean(DensityPoint& at) const {
  // sigma does not enter the mean but remains an argument, as the density has two indexes; its
  // derivatives come out as 0.
  return Differentiate<2>(at, [&](auto xb, auto) { return Exp(Bounded(xb, kLargestIndex)); });
}

}  // namespace rorode
