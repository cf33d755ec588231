// The error components of the mixed logit (;ECM=, ;Hfe=) and its attendance model (;Attendance=).
#include <algorithm>
#include <string_view>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"
#include "tarnex/random_parameter_steps.h"
#include "tarnex/random_parameters.h"

namespace rorode::random_steps {
namespace {

// ;ECM=(names[!pattern]),(names),...
std::vector<ErrorComponent> ReadErrorComponents(Engine& engine, std::string_view text,
                                                const ChoiceSet& choices) {
  // ReadErrorComponents takes one bracketed group at a time and moves `at` past its closing
  // bracket, so the comma between two groups is stepped over by the next search.
  // "(CAR,BUS),(TRAIN!10)" gives two components, the second with the pattern "10".
  text = Trim(text);
  if (!text.starts_with('(')) {
    Fail(engine, kComponentListFault, "Expected ;ECM=(...),... Missing parenthesis.");
  }
  std::vector<ErrorComponent> components;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find('(', at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(')', open);
    if (close == std::string_view::npos) {
      Fail(engine, kComponentListFault, "Expected ;ECM=(...),... Missing parenthesis.");
    }
    // The count is tested before the group is read, so a list with exactly kMostErrorComponents
    // groups passes and the next opening bracket ends the command.
    if (components.size() == kMostErrorComponents) {
      Fail(engine, kComponentListFault, "The limit on latent effects in ECModel is 10.");
    }
    std::string_view inside = text.substr(open + 1, close - open - 1);
    // `carried` has one flag for each alternative, in the order of choices.labels, and starts all
    // false. A name given twice in a group only sets the same flag again.
    ErrorComponent component{.carried = std::vector<bool>(choices.size())};
    // The pattern is cut off before the names are split, or the last name would carry it along. A
    // bare "!" still sets the optional, to an empty string, and AddErrorComponents treats that
    // differently from no "!" at all: the empty pattern holds all of the component's shifters, a
    // missing one frees them.
    if (const size_t bang = inside.find('!'); bang != std::string_view::npos) {
      component.pattern = std::string(Trim(inside.substr(bang + 1)));
      inside = inside.substr(0, bang);
    }
    for (std::string_view rest = inside; !Trim(rest).empty();) {
      // Without a further comma find gives npos, and the minimum turns that into the length of the
      // rest, so the last name is read like the others. A comma after the last name leaves nothing
      // behind it and ends the loop.
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::string name = UpperCaseText(Trim(rest.substr(0, comma)));
      const auto found = std::ranges::find_if(
          choices.labels, [&](const std::string& label) { return UpperCaseText(label) == name; });
      if (found == choices.labels.end()) {
        Fail(engine, kComponentListFault, "ECM=(...list...). Name in list is not an alt.");
      }
      component.carried[static_cast<size_t>(found - choices.labels.begin())] = true;
      rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view{};
    }
    components.push_back(std::move(component));
    at = close + 1;
  }
  return components;
}

// ;Attendance=name(variable),name(variable),...[:z variables], read once the coefficients stand in
// their new order. Each item has lambda, a coefficient of each z, a and b, all starting at 0.
Attendance ReadAttendance(Engine& engine, std::string_view text, const ChoiceSet& choices,
                          const UtilitySpecification& utilities, RandomParameters& spec,
                          std::vector<std::string>& used) {
  const auto syntax = [&] {
    FailSpecification(engine, ";Attendance=name(variable),... syntax error");
  };
  // The z variables after the colon are read first and cut off, so that the item loop below sees
  // only name(variable) pairs. A colon with nothing behind it is a fault, not an empty list.
  Attendance attendance;
  std::string_view items = Trim(text);
  if (const size_t colon = items.find(':'); colon != std::string_view::npos) {
    for (std::string_view rest = items.substr(colon + 1); !Trim(rest).empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::optional<VariableId> z = LookupVariable(engine, Trim(rest.substr(0, comma)));
      if (!z || *z == VariableId::One) {
        FailSpecification(engine, "Error in ;Attendance ... : list of z variables.");
      }
      attendance.covariates.emplace_back(*z);
      rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view{};
    }
    if (attendance.covariates.empty()) {
      FailSpecification(engine, "Error in ;Attendance ... : list of z variables.");
    }
    items = Trim(items.substr(0, colon));
  }
  for (size_t at = 0; at < items.size();) {
    const size_t open = items.find('(', at);
    // A missing opening bracket is passed on as a missing closing one, so the one test below
    // covers both. The substr calls after it rely on syntax() not returning.
    const size_t close = open == std::string_view::npos ? open : items.find(')', open);
    if (close == std::string_view::npos) syntax();
    // The item keeps the index of the coefficient, not its name. Any later reordering of
    // utilities.coefficients would leave that index pointing at another coefficient.
    const std::optional<size_t> coefficient =
        CoefficientNamed(Trim(items.substr(at, open - at)), choices, utilities);
    const std::string_view variable = Trim(items.substr(open + 1, close - open - 1));
    const std::optional<VariableId> answer = LookupVariable(engine, variable);
    if (!coefficient || !answer || *answer == VariableId::One) syntax();
    attendance.items.push_back({.coefficient = *coefficient,
                                .answer = Term(*answer),
                                .name = TermNames(engine.data(), {Term(*answer)}).front()});
    // Blanks and commas are skipped here so that the next name starts at `at`, and so that a
    // trailing comma ends the loop instead of opening an item without brackets.
    at = close + 1;
    while (at < items.size() && (items[at] == ' ' || items[at] == ',')) ++at;
  }
  if (attendance.items.empty()) syntax();
  const std::vector<std::string> z_names = TermNames(engine.data(), attendance.covariates);
  for (const AttendanceItem& item : attendance.items) {
    // The parameters of an item stand together in the order lambda, the z coefficients, a, b: 3
    // plus the number of z variables. With two z variables the second item therefore starts 5
    // places after the first. Code that finds them by position depends on this order.
    std::vector<std::string> labels{"lm" + Head(item.name, 6)};
    for (const std::string& z : z_names)
      labels.push_back("c" + Head(item.name, 3) + ":" + Head(z, 3));
    labels.push_back("a" + Head(item.name, 7));
    labels.push_back("b" + Head(item.name, 7));
    for (std::string& label : labels) {
      // The label is copied into `used` before the next line moves it away; the other way round,
      // `used` would receive a moved-from string.
      used.push_back(label);
      spec.parameters.push_back({.label = std::move(label)});
    }
  }
  return attendance;
}

}  // namespace

// Has to run after PlaceRandomParameters, since it tests the laws in spec.random and stores places
// in the new order of the coefficients. With choice.scaled the ;Attendance text is passed over
// without a message.
void AddAttendance(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                   const UtilitySpecification& utilities, RandomParameters& spec,
                   std::vector<std::string>& used) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (const OptionText& text = choice.attendance; text && !choice.scaled) {
    if (std::ranges::any_of(spec.random, [](const RandomParameter& p) { return p.skew; })) {
      FailSpecification(engine, ";Attendance cannot be used with skew normal RPs.");
    }
    if (spec.within_classes || choice.nonlinear) {
      FailNotAvailable(engine, ";Attendance in this form of the mixed logit");
    }
    spec.attendance = ReadAttendance(engine, *text, choices, utilities, spec, used);
  }
}

