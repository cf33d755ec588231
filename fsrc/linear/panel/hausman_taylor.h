// The estimator of Hausman and Taylor (1981), for random effects that are correlated with some of
// the regressors.
#pragma once

#include <array>

#include "estimation/results/estimates_table.h"
#include "linear/panel/panel.h"

namespace rorode {

// The regressors stand in four blocks, in this order.
struct RegressorBlocks {
  size_t varying_exogenous = 0;
  size_t varying_correlated = 0;
  size_t invariant_exogenous = 0;
  size_t invariant_correlated = 0;

  // From the first four values. Nothing unless they are counts that add up to `regressors`.
  static std::optional<RegressorBlocks> Of(VectorView values, size_t regressors);

  size_t varying() const { return varying_exogenous + varying_correlated; }
  std::vector<ParameterBlock> Headed(const SeriesList& x,
                                     const std::array<std::string_view, 4>& headings) const;
};

struct HausmanTaylorModel {
  RegressorBlocks blocks;
  double e_variance = 0;
  double u_variance = 0;
};

// Reads and checks ;H&T=.
HausmanTaylorModel ReadHausmanTaylor(Engine& engine, const ModelOptions& options);

void EstimateHausmanTaylor(const PanelTask& task, const HausmanTaylorModel& model);

}  // namespace rorode
