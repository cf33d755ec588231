/*
 * Creates the scalars, matrices and variables of a LOCAL command and takes them away when the
 * LocalNames object is destroyed. Declare parses the list, checks room and names, and only then
 * adds entries in front of the tables, keeping their ids. The destructor works from those ids, so
 * an entry must be recorded there to be removed.
 */
#include "kernel/procedures/local_names.h"

#include <map>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr size_t kMaxNamesOfAKind = 10;

using Declarations = std::map<NameKind, std::vector<std::string_view>>;

[[noreturn]] void Refuse(Engine& engine, std::string_view reason) {
  Fail(engine, Message::LocalNameRefused, reason);
}

// Groups the names by kind, judging the kind by the first letter alone. The names are views into
// the text, which must outlive the result.
Declarations ReadDeclarations(Engine& engine, std::string_view text) {
  Declarations declarations;
  for (const std::string_view specification : Split(text, ';')) {
    if (specification.empty() || !IsOneOf(specification[0], "SMV")) {
      Refuse(engine, "LOCAL;type=list$ Type must be matrix, scalar or variable.");
    }
    const NameKind kind = specification[0] == 'S'   ? NameKind::Scalar
                          : specification[0] == 'M' ? NameKind::Matrix
                                                    : NameKind::Variable;
    if (declarations.contains(kind)) {
      Refuse(engine, "LOCAL;type=list.... Type appears more than once.");
    }
    if (!Contains(specification, "=")) Refuse(engine, "LOCAL;=list...$ Did not find equals sign.");
    const auto& names = declarations[kind] = Split(After(specification, '='), ',');
    for (const std::string_view name : names) {
      if (name.size() > kNameLength) {
        Refuse(engine, "Name given in LOCAL;type=list is > 8 characters.");
      }
    }
    if (names.size() > kMaxNamesOfAKind) {
      Refuse(engine, "LOCAL;type=list. Too many (> 10) items in list");
    }
  }
  return declarations;
}

// Scalars are tested first, then matrices, then ONE, and the first match names the kind in the
// message. The name must then also pass the general check.
void CheckName(Engine& engine, std::string_view name, NameKind kind) {
  const auto scalar = engine.scalars().Find(name);
  const auto matrix = engine.matrices().Find(name);
  const char* reserved = scalar && ScalarTable::IsReserved(*scalar)   ? "scalar"
                         : matrix && MatrixTable::IsReserved(*matrix) ? "matrix"
                         : name == "ONE"                              ? "variable"
                                                                      : nullptr;
  if (reserved && !name.empty()) {
    Refuse(engine,
           format::Text("('Name in LOCAL declaration is a reserved ',A8,' name.')", reserved));
  }
  // A local scalar may also hide one of the user's matrices.
  const bool hides_matrix = kind == NameKind::Scalar && matrix;
  if (!CheckNameAvailable(engine, name, hides_matrix ? NameKind::Matrix : kind)) {
    Refuse(engine, "Invalid name specified in LOCAL declaration");
  }
}

// Indexing the map adds an empty list for each kind not declared, which is why it is not const.
// Those entries count as zero here and are passed over by the loops in Declare.
void CheckRoom(Engine& engine, Declarations& declarations) {
  const auto require = [&](bool has_room, std::string_view kind) {
    if (has_room) return;
    Refuse(engine, format::Text("('Insufficient work space to set up local ',A8)", kind));
  };
  const size_t matrices = declarations[NameKind::Matrix].size();
  require(engine.scalars().size() + declarations[NameKind::Scalar].size() <= ScalarTable::kCapacity,
          "Scalars");
  // Each matrix needs a place in the table and at least one free element: two matrices need two of
  // both.
  require(engine.matrices().size() + matrices <= MatrixTable::kCapacity &&
              matrices <= engine.matrices().free_elements(),
          "Matrices");
  require(engine.data().HasRoomFor(declarations[NameKind::Variable].size()), "Variable");
}

// The procedure may have deleted some of them itself.
template <class Table, class Id>
void RemoveRemaining(Table& table, const std::vector<Id>& ids) {
  for (const Id id : ids) {
    if (table.Contains(id)) table.Remove(id);
  }
}

}  // namespace

LocalNames::~LocalNames() {
  RemoveRemaining(engine_.scalars(), scalars_);
  RemoveRemaining(engine_.matrices(), matrices_);
  if (!variables_.empty()) SweepNameTables(engine_, variables_);
}

void LocalNames::Declare(std::string_view text) {
  // Recorded ids mean that an earlier LOCAL has taken effect, so this one is ignored without even
  // being checked.
  if (!scalars_.empty() || !matrices_.empty() || !variables_.empty()) return;
  Declarations declarations = ReadDeclarations(engine_, text);
  CheckRoom(engine_, declarations);
  // All names are checked before the first is added, so a refusal here leaves no half-made set of
  // locals.
  for (const auto& [kind, names] : declarations) {
    for (const std::string_view name : names) CheckName(engine_, name, kind);
  }

  for (const std::string_view name : declarations[NameKind::Scalar]) {
    scalars_.push_back(engine_.scalars().AddInFront(name));
  }
  for (const std::string_view name : declarations[NameKind::Matrix]) {
    matrices_.push_back(engine_.matrices().AddInFront(name));
  }
  DataAreaState& data = engine_.data();
  // Columns start as zeros and cover every row that is filled or that the sample may reach: 100
  // filled rows and a limit of 150 give 150 zeros.
  const size_t rows = std::max(data.filled_rows(), engine_.sample().row_limit());
  for (const std::string_view name : declarations[NameKind::Variable]) {
    // The id is stored before the column is filled, so the destructor already knows of it.
    variables_.push_back(data.AddInFront(name));
    data.SetColumn(variables_.back(), Vector(rows, 0.0));
  }
}

}  // namespace rorode
