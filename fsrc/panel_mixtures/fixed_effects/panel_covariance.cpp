// The covariance of a fixed-effects model's estimates, clustered by group if asked.

#include "panel_mixtures/fixed_effects/panel_covariance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "format/format.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_start.h"

namespace rorode {
namespace {

// The normal regression with the mean exp(x'b + a) is fitted by least squares: its criterion is
// -SS / 2, without the variance.
bool IsLeastSquares(const PanelKind& kind) {
  return kind.family == PanelFamily::Loglinear && kind.size_family == SizeFamily::ExponentialMean;
}

// Its variance s^2 = SS / (N - G - K), with the degrees of freedom that the constants use, and its
// ln L, that of the normal at the variance SS / N.
struct LeastSquaresScale {
  double observations = 0;
  double variance = 0;

  double LogLikelihood(double criterion) const {
    constexpr double kGaussianConstant = 2.837877066409345;  // 1 + ln 2 pi
    return -0.5 * observations * (std::log(-2 * criterion / observations) + kGaussianConstant);
  }
};

LeastSquaresScale LeastSquaresScaleOf(const PanelData& data, const GroupConstantsFit& fit) {
  const double n = static_cast<double>(data.sample.size());
  const double freedom =
      n - static_cast<double>(fit.groups_used) - static_cast<double>(data.sample.x.size());
  return {n, -2 * fit.log_likelihood / std::max(1.0, freedom)};
}

}  // namespace

PanelCovariance PanelCovarianceOf(Engine& engine, const ModelOptions& options,
                                  const PanelData& data, const GroupConstantsFit& pooled,
                                  const GroupConstantsFit& fit) {
  const PanelKind& kind = data.kind;
  PanelCovariance result{.log_likelihood = fit.log_likelihood,
                         .start_log_likelihood = fit.start_log_likelihood,
                         .pooled_log_likelihood = pooled.log_likelihood};
  bool& clustered = result.clustered;
  clustered = options.covariance.cluster_switch || options.covariance.cluster.given();
  if (clustered && kind.family == PanelFamily::Frontier) {
    ReportWarning(engine, Message::ClusterCorrectionNotSupported,
                  "Cluster correction is not supported for this model");
    clustered = false;
  }
  SymmetricMatrix& covariance = result.covariance;
  covariance = fit.covariance;
  if (clustered && fit.groups_used > 1) {
    const double groups = static_cast<double>(fit.groups_used);
    covariance = SandwichProduct(covariance, groups / (groups - 1) * fit.group_scores);
  }
  // The first step's block, with no covariance with the rest.
  const std::vector<bool> held = HeldOf(data);
  for (size_t i = 0; i < held.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) {
      if (held[i] && held[j]) covariance(i, j) = pooled.covariance(i, j);
    }
  }
  if (IsLeastSquares(kind)) {
    const LeastSquaresScale scale = LeastSquaresScaleOf(data, fit);
    if (!clustered) covariance = scale.variance * covariance;
    result.log_likelihood = scale.LogLikelihood(fit.log_likelihood);
    result.start_log_likelihood = scale.LogLikelihood(fit.start_log_likelihood);
    result.pooled_log_likelihood = scale.LogLikelihood(pooled.log_likelihood);
    result.notes.push_back(
        format::Text("('Estimate of sigma(epsilon)  =',F10.7)", std::sqrt(scale.variance)));
  }
  return result;
}

}  // namespace rorode
