// Where a search starts, and what it may not change: ;Start=, ;Rst= and ;CML:.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/options/general_options.h"
#include "criteria/parameter_map.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What the command says of the start values and of the parameters that a search may not change.
struct StartRules {
  static StartRules From(const ModelOptions& options);

  OptionText values;  // ;Start=list
  // Its values as the command began (ParameterOptions::start_values), which stand for it while
  // `values` is given.
  std::optional<Vector> values_as_given;
  OptionText restrictions;  // ;Rst=list
  // The scalars that it names, as the command began (ParameterOptions::restriction_scalars).
  std::vector<std::pair<std::string, double>> restriction_scalars;
  OptionText constraints;  // ;CML:equations
  TermList named;          // ;Rhs: the names of the first parameters in the equations of ;CML
};

// An estimator whose users give these in other parameters than the search uses converts them here.
struct RestrictedStart {
  // Every parameter free.
  explicit RestrictedStart(Vector start);

  void Fix(size_t parameter, double value) { rules[parameter] = {"", value}; }
  bool is_fixed(size_t parameter) const { return rules[parameter].label.empty(); }
  bool is_restricted() const { return Map().free_count() < values.size(); }
  ParameterMap Map() const;

  Vector values;
  bool given = false;  // The values are those of ;Start.
  std::vector<ParameterRule> rules;
  std::optional<ParameterMap> constraints;  // ;CML:, beside which rules can only fix.
};

// The estimator's start values, with what the command says of them.
RestrictedStart ParseParameterRestrictions(Engine& engine, const StartRules& rules, Vector start);
RestrictedStart ParseParameterRestrictions(Engine& engine, const ModelOptions& options,
                                           Vector start);

// The values of ;Start for an estimator that reads them by rules of its own: as the command began
// (ParameterOptions::start_values), so that a fit on the way to the model, which keeps B, does not
// change what ;Start=B means. A list that did not read then is read now; nothing if ;Start is not
// given or its list does not read.
std::optional<Vector> TryReadGivenStart(Engine& engine, const ParameterOptions& parameters);
// The same, where ;Start is given: a list that does not read fails with message 32.
Vector ReadGivenStart(Engine& engine, const ParameterOptions& parameters);

// The scalars that a ;Rst list names, with their values now.
std::vector<std::pair<std::string, double>> ReadRestrictionScalars(Engine& engine,
                                                                   std::string_view list);

// The number of parameters that a ;Rst list speaks of, each "n_" counting n.
size_t RestrictionCount(std::string_view list);

// Only ;Rst and ;CML, for an estimator that reads ;Start by rules of its own.
RestrictedStart WithRestrictions(Engine& engine, const StartRules& rules, RestrictedStart start);
RestrictedStart WithRestrictions(Engine& engine, const ModelOptions& options,
                                 RestrictedStart start);

}  // namespace rorode
