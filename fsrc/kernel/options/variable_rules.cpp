// The options that name the variables of a model, its weights and its limits.

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/limited_options.h"
#include "common/options/system_options.h"
#include "common/options/user_model_options.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

// Limit on the list for every model but Grouped, which may have up to kMaxCellLimits.
constexpr size_t kMaxLimits = 20;
constexpr size_t kMaxCellLimits = 100;
// Mimic equations longer than this are cut by ReadEquation, not refused.
constexpr size_t kMaxIndicatorCovariates = 30;

// An empty result of the expansion is reported as nothing found, just like a list that does not
// expand. A caller that gets a value can therefore rely on at least one matrix, which
// ReadMatrixData does when it takes the front one.
std::optional<std::vector<MatrixId>> FindMatrices(Engine& engine, std::string_view list) {
  const MatrixTable& matrices = engine.matrices();
  const auto places = TryExpandNameList(engine, list, NamesIn(matrices));
  if (!places || places->empty()) return std::nullopt;
  std::vector<MatrixId> found;
  for (const size_t place : *places) found.push_back(matrices.ids()[place]);
  return found;
}

std::vector<MatrixId> RequireMatrices(const Option& option, Message refusal) {
  const auto matrices = FindMatrices(option.engine, option.value());
  if (!matrices) option.Refuse(refusal);
  return *matrices;
}

// Decides between the matrix readers and the variable readers in the table below. The text is cut
// at the bracket so that M[2] is looked up as M; a list with a * is left to the variables.
bool NamesMatrices(const Option& option) {
  return !Contains(option.value(), "*") &&
         FindMatrices(option.engine, Before(option.value(), '[')).has_value();
}

// Expansion of terms is on for ordinary models and off for the discrete choice ones, so the two
// flags are always opposites.
ListRules RulesOfRegressors(const Option& option) {
  ListRules rules = ListRules::ForModel();
  rules.listing = option.IsFor({Dstat, Identify});
  rules.choice_model = option.IsFor(kDiscreteChoiceModels);
  rules.expand = !rules.choice_model;
  return rules;
}

void ReadDependents(const Option& option) {
  option.options.variables.lhs = option.List(Message::LhsUnknownVariable);
}

void ReadDependentMatrices(const Option& option) {
  option.options.variables.matrices.lhs = RequireMatrices(option, Message::LhsUnknownVariable);
}

// With constants only, the list is dropped before it is looked up, so an unknown name in it is not
// refused here.
void ReadRegressors(const Option& option) {
  if (option.options.discrete_choice->constants_only) return;
  option.options.variables.rhs =
      option.List(Message::RhsUnknownVariable, RulesOfRegressors(option));
}

void ReadRegressorMatrices(const Option& option) {
  option.options.variables.matrices.rhs = RequireMatrices(option, Message::RhsUnknownVariable);
}

// ;Rhs=matrices, ;Rhs=matrix[column] or ;Rhs=matrix[column,label]
void ReadMatrixData(const Option& option) {
  // The value() below relies on NamesMatrices having accepted this option: it makes the same
  // search, and without that condition on the row a failed search would throw.
  MatrixData& data = option.options.variables.matrices;
  data.rhs = FindMatrices(option.engine, Before(option.value(), '[')).value();
  if (!Contains(option.value(), "[")) return;
  const std::string_view address = Before(After(option.value(), '['), ']');
  const std::optional<int> column = ResolveInteger(option.engine, Before(address, ','));
  // A column address concerns one matrix, so only the first of the list is kept.
  data.rhs.resize(1);
  // Columns count from 1 in the command and from 0 here: M[3] gives 2. Raising the number to at
  // least 1 before subtracting keeps zero or a negative number from wrapping round to a huge size.
  // An unreadable column passes through as 0 and is refused below by the test on column itself.
  data.column = static_cast<size_t>(std::max(column.value_or(0), 1) - 1);
  data.label = ShortName(After(address, ','));
  if (!column || *data.column >= option.engine.matrices()[data.rhs.front()].columns()) {
    option.Refuse(Message::RhsUnknownVariable);
  }
}

