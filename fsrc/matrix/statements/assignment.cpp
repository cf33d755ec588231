/*
 * Works out one matrix statement and sends its result to a scalar, a matrix, part of a matrix, the
 * variables of a namelist, or just the display. RunAssignment splits the statement at its first
 * equals sign outside brackets and builds an Assignment for it, whose constructor clears what the
 * last statement left in the Context. The target then picks the path: matrix results pass through
 * Evaluate, while a namelist takes the output of a data transform. Matrix paths store first and
 * show afterwards, so a refused statement displays no result. The caller's DisplaySwitches decide
 * how a result appears, and the peek switch is used up on the way.
 */
#include "matrix/statements/assignment.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "matrix/algebra/parts.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/transforms.h"
#include "matrix/fault.h"
#include "matrix/language/expression.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

constexpr size_t kLargestCorrelationTable = 40;

// The text between the parentheses that end `call`.
std::optional<Text> InParentheses(Text call) {
  const size_t open = call.find('(');
  if (open == Text::npos || FindClosingBracket(call, open) != call.size() - 1) return std::nullopt;
  return call.substr(open + 1, call.size() - open - 2);
}

class Assignment {
 public:
  Assignment(Context& context, DisplaySwitches& display)
      : context_(context), engine_(context.engine), display_(display) {
    // The Context outlives this object. A target or correlation record left by an earlier
    // statement would otherwise be taken as belonging to this one.
    context_.target.reset();
    context_.has_matrix_target = false;
    context_.correlated.reset();
  }

  void ShowOnly(Text expression) {
    // A transform yields columns of data that need variables to go to, so it cannot stand without
    // a target.
    Require(!FindTransform(expression), Message::MatrixTargetNamelistMissing);
    const Matrix value = Evaluate(expression);
    // A stored matrix asked for by its name is shown under that name, and not stored again.
    if (const auto id = engine_.matrices().Find(expression)) {
      const std::string name = engine_.matrices().name(*id);
      return Show(value, expression, name, LargeMatrix::AlreadyStored);
    }
    Show(value, "Result", "RESULT", LargeMatrix::Store);
  }

  // The order of the tests settles which kind of target a name is. A scalar wins over the rest,
  // and a namelist gives way to a matrix of the same name.
  void Assign(Text target, Text expression) {
    if (Contains(target, "(")) return AssignPart(target, expression);
    const std::optional<std::string> name = ScanNameInCommand(engine_, target);
    Require(name.has_value(), Message::MatrixSyntax);
    if (const auto scalar = engine_.scalars().Find(*name)) {
      // Scalars placed before kTheta in the table cannot be assigned.
      Require(*scalar >= scalar::kTheta, Message::MatrixNameIsReservedScalar);
      // Just the first element is kept, so a 2 by 2 result stores its upper left value. Nothing is
      // shown on this path.
      const double value = Evaluate(expression)(0, 0);
      engine_.scalars()[*scalar] = value;
    } else if (const auto list = engine_.namelists().Find(*name);
               list && !engine_.matrices().Find(*name)) {
      Rewrite(engine_.namelists()[*list], expression);
    } else {
      // The target must be set before the expression is evaluated, since evaluation receives the
      // Context. It also means that a bad name is refused before any computing is done.
      AimAtMatrix(*name);
      StoreAndShow(*name, Evaluate(expression));
    }
  }

 private:
  Matrix Evaluate(Text expression) {
    Require(!FindTransform(expression), Message::MatrixNeedsDataMatrix);
    Matrix value = EvaluateMatrixExpression(context_, expression);
    engine_.scalars().last_result = value(0, 0);
    return value;
  }

