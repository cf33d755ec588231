/*
 * Looks up words of a matrix statement in the engine's tables; a word that is not found comes back
 * empty or null, while a known matrix without elements raises a fault.
 */
#include "matrix/language/context.h"

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "matrix/fault.h"

namespace rorode::matrix {

std::optional<TermList> FindNamelist(Engine& engine, std::string_view word) {
  const auto id = LookupName(engine, engine.namelists(), word);
  // A namelist without members counts as not found, so callers that receive a list can rely on at
  // least one term.
  if (!id || engine.namelists()[*id].empty()) return std::nullopt;
  return engine.namelists()[*id];
}

std::optional<TermList> FindNamelistOrVariable(Engine& engine, std::string_view word) {
  if (std::optional<TermList> members = FindNamelist(engine, word)) return members;
  if (const auto variable = LookupVariable(engine, word)) return TermList{*variable};
  return std::nullopt;
}

const Matrix* FindMatrix(Engine& engine, std::string_view word) {
  const auto id = LookupName(engine, engine.matrices(), word);
  if (!id) return nullptr;
  // B, VARB and SIGMA have no elements until a model has been estimated.
  Require(!engine.matrices()[*id].empty(), Message::MatrixNotConformable);
  return &engine.matrices()[*id];
}

}  // namespace rorode::matrix