void ReadSkipList(const Option& option) {
  option.options.variables.skip = option.List(Message::InstrumentUnknownVariable);
}

// Equations may come in any order. If EQ3 is first, the vector grows to three with the first two
// lists empty, to be filled by EQ1 and EQ2 later; a repeated number replaces the earlier list.
// Numbers start at 1, so the subtraction cannot wrap.
void ReadEquation(const Option& option) {
  const size_t number = ReadEquationNumber(option, kMaxEquations);
  TermList list = option.List(Message::EquationUnknownVariable);
  if (option.IsFor({Mimic}) && list.size() > kMaxIndicatorCovariates) {
    list.resize(kMaxIndicatorCovariates);
  }
  std::vector<TermList>& equations = option.options.variables.equations;
  if (equations.size() < number) equations.resize(number);
  equations[number - 1] = std::move(list);
}

// The constant One, given as a stratum, weight or limit, means that no variable is chosen.
std::optional<VariableId> UnlessOne(VariableId variable) {
  return variable == VariableId::One ? std::nullopt : std::optional(variable);
}

void ReadStratum(const Option& option) {
  option.options.panel.stratum = UnlessOne(option.Variable(Message::StratumUnknownVariable));
}

void ReadSeparation(const Option& option) {
  option.options.limited->separation = UnlessOne(option.Variable(Message::StratumUnknownVariable));
}

// Stores the name as the matrix table has it, not as typed, and only after the matrix is known to
// exist.
void ReadSigmaMatrix(const Option& option) {
  const MatrixTable& matrices = option.engine.matrices();
  const auto matrix = LookupName(option.engine, matrices, option.value());
  if (!matrix) option.Refuse(Message::SigmaMatrixUnknown);
  option.options.system->sigma = matrices.name(*matrix);
}

// Something that resolves to a value is taken as one before the variables are searched. What is
// left is refused in two ways: an empty item or one not starting with a letter is a malformed
// limit, anything else an unknown name. The test for empty must come before front().
Limit ReadLimit(const Option& option, std::string_view item) {
  if (const auto value = ResolveExpressionOperand(option.engine, item)) return {.value = *value};
  if (const auto variable = LookupVariable(option.engine, item)) {
    return {.variable = UnlessOne(*variable)};
  }
  if (item.empty() || !IsLetter(item.front())) option.Refuse(Message::BadLimits);
  option.Refuse({Message::LimitVariableRefused,
                 "LIMIT=variable or value. Name not recognized or bad value."});
}

// TIM alone turns on period effects and leaves the period variable unset or as it was.
void ReadTime(const Option& option) {
  PanelOptions& panel = option.options.panel;
  panel.period_effects = true;
  if (!option.has_value()) return;
  panel.period_variable = option.Variable(
      {Message::TimeVariableUnknown, "TIME=variable. Variable given not recognized."});
}

// The rows for particular models stand ahead of the kEveryModel rows with the same names. Keep
// them there, because both fit such a command. Where a row also has NamesMatrices, the later row
// serves the lists that name variables.
constexpr OptionRule kRules[] = {
    {"LHS", {MatrixPlot}, ReadDependentMatrices},
    {"LHS", {Crosstab, Minimize}, ReadDependentMatrices, NamesMatrices},
    {"LHS", kEveryModel, ReadDependents},
    {"RHS RH1", {MatrixPlot, Minimize}, ReadRegressorMatrices},
    {"RHS RH1", {Kernel, Histogram, Dstat}, ReadMatrixData, NamesMatrices},
    {"RHS RH1", kEveryModel, ReadRegressors},
    {"INS RH2", kEveryModel, ReadSecondList},
    {"EQ FN PAT", kEveryModel, ReadEquation},
    {"SKI", kEveryModel, ReadSkipList,
     [](const Option& option) { return option.engine.run().skip_missing; }},
    {"WTS", kEveryModel, ReadWeights},
    {"SEP STR GRP", {Switching}, ReadSeparation},
    {"SEP STR GRP DFE", kEveryModel, ReadStratum},
    {"SIG", kEveryModel, ReadSigmaMatrix},
    {"LIM LAM THE", kEveryModel, ReadLimits},
    {"PER", kEveryModel, ReadPeriods},
    {"TIM", kEveryModel, ReadTime},
    {"ALL CUS", kEveryModel, Switch<&SelectionOptions::all_observations>},
};

}  // namespace

