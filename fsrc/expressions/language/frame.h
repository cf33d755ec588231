// The registers of the formulas of one command, and the data that must be loaded into them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/term.h"
#include "expressions/language/formula.h"

namespace rorode {

class Engine;

class Frame {
 public:
  // _ROW and _OBS, which count from 1.
  static constexpr Register kRow = 0;
  static constexpr Register kObservation = 1;

  enum class ShiftUnit { Rows, Observations };

  // A term in the current row, or a variable some way before (negative) or after it.
  struct Input {
    Term term;
    int shift;
    ShiftUnit unit;
    Register target;
  };

  // Asking twice for the same thing gives the same register.
  Register OfTerm(const Term& term) { return OfShifted(term, 0, ShiftUnit::Rows); }
  Register OfShifted(const Term& term, int shift, ShiftUnit unit);
  Register OfScalar(ScalarId scalar);

  std::span<const Input> inputs() const { return inputs_; }
  std::vector<double>& registers() { return registers_; }
  const std::vector<double>& registers() const { return registers_; }

  void SetPosition(std::size_t row, std::size_t observation) {
    registers_[kRow] = static_cast<double>(row + 1);
    registers_[kObservation] = static_cast<double>(observation + 1);
  }
  void LoadScalars(Engine& engine);

 private:
  struct ScalarInput {
    ScalarId scalar;
    Register target;
  };

  Register AddRegister();

  std::vector<double> registers_ = {1.0, 1.0};
  std::vector<Input> inputs_;
  std::vector<ScalarInput> scalars_;
};

// The register of _OBSNO or _ROWNO, which are known by their first four characters.
std::optional<Register> FindPositionRegister(std::string_view word);

// The k of "X[k]", from the text between the brackets: "-2", "+1", "-LAGS". At most 999 either way.
std::optional<int> ResolveShift(Engine& engine, std::string_view text);

}  // namespace rorode
