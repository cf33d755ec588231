/*
 * Turns the option text of a logit with user-written utilities into checked structures:
 * coefficients from labels and starting values, named function texts, and the index of one
 * function for each alternative. Labels are read first, because the start count, the fixings, the
 * function names and the ignored pairs are checked against them; functions come before the
 * utilities that name them. A fault in the text ends the reading through Fail, so the code after a
 * check relies on what it tested. The other functions work on options already parsed: they find
 * ignored parameters by situation, refuse or set aside options of related models, and append the
 * scale parameter.
 */
#include "tarnex/nonlinear_utility_logit_reading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/restricted_start.h"
#include "expressions/user_functions/user_functions.h"
#include "format/format.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/random_parameters.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// The faults of the specification, by their numbers.
constexpr Message kTooManyLabels{1121};
constexpr Message kBadLabelCount{1122};
constexpr Message kStartCount{1123};
constexpr Message kStartRequired{1124};
constexpr Message kBadFixList{1126};
constexpr Message kBadLabel{1127};
constexpr Message kUnbalancedParentheses{1129};
constexpr Message kModelRequired{1132};
constexpr Message kUnknownFunction{1133};
constexpr Message kFunctionSyntax{1134};
constexpr Message kFunctionNamedLikeALabel{1135};
constexpr Message kNoClosingBracket{1136};
constexpr Message kUnknownNameInList{1137};
constexpr Message kIgnoredWithoutColon{1142};
constexpr Message kIgnoredSyntax{1143};
constexpr Message kTooManyIgnored{1144};
constexpr size_t kMostIgnored = 25;

// The limit holds twice, for the num of one num_symbol item and for the whole list once expanded:
// 90_a,70_b passes the first test and fails the second with 160 labels.
constexpr size_t kMostLabels = 150;
// The name of a function ends within so many characters.
constexpr size_t kNameReach = 8;

// ;Labels=: names, and num_symbol for the symbol's first six characters numbered 1 to num.
std::vector<std::string> ReadLabels(Engine& engine, const OptionText& text) {
  std::vector<std::string> labels;
  std::vector<std::string> items;
  const std::string given = text.value_or("");
  for (const std::string_view item : SplitOutsideBrackets(given, ',')) {
    std::string name = SqueezeBlanks(item);
    if (!name.empty()) items.push_back(std::move(name));
  }
  for (std::string& item : items) {
    // Only a plain name is cut to eight characters. An item with an underscore keeps its length,
    // since what precedes the underscore may be a count.
    if (item.find('_') == std::string::npos) item = item.substr(0, 8);
    const size_t underscore = item.find('_');
    const std::optional<double> count =
        underscore == std::string::npos ? std::nullopt
                                        : ParseNumber(std::string_view(item).substr(0, underscore));
    // Without an underscore, or with something other than a number before it, the whole item is
    // one label: b_cost becomes B_COST, while 3_b goes on to the expansion.
    if (!count) {
      labels.push_back(UpperCaseText(item));
      continue;
    }
    // This comes before the cast to int and the loop, so neither meets a fraction, a negative or a
    // huge count.
    if (*count < 1 || *count > static_cast<double>(kMostLabels) || *count != std::floor(*count)) {
      Fail(engine, kBadLabelCount, "num_symbol, num negative or greater than 150");
    }
    const std::string symbol = UpperCaseText(item.substr(underscore + 1, 6));
    for (int k = 1; k <= static_cast<int>(*count); ++k) {
      // 3_beta yields BETA1, BETA2 and BETA3; squeezing removes the padding that the fixed widths
      // leave around a short symbol or a one-digit number.
      labels.push_back(SqueezeBlanks(format::Text("(A6,I2)", symbol, k)));
    }
  }
  if (labels.size() > kMostLabels)
    Fail(engine, kTooManyLabels, "Too many parameters in list (over 150)");
  // The test runs on the expanded list, so it also catches a generated name, such as X1 from 2_x
  // when the data hold a variable X1.
  for (const std::string& label : labels) {
    const std::string_view kind = label == "PI" || label == "N" ? "RsrvdWrd"
                                  : engine.data().Find(label)   ? "Variable"
                                                                : "";
    if (!kind.empty()) {
      Fail(engine, kBadLabel,
           format::Text("('Invalid parameter name (;label) ',A8,' is a ',A8,'.')", label, kind));
    }
  }
  return labels;
}

