/*
 * Appends sums of the coefficients that have the same name in the first two blocks, by multiplying
 * the estimates by a matrix whose top rows are the identity, so the existing estimates stay
 * unchanged.
 */
#include "estimation/results/combined_effects.h"

#include <algorithm>

#include "estimation/results/estimates_table.h"
#include "numerics/linear_algebra.h"

namespace rorode {

void AppendCombinedEffects(EstimatesTable& table, std::string heading) {
  const std::vector<ParameterName>& first = table.layout.blocks[0].parameters;
  const std::vector<ParameterName>& second = table.layout.blocks[1].parameters;
  const size_t count = table.estimates.size();
  ParameterBlock combined{std::move(heading)};
  Vector rows = ToVector(Matrix::Identity(count).elements());
  for (size_t i = 0; i < first.size(); ++i) {
    const auto match = std::ranges::find(second, first[i].name, &ParameterName::name);
    if (first[i].name == "ONE" || match == second.end()) continue;
    Vector sum(count);
    // With ONE and X in both blocks, the row for X is 0 1 0 1.
    sum[i] = sum[first.size() + static_cast<size_t>(match - second.begin())] = 1;
    rows = Concatenate(rows, sum);
    combined.parameters.push_back(first[i]);
  }
  if (combined.parameters.empty()) return;
  const Matrix sums(count + combined.parameters.size(), count, std::move(rows));
  table.estimates = sums * table.estimates;
  // The variance of a sum needs the covariance between the equations, hence the full product.
  table.covariance = SandwichProduct(sums, table.covariance);
  table.layout.blocks.push_back(std::move(combined));
}

}  // namespace rorode
