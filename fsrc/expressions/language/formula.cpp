/*
 * Turns a syntax tree into a list of instructions, runs the list, and finds derivatives by going
 * through it backwards. FormulaCompiler emits operands before the instruction that uses them and
 * gives each instruction a new register for its result. Run fills those registers in order;
 * Differentiate then reads them while it passes adjoints from results to operands, so it must
 * follow a run on the same registers. The lane versions do the same for many observations, one
 * instruction at a time, and cannot take routines.
 */
#include "expressions/language/formula.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "expressions/language/arithmetic.h"

namespace rorode {
namespace {

// The length comes from `left` alone, so `right` must point to at least as many registers. A bare
// pointer lets the bilinear form pass one row from inside its matrix.
double SumOfProducts(std::span<const Register> left, const Register* right, const double* r) {
  double sum = 0.0;
  for (const Register factor : left) sum += r[factor] * r[*right++];
  return sum;
}

struct Partials {
  double left = 0.0;
  double right = 0.0;
};

// Of a op b, whose value is v.
Partials DifferentiateOperator(Operator operation, double a, double b, double v,
                               const Arithmetic& limits) {
  // The exponent's partial, a^b log a, is taken as 0 where a is not positive, since the logarithm
  // has no value there. For a = 3 and b = 2 the partials are 6 and 9 log 3, about 9.89.
  const auto power_partials = [&](double power) -> Partials {
    if (std::abs(a) <= limits.zero_base) return {b == 1.0 ? 1.0 : 0.0, 0.0};
    return {b == 2.0 ? 2.0 * a : b * std::pow(a, b - 1.0), a > 0.0 ? power * std::log(a) : 0.0};
  };
  const auto box_cox_partials = [&]() -> Partials {
    if (a <= 0.0) return {};
    const double log_a = std::log(a);
    // The value is log a below this threshold, so the partial in a is 1/a. The one in b is the
    // limit as b goes to 0, half the square of log a; the general form would divide by b.
    if (std::abs(b) < limits.box_cox_logarithm) return {1.0 / a, 0.5 * log_a * log_a};
    const double power = std::pow(a, b);
    return {power / a, (power * log_a - v) / b};
  };
  switch (operation) {
    case Operator::Add:
      return {1.0, 1.0};
    case Operator::Subtract:
      return {1.0, -1.0};
    case Operator::Multiply:
      return {b, a};
    case Operator::Divide:
      return {1.0 / b, -v / b};
    case Operator::PercentChange:
      // For a = 110 and b = 100 the value is 10, and the partials are 1 and -1.1.
      return {100.0 / b, -100.0 * a / (b * b)};
    case Operator::Power:
      return power_partials(v);
    case Operator::BoxCox:
      return box_cox_partials();
    case Operator::NegatedBoxCox: {
      const Partials partials = box_cox_partials();
      return {-partials.left, -partials.right};
    }
    case Operator::Larger:
      // At a tie the left operand takes the whole slope, so the adjoint is passed on once and not
      // twice.
      return a >= b ? Partials{1.0, 0.0} : Partials{0.0, 1.0};
    case Operator::Smaller:
      return a <= b ? Partials{1.0, 0.0} : Partials{0.0, 1.0};
    default:
      return {};  // comparisons and logic are flat
  }
}

// The derivative of a function of the library in one argument: central differences at two steps,
// combined by Richardson's rule, so that the error is of the fourth order in the step. The step
// shrinks where the function has no value on both sides.
double NumericalPartial(ScalarFunction function, Arguments arguments, std::uint8_t argument) {
  // `arguments` is a copy, so moving x through this reference leaves the caller's values alone.
  double& x = argument == 0 ? arguments.a : argument == 1 ? arguments.b : arguments.c;
  const double at = x;
  const auto value = [&](double shift, bool& ok) {
    // Each shift starts from `at`, not from the last x, so the order of the calls does not matter.
    // One fault or value that is not finite spoils the whole try.
    x = at + shift;
    const Outcome outcome = function(arguments);
    ok = ok && outcome.ok() && std::isfinite(outcome.value);
    return outcome.value;
  };
  constexpr int kTries = 8;
  // The step is a thousandth of the argument, but at least 1e-5, so that an argument of 0 still
  // moves. At 50 the first step is 0.05.
  double h = 1e-3 * std::max(std::abs(at), 1e-2);
  for (int tries = 0; tries < kTries; ++tries, h *= 0.1) {
    bool ok = true;
    const double wide = value(h, ok) - value(-h, ok);
    const double narrow = value(h / 2, ok) - value(-h / 2, ok);
    // The slopes are wide / 2h and narrow / h, and four times the second less the first, over 3,
    // gives this. For x^3 at 1, wide is 6h + 2h^3 and narrow is 3h + h^3/4, so the cubic terms
    // cancel and the result is 18h / 6h = 3.
    if (ok) return (8.0 * narrow - wide) / (6.0 * h);
  }
  // No step gave four usable values, so this argument passes nothing back.
  return 0.0;
}

}  // namespace

// Reads operands at one lane and returns the value without storing it; Run and RunLanes store it,
// because they decide whether a fault stops the formula.
[[gnu::always_inline]] inline Outcome Formula::Execute(const Instruction& instruction,
                                                       const double* r, std::size_t stride,
                                                       std::size_t lane) const {
  const auto at = [&](std::size_t operand) {
    return r[instruction.operands[operand] * stride + lane];
  };
  switch (instruction.kind) {
    case Instruction::Kind::Negation:
      return -at(0);
    case Instruction::Kind::Binary:
      return Apply(instruction.operation, at(0), at(1), *arithmetic_);
    case Instruction::Kind::Function: {
      Arguments arguments{.a = at(0), .count = instruction.count};
      if (instruction.count > 1) arguments.b = at(1);
      if (instruction.count > 2) arguments.c = at(2);
      // One sum tests all the arguments, since an infinity or a NaN among them makes it not
      // finite. Arguments left out keep finite defaults. With a count of 0, `a` merely holds
      // register 0, the unset operand, so the test does not apply.
      if (!std::isfinite(arguments.a + arguments.b + arguments.c) && instruction.count > 0) {
        return Fault::Overflow;
      }
      return instruction.function(arguments);
    }
    case Instruction::Kind::Closure:
      break;
  }
  assert(false);
  return Fault::BadValue;
}

[[gnu::always_inline]] inline void Formula::Propagate(const Instruction& instruction,
                                                      const double* r, double* adjoints,
                                                      std::size_t stride, std::size_t lane) const {
  const double adjoint = adjoints[instruction.result * stride + lane];
  // Besides saving work, this keeps a zero adjoint from meeting an infinite partial, whose product
  // would be NaN.
  if (adjoint == 0.0) return;
  const auto place = [&](std::size_t operand) {
    return instruction.operands[operand] * stride + lane;
  };
  const std::size_t x = place(0);
  switch (instruction.kind) {
    case Instruction::Kind::Negation:
      adjoints[x] -= adjoint;
      return;
    case Instruction::Kind::Binary: {
      const std::size_t y = place(1);
      const Partials partials = DifferentiateOperator(
          instruction.operation, r[x], r[y], r[instruction.result * stride + lane], *arithmetic_);
      // Adding, not assigning, lets one register serve as both operands. For x * x at 3 with
      // adjoint 1, each line adds 3 and x receives 6.
      adjoints[x] += adjoint * partials.left;
      adjoints[y] += adjoint * partials.right;
      return;
    }
    case Instruction::Kind::Function: {
      Arguments arguments{.a = r[x], .count = instruction.count};
      if (instruction.count > 1) arguments.b = r[place(1)];
      if (instruction.count > 2) arguments.c = r[place(2)];
      if (instruction.slope && instruction.count == 1) {
        // A function that is its own derivative has it in its result already.
        const double slope = instruction.slope == instruction.function
                                 ? r[instruction.result * stride + lane]
                                 : instruction.slope(arguments).value;
        adjoints[x] += adjoint * slope;
        return;
      }
      // A function of several arguments comes here even if it has a slope, since a slope covers
      // one argument only.
      for (std::uint8_t i = 0; i < instruction.count; ++i) {
        adjoints[place(i)] += adjoint * NumericalPartial(instruction.function, arguments, i);
      }
      return;
    }
    case Instruction::Kind::Closure:
      break;
  }
  assert(false);
}

Outcome Formula::Run(std::span<double> registers) const {
  double* const r = registers.data();
  const bool faults_stop = !arithmetic_->faults_give_zero;
  for (const Instruction& instruction : code_) {
    const Outcome outcome = instruction.kind == Instruction::Kind::Closure
                                ? Invoke(instruction, registers)
                                : Execute(instruction, r, 1, 0);
    // Where faults do not stop the run, the value carried by the faulted outcome is stored below
    // and later instructions use it.
    if (!outcome.ok() && faults_stop) return outcome;
    r[instruction.result] = outcome.value;
  }
  const double value = r[result_];
  // Addition, subtraction and division are not tested for overflow as they run, so the final value
  // is tested here. NaN is a fault under any limits; infinity is let through where faults give
  // zero.
  if (std::isnan(value) || (std::isinf(value) && faults_stop)) return Fault::Overflow;
  return value;
}

// Gathers arguments as Execute does, but for a single observation, and hands over all the
// registers too, because a routine may read more than its arguments. Inner products and bilinear
// forms pass no arguments at all and read only through the registers.
Outcome Formula::Invoke(const Instruction& call, Registers registers) const {
  const double* const r = registers.data();
  Arguments arguments{.a = r[call.operands[0]], .count = call.count};
  if (call.count > 1) arguments.b = r[call.operands[1]];
  if (call.count > 2) arguments.c = r[call.operands[2]];
  if (!std::isfinite(arguments.a + arguments.b + arguments.c) && call.count > 0) {
    return Fault::Overflow;
  }
  return routines_[call.routine](arguments, registers);
}

// Only routines can lack a derivative; operators have formulas for theirs and functions fall back
// on differences.
bool Formula::differentiable() const {
  for (const Instruction& instruction : code_) {
    if (instruction.kind == Instruction::Kind::Closure && !derivatives_[instruction.routine]) {
      return false;
    }
  }
  return true;
}

// Going backwards works because a result is used only by later instructions: by the time one is
// reached, its adjoint is complete. The caller sets the adjoint of result(), with 1 for the plain
// derivative, and starts the others at 0. A routine without a derivative is passed over, so ask
// differentiable() first.
void Formula::Differentiate(Registers registers, std::span<double> adjoints) const {
  for (auto at = code_.rbegin(); at != code_.rend(); ++at) {
    const Instruction& instruction = *at;
    if (instruction.kind != Instruction::Kind::Closure) {
      Propagate(instruction, registers.data(), adjoints.data(), 1, 0);
    } else if (derivatives_[instruction.routine] && adjoints[instruction.result] != 0.0) {
      derivatives_[instruction.routine](registers, adjoints[instruction.result], adjoints);
    }
  }
}

// A routine receives registers without a stride, so it could not find the values of its own lane.
bool Formula::runs_in_lanes() const {
  return std::ranges::none_of(code_, [](const Instruction& instruction) {
    return instruction.kind == Instruction::Kind::Closure;
  });
}

// Constants and data must already be set in every lane, since only results are written here. The
// stride must be at least `count`, or registers would overlap: with stride 4 and count 3, register
// 2 fills places 8 to 10. After a false return the results are only partly filled in.
bool Formula::RunLanes(std::span<double> registers, std::size_t stride, std::size_t count) const {
  double* const r = registers.data();
  const bool faults_stop = !arithmetic_->faults_give_zero;
  for (const Instruction& instruction : code_) {
    double* const out = r + instruction.result * stride;
    const double* const x = r + instruction.operands[0] * stride;
    const double* const y = r + instruction.operands[1] * stride;
    // The commonest operators have loops of their own, which the compiler can vectorise.
    if (instruction.kind == Instruction::Kind::Binary && instruction.operation == Operator::Add) {
      // Addition and subtraction return no fault, so these loops need no test; a value that is not
      // finite is left for later checks. Multiplication can overflow and goes through Execute.
      for (std::size_t l = 0; l < count; ++l) out[l] = x[l] + y[l];
    } else if (instruction.kind == Instruction::Kind::Binary &&
               instruction.operation == Operator::Subtract) {
      for (std::size_t l = 0; l < count; ++l) out[l] = x[l] - y[l];
    } else {
      for (std::size_t l = 0; l < count; ++l) {
        const Outcome outcome = Execute(instruction, r, stride, l);
        if (!outcome.ok() && faults_stop) return false;
        out[l] = outcome.value;
      }
    }
  }
  const double* const value = r + result_ * stride;
  for (std::size_t l = 0; l < count; ++l) {
    if (std::isnan(value[l]) || (std::isinf(value[l]) && faults_stop)) return false;
  }
  return true;
}

// Needs the registers as RunLanes left them, in the same layout, and adjoints set up lane by lane
// as for Differentiate.
void Formula::DifferentiateLanes(Registers registers, std::span<double> adjoints,
                                 std::size_t stride, std::size_t count) const {
  const double* const r = registers.data();
  double* const a = adjoints.data();
  for (auto at = code_.rbegin(); at != code_.rend(); ++at) {
    const Instruction& instruction = *at;
    const double* const adjoint = a + instruction.result * stride;
    double* const x = a + instruction.operands[0] * stride;
    double* const y = a + instruction.operands[1] * stride;
    const double* const xv = r + instruction.operands[0] * stride;
    const double* const yv = r + instruction.operands[1] * stride;
    // The commonest instructions, whose partials are finite wherever the values are, have loops of
    // their own; a sum or a product that reads one register twice adds both partials to it.
    const bool binary = instruction.kind == Instruction::Kind::Binary && x != y;
    if (binary && instruction.operation == Operator::Add) {
      // These loops leave out the test for a zero adjoint that Propagate makes, as zero times a
      // finite partial adds nothing.
      for (std::size_t l = 0; l < count; ++l) x[l] += adjoint[l];
      for (std::size_t l = 0; l < count; ++l) y[l] += adjoint[l];
    } else if (binary && instruction.operation == Operator::Subtract) {
      for (std::size_t l = 0; l < count; ++l) x[l] += adjoint[l];
      for (std::size_t l = 0; l < count; ++l) y[l] -= adjoint[l];
    } else if (binary && instruction.operation == Operator::Multiply) {
      for (std::size_t l = 0; l < count; ++l) x[l] += adjoint[l] * yv[l];
      for (std::size_t l = 0; l < count; ++l) y[l] += adjoint[l] * xv[l];
    } else if (instruction.kind == Instruction::Kind::Negation) {
      for (std::size_t l = 0; l < count; ++l) x[l] -= adjoint[l];
    } else if (instruction.kind == Instruction::Kind::Function && instruction.count == 1 &&
               instruction.slope == instruction.function) {
      // A function that is its own derivative has it in its result already.
      const double* const value = r + instruction.result * stride;
      for (std::size_t l = 0; l < count; ++l) x[l] += adjoint[l] * value[l];
    } else {
      for (std::size_t l = 0; l < count; ++l) Propagate(instruction, r, a, stride, l);
    }
  }
}

Formula FormulaCompiler::Compile(const Node& tree) {
  // The last compile moved its formula out, which leaves contents that cannot be relied on, so
  // each compile starts from a new one.
  formula_ = Formula();
  // The formula keeps a pointer to the limits, so they must outlive it.
  formula_.arithmetic_ = &arithmetic_;
  formula_.result_ = Emit(tree);
  return std::move(formula_);
}

Register FormulaCompiler::Emit(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Word:
      return EmitWord(node.text);
    case Node::Kind::Call:
      return EmitCall(node);
    case Node::Kind::Chain:
      return EmitChain(node);
    case Node::Kind::Negation:
      return Append(
          {.kind = Formula::Instruction::Kind::Negation, .operands = {Emit(node.operands[0])}});
    case Node::Kind::Group:
      break;
  }
  // A group adds no instruction; its register is that of what it encloses.
  return Emit(node.operands[0]);
}