  // Records the target in the Context and checks that the name may be used. A matrix that exists
  // needs only to be unreserved, so it can be overwritten even when the table is full. A new name
  // needs a free place and must raise no objection.
  void AimAtMatrix(Text name) {
    context_.target = engine_.matrices().Find(name);
    context_.has_matrix_target = true;
    if (context_.target)
      return Require(!MatrixTable::IsReserved(*context_.target), Message::MatrixNameReserved);
    Require(!engine_.matrices().is_full(), Message::MatrixTableFull);
    if (const auto objection = FindNameObjection(engine_, name, NameKind::Matrix)) {
      throw Fault(objection->message, objection->text).Add(Message::NameConflict);
    }
  }

  void StoreAndShow(const std::string& name, const Matrix& value) {
    if (!StoreNamedMatrix(engine_, name, value)) AbandonCommand();
    Show(value, name, name, LargeMatrix::AlreadyStored);
  }

  // ---- Parts of a matrix.

  void AssignPart(Text target, Text expression) {
    const std::optional<Text> subscripts = InParentheses(target);
    Require(subscripts.has_value(), Message::MatrixSubscriptSyntax);
    const auto id = LookupName(engine_, engine_.matrices(), Before(target, '('));
    // An unknown name gets past this test. WithNewLine and WithNewElements refuse it themselves,
    // each with its own message.
    Require(!id || !MatrixTable::IsReserved(*id), Message::MatrixNameReserved);
    // The new value is built as a whole matrix beside the stored one, which is replaced only after
    // every check has passed.
    Matrix changed = Contains(*subscripts, "*") ? WithNewLine(id, *subscripts, expression)
                                                : WithNewElements(id, *subscripts, expression);
    // Both builders have refused a missing id by now, so it can be dereferenced.
    StoreAndShow(engine_.matrices().name(*id), changed);
  }

  // Replaces a whole row or column. For A(*,2) the row is read as nothing and the column as 2.
  Matrix WithNewLine(std::optional<MatrixId> id, Text subscripts, Text expression) {
    Require(id && Contains(subscripts, ","), Message::MatrixBadColumnAssignment);
    const auto read = [&](Text subscript) -> std::optional<long> {
      if (subscript == "*") return std::nullopt;
      // A subscript that cannot be read becomes 0, which keeps it distinct from the star's empty
      // value.
      return ReadSubscript(engine_, subscript).value_or(0);
    };
    const Matrix values = Evaluate(expression);
    return WithVector(engine_.matrices()[*id], read(Before(subscripts, ',')),
                      read(After(subscripts, ',')), values);
  }

  Matrix WithNewElements(std::optional<MatrixId> id, Text subscripts, Text expression) {
    const std::optional<std::vector<long>> at = ReadSubscripts(engine_, subscripts);
    const Matrix source = EvaluateElements(expression);
    // A computed 1 by 1 result sets a single element. A stored matrix given by name goes in as a
    // block even if it is 1 by 1.
    if (IsScalar(source) && !FindMatrix(engine_, expression)) {
      Require(id && at, Message::MatrixSubscriptSyntax);
      return WithElement(engine_.matrices()[*id], *at, source(0, 0));
    }
    Require(id.has_value(), Message::MatrixOperandRefused,
            "Error in matrix(i,j)= A. Target matrix not located");
    // The subscripts say where the block goes. If they could not be read, WithBlock is handed the
    // single subscript 0.
    return WithBlock(engine_.matrices()[*id], at.value_or(std::vector<long>{0}), source);
  }

  Matrix EvaluateElements(Text expression) {
    try {
      return Evaluate(expression);
    } catch (const Fault& fault) {
      // An unclosed bracket in the expression is reported as a subscript error. Other faults go on
      // unchanged.
      Require(!fault.EndsWith(Message::PrefixNotClosed), Message::MatrixSubscriptSyntax);
      throw;
    }
  }

  // ---- The variables of a namelist. Nothing is written until nothing more can fail.

