// Reads and compiles the statements of CREATE.
#include <string>

#include "common/calendar.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/condition.h"
#include "expressions/create/compiler.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"

namespace rorode {
namespace {

// FILL and cell assignments do not count towards this limit.
constexpr size_t kMostStatements = 100;

using Marker = CreateStatement::Marker;

struct CellAssignment {
  VariableId variable;
  size_t row;
  double value;
};

// NAME(row)=value, where the row is a date if the data have dates.
std::optional<CellAssignment> ReadCellAssignment(Engine& engine, std::string_view text) {
  const std::string_view cell = Before(text, '=');
  // IF( is excluded because a condition can look like a cell here: in IF((A)=1)Y=2 the text before
  // the first = ends with a bracket.
  if (!cell.ends_with(')') || cell.starts_with("IF(")) return std::nullopt;
  const auto variable = LookupVariable(engine, Before(cell, '('));
  if (!variable || variable == VariableId::One) return std::nullopt;
  // Row and value are resolved while the command is read, so neither sees what a statement of the
  // same CREATE computes.
  const auto index = ResolveExpressionOperand(engine, After(cell.substr(0, cell.size() - 1), '('));
  const auto value = ResolveExpressionOperand(engine, After(text, '='));
  if (!index || !value) return std::nullopt;
  const Calendar& calendar = engine.table<Calendar>();
  const auto row = DateToObservationNumber(calendar, calendar.dated() ? *index : *index + 0.5);
  if (!row || *row >= engine.data().rows()) Fail(engine, Message::InvalidSubscript);
  return CellAssignment{*variable, *row, *value};
}

// The matrix or namelist of a right side that is NAME or DTA(NAME).
std::optional<std::string_view> FindSourceOfMove(Engine& engine, std::string_view right_side) {
  if (right_side.starts_with("DTA(") && right_side.ends_with(')')) {
    right_side = After(right_side.substr(0, right_side.size() - 1), '(');
  }
  if (LookupName(engine, engine.matrices(), right_side) ||
      LookupName(engine, engine.namelists(), right_side)) {
    return right_side;
  }
  return std::nullopt;
}

// The calls are counted together, so one RES( and one FIT( already make two.
bool OccursTwice(std::string_view text, std::initializer_list<std::string_view> calls) {
  size_t count = 0;
  for (const std::string_view call : calls) {
    for (size_t at = text.find(call); at != text.npos; at = text.find(call, at + 1)) ++count;
  }
  return count > 1;
}

// Works in two steps: Read compiles the statements in their order, and Run then writes the cells
// and makes the pass. Conditions, targets and right sides share one Frame, which the pass receives
// with them.
class StatementReader {
 public:
  explicit StatementReader(Engine& engine) : engine_(engine), compiler_(engine, frame_) {}

  void Read(std::string_view text) {
    if (text == "FILL") {
      fill_ = true;
    } else if (const std::optional<CellAssignment> cell = ReadCellAssignment(engine_, text)) {
      cells_.push_back(*cell);
    } else {
      if (statements_.size() == kMostStatements) Fail(engine_, Message::CreateTooManySubcommands);
      CreateStatement& statement = statements_.emplace_back();
      const std::string_view assignment = ReadMarker(text, statement);
      if (!assignment.empty()) statement.assignment = ReadAssignment(assignment);
    }
  }

  FaultLog Run() {
    DataAreaState& data = engine_.data();
    // Cells are written before the pass whatever their place in the text, so X(2)=7 also reaches a
    // statement written ahead of it. Functions of the whole sample were computed during Read and
    // still use the old value.
    for (const CellAssignment& cell : cells_) data.SetDataCell(cell.row, cell.variable, cell.value);
    return RunCreatePass(engine_, statements_, frame_,
                         fill_ ? Sample::Range(0, data.filled_rows()) : engine_.sample());
  }

