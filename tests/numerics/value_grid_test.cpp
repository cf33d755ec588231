/*
 * Checks that a grid of evenly spaced values includes its end point despite rounding, and that
 * unusable requests return a status with no values.
 */
#include "numerics/value_grid.h"

#include <gmock/gmock.h>

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(ValueGrid, ReachesTheLastValueDespiteRounding) {
  EXPECT_THAT(BuildValueGrid(0, 0.5, 2, 25).values, ElementsAre(0, 0.5, 1, 1.5, 2));
  // The grid stops at 0.9, since another step would pass 1; the last value need not be on the
  // grid.
  EXPECT_THAT(BuildValueGrid(0, 0.3, 1, 25).values,
              ElementsAre(0, 0.3, DoubleNear(0.6, 1e-15), DoubleNear(0.9, 1e-15)));
  // (0.3 - 0) / 0.1 falls just short of 3.
  EXPECT_EQ(BuildValueGrid(0, 0.1, 0.3, 25).values.size(), 4);
}

TEST(ValueGrid, RefusesWhatItCannotBuild) {
  struct Case {
    double first, step, last;
    GridStatus status;
  };
  // The limit of 25 counts values, not steps: 0 to 24 by 1 just fits, while 0 to 25 needs 26.
  const Case cases[] = {
      {0, 0.000001, 1, GridStatus::StepTooSmall},
      {0, -1, 5, GridStatus::StepTooSmall},
      {2, 1, 2, GridStatus::FirstNotBelowLast},
      {0, 1, 25, GridStatus::TooManyValues},
      {0, 1, 24, GridStatus::Built},
  };
  for (const Case& c : cases) {
    const ValueGrid grid = BuildValueGrid(c.first, c.step, c.last, 25);
    EXPECT_EQ(grid.status, c.status) << c.first << " " << c.step << " " << c.last;
    if (c.status != GridStatus::Built) {
      EXPECT_THAT(grid.values, IsEmpty());
    }
  }
}

}  // namespace
}  // namespace rorode