// ;Model:U(names)=name/U(names)=name[f1,f2]/...
std::vector<size_t> ReadAssignments(Engine& engine, std::string_view text, const ChoiceSet& choices,
                                    const std::vector<UserFunctionText>& functions) {
  // An entry stays empty until an equation names its alternative, which tells one left out from
  // one that was given function 0.
  std::vector<std::optional<size_t>> assigned(choices.size());
  // Gives the position in `functions`, whatever the case of the name, and the first match if a
  // name recurs.
  const auto function_named = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t f = 0; f < functions.size(); ++f) {
      if (UpperCaseText(functions[f].name) == UpperCaseText(SqueezeBlanks(name))) return f;
    }
    return std::nullopt;
  };
  while (!text.empty() && (text.front() == ':' || text.front() == ' ')) text.remove_prefix(1);
  for (const std::string_view equation : SplitOutsideBrackets(text, '/')) {
    const size_t open = equation.find('(');
    const size_t close = equation.find(')');
    const size_t equals = equation.find('=');
    // The list of alternatives has to close before the equals sign. A missing equals sign needs
    // its own test: npos is the largest size_t, so `equals < close` does not catch it.
    if (open == std::string_view::npos || close == std::string_view::npos || equals < close ||
        equals == std::string_view::npos) {
      Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
    }
    std::string_view name = Trim(equation.substr(equals + 1));
    if (const size_t bracket = name.find('['); bracket != std::string_view::npos) {
      const size_t end = name.find(']', bracket);
      if (end == std::string_view::npos) {
        Fail(engine, kNoClosingBracket, "Expected ending ] in name[...] was not found");
      }
      // The bracketed names are looked up, except a single dot, and then dropped: only the name
      // before the bracket chooses the function.
      for (const std::string_view listed :
           SplitOutsideBrackets(name.substr(bracket + 1, end - bracket - 1), ',')) {
        if (Trim(listed) != "." && !function_named(listed)) {
          Fail(engine, kUnknownNameInList, "Unknown name appears in list in name[list]");
        }
      }
      name = Trim(name.substr(0, bracket));
    }
    const std::optional<size_t> function = function_named(name);
    if (!function) Fail(engine, kUnknownFunction, "Utility spec uses a function not in the table");
    for (const std::string_view alternative :
         SplitOutsideBrackets(equation.substr(open + 1, close - open - 1), ',')) {
      const std::optional<size_t> j = choices.Find(SqueezeBlanks(alternative));
      if (!j) {
        Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
      }
      // An alternative named by two equations takes the function of the later one.
      assigned[*j] = *function;
    }
  }
  std::vector<size_t> function_of;
  // The result has one entry per alternative, in the order of the choice set. With AIR, TRAIN and
  // CAR, and F1 and F2 defined in that order, U(AIR,CAR)=F1/U(TRAIN)=F2 gives 0, 1, 0.
  for (size_t j = 0; j < choices.size(); ++j) {
    if (!assigned[j]) {
      Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
    }
    function_of.push_back(*assigned[j]);
  }
  return function_of;
}

}  // namespace

// Reads the parts in an order that lets each be checked against the earlier ones: labels, starts,
// fixings, functions, then assignments. The coefficients keep the order of the labels, so a
// position found in `labels` is also a position among the coefficients.
WrittenUtilities ReadWrittenUtilities(Engine& engine, const ModelOptions& options,
                                      const ChoiceSet& choices) {
  WrittenUtilities written;
  const std::vector<std::string> labels = ReadLabels(engine, options.output.labels);
  const std::optional<Vector> start = TryReadGivenStart(engine, options.parameters);
  // The absent option is tested before the result of the reading, so that a missing ;Start and
  // unreadable values end in different messages.
  if (!options.parameters.start) {
    Fail(engine, kStartRequired, "NLRPLogit requires ;Start=starting values.");
  }
  if (!start) Fail(engine, Message{1125}, "Error reading starting values for NLRPLogit");
  // The labels are counted after expansion, so ;Labels=3_b needs three starting values. The two
  // counts are printed first because the text of the fault does not carry them.
  if (start->size() != labels.size() || labels.empty()) {
    engine.out().Line("(I4,' labels were given;',I4,' starting values.')",
                      static_cast<int>(labels.size()), static_cast<int>(start->size()));
    Fail(engine, kStartCount, "No. of start values must equal no. of labels.");
  }
  for (size_t k = 0; k < labels.size(); ++k) {
    written.parameters.coefficients.push_back({.label = labels[k], .start = (*start)[k]});
  }
  if (const OptionText& fix = options.parameters.fix) {
    for (const std::string_view name : SplitOutsideBrackets(*fix, ',')) {
      const auto found = std::ranges::find(labels, UpperCaseText(SqueezeBlanks(name)));
      if (found == labels.end())
        Fail(engine, kBadFixList, "Error in ;FIX=list of labels for NLRPLogit.");
      ChoiceCoefficient& fixed =
          written.parameters.coefficients[static_cast<size_t>(found - labels.begin())];
      // The coefficient is held at its own starting value: one that starts at 0.5 is fixed at 0.5.
      fixed.fixed = fixed.start;
    }
  }
  for (const std::string& definition : options.user_model->functions) {
    const std::string text = SqueezeBlanks(definition);
    const size_t equals = text.find('=');
    // With the blanks squeezed out, the position of the equals sign is the length of the name, so
    // names of one to eight characters pass and an empty one does not.
    if (equals == std::string::npos || equals == 0 || equals > kNameReach) {
      Fail(engine, kFunctionSyntax, "Expected ;Fnj=function name=function defnn.");
    }
    std::string name = UpperCaseText(text.substr(0, equals));
    if (std::ranges::find(labels, name) != labels.end()) {
      Fail(engine, kFunctionNamedLikeALabel, "Alternative function name may not use a label");
    }
    if (engine.data().Find(name)) {
      Fail(engine, Message{1128}, "Fn. name conflicts with var. or other name.");
    }
    int depth = 0;
    // The scan stops at the first closing parenthesis that has no opening one and leaves the depth
    // at -1. A plain total would accept a)+(b, which sums to 0.
    for (const char c : std::string_view(text).substr(equals + 1)) {
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (depth < 0) break;
    }
    if (depth != 0) {
      Fail(engine, kUnbalancedParentheses, "Unbalanced parentheses in function defn.");
    }
    written.functions.push_back({.text = text.substr(equals + 1), .name = std::move(name)});
  }
  // `utilities` is dereferenced just below, and without a function no equation could name one, so
  // both cases end here.
  if (!options.discrete_choice->utilities || written.functions.empty()) {
    Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
  }
  written.function_of =
      ReadAssignments(engine, *options.discrete_choice->utilities, choices, written.functions);
  return written;
}

