// What a fixed-effects model stores: its scalars, MU, ALPHAFE and the model that PARTIALS takes.

#include "panel_mixtures/fixed_effects/panel_results.h"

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

// What ALPHAFE holds for a group whose constant cannot be estimated, by the side it runs off to.
constexpr double kInestimableConstant = 1e10;

// One row a group: its constant on the scale of the data, or +-1e10 where it runs off.
Matrix ConstantsMatrix(const PanelData& data, const GroupConstantsFit& fit, double scale) {
  const GroupLayout& groups = data.sample.groups;
  Matrix constants(groups.size(), 1);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (data.estimable[g]) {
      constants(g, 0) = fit.constants[g] * scale;
    } else {
      constants(g, 0) = data.runs_up[g] ? kInestimableConstant : -kInestimableConstant;
    }
  }
  return constants;
}

}  // namespace

void AddStoredResults(ModelReport& report, const ModelOptions& options, const PanelData& data,
                      const GroupConstantsFit& fit, const SymmetricMatrix& covariance,
                      const Reported& reported, const Reported& shown,
                      const std::optional<FrontierScales>& scales) {
  const PanelKind& kind = data.kind;
  report.scalars.kreg = kind.heteroscedastic ? data.frontier_x.size() : data.sample.x.size();
  report.scalars.others.push_back({"NGROUP", static_cast<double>(data.sample.groups.size())});
  if (kind.family == PanelFamily::Limited ||
      (kind.family == PanelFamily::Survival && !kind.exponential_survival())) {
    report.scalars.s = reported.estimates.back();
  }
  if (kind.family == PanelFamily::Linear) report.scalars.s = shown.constant_scale;
  if (scales) {
    const size_t k = data.sample.x.size();
    if (kind.exponential) {
      report.scalars.theta = NamedValue{"THETA", reported.estimates[k + 1]};
    } else if (!kind.heteroscedastic) {
      report.scalars.s = reported.estimates[reported.estimates.size() - 2];
      report.scalars.lmda = NamedValue{"LMDA", reported.estimates.back()};
    } else {
      // As the pooled frontier with ;Het keeps it: the ratio of the averaged scales.
      report.scalars.lmda = NamedValue{"LMDA", scales->u / scales->v};
    }
    report.scalars.others.push_back({"SIGMAU", scales->u});
    report.scalars.others.push_back({"SIGMAV", scales->v});
    // The maximum likelihood of the true fixed effects, which the method of moments would have
    // replaced had it broken down.
    if (!kind.truncated && !kind.heteroscedastic) {
      report.scalars.others.push_back({"WRNGSKEW", 0});
      report.scalars.others.push_back({"TFEMLE", 1});
    }
  }
  if (kind.family == PanelFamily::Loglinear) {
    const char* name = kind.size_family == SizeFamily::Gamma             ? "PGAMMA"
                       : kind.size_family == SizeFamily::Weibull         ? "PWEIBULL"
                       : kind.size_family == SizeFamily::InverseGaussian ? "PNVGAUSS"
                                                                         : nullptr;
    if (name) report.scalars.lmda = NamedValue{name, reported.estimates.back()};
  }
  if (kind.family == PanelFamily::Ordered) {
    const size_t k = data.sample.x.size();
    Matrix thresholds(data.outcome_count - 2, 1);
    for (size_t j = 0; j + 2 < data.outcome_count; ++j)
      thresholds(j, 0) = reported.estimates[k + j];
    report.matrices.push_back({"MU", thresholds});
  }
  report.matrices.push_back({"ALPHAFE", ConstantsMatrix(data, fit, reported.constant_scale)});
  const MeanConstantModel at_mean = WithMeanConstant(data, fit, covariance);
  report.fitted = MeanConstantFittedModel(options, data, at_mean);
}

}  // namespace rorode
