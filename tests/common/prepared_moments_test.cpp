#include "common/prepared_moments.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "numerics/cross_products.h"

namespace rorode {
namespace {

// Moments kept for a fit go only to a fit of the very columns they were formed of, in the same
// order and over the same rows, and only once: equal values held elsewhere, or the same storage
// seen over other rows, get none.
TEST(PreparedMoments, GoOnlyToTheColumnsAndRowsTheyWereFormedOf) {
  const auto x = std::make_shared<const Vector>(Vector{1, 2, 4, 8, 16, 32});
  const auto y = std::make_shared<const Vector>(Vector{3, 1, 4, 1, 5, 9});
  const Vector y_elsewhere = *y;
  const VectorView xs = *x;
  const VectorView ys = *y;
  struct Case {
    std::string_view what;
    std::vector<VectorView> columns;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"the same", {xs.first(5), ys.first(5)}, true},
      {"another order", {ys.first(5), xs.first(5)}, false},
      {"the rows one further on", {xs.subspan(1, 5), ys.subspan(1, 5)}, false},
      {"a row fewer", {xs.first(4), ys.first(4)}, false},
      {"a row more", {xs, ys}, false},
      {"equal values elsewhere", {xs.first(5), VectorView(y_elsewhere).first(5)}, false},
      {"a column fewer", {xs.first(5)}, false},
      {"a column twice", {xs.first(5), ys.first(5), ys.first(5)}, false},
  };
  for (const Case& c : cases) {
    PreparedMoments prepared;
    std::vector<SharedColumn> kept = {{x, xs.first(5)}, {y, ys.first(5)}};
    const std::vector<VectorView> formed(kept.begin(), kept.end());
    const CentredMoments moments = ComputeCentredMoments(formed);
    prepared.Keep(std::move(kept), {moments, 23});
    const std::optional<PreparedMoments::Prepared> taken = prepared.Take(c.columns);
    ASSERT_EQ(taken.has_value(), c.taken) << c.what;
    if (taken) {
      EXPECT_EQ(taken->moments.means, moments.means) << c.what;
      EXPECT_EQ(taken->last_sum, 23) << c.what;
    }
    EXPECT_FALSE(prepared.Take(formed).has_value()) << c.what << ", taken again";
  }
}

}  // namespace
}  // namespace rorode
