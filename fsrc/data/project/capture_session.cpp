/*
 * Copies the state of a session into a ProjectImage. The data, sample, labels and variable roles
 * go first, then scalars, matrices, procedures and namelists, and last the tables that travel as
 * matrices. One TermCodes object serves both the namelists and the extension, so its own carriers
 * are added after both.
 */
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "data/panel.h"
#include "data/project/carriers.h"
#include "data/project/session.h"
#include "data/project/term_codes.h"

namespace rorode {
namespace {

// Nothing if one of them has been deleted.
template <class... Ids>
auto VariableNumbers(const DataAreaState& data, Ids... variables)
    -> std::optional<std::array<std::int32_t, sizeof...(Ids)>> {
  if (!(data.Contains(variables) && ...)) return std::nullopt;
  // Handles become positions in the data area. A role set is saved whole or not at all.
  return {{static_cast<std::int32_t>(data.position(variables))...}};
}

void CaptureData(Engine& engine, ProjectImage& image) {
  const DataAreaState& data = engine.data();
  image.cells = data.cells();
  image.row_capacity = data.rows();
  image.column_capacity = data.column_capacity();
  image.filled_rows = data.filled_rows();
  image.rows = data.RowsToLastValue();
  for (const VariableId variable : data.variables()) image.variables.push_back(data.name(variable));
  const Sample& sample = engine.sample().base();
  image.sample.assign(sample.begin(), sample.end());
  image.labels = engine.table<ObservationLabels>();
  if (const auto& panel = engine.table<PanelSetup>().variables) {
    image.panel = VariableNumbers(data, panel->group, panel->group_size);
  }
  if (const auto& choice = engine.table<ChoiceSetup>().variables) {
    image.choice =
        VariableNumbers(data, choice->group, choice->choice, choice->set_size, choice->task_count);
  }
}

// Calls add(name, value) for each entry.
template <class Table, class Add>
void ForEach(const Table& table, Add add) {
  for (const auto id : table.ids()) add(table.name(id), table[id]);
}

}  // namespace

ProjectImage CaptureSession(Engine& engine, const ProjectExtension& extension) {
  ProjectImage image{.carried = engine.table<CarriedWords>()};
  CaptureData(engine, image);
  ForEach(engine.scalars(), [&](auto name, double value) {
    image.scalars.push_back({name, value});
  });
  ForEach(engine.matrices(), [&](auto name, const Matrix& matrix) {
    image.matrices.push_back({name, matrix});
  });
  const ProcedureLibrary& library = engine.table<ProcedureLibrary>();
  ForEach(library, [&](auto name, const Procedure& procedure) {
    image.procedures.push_back({name, procedure});
  });
  // With no current procedure the image keeps its initial value.
  if (library.current) image.current_procedure = *library.current;

  TermCodes codes(engine.data(), engine.table<InteractionTable>().in_namelists);
  // The members are taken by value because deleted terms are erased from them; the session's own
  // namelist must stay as it is. A list that loses all its terms is still saved under its name.
  ForEach(engine.namelists(), [&](auto name, TermList members) {
    std::erase_if(members, [&](const Term& term) { return !TermExists(engine.data(), term); });
    image.namelists.push_back({name, codes.Encode(members)});
  });
  AddTableCarriers(engine, image);
  extension.save(engine, image, codes);
  // Must stay last: encoding a term after this point would come too late for the carriers.
  codes.AddCarriers(engine.data(), image);
  return image;
}

}  // namespace rorode
