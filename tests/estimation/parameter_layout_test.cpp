// A layout's blocks found by their role, and values carried from one layout to another by role.
#include "criteria/parameter_layout.h"

#include <gmock/gmock.h>

namespace rorode {
namespace {

using testing::ElementsAre;

TEST(ParameterLayout, PlacesAnotherFitsValuesByTheirRoles) {
  using enum BlockRole;
  // A model's index, variance function, scale and correlation, and an unnamed block of its own.
  const ParameterLayout model{{"", {{"X1"}, {"X2"}}, Index},
                              {"", {{"H1"}}, Variance},
                              {"", {{"Extra"}}},
                              {"", {{"Sigma"}}, Scale},
                              {"", {{"Rho"}}, Correlation}};
  // A simpler fit in another order, with a block that the model has not, a shorter index and an
  // unnamed block, which carries nothing.
  const ParameterLayout simpler{{"", {{"Rho"}}, Correlation},
                                {"", {{"Z1"}}, SecondIndex},
                                {"", {{"X1"}}, Index},
                                {"", {{"Other"}}},
                                {"", {{"Sigma"}}, Scale}};
  EXPECT_THAT(PlacedByRole(model, simpler, Vector{0.5, 9, 1, 7, 2}),
              ElementsAre(1, 0, 0, 0, 2, 0.5));
  EXPECT_EQ(model.block(Scale).parameters.front().name, "Sigma");
  EXPECT_ANY_THROW(model.block(Thresholds));
  EXPECT_ANY_THROW(model.block(Unnamed));
}

}  // namespace
}  // namespace rorode
