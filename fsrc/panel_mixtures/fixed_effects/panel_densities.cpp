// The densities of the fixed-effects panel kinds, over the regressors that the group constants
// leave.
#include <array>
#include <cassert>
#include <cstddef>
#include <memory>
#include <span>

#include "count_survival/counts/loglinear.h"
#include "criteria/likelihood.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/panel_data.h"

namespace rorode {
namespace {

// A density of ln t = mu + sigma w in u = mu / sigma and theta = 1 / sigma, its first index and its
// last; the others pass through. With the group constants in u the search is that of a concave
// function for the Weibull, lognormal and loglogistic forms, which it is not in (mu, sigma).
class ReciprocalScaleDensity : public Density {
 public:
  explicit ReciprocalScaleDensity(std::shared_ptr<const Density> inner)
      : Density(inner->indexes()), inner_(std::move(inner)) {
    assert(indexes().size() >= 2 && indexes().size() <= Derivatives::kMostIndexes);
  }

  bool has_hessian() const override { return inner_->has_hessian(); }
  void Check(VectorView b) const override {
    RequirePositiveScale(b.back());
    Vector at(b.begin(), b.end());
    const size_t k = inner_->indexes().front().parameter_count();
    for (size_t j = 0; j < k; ++j) at[j] /= b.back();
    at.back() = 1 / b.back();
    inner_->Check(at);
  }

  double LogDensity(DensityPoint& at) const override {
    const size_t count = indexes().size();
    FreePoint inner(count, at.observation(), at.wants_second());
    for (size_t m = 0; m < count; ++m) inner.index(m) = at.index(m);
    const double sigma = 1 / at.index(count - 1);
    inner.index(0) = at.index(0) * sigma;
    inner.index(count - 1) = sigma;
    const double value = inner_->LogDensity(inner.Clear());
    Derivatives d{count, inner.index(0), sigma};
    for (size_t m = 0; m < count; ++m) {
      d.first[m] = inner.first(m);
      for (size_t n = 0; n <= m; ++n) d.second[Place(m, n)] = inner.second(m, n);
    }
    d.ToReciprocalScale(at.wants_second());
    for (size_t m = 0; m < count; ++m) {
      at.first(m) = d.first[m];
      if (!at.wants_second()) continue;
      for (size_t n = 0; n <= m; ++n) at.second(m, n) = d.second[Place(m, n)];
    }
    return value;
  }

  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override {
    const size_t count = indexes().size();
    const size_t last = count - 1;
    Matrix& indexes = batch.indexes();
    for (size_t t = 0; t < batch.size(); ++t) {
      indexes(last, t) = 1 / indexes(last, t);
      indexes(0, t) *= indexes(last, t);
    }
    inner_->LogDensities(batch, values, wants_second);
    Matrix& first = batch.first();
    for (size_t t = 0; t < batch.size(); ++t) {
      Derivatives d{count, indexes(0, t), indexes(last, t)};
      for (size_t m = 0; m < count; ++m) {
        d.first[m] = first(m, t);
        if (!wants_second) continue;
        for (size_t n = 0; n <= m; ++n) d.second[Place(m, n)] = batch.second(m, n)[t];
      }
      d.ToReciprocalScale(wants_second);
      for (size_t m = 0; m < count; ++m) {
        first(m, t) = d.first[m];
        if (!wants_second) continue;
        for (size_t n = 0; n <= m; ++n) batch.second(m, n)[t] = d.second[Place(m, n)];
      }
      indexes(0, t) /= indexes(last, t);
      indexes(last, t) = 1 / indexes(last, t);
    }
  }

 private:
  static size_t Place(size_t m, size_t n) { return m * (m + 1) / 2 + n; }  // n <= m

  // The derivatives of ln f in (mu, ..., sigma), turned into those in (u, ..., theta) by the chain
  // rule: mu = u sigma and sigma = 1 / theta, so d mu / du = sigma, d mu / d theta = -mu sigma,
  // d sigma / d theta = -sigma^2, d2 mu / du d theta = -sigma^2, d2 mu / d theta2 = 2 mu sigma^2
  // and d2 sigma / d theta2 = 2 sigma^3.
  struct Derivatives {
    Derivatives(size_t count, double mu, double sigma) : count(count), mu(mu), sigma(sigma) {}