// The ;ECM= text is dereferenced without a test, so the caller must know that it was given. The
// deviations go in first as one block, SigmaE01, SigmaE02 and so on, because ApplyStartValues
// takes them as one contiguous span; the shifters follow, component by component.
void AddErrorComponents(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                        RandomParameters& spec, std::vector<std::string>& used) {
  const DataAreaState& data = engine.data();
  spec.components = ReadErrorComponents(engine, *options.discrete_choice->components, choices);
  for (size_t e = 0; e < spec.components.size(); ++e) {
    AddParameter(spec, used, format::Text("('SigmaE',I2.2)", static_cast<int>(e + 1)), false);
  }
  // ;Hfe: a coefficient of each variable in each deviation, held at 0 where the pattern of the
  // component has a 0 or no digit for it.
  for (const Term& term : options.discrete_choice->component_covariates) {
    // The constant is left out, as the deviation itself already plays that part.
    if (!term.is_one()) spec.component_shifters.push_back(term);
  }
  const std::vector<std::string> names = TermNames(data, spec.component_shifters);
  for (size_t e = 0; e < spec.components.size(); ++e) {
    // With the pattern "10" and three variables the first coefficient is free, the second is held
    // by its 0 and the third because the pattern has ended. Held coefficients are still added, so
    // each component has the same number of shifters.
    const std::optional<std::string>& pattern = spec.components[e].pattern;
    for (size_t g = 0; g < names.size(); ++g) {
      AddParameter(spec, used,
                   format::Text("('E',I2.2,A)", static_cast<int>(e + 1), Head(names[g], 5)),
                   pattern && (g >= pattern->size() || (*pattern)[g] == '0'));
    }
  }
}

}  // namespace rorode::random_steps
