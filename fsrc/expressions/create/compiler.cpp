/*
 * Turns the right side of a CREATE statement into a formula that can be run for one observation
 * after another. The parsed tree reaches EmitWord and EmitCall, which look names up among the
 * variables, scalars, matrices, namelists and functions of the engine. What varies by row becomes
 * a register of the frame or a routine, while scalars and similar values become constants at once.
 * An unknown name abandons the command during compilation, but many misuses of known names compile
 * into a fault that appears when the formula runs. The count of subexpressions carries over from
 * one right side to the next, so one compiler should serve a whole command.
 */
#include "expressions/create/compiler.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/create/errors.h"
#include "expressions/functions/registry.h"
#include "expressions/language/arithmetic.h"
#include "expressions/matrix_element.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// In all the statements of a command: one for each right side and each pair of parentheses.
constexpr size_t kMostSubexpressions = 100;

}  // namespace

// with_data_ is a copy of the variables present at this moment, so the compiler must be
// constructed before the command adds its targets.
CreateCompiler::CreateCompiler(Engine& engine, Frame& frame)
    : FormulaCompiler(frame.registers(), kCreateArithmetic),
      engine_(engine),
      frame_(frame),
      with_data_(engine.data().ids().begin(), engine.data().ids().end()) {}

Formula CreateCompiler::CompileRightSide(std::string_view text) {
  const auto parsed = ParseExpression(text, kCreateGrammar);
  const auto* error = std::get_if<SyntaxError>(&parsed);
  using enum SyntaxError::Kind;
  if (error && error->kind == UnmatchedParentheses) {
    Fail(engine_, Message::CreateUnmatchedParentheses);
  }
  // LOG(X)+(Y*(Z)) has three opening parentheses and so costs 4. The total is never reset: right
  // sides that add up to 100 pass, and 101 fails.
  subexpressions_ += 1 + static_cast<size_t>(std::ranges::count(text, '('));
  if (subexpressions_ > kMostSubexpressions) Fail(engine_, Message::CreateTableOverflow);
  try {
    // Failing inside the try gives a syntax error the same ending as a failure in Compile: the
    // specific report comes first, then the general compilation error from the handler.
    if (error) FailToBreakDown();
    return Compile(std::get<Node>(parsed));
  } catch (const CommandError&) {
    Fail(engine_, Message::CreateCompilationError);
  }
}

std::optional<VariableId> CreateCompiler::FindVariableWithData(const Node& argument) const {
  const auto variable = argument.is_word() ? LookupVariable(engine_, argument.text) : std::nullopt;
  // A variable added since construction can be found by name but has no values yet, so it counts
  // as absent here.
  if (variable && std::ranges::find(with_data_, *variable) == with_data_.end()) return std::nullopt;
  return variable;
}

const TermList* CreateCompiler::FindNamelist(const Node& argument) const {
  const auto id = LookupName(engine_, engine_.namelists(), argument.text);
  return id ? &engine_.namelists()[*id] : nullptr;
}

const Matrix* CreateCompiler::FindMatrix(const Node& argument) const {
  const auto id = LookupName(engine_, engine_.matrices(), argument.text);
  return id ? &engine_.matrices()[*id] : nullptr;
}

std::vector<Register> CreateCompiler::EmitTerms(const TermList& terms) {
  std::vector<Register> values;
  for (const Term& term : terms) values.push_back(EmitTerm(term));
  return values;
}

std::optional<ListAndSquare> CreateCompiler::EmitListAndSquare(const Node& call) {
  const TermList* terms = FindNamelist(call.operands.front());
  const Matrix* matrix = FindMatrix(call.operands.back());
  if (terms == nullptr || matrix == nullptr) return std::nullopt;
  // A list of three terms needs a 3 by 3 matrix. The test comes before EmitTerms, so no registers
  // are emitted for a call that is refused.
  if (!matrix->is_square() || matrix->rows() != terms->size()) {
    FailCreate(engine_,
               std::string(call.name) + "(list,A): A needs a row and column for each variable.");
  }
  return ListAndSquare{EmitTerms(*terms), matrix};
}

Register CreateCompiler::EmitFault(Fault fault) {
  return EmitRoutine([fault](const Arguments&, Registers) -> Outcome { return fault; });
}

