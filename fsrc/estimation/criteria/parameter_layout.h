// The parameters of a model as named blocks: the index, the variance function, the thresholds. The
// report prints them, and restrictions, mixtures and tests find a block by its role, so that no
// offset is counted in two places.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

struct ParameterName {
  std::string name;       // Of the row: a variable's, or "Sigma". At most 8 characters.
  std::string label;      // In commands: "B_INCOME". If empty, the name in capitals.
  bool is_dummy = false;  // A partial effect that is a difference, not a derivative.
};

// What a block of parameters is to its model. A model has at most one block of each role but
// Equation and ThresholdIndex (where each threshold has slopes of its own), whose blocks `ranges`
// finds in turn.
enum class BlockRole {
  Unnamed,            // Shown, but read by nothing else.
  Index,              // The coefficients of the main index x'b.
  SecondIndex,        // Of a second equation: selection, inflation, hurdle, second outcome.
  ThirdIndex,         // Of a third equation.
  Variance,           // The variance function z'g.
  SecondVariance,     // The variance function of the second equation.
  Thresholds,         // The cut points of an ordered outcome.
  SecondThresholds,   // Those of a second ordered outcome.
  ThresholdIndex,     // The coefficients of the variables that move the thresholds.
  ThresholdSpread,    // The standard deviations of random thresholds.
  Scale,              // A disturbance standard deviation or variance, or the scales of the two
                      // equations.
  SecondScale,        // That of a second regime.
  Dispersion,         // A shape or overdispersion parameter.
  DispersionIndex,    // The coefficients of an index in that parameter.
  Power,              // The power of the mean in a variance function.
  Transformation,     // The powers that transform the variables: lambda, and theta of y.
  Selectivity,        // The coefficients of the selectivity terms that correct a selected sample.
  Shape,              // The shape parameters of a law beside its scale.
  Correlation,        // The correlation of the equations' disturbances.
  SecondCorrelation,  // That of a second regime.
  Heterogeneity,      // The share or spread of a random effect.
  CoefficientSpread,  // The standard deviations of random coefficients.
  MeanShift,          // The coefficients of the variables in the means of random coefficients.
  Endogenous,         // The coefficient of an endogenous regressor or treatment, shown apart.
  Effects,            // The constants of a panel's groups, where the parameters hold them.
  SecondEffects,      // Those of the second equation.
  StrataConstants,    // The shifts of the constant in each stratum after the first.
  Constants,          // The constants of the equations, where they stand apart from their indexes.
  Equation,           // One of the like equations of a system, each in a block of its own: a
                      // multivariate probit's, or a latent variable's indicators.
  Lag,                // The coefficient of the lagged dependent variable, or of a lagged residual.
};

// Consecutive parameters under one heading, which may be empty:
//   {"Disturbance standard deviation", {{"Sigma"}}, BlockRole::Scale}
struct ParameterBlock {
  std::string heading;
  std::vector<ParameterName> parameters;
  BlockRole role = BlockRole::Unnamed;
};

// Where a block's parameters stand in the parameter vector.
struct ParameterRange {
  size_t first = 0;
  size_t count = 0;

  size_t end() const { return first + count; }
  VectorView of(VectorView parameters) const { return parameters.subspan(first, count); }
};

struct ParameterLayout {
  ParameterLayout() = default;
  ParameterLayout(std::vector<ParameterBlock> blocks) : blocks(std::move(blocks)) {}
  ParameterLayout(std::initializer_list<ParameterBlock> blocks) : blocks(blocks) {}

  std::vector<ParameterBlock> blocks;

  size_t size() const;
  bool has(BlockRole role) const { return find(role).has_value(); }
  std::optional<ParameterRange> find(BlockRole role) const;
  // The block must be there.
  ParameterRange range(BlockRole role) const;
  const ParameterBlock& block(BlockRole role) const;
  // Of each block in the role, in turn: layout.ranges(BlockRole::Equation)[m].
  std::vector<ParameterRange> ranges(BlockRole role) const;

  std::vector<std::string> names() const;
};

// The blocks of the first `count` parameters, the last of them cut short if need be, and an unnamed
// block for any parameters beyond the layout.
ParameterLayout Leading(ParameterLayout layout, size_t count);

// Values in `layout` of the values of another fit, laid out by `from`: each block with a role takes
// the leading values of that role's block there (the m-th Equation those of the m-th), and the
// others are 0. So a model starts from a
// simpler one, or takes a start that users give in another order.
Vector PlacedByRole(const ParameterLayout& layout, const ParameterLayout& from, VectorView values);
// The same from values given by role, each at the front of its block:
//   PlacedByRole(layout, {{BlockRole::Index, b}, {BlockRole::Scale, {{s}}}})
struct RoleValues {
  BlockRole role;
  VectorView values;
};
Vector PlacedByRole(const ParameterLayout& layout, std::initializer_list<RoleValues> values);

// The layout with the heading and the names that `name` gives each block's role, for a model whose
// layout places its blocks and whose command names them. Empty blocks are not named; a block's
// names must be as many as its parameters.
ParameterLayout Named(ParameterLayout layout,
                      const std::function<ParameterBlock(BlockRole role)>& name);
// The same where a role repeats: `name` is also told how many blocks of the role come before.
ParameterLayout Named(ParameterLayout layout,
                      const std::function<ParameterBlock(BlockRole role, size_t nth)>& name);

// A block with its role, for blocks that are made by a helper: WithRole(BlockRole::Variance, ...).
ParameterBlock WithRole(BlockRole role, ParameterBlock block);

}  // namespace rorode
