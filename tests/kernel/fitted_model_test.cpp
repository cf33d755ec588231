// Every family's fitted model predicts what its density says: the mean of y at the estimates. The
// means are written here in closed form where there is one, and otherwise made from densities of
// the data, so a recipe that takes the wrong link, the wrong lists or the parameters in the wrong
// order fails, as does a density whose mean is wrong; and so does one that LOAD cannot make again.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix_table.h"
#include "common/scalar_table.h"
#include "criteria/index_prediction.h"
#include "criteria/link.h"
#include "data/project/layout.h"
#include "data/project/project_image.h"
#include "data/project/term_codes.h"
#include "estimation/fitted_model.h"
#include "estimation/project_blocks.h"
#include "kernel/prediction_table.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/latent/indicators_density.h"
#include "likelihoods/logit/logit_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"
#include "numerics/quadrature.h"
#include "support/scratch_folder.h"
#include "support/session.h"
#include "tarnex/choice_predictions.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::Pointwise;

// The simulated variables, over the sample.
struct Columns {
  Series yb;           // 0 or 1
  Series yb2;          // another, correlated with it
  Series yl;           // of a linear regression
  Series yc;           // a count
  Series yq;           // a positive count
  Series nt;           // an exposure
  Series yt;           // censored at 0
  Series yp;           // positive
  Series ys;           // between 0 and 1
  Series ym;           // 0, 1 or 2
  Series yf;           // below a frontier
  Series yo;           // 0 to 3, ordered
  SeriesList x;        // ONE, X, Z
  SeriesList w;        // W, of a variance function
  double gamma = 0;    // the scalar GAMMA of the last model
  double sigma_u = 0;  // and SIGMAU
  Vector probit;       // the held probit's coefficients
  Vector alpha;        // ALPHAFE of the last fixed-effects model, of groups of four
  Vector estimates;    // B of the last model
  Matrix draws;        // that the last simulated model's predictions average over, as it keeps them
};

struct Case {
  const char* command;
  PredictionKind kind;
  // The mean over the sample at these parameters.
  Vector (*mean)(const Columns&, VectorView b);
  // The places of the loadings of a mixture's effect, which the data leave near zero: the mean is
  // checked again with them away from it.
  std::vector<size_t> loadings = {};
  // How near the mean there must be: the Hermite rule of a prediction over a normal effect of a
  // link other than the probit's errs by about 1e-7 where rho is 0.7.
  double loaded_tolerance = 1e-12;
};

// f(i) for each observation.
template <class F>
Vector Each(const Columns& data, F f) {
  Vector values(data.yb.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = f(i);
  return values;
}

// P(y = j) of the ordered probit whose thresholds are random, over ONE and X, whose coefficients
// are random too, with Z in the thresholds, W and a random term in the logarithm of the
// disturbance's scale, as the mean over the draws r: b, alpha, sigma_mu, delta, sigma_beta, gamma
// and tau, each draw the two thresholds' e, the two coefficients' v and h. With mu(0) = 0 and S =
// exp(delta z), P = Phi((mu(j) S - x'b(r)) / s(r)) - Phi((mu(j - 1) S - x'b(r)) / s(r)).
template <size_t j>
Vector RandomThresholdsOutcome(const Columns& data, VectorView b) {
  const Matrix& draws = data.draws;
  return Each(data, [&](size_t i) {
    double sum = 0;
    for (size_t r = 0; r < draws.rows(); ++r) {
      const double first = std::exp(b[2] + b[4] * draws(r, 0));
      const double second = first + std::exp(b[3] + b[5] * draws(r, 1));
      const double stretch = std::exp(b[6] * data.x[2][i]);
      const double index = b[0] + b[7] * draws(r, 2) + (b[1] + b[8] * draws(r, 3)) * data.x[1][i];
      const double scale = std::exp(b[9] * data.w[0][i] + b[10] * draws(r, 4));
      const std::array<double, 3> cuts{0, first * stretch, second * stretch};
      const double upper = j < cuts.size() ? StandardNormalCdf((cuts[j] - index) / scale) : 1;
      const double lower = j > 0 ? StandardNormalCdf((cuts[j - 1] - index) / scale) : 0;
      sum += upper - lower;
    }
    return sum / static_cast<double>(draws.rows());
  });
}

// The same of the logit over ONE and X whose thresholds have one effect e: b, alpha and sigma_mu.
template <size_t j>
Vector CommonThresholdEffect(const Columns& data, VectorView b) {
  const Matrix& draws = data.draws;
  const auto logistic = [](double t) { return 1 / (1 + std::exp(-t)); };
  return Each(data, [&](size_t i) {
    double sum = 0;
    for (size_t r = 0; r < draws.rows(); ++r) {
      const double first = std::exp(b[2] + b[4] * draws(r, 0));
      const std::array<double, 3> cuts{0, first, first + std::exp(b[3] + b[5] * draws(r, 0))};
      const double index = b[0] + b[1] * data.x[1][i];
      const double upper = j < cuts.size() ? logistic(cuts[j] - index) : 1;
      sum += upper - (j > 0 ? logistic(cuts[j - 1] - index) : 0);
    }
    return sum / static_cast<double>(draws.rows());
  });
}

// P(y = 0) of the ordered probit whose thresholds and coefficients on ONE and X are random, the
// means of the coefficients moving with W: b, alpha, sigma_mu, sigma_beta and Delta, each draw the
// two thresholds' e and the two coefficients' v.
Vector RandomThresholdsWithMovingMeans(const Columns& data, VectorView b) {
  const Matrix& draws = data.draws;
  return Each(data, [&](size_t i) {
    const double w = data.w[0][i];
    double sum = 0;
    for (size_t r = 0; r < draws.rows(); ++r) {
      const double constant = b[0] + b[8] * w + b[6] * draws(r, 2);
      const double slope = b[1] + b[9] * w + b[7] * draws(r, 3);
      sum += StandardNormalCdf(-(constant + slope * data.x[1][i]));
    }
    return sum / static_cast<double>(draws.rows());
  });
}

// The mean of the normal N(mu, su^2) truncated at 0.
double TruncatedNormalMean(double mu, double su) {
  return mu + su * StandardNormalDensity(mu / su) / StandardNormalCdf(mu / su);
}

template <LinkCdf link>
Vector Binary(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) { return Cdf(link, IndexOf(data.x, b, i)).value; });
}

// L(x'b) to the power of the shape, which is kept as GAMMA.
Vector Scobit(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return std::pow(1 / (1 + std::exp(-IndexOf(data.x, b, i))), data.gamma);
  });
}

// P(y = 0) of three outcomes.
Vector Multinomial(const Columns& data, VectorView b) {
  const auto density =
      std::make_shared<MultinomialLogitDensity>(ObservedOutcomes::Codes(data.ym, 3), data.x);
  return IndexPrediction{density->indexes(),
                         [&](DensityPoint& at) { return density->Probability(at, 0); }}
      .ForEachObservation(b);
}

// P(y = 0) of four outcomes reached stage by stage.
Vector Sequential(const Columns& data, VectorView b) {
  const auto density =
      std::make_shared<SequentialLogitDensity>(ObservedOutcomes::Codes(data.yo, 4), data.x);
  return IndexPrediction{density->indexes(),
                         [&](DensityPoint& at) { return density->Probability(at, 0); }}
      .ForEachObservation(b);
}

// P(y = 0) of four ordered outcomes.
template <LinkCdf link>
Vector Ordered(const Columns& data, VectorView b) {
  const auto density = std::make_shared<OrderedDensity>(OrderedOutcome{.count = 4, .y = data.yo},
                                                        data.x, Thresholds{.per_stratum = 2}, link);
  return IndexPrediction{density->indexes(),
                         [&](DensityPoint& at) { return density->Probability(at, 0); }}
      .ForEachObservation(b);
}

// P(y = 0 | d = 1) of the ordered probit whose thresholds, the probit of YD on ONE, W and Z and
// the correlation rho of u and e follow b, where d = 1 when z'g + u > 0: Phi2(-x'b, z'g; -rho) /
// Phi(z'g).
Vector SelectedOrdered(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double zg = b[5] + b[6] * data.w[0][i] + b[7] * data.x[2][i];
    return BivariateNormalCdf(-IndexOf(data.x, b, i), zg, -b[8]) / StandardNormalCdf(zg);
  });
}

// The same where the probit of ONE, W and Z, with the correlation rho, lets y be more than 0.
Vector ZeroInflatedOrdered(const Columns& data, VectorView b) {
  const auto density = std::make_shared<OrderedWithProbitDensity>(
      OrderedOutcome{.count = 4, .y = data.yo}, data.x, Thresholds{.per_stratum = 2}, Series(),
      SeriesList{data.x[0], data.w[0], data.x[2]}, ProbitRole::ZeroInflation);
  return IndexPrediction{density->indexes(),
                         [&](DensityPoint& at) { return density->Probability(at, 0); }}
      .ForEachObservation(b);
}

// P(YO = 0, YM = 0) of two ordered probits, of ONE and X and of ONE and Z.
Vector BothOrdered(const Columns& data, VectorView b) {
  const auto density = std::make_shared<BivariateOrderedDensity>(
      OrderedOutcome{.count = 4}, SeriesList{data.x[0], data.x[1]}, OrderedOutcome{.count = 3},
      SeriesList{data.x[0], data.x[2]});
  return IndexPrediction{density->indexes(),
                         [&](DensityPoint& at) { return density->Probability(at, 0, 0); }}
      .ForEachObservation(b);
}

// E[y | d = 1] of the frontier of ONE, X and Z that the probit of YD on ONE, W and Z selects: x'b
// less E[u] = su sqrt(2 / pi), plus E[v | d = 1] = rho sv phi(a) / Phi(a), at b, t = -ln su, ln sv,
// rho and the probit's coefficients.
Vector SelectedFrontier(const Columns& data, VectorView b) {
  Vector mean(data.yf.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    const double a = b[6] + b[7] * data.w[0][i] + b[8] * data.x[2][i];
    mean[i] = IndexOf(data.x, b, i) - std::sqrt(2 / std::numbers::pi) * std::exp(-b[3]) +
              b[5] * std::exp(b[4]) * StandardNormalDensity(a) / StandardNormalCdf(a);
  }
  return mean;
}

// E[YB] of a probit indicator a + l eta of the latent eta = g1 X + g2 Z + s u, whose other two
// indicators' parameters come between: Phi((a + l x'g) / sqrt(1 + l^2 s^2)).
Vector ProbitIndicator(const Columns& data, VectorView b) {
  Vector mean(data.yb.size());
  const double l = b[1], s = b.back();
  for (size_t i = 0; i < mean.size(); ++i) {
    const double eta = b[9] * data.x[1][i] + b[10] * data.x[2][i];
    mean[i] = StandardNormalCdf((b[0] + l * eta) / std::sqrt(1 + l * l * s * s));
  }
  return mean;
}

// P(y = 0) of the five outcomes of self-assessed health, as its likelihood has it: the density of
// y = 0, whose slopes are those of X, of W in the reporting probit and of Z in the inflation
// probit.
Vector Misreported(const Columns& data, VectorView b) {
  const MisreportingDensity density(Series("", Vector(data.yo.size(), 0.0)), {data.x[1]}, data.w,
                                    {data.x[2]});
  Vector logs(data.yo.size());
  IndexBatch(density.indexes(), b, {0, logs.size()})
      .Evaluate([&](DensityPoint& at) { return density.LogDensity(at); }, logs, false);
  for (double& p : logs) p = std::exp(p);
  return logs;
}

// The same with the variance function exp(w'g).
Vector OrderedOfW(const Columns& data, VectorView b) {
  const auto density =
      std::make_shared<OrderedDensity>(OrderedOutcome{.count = 4, .y = data.yo}, data.x,
                                       Thresholds{.per_stratum = 2}, LinkCdf::Normal, data.w);
  return IndexPrediction{density->indexes(),
                         [&](DensityPoint& at) { return density->Probability(at, 0); }}
      .ForEachObservation(b);
}

// Phi(x'b sqrt(1 - rho)), rho the share of the effect in the variance.
Vector RandomEffectsBinary(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return StandardNormalCdf(IndexOf(data.x, b, i) * std::sqrt(1 - b[3]));
  });
}

// F(x'b + s z) over a standard normal z, of s^2 = rho / (1 - rho), rho the share of the effect in
// the variance: by the midpoint rule over z in [-12, 12].
template <LinkCdf link>
Vector RandomEffectsOfLink(const Columns& data, VectorView b) {
  constexpr int kSteps = 6'000;
  constexpr double kStep = 24.0 / kSteps;
  const double spread = std::sqrt(b[3] / (1 - b[3]));
  return Each(data, [&](size_t i) {
    double mean = 0;
    for (int k = 0; k < kSteps; ++k) {
      const double z = -12 + (k + 0.5) * kStep;
      mean += Cdf(link, IndexOf(data.x, b, i) + spread * z).value * StandardNormalDensity(z);
    }
    return mean * kStep;
  });
}

// F(x'b / exp(g W)).
template <LinkCdf link>
Vector HeteroscedasticBinary(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return Cdf(link, IndexOf(data.x, b, i) / std::exp(b[3] * data.w[0][i])).value;
  });
}

Vector Loglinear(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) { return std::exp(IndexOf(data.x, b, i)); });
}

// Poisson or NB2 counts, with a second equation of ONE and W, whose coefficients follow b (and
// theta follows them), or a truncation at 0 and the exposure NT: m = exp(x'b) NT / (1 - P0), of P0
// = exp(-m) or (theta / (theta + m))^theta; (1 - F) m of zero inflation; F m / (1 - P0) of a
// hurdle.
template <CountLaw law, SecondEquation second, LinkCdf link = LinkCdf::Logistic>
Vector Counts(const Columns& data, VectorView b) {
  const bool truncated = second == SecondEquation::None;
  return Each(data, [&](size_t i) {
    const double m = std::exp(IndexOf(data.x, b, i)) * (truncated ? data.nt[i] : 1);
    const auto zero = [&](double theta) {
      return law == CountLaw::Poisson ? std::exp(-m) : std::exp(-theta * std::log1p(m / theta));
    };
    if (truncated) return m / (1 - zero(b.back()));
    const double f = Cdf(link, b[3] + b[4] * data.w[0][i]).value;
    if (second == SecondEquation::ZeroInflation) return (1 - f) * m;
    return f * m / (1 - zero(b.back()));
  });
}

// Counts of the other laws and second equations, whose second index of ONE and W follows b: NB-X,
// m q / ln(1 + q) of q = exp(c1 + c2 W); the gamma law with zero inflation or a hurdle, of the
// density's mean; underreporting of YH, exp(x'b + s^2 / 2) L(w) if the normal effect is apart from
// it, and exp(x'b + s^2 / 2) Phi(w + r s) if it is correlated, r = t / sqrt(1 + t^2) of the t that
// comes before s; and the Poisson hurdle of a probit, Phi(w) m / (1 - exp(-m)).
template <CountLaw law, SecondEquation second, LinkCdf link = LinkCdf::Logistic>
Vector CountsOfW(const Columns& data, VectorView b) {
  if constexpr (law == CountLaw::Gamma) {
    CountModel model{.law = law, .x = data.x, .second = second, .link = link};
    model.z = {data.x[0], data.w[0]};
    return ExpectedCount(model).ForEachObservation(b);
  } else {
    return Each(data, [&](size_t i) {
      const double m = std::exp(IndexOf(data.x, b, i));
      const double w = b[3] + b[4] * data.w[0][i];
      if (law == CountLaw::NegativeBinomialX) return m * std::exp(w) / std::log1p(std::exp(w));
      if (second == SecondEquation::Hurdle) return StandardNormalCdf(w) * m / -std::expm1(-m);
      if (link == LinkCdf::Logistic) return m * std::exp(b[5] * b[5] / 2) / (1 + std::exp(-w));
      const double t = b[5], s = b[6];
      return m * std::exp(s * s / 2) * StandardNormalCdf(w + t / std::sqrt(1 + t * t) * s);
    });
  }
}

// E[YH | YB] of the Poisson count of ONE, X and YB, ln lambda gaining sigma v, whose treatment YB
// is 1 where ONE and Z with u > 0, corr(u, v) = rho = t / sqrt(1 + t^2): exp(x'b + sigma^2 / 2)
// Phi(q (z'g + rho sigma)) / Phi(q z'g), q = 2 YB - 1, at b, g, sigma and t.
Vector TreatedCounts(const Columns& data, VectorView b) {
  const double sigma = b[5], rho = b[6] / std::hypot(1.0, b[6]);
  return Each(data, [&](size_t i) {
    const double q = 2 * data.yb[i] - 1, zg = b[3] + b[4] * data.x[2][i];
    return std::exp(b[0] + b[1] * data.x[1][i] + b[2] * data.yb[i] + sigma * sigma / 2) *
           StandardNormalCdf(q * (zg + rho * sigma)) / StandardNormalCdf(q * zg);
  });
}

// The same without the treatment's equation: exp(x'b + sigma^2 / 2).
Vector UntreatedCounts(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return std::exp(b[0] + b[1] * data.x[1][i] + b[2] * data.yb[i] + b[5] * b[5] / 2);
  });
}

// y seen where YB = 1, whose probit has ONE, W and Z and comes first: x'b + rho sigma
// phi(v'g) / Phi(v'g), rho and sigma last.
Vector Selected(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double v = b[0] + b[1] * data.w[0][i] + b[2] * data.x[2][i];
    return b[3] + b[4] * data.x[1][i] +
           b[5] * b[6] * StandardNormalDensity(v) / StandardNormalCdf(v);
  });
}

