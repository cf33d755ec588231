/*
 * Builds the start of a search together with the map from its free parameters to all of them.
 * StartRules gathers the options, ParseParameterRestrictions puts the values of ;Start in place of
 * the estimator's, and WithRestrictions then reads ;CML or ;Rst. The values come first, since an
 * element of ;Rst may refer to the start value at its own position. ReadRestrictionScalars records
 * values under the very words that FixedValue looks up later, so both sides must split an element
 * alike.
 */
#include "estimation/restricted_start.h"

#include <string>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "criteria/fit.h"
#include "estimation/linear_restrictions.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr int kMaxRepetitions = 999;

// Values recorded earlier win over the text, which is read only if there are none. Without the
// option the result is empty even if recorded values exist.
std::optional<Vector> TryReadStart(Engine& engine, const OptionText& text,
                                   const std::optional<Vector>& as_given) {
  if (!text) return std::nullopt;
  if (as_given) return as_given;
  std::optional<OptionValues> list = TryReadOptionValue(engine, *text);
  if (!list) return std::nullopt;
  return std::move(list->values);
}

Vector ReadStartValues(Engine& engine, const StartRules& rules, size_t count) {
  std::optional<Vector> values = TryReadStart(engine, rules.values, rules.values_as_given);
  // A list that is too long is cut to its first `count` values, while one that is too short fails:
  // for three parameters, 1,2,3,4 gives 1,2,3.
  if (!values || values->size() < count) {
    Fail(engine, Message::UnusableStartValues, ExitStatus::BadStartValues);
  }
  values->resize(count);
  return std::move(*values);
}

// Whether a word of a ;Rst list stands for a value and not for a label: a scalar, a negative or
// subscripted operand such as B(3), or PI.
bool NamesValue(Engine& engine, std::string_view word) {
  return LookupName(engine, engine.scalars(), word) || word.starts_with('-') ||
         Contains(word, "(") || word == "PI";
}

// A number or a value as the command began (ReadRestrictionScalars). Any other word is a label,
// even if an earlier model has a parameter of it or a fit on the way to the model made a scalar of
// it.
std::optional<double> FixedValue(const StartRules& given, std::string_view word) {
  if (const std::optional<double> number = ParseNumber(word)) return number;
  for (const auto& [name, value] : given.restriction_scalars) {
    if (name == word) return value;
  }
  return std::nullopt;
}

// The n of an element "n_word", which stands for n of them.
std::optional<int> RepetitionsOf(std::string_view element) {
  // Only digits before the underscore make a repetition: 3_b gives 3, while in b_1 the underscore
  // belongs to the label.
  return Contains(element, "_") ? ParseDigitString(Before(element, '_')) : std::nullopt;
}

// An element is a value, "()" for the start value, or a label; "n_" before it repeats it.
void AppendRules(Engine& engine, const StartRules& given, std::string_view element,
                 const RestrictedStart& start, std::vector<ParameterRule>& rules) {
  const std::optional<int> repetitions = RepetitionsOf(element);
  const std::string_view word = repetitions ? After(element, '_') : element;
  const int count = repetitions.value_or(1);
  const bool at_start_value = word == "()";
  // The count must lie in 1 to 999, and "()" needs values from ;Start, as the estimator's own do
  // not qualify.
  if (word.empty() || count < 1 || count > kMaxRepetitions || (at_start_value && !start.given)) {
    Fail(engine, Message::RestrictionSyntax);
  }
  const std::optional<double> value = at_start_value ? std::nullopt : FixedValue(given, word);
  for (int n = 1; n <= count; ++n) {
    // The rules so far give the position of the new one, so 2_() as the first element takes the
    // first two start values. Past the last parameter a 0 stands in, and ParseRules then reports
    // the count.
    const size_t parameter = rules.size();
    if (at_start_value) {
      rules.push_back({"", parameter < start.values.size() ? start.values[parameter] : 0});
    } else if (value) {
      rules.push_back({"", *value});
    } else {
      // A repeated label is cut to six characters and numbered from 1, so 2_income gives income1
      // and income2, two different labels.
      rules.push_back(
          {repetitions ? std::string(word.substr(0, 6)) + std::to_string(n) : ShortName(word)});
    }
  }
}

std::vector<ParameterRule> ParseRules(Engine& engine, const StartRules& given,
                                      const RestrictedStart& start) {
  std::vector<ParameterRule> rules;
  for (const std::string_view element : SplitOutsideBrackets(*given.restrictions, ',')) {
    AppendRules(engine, given, element, start, rules);
  }
  if (rules.size() != start.values.size()) {
    Fail(engine, Message::StartValuesUnusable,
         format::Text("('Expected',I4,' specifications in RST/CML list. Found',I4,'.')",
                      start.values.size(), rules.size()));
  }
  return rules;
}