  void Rewrite(TermList members, Text expression) {
    // The mirror of Evaluate's test: here the expression must be a transform, as a matrix
    // expression has no columns to give to variables.
    const Transform* transform = FindTransform(expression);
    Require(transform != nullptr, expression.starts_with('[') ? Message::MatrixListWithoutName
                                                              : Message::MatrixNeedsComputedMatrix);
    // Tested ahead of the general check so that the constant gets its own message.
    Require(std::ranges::none_of(members, &Term::is_one), Message::MatrixNamelistHasOne);
    // all_of is true of an empty list, hence the separate test for one.
    Require(!members.empty() && std::ranges::all_of(members, &Term::is_variable),
            Message::MatrixIndexTarget);
    // A transform written without parentheses has empty arguments. Otherwise the parentheses must
    // run to the end of the expression.
    const std::optional<Text> arguments =
        expression == transform->name ? "" : InParentheses(expression);
    Require(arguments.has_value(), Message::MatrixSyntax);

    const Transformed result =
        transform->compute(context_, GatherTerms(engine_, members), *arguments);
    // Components are kept only if the arguments name a matrix for them. This comes before the
    // variables are written because the name or the storing can still be refused.
    if (result.components && !arguments->empty()) {
      const std::optional<std::string> name = ScanNameInCommand(engine_, *arguments);
      Require(name.has_value(), Message::MatrixComponentsOperand);
      AimAtMatrix(*name);
      StoreAndShow(*name, *result.components);
    }
    for (size_t j = 0; j < members.size(); ++j) {
      // Column j of the result goes to member j, at the observations of the current sample.
      engine_.data().Scatter(members[j].variable, engine_.sample(), result.values[j]);
    }
    WarnBoundedDataValues(engine_);
  }

  // ---- Display.

  void Show(const Matrix& value, Text peek_name, Text list_name, LargeMatrix large) {
    // Taking the switch also clears it, so a peek serves one result and overrides the listing. A
    // statement that shows nothing, such as an assignment to a scalar, leaves it set.
    if (std::exchange(display_.peek, false)) {
      DisplayAllDigits(engine_, value, peek_name, display_.element_names);
    } else if (display_.list && !ShowAsCorrelations(value)) {
      List(value, list_name, large);
    }
  }

  // Only for a result that is an XCOR and nothing more.
  bool ShowAsCorrelations(const Matrix& value) {
    const std::optional<CorrelatedVariables>& variables = context_.correlated;
    // Comparing the values tells whether the expression went on to change the correlations. If
    // they were scaled or added to, the result is listed as an ordinary matrix. A side of 40 still
    // fits the table, and one of 41 does not.
    if (!variables || variables->correlations != value ||
        std::max(value.rows(), value.columns()) > kLargestCorrelationTable) {
      return false;
    }
    DisplayCorrelationMatrix(
        engine_, value,
        {TermNames(engine_.data(), variables->rows), TermNames(engine_.data(), variables->columns)},
        "Correlation Matrix for Listed Variables");
    return true;
  }

  void List(const Matrix& value, Text name, LargeMatrix large) {
    constexpr const char* kFiller = "Wenk";
    DisplayChoiceCrossTabulation(engine_, value, name, {}, large);
    // The labelled matrix and the line with its size are added only when there is an output file.
    if (!engine_.out().has_file()) return;
    DisplayMatrix(engine_, value, name,
                  {std::vector<std::string>(value.rows(), kFiller),
                   std::vector<std::string>(value.columns(), kFiller)});
    engine_.out().WriteLineToOutputFile(
        format::Text("('Matrix ',A8,' has',I4,' rows and',I4,' columns.')", name, value.rows(),
                     value.columns()));
  }

  Context& context_;
  Engine& engine_;
  DisplaySwitches& display_;
};

}  // namespace

void RunAssignment(Context& context, Text statement, DisplaySwitches& display) {
  Assignment assignment(context, display);
  // Without an equals sign outside brackets the first piece is the whole statement, which is then
  // only shown. In A(1,2)=B the target has 6 characters, so the expression starts at position 7.
  const Text target = SplitOutsideBrackets(statement, '=').front();
  if (target.size() == statement.size()) return assignment.ShowOnly(statement);
  assignment.Assign(target, statement.substr(target.size() + 1));
}

}  // namespace rorode::matrix
