/*
 * Gives out registers for the terms, shifted variables and scalars that formulas read, and
 * remembers which register belongs to which, so that they can be loaded before a run. The free
 * functions read position words and shifts.
 */
#include "expressions/language/frame.h"

#include "common/data_area.h"
#include "common/engine.h"
#include "common/scalar_table.h"
#include "common/scanning.h"

namespace rorode {

Register Frame::OfShifted(const Term& term, int shift, ShiftUnit unit) {
  for (const Input& input : inputs_) {
    // A shift of 0 is the current row in either unit, so the unit is then ignored.
    if (input.term == term && input.shift == shift && (shift == 0 || input.unit == unit)) {
      return input.target;
    }
  }
  return inputs_.emplace_back(Input{term, shift, unit, AddRegister()}).target;
}

Register Frame::OfScalar(ScalarId scalar) {
  for (const ScalarInput& input : scalars_) {
    if (input.scalar == scalar) return input.target;
  }
  return scalars_.emplace_back(ScalarInput{scalar, AddRegister()}).target;
}

void Frame::LoadScalars(Engine& engine) {
  for (const auto [scalar, target] : scalars_) {
    const ScalarTable& table = engine.scalars();
    // A scalar that is not in the table reads as the missing code.
    registers_[target] = table.Contains(scalar) ? table[scalar] : engine.data().missing().code;
  }
}

Register Frame::AddRegister() {
  registers_.push_back(0.0);
  return static_cast<Register>(registers_.size() - 1);
}

std::optional<Register> FindPositionRegister(std::string_view word) {
  if (word.size() != 4 && word.size() != 6) return std::nullopt;
  if (word.starts_with("_OBS")) return Frame::kObservation;
  if (word.starts_with("_ROW")) return Frame::kRow;
  return std::nullopt;
}

std::optional<int> ResolveShift(Engine& engine, std::string_view text) {
  constexpr int kLongestShift = 999;
  const bool backwards = text.starts_with('-');
  if (backwards || text.starts_with('+')) text.remove_prefix(1);
  const std::optional<int> length = ResolveInteger(engine, text);
  // Both bounds are tested because the sign was removed first and the rest may itself be negative:
  // "-LAGS" with LAGS at -2 gives 2.
  if (!length || *length > kLongestShift || *length < -kLongestShift) return std::nullopt;
  return backwards ? -*length : *length;
}

}  // namespace rorode
