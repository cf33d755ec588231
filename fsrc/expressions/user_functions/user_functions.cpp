/*
 * Translates the function texts of one command into formulas that work on one common set of
 * registers. The constructor first sets aside runs of registers for the parameters, the function
 * values and the random components, since words are turned into offsets within these runs. One
 * Translator then compiles the texts in order, taking data and constants from the same frame. Each
 * finished translation joins functions_ before the next text is compiled, because later texts look
 * there to learn what they may refer to and whether it changes from point to point. The frame's
 * registers are copied last, once nothing more can be added.
 */
#include "expressions/user_functions/user_functions.h"

#include <algorithm>
#include <numeric>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/functions/registry.h"
#include "expressions/language/arithmetic.h"
#include "expressions/language/frame.h"

namespace rorode {
namespace {

// Of one function, but for the scalars, which are counted over the command.
constexpr size_t kMostSubexpressions = 100;
constexpr size_t kMostCallsOfSeveralArguments = 20;
constexpr size_t kMostOperations = 100;
constexpr size_t kMostScalars = 100;

[[noreturn]] void ReportExpressionTooComplex(Engine& engine, std::string_view what, size_t limit) {
  ReportNumberedMessage(
      engine, Message::ExpressionTooComplex,
      format::Text("('Expression/eqn is too complex. Too many ',A14,'(',I3,')')", what, limit));
  Fail(engine, Message::WaldExpressionTooComplex,
       "Simplify expression or separate WALD functions.");
}

[[noreturn]] void FailToIdentify(Engine& engine) {
  Fail(engine, Message::FunctionUnknownName,
       "Name in expr not label,variable,scalar,matrix,list,or FNi.");
}

[[noreturn]] void FailInSyntax(Engine& engine, SyntaxError::Kind error) {
  using enum SyntaxError::Kind;
  if (error == UnmatchedParentheses) Fail(engine, Message::CreateUnmatchedParentheses);
  if (error == TooManyGroups) {
    ReportExpressionTooComplex(engine, "subexpressions", kMostSubexpressions);
  }
  if (error == UnmatchedBrackets) {
    Fail(engine, Message::FunctionUnmatchedBrackets,
         "Optimization or WALD. Expression has unmatched brackets.\\");
  }
  // The kinds of error without a message of their own end here as an unknown name.
  FailToIdentify(engine);
}

[[noreturn]] void FailToTranslate(Engine& engine, std::string_view text) {
  // Up to three pieces of 47 characters are shown. A text of 60 gives 47 and then 13; one of 100
  // gives characters 0 to 46, 47 to 93, and then the last 47, from 53 on, which overlap the second
  // piece.
  constexpr size_t kWidth = 47;
  ReportNumberedMessage(engine, Message::FunctionTranslationFailed,
                        "Error translating function in optimization command.");
  Output& out = engine.out();
  out.Line("('Error is in ',A)", text.substr(0, kWidth));
  if (text.size() > kWidth) out.Line("(9X,'...',A)", text.substr(kWidth, kWidth));
  if (text.size() > 2 * kWidth) out.Line("('ending with ',A)", text.substr(text.size() - kWidth));
  out.WriteOutputLine("(Bad code is upper case.Lower case such as aa is internal.)");
  AbandonCommand();
}

struct Complexity {
  size_t operations = 0;  // one for each operand, and for each pair of parentheses
  size_t calls_of_several_arguments = 0;

  // Walks the whole tree, except that plain words directly inside a call of several arguments are
  // not visited. A call with two such words therefore adds 1 to both counters, and the words add
  // nothing.
  void Add(const Node& node) {
    const bool has_several = node.kind == Node::Kind::Call && node.operands.size() > 1;
    calls_of_several_arguments += has_several;
    operations += node.kind != Node::Kind::Chain && node.kind != Node::Kind::Negation;
    for (const Node& operand : node.operands) {
      if (!has_several || !operand.is_word()) Add(operand);
    }
  }
};

// `count` registers from `first` on.
std::vector<Register> RunOfRegisters(size_t first, size_t count) {
  std::vector<Register> registers(count);
  std::iota(registers.begin(), registers.end(), static_cast<Register>(first));
  return registers;
}

}  // namespace

// One translator serves all functions of the command, so scalars_ runs on from text to text while
// current_ starts afresh with each.
class UserFunctions::Translator : public FormulaCompiler {
 public:
  Translator(Engine& engine, Frame& frame, const UserFunctions& owner)
      : FormulaCompiler(frame.registers(), kUserFunctionArithmetic),
        engine_(engine),
        frame_(frame),
        owner_(owner),
        specification_(owner.specification_) {}

