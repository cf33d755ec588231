/*
 * Turns a list of names into matrix identifiers, then removes or exports those matrices one after
 * another. The whole list is resolved before the first matrix is touched, so a removal cannot
 * shift the places that the names were matched against.
 */
#include "matrix/statements/table_upkeep.h"

#include <vector>

#include "common/engine.h"
#include "common/export_file.h"
#include "common/matrix_table.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "matrix/display.h"
#include "matrix/fault.h"

namespace rorode::matrix {
namespace {

std::vector<MatrixId> ListedMatrices(Engine& engine, std::string_view list) {
  std::vector<std::string> names = NamesIn(engine.matrices());
  // The program gives some matrices small letters, which a command does not have.
  for (std::string& name : names) name = UpperCaseText(name);
  std::vector<MatrixId> ids;
  // A place in `names` is used as a place in ids(), so both must list the matrices in the same
  // order.
  for (const size_t place : ExpandNameList(engine, list, names)) {
    ids.push_back(engine.matrices().ids()[place]);
  }
  return ids;
}

}  // namespace

void DeleteMatrices(Engine& engine, std::string_view list) {
  for (const MatrixId id : ListedMatrices(engine, list)) {
    if (engine.matrices().IsDeletable(id)) engine.matrices().Remove(id);
  }
}

void ExportMatrices(Engine& engine, std::string_view list) {
  Require(engine.table<ExportFile>().is_open(), Message::ExportFileNotOpen,
          "You must open an EXPORT file before exporting matrices");
  for (const MatrixId id : ListedMatrices(engine, list)) {
    // The first export that returns false ends the statement, and the rest of the list is not
    // tried.
    if (!ExportMatrix(engine, engine.matrices()[id], engine.matrices().name(id))) return;
  }
}

}  // namespace rorode::matrix