// E[y | YB = 1, YB2 = 1] of ONE and X, where the bivariate probit of YB on ONE and W and of YB2
// on ONE and Z has chosen: x'b + t1 l1 + t2 l2, whose l1 = phi(a) Phi((b - r a) / sqrt(1 - r^2)) /
// Phi2(a, b, r), at b, t1, t2 and the probit's coefficients.
Vector SelectedTwice(const Columns& data, VectorView b) {
  Vector mean(data.yl.size());
  const double r = b[8];
  const double root = std::sqrt(1 - r * r);
  for (size_t i = 0; i < mean.size(); ++i) {
    const double a = b[4] + b[5] * data.w[0][i];
    const double c = b[6] + b[7] * data.x[2][i];
    const double p = BivariateNormalCdf(a, c, r);
    mean[i] = b[0] + b[1] * data.x[1][i] +
              b[2] * StandardNormalDensity(a) * StandardNormalCdf((c - r * a) / root) / p +
              b[3] * StandardNormalDensity(c) * StandardNormalCdf((a - r * c) / root) / p;
  }
  return mean;
}

// The same at the held probit's estimates, with c last.
Vector SelectedInTwoSteps(const Columns& data, VectorView b) {
  Vector mean(data.yl.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    const double vg =
        data.probit[0] + data.probit[1] * data.w[0][i] + data.probit[2] * data.x[2][i];
    mean[i] = b[0] + b[1] * data.x[1][i] + b[2] * StandardNormalDensity(vg) / StandardNormalCdf(vg);
  }
  return mean;
}

// With sigma exp(d W), d after b, and the held probit's index, which the fit does not move.
Vector SelectedOfW(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double v = data.probit[0] + data.probit[1] * data.w[0][i] + data.probit[2] * data.x[2][i];
    return b[0] + b[1] * data.x[1][i] +
           b[3] * b[4] * std::exp(b[2] * data.w[0][i]) * StandardNormalDensity(v) /
               StandardNormalCdf(v);
  });
}

// x'b of ONE, X and the treatment YB, whose probit of ONE, Z and W comes first.
Vector Treated(const Columns& data, VectorView b) {
  Vector mean(data.yl.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    mean[i] = b[3] + b[4] * data.x[1][i] + b[5] * data.yb[i];
  }
  return mean;
}

// The smaller of the regressions on ONE and X and on ONE and Z, of the independent errors of
// sigma1 and sigma0: m1 Phi(t) + m0 Phi(-t) - theta phi(t), t = (m0 - m1) / theta (Clark, 1961).
Vector Smaller(const Columns& data, VectorView b) {
  const double theta = std::hypot(b[4], b[5]);
  return Each(data, [&](size_t i) {
    const double m1 = b[0] + b[1] * data.x[1][i], m0 = b[2] + b[3] * data.x[2][i];
    const double t = (m0 - m1) / theta;
    return m1 * StandardNormalCdf(t) + m0 * StandardNormalCdf(-t) -
           theta * StandardNormalDensity(t);
  });
}

// P(YB = 1, YB2 = 1) of ONE and X and of ONE and Z scaled by exp(g W).
Vector BothProbits(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return BivariateNormalCdf(b[0] + b[1] * data.x[1][i],
                              (b[2] + b[3] * data.x[2][i]) / std::exp(b[4] * data.w[0][i]), b[5]);
  });
}

// Censored at 0, with sigma exp(g W): Phi(a) x'b + s phi(a), a = x'b / s.
Vector Censored(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double index = IndexOf(data.x, b, i);
    const double s = b[4] * std::exp(b[3] * data.w[0][i]);
    return StandardNormalCdf(index / s) * index + s * StandardNormalDensity(index / s);
  });
}

// The same with sigma alone after b.
Vector CensoredAtZero(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double index = IndexOf(data.x, b, i), s = b[3];
    return StandardNormalCdf(index / s) * index + s * StandardNormalDensity(index / s);
  });
}

// Censored at 0 and at the variable NT: L Phi(a) + U (1 - Phi(c)) + x'b (Phi(c) - Phi(a)) +
// sigma (phi(a) - phi(c)), a = (L - x'b) / sigma and c = (U - x'b) / sigma.
Vector CensoredTwice(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double index = IndexOf(data.x, b, i), upper = data.nt[i];
    const double a = -index / b[3], c = (upper - index) / b[3];
    return upper * (1 - StandardNormalCdf(c)) +
           index * (StandardNormalCdf(c) - StandardNormalCdf(a)) +
           b[3] * (StandardNormalDensity(a) - StandardNormalDensity(c));
  });
}

// Truncated at 0: x'b + sigma phi(a) / Phi(a), a = x'b / sigma.
Vector Truncated(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double a = IndexOf(data.x, b, i) / b[3];
    return IndexOf(data.x, b, i) + b[3] * StandardNormalDensity(a) / StandardNormalCdf(a);
  });
}

// The means of the loglinear families of lambda = exp(x'b), with their parameters after b: 1 /
// lambda, a / lambda, G(1 + 1/P) / lambda, sqrt(pi / (2 lambda)), that of the inverse Gaussian
// whose scale s exp(c W) has c first, G((1 + a) / p) / G(a / p) / lambda, G(p + 1/a) G(q - 1/a) /
// (G(p) G(q)) / lambda, exp(x'b + s^2 / 2), a / (a + b) of a second index on the same regressors,
// and lambda.
template <SizeFamily family>
Vector Size(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double index = IndexOf(data.x, b, i);
    switch (family) {
      case SizeFamily::Exponential:
        return std::exp(-index);
      case SizeFamily::Gamma:
        return b[3] * std::exp(-index);
      case SizeFamily::Weibull:
        return std::exp(std::lgamma(1 + 1 / b[3]) - index);
      case SizeFamily::Rayleigh:
        return std::sqrt(std::numbers::pi / 2 * std::exp(-index));
      case SizeFamily::InverseGaussian:
        return b[4] * std::exp(b[3] * data.w[0][i] - index);
      case SizeFamily::GeneralizedGamma:
        return std::exp(std::lgamma((1 + b[3]) / b[4]) - std::lgamma(b[3] / b[4]) - index);
      case SizeFamily::GeneralizedBeta:
        return std::exp(std::lgamma(b[4] + 1 / b[3]) + std::lgamma(b[5] - 1 / b[3]) -
                        std::lgamma(b[4]) - std::lgamma(b[5]) - index);
      case SizeFamily::Lognormal:
        return std::exp(index + b[3] * b[3] / 2);
      case SizeFamily::Beta:
        return 1 / (1 + std::exp(IndexOf(data.x, b.subspan(3), i) - index));
      default:
        return std::exp(index);
    }
  });
}

// The median duration exp(x'b + sigma z(0.5)) of the accelerated forms.
template <double median_z>
Vector MedianDuration(const Columns& data, VectorView b) {
  Vector median(data.yp.size());
  for (size_t i = 0; i < median.size(); ++i) {
    double index = 0;
    for (size_t k = 0; k < data.x.size(); ++k) index += b[k] * data.x[k][i];
    median[i] = std::exp(index + b.back() * median_z);
  }
  return median;
}

// The same of the forms with shapes, and of the Gompertz hazard exp(lambda t) / sigma.
double IndexOf(const Columns& data, VectorView b, size_t i) {
  double index = 0;
  for (size_t k = 0; k < data.x.size(); ++k) index += b[k] * data.x[k][i];
  return index;
}

// (1 + lambda) / (2 + lambda) of lambda = exp(x'b), the mean of the density (1 + lambda) y^lambda
// on (0, 1).
Vector PowerMean(const Columns& data, VectorView b) {
  Vector mean(data.ys.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    const double lambda = std::exp(IndexOf(data, b, i));
    mean[i] = (1 + lambda) / (2 + lambda);
  }
  return mean;
}

// n L(x'b) of NT trials, or of a fixed 12, times L(c1 + c2 W), the share that is not a zero of
// inflation, when there are parameters beyond b.
template <bool fixed_trials>
Vector BinomialMean(const Columns& data, VectorView b) {
  Vector mean(data.nt.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    const double n = fixed_trials ? 12 : data.nt[i];
    mean[i] = n / (1 + std::exp(-IndexOf(data, b, i)));
    if (b.size() > 3) mean[i] /= 1 + std::exp(-b[3] - b[4] * data.w[0][i]);
  }
  return mean;
}

// The mean over a standard normal effect u, by the rule of 20 points, of what row i has when the
// effect is z: mean_at(i, z).
template <class MeanAt>
Vector OverTheEffect(size_t rows, MeanAt mean_at) {
  const QuadratureRule rule = NormalExpectationRule(20);
  Vector mean(rows);
  for (size_t i = 0; i < rows; ++i) {
    for (size_t h = 0; h < rule.size(); ++h) mean[i] += rule.weights[h] * mean_at(i, rule.nodes[h]);
  }
  return mean;
}

// n L(x'b + s u) of NT trials.
Vector BinomialOverEffect(const Columns& data, VectorView b) {
  return OverTheEffect(data.nt.size(), [&](size_t i, double z) {
    return data.nt[i] / (1 + std::exp(-IndexOf(data, b, i) - b[3] * z));
  });
}

// F(x'b + s u); b and s.
template <LinkCdf link>
Vector OverEffect(const Columns& data, VectorView b) {
  return OverTheEffect(data.yb.size(), [&](size_t i, double z) {
    return Cdf(link, IndexOf(data, b, i) + b[3] * z).value;
  });
}

// P(y = 0) of an ordered probit, whose two thresholds come before s.
Vector OrderedOverEffect(const Columns& data, VectorView b) {
  return OverTheEffect(data.yo.size(), [&](size_t i, double z) {
    return StandardNormalCdf(-IndexOf(data, b, i) - b[5] * z);
  });
}

// A tobit's censored mean, whose sigma comes before s.
Vector CensoredOverEffect(const Columns& data, VectorView b) {
  const double sigma = b[3];
  return OverTheEffect(data.yt.size(), [&](size_t i, double z) {
    const double m = IndexOf(data, b, i) + b[4] * z;
    return StandardNormalCdf(m / sigma) * m + sigma * StandardNormalDensity(m / sigma);
  });
}

// P(y = 0) of three outcomes, whose two indexes the effect enters with the loadings s1 and s2,
// which follow both blocks of coefficients.
Vector MultinomialOverEffect(const Columns& data, VectorView b) {
  return OverTheEffect(data.ym.size(), [&](size_t i, double z) {
    double denominator = 1;
    for (size_t m = 0; m < 2; ++m) {
      denominator += std::exp(IndexOf(data, b.subspan(3 * m), i) + b[6 + m] * z);
    }
    return 1 / denominator;
  });
}

// A Poisson mean.
Vector CountsOverEffect(const Columns& data, VectorView b) {
  return OverTheEffect(
      data.yc.size(), [&](size_t i, double z) { return std::exp(IndexOf(data, b, i) + b[3] * z); });
}

// exp(x'b) times b / (a - 1), the mean of the beta-distributed effects of parameters a and b.
Vector CountsOfBetaEffects(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) { return std::exp(IndexOf(data, b, i)) * b[4] / (b[3] - 1); });
}

// Over two latent classes at their prior probabilities p(c): the sum of p(c) exp(b1 x + a(c) +
// d(c) z), of b = (b1, a(1), d(1), a(2), d(2), p(1), p(2)).
Vector CountsOfClasses(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double x = data.x[1][i], z = data.x[2][i];
    return b[5] * std::exp(b[0] * x + b[1] + b[2] * z) +
           b[6] * std::exp(b[0] * x + b[3] + b[4] * z);
  });
}

// Phi(g0 + g1 w), the probability of the counted regime of the held probit's split, times the
// mean over two classes of constants a(c), of b = (bx, bz, a(1), a(2), p(1), p(2), g0, g1).
Vector SplitCountsOfClasses(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double slopes = b[0] * data.x[1][i] + b[1] * data.x[2][i];
    return StandardNormalCdf(b[6] + b[7] * data.w[0][i]) *
           (b[4] * std::exp(slopes + b[2]) + b[5] * std::exp(slopes + b[3]));
  });
}

// The mean 1 / lambda of an exponential regression, lambda = exp(x'b + s u).
Vector ExponentialOverEffect(const Columns& data, VectorView b) {
  return OverTheEffect(data.yp.size(), [&](size_t i, double z) {
    return std::exp(-IndexOf(data, b, i) - b[3] * z);
  });
}

// The median of a Weibull duration over a normal effect in its index, loaded by b[4] after sigma
// b[3]: where the mixture's survival is 1/2, found by halving.
Vector WeibullMedianOverEffect(const Columns& data, VectorView b) {
  const QuadratureRule rule = NormalExpectationRule(20);
  return Each(data, [&](size_t i) {
    const double index = IndexOf(data, b, i);
    const auto survival = [&](double log_t) {
      double s = 0;
      for (size_t h = 0; h < rule.size(); ++h) {
        s += rule.weights[h] * std::exp(-std::exp((log_t - index - b[4] * rule.nodes[h]) / b[3]));
      }
      return s;
    };
    double low = index - 40, high = index + 40;
    for (int step = 0; step < 200; ++step) {
      const double middle = 0.5 * (low + high);
      (survival(middle) > 0.5 ? low : high) = middle;
    }
    return std::exp(0.5 * (low + high));
  });
}

Vector HeterogeneousMedian(const Columns& data, VectorView b) {
  Vector median(data.yp.size());
  const double theta = b[3], sigma = b[4];
  for (size_t i = 0; i < median.size(); ++i) {
    median[i] = std::exp(IndexOf(data, b, i) + sigma * std::log((std::pow(2, theta) - 1) / theta));
  }
  return median;
}

Vector GompertzMedian(const Columns& data, VectorView b) {
  Vector median(data.yp.size());
  for (size_t i = 0; i < median.size(); ++i) {
    const double lambda = std::exp(-IndexOf(data, b, i));
    median[i] = std::log(1 + lambda * b[3] * std::log(2.0)) / lambda;
  }
  return median;
}

Vector GeneralizedGammaMedian(const Columns& data, VectorView b) {
  Vector median(data.yp.size());
  for (size_t i = 0; i < median.size(); ++i) {
    median[i] = std::exp(IndexOf(data, b, i) + b[3] * std::log(GammaQuantile(0.5, b[4])));
  }
  return median;
}

Vector GeneralizedFMedian(const Columns& data, VectorView b) {
  Vector median(data.yp.size());
  for (size_t i = 0; i < median.size(); ++i) {
    median[i] = std::exp(IndexOf(data, b, i) + b[5] * std::log(FQuantile(0.5, 2 * b[3], 2 * b[4])));
  }
  return median;
}

// x'b, with or without a constant.
Vector LinearMean(const Columns& data, VectorView b) {
  const size_t first = data.x.size() - b.size();
  Vector mean(data.yl.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    for (size_t k = 0; k < b.size(); ++k) mean[i] += b[k] * data.x[first + k][i];
  }
  return mean;
}

// x'b - su sqrt(2 / pi), su = sigma lambda / sqrt(1 + lambda^2).
Vector HalfNormal(const Columns& data, VectorView b) {
  const double su = b[4] * b[3] / std::sqrt(1 + b[3] * b[3]);
  return Each(
      data, [&](size_t i) { return IndexOf(data.x, b, i) - std::sqrt(2 / std::numbers::pi) * su; });
}

// x'b + su sqrt(2 / pi) of a cost frontier.
Vector CostHalfNormal(const Columns& data, VectorView b) {
  const double su = b[4] * b[3] / std::sqrt(1 + b[3] * b[3]);
  return Each(
      data, [&](size_t i) { return IndexOf(data.x, b, i) + std::sqrt(2 / std::numbers::pi) * su; });
}

// x'b - su sqrt(2 / pi) of the panel's half normal u(i), whose su the model keeps as SIGMAU.
Vector PanelHalfNormal(const Columns& data, VectorView b) {
  Vector mean(data.yf.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    mean[i] = IndexOf(data.x, b, i) - std::sqrt(2 / std::numbers::pi) * data.sigma_u;
  }
  return mean;
}

// The same of a fixed-effects frontier, a + x'b - su sqrt(2 / pi) at the mean a of the firms'
// constants, which follows the slopes; and with su(i,t) = su exp(d W), whose ln su^2 = 2 ln su +
// 2 d W follows ln sv^2.
Vector FixedEffectsHalfNormal(const Columns& data, VectorView b) {
  Vector mean(data.yf.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    mean[i] = b[2] + b[0] * data.x[1][i] + b[1] * data.x[2][i] -
              std::sqrt(2 / std::numbers::pi) * data.sigma_u;
  }
  return mean;
}

Vector FixedEffectsHalfNormalOfW(const Columns& data, VectorView b) {
  Vector mean(data.yf.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    mean[i] = b[2] + b[0] * data.x[1][i] + b[1] * data.x[2][i] -
              std::sqrt(2 / std::numbers::pi) * std::exp((b[4] + b[5] * data.w[0][i]) / 2);
  }
  return mean;
}

// The same with su(i) = exp((d1 + d2 W) / 2), whose coefficients follow those of ONE and Z in
// ln sv(i)^2.
Vector PanelHalfNormalOfW(const Columns& data, VectorView b) {
  Vector mean(data.yf.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    mean[i] = IndexOf(data.x, b, i) -
              std::sqrt(2 / std::numbers::pi) * std::exp((b[5] + b[6] * data.w[0][i]) / 2);
  }
  return mean;
}