// Resolves each pair to a variable and a position in `labels`, so the caller has to pass the
// labels in the order of the coefficients. An absent option gives an empty list, but one that is
// present must hold at least one pair.
std::vector<IgnoredAttribute> ReadIgnoredAttributes(Engine& engine, const OptionText& text,
                                                    const std::vector<std::string>& labels) {
  std::vector<IgnoredAttribute> pairs;
  if (!text) return pairs;
  if (!text->starts_with(':')) {
    Fail(engine, kIgnoredWithoutColon, "Expected ;888:(xname,blabel) colon not found");
  }
  const std::string_view list = Trim(std::string_view(*text).substr(1));
  if (list.empty()) Fail(engine, kIgnoredSyntax, "Expected (xname,bname) found incorrect specs.");
  for (const std::string_view item : SplitOutsideBrackets(list, '/')) {
    const std::string_view pair = Trim(item);
    const size_t comma = pair.find(',');
    // Once these tests pass, the comma lies strictly between the parentheses and the lengths below
    // cannot wrap. In (COST,BC), of size 9 with the comma at 5, the name takes 4 characters from
    // position 1 and the label 9 - 5 - 2 = 2 from position 6.
    if (!pair.starts_with('(') || !pair.ends_with(')') || comma == std::string_view::npos) {
      Fail(engine, kIgnoredSyntax, "Expected (xname,bname) found incorrect specs.");
    }
    const std::string name = UpperCaseText(Trim(pair.substr(1, comma - 1)));
    const std::string label = UpperCaseText(Trim(pair.substr(comma + 1, pair.size() - comma - 2)));
    const std::optional<VariableId> variable = engine.data().Find(name);
    const auto parameter = std::ranges::find(labels, label);
    if (!variable || parameter == labels.end()) {
      Fail(engine, kIgnoredSyntax, "Expected (xname,bname) found incorrect specs.");
    }
    // Tested before the pair is added, so 25 pairs are accepted and the 26th fails.
    if (pairs.size() == kMostIgnored) {
      Fail(engine, kTooManyIgnored, "Table full,25 specs for 888:(xname,bname)/...");
    }
    pairs.push_back({*variable, static_cast<size_t>(parameter - labels.begin())});
  }
  return pairs;
}

// Of each situation, the parameters that its individual ignored: those of the pairs whose variable
// holds -888 (within 0.1) in a row of it.
std::vector<std::vector<size_t>> IgnoredParameters(Engine& engine, const ChoiceSample& sample,
                                                   const std::vector<IgnoredAttribute>& pairs) {
  constexpr double kIgnoredCode = -888;
  constexpr double kIgnoredTolerance = 0.1;
  const ChoiceLayout& layout = sample.data.layout;
  // Without pairs the result has no entries at all, not an empty list per situation, so a caller
  // must allow for that before indexing by situation.
  std::vector<std::vector<size_t>> ignored(pairs.empty() ? 0 : layout.situation_count());
  for (size_t s = 0; s < ignored.size(); ++s) {
    const Block rows = layout.situations[s];
    for (const IgnoredAttribute& pair : pairs) {
      for (size_t r = rows.begin; r < rows.end; ++r) {
        // `r` counts the rows of the layout; sample.rows turns it into a row of the data area.
        const double x = engine.data().GetDataCell(sample.rows[r], pair.variable);
        if (std::abs(x - kIgnoredCode) < kIgnoredTolerance) {
          ignored[s].push_back(pair.parameter);
          // One marked row is enough, and leaving the loop here keeps a pair from adding its
          // parameter twice to a situation. Two pairs with the same label can still each add it.
          break;
        }
      }
    }
  }
  return ignored;
}

