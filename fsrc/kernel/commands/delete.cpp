/*
 * Removes variables by name, or with [*] the constructed terms and whatever was built on them. The
 * second form empties the interaction table, then drops the held selection equation and those
 * namelists that contain a constructed term, with a line of output for each loss.
 */
#include "kernel/commands/delete.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/variable_list.h"
#include "estimation/held_equation.h"

namespace rorode {
namespace {

void ClearConstructedTerms(Engine& engine) {
  const auto has_constructed = [](const TermList& terms) {
    return std::ranges::any_of(terms, &Term::is_constructed);
  };
  Output& out = engine.out();
  engine.table<InteractionTable>().in_namelists.clear();
  out.WriteOutputLine("Cleared internal table of constructed variables");

  const HeldSelectionEquation* held = FindHeldEquation(engine);
  // One constructed term anywhere in the equation, as dependent variable or in either list of
  // regressors, is enough to drop it.
  if (held && (held->dependent.is_constructed() || has_constructed(held->regressors) ||
               has_constructed(held->second_regressors))) {
    DropHeldEquation(engine);
    out.WriteOutputLine("Selection (;Hold) equation is no longer defined.");
  }
  NamelistTable& namelists = engine.namelists();
  // Goes over a copy of the ids, because Remove changes the table while the loop is running.
  for (const NamelistId list : std::vector(namelists.ids().begin(), namelists.ids().end())) {
    if (!has_constructed(namelists[list])) continue;
    out.Line("('Namelist ',A8,' is no longer defined.')", namelists.name(list));
    namelists.Remove(list);
  }
}

}  // namespace

void RunDeleteCommand(Engine& engine, const Command& command) {
  if (engine.run().procedure) return;
  // Tested before the variable count, so that constructed terms can be cleared even when there are
  // no variables.
  if (command.text == "[*]") return ClearConstructedTerms(engine);
  if (engine.data().variable_count() == 0) return;
  SweepNameTables(engine, ExpandPlainVariables(engine, command.text, {.listing = true}));
}

}  // namespace rorode
