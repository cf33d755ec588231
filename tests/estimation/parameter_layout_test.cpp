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

// The equations of a system share a role: each is found, carried and named in its turn.
TEST(ParameterLayout, TakesTheEquationsOfASystemInTurn) {
  using enum BlockRole;
  const ParameterLayout system{{"", {{"A1"}, {"A2"}}, Equation},
                               {"", {{"Rho"}}, Correlation},
                               {"", {{"B1"}}, Equation},
                               {"", {{"C1"}, {"C2"}}, Equation}};
  const std::vector<ParameterRange> equations = system.ranges(Equation);
  ASSERT_EQ(equations.size(), 3);
  EXPECT_EQ(equations[1].first, 3);
  EXPECT_EQ(equations[2].end(), 6);
  EXPECT_TRUE(system.ranges(Thresholds).empty());

  // A fit of the first two equations: each takes the leading values of its own, the third none.
  const ParameterLayout two{{"", {{"A1"}}, Equation}, {"", {{"B1"}, {"B2"}}, Equation}};
  EXPECT_THAT(PlacedByRole(system, two, Vector{1, 2, 3}), ElementsAre(1, 0, 0, 2, 0, 0));

  const ParameterLayout named = Named(system, [&](BlockRole role, size_t nth) {
    const std::string name = (role == Equation ? "E" : "R") + std::to_string(nth);
    return ParameterBlock{
        name, std::vector<ParameterName>(system.ranges(role)[nth].count, {.name = name})};
  });
  EXPECT_EQ(named.blocks[1].heading, "R0");
  EXPECT_EQ(named.blocks[3].parameters.back().name, "E2");
}

}  // namespace
}  // namespace rorode