ParameterMap ParseConstraints(Engine& engine, const StartRules& given, size_t count) {
  std::vector<std::string> names = TermNames(engine.data(), given.named);
  // Parameters after those of ;Rhs get empty names, and surplus names are cut, so that names and
  // parameters agree in number.
  names.resize(count);
  const LinearRestrictions constraints = ParseRestrictions(engine, *given.constraints, names);
  if (constraints.has_inequality()) Fail(engine, Message::RestrictionSyntax);
  std::optional<ParameterMap> map = ParameterMap::Linear(constraints.r, constraints.q);
  if (!map) Fail(engine, Message::ConstraintsNotIndependent);
  return std::move(*map);
}

}  // namespace

RestrictedStart::RestrictedStart(Vector start) : values(std::move(start)) {
  // The loop reads the member, as `start` has been moved from. The labels B1, B2 and so on all
  // differ, which ties no parameters together.
  for (size_t j = 1; j <= values.size(); ++j) rules.push_back({"B" + std::to_string(j)});
}

ParameterMap RestrictedStart::Map() const {
  if (constraints) {
    // Under ;CML the labels are ignored, and the parameters set by Fix are fixed one after another
    // in a copy, so the stored constraints stay as they were.
    ParameterMap map = *constraints;
    for (size_t j = 0; j < rules.size(); ++j) {
      if (is_fixed(j)) map = map.Fixing(j, rules[j].fixed_value);
    }
    return map;
  }
  ParameterMap map(rules);
  // If the rules leave as many free parameters as there are values, they restrict nothing, and a
  // plain map of that size is returned.
  return map.free_count() < values.size() ? map : ParameterMap(values.size());
}

std::optional<Vector> TryReadGivenStart(Engine& engine, const ParameterOptions& parameters) {
  return TryReadStart(engine, parameters.start, parameters.start_values);
}

Vector ReadGivenStart(Engine& engine, const ParameterOptions& parameters) {
  if (parameters.start_values) return *parameters.start_values;
  return ReadOptionValue(engine, *parameters.start).values;
}

StartRules StartRules::From(const ModelOptions& options) {
  const ParameterOptions& given = options.parameters;
  return {.values = given.start,
          .values_as_given = given.start_values,
          .restrictions = given.restrictions,
          .restriction_scalars = given.restriction_scalars,
          .constraints = given.constraints,
          .named = options.variables.rhs};
}

RestrictedStart ParseParameterRestrictions(Engine& engine, const StartRules& rules, Vector values) {
  RestrictedStart start(std::move(values));
  if (rules.values) {
    start.values = ReadStartValues(engine, rules, start.values.size());
    start.given = true;
  }
  return WithRestrictions(engine, rules, std::move(start));
}

RestrictedStart ParseParameterRestrictions(Engine& engine, const ModelOptions& options,
                                           Vector values) {
  return ParseParameterRestrictions(engine, StartRules::From(options), std::move(values));
}

std::vector<std::pair<std::string, double>> ReadRestrictionScalars(Engine& engine,
                                                                   std::string_view list) {
  std::vector<std::pair<std::string, double>> values;
  for (const std::string_view element : SplitOutsideBrackets(list, ',')) {
    const std::string_view word = RepetitionsOf(element) ? After(element, '_') : element;
    // A word that does not resolve now is left out, and FixedValue later takes it for a label.
    // Numbers and "()" need no record.
    if (word.empty() || word == "()" || ParseNumber(word) || !NamesValue(engine, word)) continue;
    if (const std::optional<double> value = ResolveExpressionOperand(engine, word)) {
      values.emplace_back(word, *value);
    }
  }
  return values;
}

size_t RestrictionCount(std::string_view list) {
  size_t count = 0;
  for (const std::string_view element : SplitOutsideBrackets(list, ',')) {
    const std::optional<int> repetitions = RepetitionsOf(element);
    // For 2_b,c,() this gives 2 + 1 + 1 = 4. A count of zero is taken as 1 here; AppendRules is
    // what refuses it.
    count += repetitions && *repetitions > 0 ? static_cast<size_t>(*repetitions) : 1;
  }
  return count;
}

RestrictedStart WithRestrictions(Engine& engine, const StartRules& rules, RestrictedStart start) {
  // ;CML takes precedence if both are given. ;Rst replaces the whole list of rules, so anything
  // set by Fix beforehand is lost, while under ;CML it stays.
  if (rules.constraints) {
    start.constraints = ParseConstraints(engine, rules, start.values.size());
  } else if (rules.restrictions) {
    start.rules = ParseRules(engine, rules, start);
  }
  return start;
}

RestrictedStart WithRestrictions(Engine& engine, const ModelOptions& options,
                                 RestrictedStart start) {
  return WithRestrictions(engine, StartRules::From(options), std::move(start));
}

}  // namespace rorode
