// The covariance of a fixed-effects model's estimates, clustered by group if asked.

#include "panel_mixtures/fixed_effects/panel_covariance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choice/binary/binary_model.h"
#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/frontier/frontier_model.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/survival/parametric_survival_model.h"
#include "criteria/delta_method.h"
#include "criteria/index_prediction.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_covariance.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_effects.h"
#include "panel_mixtures/fixed_effects/panel_fit.h"
#include "panel_mixtures/fixed_effects/panel_fitted_values.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_listing.h"
#include "panel_mixtures/fixed_effects/panel_report.h"
#include "panel_mixtures/fixed_effects/panel_results.h"
#include "panel_mixtures/fixed_effects/panel_start.h"
#include "panel_mixtures/fixed_effects/selection_panel.h"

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