    void ToReciprocalScale(bool with_second) {
      const size_t last = count - 1;
      const double f_mu = first[0];
      const double f_sigma = first[last];
      if (with_second) {
        const double f_mu_mu = second[Place(0, 0)];
        const double f_mu_sigma = second[Place(last, 0)];
        const double f_sigma_sigma = second[Place(last, last)];
        for (size_t m = 1; m < last; ++m) {
          const double f_mu_m = second[Place(m, 0)];
          const double f_sigma_m = second[Place(last, m)];
          second[Place(m, 0)] = sigma * f_mu_m;
          second[Place(last, m)] = -sigma * (mu * f_mu_m + sigma * f_sigma_m);
        }
        second[Place(0, 0)] = sigma * sigma * f_mu_mu;
        second[Place(last, 0)] = -sigma * sigma * (mu * f_mu_mu + sigma * f_mu_sigma + f_mu);
        second[Place(last, last)] =
            sigma * sigma *
            (mu * mu * f_mu_mu + 2 * mu * sigma * f_mu_sigma + sigma * sigma * f_sigma_sigma +
             2 * mu * f_mu + 2 * sigma * f_sigma);
      }
      first[0] = sigma * f_mu;
      first[last] = -sigma * (mu * f_mu + sigma * f_sigma);
    }

    static constexpr size_t kMostIndexes = 8;
    std::array<double, kMostIndexes> first{};
    std::array<double, kMostIndexes*(kMostIndexes + 1) / 2> second{};  // packed, (m, n) with n <= m
    size_t count;
    double mu;
    double sigma;
  };

  std::shared_ptr<const Density> inner_;
};

}  // namespace

// The density of the kind, over these regressors.
std::shared_ptr<const Density> MakeDensity(const PanelData& data, const SeriesList& x) {
  const PanelKind& kind = data.kind;
  const Series& y = data.sample.y();
  switch (kind.family) {
    case PanelFamily::Binary:
      return std::make_shared<const BinaryDensity>(y, x, kind.link);
    case PanelFamily::Count:
      if (data.count_model) {
        CountModel model = *data.count_model;
        model.x = x;
        return CountDensityOf(model);
      }
      if (kind.negative_binomial) {
        return std::make_shared<const NegativeBinomialDensity>(y, x, data.log_exposure);
      }
      return std::make_shared<const PoissonDensity>(y, x, data.log_exposure);
    case PanelFamily::Limited:
    case PanelFamily::Linear:
      return std::make_shared<const OlsenDensity>(*data.limited, x);
    case PanelFamily::Ordered:
      return std::make_shared<const OrderedDensity>(
          OrderedOutcome{.count = data.outcome_count, .y = y}, x,
          Thresholds{.per_stratum = data.outcome_count - 2}, kind.link);
    case PanelFamily::Loglinear:
      return std::make_shared<const SizeDistributionDensity>(
          kind.size_family, x, SizeDistributionDensity::Data{.y = y, .trials = data.trials});
    case PanelFamily::Survival: {
      auto density = std::make_shared<const ParametricSurvivalDensity>(
          kind.exponential_survival() ? SurvivalForm::Weibull : kind.survival_form, data.spells, x,
          SeriesList{}, SeriesList{}, false, LinkCdf::Normal);
      if (!kind.location_scale_survival()) return density;
      return std::make_shared<const ReciprocalScaleDensity>(std::move(density));
    }
    case PanelFamily::Frontier: {
      FrontierData frontier{.y = y, .x = x, .sign = data.sign};
      if (kind.truncated)
        return std::make_shared<const TruncatedFrontierDensity>(frontier, data.mean);
      if (kind.heteroscedastic) {
        frontier.x = data.frontier_x;
        return std::make_shared<const VarianceFirstFrontierDensity>(frontier, x);
      }
      if (kind.exponential) {
        return std::make_shared<const ExponentialFrontierDensity>(frontier, SeriesList{},
                                                                  SeriesList{});
      }
      return std::make_shared<const HalfNormalFrontierDensity>(frontier);
    }
  }
  return nullptr;
}

}  // namespace rorode
