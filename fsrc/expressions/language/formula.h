// An expression compiled to a list of instructions over numbered registers.
//
// A formula never changes once it is made, and running it allocates nothing. All that varies is in
// the registers, so threads that each have their own can share one formula.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "expressions/language/outcome.h"
#include "expressions/language/syntax.h"

namespace rorode {

struct Arithmetic;

using Register = std::uint32_t;
using Registers = std::span<const double>;

// The values given to a function. Those left out are 0, but for the third, which is 1.
struct Arguments {
  double a = 0.0;
  double b = 0.0;
  double c = 1.0;
  double d = 0.0;
  std::size_t count = 0;
};

using ScalarFunction = Outcome (*)(const Arguments&);
// What needs more than its arguments: a lag, a random draw, a product with a namelist.
using Routine = std::function<Outcome(const Arguments&, Registers)>;
// How a routine's value changes with the registers that it reads: adds `adjoint` times each partial
// derivative to the adjoint of that register.
using RoutineDerivative = std::function<void(Registers, double adjoint, std::span<double>)>;

class Formula {
 public:
  // Stops at the first fault. A value that is not finite is an overflow.
  Outcome Run(std::span<double> registers) const;

  // The registers of the data that it reads. The caller decides what a missing one means.
  std::span<const Register> data_read() const { return data_read_; }

  // Reverse accumulation, after Run: adds adjoints[result()] times the derivative of the value with
  // respect to each register to that register's adjoint. A function of the library is
  // differentiated numerically, one argument at a time; the operators exactly.
  void Differentiate(Registers registers, std::span<double> adjoints) const;
  // Whether Differentiate knows the derivative of every instruction.
  bool differentiable() const;

  // The same over `count` observations at once, each instruction over all of them: register r holds
  // its value at observation l in registers[r * stride + l], and so does its adjoint. Only where
  // runs_in_lanes(). RunLanes is false at a fault at any observation, which Run then finds.
  bool runs_in_lanes() const;
  bool RunLanes(std::span<double> registers, std::size_t stride, std::size_t count) const;
  void DifferentiateLanes(Registers registers, std::span<double> adjoints, std::size_t stride,
                          std::size_t count) const;
  Register result() const { return result_; }

 private:
  friend class FormulaCompiler;

  static constexpr std::size_t kMostArguments = 3;

  struct Instruction {
    enum class Kind : std::uint8_t { Binary, Negation, Function, Closure };

    Kind kind;
    Operator operation;
    std::uint8_t count;
    Register result;
    std::array<Register, kMostArguments> operands;
    std::uint32_t routine;
    ScalarFunction function;
    ScalarFunction slope;
  };

  Outcome Invoke(const Instruction& call, Registers registers) const;
  // Of an instruction that is not a routine, at observation `lane` of registers laid out as
  // RunLanes lays them out (one observation: stride 1, lane 0).
  Outcome Execute(const Instruction& instruction, const double* r, std::size_t stride,
                  std::size_t lane) const;
  void Propagate(const Instruction& instruction, const double* r, double* adjoints,
                 std::size_t stride, std::size_t lane) const;

  std::vector<Instruction> code_;
  std::vector<Routine> routines_;
  std::vector<RoutineDerivative> derivatives_;  // empty where a routine has none
  std::vector<Register> data_read_;
  Register result_ = 0;
  const Arithmetic* arithmetic_ = nullptr;
};

// Compiles the operators. A language derives from it and says what its words and calls mean.
// Each Emit function returns the register that will hold the value.
class FormulaCompiler {
 public:
  // The formulas of one command share `registers`, which receives their starting values.
  FormulaCompiler(std::vector<double>& registers, const Arithmetic& arithmetic)
      : registers_(registers), arithmetic_(arithmetic) {}
  virtual ~FormulaCompiler() = default;

  Formula Compile(const Node& tree);

  Register Emit(const Node& node);
  Register EmitConstant(double value);
  Register EmitOperator(Operator operation, Register left, Register right);
  std::vector<Register> EmitAll(std::span<const Node> nodes);
  // These two take at most three arguments.
  // `slope`, if it is given, is the derivative of a function of one argument.
  Register EmitFunction(ScalarFunction function, std::span<const Register> arguments,
                        ScalarFunction slope = nullptr);
  Register EmitRoutine(Routine routine, std::span<const Register> arguments = {},
                       RoutineDerivative derivative = {});
  // The sum of left[i] * right[i], which have the same length.
  Register EmitInnerProduct(std::vector<Register> left, std::vector<Register> right);
  // left' M right, where M has a row for each of `left` and is given row by row.
  Register EmitBilinearForm(std::vector<Register> left, std::vector<Register> matrix,
                            std::vector<Register> right);
  std::vector<Register> EmitConstants(std::span<const double> values);

  // Enters a register among the formula's data_read, and returns it.
  Register NoteDataRead(Register data);

 private:
  virtual Register EmitWord(std::string_view word) = 0;
  virtual Register EmitCall(const Node& call) = 0;

  Register EmitChain(const Node& chain);
  Register AppendCall(Formula::Instruction call, std::span<const Register> arguments);
  Register Append(Formula::Instruction instruction);

  std::vector<double>& registers_;
  const Arithmetic& arithmetic_;
  Formula formula_;
};

}  // namespace rorode