std::vector<Register> FormulaCompiler::EmitAll(std::span<const Node> nodes) {
  std::vector<Register> values;
  for (const Node& node : nodes) values.push_back(Emit(node));
  return values;
}

// Applies operators strictly from left to right, so precedence must already be in the shape of the
// tree. There is one more operand than operators: 10 - 4 - 3 makes 6 in one register, then 3 in
// the next.
Register FormulaCompiler::EmitChain(const Node& chain) {
  Register value = Emit(chain.operands[0]);
  for (std::size_t i = 0; i < chain.operators.size(); ++i) {
    value = EmitOperator(chain.operators[i], value, Emit(chain.operands[i + 1]));
  }
  return value;
}

// Appending may move the vector's storage, so pointers and spans taken earlier no longer hold, but
// register numbers do. Equal constants are not shared.
Register FormulaCompiler::EmitConstant(double value) {
  registers_.push_back(value);
  return static_cast<Register>(registers_.size() - 1);
}

Register FormulaCompiler::EmitOperator(Operator operation, Register left, Register right) {
  return Append({.kind = Formula::Instruction::Kind::Binary,
                 .operation = operation,
                 .operands = {left, right}});
}

Register FormulaCompiler::EmitFunction(ScalarFunction function, std::span<const Register> arguments,
                                       ScalarFunction slope) {
  return AppendCall(
      {.kind = Formula::Instruction::Kind::Function, .function = function, .slope = slope},
      arguments);
}

