/*
 * Copies names and settings straight out of the engine's tables. The windows own the results,
 * which stay valid when a later run changes the tables. CEngineRunner::data() hands out this
 * reader and asserts that no run is going.
 */
#include "engine_bridge/engine_data.h"

#include "common/data_area.h"
#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "estimation/held_equation.h"

namespace rorode {
namespace {

template <class Table, class Id>
std::vector<std::string> NamesOf(const Table& table, std::span<const Id> ids) {
  std::vector<std::string> names;
  for (const Id id : ids) names.push_back(table.name(id));
  return names;
}

}  // namespace

std::vector<std::string> CEngineData::GetVariableNames() const {
  std::vector<std::string> names = NamesOf(engine_.data(), engine_.data().variables());
  std::erase_if(names, IsSampleMarker);
  return names;
}

std::vector<std::string> CEngineData::GetMatrixNames() const {
  const MatrixTable& matrices = engine_.matrices();
  std::vector<std::string> names = NamesOf(matrices, matrices.ids());
  // The position serves as an index into the names, which works because they are in the order of
  // ids(): position 2 would drop the third name.
  names.erase(names.begin() + matrices.position(matrix_id::kFourthResult));
  return names;
}

std::vector<std::string> CEngineData::GetNamelistNames() const {
  return NamesOf(engine_.namelists(), engine_.namelists().ids());
}

bool CEngineData::HoldsTwoIndicatorSelection() const {
  // Read as it stands: looking it up would drop one that has lost a variable, and say so.
  const auto& held = engine_.table<HeldEquationSlot>().equation;
  // With no equation held the answer is false, and kind is not read.
  return held && held->kind == HeldSelectionEquation::Kind::BivariateProbit;
}

int CEngineData::GetSimulationDraws() const {
  return static_cast<int>(engine_.table<DefaultSettings>().values.draws);
}

}  // namespace rorode