// What of the mixed logit's specifications the nonlinear utilities do not take.
void RefuseWhatItDoesNotTake(Engine& engine, const RandomParameters& random) {
  for (const RandomParameter& parameter : random.random) {
    if (parameter.sign < 0) {
      Fail(engine, Message::ChoiceRandomParameterSyntax,
           "To fix signs in NLRPLogit build them into the functions.");
    }
    // A parameter marked as skew passes whatever its letter; the letters are tested only for the
    // others.
    if (!parameter.skew &&
        std::string_view("NCUTOZ").find(parameter.law.letter) == std::string_view::npos) {
      Fail(engine, Message::ChoiceRandomParameterSyntax,
           "Only types N,C,U,T,O,S,Z are allowed for NLRPLogit");
    }
  }
}

// What belongs to the other kinds of the family, which the written utilities set aside, saying so:
// the generalised mixed, the scaled and the random regret logit, the utilities of ;Rhs and ;Rh2,
// the scaling of attributes, the heteroscedasticity of ;Hfn, the alternatives left out of the test
// of IIA, the random constants, the covariances and the centring of the scale, the deviations of
// the probit and the restrictions of latent classes.
void SetAsideOtherKinds(Engine& engine, ModelOptions& options) {
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  // The conditions are evaluated here, before the switches are cleared below, so the warnings tell
  // what the user gave. An ;Hfn list with nothing but the constant term does not count as given.
  const std::pair<bool, std::string_view> kinds[] = {
      {choice.generalized_mixed, choice.scaled ? ";SMNL" : ";GMX"},
      {choice.random_regret, ";RRM"},
      {!options.variables.rhs.empty(), ";Rhs"},
      {!options.variables.rh2.empty(), ";Rh2"},
      {std::ranges::any_of(options.heterogeneity.variance,
                           [](const Term& term) { return !term.is_one(); }),
       ";Hfn"},
      {choice.scale.has_value(), ";Scale"},
      {choice.omitted_choices.has_value(), ";Ias"},
      {choice.random_attributes.has_value(), ";RPASC"},
      {choice.scale_covariance, ";SCV"},
      {choice.centered, ";Center"},
      {options.mixture->standard_deviations.has_value(), ";Sdv"},
      {options.parameters.restrictions.has_value(), ";Rst"},
  };
  for (const auto& [given, option] : kinds) {
    if (given) WarnNotApplied(engine, option);
  }
  // Only these settings are cleared. The lists of ;Rhs, ;Rh2 and ;Hfn, and ;Scale, ;Ias, ;Sdv and
  // ;Rst, are reported but stay in the options, where later code still finds them.
  choice.generalized_mixed = false;
  choice.scaled = false;
  choice.random_regret = false;
  choice.random_attributes.reset();
  choice.scale_covariance = false;
  choice.centered = false;
}

// TauScale, the log of tau, from ;Tau=value (held with ;Tau=[value]); a negative value is set
// aside.
void AddTauScale(Engine& engine, const StartOrFixed& given,
                 std::vector<ChoiceCoefficient>& parameters) {
  constexpr double kStartTau = 0.1;
  constexpr double kLeastTau = 0.00001;
  // The parameter is a logarithm, so whatever finite value it takes stands for a positive tau. The
  // start of log 0.1, about -2.303, survives only when the given value is negative.
  ChoiceCoefficient tau{.label = "TauScale", .start = std::log(kStartTau)};
  if (given.value < 0) {
    ReportNumberedMessage(engine, Message{1104}, "Negative value in NLRP;Tau=value is ignored");
  } else {
    // The floor keeps the logarithm finite: a tau of 0 gives log 0.00001, about -11.513, while 0.5
    // gives about -0.693. A bracketed value is held at that same logarithm; a negative one never
    // gets here and stays free.
    tau.start = std::log(std::max(given.value, kLeastTau));
    if (given.fixed) tau.fixed = tau.start;
  }
  // Added at the end, so the positions of the parameters already there do not move.
  parameters.push_back(std::move(tau));
}

}  // namespace rorode