Register CreateCompiler::EmitOfPosition(
    const Node& call, std::function<Outcome(const Arguments&, Position)> function) {
  return EmitRoutine(
      [function = std::move(function)](const Arguments& arguments, Registers registers) {
        // The position is taken from the registers at each run, so the frame's position must be
        // set before the formula is run.
        return function(arguments, {registers[Frame::kRow], registers[Frame::kObservation]});
      },
      EmitAll(call.operands));
}

// They are kept by row, since FILL visits rows outside the sample.
Register CreateCompiler::EmitComputed(VectorView values) {
  const Sample& sample = engine_.sample();
  const MissingValue missing = engine_.data().missing();
  // Sample rows 2 and 5 with the values 10 and 20 fill by_row[2] and by_row[5]; the other entries
  // keep the missing code. `values` needs one entry for each observation, in sample order.
  Vector by_row(sample.row_limit(), missing.code);
  for (size_t i = 0; i < sample.size(); ++i) by_row[sample[i]] = values[i];
  return EmitRoutine(
      [by_row = std::move(by_row), missing](const Arguments&, Registers registers) -> Outcome {
        // The row register counts from 1 and the vector from 0, so register value 3 reads
        // by_row[2]. A row past the end, or one that was not in the sample, gives a fault and not
        // the missing code as a number.
        const auto row = static_cast<size_t>(registers[Frame::kRow]) - 1;
        if (row >= by_row.size() || missing.Matches(by_row[row])) return Fault::Missing;
        return by_row[row];
      });
}

// Scalars and the like enter with the values that they have now.
Register CreateCompiler::EmitWord(std::string_view word) {
  if (Contains(word, "'")) return EmitListProduct(word);
  // Position registers come before variables here, the reverse of the order in conditions, so a
  // variable with such a name is hidden.
  if (const auto position = FindPositionRegister(word)) return *position;
  if (const auto variable = LookupVariable(engine_, word)) return EmitTerm(*variable);
  // This has to precede the test for a closing bracket: a bracketed word that resolves to a value
  // becomes a constant, and only the rest are taken as lags or leads.
  if (const auto value = ResolveExpressionOperand(engine_, word)) return EmitConstant(*value);
  if (word.ends_with(']')) return EmitShifted(word);
  // A namelist or a matrix standing alone is a known name without a single value, so it gives a
  // fault in the rows instead of failing the compilation as an unknown word does.
  if (IsList({.text = word})) return EmitFault(Fault::BadValue);
  FailToBreakDown(word);
}

Register CreateCompiler::EmitShifted(std::string_view word) {
  if (!Contains(word, "[")) Fail(engine_, Message::CreateLagSyntax);
  const auto variable = LookupVariable(engine_, Before(word, '['));
  if (!variable) Fail(engine_, Message::CreateLagUnknownVariable);
  // The closing bracket is cut off first, so X[-1] leaves -1 to be resolved.
  const auto shift = ResolveShift(engine_, After(word.substr(0, word.size() - 1), '['));
  if (!shift) Fail(engine_, Message::CreateBadLag);
  // The shift is counted in observations, whereas a condition counts it in data rows.
  return NoteDataRead(frame_.OfShifted(*variable, *shift, Frame::ShiftUnit::Observations));
}

// X'B, of namelists and matrices. A 1 stands for as many ones as the other has elements.
Register CreateCompiler::EmitListProduct(std::string_view word) {
  const std::string_view first = Before(word, '\'');
  const std::string_view second = After(word, '\'');
  std::vector<Register> left = EmitListOperand(first);
  std::vector<Register> right = EmitListOperand(second);
  // For 1'X with three terms in X, the register of the constant is repeated three times, so the
  // product is the sum of the terms. The register is copied out first, so the fill value does not
  // refer into the vector being resized.
  if (first == "1") left.resize(right.size(), Register{left[0]});
  if (second == "1") right.resize(left.size(), Register{right[0]});
  if (left.size() != right.size()) return EmitFault(Fault::BadParameter);
  return EmitInnerProduct(std::move(left), std::move(right));
}

