/*
 * Turns the text of a condition into a formula over the registers of a frame, and tests it row by
 * row. ParseCondition gives a syntax tree, ConditionCompiler resolves the names in it, and
 * Condition keeps the formula beside the frame that feeds it. Each test fills the frame first,
 * with the position, the scalars and the variables that the formula asked for, and only then runs
 * the formula. The frame that was compiled against must therefore be the one that is filled.
 */
#include "expressions/condition.h"

#include <cmath>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/language/arithmetic.h"

namespace rorode {
namespace {

constexpr size_t kMostOperatorsInGroup = 23;

[[noreturn]] void FailToIdentify(Engine& engine, std::string_view operand) {
  Fail(engine, Message::ConditionRefused,
       "IF(... or REJECT... Cannot ID string " + std::string(operand.substr(0, 22)));
}

// The operators of a node that stand outside its parentheses, which are checked in their turn.
size_t CheckOperatorCount(Engine& engine, const Node& node) {
  size_t count = node.operators.size();
  for (const Node& operand : node.operands) count += CheckOperatorCount(engine, operand);
  if (count > kMostOperatorsInGroup) {
    Fail(engine, Message::ConditionRefused, "Command is too complex. Break it into parts.");
  }
  // A group reports 0 to the node around it, since its own operators have just been checked: 12
  // inside parentheses and 12 outside pass, but 24 in a row fail.
  return node.kind == Node::Kind::Group ? 0 : count;
}

Node ParseCondition(Engine& engine, std::string_view text) {
  auto parsed = ParseExpression(text, kConditionGrammar);
  if (const auto* error = std::get_if<SyntaxError>(&parsed)) {
    using enum SyntaxError::Kind;
    if (error->kind == UnmatchedParentheses) Fail(engine, Message::CreateUnmatchedParentheses);
    if (error->kind == TooManyGroups) Fail(engine, Message::TooManyParentheses);
    FailToIdentify(engine, error->near);
  }
  // The error branch must come first, as std::get throws when the result holds a SyntaxError
  // instead of a Node.
  CheckOperatorCount(engine, std::get<Node>(parsed));
  return std::get<Node>(std::move(parsed));
}

class ConditionCompiler : public FormulaCompiler {
 public:
  ConditionCompiler(Engine& engine, Frame& frame)
      : FormulaCompiler(frame.registers(), kConditionArithmetic), engine_(engine), frame_(frame) {}

 private:
  Register EmitWord(std::string_view word) override {
    // The order of these lookups settles clashes: a variable hides a scalar of the same name, and
    // both hide a position register.
    if (word.ends_with(']')) return EmitBracketed(word);
    if (const auto variable = LookupVariable(engine_, word)) return frame_.OfTerm(*variable);
    if (const auto scalar = LookupName(engine_, engine_.scalars(), word)) {
      return frame_.OfScalar(*scalar);
    }
    if (const auto position = FindPositionRegister(word)) return *position;
    if (word == ".") return EmitConstant(engine_.data().missing().code);
    return EmitResolved(word, word);
  }

  // There are no functions in conditions, only elements: B(1).
  Register EmitCall(const Node& call) override { return EmitResolved(call.text, call.text); }

  // An element of a matrix, A[2,3], or a lag or lead, X[-1].
  Register EmitBracketed(std::string_view word) {
    const std::string_view name = Before(word, '[');
    const std::string_view index = After(word.substr(0, word.size() - 1), '[');
    // A name that is both a matrix and a variable is read as the matrix. A[2,3] is resolved as
    // A(2,3), but a failure quotes it as written.
    if (LookupName(engine_, engine_.matrices(), name)) {
      return EmitResolved(std::string(name) + '(' + std::string(index) + ')', word);
    }
    const std::optional<int> shift = ResolveShift(engine_, index);
    // X[-1] looks up X with shift -1. If the brackets hold no shift, the whole word, brackets
    // included, must name a variable, which is read with shift 0.
    const auto variable = LookupVariable(engine_, shift ? name : word);
    if (!variable) FailToIdentify(engine_, word);
    return frame_.OfShifted(*variable, shift.value_or(0), Frame::ShiftUnit::Rows);
  }

  Register EmitResolved(std::string_view operand, std::string_view as_written) {
    const std::optional<double> value = ResolveExpressionOperand(engine_, operand);
    if (!value) FailToIdentify(engine_, as_written);
    return EmitConstant(*value);
  }

  Engine& engine_;
  Frame& frame_;
};

}  // namespace

Formula CompileCondition(Engine& engine, Frame& frame, std::string_view text) {
  return ConditionCompiler(engine, frame).Compile(ParseCondition(engine, text));
}

bool IsTrue(const Outcome& value_of_condition) {
  // The sign does not matter, so -1 is true, while a residue of rounding within the tolerance is
  // false.
  return std::abs(value_of_condition.value) > kEqualityTolerance;
}

// Compiling uses frame_ while formula_ is being initialized, so frame_ must stay declared before
// formula_ in the class.
Condition::Condition(Engine& engine, std::string_view text)
    : engine_(&engine), formula_(CompileCondition(engine, frame_, text)) {}

bool Condition::HoldsAt(size_t row, size_t observation) {
  const DataAreaState& data = engine_->data();
  frame_.SetPosition(row, observation);
  frame_.LoadScalars(*engine_);
  for (const Frame::Input& input : frame_.inputs()) {
    // With row 5 and shift -1 the sum wraps to 4. With row 0 it becomes the largest size_t, which
    // fails the test against data.rows() and gives the missing code.
    const size_t source = row + static_cast<size_t>(input.shift);  // wraps above the first row
    const bool exists = source < data.rows() && data.Contains(input.term.variable);
    frame_.registers()[input.target] =
        exists ? data.GetDataCell(source, input.term.variable) : data.missing().code;
  }
  return IsTrue(formula_.Run(frame_.registers()));
}

bool Condition::Holds() {
  const Sample& sample = engine_->sample();
  // An empty sample has no last observation, and size() - 1 would wrap, so the first row stands
  // in.
  if (sample.empty()) return HoldsAt(0, 0);
  return HoldsAt(sample[sample.size() - 1], sample.size() - 1);
}

}  // namespace rorode
