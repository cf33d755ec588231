#include "expressions/language/formula.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "expressions/language/arithmetic.h"

namespace rorode {
namespace {

double SumOfProducts(std::span<const Register> left, const Register* right, const double* r) {
  double sum = 0.0;
  for (const Register factor : left) sum += r[factor] * r[*right++];
  return sum;
}

}  // namespace

Outcome Formula::Run(std::span<double> registers) const {
  double* const r = registers.data();
  const Arithmetic& arithmetic = *arithmetic_;
  for (const Instruction& instruction : code_) {
    const double first = r[instruction.operands[0]];
    Outcome outcome = -first;
    if (instruction.kind == Instruction::Kind::Binary) {
      outcome = Apply(instruction.operation, first, r[instruction.operands[1]], arithmetic);
    } else if (instruction.kind != Instruction::Kind::Negation) {
      outcome = Invoke(instruction, registers);
    }
    if (!outcome.ok() && !arithmetic.faults_give_zero) return outcome;
    r[instruction.result] = outcome.value;
  }
  const double value = r[result_];
  if (std::isnan(value) || (std::isinf(value) && !arithmetic.faults_give_zero)) {
    return Fault::Overflow;
  }
  return value;
}

Outcome Formula::Invoke(const Instruction& call, Registers registers) const {
  const double* const r = registers.data();
  Arguments arguments{.a = r[call.operands[0]], .count = call.count};
  if (call.count > 1) arguments.b = r[call.operands[1]];
  if (call.count > 2) arguments.c = r[call.operands[2]];
  if (!std::isfinite(arguments.a + arguments.b + arguments.c) && call.count > 0) {
    return Fault::Overflow;
  }
  if (call.kind == Instruction::Kind::Function) return call.function(arguments);
  return routines_[call.routine](arguments, registers);
}

Formula FormulaCompiler::Compile(const Node& tree) {
  formula_ = Formula();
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
  return Emit(node.operands[0]);
}

std::vector<Register> FormulaCompiler::EmitAll(std::span<const Node> nodes) {
  std::vector<Register> values;
  for (const Node& node : nodes) values.push_back(Emit(node));
  return values;
}

Register FormulaCompiler::EmitChain(const Node& chain) {
  Register value = Emit(chain.operands[0]);
  for (std::size_t i = 0; i < chain.operators.size(); ++i) {
    value = EmitOperator(chain.operators[i], value, Emit(chain.operands[i + 1]));
  }
  return value;
}

Register FormulaCompiler::EmitConstant(double value) {
  registers_.push_back(value);
  return static_cast<Register>(registers_.size() - 1);
}

Register FormulaCompiler::EmitOperator(Operator operation, Register left, Register right) {
  return Append({.kind = Formula::Instruction::Kind::Binary,
                 .operation = operation,
                 .operands = {left, right}});
}

Register FormulaCompiler::EmitFunction(ScalarFunction function,
                                       std::span<const Register> arguments) {
  return AppendCall({.kind = Formula::Instruction::Kind::Function, .function = function},
                    arguments);
}

Register FormulaCompiler::EmitRoutine(Routine routine, std::span<const Register> arguments) {
  const auto index = static_cast<std::uint32_t>(formula_.routines_.size());
  formula_.routines_.push_back(std::move(routine));
  return AppendCall({.kind = Formula::Instruction::Kind::Closure, .routine = index}, arguments);
}

Register FormulaCompiler::EmitInnerProduct(std::vector<Register> left,
                                           std::vector<Register> right) {
  return EmitRoutine([left = std::move(left), right = std::move(right)](
                         const Arguments&, Registers registers) -> Outcome {
    return SumOfProducts(left, right.data(), registers.data());
  });
}

Register FormulaCompiler::EmitBilinearForm(std::vector<Register> left, std::vector<Register> matrix,
                                           std::vector<Register> right) {
  return EmitRoutine([left = std::move(left), matrix = std::move(matrix), right = std::move(right)](
                         const Arguments&, Registers registers) -> Outcome {
    double sum = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
      sum += registers[left[i]] *
             SumOfProducts(right, matrix.data() + i * right.size(), registers.data());
    }
    return sum;
  });
}

std::vector<Register> FormulaCompiler::EmitConstants(std::span<const double> values) {
  std::vector<Register> constants;
  for (const double value : values) constants.push_back(EmitConstant(value));
  return constants;
}

Register FormulaCompiler::NoteDataRead(Register data) {
  std::vector<Register>& read = formula_.data_read_;
  if (std::ranges::find(read, data) == read.end()) read.push_back(data);
  return data;
}

Register FormulaCompiler::AppendCall(Formula::Instruction call,
                                     std::span<const Register> arguments) {
  assert(arguments.size() <= Formula::kMostArguments);
  for (const Register argument : arguments) call.operands[call.count++] = argument;
  return Append(call);
}

Register FormulaCompiler::Append(Formula::Instruction instruction) {
  instruction.result = EmitConstant(0.0);
  formula_.code_.push_back(instruction);
  return instruction.result;
}

}  // namespace rorode