  // The next function of the command.
  Translated TranslateFunction(std::string_view text) {
    // A failure further down reports its own message first. The handler then adds the text of the
    // function that was being translated and abandons the command.
    try {
      const auto parsed = ParseExpression(text, kUserFunctionGrammar);
      if (const auto* error = std::get_if<SyntaxError>(&parsed)) FailInSyntax(engine_, error->kind);
      CheckComplexity(std::get<Node>(parsed));
      // Compile calls back into EmitWord and EmitCall, which write their notes into current_. The
      // reset must therefore come before it, and the formula is put in after it.
      current_ = {};
      Formula formula = Compile(std::get<Node>(parsed));
      current_.formula = std::move(formula);
      return std::move(current_);
    } catch (const CommandError&) {
      FailToTranslate(engine_, text);
    }
  }

 private:
  void CheckComplexity(const Node& tree) const {
    Complexity counts;
    counts.Add(tree);
    if (counts.calls_of_several_arguments > kMostCallsOfSeveralArguments) {
      ReportExpressionTooComplex(engine_, "3 value funcs.", kMostCallsOfSeveralArguments);
    }
    if (counts.operations > kMostOperations) {
      ReportExpressionTooComplex(engine_, "operations", kMostOperations);
    }
  }

  // The order of the tests decides what an ambiguous name means: a parameter label hides a data
  // variable, which hides a random component, then a function, and a scalar comes last. The
  // bracket and quote forms go first because they hold several names in one word. Rejecting the
  // empty word also keeps it from matching a function whose name is empty.
  Register EmitWord(std::string_view word) override {
    if (word.empty()) FailToIdentify(engine_);
    if (word.starts_with("DOT[") && word.ends_with(']')) {
      return EmitDot(Before(After(word, '['), ']'));
    }
    if (Contains(word, "'")) return EmitProduct(Before(word, '\''), After(word, '\''));
    if (const auto parameter = FindLabel(word)) return At(owner_.first_parameter_, *parameter);
    if (const auto variable = LookupVariable(engine_, word)) return EmitTerm(*variable);
    if (const auto component = FindComponent(word)) {
      current_.varies_by_point = true;
      return At(owner_.first_component_, *component);
    }
    if (const auto function = FindOwnFunction(word)) return EmitFunctionValue(*function);
    if (const auto position = FindPositionRegister(word)) return *position;
    return EmitScalar(word);
  }

  Register EmitCall(const Node& call) override {
    const size_t count = call.operands.size();
    if (const Function* function = FindFunction(call.name, kInUserFunctions)) {
      if (!function->arity.Admits(count)) Fail(engine_, Message::BivariateNormalSyntax);
      // Every function that kInUserFunctions admits must hold a ScalarFunction, or std::get throws
      // std::bad_variant_access.
      return EmitFunction(std::get<ScalarFunction>(function->body), EmitAll(call.operands),
                          function->slope);
    }
    // The evaluator does the work of these three, as UserFunctionText::over_group tells it.
    if (count == 1 && (call.name == "SUM" || call.name == "GMN" || call.name == "PRD")) {
      return Emit(call.operands[0]);
    }
    // Several operands after a name that is no built-in function can only be the subscripts of a
    // matrix element. The call's whole text is then looked up as one operand.
    if (count > 1 && !LookupName(engine_, engine_.matrices(), call.name)) {
      Fail(engine_, Message::BivariateNormalSyntax);
    }
    return EmitScalar(call.text);
  }

  // The labels of the last model's parameters are no scalars here.
  Register EmitScalar(std::string_view word) {
    const std::vector<std::string>& stale = engine_.label_lists().parameter_labels();
    // A scalar that the user has defined under the same name as an old label still counts.
    const bool is_stale =
        std::ranges::find(stale, word) != stale.end() && !engine_.scalars().Find(word);
    const auto value = is_stale ? std::nullopt : ResolveExpressionOperand(engine_, word);
    if (!value) FailToIdentify(engine_);
    // Each use counts, so a scalar that is named twice takes two of the 100. The value is fixed
    // here as a constant, and a later change of the scalar does not reach the formula.
    if (++scalars_ > kMostScalars) ReportExpressionTooComplex(engine_, "scalars", kMostScalars);
    return EmitConstant(*value);
  }

  Register EmitTerm(const Term& term) { return NoteDataRead(frame_.OfTerm(term)); }

