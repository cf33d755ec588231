/*
 * Computes the value of an expression by parsing it into a tree and walking that tree once. Names
 * used as calls are checked over the whole tree first, so no function runs, and prints, in an
 * expression with an unknown call. The walk then recurses through chains, groups and calls down to
 * words, which are looked up in the engine's tables or read as numbers. On the way down it keeps
 * the stretch of text that an error should quote. A failure in the walk reports its cause where it
 * arises, and a closing message says there is no result.
 */
#include "expressions/calc/evaluator.h"

#include <cmath>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/scoped_value.h"
#include "common/text.h"
#include "expressions/functions/registry.h"
#include "expressions/language/arithmetic.h"
#include "expressions/matrix_element.h"
#include "expressions/sample_summary.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

class Evaluator {
 public:
  Evaluator(const CalcContext& context, std::string_view text)
      : context_(context), engine_(context.engine), nearby_(text) {}

  double Value(const Node& node) {
    switch (node.kind) {
      case Node::Kind::Word:
        return WordValue(node.text);
      case Node::Kind::Negation:
        return -Value(node.operands[0]);
      case Node::Kind::Chain:
        return ChainValue(node);
      case Node::Kind::Group:
      case Node::Kind::Call:
        break;
    }
    // Narrows the quoted text for as long as this group or call is being worked out: in 2*(3+4/0)
    // the error quotes the part in parentheses.
    const ScopedValue inside(nearby_, node.inside);
    return node.kind == Node::Kind::Call ? CallValue(node) : Value(node.operands[0]);
  }

  [[noreturn]] void FailNearby(Fault fault = Fault::BadValue) const {
    if (fault == Fault::ZeroDivide) {
      ReportNumberedMessage(engine_, Message::CalcDivisionByZero,
                            "Calculation results in division by zero.");
    } else {
      ReportNumberedMessage(engine_, Message::CalcNotComputable);
    }
    Fail(engine_, Message::CalcErrorNear, format::Text("('Error in or near ',A42)", nearby_));
  }

 private:
  // Works strictly from left to right: operands 8, 3 and 2 with two minus signs go 8, 5, 3.
  // Precedence therefore has to be in the shape of the tree.
  double ChainValue(const Node& chain) {
    double value = Value(chain.operands[0]);
    for (size_t i = 0; i < chain.operators.size(); ++i) {
      const Outcome outcome =
          Apply(chain.operators[i], value, Value(chain.operands[i + 1]), kCalcArithmetic);
      // An operation can succeed and still overflow, so each step is checked before its value
      // feeds the next.
      if (!outcome.ok() || !std::isfinite(outcome.value)) FailNearby(outcome.fault);
      value = outcome.value;
    }
    return value;
  }

  double WordValue(std::string_view word) {
    const CalcArgument operand = Resolve(word);
    // A matrix counts as its first element here; a variable or a namelist has no single value and
    // fails.
    if (!operand.is_data()) return operand.value;
    try {
      // Its error is caught so that FailNearby can add the place to the cause.
      FailNotANumber(engine_, operand);
    } catch (const CommandError&) {
      FailNearby();
    }
  }

  // The order decides which object a shared name means: namelist, matrix, variable, scalar, and
  // last whatever else reads as a number. A word with an apostrophe is a product before any of
  // these.
  CalcArgument Resolve(std::string_view word) {
    if (Contains(word, "'")) return {.value = InnerProduct(Before(word, '\''), After(word, '\''))};
    if (std::optional<CalcArgument> object = FindObject(word)) return *std::move(object);
    if (const auto scalar = LookupName(engine_, engine_.scalars(), word)) {
      return {.value = engine_.scalars()[*scalar]};
    }
    const std::optional<double> number = ResolveExpressionOperand(engine_, word);
    if (!number) FailNearby();
    return {.value = *number};
  }

  std::optional<CalcArgument> FindObject(std::string_view word) const {
    using Kind = CalcArgument::Kind;
    if (const auto id = LookupName(engine_, engine_.namelists(), word)) {
      return CalcArgument{Kind::Namelist, 0.0, engine_.namelists().name(*id),
                          engine_.namelists()[*id]};
    }
    if (const auto id = LookupName(engine_, engine_.matrices(), word)) {
      const Matrix& matrix = engine_.matrices()[*id];
      const double first = matrix.empty() ? 0.0 : matrix(0, 0);
      // The matrix is pointed to, not copied, so the argument holds only while the matrix stays in
      // its table.
      return CalcArgument{Kind::Matrix, first, engine_.matrices().name(*id), {}, &matrix};
    }
    if (const auto id = LookupVariable(engine_, word)) {
      return CalcArgument{Kind::Variable, 0.0, engine_.data().name(*id), {*id}};
    }
    return std::nullopt;
  }

