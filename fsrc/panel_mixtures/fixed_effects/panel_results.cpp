// What a fixed-effects model stores: its scalars, MU, ALPHAFE and the model that PARTIALS takes.

#include "panel_mixtures/fixed_effects/panel_results.h"

#include <optional>

#include "common/model_options.h"
#include "estimation/results/model_report.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_effects.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_report.h"

namespace rorode {
namespace {

// What ALPHAFE holds for a group whose constant cannot be estimated, by the side it runs off to.
constexpr double kInestimableConstant = 1e10;

// Of each group of the sample: its constant on the scale of the data, or +-1e10 where it runs off.
Vector SampleGroupConstants(const PanelData& data, const GroupConstantsFit& fit, double scale) {
  Vector constants(data.sample.groups.size());
  for (size_t g = 0; g < constants.size(); ++g) {
    constants[g] = data.estimable[g] ? fit.constants[g] * scale
                   : data.runs_up[g] ? kInestimableConstant
                                     : -kInestimableConstant;
  }
  return constants;
}

// One row a group of the panel, as above; a group without a usable row holds -1e10.
Matrix ConstantsMatrix(const PanelData& data, VectorView of_sample) {
  Matrix constants(data.panel_group_count(), 1);
  auto without_rows = data.groups_without_rows.begin();
  size_t g = 0;
  for (size_t row = 0; row < constants.rows(); ++row) {
    if (without_rows != data.groups_without_rows.end() && *without_rows == row) {
      constants(row, 0) = -kInestimableConstant;
      ++without_rows;
    } else {
      constants(row, 0) = of_sample[g++];
    }
  }
  return constants;
}

}  // namespace

void AddStoredResults(Engine& engine, ModelReport& report, const ModelOptions& options,
                      const PanelData& data, const GroupConstantsFit& fit,
                      const SymmetricMatrix& covariance, const Reported& reported,
                      const Reported& shown, const std::optional<FrontierScales>& scales) {
  const PanelKind& kind = data.kind;
  const ParameterLayout layout = PanelLayout(data);
  const auto value = [&](BlockRole role) { return layout.range(role).of(reported.estimates)[0]; };
  report.scalars.others.push_back({"NGROUP", static_cast<double>(data.panel_group_count())});
  if (kind.family == PanelFamily::Limited ||
      (kind.family == PanelFamily::Survival && !kind.exponential_survival())) {
    report.scalars.s = value(BlockRole::Scale);
  }
  if (kind.family == PanelFamily::Linear) report.scalars.s = shown.constant_scale;
  if (scales) {
    if (kind.exponential) {
      report.scalars.theta = NamedValue{"THETA", value(BlockRole::Dispersion)};
    } else if (!kind.heteroscedastic) {
      report.scalars.s = value(BlockRole::Scale);
      report.scalars.lmda = NamedValue{"LMDA", value(BlockRole::Dispersion)};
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
    if (name) report.scalars.lmda = NamedValue{name, value(BlockRole::Dispersion)};
  }
  if (kind.family == PanelFamily::Ordered) {
    report.matrices.push_back(
        {"MU", Matrix::Column(layout.range(BlockRole::Thresholds).of(reported.estimates))});
  }
  const Vector constants = SampleGroupConstants(data, fit, reported.constant_scale);
  report.matrices.push_back({"ALPHAFE", ConstantsMatrix(data, constants)});
  const MeanConstantModel at_mean = WithMeanConstant(data, fit, covariance);
  report.fitted = MeanConstantFittedModel(options, data, at_mean);
  if (!report.fitted) {
    report.fitted =
        OwnConstantsFittedModel(engine, options, data, constants, fit, covariance, reported, shown);
  }
}

}  // namespace rorode