std::vector<Register> CreateCompiler::EmitListOperand(std::string_view name) {
  if (name == "1") return {EmitConstant(1.0)};
  if (const TermList* terms = FindNamelist({.text = name})) return EmitTerms(*terms);
  // A matrix is flattened to all its elements, as constants, so one of 2 by 3 pairs with a list of
  // six terms.
  if (const Matrix* matrix = FindMatrix({.text = name})) return EmitConstants(matrix->elements());
  Fail(engine_, Message::CreateUnknownName,
       "CREATE, name in expr is not var.,scalar,matrix, etc.[");
}

Register CreateCompiler::EmitCall(const Node& call) {
  // A function hides a matrix of the same name. What is neither is resolved once from the full
  // text of the call, and its value is then the same in every row.
  if (const Function* function = FindFunction(call.name, kInCreate)) {
    return EmitFunctionCall(*function, call);
  }
  if (const Matrix* matrix = FindMatrix({.text = call.name})) {
    if (call.operands.size() > 2) return EmitFault(Fault::BadValue);
    // The routine holds a pointer to the matrix and not a copy, so the matrix must stay where it
    // is in its table for as long as the formula is run.
    return EmitRoutine(
        [matrix](const Arguments& at, Registers) { return MatrixElement(*matrix, at); },
        EmitAll(call.operands));
  }
  const std::optional<double> cell = ResolveExpressionOperand(engine_, call.text);
  if (!cell) FailToBreakDown(call.name);
  return NoteDataRead(EmitConstant(*cell));
}

Register CreateCompiler::EmitFunctionCall(const Function& function, const Node& call) {
  if (const auto* compile = std::get_if<CreateFunction>(&function.body)) {
    // A function that compiles its own call is checked on the operands as written. The others are
    // checked below on the registers, where a leading namelist counts as two arguments.
    if (!function.arity.Admits(call.operands.size())) return EmitFault(Fault::BadParameter);
    return (*compile)(*this, call);
  }
  const std::optional<std::vector<Register>> arguments = EmitArguments(function, call);
  if (!arguments || !function.arity.Admits(arguments->size())) {
    return EmitFault(Fault::BadParameter);
  }
  if (const auto* scalar = std::get_if<ScalarFunction>(&function.body)) {
    return EmitFunction(*scalar, *arguments);
  }
  return EmitRoutine(
      [draw = std::get<RandomFunction>(function.body), &random = engine_.table<RandomGenerator>()](
          const Arguments& parameters, Registers) { return draw(parameters, random); },
      *arguments);
}

// Nothing if one is of the wrong kind.
std::optional<std::vector<Register>> CreateCompiler::EmitArguments(const Function& function,
                                                                   const Node& call) {
  std::span<const Node> operands = call.operands;
  std::vector<Register> arguments;
  // The first operand is read at once, so the call must have at least one.
  const TermList* leading = FindNamelist(operands[0]);
  if (leading != nullptr && function.leading_namelist != LeadingNamelist::No) {
    // Only the first two terms are used. A shorter namelist gives two faults in their place, which
    // keeps the argument count right for the arity check, and the rows then show a bad value.
    arguments = leading->size() >= 2 ? EmitTerms({(*leading)[0], (*leading)[1]})
                                     : std::vector(2, EmitFault(Fault::BadValue));
    operands = operands.subspan(1);
  } else if (function.leading_namelist == LeadingNamelist::Required) {
    return std::nullopt;
  }
  for (const Node& operand : operands) {
    // After the leading position a list cannot stand for a number, so the whole call is refused.
    if (IsList(operand)) return std::nullopt;
    arguments.push_back(Emit(operand));
  }
  return arguments;
}

bool CreateCompiler::IsList(const Node& argument) const {
  const Matrix* matrix = FindMatrix(argument);
  // A matrix with a single element is not a list, since it can be used as a number.
  return FindNamelist(argument) != nullptr || (matrix != nullptr && matrix->size() != 1);
}

void CreateCompiler::FailToBreakDown(std::string_view unknown) const {
  ReportNumberedMessage(engine_, Message::CreateCannotParse,
                        "Have been unable to break down the command segment.");
  if (!unknown.empty()) {
    engine_.out().WriteOutputLine(std::string(unknown) + " is not a variable, scalar, matrix, " +
                                  "namelist or function.");
  }
  AbandonCommand();
}

}  // namespace rorode