// The mean of a time-invariant panel form, whose firms of four periods take W at their last row.
template <Vector (*mean)(const Columns&, VectorView)>
Vector AtLastPeriod(const Columns& data, VectorView b) {
  Columns last = data;
  for (Series& w : last.w) {
    Vector values(w.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = w[i / 4 * 4 + 3];
    w = Series(w.name(), std::move(values));
  }
  return mean(last, b);
}

// x'b - eta(i,t) E[U(i)] of the Battese-Coelli panel of four periods, U(i) normal with the mean mu
// of the firm's last row and sd su = sqrt(gamma sigma^2), truncated at 0, at b, the coefficients
// of W and ONE in mu (none when `mean` is false), gamma, sigma^2 and the coefficient of ln eta: of
// W, or of T - t when `decay` is false.
template <bool mean, bool decay>
Vector TimeVarying(const Columns& data, VectorView b) {
  const size_t place = mean ? 5 : 3;
  const double su = std::sqrt(b[place] * b[place + 1]);
  Vector prediction(data.yf.size());
  for (size_t i = 0; i < prediction.size(); ++i) {
    const size_t last = i / 4 * 4 + 3;
    const double mu = mean ? b[3] * data.w[0][last] + b[4] : 0.0;
    const double u = TruncatedNormalMean(mu, su);
    const double log_eta = b[place + 2] * (decay ? data.w[0][i] : static_cast<double>(last - i));
    prediction[i] = IndexOf(data.x, b, i) - std::exp(log_eta) * u;
  }
  return prediction;
}

// The same with a common alpha of ;Hfu=w,x: ln eta = d w + alpha d x, of d and alpha as B reports
// them after b, lambda and su, where the model keeps b, gamma, sigma^2, d and alpha d.
Vector TimeVaryingWithAlpha(const Columns& data, VectorView b) {
  const double su = std::sqrt(b[3] * b[4]);
  const double d = data.estimates.at(5);
  const double alpha = data.estimates.at(6);
  Vector prediction(data.yf.size());
  for (size_t i = 0; i < prediction.size(); ++i) {
    const double log_eta = d * data.w[0][i] + alpha * d * data.x[1][i];
    prediction[i] = IndexOf(data.x, b, i) - std::exp(log_eta) * TruncatedNormalMean(0, su);
  }
  return prediction;
}

// The variance of v has ONE, and ln su^2 has ONE and W after it.
Vector HalfNormalOfW(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return IndexOf(data.x, b, i) -
           std::sqrt(2 / std::numbers::pi) * std::exp((b[4] + b[5] * data.w[0][i]) / 2);
  });
}

// x'b - 1 / (theta exp(d W)), theta and sv before d.
Vector ExponentialOfW(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return IndexOf(data.x, b, i) - 1 / (b[3] * std::exp(b[5] * data.w[0][i]));
  });
}

// x'b - E[u] of u, the normal N(mu, su^2) truncated at 0: mu + su phi(mu / su) / Phi(mu / su). Its
// mean mu = m sigma lambda, of m, lambda and 1 / sigma.
Vector TruncatedInefficiency(const Columns& data, VectorView b) {
  const double sigma = 1 / b[5];
  return Each(data, [&](size_t i) {
    return IndexOf(data.x, b, i) -
           TruncatedNormalMean(b[3] * sigma * b[4], b[4] * sigma / std::sqrt(1 + b[4] * b[4]));
  });
}

// With the mean d1 W + d2 and su = exp(a + c W), a and ln sv before c.
Vector TruncatedOfW(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double w = data.w[0][i];
    return IndexOf(data.x, b, i) - TruncatedNormalMean(b[3] * w + b[4], std::exp(b[5] + b[7] * w));
  });
}

// Whose mean m and su = exp(a) exp(c W) the scale exp(d Z) multiplies and divides: mu = m exp(d Z).
Vector Scaled(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return IndexOf(data.x, b, i) - TruncatedNormalMean(b[3] * std::exp(b[4] * data.x[2][i]),
                                                       std::exp(b[5] + b[6] * data.w[0][i]));
  });
}

// The mean mu and su = sqrt(gamma sigma^2).
Vector ConstantMeanInGamma(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return IndexOf(data.x, b, i) - TruncatedNormalMean(b[3], std::sqrt(b[4] * b[5]));
  });
}

// x'b - P / theta.
Vector GammaInefficiency(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) { return IndexOf(data.x, b, i) - b[4] / b[3]; });
}

// x'b - sqrt(pi / 2) su of the Rayleigh u, su = exp(c1 + c2 W) after the scale of v.
Vector RayleighOfW(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return IndexOf(data.x, b, i) -
           std::sqrt(std::numbers::pi / 2) * std::exp(b[4] + b[5] * data.w[0][i]);
  });
}

// P(YB = 1, YB2 = 1) where YB explains YB2, or is the treatment whose outcome is YB2 and whose
// probit comes first.
// P(y1=1,y2=1) of the structure: the first outcome is 1 in the index of the second too.
Vector RecursiveProbits(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return BivariateNormalCdf(b[0] + b[1] * data.x[1][i], b[2] + b[3] * data.x[2][i] + b[4], b[5]);
  });
}

Vector TreatmentProbits(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    return BivariateNormalCdf(b[0] + b[1] * data.x[2][i],
                              b[2] + b[3] * data.x[1][i] + b[4] * data.yb[i], b[5]);
  });
}

// x'b and the mean group effect, which in a balanced panel makes the mean prediction that of y.
Vector FixedEffects(const Columns& data, VectorView b) {
  Vector mean = LinearMean(data, b);
  const double shift = (Sum(data.yl) - Sum(mean)) / static_cast<double>(mean.size());
  for (double& value : mean) value += shift;
  return mean;
}

using enum PredictionKind;
constexpr LinkCdf kNormal = LinkCdf::Normal;
constexpr LinkCdf kLogistic = LinkCdf::Logistic;

// The mean of the pooled model at the mean of a fixed-effects model's constants, which follows the
// slopes of X and Z.
template <Vector (*pooled)(const Columns&, VectorView)>
Vector AtMeanConstant(const Columns& data, VectorView b) {
  Vector reordered(b.begin(), b.end());
  std::rotate(reordered.begin(), reordered.begin() + 2, reordered.begin() + 3);
  return pooled(data, reordered);
}

// How a fixed-effects model's rows fall into periods: none, by their place in their group, or by a
// variable that counts them down.
enum class Periods { None, ByPlace, CountedDown };

// The same where each group's own constant takes the place of ONE, as the fitted values have it;
// plus the effect of the row's period, from 0, which B holds after the slopes of X and Z.
template <Vector (*pooled)(const Columns&, VectorView), Periods periods = Periods::None,
          size_t group = 4>
Vector AtOwnConstants(const Columns& data, VectorView b) {
  Columns own = data;
  Vector constants(data.x[0].size());
  for (size_t i = 0; i < constants.size(); ++i) {
    const size_t period = periods == Periods::ByPlace ? i % 4 : 3 - i % 4;
    const bool has_effect = periods != Periods::None && period > 0;
    constants[i] = data.alpha.at(i / group) + (has_effect ? data.estimates.at(1 + period) : 0);
  }
  own.x[0] = Series("ONE", std::move(constants));
  own.w.clear();
  return AtMeanConstant<pooled>(own, b);
}

constexpr char kRandomThresholds[] =
    "ORDERED;Lhs=yo;Rhs=one,x;RTM;HO1=z;Hfn=w;RPM;RVM;Pds=4;Halton;Pts=10$";