Register FormulaCompiler::EmitRoutine(Routine routine, std::span<const Register> arguments,
                                      RoutineDerivative derivative) {
  const auto index = static_cast<std::uint32_t>(formula_.routines_.size());
  formula_.routines_.push_back(std::move(routine));
  // Added even when empty, so that one index serves both lists.
  formula_.derivatives_.push_back(std::move(derivative));
  return AppendCall({.kind = Formula::Instruction::Kind::Closure, .routine = index}, arguments);
}

Register FormulaCompiler::EmitInnerProduct(std::vector<Register> left,
                                           std::vector<Register> right) {
  // The derivative copies the lists here, before the routine below takes them by move. With left
  // 1, 2 and right 3, 4 the value is 11, and adjoint 1 adds 3, 4 to the left and 1, 2 to the
  // right. A register in both lists collects both shares.
  RoutineDerivative derivative = [left, right](Registers r, double adjoint,
                                               std::span<double> adjoints) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      adjoints[left[i]] += adjoint * r[right[i]];
      adjoints[right[i]] += adjoint * r[left[i]];
    }
  };
  return EmitRoutine(
      [left = std::move(left), right = std::move(right)](const Arguments&, Registers registers)
          -> Outcome { return SumOfProducts(left, right.data(), registers.data()); },
      {}, std::move(derivative));
}

