// The forms of CREATE that work on whole namelists and matrices: SCL, MBX and moves into the data.
#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/text.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"
#include "format/format.h"

namespace rorode {
namespace {

// Ends the statement when the lookup came back empty, with the kind of operand filled into the
// message, so the caller can index a table with the result at once.
template <class Id>
Id RowProductOperand(Engine& engine, std::optional<Id> found, std::string_view kind) {
  return FoundOrFail(
      engine, found,
      format::Text("('Unknown ',A8,' name in Mtx(Matrix,Variable,List) fn.')", kind));
}

// The columns of a matrix, or the sample's values of the members of a namelist.
std::vector<SharedColumn> ColumnsOf(Engine& engine, std::string_view source) {
  // A namelist takes precedence over a matrix of the same name.
  if (const auto list = LookupName(engine, engine.namelists(), source)) {
    return GatherTerms(engine, engine.namelists()[*list]);
  }
  // value() throws when the name is not a matrix either, so a caller must pass the name of one or
  // the other.
  const Matrix& matrix = engine.matrices()[LookupName(engine, engine.matrices(), source).value()];
  std::vector<SharedColumn> columns;
  for (size_t j = 0; j < matrix.columns(); ++j) columns.emplace_back(matrix.column(j));
  return columns;
}

// Gives the members of an existing namelist, or else a single variable. Moving a matrix of three
// columns to a plain variable therefore transfers its first column.
std::vector<VariableId> TargetsOfMove(Engine& engine, std::string_view target) {
  if (const auto list = LookupName(engine, engine.namelists(), target)) {
    return WritableMembers(engine, engine.namelists()[*list]);
  }
  const std::string name = NameForNewObject(engine, target);
  // The name of an existing variable is already taken by that variable, so availability is tested
  // just for a new one.
  if (!LookupVariable(engine, target) && !CheckNameAvailable(engine, name, NameKind::Variable)) {
    Fail(engine, Message::NamelistFromMatrixConflict,
         "Namelist created by matrix move to data: conflict.");
  }
  return {CreateTarget(engine, target)};
}

}  // namespace

// Multiplies each member of the namelist by one variable, puts the products in new variables
// numbered after the target, and makes the target a namelist of them.
void ScaleNamelist(Engine& engine, std::string_view text) {
  const std::string_view target = Before(text, '=');
  const std::string_view call = After(text, '=');
  const auto require = [&](bool holds, std::string_view complaint) {
    if (!holds) FailCreate(engine, complaint);
  };
  // The names of the new variables are built from the target and a number, so the target has to
  // stay short.
  require(target.size() < 7, "Target name for SCL function must be < 7 characters.");
  require(!engine.data().Find(target), "Target name for SCL function must not be a variable.");
  require(call.starts_with("SCL(") && call.ends_with(')'),
          "Did not find opening and closing parens for SCL fn.");
  // Dropping the last character removes the closing parenthesis: "SCL(X,W)" leaves "X,W".
  const std::string_view operands = After(call.substr(0, call.size() - 1), '(');
  require(Contains(operands, ","), "Expected NAMELIST comma VARIABLE in SCL(.) not found");
  const NamelistId list =
      FoundOrFail(engine, LookupName(engine, engine.namelists(), Before(operands, ',')),
                  "NAMELIST specified inside SCL function does not exist.");
  const SharedColumn scale =
      GatherTerm(engine, FoundOrFail(engine, LookupVariable(engine, After(operands, ',')),
                                     "VARIABLE specified inside SCL function does not exist."));
  // Room is tested before the loop creates the first variable, so a full table of namelists is
  // refused without leaving products behind.
  require(HasRoomForNamelist(engine, target),
          "SCL function creates new NAMELIST. 25 already exist.");

  const MissingValue missing = engine.data().missing();
  TermList members;
  for (const SharedColumn& column : GatherTerms(engine, engine.namelists()[list])) {
    // Products start as missing and are overwritten where both factors are present, so a gap in
    // either one carries over.
    Vector products(column.size(), missing.code);
    for (size_t i = 0; i < products.size(); ++i) {
      if (!missing.Matches(column[i]) && !missing.Matches(scale[i])) {
        products[i] = column[i] * scale[i];
      }
    }
    // The list grows with each pass, so the numbers run 1, 2, 3 in the order of the source's
    // members.
    members.push_back(CreateTarget(engine, NumberedName(target, members.size() + 1, 1)));
    engine.data().Scatter(members.back().variable, engine.sample(), products);
  }
  StoreNamelist(engine, target, std::move(members));
}

// Each observation chooses a row of the matrix, which multiplies its values of the namelist.
void CreateRowProducts(Engine& engine, std::string_view target, std::string_view arguments) {
  // An existing variable may be overwritten; a name is examined for objections just when it would
  // be new.
  if (!LookupVariable(engine, target) &&
      FindNameObjection(engine, NameForNewObject(engine, target), NameKind::Variable)) {
    FailCreate(engine, "Invalid name given for result variable of Mtx(...)");
  }
  const std::vector<std::string_view> names = Split(arguments, ',');
  if (names.size() < 2) FailCreate(engine, "Did not find comma after matrix name in Mtx function");
  const Matrix& matrix = engine.matrices()[RowProductOperand(
      engine, LookupName(engine, engine.matrices(), names[0]), "Matrix")];
  // The count is tested again after the matrix lookup, so that errors are reported in the order in
  // which the operands are read.
  if (names.size() < 3) {
    FailCreate(engine, "Did not find comma after variable name in Mtx function");
  }
  const SharedColumn rows =
      GatherTerm(engine, RowProductOperand(engine, LookupVariable(engine, names[1]), "Variable"));
  // Takes all that follows the second comma: in "A,R,X,Y" the name looked up is "X,Y", so a
  // surplus item is not dropped unnoticed.
  const std::string_view list = After(After(arguments, ','), ',');
  const std::vector<SharedColumn> x =
      GatherTerms(engine, engine.namelists()[RowProductOperand(
                              engine, LookupName(engine, engine.namelists(), list), "Namelist")]);
  if (x.size() != matrix.columns()) {
    FailCreate(engine, "Matrix must have number of columns = # vars in list.");
  }

  const MissingValue missing = engine.data().missing();
  Vector products(rows.size());
  for (size_t i = 0; i < products.size(); ++i) {
    // The fraction is ignored: with 3 rows, 3.9 selects row 3 and 4.0 is refused. Values below 1
    // are refused because the index below is one less and unsigned.
    if (rows[i] < 1.0 || std::trunc(rows[i]) > static_cast<double>(matrix.rows())) {
      FailCreate(engine, "Row variable in function exceeds matrix # of rows");
    }
    for (size_t j = 0; j < x.size(); ++j) {
      // A NaN survives every later addition, so one missing member is enough to lose the whole
      // product.
      const double value = missing.Matches(x[j][i]) ? std::nan("") : x[j][i];  // stored as missing
      products[i] += matrix(static_cast<size_t>(rows[i]) - 1, j) * value;
    }
  }
  // The target is made after the loop, since a bad row value there can still refuse the statement
  // and the target may itself be an operand.
  const VariableId variable = CreateTarget(engine, target);
  // Clear must come before Scatter, or it would wipe the new products.
  engine.data().Clear(variable);
  engine.data().Scatter(variable, engine.sample(), products);
}

// As many rows and columns as both sides have.
void MoveIntoData(Engine& engine, std::string_view target, std::string_view source) {
  const std::vector<SharedColumn> columns = ColumnsOf(engine, source);
  const std::vector<VariableId> targets = TargetsOfMove(engine, target);
  const Sample& sample = engine.sample();
  // Matrix row i goes to the i-th row of the sample, not to row i of the data. A 5 by 3 matrix
  // moved to two variables under a sample of four rows fills 4 by 2 cells.
  for (size_t j = 0; j < std::min(columns.size(), targets.size()); ++j) {
    for (size_t i = 0; i < std::min(columns[j].size(), sample.size()); ++i) {
      engine.data().SetDataCell(sample[i], targets[j], columns[j][i]);
    }
  }
}

}  // namespace rorode
