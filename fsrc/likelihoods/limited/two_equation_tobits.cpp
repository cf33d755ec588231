#include "likelihoods/limited/two_equation_tobits.h"

#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "likelihoods/limited/normal_terms.h"
#include "numerics/cross_products.h"

namespace rorode {
namespace {

class JointTobitDensity : public Density {
 public:
  JointTobitDensity(const EstimationSample& sample, double variance)
      : Density({sample.x, sample.z, LinearIndex::Scalar(), LinearIndex::Scalar()}),
        y_(sample.y()),
        w_(sample.lhs[1]),
        variance_(variance) {}

  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }

  double LogDensity(DensityPoint& at) const override {
    const double y = y_[at.observation()];
    return Differentiate<4>(at, [&](auto xb, auto zp, auto theta, auto omega) {
      const auto e = w_[at.observation()] - zp;
      // The observation's share of the concentrated likelihood, and of its slope.
      auto regression = Square(e) / (-2 * variance_);
      regression.value = -0.5 * std::log(variance_);
      const auto mean = xb + theta * e;
      return regression + (y > 0 ? LogNormalDensity(y, mean, omega) + kLogRootTwoPi
                                 : LogNormalCdf(-mean / omega));
    });
  }

 private:
  Series y_;
  Series w_;
  double variance_;
};

}  // namespace

TileFunction JointTobitLikelihood::At(VectorView b) const {
  const Vector e =
      Residuals(sample_.lhs[1], ViewsOf(sample_.z), b.subspan(sample_.x.size(), sample_.z.size()));
  const double variance = sample_.Mean(ElementProduct(e, e));
  const auto at_variance =
      std::make_shared<IndexLikelihood>(sample_, JointTobitDensity(sample_, variance));

  // The variance is concentrated out, so each unit's scores are taken net of their regression on
  // the unit's score of the variance: their outer product is then, inverted, the block of the
  // parameters in the inverse outer product of the whole likelihood, in which the variance is
  // estimated too, and not the one in which it is known. Their sum is the same, since that of the
  // variance's scores is zero.
  auto variance_scores = std::make_shared<Vector>(e.size());
  for (size_t i = 0; i < e.size(); ++i) (*variance_scores)[i] = (e[i] * e[i] / variance - 1) / 2;
  const SeriesList scores = ScoresAt(*at_variance, b);
  double information = 0;
  auto projection = std::make_shared<Vector>(scores.size());
  for (size_t i = 0; i < e.size(); ++i) {
    const double weighted = sample_.weight(i) * (*variance_scores)[i];
    information += weighted * (*variance_scores)[i];
    for (size_t j = 0; j < scores.size(); ++j) (*projection)[j] += weighted * scores[j][i];
  }
  if (information > 0) *projection *= 1 / information;
  return [at_variance, variance_scores, projection, fill = at_variance->At(b)](Tile& tile) {
    fill(tile);
    if (tile.gradient_added) return;
    for (size_t j = 0; j < tile.scores.size(); ++j) {
      for (size_t t = 0; t < tile.units.size(); ++t) {
        tile.scores[j][t] -= (*projection)[j] * (*variance_scores)[tile.units.begin + t];
      }
    }
  };
}

BivariateTobitDensity::BivariateTobitDensity(Kind kind, Series y1, SeriesList x1, Series y2,
                                             SeriesList x2)
    : Density({std::move(x1), std::move(x2), LinearIndex::Scalar(), LinearIndex::Scalar(),
               LinearIndex::Scalar()}),
      kind_(kind),
      y1_(std::move(y1)),
      y2_(std::move(y2)) {}

void BivariateTobitDensity::Check(VectorView b) const {
  const VectorView last = b.last(3);
  RequireCorrelation(last[2]);
  RequirePositiveScale(std::min(last[0], last[1]));
}

double BivariateTobitDensity::LogDensity(DensityPoint& at) const {
  const double y1 = y1_[at.observation()];
  const double y2 = y2_[at.observation()];
  return Differentiate<5>(at, [&](auto m1, auto m2, auto s1, auto s2, auto rho) {
    if (y1 > kLimit) {
      const auto e1 = (y1 - m1) / s1;
      return LogNormalDensity(y1, m1, s1) +
             (y2 > kLimit ? LogNormalDensity(y2, m2 + rho * s2 * e1, s2 * Sqrt(1 - Square(rho)))
                          : LogConditionalCdf(-m2 / s2, e1, rho));
    }
    if (kind_ == Kind::Nested) return LogNormalCdf(-m1 / s1);
    if (y2 <= kLimit) return LogOfProbability(BivariateNormalCdf(-m1 / s1, -m2 / s2, rho));
    return LogNormalDensity(y2, m2, s2) + LogConditionalCdf(-m1 / s1, (y2 - m2) / s2, rho);
  });
}

std::vector<LinearIndex> HurdleEquations::indexes() const {
  const auto scalar_if = [](bool present) {
    return present ? LinearIndex::Scalar() : LinearIndex(SeriesList());
  };
  return {x,      LinearIndex::Scalar(), variance,
          hurdle, scalar_if(correlated), scalar_if(transformed)};
}

void DoubleHurdleDensity::Check(VectorView b) const {
  RequirePositiveScale(b[equations_.x.size()]);
  if (equations_.correlated) RequireCorrelation(b[equations_.rho_place()]);
}

double DoubleHurdleDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const bool has_hurdle = !equations_.hurdle.empty();
  return Differentiate<6>(at, [&](auto xb, auto scale, auto wg, auto za, auto rho, auto theta) {
    const auto sigma = ScaledSigma(scale, wg);
    using Outcome = decltype(TransformOutcome(y, theta));
    const Outcome g = y > 0 ? TransformOutcome(y, theta) : Outcome{};
    if (!has_hurdle) return TransformedTobitLogDensity(y, g, xb, sigma);
    if (y > 0) {
      const auto e = TransformedResidual(g, xb, sigma);
      return LogTransformedDensity(g, e, Log(sigma)) + LogConditionalCdf(za, -e, rho);
    }
    // A zero means that the amount is negative, or that it is positive and the hurdle is not
    // passed.
    const auto k = xb / sigma;
    if (!equations_.correlated) {
      return LogSumExp(LogNormalCdf(-k), LogNormalCdf(k) + LogNormalCdf(-za));
    }
    return LogOfProbability(Cdf(LinkCdf::Normal, -k) + BivariateNormalCdf(k, -za, -rho));
  });
}

}  // namespace rorode