 private:
  // Returns the rest of the statement. A marker opens a block if "|" or nothing follows it.
  std::string_view ReadMarker(std::string_view text, CreateStatement& statement) {
    if (!text.starts_with("IF(") && !text.starts_with("(ELS") && !text.starts_with("(END")) {
      return text;
    }
    // The matching bracket is needed, not the first closing one: IF(LOG(X)>1)Y=2 must give the
    // condition LOG(X)>1 and the rest Y=2.
    const std::optional<size_t> close = FindClosingBracket(text, text.find('('));
    if (!close) Fail(engine_, Message::CreateIfNotClosed);
    std::string_view rest = text.substr(*close + 1);
    // IF(X>0)Y=1 governs one assignment. IF(X>0)|Y=1 opens a block, and Y=1 is returned as the
    // assignment that follows the marker.
    const bool is_block = rest.empty() || rest.starts_with('|');
    if (text.starts_with("IF(")) {
      statement.marker = is_block ? Marker::BlockIf : Marker::If;
      statement.condition = ReadCondition(After(text.substr(0, *close), '('));
    } else if (text.starts_with("(ELS")) {
      statement.marker = is_block ? Marker::BlockElse : Marker::Else;
    } else {
      if (!is_block) Fail(engine_, Message::CreateCompilationError);
      statement.marker = Marker::EndIf;
    }
    return is_block ? After(rest, '|') : rest;
  }

  Formula ReadCondition(std::string_view text) {
    try {
      return CompileCondition(engine_, frame_, text);
    } catch (const CommandError&) {
      Fail(engine_, Message::CreateCompilationError);
    }
  }

  CreateStatement::Assignment ReadAssignment(std::string_view text) {
    if (text.find('=') == std::string_view::npos) Fail(engine_, Message::CreateNoEquals);
    const std::string_view right_side = After(text, '=');
    if (right_side.starts_with("PDL(")) FailNotAvailable(engine_, "PDL");
    // Refused before CreateTarget is called, so that a refused move adds no variable.
    if (FindSourceOfMove(engine_, right_side)) {
      Fail(engine_, Message::CreateTooManyUniqueValues,
           "Moving a matrix or list to data must be the whole CREATE.");
    }
    // Must be read before CreateTarget, since growth of this count is what tells a new variable
    // from an existing one. The target therefore exists before the right side is compiled.
    const size_t known = engine_.data().size();
    const VariableId variable = CreateTarget(engine_, Before(text, '='));
    return {.variable = variable,
            .target = frame_.OfTerm(variable),
            .is_new = engine_.data().size() > known,
            .value = compiler_.CompileRightSide(right_side)};
  }

  Engine& engine_;
  // Must stay declared before compiler_, which is constructed with it; members are initialized in
  // the order of their declaration.
  Frame frame_;
  CreateCompiler compiler_;
  std::vector<CreateStatement> statements_;
  std::vector<CellAssignment> cells_;
  bool fill_ = false;  // the pass takes every row that holds data
};

}  // namespace

FaultLog RunCreateStatements(Engine& engine, std::string_view text) {
  if (OccursTwice(text, {"RNK("})) {
    FailCreate(engine, "Can only RANK one variable per CREATE command.");
  }
  if (OccursTwice(text, {"RES(", "FIT("})) {
    FailCreate(engine, "Can only use RES() or FIT() once in a CREATE command.");
  }
  const std::string_view target = Before(text, '=');
  const auto source = FindSourceOfMove(engine, After(text, '='));
  // A move is taken only as the whole command. A semicolon before the first = means an earlier
  // statement, as in FILL;X=M, and a bracket means a condition or a cell; such text goes on to the
  // reader.
  if (source && target.find_first_of(";(") == target.npos) {
    MoveIntoData(engine, target, *source);
    return {};
  }
  StatementReader reader(engine);
  // Every statement is compiled before Run, so an error in the last one stops the command before a
  // cell is written or the pass begins.
  for (const std::string_view statement : SplitSpecifications(text)) reader.Read(statement);
  return reader.Run();
}

}  // namespace rorode
