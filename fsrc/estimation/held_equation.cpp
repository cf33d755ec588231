/*
 * Keeps at most one first-step equation in a slot of the engine, for later commands to use.
 * HoldEquation stamps it with the data's count of row moves, and RowsOfHeldFit trusts its rows
 * only while that count is unchanged. Readers go through FindHeldEquation, which drops an equation
 * whose variables are gone.
 */
#include "estimation/held_equation.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "data/write_commands.h"

namespace rorode {
namespace {

bool IsUsable(const DataAreaState& data, const HeldSelectionEquation& equation) {
  const auto exists = [&](const Term& term) { return TermExists(data, term); };
  return exists(equation.dependent) && exists(equation.second_dependent) &&
         std::ranges::all_of(equation.regressors, exists) &&
         std::ranges::all_of(equation.second_regressors, exists);
}

}  // namespace

void HoldEquation(Engine& engine, HeldSelectionEquation equation) {
  // Overwrites whatever the caller set, so the rows must fit the data as they are at this call.
  equation.row_moves = engine.data().row_moves();
  engine.table<HeldEquationSlot>().equation = std::move(equation);
}

const RowList* RowsOfHeldFit(Engine& engine, const HeldSelectionEquation& held) {
  const bool known = !held.rows.empty() && held.row_moves == engine.data().row_moves();
  // Points into `held`, so it lasts no longer than that equation.
  return known ? &held.rows : nullptr;
}

void DropHeldEquation(Engine& engine) { engine.table<HeldEquationSlot>().equation.reset(); }

const HeldSelectionEquation* FindHeldEquation(Engine& engine) {
  std::optional<HeldSelectionEquation>& held = engine.table<HeldEquationSlot>().equation;
  if (held && !IsUsable(engine.data(), *held)) {
    // Dropped along with the report, so the next call finds nothing held and does not repeat the
    // message.
    held.reset();
    ReportNumberedMessage(engine, Message::KeptModelVariableMissing,
                          "Eqn. kept with ;HOLD no longer useable. Int.varbl missing.");
  }
  return held ? &*held : nullptr;
}

SelectionTerms DescribeHeldEquation(Engine& engine) {
  const HeldSelectionEquation* const held = FindHeldEquation(engine);
  if (!held) return {};
  using Kind = HeldSelectionEquation::Kind;
  SelectionTerms selection{held->kind == Kind::Logit     ? "Logit"
                           : held->kind == Kind::Poisson ? "Poisson"
                           : held->kind == Kind::Linear  ? "LinearRg"
                                                         : "Probit",
                           held->regressors};
  // The dependent variable comes last, after the regressors.
  selection.terms.push_back(held->dependent);
  return selection;
}

}  // namespace rorode
