// One call of a function of CALC: its arguments, and the sample that it works on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"
#include "common/message_table.h"
#include "common/sample.h"
#include "common/term.h"
#include "expressions/language/formula.h"
#include "numerics/matrix.h"
#include "numerics/shared_column.h"

namespace rorode {

class Engine;
class Output;
struct Function;

// What the expressions of one CALC command have in common.
struct CalcContext {
  Engine& engine;
  Sample sample;  // the current one, narrowed by FOR[...]
  bool listing = false;
};

struct CalcArgument {
  enum class Kind { Number, Variable, Namelist, Matrix };

  Kind kind = Kind::Number;
  double value = 0.0;  // of a number, or the first element of a matrix
  std::string name;
  TermList terms;  // the variable, or the members of the namelist
  const Matrix* matrix = nullptr;

  bool is_variable() const { return kind == Kind::Variable; }
  bool is_namelist() const { return kind == Kind::Namelist; }
  bool is_data() const { return is_variable() || is_namelist(); }
  const Term& variable() const { return terms.front(); }
};

// How message 471 describes a parameter that is refused.
inline constexpr std::string_view kNotPositiveLabel = "< = 0";
inline constexpr std::string_view kBelowOneLabel = "< 1";
inline constexpr std::string_view kTooBigLabel = "too big";

// A variable or namelist stands where a number must.
[[noreturn]] void FailNotANumber(Engine& engine, const CalcArgument& argument);

class CalcCall {
 public:
  CalcCall(const CalcContext& context, std::string_view name, std::vector<CalcArgument> arguments)
      : context_(context), name_(name), arguments_(std::move(arguments)) {}

  // Checks the arguments and computes the function.
  double Evaluate(const Function& function) const;

  Engine& engine() const { return context_.engine; }
  Output& out() const;
  const Sample& sample() const { return context_.sample; }
  bool listing() const { return context_.listing; }

  size_t size() const { return arguments_.size(); }
  // One that was left out is the number 0.
  const CalcArgument& operator[](size_t i) const { return i < size() ? arguments_[i] : absent_; }
  // These fail on a variable or a namelist.
  double number(size_t i) const;
  Arguments numbers() const;

  // Over the sample, with the missing values and without them.
  SharedColumn Values(const Term& term) const;
  Vector ValidValues(const Term& term) const;
  // The observations of the sample in which none of the terms is missing, as a column for each.
  std::vector<Vector> CompleteCases(const TermList& terms) const;
  MissingValue missing() const;
  std::string NameOf(const Term& term) const;

  [[noreturn]] void Fail(Message message) const;
  [[noreturn]] void Fail(Message message, std::string_view text) const;
  // "Cannot compute LOG; parameter 1 is < = 0", for argument 0.
  [[noreturn]] void FailCheck(size_t argument, std::string_view label) const;

 private:
  void CheckArguments(const Function& function) const;

  const CalcContext& context_;
  std::string_view name_;
  std::vector<CalcArgument> arguments_;
  CalcArgument absent_;
};

}  // namespace rorode