const Case kCases[] = {
    {"PROBIT;Lhs=yb;Rhs=one,x,z$", Probit, Binary<kNormal>},
    {"GOMPERTZ;Lhs=yb;Rhs=one,x,z$", Gompertz, Binary<LinkCdf::Gompertz>},
    {"COMPLOG;Lhs=yb;Rhs=one,x,z$", ComplementaryLogLog, Binary<LinkCdf::ComplementaryLogLog>},
    {"PROBIT;Lhs=yb;Rhs=one,x,z;Het;Hfn=w$", HeteroscedasticProbit, HeteroscedasticBinary<kNormal>},
    {"PROBIT;Lhs=yb;Rhs=one,x,z;Pds=4$", RandomEffectsProbit, RandomEffectsBinary, {3}},
    {"COMPLOG;Lhs=yb;Rhs=one,x,z;Pds=4$",
     RandomEffectsComplementaryLogLog,
     RandomEffectsOfLink<LinkCdf::ComplementaryLogLog>,
     {3},
     1e-6},
    {"GOMPERTZ;Lhs=yb;Rhs=one,x,z;Pds=4$",
     RandomEffectsGompertz,
     RandomEffectsOfLink<LinkCdf::Gompertz>,
     {3},
     1e-6},
    {"LOGIT;Lhs=yb;Rhs=one,x,z$", Logit, Binary<kLogistic>},
    {"LOGIT;Lhs=yb;Rhs=one,x,z;Pds=4;Random;Hpt=20$",
     RandomEffectsLogit,
     OverEffect<kLogistic>,
     {3}},
    {"ARCTANGENT;Lhs=yb;Rhs=one,x,z;Pds=4;Random;Hpt=20$",
     RandomEffectsArctangent,
     OverEffect<LinkCdf::Arctangent>,
     {3}},
    {"BIVARIATE;Lhs=yb,yb2;Rh1=one,x;Rh2=one,z;Het;Hf2=w$", BivariateProbit, BothProbits},
    {"REGRESS;Lhs=yl;Rhs=one,x,z$", Linear, LinearMean},
    // The mean of the random coefficients.
    {"REGRESS;Lhs=yl;Rhs=one,x,z;Panel;Pds=8;RCM$", Linear, LinearMean},
    {"POISSON;Lhs=yc;Rhs=one,x,z$", Exponential, Loglinear},
    {"TOBIT;Lhs=yt;Rhs=one,x,z;Het;Hfn=w$", Tobit, Censored},
    {"TOBIT;Lhs=yt;Rhs=one,x,z;Limits=0,nt$", Tobit, CensoredTwice},
    {"TRUNCATION;Lhs=yp;Rhs=one,x,z$", TruncatedRegression, Truncated},
    {"NEGBIN;Lhs=yc;Rhs=one,x,z$", LoglinearCount, Loglinear},
    {"POISSON;Lhs=yq;Rhs=one,x,z;Limit=0;Truncation;Exposure=nt$", TruncatedPoisson,
     Counts<CountLaw::Poisson, SecondEquation::None>},
    {"NEGBIN;Lhs=yq;Rhs=one,x,z;Limit=0;Truncation;Exposure=nt$", TruncatedNegativeBinomial,
     Counts<CountLaw::NegativeBinomial2, SecondEquation::None>},
    {"POISSON;Lhs=yc;Rhs=one,x,z;ZIP;Rh2=one,w$", ZeroInflatedCount,
     Counts<CountLaw::Poisson, SecondEquation::ZeroInflation>},
    {"POISSON;Lhs=yc;Rhs=one,x,z;ZIP=Normal;Rh2=one,w$", ZeroInflatedCount,
     Counts<CountLaw::Poisson, SecondEquation::ZeroInflation, LinkCdf::Normal>},
    {"NEGBIN;Lhs=yc;Rhs=one,x,z;Hurdle;Rh2=one,w$", HurdleCount,
     Counts<CountLaw::NegativeBinomial2, SecondEquation::Hurdle>},
    {"NEGBIN;Lhs=yc;Rhs=one,x,z;Model=NBX;Rh2=one,w$", NegativeBinomialX,
     CountsOfW<CountLaw::NegativeBinomialX, SecondEquation::None>},
    {"POISSON;Lhs=yc;Rhs=one,x,z;ZIP;Rh2=one,w;Model=Gamma$", ZeroInflatedCount,
     CountsOfW<CountLaw::Gamma, SecondEquation::ZeroInflation>},
    {"NEGBIN;Lhs=yc;Rhs=one,x,z;Hurdle;Rh2=one,w;Model=Gamma$", HurdleCount,
     CountsOfW<CountLaw::Gamma, SecondEquation::Hurdle>},
    {"POISSON;Lhs=yh;Rhs=one,x,z;Het;Rh2=one,w;Hpt=20$", EndogenousUnderreporting,
     CountsOfW<CountLaw::Poisson, SecondEquation::Underreporting, LinkCdf::Normal>},
    {"POISSON;Lhs=yh;Rhs=one,x,z;Het;Logit;Rh2=one,w;Hpt=20$", ExogenousUnderreporting,
     CountsOfW<CountLaw::Poisson, SecondEquation::Underreporting>},
    {"POISSON;Lhs=yh;Rhs=one,x;Rh2=one,z;Treatment=yb;Hpt=20$", CountTreatment, TreatedCounts},
    // Kept without its effect, with the hurdle turned to give the probability of a positive count.
    {"POISSON;Lhs=yh;Rhs=one,x,z;Hurdle;Het;Rh2=one,w$", HurdleCount,
     CountsOfW<CountLaw::Poisson, SecondEquation::Hurdle, LinkCdf::Normal>},
    {"REGRESS;Lhs=yl;Rhs=x,z;Panel;Str=id;Fixed$", FixedEffectsLinear, FixedEffects},
    {"POISSON;Lhs=yc;Rhs=x,z;Pds=4;FEM$", LoglinearCount, AtMeanConstant<Loglinear>},
    // Random effects of the gamma distribution, of mean 1, and of the beta distribution, on counts
    // doubled in half the groups (without an effect of the groups its shapes run off).
    {"POISSON;Lhs=yh;Rhs=one,x,z;Pds=4;Random$", LoglinearCount, Loglinear},
    {"CREATE;yr=yc*(1+(Sin(id)>0))$\nNEGBIN;Lhs=yr;Rhs=one,x,z;Pds=4;Random$", BetaEffectsCount,
     CountsOfBetaEffects},
    // Latent classes, with a constant and a slope of their own, or with a split of extra zeros.
    {"POISSON;Lhs=yh;Rhs=one,x;Rh2=z;Pds=4;Pts=2$", LatentClassCount, CountsOfClasses},
    {"CREATE;yw=yh;If(e<w-0.5)yw=0$\nPROBIT;Lhs=yd;Rhs=one,w;Hold$\n"
     "POISSON;Lhs=yw;Rhs=one,x,z;Pds=4;Pts=2;ZIP$",
     LatentClassCount, SplitCountsOfClasses},
    {"NEGBIN;Lhs=yh;Rhs=x,z;Pds=4;FEM$", LoglinearCount, AtMeanConstant<Loglinear>},
    {"ORDERED;Lhs=yo;Rhs=x,z;Pds=4;FEM$", OrderedProbit, AtMeanConstant<Ordered<kNormal>>},
    {"LOGLINEAR;Lhs=yp;Rhs=x,z;Pds=4;FEM;Model=G$", GammaRegression,
     AtMeanConstant<Size<SizeFamily::Gamma>>},
    {"FRONTIER;Lhs=yf;Rhs=x,z;Pds=20;FEM$", HalfNormalFrontier,
     AtOwnConstants<HalfNormal, Periods::None, 20>},
    {"TOBIT;Lhs=yt;Rhs=x,z;Pds=4;FEM$", Tobit, AtOwnConstants<CensoredAtZero>},
    {"TRUNCATION;Lhs=yp;Rhs=x,z;Pds=4;FEM$", TruncatedRegression, AtOwnConstants<Truncated>},
    {"REGRESS;Lhs=yl;Rhs=x,z;Pds=4;FEM$", Linear, AtOwnConstants<LinearMean>},
    {"TOBIT;Lhs=yt;Rhs=x,z;Pds=4;FEM;Time$", Tobit,
     AtOwnConstants<CensoredAtZero, Periods::ByPlace>},
    {"CREATE;t=5-Trn(-4,0)$\nTOBIT;Lhs=yt;Rhs=x,z;Pds=4;FEM;Period=t$", Tobit,
     AtOwnConstants<CensoredAtZero, Periods::CountedDown>},
    // The whole part of a period, as the fit reads it.
    {"CREATE;t=5.5-Trn(-4,0)-0.5*(Trn(-4,0)=1)$\nTOBIT;Lhs=yt;Rhs=x,z;Pds=4;FEM;Period=t$", Tobit,
     AtOwnConstants<CensoredAtZero, Periods::CountedDown>},
    {"PROBIT;Lhs=yb;Rhs=x,z;Pds=4;FEM;Time$", Probit,
     AtOwnConstants<Binary<kNormal>, Periods::ByPlace>},
    {"POISSON;Lhs=yc;Rhs=x,z;Pds=4;FEM;Time$", LoglinearCount,
     AtOwnConstants<Loglinear, Periods::ByPlace>},
    {"ORDERED;Lhs=yo;Rhs=x,z;Pds=4;FEM;Time$", OrderedProbit,
     AtOwnConstants<Ordered<kNormal>, Periods::ByPlace>},
    {"LOGLINEAR;Lhs=yp;Rhs=x,z;Pds=4;FEM;Model=G;Time$", GammaRegression,
     AtOwnConstants<Size<SizeFamily::Gamma>, Periods::ByPlace>},
    {"FRONTIER;Lhs=yf;Rhs=x,z;Pds=4;FEM;Time$", HalfNormalFrontier,
     AtOwnConstants<HalfNormal, Periods::ByPlace>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Pds=4;FEM$", WeibullHazard,
     AtOwnConstants<MedianDuration<-0.36651292058166435>>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Exponential;Pds=4;FEM$", ExponentialHazard,
     AtOwnConstants<MedianDuration<-0.36651292058166435>>},
    {"LOGIT;Lhs=yb;Rhs=one,x,z;Het;Rh2=w$", HeteroscedasticLogit, HeteroscedasticBinary<kLogistic>},
    {"ARCTANGENT;Lhs=yb;Rhs=one,x,z$", Arctangent, Binary<LinkCdf::Arctangent>},
    {"BURR;Lhs=yb;Rhs=one,x,z$", Burr, Scobit},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z$", ExponentialRegression, Size<SizeFamily::Exponential>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=Gamma$", GammaRegression, Size<SizeFamily::Gamma>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=Weibull$", WeibullRegression, Size<SizeFamily::Weibull>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=Rayleigh$", RayleighRegression,
     Size<SizeFamily::Rayleigh>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=I;Hfn=w$", InverseGaussRegression,
     Size<SizeFamily::InverseGaussian>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=GG$", GeneralizedGammaRegression,
     Size<SizeFamily::GeneralizedGamma>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=GB2$", GeneralizedBetaRegression,
     Size<SizeFamily::GeneralizedBeta>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Model=L$", NormalLoglinearRegression,
     Size<SizeFamily::Lognormal>},
    {"LOGLINEAR;Lhs=yp;Rhs=one,x,z;Pds=4;Random;Hpt=20$",
     ExponentialRegression,
     ExponentialOverEffect,
     {3}},
    {"LOGLINEAR;Lhs=ys;Rhs=one,x,z;Model=Beta$", BetaRegression, Size<SizeFamily::Beta>},
    {"LOGLINEAR;Lhs=ys;Rhs=one,x,z;Model=Power$", PowerRegression, PowerMean},
    {"LOGLINEAR;Lhs=yc;Rhs=one,x,z;Model=Geometric$", GeometricRegression,
     Size<SizeFamily::Geometric>},
    {"LOGLINEAR;Lhs=yc;Rhs=one,x,z;Model=BI;Trials=nt$", BinomialRegression, BinomialMean<false>},
    {"LOGLINEAR;Lhs=yc;Rhs=one,x,z;Model=BI;Trials=nt;Pds=4;Random;Hpt=20$",
     BinomialRegression,
     BinomialOverEffect,
     {3}},
    {"LOGLINEAR;Lhs=yz;Rhs=one,x,z;Model=BI;Trials=12;Hfn=one,w$", BinomialRegression,
     BinomialMean<true>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull$", WeibullHazard,
     MedianDuration<-0.36651292058166435>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Normal$", LognormalHazard, MedianDuration<0.0>},
    // Over a normal effect: the log-logistic mixture stays symmetric about x'b, the Weibull's not.
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Logistic;Normal;Hpt=20$",
     LoglogisticHazard,
     MedianDuration<0.0>,
     {4}},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Normal;Hpt=20$",
     WeibullHazard,
     WeibullMedianOverEffect,
     {4}},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Exponential;Normal;Hpt=20$",
     ExponentialHazard,
     WeibullMedianOverEffect,
     {4}},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Logistic$", LoglogisticHazard, MedianDuration<0.0>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Het$", HeterogeneousWeibullHazard,
     HeterogeneousMedian},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Exponential;Het$", HeterogeneousExponentialHazard,
     HeterogeneousMedian},
    {"SURVIVAL;Lhs=yp;Rhs=one,x,z;Model=Gompertz;Start=1,0,0,2$", GompertzHazard, GompertzMedian},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Gamma;Limits=2$", GammaHazard, GeneralizedGammaMedian},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=F(2,3)$", GeneralizedFHazard, GeneralizedFMedian},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Exponential$", ExponentialHazard,
     MedianDuration<-0.36651292058166435>},
    {"LOGIT;Lhs=ym;Rhs=one,x,z$", MultinomialLogit, Multinomial},
    {"LOGIT;Lhs=ym;Rhs=one,x,z;Pds=4;Random;Hpt=20$",
     MultinomialLogit,
     MultinomialOverEffect,
     {6, 7}},
    {"SEQLOGIT;Lhs=yo;Rhs=one,x,z$", SequentialLogit, Sequential},
    {"PROBIT;Lhs=yb;Rhs=one,w,z;Hold$\nSELECT;Lhs=yl;Rhs=one,x$", TwoStepSelection,
     SelectedInTwoSteps},
    {"PROBIT;Lhs=yb;Rhs=one,w,z;Hold$\nSELECT;Lhs=yl;Rhs=one,x;MLE;Het;Hfn=w$",
     HeteroscedasticSelection, SelectedOfW},
    {"PROBIT;Lhs=yb;Rhs=one,w,z;Hold$\nSELECT;Lhs=yl;Rhs=one,x;MLE$", MaximumLikelihoodSelection,
     Selected},
    {"REGRESS;Lhs=yl;Rhs=one,x;Treatment=yb;Rh2=one,z,w$", LinearTreatment, Treated},
    {"BIVARIATE;Lhs=yb,yb2;Rh1=one,w;Rh2=one,z;Hold$\nSELECT;Lhs=yl;Rhs=one,x$", BivariateSelection,
     SelectedTwice},
    {"SWITCH;Lhs=yl;Rh1=one,x;Rh2=one,z$", SwitchingRegression, Smaller},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z$", HalfNormalFrontier, HalfNormal},
    // -YF, whose inefficiency raises it: a cost frontier.
    {"FRONTIER;Lhs=yg;Rhs=one,x,z;Cost$", HalfNormalFrontier, CostHalfNormal},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Het;Hfu=w$", HeteroscedasticHalfNormalFrontier, HalfNormalOfW},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=E;Het;Hfu=w$", ExponentialFrontier, ExponentialOfW},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=G;Halton;Pts=50$", GammaFrontier, GammaInefficiency},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=T$", TruncatedNormalFrontier, TruncatedInefficiency},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=T;Rh2=w;Hfu=w$", HeteroscedasticTruncatedFrontier,
     TruncatedOfW},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=S;Rh2=z;Hfu=w$", ScalingFrontier, Scaled},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=BC95$", BatteseCoelliFrontier, ConstantMeanInGamma},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=R;Het;Hfu=w$", RayleighFrontier, RayleighOfW},
    // The time-invariant u(i) of a panel has the law of a cross-section's u.
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4$", HalfNormalFrontier, PanelHalfNormal},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;PDE$", FixedEffectsFrontier, FixedEffectsHalfNormal},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;PDE;Het;Hfu=w$", FixedEffectsFrontier,
     FixedEffectsHalfNormalOfW},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;FEM;MoM$", FixedEffectsFrontier,
     FixedEffectsHalfNormal},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Het;Hfu=w;Hfn=z$", HeteroscedasticHalfNormalFrontier,
     AtLastPeriod<PanelHalfNormalOfW>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=T$", TruncatedNormalFrontier,
     TruncatedInefficiency},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=E;Hfu=w$", ExponentialFrontier,
     AtLastPeriod<ExponentialOfW>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=R;Het;Hfu=w$", RayleighFrontier,
     AtLastPeriod<RayleighOfW>},
    // The truncated form with a variance function is the cross-section's on a panel too.
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=T;Rh2=w;Hfu=w$",
     HeteroscedasticTruncatedFrontier, TruncatedOfW},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=B$", TimeVaryingPanelFrontier,
     TimeVarying<false, false>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=B;Rh2=w;Hfu=w$", TimeVaryingPanelFrontier,
     TimeVarying<true, true>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;Model=B;Hfu=w,x;Alpha$", TimeVaryingPanelFrontier,
     TimeVaryingWithAlpha},
    {"PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nFRONTIER;Lhs=yf;Rhs=one,x,z;Selection;MLE$",
     SelectionFrontier, SelectedFrontier},
    {"PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nFRONTIER;Lhs=yf;Rhs=one,x,z;Selection;Halton;Pts=50$",
     SelectionFrontier, SelectedFrontier},
    {"BIVARIATE;Lhs=yb,yb2;Rh1=one,x;Rh2=one,z,yb$", RecursiveBivariateProbit, RecursiveProbits},
    {"PROBIT;Lhs=yb2;Rhs=one,x;Rh2=one,z;Treatment=yb$", ProbitTreatment, TreatmentProbits},
    {"MIMIC;Lhs=yb,yl,yc;Rhs=one,x,z;Model=P,R,C;Pts=50;Halton$", MultipleIndicators,
     ProbitIndicator},
    {"ORDERED;Lhs=yo;Rhs=one,x,z$", OrderedProbit, Ordered<kNormal>},
    {"ORDERED;Lhs=yo;Rhs=one,x,z;Het;Hfn=w$", OrderedProbit, OrderedOfW},
    {"ORDERED;Lhs=yo;Rhs=one,x,z;Pds=4;Hpt=20$", OrderedProbit, OrderedOverEffect, {5}},
    {"TOBIT;Lhs=yt;Rhs=one,x,z;Pds=4;Hpt=20$", Tobit, CensoredOverEffect, {4}},
    {"POISSON;Lhs=yh;Rhs=one,x,z;Pds=4;Random;Normal;Hpt=20$",
     RandomEffectsCount,
     CountsOverEffect,
     {3}},
    {"PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nORDERED;Lhs=yo;Rhs=one,x,z;Selection$",
     OrderedProbitWithSelection, SelectedOrdered},
    {"PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nORDERED;Lhs=yo;Rhs=one,x,z;ZIO;Cor$",
     ZeroInflatedOrderedProbit, ZeroInflatedOrdered},
    {"ORDERED;Lhs=yo,ym;Rh1=one,x;Rh2=one,z$", BivariateOrderedProbit, BothOrdered},
    {"CREATE;hs=1+x+Rnn(0,1);hr=0.8+w+Rnn(0,1);hm=z+Rnn(0,1)$\n"
     "CREATE;y5=(hs>0)+(hs>.8)+(hs>1.6)+(hs>2.4);If(hr<0)y5=2+(hm>0)$\n"
     "NAMELIST;XR=one,w$\nNAMELIST;XM=one,z$\nMATRIX;BR=[0/.5];BM=[0/.5]$\n"
     "ORDERED;Lhs=y5;Rhs=one,x$\nORDERED;Lhs=y5;Rhs=one,x;QMV$",
     MisreportedHealth, Misreported},
    {"ORDERED;Lhs=yo;Rhs=one,x,z;Logit$", OrderedLogit, Ordered<kLogistic>},
    {"ORDERED;Lhs=yo;Rhs=one,x,z;ExtremeValue$", OrderedComplementaryLogLog,
     Ordered<LinkCdf::ComplementaryLogLog>},
    {"ORDERED;Lhs=yo;Rhs=one,x,z;Gompertz$", OrderedGompertz, Ordered<LinkCdf::Gompertz>},
    {"ORDERED;Lhs=yo;Rhs=one,x,z;Model=Arctangent$", OrderedArctangent,
     Ordered<LinkCdf::Arctangent>},
    {kRandomThresholds, RandomThresholdsOrdered, RandomThresholdsOutcome<0>, {4, 5, 7, 8, 10}},
    {"ORDERED;Lhs=yo;Rhs=one,x;RTM;RPM=w;Pds=4;Pts=10$",
     RandomThresholdsOrdered,
     RandomThresholdsWithMovingMeans,
     {6, 7, 8, 9}},
};

class FittedModels : public testing::Test {
 protected:
  FittedModels() {
    session.Run(R"(SAMPLE;1-400$
                   CALC;Ran(20261228)$
                   CREATE;x=Rnn(0,1);z=Rnn(0,1);w=Rnu(0,1);e=Rnn(0,1)$
                   CREATE;yb=(0.3+0.8*x-0.5*z+e*exp(0.4*w))>0;id=Trn(4,0);yl=1+x-z+id/50+e$
                   CREATE;yc=Rnp(exp(0.5+0.3*x-0.2*z));yt=Max(0,yl-1);yp=Exp(yl/2)$
                   CREATE;yb2=(0.2*z-0.4*x+(e+Rnn(0,1))*exp(0.3*w))>0;ym=yb+yb2;yo=ym+(yc>2)$
                   CREATE;ys=yp/(1+yp);lp=yl/2;nt=yc+3;yq=yc+1$
                   CREATE;yf=yl-Abs(Rnn(0,1))$
                   CREATE;yh=Rnp(exp(0.2+0.3*x-0.2*z+0.5*yb+0.5*e))$
                   CREATE;yd=(0.8+x-w+Rnn(0,1))>0$
                   CREATE;yz=yc*(Rnu(0,1)>0.3);yg=-yf$)");
    data = {.yb = Column("YB"),
            .yb2 = Column("YB2"),
            .yl = Column("YL"),
            .yc = Column("YC"),
            .yq = Column("YQ"),
            .nt = Column("NT"),
            .yt = Column("YT"),
            .yp = Column("YP"),
            .ys = Column("YS"),
            .ym = Column("YM"),
            .yf = Column("YF"),
            .yo = Column("YO"),
            .x = {Column("ONE"), Column("X"), Column("Z")},
            .w = {Column("W")}};
  }

  Series Column(std::string_view name) { return {std::string(name), session.Variable(name)}; }

  // CHOSEN: one of four alternatives A to D in each situation of four rows, each of them chosen in
  // some situations.
  void SetChoices() {
    Vector chosen(400);
    for (size_t i = 0; i < chosen.size(); ++i) {
      const size_t situation = i / 4;
      chosen[i] = i % 4 == (situation + situation / 3 + situation / 7) % 4;
    }
    session.SetVariable("CHOSEN", chosen);
  }

  // The fitted model's first prediction over the sample, as the estimator made it and as LOAD
  // makes it again.
  void ExpectTheMeanOfItsDensity(const Case& tested) {
    SCOPED_TRACE(tested.command);
    session.Run(tested.command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    ASSERT_EQ(fitted->record.kind, tested.kind);
    ASSERT_FALSE(fitted->predictions.empty());
    data.gamma = session.engine().scalars().GetResultScalar("GAMMA").value_or(0);
    data.sigma_u = session.engine().scalars().GetResultScalar("SIGMAU").value_or(0);
    if (const Matrix* constants = session.engine().matrices().GetNamedMatrix("ALPHAFE")) {
      data.alpha.assign(constants->elements().begin(), constants->elements().end());
    }
    data.estimates = session.Estimates();
    KeepDraws(*fitted);
    // The probit that the model predicts from: its own record's, else the held one.
    if (fitted->record.held_equation) {
      data.probit = fitted->record.held_equation->coefficients;
    } else if (const HeldSelectionEquation* held = FindHeldEquation(session.engine())) {
      data.probit = held->coefficients;
    }
    const Vector expected = tested.mean(data, fitted->parameters);
    EXPECT_THAT(fitted->predictions.mean().ForEachObservation(fitted->parameters),
                Pointwise(DoubleNear(1e-12), expected));
    if (!tested.loadings.empty()) {
      Vector moved = fitted->parameters;
      for (const size_t place : tested.loadings) moved[place] = 0.7;
      EXPECT_THAT(fitted->predictions.mean().ForEachObservation(moved),
                  Pointwise(DoubleNear(tested.loaded_tolerance), tested.mean(data, moved)));
    }

    ExpectLoadedToPredict(expected);
  }

  void KeepDraws(const FittedModel& fitted) { data.draws = fitted.record.draws; }

  // The mean that the model predicts after SAVE and LOAD.
  void ExpectLoadedToPredict(const Vector& expected) {
    session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    const FittedModel* loaded = FindFittedModel(session.engine());
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(loaded->predictions.empty());
    EXPECT_THAT(loaded->predictions.mean().ForEachObservation(loaded->parameters),
                Pointwise(DoubleNear(1e-12), expected));
  }

  const ScratchFolder folder;
  Session session;
  Columns data;
};

TEST_F(FittedModels, EachPredictsTheMeanOfItsDensityAndLoadMakesItAgain) {
  for (const Case& tested : kCases) ExpectTheMeanOfItsDensity(tested);
}

// The choices among alternatives have the cases of their situations, after the cases of one row.
TEST_F(FittedModels, EveryKindWithARecipeHasACase) {
  for (const RecipeEntry& entry : PredictionRecipeTable()) {
    EXPECT_TRUE(entry.kind == PredictionKind::ChoiceAmongAlternatives ||
                entry.kind == PredictionKind::MarketShares ||
                std::ranges::any_of(kCases, [&](const Case& c) { return c.kind == entry.kind; }))
        << "kind " << static_cast<int>(entry.kind);
  }
}

// The regression on a sample that two choices select predicts only the rows that they select, those
// whose choices take the values of ;Select and are not missing, and so does the model after LOAD.
TEST_F(FittedModels, ARegressionSelectedTwicePredictsOnlyTheRowsSelected) {
  session.Run(
      "CREATE;c2=yb2$\nBIVARIATE;Lhs=yb,c2;Rh1=one,w;Rh2=one,z;Hold$\n"
      "CREATE;If(_Obsno=7)c2=-999$");
  for (const char* select : {"", ";Select=0,1"}) {
    SCOPED_TRACE(select);
    session.Run(std::string("SELECT;Lhs=yl;Rhs=one,x") + select + "$");
    const double first = *select ? 0 : 1;
    std::vector<bool> selected;
    for (size_t i = 0; i < data.yb.size(); ++i) {
      selected.push_back(data.yb[i] == first && data.yb2[i] == 1 && i != 6);
    }
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->predictions.rows, selected);
    session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->predictions.rows, selected);
  }
}