  // x'y, of two matrices or over the whole current sample.
  double InnerProduct(std::string_view left, std::string_view right) const {
    const CalcArgument x = FindFactor(left);
    const CalcArgument y = FindFactor(right);
    if (x.is_data() != y.is_data()) {
      Fail(engine_, Message::CalcMixedOperands,
           "CALC expression has mix of matrices and other things.");
    }
    if (x.is_data()) {
      const SharedColumn a = GatherTerm(engine_, x.variable());
      const SharedColumn b = GatherTerm(engine_, y.variable());
      const MissingValue missing = engine_.data().missing();
      // A single missing value in either column makes the product missing; no observations are
      // dropped.
      return HasMissing(a, missing) || HasMissing(b, missing) ? missing.code : AccurateDot(a, b);
    }
    // Shapes must agree, not just sizes: 1 by 3 against 3 by 1 is refused. Two matrices of one
    // shape give the sum of their products element by element.
    if (x.matrix->rows() != y.matrix->rows() || x.matrix->columns() != y.matrix->columns()) {
      Fail(engine_, Message::CalcDotVectorSizes, "CALC: Dot product, vectors not the same size.");
    }
    const double product = AccurateDot(x.matrix->elements(), y.matrix->elements());
    if (!std::isfinite(product)) FailNearby();
    return product;
  }

  CalcArgument FindFactor(std::string_view name) const {
    std::optional<CalcArgument> factor = FindObject(name);
    if (!factor || (factor->is_namelist() && factor->terms.size() != 1)) {
      Fail(engine_, Message::CalcFunctionUnknownName,
           "CALC function, cannot identify a name in expr..");
    }
    return *std::move(factor);
  }

  double CallValue(const Node& node) {
    std::vector<CalcArgument> arguments;
    for (const Node& operand : node.operands) {
      // A bare word is passed as the object it names, so a function can take a whole matrix or
      // variable; anything else is reduced to a number first.
      arguments.push_back(operand.is_word() ? Resolve(operand.text)
                                            : CalcArgument{.value = Value(operand)});
    }
    const CalcCall call(context_, node.name, std::move(arguments));
    if (const Function* function = FindFunction(node.name, kInCalc)) {
      return call.Evaluate(*function);
    }
    if (const auto variable = LookupVariable(engine_, node.name)) {
      return DataCell(*variable, call.number(0));
    }
    // The unchecked value() relies on RequireKnownCalls, which let the name through only as a
    // function, variable or matrix, and the first two are ruled out above.
    const MatrixId matrix = LookupName(engine_, engine_.matrices(), node.name).value();
    const Outcome element = MatrixElement(engine_.matrices()[matrix], call.numbers());
    if (!element.ok()) Fail(engine_, Message::InvalidSubscript);
    return element.value;
  }

  double DataCell(VariableId variable, double row) const {
    // Rows count from 1 and fractions are cut off: of 100 rows, 100.9 reads the last and 101 is
    // refused. The test precedes the cast because a negative or huge double has no size_t value.
    if (row < 1.0 || row >= static_cast<double>(engine_.data().rows() + 1)) {
      Fail(engine_, Message::CalcBadObservation,
           "Bad observation for CALC function <1 or too big.");
    }
    return engine_.data().GetDataCell(static_cast<size_t>(row) - 1, variable);
  }

  const CalcContext& context_;
  Engine& engine_;
  std::string_view nearby_;  // the innermost stretch in parentheses, which an error quotes
};

void RequireKnownCalls(Engine& engine, const Node& node) {
  // Operands go first, so of two unknown nested names the inner one is reported.
  for (const Node& operand : node.operands) RequireKnownCalls(engine, operand);
  if (node.kind == Node::Kind::Call && !FindFunction(node.name, kInCalc) &&
      !LookupVariable(engine, node.name) && !LookupName(engine, engine.matrices(), node.name)) {
    Fail(engine, Message::CalcNameNotIdentified,
         format::Text("('Cannot identify this name: ',A8)", node.name));
  }
}

}  // namespace

double EvaluateCalcExpression(const CalcContext& context, std::string_view text) {
  Engine& engine = context.engine;
  const auto parsed = ParseExpression(text, kCalcGrammar);
  const auto* error = std::get_if<SyntaxError>(&parsed);
  if (error == nullptr) {
    RequireKnownCalls(engine, std::get<Node>(parsed));
  } else if (error->kind == SyntaxError::Kind::UnmatchedParentheses) {
    Fail(engine, Message::CreateUnmatchedParentheses);
  } else if (error->kind == SyntaxError::Kind::TooManyGroups) {
    Fail(engine, Message::CalcTooManySubexpressions);
  }
  try {
    Evaluator evaluator(context, text);
    // The remaining kinds of syntax error are reported here, with the whole text quoted, as no
    // parentheses have been entered yet.
    if (error != nullptr) evaluator.FailNearby();
    return evaluator.Value(std::get<Node>(parsed)) + 0.0;  // never -0
  } catch (const CommandError&) {
    Fail(engine, Message::CalcNoResult);
  }
}

}  // namespace rorode
