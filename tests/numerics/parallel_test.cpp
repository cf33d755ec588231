/*
 * Checks that the following callback receives the blocks in ascending order without gaps, each
 * after its rows were visited, and that a consumer relying on that order gets the serial result to
 * the last bit.
 */
#include "numerics/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "numerics/cross_products.h"

namespace rorode {
namespace {

TEST(ParallelBlocksFollowedInOrder, FollowsEveryBlockInOrderOnceItIsVisited) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{999}, size_t{100000}}) {
    // The visits are atomic because blocks may be worked on by several threads; the follower's own
    // variables are plain, so its calls must not overlap.
    std::vector<std::atomic<int>> visits(count);
    size_t followed = 0;
    bool in_order = true;
    bool visited_first = true;
    ParallelBlocksFollowedInOrder(
        count,
        [&](Block rows) {
          for (size_t i = rows.begin; i < rows.end; ++i) visits[i].fetch_add(1);
        },
        [&](Block rows) {
          // Each block must begin where the last ended, so a gap, repeat or swap clears the flag.
          in_order = in_order && rows.begin == followed;
          for (size_t i = rows.begin; i < rows.end; ++i) {
            visited_first = visited_first && visits[i].load() == 1;
          }
          followed = rows.end;
        },
        /*grain=*/64);
    EXPECT_TRUE(in_order) << count;
    EXPECT_TRUE(visited_first) << count;
    EXPECT_EQ(followed, count);
  }
}

TEST(ParallelBlocksFollowedInOrder, ResidualsFollowedAreThoseOfThePlainPass) {
  constexpr size_t kRows = 50000;
  std::vector<Vector> x(3, Vector(kRows));
  Vector y(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    x[0][i] = 1;
    x[1][i] = std::sin(0.37 * static_cast<double>(i));
    x[2][i] = std::cos(1.3 * static_cast<double>(i));
    y[i] = 0.5 + x[1][i] - 0.25 * x[2][i] + std::sin(7.1 * static_cast<double>(i));
  }
  const std::vector<VectorView> columns{x[0], x[1], x[2]};
  const Vector b{0.5, 1, -0.25};
  // A sum whose order of addition shows in its last bits.
  double in_order = 0;
  const Vector followed = Residuals(y, columns, b, [&](Block, VectorView residuals) {
    for (const double e : residuals) in_order += e * e;
  });
  const Vector plain = Residuals(y, columns, b);
  double serial = 0;
  for (const double e : plain) serial += e * e;
  EXPECT_EQ(followed, plain);
  // Adding in a different order would round differently, so equality shows that the residuals
  // arrived in row order.
  EXPECT_EQ(in_order, serial);
}

}  // namespace
}  // namespace rorode