// Earlier files kept three values of a Poisson or NB2 model of two parts: its dispersion, its link
// and 1. Read back, such a record predicts what the whole description of today does.
TEST_F(FittedModels, TwoPartCountsOfEarlierFilesPredictAsTheirWholeRecord) {
  for (const char* command : {"POISSON;Lhs=yc;Rhs=one,x,z;ZIP;Rh2=one,w$",
                              "POISSON;Lhs=yc;Rhs=one,x,z;ZIP=Normal;Rh2=one,w$",
                              "NEGBIN;Lhs=yc;Rhs=one,x,z;Hurdle;Rh2=one,w$"}) {
    SCOPED_TRACE(command);
    session.Run(command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    ASSERT_EQ(fitted->record.ancillary.size(), 8u);
    FittedModel earlier = *fitted;
    earlier.record.ancillary.resize(3);
    RebuildPredictions(session.engine(), earlier);
    ASSERT_FALSE(earlier.predictions.empty());
    EXPECT_THAT(earlier.predictions.mean().ForEachObservation(earlier.parameters),
                Pointwise(DoubleNear(1e-12),
                          fitted->predictions.mean().ForEachObservation(fitted->parameters)));
  }
}

// Earlier files kept the two probits of a regression after double selection only in its held
// equation: read back, it predicts as a record of today does. Of an ordered probit with selection
// they kept b and the thresholds, which predict the ordered probit of everyone, as they did then.
// They kept fixed-effects frontiers
// without the mean of the firms' constants, and selection frontiers without the held probit, whose
// means need them: those predict nothing.
TEST_F(FittedModels, EarlierRecordsPredictAsTodaysOrNothing) {
  session.Run("BIVARIATE;Lhs=yb,yb2;Rh1=one,w;Rh2=one,z;Hold$\nSELECT;Lhs=yl;Rhs=one,x$");
  const FittedModel* selected = FindFittedModel(session.engine());
  ASSERT_TRUE(selected);
  const Vector expected = selected->predictions.mean().ForEachObservation(selected->parameters);
  ModelRecord& earlier = session.engine().table<FittedModelSetup>().model->record;
  earlier.second_index.clear();
  earlier.third_index.clear();
  ExpectLoadedToPredict(expected);

  session.Run("PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nORDERED;Lhs=yo;Rhs=one,x,z;Selection$");
  ASSERT_TRUE(FindFittedModel(session.engine()));
  FittedModel& everyone = *session.engine().table<FittedModelSetup>().model;
  everyone.parameters.resize(5);
  everyone.covariance = SubMatrix(everyone.covariance, 0, 5);
  ExpectLoadedToPredict(Ordered<kNormal>(data, everyone.parameters));

  session.Run("FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;PDE$");
  ASSERT_TRUE(FindFittedModel(session.engine()));
  FittedModel without_constant = *FindFittedModel(session.engine());
  without_constant.record.index.pop_back();
  without_constant.parameters.erase(without_constant.parameters.begin() + 2);
  RebuildPredictions(session.engine(), without_constant);
  EXPECT_TRUE(without_constant.predictions.empty());

  session.Run("PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nFRONTIER;Lhs=yf;Rhs=one,x,z;Selection;MLE$");
  ASSERT_TRUE(FindFittedModel(session.engine()));
  FittedModel without_probit = *FindFittedModel(session.engine());
  without_probit.record.second_index.clear();
  without_probit.parameters.resize(6);
  RebuildPredictions(session.engine(), without_probit);
  EXPECT_TRUE(without_probit.predictions.empty());

  // Random thresholds need the draws.
  session.Run(kRandomThresholds);
  ASSERT_TRUE(FindFittedModel(session.engine()));
  FittedModel without_draws = *FindFittedModel(session.engine());
  without_draws.record.draws = Matrix();
  RebuildPredictions(session.engine(), without_draws);
  EXPECT_TRUE(without_draws.predictions.empty());
}

// The outputs that a model gives beside its mean, by their names, in closed form.
struct OutputCase {
  const char* command;
  const char* name;
  Vector (*values)(const Columns&, VectorView b);
  // Parameters set to other values (place, value) where the estimates lie near a bound.
  std::vector<std::pair<size_t, double>> moved = {};
};

// The effect of the treatment YB on P(YB2 = 1), the probit of ONE, X and YB, whose treatment
// equation of ONE and Z comes first: Phi(z2 + delta) - Phi(z2).
Vector TreatmentEffect(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double z2 = b[2] + b[3] * data.x[1][i];
    return StandardNormalCdf(z2 + b[4]) - StandardNormalCdf(z2);
  });
}

// The regimes of ONE and X and of ONE and Z weighted by the chance of each, P m1 + (1 - P) m0,
// where P = Phi((m0 - m1) / theta) that y is the smaller is regime 1; where y is the larger, by
// Phi((m1 - m0) / theta); or by the regime YB where it is observed.
template <int side>
Vector WeightedRegimes(const Columns& data, VectorView b) {
  const double theta = std::hypot(b[4], b[5]);
  return Each(data, [&](size_t i) {
    const double m1 = b[0] + b[1] * data.x[1][i], m0 = b[2] + b[3] * data.x[2][i];
    const double p = side == 0 ? data.yb[i] : StandardNormalCdf(side * (m1 - m0) / theta);
    return p * m1 + (1 - p) * m0;
  });
}

// The hazard h or the survival S at each spell's duration t, of ln t = x'b + sigma e, z = (ln t -
// x'b) / sigma, sigma after b: of the Weibull h = e^z / (sigma t) and S = exp(-e^z); and so on.
enum class Law { Weibull, Loglogistic, Lognormal, HeterogeneousWeibull };
template <Law law, bool hazard>
Vector AtDuration(const Columns& data, VectorView b) {
  Vector lp(data.yl.size());
  for (size_t i = 0; i < lp.size(); ++i) lp[i] = data.yl[i] / 2;
  const double sigma = law == Law::HeterogeneousWeibull ? b[4] : b[3];
  return Each(data, [&](size_t i) {
    const double z = (lp[i] - IndexOf(data, b, i)) / sigma;
    const double base = 1 / (sigma * std::exp(lp[i]));  // dz / dt
    switch (law) {
      case Law::Weibull:
        return hazard ? std::exp(z) * base : std::exp(-std::exp(z));
      case Law::Loglogistic:
        return hazard ? std::exp(z) / (1 + std::exp(z)) * base : 1 / (1 + std::exp(z));
      case Law::Lognormal:
        return hazard ? StandardNormalDensity(z) / StandardNormalCdf(-z) * base
                      : StandardNormalCdf(-z);
      case Law::HeterogeneousWeibull: {
        const double theta = b[3];
        return hazard ? std::exp(z) / (1 + theta * std::exp(z)) * base
                      : std::pow(1 + theta * std::exp(z), -1 / theta);
      }
    }
    return 0.0;
  });
}

// Of a Weibull duration with a normal effect in its index, loaded by b[4] after sigma b[3]: the
// mixture's S(t) and its hazard, its density over that.
template <bool hazard>
Vector WeibullOverEffectAtDuration(const Columns& data, VectorView b) {
  const QuadratureRule rule = NormalExpectationRule(20);
  return Each(data, [&](size_t i) {
    const double lp = data.yl[i] / 2;
    double survival = 0, density = 0;
    for (size_t h = 0; h < rule.size(); ++h) {
      const double z = (lp - IndexOf(data, b, i) - b[4] * rule.nodes[h]) / b[3];
      survival += rule.weights[h] * std::exp(-std::exp(z));
      density += rule.weights[h] * std::exp(z - std::exp(z)) / (b[3] * std::exp(lp));
    }
    return hazard ? density / survival : survival;
  });
}

// Of the Gompertz duration YP itself, of hazard exp(lambda t) / sigma, lambda = exp(-x'b).
template <bool hazard>
Vector GompertzAtDuration(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double lambda = std::exp(-IndexOf(data, b, i));
    const double t = data.yp[i];
    return hazard ? std::exp(lambda * t) / b[3]
                  : std::exp(-std::expm1(lambda * t) / (b[3] * lambda));
  });
}

// Of the Gompertz duration YP with a normal effect in its index, loaded by b[4] after sigma b[3]:
// the mixture's S(t) and its hazard, its density over that, each node's survival taken relative to
// the largest, which the hazard's ratio does not see.
template <bool hazard>
Vector GompertzOverEffectAtDuration(const Columns& data, VectorView b) {
  const QuadratureRule rule = NormalExpectationRule(20);
  return Each(data, [&](size_t i) {
    const double t = data.yp[i];
    Vector lambda(rule.size()), log_survival(rule.size());
    for (size_t h = 0; h < rule.size(); ++h) {
      lambda[h] = std::exp(-IndexOf(data, b, i) - b[4] * rule.nodes[h]);
      log_survival[h] = -std::expm1(lambda[h] * t) / (b[3] * lambda[h]);
    }
    const double largest = *std::ranges::max_element(log_survival);
    double survival = 0, density = 0;
    for (size_t h = 0; h < rule.size(); ++h) {
      const double s = rule.weights[h] * std::exp(log_survival[h] - largest);
      if (s == 0) continue;  // where exp(lambda t) may be infinite
      survival += s;
      density += std::exp(lambda[h] * t) / b[3] * s;
    }
    return hazard ? density / survival : std::exp(largest) * survival;
  });
}

// Of the misreporting model of Y5, whose true reporters (e_r < z_r) follow the ordered probit of
// z_y = a_y + b_y X with the thresholds 0, mu1, mu2, mu3 and corr(e_y, e_r) = -rho, while the
// others report 2 where e_m > z_m and 3 below it, corr(e_r, e_m) = r; z_r = a_r + b_r W, z_m = a_m
// + b_m Z. The parameters: b_y, b_r, b_m, mu1 to mu3, 2 atanh rho, 2 atanh r, a_y, a_r, a_m. Each
// index is held within [-5, 5].
constexpr const char* kMisreporting =
    "CREATE;hs=1+x+Rnn(0,1);hr=0.8+w+Rnn(0,1);hm=z+Rnn(0,1)$\n"
    "CREATE;y5=(hs>0)+(hs>.8)+(hs>1.6)+(hs>2.4);If(hr<0)y5=2+(hm>0)$\n"
    "NAMELIST;XR=one,w$\nNAMELIST;XM=one,z$\nMATRIX;BR=[0/.5];BM=[0/.5]$\n"
    "ORDERED;Lhs=y5;Rhs=one,x$\nORDERED;Lhs=y5;Rhs=one,x;QMV$";

enum class Reported {
  MisreporterGiven,
  Misreporter,
  ChoiceOf,
  MisreporterOfMiddle,
  Truthful,
  Misreported,
  GivenTruthful,
  GivenMisreporter
};
template <Reported what, size_t j>
Vector Misreporting(const Columns& data, VectorView b) {
  const double rho = std::tanh(b[6] / 2), r = std::tanh(b[7] / 2);
  const std::array<double, 5> cuts{-1e300, 0, b[3], b[4], b[5]};
  return Each(data, [&](size_t i) {
    // Each index is held within [-5, 5].
    const auto held = [](double z) { return std::clamp(z, -5.0, 5.0); };
    const double zy = held(b[8] + b[0] * data.x[1][i]), zr = held(b[9] + b[1] * data.w[0][i]);
    const double zm = held(b[10] + b[2] * data.x[2][i]);
    const auto truthful = [&](size_t k) {  // P(y = k, true reporter)
      const double upper =
          k == 4 ? StandardNormalCdf(zr) : BivariateNormalCdf(cuts[k + 1] - zy, zr, -rho);
      return upper - (k == 0 ? 0 : BivariateNormalCdf(cuts[k] - zy, zr, -rho));
    };
    const auto misreported = [&](size_t k) {  // P(y = k, misreporter)
      if (k == 2) return BivariateNormalCdf(-zr, -zm, r);
      return k == 3 ? BivariateNormalCdf(-zr, zm, -r) : 0.0;
    };
    switch (what) {
      case Reported::MisreporterGiven:
        return misreported(j) / (truthful(j) + misreported(j));
      case Reported::Misreporter:
        return StandardNormalCdf(-zr);
      case Reported::ChoiceOf:
        return StandardNormalCdf(j == 3 ? zm : -zm);
      case Reported::MisreporterOfMiddle:
        return StandardNormalCdf(-zr) / (StandardNormalCdf(-zr) + truthful(2) + truthful(3));
      case Reported::Truthful:
        return truthful(j);
      case Reported::Misreported:
        return misreported(j);
      case Reported::GivenTruthful:
        return truthful(j) / StandardNormalCdf(zr);
      case Reported::GivenMisreporter:
        return misreported(j) / StandardNormalCdf(-zr);
    }
    return 0.0;
  });
}

// E[u|e] of a normal frontier of ONE, X and Z, u normal N(mu, su^2) truncated at 0 and e = y - x'b
// = v - S u: s* (a + phi(a) / Phi(a)), a = mu* / s*, mu* = (mu sv^2 - S e su^2) / (su^2 + sv^2),
// s*^2 = su^2 sv^2 / (su^2 + sv^2); or the efficiency exp(-E[u|e]). Of the half normal (b, lambda,
// sigma), the cost frontier of YG, the half normal of sv^2 = exp(c) and su^2 = exp(d0 + d1 W), and
// the truncated normal of mean m sigma lambda (b, m, lambda, 1 / sigma).
enum class Frontier { HalfNormal, Cost, OfW, Truncated };
template <Frontier form, bool efficiency>
Vector Inefficiency(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const double sign = form == Frontier::Cost ? -1 : 1;
    const double y = form == Frontier::Cost ? -data.yf[i] : data.yf[i];
    const double e = y - IndexOf(data.x, b, i);
    double mu = 0, su2 = 0, sv2 = 0;
    if (form == Frontier::OfW) {
      sv2 = std::exp(b[3]);
      su2 = std::exp(b[4] + b[5] * data.w[0][i]);
    } else {
      const double lambda = form == Frontier::Truncated ? b[4] : b[3];
      const double sigma = form == Frontier::Truncated ? 1 / b[5] : b[4];
      sv2 = sigma * sigma / (1 + lambda * lambda);
      su2 = lambda * lambda * sv2;
      if (form == Frontier::Truncated) mu = b[3] * sigma * lambda;
    }
    const double spread = std::sqrt(su2 * sv2 / (su2 + sv2));
    const double a = (mu * sv2 - sign * e * su2) / (su2 + sv2) / spread;
    const double u = spread * (a + StandardNormalDensity(a) / StandardNormalCdf(a));
    return efficiency ? std::exp(-u) : u;
  });
}

// E[u|e] of the half normal panel's firms of four periods, from the mean residual e of the firm:
// w = 1 / (1 + T su^2 / sv^2), mu* = -(1 - w) e, s* = su sqrt(w), and E[u|e] = mu* + s* phi(mu* /
// s*) / Phi(mu* / s*), at b, lambda and sigma.
template <bool efficiency>
Vector FirmInefficiency(const Columns& data, VectorView b) {
  return Each(data, [&](size_t i) {
    const size_t first = i / 4 * 4;
    double e = 0;
    for (size_t t = first; t < first + 4; ++t) e += (data.yf[t] - IndexOf(data.x, b, t)) / 4;
    const double sv2 = b[4] * b[4] / (1 + b[3] * b[3]);
    const double su2 = b[3] * b[3] * sv2;
    const double w = 1 / (1 + 4 * su2 / sv2);
    const double centre = -(1 - w) * e;
    const double spread = std::sqrt(su2 * w);
    const double a = centre / spread;
    const double u = centre + spread * StandardNormalDensity(a) / StandardNormalCdf(a);
    return efficiency ? std::exp(-u) : u;
  });
}

// The data leave the correlation of the misreporters' choice with reporting near -1.
const std::vector<std::pair<size_t, double>> kModerateCorrelations = {{6, 0.6}, {7, -0.5}};

// The data leave the standard deviations of the random thresholds, coefficients and variance, and
// the slope of the thresholds, near 0.
const std::vector<std::pair<size_t, double>> kSpreadDraws = {{4, 0.7}, {5, 0.5},  {6, 0.3},
                                                             {7, 0.6}, {8, -0.4}, {10, 0.5}};
constexpr char kCommonThresholdEffect[] = "ORDERED;Lhs=yo;Rhs=one,x;RTM;Random;Logit;Pds=4;Pts=10$";