  Register EmitFunctionValue(size_t function) {
    const UserFunctionText& text = specification_.functions[function];
    // functions_ holds just the functions translated so far, so the size test picks out the
    // earlier ones: while the third is compiled the size is 2, and places 0 and 1 pass. A function
    // that is integrated or accumulated over a group has a single value per observation, so
    // reading it does not make the reader vary by point.
    if (function < owner_.functions_.size() && owner_.functions_[function].varies_by_point &&
        !text.integrated && text.over_group == UserFunctionText::OverGroup::None) {
      current_.varies_by_point = true;
      current_.reads_by_point.push_back(function);
    }
    return At(owner_.first_function_, function);
  }

  // ---- Products of a namelist or matrix with runs of consecutive parameters.

  // DOT[list] or DOT[label,list]
  Register EmitDot(std::string_view arguments) {
    if (!Contains(arguments, ",")) return EmitIndex(0, arguments);
    return EmitIndex(RequireLabel(Before(arguments, ',')), After(arguments, ','));
  }

  // label'list, list'label or p'[M]q
  Register EmitProduct(std::string_view left, std::string_view right) {
    if (right.starts_with('[')) {
      return EmitBilinear(RequireLabel(left), Before(right.substr(1), ']'),
                          RequireLabel(After(right, ']')));
    }
    // Both orders are accepted by moving the list to the right. If neither side is a list, the
    // word fails on one of the two lookups that follow.
    if (!IsList(right)) std::swap(left, right);
    return EmitIndex(RequireLabel(left), right);
  }

  // It stops at the last parameter.
  Register EmitIndex(size_t first, std::string_view list) {
    // The values come first because their number sets the length of the parameter run, and the two
    // must match for the inner product. With 5 parameters and `first` at 3, at most 2 members are
    // taken and matched with parameters 3 and 4.
    std::vector<Register> values = EmitList(list, ParametersFrom(first));
    std::vector<Register> parameters = RunOfParameters(first, values.size());
    return EmitInnerProduct(std::move(values), std::move(parameters));
  }

  // The middle is a matrix, or a namelist arranged in r rows: LIST\r\.
  Register EmitBilinear(size_t p, std::string_view middle, size_t q) {
    const std::string_view name = Before(middle, '\\');
    if (Contains(middle, "\\") && !After(middle, '\\').ends_with('\\')) {
      Fail(engine_, Message::FunctionBadNumberedReference,
           "Found \\, expected \\number\\ did not find it.");
    }
    std::vector<Register> elements = EmitList(name);
    const auto matrix = LookupName(engine_, engine_.matrices(), name);
    const size_t rows = matrix
                            ? engine_.matrices()[*matrix].rows()
                            : ReadRowCount(Before(After(middle, '\\'), '\\'), p, elements.size());
    // A matrix without rows would otherwise divide by zero.
    const size_t columns = rows > 0 ? elements.size() / rows : 0;
    if (rows > ParametersFrom(p) || columns > ParametersFrom(q)) {
      Fail(engine_, Message::QuadraticFormDimensions);
    }
    return EmitBilinearForm(RunOfParameters(p, rows), std::move(elements),
                            RunOfParameters(q, columns));
  }

  size_t ReadRowCount(std::string_view text, size_t p, size_t members) const {
    // Text that is no integer, and negative numbers, become 0 and are refused below. What is
    // returned is at least 1 and divides the members evenly: 6 members in 4 rows fail, since 2 are
    // left over.
    const auto rows = static_cast<size_t>(std::max(ResolveInteger(engine_, text).value_or(0), 0));
    if (rows == 0 || rows > ParametersFrom(p) || members % rows != 0) {
      Fail(engine_, Message::QuadraticFormRows);
    }
    return rows;
  }

  // The members of a namelist, or the elements of a matrix row by row.
  std::vector<Register> EmitList(std::string_view name, size_t most = SIZE_MAX) {
    // A namelist hides a matrix of the same name.
    if (const auto list = LookupName(engine_, engine_.namelists(), name)) {
      std::vector<Register> members;
      for (const Term& term : engine_.namelists()[*list]) {
        // Members past the limit are not emitted, so the frame is not asked for their data.
        if (members.size() < most) members.push_back(EmitTerm(term));
      }
      return members;
    }
    const auto matrix = LookupName(engine_, engine_.matrices(), name);
    if (!matrix) FailToIdentify(engine_);
    const VectorView elements = engine_.matrices()[*matrix].elements();
    return EmitConstants(elements.first(std::min(elements.size(), most)));
  }

  // ---- Names.

