/*
 * Finds the regressors that are constant within the groups, by setting their within-group products
 * against the totals, and names them to the user.
 */
#include "linear/panel/fixed_effects_check.h"

#include "common/engine.h"
#include "common/output.h"
#include "linear/panel/group_moments.h"

namespace rorode {

std::vector<size_t> CheckFixedEffectsData(Engine& engine, const SeriesList& x,
                                          const GroupLayout& groups) {
  // With no regressors or no groups there is nothing to compute moments from, and the result means
  // that no regressor is at fault.
  if (x.empty() || groups.empty()) return {};
  const GroupMoments moments = ComputeGroupMoments(x, groups);
  const std::vector<size_t> invariant =
      ColumnsWithoutVariation(moments.within, moments.total(), x.size());
  Output& out = engine.out();
  for (const size_t j : invariant) {
    out.Line("('Variable ',A8,' has no within group variation.')", x[j].name());
  }
  if (!invariant.empty()) {
    out.WriteOutputLine("It is not possible to fit the fixed effects model with");
    out.WriteOutputLine("this sample of data with this variable(s) in the model.");
  }
  return invariant;
}

}  // namespace rorode