const OutputCase kOutputCases[] = {
    {"PROBIT;Lhs=yb2;Rhs=one,x;Rh2=one,z;Treatment=yb$", "Treatment effect", TreatmentEffect},
    {"POISSON;Lhs=yh;Rhs=one,x;Rh2=one,z;Treatment=yb;Hpt=20$", "exp(x'b+s^2/2)", UntreatedCounts},
    {kMisreporting, "P(misreporter|y=2)", Misreporting<Reported::MisreporterGiven, 2>,
     kModerateCorrelations},
    {kMisreporting, "P(misreporter|y=3)", Misreporting<Reported::MisreporterGiven, 3>,
     kModerateCorrelations},
    {kMisreporting, "P(misreporter)", Misreporting<Reported::Misreporter, 0>,
     kModerateCorrelations},
    {kMisreporting, "P(y=3|y=2 or 3)", Misreporting<Reported::ChoiceOf, 3>, kModerateCorrelations},
    {kMisreporting, "P(y=2|y=2 or 3)", Misreporting<Reported::ChoiceOf, 2>, kModerateCorrelations},
    {kMisreporting, "P(misreporter|y=2 or 3)", Misreporting<Reported::MisreporterOfMiddle, 0>,
     kModerateCorrelations},
    {kMisreporting, "P(y=0,true reporter)", Misreporting<Reported::Truthful, 0>,
     kModerateCorrelations},
    {kMisreporting, "P(y=4,true reporter)", Misreporting<Reported::Truthful, 4>,
     kModerateCorrelations},
    {kMisreporting, "P(y=2,misreporter)", Misreporting<Reported::Misreported, 2>,
     kModerateCorrelations},
    {kMisreporting, "P(y=1|true reporter)", Misreporting<Reported::GivenTruthful, 1>,
     kModerateCorrelations},
    {kMisreporting, "P(y=3|misreporter)", Misreporting<Reported::GivenMisreporter, 3>,
     kModerateCorrelations},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z$", "E[u|e]", Inefficiency<Frontier::HalfNormal, false>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z$", "Efficiency", Inefficiency<Frontier::HalfNormal, true>},
    {"FRONTIER;Lhs=yg;Rhs=one,x,z;Cost$", "E[u|e]", Inefficiency<Frontier::Cost, false>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Het;Hfu=w$", "E[u|e]", Inefficiency<Frontier::OfW, false>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=T$", "E[u|e]", Inefficiency<Frontier::Truncated, false>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Model=T$", "Efficiency", Inefficiency<Frontier::Truncated, true>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4$", "E[u|e]", FirmInefficiency<false>},
    {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4$", "Efficiency", FirmInefficiency<true>},
    {"SWITCH;Lhs=yl;Rh1=one,x;Rh2=one,z$", "Predicted Y", WeightedRegimes<-1>},
    {"SWITCH;Lhs=yl;Rh1=one,x;Rh2=one,z;Max$", "Predicted Y", WeightedRegimes<1>},
    {"SWITCH;Lhs=yl;Rh1=one,x;Rh2=one,z;Sep=yb$", "Predicted Y", WeightedRegimes<0>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull$", "Hazard", AtDuration<Law::Weibull, true>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull$", "S(t)", AtDuration<Law::Weibull, false>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Logistic$", "Hazard", AtDuration<Law::Loglogistic, true>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Logistic$", "S(t)", AtDuration<Law::Loglogistic, false>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Normal$", "Hazard", AtDuration<Law::Lognormal, true>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Normal$", "S(t)", AtDuration<Law::Lognormal, false>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Normal;Hpt=20$",
     "Hazard",
     WeibullOverEffectAtDuration<true>,
     {{4, 0.7}}},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Normal;Hpt=20$",
     "S(t)",
     WeibullOverEffectAtDuration<false>,
     {{4, 0.7}}},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Het$", "Hazard",
     AtDuration<Law::HeterogeneousWeibull, true>},
    {"SURVIVAL;Lhs=lp;Rhs=one,x,z;Model=Weibull;Het$", "S(t)",
     AtDuration<Law::HeterogeneousWeibull, false>},
    {"SURVIVAL;Lhs=yp;Rhs=one,x,z;Model=Gompertz;Start=1,0,0,2$", "Hazard",
     GompertzAtDuration<true>},
    {"SURVIVAL;Lhs=yp;Rhs=one,x,z;Model=Gompertz;Start=1,0,0,2$", "S(t)",
     GompertzAtDuration<false>},
    {"SURVIVAL;Lhs=yp;Rhs=one,x,z;Model=Gompertz;Normal;Hpt=20;Start=1,0,0,2,.5$",
     "Hazard",
     GompertzOverEffectAtDuration<true>,
     {{4, 0.7}}},
    {"SURVIVAL;Lhs=yp;Rhs=one,x,z;Model=Gompertz;Normal;Hpt=20;Start=1,0,0,2,.5$",
     "S(t)",
     GompertzOverEffectAtDuration<false>,
     {{4, 0.7}}},
    {kRandomThresholds, "P(y=1)", RandomThresholdsOutcome<1>, kSpreadDraws},
    {kRandomThresholds, "P(y=2)", RandomThresholdsOutcome<2>, kSpreadDraws},
    {kRandomThresholds, "P(y=3)", RandomThresholdsOutcome<3>, kSpreadDraws},
    {kCommonThresholdEffect, "P(y=1)", CommonThresholdEffect<1>, {{4, 0.6}, {5, 0.8}}},
    {kCommonThresholdEffect, "P(y=2)", CommonThresholdEffect<2>, {{4, 0.6}, {5, 0.8}}},
    {kCommonThresholdEffect, "P(y=3)", CommonThresholdEffect<3>, {{4, 0.6}, {5, 0.8}}},
};

// ;Prob, ;Keep and ;Res of random thresholds keep the probability of the outcome observed, the most
// probable outcome and its probability.
TEST_F(FittedModels, RandomThresholdsKeepTheirProbabilities) {
  session.Run(std::string(kRandomThresholds, std::size(kRandomThresholds) - 2) +
              ";Prob=pp;Keep=kk;Res=rr$");
  const FittedModel* fitted = FindFittedModel(session.engine());
  ASSERT_TRUE(fitted);
  KeepDraws(*fitted);
  const std::array<Vector, 4> p{RandomThresholdsOutcome<0>(data, fitted->parameters),
                                RandomThresholdsOutcome<1>(data, fitted->parameters),
                                RandomThresholdsOutcome<2>(data, fitted->parameters),
                                RandomThresholdsOutcome<3>(data, fitted->parameters)};
  const Vector kept = session.Variable("PP");
  const Vector best = session.Variable("KK");
  const Vector largest = session.Variable("RR");
  for (size_t i = 0; i < kept.size(); ++i) {
    size_t most = 0;
    for (size_t j = 1; j < 4; ++j) most = p[j][i] > p[most][i] ? j : most;
    EXPECT_NEAR(kept[i], p[static_cast<size_t>(data.yo[i])][i], 1e-12) << i;
    EXPECT_EQ(best[i], static_cast<double>(most)) << i;
    EXPECT_NEAR(largest[i], p[most][i], 1e-12) << i;
  }

  // Those of coefficients whose means move with W.
  session.Run("ORDERED;Lhs=yo;Rhs=one,x;RTM;RPM=w;Pds=4;Pts=10;Prob=pw$");
  const FittedModel* moving = FindFittedModel(session.engine());
  ASSERT_TRUE(moving);
  KeepDraws(*moving);
  const Vector lowest = RandomThresholdsWithMovingMeans(data, moving->parameters);
  const Vector observed = session.Variable("PW");
  size_t zeros = 0;
  for (size_t i = 0; i < observed.size(); ++i) {
    if (data.yo[i] != 0) continue;
    ++zeros;
    EXPECT_NEAR(observed[i], lowest[i], 1e-12) << i;
  }
  EXPECT_GT(zeros, 20U);
}

// Each is the output of that name, as the estimator made it and as LOAD makes it again. A command
// runs once for the cases that follow it.
TEST_F(FittedModels, GiveTheirOtherOutputsByName) {
  std::string_view last;
  for (const OutputCase& tested : kOutputCases) {
    SCOPED_TRACE(std::string(tested.command) + " " + tested.name);
    if (tested.command != last) session.Run(tested.command);
    last = tested.command;
    for (const bool loaded : {false, true}) {
      if (loaded) session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
      const FittedModel* fitted = FindFittedModel(session.engine());
      ASSERT_TRUE(fitted);
      KeepDraws(*fitted);
      const IndexPrediction* output = fitted->predictions.Find(tested.name);
      ASSERT_TRUE(output);
      Vector b = fitted->parameters;
      for (const auto& [place, value] : tested.moved) b[place] = value;
      EXPECT_THAT(output->ForEachObservation(b),
                  Pointwise(DoubleNear(1e-12), tested.values(data, b)));
    }
  }
}

// The inefficiency and efficiency that a frontier keeps by ;Eff and ;Techeff are the fitted
// model's, before and after SAVE and LOAD; with fixed effects, the inefficiency that ;Keep keeps.
TEST_F(FittedModels, KeepTheEfficiencyOfEachRowOfAFrontier) {
  std::vector<std::pair<std::string, bool>> commands;  // and whether it keeps the efficiency
  for (const char* form :
       {"", ";Het;Hfu=w", ";Model=T", ";Model=E", ";Model=E;Het;Hfu=w;Hfv=x",
        ";Model=T;Het;Hfu=w;Hfv=x", ";Model=S;Rh2=z;Hfu=w", ";Model=SC;Rh2=z;Hfu=z", ";Model=BC95",
        ";Model=R", ";Model=R;Het;Hfu=w;Hfv=x",
        // Of a panel, each row has its firm's, of all the firm's rows.
        ";Panel;Pds=4", ";Panel;Pds=4;Model=T", ";Panel;Pds=4;Model=T;Rh2=w",
        ";Panel;Pds=4;Het;Hfu=w;Hfn=z", ";Panel;Pds=4;Model=E", ";Panel;Pds=4;Model=E;Hfu=w",
        ";Panel;Pds=4;Model=R", ";Panel;Pds=4;Model=R;Het;Hfu=w",
        // The time-varying form's too, eta(i,t) times the firm's, of all the firm's residuals.
        ";Panel;Pds=4;Model=B", ";Panel;Pds=4;Model=B;Rh2=w;Hfu=w",
        ";Panel;Pds=4;Model=B;Hfu=w,x;Alpha"}) {
    commands.emplace_back("FRONTIER;Lhs=yf;Rhs=one,x,z;Eff=u;Techeff=te" + std::string(form) + "$",
                          true);
  }
  // With fixed effects each row has its own, given its firm's constant.
  for (const char* form : {";Pds=20", ";Pds=20;Model=E", ";Pds=4;Time"}) {
    commands.emplace_back("FRONTIER;Lhs=yf;Rhs=x,z;FEM;Keep=u" + std::string(form) + "$", false);
  }
  for (const auto& [command, efficiency] : commands) {
    SCOPED_TRACE(command);
    session.Run(command);
    for (const bool loaded : {false, true}) {
      if (loaded) session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
      const FittedModel* fitted = FindFittedModel(session.engine());
      ASSERT_TRUE(fitted);
      for (const auto& [output, kept] : {std::pair{"E[u|e]", "U"}, std::pair{"Efficiency", "TE"}}) {
        if (!efficiency && kept == std::string_view("TE")) continue;
        const IndexPrediction* prediction = fitted->predictions.Find(output);
        ASSERT_TRUE(prediction) << output;
        EXPECT_THAT(prediction->ForEachObservation(fitted->parameters),
                    Pointwise(DoubleNear(1e-12), session.Variable(kept)))
            << output << (loaded ? " loaded" : "");
      }
    }
  }
}

// Of a selection frontier in closed form, each row's E[u|e] given that it is selected, which ;Eff
// keeps of the selected rows.
TEST_F(FittedModels, KeepTheInefficiencyOfEachSelectedRowOfASelectionFrontier) {
  session.Run("PROBIT;Lhs=yd;Rhs=one,w,z;Hold$\nFRONTIER;Lhs=yf;Rhs=one,x,z;Selection;MLE;Eff=u$");
  const Vector kept = session.Variable("U");
  const Vector selected = session.Variable("YD");
  for (const bool loaded : {false, true}) {
    if (loaded) session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    const IndexPrediction* prediction = fitted->predictions.Find("E[u|e]");
    ASSERT_TRUE(prediction);
    const Vector predicted = prediction->ForEachObservation(fitted->parameters);
    size_t compared = 0;
    for (size_t i = 0; i < predicted.size(); ++i) {
      if (selected[i] != 1) continue;
      EXPECT_NEAR(predicted[i], kept[i], 1e-12) << i << (loaded ? " loaded" : "");
      ++compared;
    }
    EXPECT_GT(compared, 100u);
  }
}

// A file written before a panel frontier kept its groups holds the record of a panel as it would
// that of a cross-section: the forms that a panel can have give no inefficiency of each row from
// such a file, and still none after it is saved again. The same record from a newer file gives it.
TEST_F(FittedModels, GiveNoInefficiencyOfRowsFromAnOlderFileThatMayHoldAPanel) {
  session.Run("FRONTIER;Lhs=yf;Rhs=one,x,z$");
  Engine& engine = session.engine();
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "newer");
    // The system's matrices stand first in a file, before those that carry the tables.
    ProjectImage image{
        .matrices = std::vector<ProjectImage::NamedMatrix>(project_layout::kPoolOffsets.size())};
    TermCodes codes(engine.data(), {});
    EstimationProjectBlocks().save(engine, image, codes);
    codes.AddCarriers(engine.data(), image);
    for (ProjectImage::NamedMatrix& matrix : image.matrices) {
      if (matrix.name != "LastMod2" || !older) continue;
      // Such a file ends before the mark that the groups are kept, and before what follows it:
      // the draws of a simulated model (their rows and columns), the mark of random thresholds
      // and the count of the runs of the groups' rows.
      const VectorView details = matrix.elements.elements();
      matrix.elements = Matrix::Column(details.first(details.size() - 5));
    }
    const TermCodes reading(engine.data(), image);
    EstimationProjectBlocks().load(engine, image, reading);
    for (const bool again : {false, true}) {
      if (again) session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
      const FittedModel* fitted = FindFittedModel(engine);
      ASSERT_TRUE(fitted);
      EXPECT_TRUE(fitted->predictions.Find("E[y]"));
      EXPECT_EQ(fitted->predictions.Find("E[u|e]") == nullptr, older);
      EXPECT_EQ(fitted->predictions.Find("Efficiency") == nullptr, older);
    }
  }
}