  bool IsList(std::string_view name) const {
    return LookupName(engine_, engine_.namelists(), name) ||
           LookupName(engine_, engine_.matrices(), name);
  }

  template <class Range, class Test>
  static std::optional<size_t> PlaceOf(const Range& range, Test test) {
    const auto found = std::ranges::find_if(range, test);
    if (found == range.end()) return std::nullopt;
    return static_cast<size_t>(found - range.begin());
  }

  // The word and the labels must be brought to the same spelling before they are compared. With
  // duplicate labels the first parameter is found.
  std::optional<size_t> FindLabel(std::string_view word) const {
    const std::string name = SpellName(engine_, word).value_or(std::string(word));
    return PlaceOf(specification_.labels, [&](const std::string& label) {
      return UpperCaseText(SqueezeBlanks(label)) == name;
    });
  }

  size_t RequireLabel(std::string_view word) const {
    const std::optional<size_t> parameter = FindLabel(word);
    if (!parameter) FailToIdentify(engine_);
    return *parameter;
  }

  std::optional<size_t> FindComponent(std::string_view word) const {
    return PlaceOf(specification_.random.components,
                   [&](const RandomPart::Component& component) { return component.name == word; });
  }

  std::optional<size_t> FindOwnFunction(std::string_view word) const {
    const auto named = PlaceOf(specification_.functions, [&](const UserFunctionText& function) {
      return function.name == word || function.alternative_name == word;
    });
    // FNn is understood just where there is no main function, and a function's given name goes
    // before it. Only functions already translated can be reached: in the third function FN1 and
    // FN2 give places 0 and 1, while FN3 is unknown.
    if (named || specification_.main_function || !word.starts_with("FN")) return named;
    const int number = ResolveInteger(engine_, word.substr(2)).value_or(0);
    if (number < 1 || static_cast<size_t>(number) > owner_.functions_.size()) return std::nullopt;
    return static_cast<size_t>(number - 1);
  }

  static Register At(Register first, size_t offset) {
    return first + static_cast<Register>(offset);
  }
  // `first` must not exceed the number of labels, or the unsigned difference wraps around. Callers
  // pass 0 or a place that came from FindLabel.
  size_t ParametersFrom(size_t first) const { return specification_.labels.size() - first; }
  std::vector<Register> RunOfParameters(size_t first, size_t count) const {
    return RunOfRegisters(owner_.first_parameter_ + first, count);
  }

  Engine& engine_;
  Frame& frame_;
  const UserFunctions& owner_;
  const UserFunctionSpecification& specification_;
  Translated current_;
  size_t scalars_ = 0;
};

UserFunctions::UserFunctions(Engine& engine, UserFunctionSpecification specification)
    : specification_(std::move(specification)),
      missing_(engine.data().missing()),
      generator_(engine.table<RandomGenerator>()) {
  // The value_or(0) also demands at least one function when there is no main function.
  assert(specification_.main_function.value_or(0) < specification_.functions.size());
  assert(specification_.random.components.size() <= RandomPart::kMostComponents);
  assert(specification_.random.points() > 0);
  Frame frame;
  // Appends a run of registers and returns its first. If the frame held n registers before, 3
  // labels, 2 functions and 1 component start at n, n+3 and n+5.
  const auto reserve = [&](size_t count) {
    const size_t first = frame.registers().size();
    frame.registers().resize(first + count);
    return static_cast<Register>(first);
  };
  first_parameter_ = reserve(specification_.labels.size());
  first_function_ = reserve(specification_.functions.size());
  first_component_ = reserve(specification_.random.components.size());

  // The translator keeps a reference to this object and reads the three offsets, specification_
  // and functions_ through it, so the offsets must be set by now.
  Translator translator(engine, frame, *this);
  for (const UserFunctionText& function : specification_.functions) {
    functions_.push_back(translator.TranslateFunction(function.text));
  }
  // The two lists run in parallel: the value of variables_[k] belongs in register
  // variable_registers_[k].
  for (const Frame::Input& input : frame.inputs()) {
    variables_.push_back(input.term);
    variable_registers_.push_back(input.target);
  }
  registers_ = frame.registers();
  // One function that fails a test makes the whole set not differentiable, even if it comes after
  // the main function.
  differentiable_ =
      specification_.random.components.empty() &&
      std::ranges::all_of(specification_.functions,
                          [](const UserFunctionText& function) {
                            return function.over_group == UserFunctionText::OverGroup::None &&
                                   !function.integrated;
                          }) &&
      std::ranges::all_of(
          functions_, [](const Translated& function) { return function.formula.differentiable(); });
}

}  // namespace rorode
