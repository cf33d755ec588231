// What PARTIALS and SIMULATE read before they compute: the data of the current sample that the
// model's function reads, the specifications of ;Effects: and ;Scenario:, and the settings of
// ;Fix:, each read once and checked, with its numbered message.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data_area.h"
#include "common/handles.h"
#include "user_models/effect_functions.h"

namespace rorode {

class Engine;
struct ModelOptions;
struct PartialsOptions;

// The rules of the boxes of the effects.
inline constexpr size_t kRuleWidth = 69;
inline constexpr size_t kMostSettings = 20;
inline constexpr size_t kMostGroupValues = 5;
inline constexpr size_t kMostScenarioValues = 10;
// The most steps of a range & z = L(D)U: L, L+D, ... up to U.
inline constexpr double kMostRangeSteps = 10000;
// The step of a derivative in a variable x: kRelativeStep |x|, and at least kLeastStep.
inline constexpr double kRelativeStep = 1e-4;
inline constexpr double kLeastStep = 1e-6;

// The data of the current sample that the function reads, and the weights.
struct EffectsData {
  std::vector<std::vector<double>> columns;  // of each variable read, in the function's order
  std::vector<double> weights;               // 1 without ;Wts, normalised to average 1
  std::string weight_name;
  std::vector<size_t> rows;
  // Of each variable read, over the observations of positive weight at which it is not missing.
  std::vector<double> means;
  std::vector<double> minimums;
  std::vector<double> maximums;
  // The least step of the derivative in each: 1e-6, or 1e-4 of its mean absolute value where that
  // is smaller, so that a variable of a tiny scale is not moved by many times itself.
  std::vector<double> least_steps;
  MissingValue missing;
  // The dummies of a category times a variable (#g*x) that the function reads with the variable:
  // the places of the two among its values. As the variable moves, so do they.
  std::vector<std::pair<size_t, size_t>> interactions;

  size_t size() const { return rows.size(); }
};

struct Setting {
  enum class Change { Set, Multiply, Add, Subtract };
  VariableId variable;
  double value = 0;
  Change change = Change::Set;

  double Applied(double x) const {
    switch (change) {
      case Change::Multiply:
        return x * value;
      case Change::Add:
        return x + value;
      case Change::Subtract:
        return x - value;
      case Change::Set:
        break;
    }
    return value;
  }
};

// One specification of ;Effects: or ;Scenario:.
struct EffectSpecification {
  enum class Scale { None, Elasticity, LogDerivative, SemiElasticity };
  enum class Type { Continuous, Binary, Switch, Function, Transition, Category };

  std::optional<VariableId> x;
  std::optional<VariableId> w;  // the second of a switch
  Scale scale = Scale::None;
  bool in_parentheses = false;
  Type type = Type::Continuous;
  // | W = values: the effects in the subsamples with W equal to each value.
  std::optional<VariableId> group;
  std::vector<double> group_values;
  // & Z = L(D)U: with Z set to L, L + D, ... U.
  std::optional<VariableId> range;
  std::vector<double> range_values;
  // @ D or @ D = values: with D set to each value.
  std::optional<VariableId> scenario;
  std::vector<double> scenario_values;
  // #x: the dummies that the last model command made of a categorical variable.
  struct Categories {
    VariableId source;
    // Of each category, base first: its value, its dummy, and its interactions, each a dummy and
    // the variable that it multiplies.
    std::vector<int> values;
    std::vector<VariableId> main;
    std::vector<std::vector<std::pair<VariableId, VariableId>>> interactions;
    std::vector<VariableId> factors;  // the variables that interact with the category
    std::vector<VariableId> dummies;  // all of them
  };
  std::optional<Categories> category;
  // The group dummies of a transition matrix, and the namelist that holds them.
  std::vector<VariableId> members;
  std::string members_name;
  // Among the data, the dummies of the category or of the transition matrix: an observation at
  // which one of them is missing is in no known category, and is left out as the model left it.
  std::vector<size_t> member_columns;
};

// Over the current sample, or over `rows`.
EffectsData GatherEffectsData(Engine& engine, const ModelOptions& options,
                              const std::vector<VariableId>& reads,
                              std::optional<VariableId> treated, const RowList* rows = nullptr);

// The dummies of the categories times a variable that the last model command made (#g*x), which
// the function reads with that variable: their places among its values.
std::vector<std::pair<size_t, size_t>> ReadInteractions(Engine& engine,
                                                        const std::vector<VariableId>& reads);

// The refusals of a transition matrix, in their order: a later one is the one reported.
void RefuseTransitionRequests(Engine& engine, const ModelOptions& options);

EffectSpecification ReadSpecification(Engine& engine, const ModelOptions& options,
                                      std::string_view text);

// The three dummies of ;DiD=post_t,post_c,pre_t, or none.
std::optional<std::array<VariableId, 3>> DifferenceDummies(Engine& engine,
                                                           const PartialsOptions& partials);

// The distinct values of D over the sample, for @D without values.
std::vector<double> DistinctValues(Engine& engine, const EffectsData& data, size_t column);

std::vector<Setting> ReadSettings(Engine& engine, const ModelOptions& options,
                                  const EffectFunction& function, const EffectsData& data,
                                  const std::vector<EffectSpecification>& specifications);

}  // namespace rorode