// A project file whose record has more variables than parameters, as a damaged one may, predicts
// nothing, rather than reading past its parameters.
TEST_F(FittedModels, PredictNothingWithTooFewParameters) {
  for (const char* command : {"PROBIT;Lhs=yb;Rhs=one,x,z$", "FRONTIER;Lhs=yf;Rhs=one,x,z$",
                              "MIMIC;Lhs=yb,yl;Rhs=one,x,z;Model=P,R;Pts=20$"}) {
    SCOPED_TRACE(command);
    session.Run(command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    FittedModel damaged = *fitted;
    damaged.parameters.pop_back();
    RebuildPredictions(session.engine(), damaged);
    EXPECT_TRUE(damaged.predictions.empty());
  }
}

// Of the models of a choice among alternatives: the probability of each row of situations of four
// alternatives, from the utilities b'x of its attributes X, Z and the constants of the first three.
struct SituationCase {
  const char* command;
  size_t parameters;
  Vector (*probabilities)(const Vector& utilities, VectorView b);
};

// The utility of each row: b'x with the attributes X and Z and a constant for each alternative but
// the last.
Vector Utilities(const Columns& data, VectorView b) {
  const VectorView x = data.x[1].values();
  const VectorView z = data.x[2].values();
  Vector v(x.size());
  for (size_t r = 0; r < v.size(); ++r) {
    const size_t j = r % 4;
    v[r] = b[0] * x[r] + b[1] * z[r] + (j < 3 ? b[2 + j] : 0);
  }
  return v;
}

Vector LogitOfSituations(const Vector& v, VectorView /*b*/) {
  Vector p(v.size());
  for (size_t s = 0; s < v.size(); s += 4) {
    double sum = 0;
    for (size_t j = 0; j < 4; ++j) sum += std::exp(v[s + j]);
    for (size_t j = 0; j < 4; ++j) p[s + j] = std::exp(v[s + j]) / sum;
  }
  return p;
}

// Branches (A, B) and (C, D) with inclusive value parameters tau after the five coefficients, then
// those of the one limb and trunk:
// P(j) = P(j | branch) P(branch), P(branch) a logit of tau I with I = ln sum exp(V) over it.
Vector TreeOfTwoBranches(const Vector& v, VectorView b) {
  Vector p(v.size());
  for (size_t s = 0; s < v.size(); s += 4) {
    const std::array<double, 2> inclusive{std::log(std::exp(v[s]) + std::exp(v[s + 1])),
                                          std::log(std::exp(v[s + 2]) + std::exp(v[s + 3]))};
    const double top = std::exp(b[5] * inclusive[0]) + std::exp(b[6] * inclusive[1]);
    for (size_t j = 0; j < 4; ++j) {
      const size_t branch = j / 2;
      p[s + j] = std::exp(v[s + j] - inclusive[branch]) *
                 std::exp(b[5 + branch] * inclusive[branch]) / top;
    }
  }
  return p;
}

const SituationCase kSituationCases[] = {
    {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Prob=kept$", 5, LogitOfSituations},
    {"TARNEX;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Tree=First(A,B),Second(C,D);Prob=kept$", 9,
     TreeOfTwoBranches},
};

// A choice among alternatives predicts the probabilities of each situation's rows by its model of
// one situation, with the parameters of its table and their names; its ;Prob keeps them, and SAVE
// and LOAD make them again.
TEST_F(FittedModels, ChoicesAmongAlternativesPredictTheirSituations) {
  SetChoices();
  std::vector<size_t> rows(400);
  std::iota(rows.begin(), rows.end(), size_t{0});
  for (const SituationCase& tested : kSituationCases) {
    SCOPED_TRACE(tested.command);
    session.Run(tested.command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->record.kind, PredictionKind::ChoiceAmongAlternatives);
    ASSERT_EQ(fitted->parameters.size(), tested.parameters);
    EXPECT_EQ(fitted->parameters, session.Estimates());
    EXPECT_THAT(fitted->layout.names(), testing::IsSupersetOf({"X", "Z"}));
    const Vector expected =
        tested.probabilities(Utilities(data, fitted->parameters), fitted->parameters);
    const SituationOutput* probabilities = fitted->predictions.situations.Find("P(j)");
    ASSERT_TRUE(probabilities);
    EXPECT_EQ(fitted->predictions.situations.rows, rows);
    EXPECT_THAT(probabilities->values(fitted->parameters), Pointwise(DoubleNear(1e-12), expected));
    EXPECT_THAT(session.Variable("KEPT"), Pointwise(DoubleNear(1e-12), expected));

    session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    const FittedModel* loaded = FindFittedModel(session.engine());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record.kind, PredictionKind::ChoiceAmongAlternatives);
    EXPECT_EQ(loaded->parameters, fitted->parameters);
    const SituationOutput* again = loaded->predictions.situations.Find("P(j)");
    ASSERT_TRUE(again);
    EXPECT_EQ(loaded->predictions.situations.rows, rows);
    EXPECT_THAT(again->values(loaded->parameters), Pointwise(DoubleNear(1e-12), expected));
  }
}

// The regret form predicts within its bound of minus the regret, the largest utility
// (DEFAULTS;Umax, here where it binds), as its ;Prob keeps them, and so again after SAVE and LOAD.
TEST_F(FittedModels, TheRegretFormPredictsWithinItsBound) {
  SetChoices();
  const std::string command = "RRLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z;Prob=kept$";
  session.Run(command);
  const Vector unbounded = session.Estimates();
  session.Run("DEFAULTS;Umax=4.2$");
  session.Run(command);
  session.Run("DEFAULTS;Umax=100$");
  const Vector kept = session.Variable("KEPT");
  EXPECT_THAT(session.Estimates(), testing::Not(Pointwise(DoubleNear(1e-3), unbounded)));
  for (const bool loaded : {false, true}) {
    if (loaded) session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    FittedModel again = *fitted;
    RebuildPredictions(session.engine(), again);
    const SituationOutput* probabilities = again.predictions.situations.Find("P(j)");
    ASSERT_TRUE(probabilities);
    EXPECT_THAT(probabilities->values(fitted->parameters), Pointwise(DoubleNear(1e-12), kept))
        << loaded;
  }
}

// A choice model reads its attributes again from the data as they stand: its predictions, made
// again after A's X changes, are those of the new X, and none where an attribute is now missing. A
// record of an older file, which keeps the attributes in place of how to read them, predicts with
// those.
TEST_F(FittedModels, ChoicesAmongAlternativesPredictTheDataAsItStands) {
  SetChoices();
  for (const SituationCase& tested : kSituationCases) {
    SCOPED_TRACE(tested.command);
    session.Run(tested.command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    ASSERT_TRUE(fitted->record.situations && fitted->record.situations->utilities);
    EXPECT_TRUE(fitted->record.situations->attributes.empty());
    const Vector b = fitted->parameters;
    const Vector as_fitted = fitted->predictions.situations.Find("P(j)")->values(b);

    // The attributes of the logit's rows: X, Z and the constants of A, B and C.
    Matrix attributes(400, 5);
    for (size_t r = 0; r < 400; ++r) {
      attributes(r, 0) = data.x[1][r];
      attributes(r, 1) = data.x[2][r];
      if (r % 4 < 3) attributes(r, 2 + r % 4) = 1;
    }
    ModelRecord older = fitted->record;
    older.index.clear();
    older.situations->utilities.reset();
    older.situations->attributes = attributes;
    const Predictions of_older = ChoiceSituationPredictions(older, {});
    const SituationOutput* kept = of_older.situations.Find("P(j)");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->values(b), as_fitted);

    // A's X rises by a half.
    FittedModel changed = *fitted;
    const VectorView x = data.x[1].values();
    Vector raised(x.begin(), x.end());
    for (size_t r = 0; r < 400; r += 4) raised[r] += 0.5;
    session.SetVariable("X", raised);
    RebuildPredictions(session.engine(), changed);
    const SituationOutput* now = changed.predictions.situations.Find("P(j)");
    ASSERT_TRUE(now);
    Columns moved = data;
    moved.x[1] = Series("X", raised);
    EXPECT_THAT(now->values(b),
                Pointwise(DoubleNear(1e-12), tested.probabilities(Utilities(moved, b), b)));
    EXPECT_THAT(now->values(b), testing::Not(Pointwise(DoubleNear(1e-6), as_fitted)));

    const VectorView z = data.x[2].values();
    Vector missing(z.begin(), z.end());
    missing[4] = -999;
    session.SetVariable("Z", missing);
    RebuildPredictions(session.engine(), changed);
    EXPECT_TRUE(changed.predictions.empty());
    session.SetVariable("X", Vector(x.begin(), x.end()));
    session.SetVariable("Z", Vector(z.begin(), z.end()));
  }
}

// The values that a model reads once in each situation (a tree's attributes of its nests and the
// covariates of its scales, the heteroscedastic model's covariates, the generalised nested logit's
// characteristic), lags and the first step of a two-step tree are read again from the data too:
// the predictions made again with W, Z and INC changed are those of the command itself
// at the same estimates after the change (;Use;Prob), and with the data as fitted the same bits.
TEST_F(FittedModels, ChoiceModelsReadTheValuesOfEachSituationAgain) {
  SetChoices();
  // A covariate that differs from row to row of a situation, which the models read on one of them.
  session.Run("CREATE;inc=1+Trn(4,0)/40+w/5$");
  const std::string tree = "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z;Tree=First(A,B),Second(C,D)";
  struct ValuesCase {
    std::string command;
    bool reads_values = true;
  };
  const ValuesCase cases[] = {
      {tree + ";Model:U(First)=cf+bw*w/U(Second)=bs*w+bi*inc"},
      {tree + ";Hfn=inc"},
      {"HLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Hfn=inc"},
      // The situation's first row is of A, which is not among the rows of its choice set.
      {"HLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Hfn=inc;IAS=A"},
      {"GNLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Tree=First(A,B),Second(B,C,D);GNL=inc"},
      {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z[-1],one", false},
      {tree + ";Conditional", false},
      // The second step, after the first.
      {tree + ";Model:U(First)=cf+bw*w;Sequential"},
  };
  const Vector w = session.Variable("W");
  const Vector z = session.Variable("Z");
  const Vector income = session.Variable("INC");
  for (const ValuesCase& tested : cases) {
    SCOPED_TRACE(tested.command);
    session.Run(tested.command + ";Prob=kept$");
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted && fitted->record.situations);
    const StoredChoiceSituations& stored = *fitted->record.situations;
    ASSERT_TRUE(stored.utilities);
    EXPECT_TRUE(stored.attributes.empty());
    EXPECT_EQ(stored.situation_values.has_value(), tested.reads_values);
    EXPECT_TRUE(!stored.tree || stored.tree->attribute_values.empty());
    EXPECT_TRUE(!stored.extreme_value || stored.extreme_value->scale_covariates.empty());
    EXPECT_TRUE(!stored.generalized || stored.generalized->characteristic_values.empty());
    const Vector b = fitted->parameters;
    const std::vector<size_t> rows = fitted->predictions.situations.rows;
    const Vector as_fitted = fitted->predictions.situations.Find("P(j)")->values(b);
    const Vector kept = session.Variable("KEPT");
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(as_fitted[i], kept[rows[i]]) << i;

    FittedModel again = *fitted;
    RebuildPredictions(session.engine(), again);
    ASSERT_TRUE(again.predictions.situations.Find("P(j)"));
    EXPECT_EQ(again.predictions.situations.Find("P(j)")->values(b), as_fitted);

    session.Run("CREATE;w=2*w+0.1;z=z+0.3*w;inc=inc*inc$");
    RebuildPredictions(session.engine(), again);
    const SituationOutput* now = again.predictions.situations.Find("P(j)");
    ASSERT_TRUE(now);
    const Vector moved = now->values(b);
    session.Run(tested.command + ";Use;Prob=used$");
    const Vector used = session.Variable("USED");
    ASSERT_EQ(again.predictions.situations.rows, rows);
    Vector expected;
    for (const size_t row : rows) expected.push_back(used[row]);
    EXPECT_THAT(moved, Pointwise(DoubleNear(1e-12), expected));
    EXPECT_THAT(moved, testing::Not(Pointwise(DoubleNear(1e-6), as_fitted)));
    session.SetVariable("W", w);
    session.SetVariable("Z", z);
    session.SetVariable("INC", income);
  }
}

// The shares of the products of markets of eight, at b, with the quality xi of each product and
// the draws v that the model keeps: the means over the draws of exp(u) / (1 + sum exp(u)) over the
// market, u = xi + b0 + b1 x + (b2 + b3 v) z.
Vector MarketSharesAt(const Columns& data, const Vector& quality, const Matrix& draws,
                      VectorView b) {
  Vector shares(quality.size());
  for (size_t first = 0; first < shares.size(); first += 8) {
    for (size_t r = 0; r < draws.rows(); ++r) {
      Vector e(8);
      double sum = 1;
      for (size_t j = 0; j < 8; ++j) {
        const size_t i = first + j;
        sum += e[j] = std::exp(quality[i] + b[0] + b[1] * data.x[1][i] +
                               (b[2] + b[3] * draws(r, 0)) * data.x[2][i]);
      }
      for (size_t j = 0; j < 8; ++j) shares[first + j] += e[j] / sum / draws.rows();
    }
  }
  return shares;
}

// BLPLOGIT predicts the shares of each market's products with the quality of each at the
// estimates, which are then the shares observed; away from the estimates they are those of the
// logit over the draws; and LOAD makes them again.
TEST_F(FittedModels, MarketSharesPredictTheSharesOfEachMarket) {
  Vector share(400);
  const VectorView x = data.x[1].values();
  const VectorView z = data.x[2].values();
  const Vector e = session.Variable("E");
  for (size_t first = 0; first < share.size(); first += 8) {
    double sum = 1;
    for (size_t i = first; i < first + 8; ++i) {
      sum += share[i] = std::exp(-1 + 0.5 * x[i] + 0.8 * z[i] + 0.3 * e[i]);
    }
    for (size_t i = first; i < first + 8; ++i) share[i] /= sum;
  }
  session.SetVariable("SHR", share);
  session.Run("BLPLOGIT;Lhs=shr;Rhs=one,x;RPL=z;Inst=one,x,z,w;Mark=8;Pts=20$");
  std::vector<size_t> rows(400);
  std::iota(rows.begin(), rows.end(), size_t{0});
  const Vector moved{-0.8, 0.4, 0.7, 0.6};
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "fitted");
    if (loaded) session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->record.kind, PredictionKind::MarketShares);
    EXPECT_EQ(fitted->parameters, session.Estimates());
    const SituationOutput* shares = fitted->predictions.situations.Find("P(j)");
    ASSERT_TRUE(shares);
    EXPECT_EQ(fitted->predictions.situations.rows, rows);
    EXPECT_THAT(shares->values(fitted->parameters), Pointwise(DoubleNear(1e-9), share));
    ASSERT_EQ(fitted->record.draws.rows(), 20);
    EXPECT_THAT(shares->values(moved),
                Pointwise(DoubleNear(1e-12), MarketSharesAt(data, fitted->record.ancillary,
                                                            fitted->record.draws, moved)));
  }
}

// The heteroscedastic, probit and generalised nested forms, whose probabilities have no closed
// form, and utilities with Box-Cox transforms, logarithms, products, ignored attributes and scaling
// make each of their predictions again after SAVE and LOAD, from the attributes read again, and
// ;Prob keeps the first.
TEST_F(FittedModels, OtherChoiceFormsPredictTheSameAfterLoad) {
  SetChoices();
  for (const char* command :
       {"HLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Prob=kept$",
        "MNPROBIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Pts=20;Prob=kept$",
        "GNLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Tree=First(A,B),Second(B,C,D);Prob=kept$",
        "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,w;Rh2=one;BCL=w;Prob=kept$",
        "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,w;Rh2=one;BCL=w;Tree=First(A,B),Second(C,D);"
        "Prob=kept$",
        // Attributes read again: a logarithm, a product, one ignored (-888), a scaled one.
        "CREATE;xi=x$\nCREATE;if(_rowno=9)xi=-888$\n"
        "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=xi,log(w),x*z,one;Prob=kept$",
        "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Scale(x)=0.5,2,4;Prob=kept$"}) {
    SCOPED_TRACE(command);
    session.Run(command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    // The parameters as fitted: the lambda of the tree's transform among its coefficients.
    ASSERT_EQ(fitted->layout.names().size(), fitted->parameters.size());
    if (fitted->parameters.size() == 10) {
      EXPECT_EQ(fitted->layout.names()[5], "bcW");
    }
    const SituationPredictions& predictions = fitted->predictions.situations;
    ASSERT_TRUE(predictions.Find("P(j)"));
    EXPECT_EQ(predictions.Find("P(j)")->values(fitted->parameters), session.Variable("KEPT"));
    std::vector<std::pair<std::string, Vector>> values;
    for (const SituationOutput& output : predictions.outputs) {
      values.emplace_back(output.name, output.values(fitted->parameters));
    }

    session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
    const FittedModel* loaded = FindFittedModel(session.engine());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->predictions.situations.outputs.size(), values.size());
    for (const auto& [name, expected] : values) {
      SCOPED_TRACE(name);
      const SituationOutput* again = loaded->predictions.situations.Find(name);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->values(loaded->parameters), expected);
    }
  }
}

// With one row for each situation, each alternative reads its attributes from that row, again
// after SAVE and LOAD.
TEST_F(FittedModels, SituationsOfOneRowPredictTheSameAfterLoad) {
  session.Run(
      "CREATE;code=1+(x>0)+(z>0.5)+(w>0.5)$\n"
      "CLOGIT;Lhs=code;Choices=A,B,C,D[1,2,3,4];Rhs=x,z,w,e;Rh2=one$");
  const FittedModel* fitted = FindFittedModel(session.engine());
  ASSERT_TRUE(fitted && fitted->record.situations);
  EXPECT_TRUE(fitted->record.situations->utilities);
  const Vector expected = fitted->predictions.situations.Find("P(j)")->values(fitted->parameters);
  ASSERT_EQ(expected.size(), 1600u);
  session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
  const FittedModel* loaded = FindFittedModel(session.engine());
  ASSERT_TRUE(loaded);
  const SituationOutput* again = loaded->predictions.situations.Find("P(j)");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->values(loaded->parameters), expected);
}

// The probit's simulated probabilities of a situation, which miss 1 by the simulation's error, are
// divided by their sum, as ;Prob keeps them, on a panel too.
TEST_F(FittedModels, ProbitProbabilitiesOfASituationAddUpToOne) {
  SetChoices();
  for (const char* command :
       {"MNPROBIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Pts=20;Prob=kept$",
        "MNPROBIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one;Pts=20;Pds=5;Prob=kept$"}) {
    SCOPED_TRACE(command);
    session.Run(command);
    const FittedModel* fitted = FindFittedModel(session.engine());
    ASSERT_TRUE(fitted);
    const SituationOutput* probabilities = fitted->predictions.situations.Find("P(j)");
    ASSERT_TRUE(probabilities);
    const Vector p = probabilities->values(fitted->parameters);
    ASSERT_EQ(p.size(), 400u);
    for (size_t s = 0; s < p.size(); s += 4) {
      EXPECT_NEAR(p[s] + p[s + 1] + p[s + 2] + p[s + 3], 1.0, 1e-12) << "situation " << s / 4;
    }
    EXPECT_EQ(session.Variable("KEPT"), p);
  }
}

// A project file keeps how a choice model reads its attributes, not the attributes: a model of
// 400,000 rows is saved whole, and predicts again after LOAD what it predicted; so is one of
// rows beyond the millionth, with the scales' covariates of its situations' first rows too. One
// of more situations than the file's matrices can hold is saved with its parameters alone, so that
// the file loads.
TEST(FittedChoiceModels, TooManyToKeepAreSavedWithTheirParametersAlone) {
  struct ManyCase {
    size_t rows;
    size_t first = 1;  // of the sample
    const char* command = "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,one$";
  };
  const ManyCase cases[] = {
      {400'000},
      {1'000'000},
      {1'000'400, 1'000'001},
      {1'000'400, 1'000'001, "HLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,one;Hfn=w$"},
  };
  for (const ManyCase& tested : cases) {
    SCOPED_TRACE(std::string(tested.command) + " from row " + std::to_string(tested.first));
    const size_t rows = tested.rows;
    const ScratchFolder folder;
    Session session(40'000'000);
    Vector x(rows);
    Vector w(rows);
    Vector chosen(rows);
    for (size_t i = 0; i < rows; ++i) {
      x[i] = std::sin(static_cast<double>(i));
      w[i] = 1 + std::cos(static_cast<double>(i / 4)) / 2;
      chosen[i] = i % 4 == (i / 4 + i / 12 + i / 28) % 4;
    }
    session.Run("ROWS;" + std::to_string(rows) + "$\nSAMPLE;1-" + std::to_string(rows) + "$");
    session.SetVariable("X", x);
    session.SetVariable("W", w);
    session.SetVariable("CHOSEN", chosen);
    const std::string sample =
        "SAMPLE;" + std::to_string(tested.first) + "-" + std::to_string(rows) + "$\n";
    session.Run(sample + tested.command);
    const Vector fitted = FindFittedModel(session.engine())
                              ->predictions.situations.Find("P(j)")
                              ->values(session.Estimates());
    session.Run("SAVE;File=many$\nLOAD;File=many.vsw$\n" + sample);
    const FittedModel* loaded = FindFittedModel(session.engine());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->parameters, session.Estimates());
    if (rows - tested.first > 500'000) {
      EXPECT_TRUE(loaded->predictions.empty());
      continue;
    }
    const SituationOutput* again = loaded->predictions.situations.Find("P(j)");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->values(loaded->parameters), fitted);
  }
}

// A record of an ordered outcome with one value, as a damaged project file may hold, describes no
// model, rather than one with a count of thresholds that has wrapped around.
TEST(FittedModelRecipes, DescribeNoOrderedModelOfOneOutcome) {
  for (const PredictionKind kind : {OrderedProbit, ZeroInflatedOrderedProbit,
                                    OrderedProbitWithSelection, BivariateOrderedProbit}) {
    const PredictionRecipe recipe = PredictionRecipes{PredictionRecipeTable()}.Find(kind);
    ASSERT_TRUE(recipe);
    const ModelRecord record{.kind = kind, .highest_outcome = 0, .second_highest_outcome = 0};
    EXPECT_TRUE(recipe(record, {}).empty()) << static_cast<int>(kind);
  }
}