Register FormulaCompiler::EmitBilinearForm(std::vector<Register> left, std::vector<Register> matrix,
                                           std::vector<Register> right) {
  // The value is the sum over i and j of l(i) m(i,j) r(j).
  RoutineDerivative derivative = [left, matrix, right](Registers r, double adjoint,
                                                       std::span<double> adjoints) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      // Rows are as long as `right`: with three columns, m(1,2) counted from 0 is at 1 * 3 + 2 =
      // 5.
      const Register* row = matrix.data() + i * right.size();
      adjoints[left[i]] += adjoint * SumOfProducts(right, row, r.data());
      for (std::size_t j = 0; j < right.size(); ++j) {
        adjoints[row[j]] += adjoint * r[left[i]] * r[right[j]];
        // Left and right may share registers, since values are only read while adjoints are added.
        // For x m x with x = 3 and m = 2, the left adds 6 and the right 6, which is 2mx = 12.
        adjoints[right[j]] += adjoint * r[left[i]] * r[row[j]];
      }
    }
  };
  return EmitRoutine(
      [left = std::move(left), matrix = std::move(matrix), right = std::move(right)](
          const Arguments&, Registers registers) -> Outcome {
        double sum = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i) {
          sum += registers[left[i]] *
                 SumOfProducts(right, matrix.data() + i * right.size(), registers.data());
        }
        return sum;
      },
      {}, std::move(derivative));
}

std::vector<Register> FormulaCompiler::EmitConstants(std::span<const double> values) {
  std::vector<Register> constants;
  for (const double value : values) constants.push_back(EmitConstant(value));
  return constants;
}

Register FormulaCompiler::NoteDataRead(Register data) {
  std::vector<Register>& read = formula_.data_read_;
  // Keeps the list free of duplicates, in the order of first reading.
  if (std::ranges::find(read, data) == read.end()) read.push_back(data);
  return data;
}

Register FormulaCompiler::AppendCall(Formula::Instruction call,
                                     std::span<const Register> arguments) {
  assert(arguments.size() <= Formula::kMostArguments);
  // Counting up from 0 fills the operands in order and leaves `count` at the number of arguments.
  // The operand array has room for three.
  for (const Register argument : arguments) call.operands[call.count++] = argument;
  return Append(call);
}

Register FormulaCompiler::Append(Formula::Instruction instruction) {
  // Reserves a register that no other instruction writes. The backward pass depends on this, for a
  // value written over would be lost to the partials that need it.
  instruction.result = EmitConstant(0.0);
  formula_.code_.push_back(instruction);
  return instruction.result;
}

}  // namespace rorode