OptionRules VariableRules() { return kRules; }

void ReadSecondList(const Option& option) {
  option.options.variables.rh2 = option.List(Message::InstrumentUnknownVariable);
}

// For a histogram a name that is no variable is tried as a matrix. If that fails as well, the
// normal path goes on to refuse it. An N after the comma, as in W,N, sets unscaled.
void ReadWeights(const Option& option) {
  const std::string_view name = Before(option.value(), ',');
  if (option.IsFor({Histogram}) && !LookupVariable(option.engine, name)) {
    auto& matrix = option.options.variables.matrices.weights;
    matrix = LookupName(option.engine, option.engine.matrices(), name);
    if (matrix) return;
  }
  WeightOptions& weights = option.options.weights;
  weights.variable = UnlessOne(option.Variable(Message::BadWeights));
  weights.unscaled = After(option.value(), ',').starts_with('N');
}

// Drops the two letters of EQ or FN and reads the digits up to the equals sign, so EQ12=ONE,X
// gives 12. The test against 1 comes before the cast, as a negative number would turn into a very
// large size.
size_t ReadEquationNumber(const Option& option, size_t most) {
  const auto number = ParseDigitString(Before(option.text, '=').substr(2));
  if (!number || *number < 1 || static_cast<size_t>(*number) > most) {
    option.Refuse(Message::EquationNumberInvalid);
  }
  return static_cast<size_t>(*number);
}

// Each item is tried as a matrix first, then by ReadLimit as a value or variable. The result can
// be empty for Minimize, whose matrices go to limit_matrices instead and do not count towards the
// capacity.
std::vector<Limit> ReadLimitList(const Option& option) {
  if (!option.has_value()) option.Refuse(Message::BadLimits);
  const size_t capacity = option.IsFor({Grouped}) ? kMaxCellLimits : kMaxLimits;
  const MatrixTable& matrices = option.engine.matrices();
  std::vector<Limit> limits;
  for (const std::string_view item : SplitOutsideBrackets(option.value(), ',')) {
    const std::optional<MatrixId> matrix = LookupName(option.engine, matrices, item);
    if (!matrix) {
      if (limits.size() == capacity) option.Refuse(Message::TooManyLimits);
      limits.push_back(ReadLimit(option, item));
    } else if (option.IsFor({Minimize})) {
      option.options.user_model->limit_matrices.push_back(*matrix);
    } else {
      // All elements are added before the size is tested. With room for 20, a 2 by 3 matrix after
      // 14 limits just fits, but after 15 it makes 21 and is refused.
      for (const double value : matrices[*matrix].elements()) limits.push_back({.value = value});
      if (limits.size() > capacity) option.Refuse(Message::BadLimitsList);
    }
  }
  return limits;
}

void ReadLimits(const Option& option) { option.options.limits.values = ReadLimitList(option); }

// The first item settles the meaning: a variable there turns on period effects and the rest of the
// list is not used, otherwise the whole list is stored as limits. Testing for empty first protects
// front().
void ReadPeriods(const Option& option) {
  std::vector<Limit> periods = ReadLimitList(option);
  if (periods.empty() || !periods.front().variable) {
    option.options.limits.values = std::move(periods);
    return;
  }
  if (option.IsFor({Minimize})) option.Refuse(Message::BadNumberInOption);
  option.options.panel.period_effects = true;
  option.options.panel.period_variable = periods.front().variable;
}

}  // namespace rorode