// The slopes and curvatures that the probabilities of several outcomes give to effects are those of
// their values, by central differences. Each index is a coefficient of a regressor that is 1.
TEST(OutcomeProbabilities, HaveTheDerivativesOfTheirValues) {
  const SeriesList one{Series("ONE", Vector{1.0})};
  const auto multinomial =
      std::make_shared<MultinomialLogitDensity>(ObservedOutcomes::Codes(Series(), 3), one);
  const auto ordered = std::make_shared<OrderedDensity>(
      OrderedOutcome{.count = 4}, one, Thresholds{.per_stratum = 2}, LinkCdf::Logistic);
  const auto scaled = std::make_shared<OrderedDensity>(
      OrderedOutcome{.count = 4}, one, Thresholds{.per_stratum = 2}, LinkCdf::Normal, one);
  struct Probability {
    std::vector<LinearIndex> indexes;
    std::function<double(DensityPoint&)> formula;
    Vector at;
  };
  std::vector<Probability> cases;
  for (size_t j = 0; j < 3; ++j) {
    cases.push_back({multinomial->indexes(),
                     [=](DensityPoint& at) { return multinomial->Probability(at, j); },
                     {0.3, -0.5}});
  }
  const auto sequential =
      std::make_shared<SequentialLogitDensity>(ObservedOutcomes::Codes(Series(), 4), one);
  for (size_t j = 0; j < 4; ++j) {
    cases.push_back({sequential->indexes(),
                     [=](DensityPoint& at) { return sequential->Probability(at, j); },
                     {0.3, -0.5, 0.9}});
  }
  const auto inflated = std::make_shared<OrderedWithProbitDensity>(
      OrderedOutcome{.count = 4}, one, Thresholds{.per_stratum = 2}, Series(), one,
      ProbitRole::ZeroInflation);
  const auto pair = std::make_shared<BivariateOrderedDensity>(OrderedOutcome{.count = 3}, one,
                                                              OrderedOutcome{.count = 3}, one);
  for (size_t j = 0; j < 9; ++j) {
    cases.push_back({pair->indexes(),
                     [=](DensityPoint& at) { return pair->Probability(at, j / 3, j % 3); },
                     {0.3, -0.2, 0.9, 1.1, 0.4}});
  }
  const auto of_selected = std::make_shared<OrderedWithProbitDensity>(
      OrderedOutcome{.count = 4}, one, Thresholds{.per_stratum = 2}, Series(), one,
      ProbitRole::Selection);
  for (size_t j = 0; j < 4; ++j) {
    for (const auto& density : {inflated, of_selected}) {
      cases.push_back({density->indexes(),
                       [=](DensityPoint& at) { return density->Probability(at, j); },
                       {0.4, 0.8, 1.7, 0.3, 0.35}});
    }
  }
  // And the means of indicators of each type, of a latent variable.
  const auto indicators = std::make_shared<IndicatorsDensity>(
      SeriesList(5),
      std::vector{IndicatorModel::Linear, IndicatorModel::Probit, IndicatorModel::Logit,
                  IndicatorModel::Poisson, IndicatorModel::Censored},
      one);
  for (size_t j = 0; j < 5; ++j) {
    cases.push_back(
        {indicators->indexes(),
         [=](DensityPoint& at) { return indicators->IndicatorMean(at, j); },
         {0.3, 0.8, -0.2, -0.4, 1.2, 0, 0.1, -0.7, 0, 0.5, 0.6, 0, 0.2, 1.1, 0.4, 0.9}});
  }
  // And the mean of a regression on a sample that two probits select, of either choice.
  const PredictionRecipe selected =
      PredictionRecipes{PredictionRecipeTable()}.Find(PredictionKind::BivariateSelection);
  const Term constant(VariableId::One);
  for (const Vector& values : {Vector{1, 1}, Vector{0, 1}}) {
    const ModelRecord record{.kind = PredictionKind::BivariateSelection,
                             .index = {constant},
                             .second_index = {constant},
                             .third_index = {constant},
                             .outcome_values = values};
    const IndexPrediction mean = selected(record, {one[0], one[0], one[0]}).mean();
    cases.push_back({mean.indexes, mean.formula, {0.3, 0.5, -0.4, 0.2, -0.6, 0.35}});
  }
  const auto misreported = std::make_shared<MisreportingDensity>(Series(), one, one, one);
  for (size_t j = 0; j < MisreportingDensity::kOutcomes; ++j) {
    cases.push_back({misreported->indexes(),
                     [=](DensityPoint& at) { return misreported->Probability(at, j); },
                     {0.4, -0.2, 0.3, 0.6, 1.3, 2.1, 0.7, -0.5, 0.2, 0.8, -0.1}});
  }
  for (size_t share = 0; share <= static_cast<size_t>(MisreportingShare::GivenMisreporter);
       ++share) {
    for (const size_t j : {1, 2, 3}) {
      cases.push_back({misreported->indexes(),
                       [=](DensityPoint& at) {
                         return misreported->Probability(at, j,
                                                         static_cast<MisreportingShare>(share));
                       },
                       {0.4, -0.2, 0.3, 0.6, 1.3, 2.1, 0.7, -0.5, 0.2, 0.8, -0.1}});
    }
  }
  // And the outputs beside the mean that read the outcome of the row: of a frontier and a duration.
  const Series y("Y", Vector{0.3});
  // Of each, the parameters at which they are checked: b, then of the frontiers the mean's d,
  // lambda and 1 / sigma, or theta, sv and the variance functions' d and g, or d, gamma and
  // sigma^2, or t, ln sv, rho and the probit's coefficient.
  const std::pair<PredictionKind, Vector> readers[] = {
      {PredictionKind::HalfNormalFrontier, {0.2, 1.3, 0.9}},
      {PredictionKind::TruncatedNormalFrontier, {0.2, 0.4, 1.3, 1.1}},
      {PredictionKind::ExponentialFrontier, {0.2, 1.3, 0.9, 0.1, -0.2}},
      {PredictionKind::BatteseCoelliFrontier, {0.2, 0.4, 0.3, 1.1}},
      {PredictionKind::RayleighFrontier, {0.2, -0.4, 0.3, 0.2, -0.1}},
      {PredictionKind::SelectionFrontier, {0.2, 0.1, -0.3, 0.4, 0.5}},
      {PredictionKind::WeibullHazard, {0.1, 0.2, -0.3, 0.8}},
      {PredictionKind::LoglogisticHazard, {0.1, 0.2, -0.3, 0.8}},
  };
  for (const auto& [kind, at] : readers) {
    using enum PredictionKind;
    const bool frontier = kind != WeibullHazard && kind != LoglogisticHazard;
    ModelRecord record{.kind = kind, .index = {constant}, .outcome = constant};
    SeriesList inputs{one[0]};
    if (kind == TruncatedNormalFrontier || kind == BatteseCoelliFrontier) {
      record.third_index = {constant};
      inputs.push_back(one[0]);
    }
    if (kind == ExponentialFrontier) {
      record.first_variance = {constant};
      record.second_variance = {constant};
      inputs.insert(inputs.end(), {one[0], one[0]});
    }
    if (kind == SelectionFrontier) {
      // The probit's index follows t, ln sv and rho.
      record.second_index = {constant};
      inputs.push_back(one[0]);
    }
    if (kind == RayleighFrontier) {
      // Each list begins with the scale's constant.
      record.first_variance = {constant, constant};
      record.second_variance = {constant, constant};
      inputs.insert(inputs.end(), {one[0], one[0], one[0], one[0]});
    }
    inputs.push_back(y);
    if (!frontier) {
      // Each index has its variable, as this check's indexes must: b, d, g and sigma.
      record.second_index = {constant};
      record.first_variance = {constant};
      inputs.insert(inputs.begin(), {one[0], one[0]});
      record.ancillary = {1, kind == WeibullHazard ? 2.0 : 1.0};
    }
    const Predictions predictions =
        PredictionRecipes{PredictionRecipeTable()}.Find(kind)(record, inputs);
    for (const char* name :
         frontier ? std::array{"E[u|e]", "Efficiency"} : std::array{"Hazard", "S(t)"}) {
      const IndexPrediction* output = predictions.Find(name);
      ASSERT_TRUE(output) << name;
      cases.push_back({output->indexes, output->formula, at});
    }
  }
  // And those of a duration under a normal effect, whose median is where the mixture's survival
  // is 1/2: of the Weibull and of the log-logistic.
  for (const double form : {2.0, 1.0}) {
    const ModelRecord record{.kind = PredictionKind::WeibullHazard,
                             .index = {constant},
                             .second_index = {constant},
                             .first_variance = {constant},
                             .outcome = constant,
                             .ancillary = {1, form, 12}};
    const Predictions predictions = PredictionRecipes{PredictionRecipeTable()}.Find(
        PredictionKind::WeibullHazard)(record, {one[0], one[0], one[0], y});
    for (const char* name : {"Median T", "Hazard", "S(t)"}) {
      const IndexPrediction* output = predictions.Find(name);
      ASSERT_TRUE(output) << name;
      cases.push_back({output->indexes, output->formula, {0.1, 0.2, -0.3, 0.8, 0.6}});
    }
  }
  // And the mean of counts whose effects have the beta distribution.
  {
    const ModelRecord record{.kind = PredictionKind::BetaEffectsCount, .index = {constant}};
    const IndexPrediction mean = PredictionRecipes{PredictionRecipeTable()}
                                     .Find(PredictionKind::BetaEffectsCount)(record, {one[0]})
                                     .mean();
    cases.push_back({mean.indexes, mean.formula, {0.3, 4, 3}});
  }
  // And the mean of counts over three latent classes with a split of extra zeros.
  {
    const ModelRecord record{.kind = PredictionKind::LatentClassCount,
                             .index = {constant},
                             .second_index = {constant},
                             .third_index = {constant},
                             .ancillary = {3, 1}};
    const IndexPrediction mean =
        PredictionRecipes{PredictionRecipeTable()}
            .Find(PredictionKind::LatentClassCount)(record, {one[0], one[0], one[0]})
            .mean();
    cases.push_back({mean.indexes, mean.formula, {0.3, -0.2, 0.1, 0.5, 0.2, 0.3, 0.5, 0.4}});
  }
  // And those of random thresholds, coefficients and variance over three draws, and of one effect
  // in both thresholds: b, alpha, sigma_mu, delta, sigma_beta, gamma, tau.
  for (const bool common : {false, true}) {
    const Matrix points =
        common ? Matrix(3, 3, {0.3, -1.1, 0.5, 1.2, 0.4, -0.7, -0.6, 0.9, 1.4})
               : Matrix(3, 4, {0.3, -1.1, 0.5, 0.8, 1.2, 0.4, -0.7, -0.2, -0.6, 0.9, 1.4, -1.3});
    const ModelRecord record{
        .kind = PredictionKind::RandomThresholdsOrdered,
        .index = {constant},
        .second_index = {constant},
        .first_variance = {constant},
        .highest_outcome = 3,
        .draws = points,
        .random_thresholds = StoredRandomThresholds{.link = static_cast<size_t>(LinkCdf::Logistic),
                                                    .common_effect = common,
                                                    .random_coefficients = true,
                                                    .random_variance = true}};
    const Predictions predictions = PredictionRecipes{PredictionRecipeTable()}.Find(
        PredictionKind::RandomThresholdsOrdered)(record, {one[0], one[0], one[0]});
    ASSERT_EQ(predictions.outputs.size(), 4);
    for (const PredictedOutput& output : predictions.outputs) {
      cases.push_back({output.function.indexes,
                       output.function.formula,
                       {0.4, -0.3, 0.2, 0.5, 0.6, 0.3, 0.7, -0.2, 0.4}});
    }
  }
  for (size_t j = 0; j < 4; ++j) {
    cases.push_back({ordered->indexes(),
                     [=](DensityPoint& at) { return ordered->Probability(at, j); },
                     {0.4, 0.8, 1.7}});
    cases.push_back({scaled->indexes(),
                     [=](DensityPoint& at) { return scaled->Probability(at, j); },
                     {0.4, -0.3, 0.8, 1.7}});
  }
  constexpr double kStep = 1e-5;
  for (const Probability& tested : cases) {
    const size_t n = tested.at.size();
    const auto local = [&](VectorView b) {
      IndexBatch batch(tested.indexes, b, {0, 1});
      double value = 0;
      batch.Evaluate(tested.formula, {&value, 1}, true);
      Matrix derivatives(n + 1, n);
      for (size_t m = 0; m < n; ++m) {
        derivatives(0, m) = batch.first()(m, 0);
        for (size_t k = 0; k < n; ++k) derivatives(k + 1, m) = batch.second(k, m)[0];
      }
      return std::pair{value, derivatives};
    };
    const auto [value, derivatives] = local(tested.at);
    for (size_t m = 0; m < n; ++m) {
      Vector up = tested.at, down = tested.at;
      up[m] += kStep;
      down[m] -= kStep;
      const auto [up_value, up_derivatives] = local(up);
      const auto [down_value, down_derivatives] = local(down);
      EXPECT_NEAR(derivatives(0, m), (up_value - down_value) / (2 * kStep), 1e-8);
      for (size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(derivatives(k + 1, m),
                    (up_derivatives(0, k) - down_derivatives(0, k)) / (2 * kStep), 1e-7);
      }
    }
  }
}

// A model that predicts from rows it names by their place (its situations, its groups) is dropped
// when SORT or REORDER moves the rows under it; one that reads only each row's own variables stays
// kept, and so does any model when the rows were already in order.
TEST_F(FittedModels, MovingRowsDropsOnlyAModelTiedToThem) {
  SetChoices();
  const struct {
    const char* command;
    bool kept;
  } cases[] = {
      {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one$", false},
      {"TOBIT;Lhs=yt;Rhs=x,z;Pds=4;FEM$", false},
      {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4$", false},
      {"FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4;PDE$", true},  // a(i) at their mean
      {"PROBIT;Lhs=yb;Rhs=one,x,z$", true},
      {"POISSON;Lhs=yc;Rhs=x,z;Pds=4;FEM$", true},  // predicts at the mean constant
  };
  // Each moves the rows, and then puts them back: REORDER;Pds=100 undoes REORDER;Pds=4 on 400 rows.
  const struct {
    const char* moves;
    const char* back;
  } movers[] = {{"SORT;Lhs=w;Rhs=x,z,row$", "SORT;Lhs=row;Rhs=w,x,z$"},
                {"REORDER;Pds=4$", "REORDER;Pds=100$"}};
  for (const auto& mover : movers) {
    for (const auto& tested : cases) {
      SCOPED_TRACE(std::string(tested.command) + " " + mover.moves);
      session.Run(std::string(tested.command) + "\nCREATE;row=Trn(1,1)$\nSORT;Lhs=row$");
      ASSERT_TRUE(FindFittedModel(session.engine()));
      EXPECT_EQ(session.Errors(mover.moves), tested.kept ? std::vector<int>{} : std::vector{794});
      EXPECT_EQ(FindFittedModel(session.engine()) != nullptr, tested.kept);
      session.Run(mover.back);
    }
  }
}

// A panel model's groups are the rows that it was fitted to: made again by LOAD it predicts them
// where the sample is those rows, and nothing over as many other rows, which would take other
// groups' constants. Rows added below (APPEND) and variables beside (IMPORT) leave it as it was,
// and a choice model predicts its own situations whatever the sample.
TEST_F(FittedModels, AModelTiedToRowsPredictsItsOwnRowsAgain) {
  SetChoices();
  session.Run("EXPORT;x,z,w,yt,yf,chosen;File=\"rows.csv\"$");
  const auto first_prediction = [](const FittedModel& model) {
    if (const SituationOutput* p = model.predictions.situations.Find("P(j)")) {
      return p->values(model.parameters);
    }
    return model.predictions.empty()
               ? Vector()
               : model.predictions.mean().ForEachObservation(model.parameters);
  };
  const struct {
    const char* command;
    bool of_groups;  // whether a model of groups predicts after it
  } changes[] = {
      {"SAMPLE;201-400$", false},
      {"APPEND;File=\"rows.csv\";Nvar=6;Nobs=400;Names=x,z,w,yt,yf,chosen$", true},
      {"IMPORT;File=\"rows.csv\"$\nSAMPLE;1-200$", true},
      {"REJECT;x>1$\nSAMPLE;1-200$", true},
  };
  for (const char* fit :
       {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=x,z,one$", "TOBIT;Lhs=yt;Rhs=x,z;Pds=4;FEM$",
        "FRONTIER;Lhs=yf;Rhs=one,x,z;Panel;Pds=4$"}) {
    for (const auto& [command, of_groups] : changes) {
      SCOPED_TRACE(std::string(fit) + " " + command);
      session.Run(std::string("SAMPLE;1-200$\n") + fit);
      const FittedModel* fitted = FindFittedModel(session.engine());
      ASSERT_TRUE(fitted);
      const bool is_choice = fitted->record.situations.has_value();
      const Vector as_fitted = first_prediction(*fitted);
      ASSERT_FALSE(as_fitted.empty());
      EXPECT_THAT(session.Errors(command), testing::Not(testing::Contains(794)));
      session.Run("SAVE;File=fitted$\nLOAD;File=fitted.vsw$");
      const FittedModel* loaded = FindFittedModel(session.engine());
      ASSERT_TRUE(loaded);
      if (is_choice || of_groups) {
        EXPECT_THAT(first_prediction(*loaded), Pointwise(DoubleNear(1e-12), as_fitted));
      } else {
        EXPECT_TRUE(loaded->predictions.empty());
      }
    }
  }
}

}  // namespace
}  // namespace rorode
