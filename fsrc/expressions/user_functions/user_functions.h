// Functions of parameters and data that the user writes for an estimator: B0+B1*X+EXP(B2*Z).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/term.h"
#include "expressions/language/formula.h"
#include "numerics/quadrature.h"
#include "numerics/random/generator.h"

namespace rorode {

class Engine;

struct UserFunctionText {
  // What the function's value is over the observations of a group, up to the current one.
  enum class OverGroup { None, Sum, Mean, Product };

  std::string text;
  std::string name;  // by which other functions refer to it; may be empty
  std::string alternative_name;
  OverGroup over_group = OverGroup::None;
  bool integrated = false;  // its value is its weighted sum over the points of the random part
};

// What the functions are integrated over, within each observation.
struct RandomPart {
  enum class Draws { PseudoRandom, Antithetic, Halton };

  // The value of component t is scale(t) * (w(t) + the sum over s < t of c(t,s) w(s)), for
  // independent standard normal w. The parameters c21, c31, c32, ... are consecutive.
  struct Component {
    std::string name;
    std::optional<size_t> scale;  // the parameter; 1 if there is none
  };
  static constexpr size_t kMostComponents = 5;

  std::vector<Component> components;  // none if there is no random part
  std::optional<size_t> first_correlation;

  QuadratureRule rule;  // for a single component; if it is empty the points are drawn
  size_t draws = 0;
  Draws source = Draws::PseudoRandom;
  double seed = 0.0;

  size_t points() const { return components.empty() ? 1 : rule.size() > 0 ? rule.size() : draws; }
};

struct UserFunctionSpecification {
  static constexpr size_t kMostFunctions = 50;

  std::vector<std::string> labels;  // of the parameters
  std::vector<UserFunctionText> functions;
  // The functions after it are not evaluated. A system of equations has none: all are evaluated,
  // and FNn names function n.
  std::optional<size_t> main_function;
  RandomPart random;
};

// The translated functions of one command. They never change, and threads can share them; a
// FunctionEvaluator runs them.
class UserFunctions {
 public:
  // Scalars and matrices enter with the values that they have now. Reports what is wrong with a
  // function, and then fails.
  UserFunctions(Engine& engine, UserFunctionSpecification specification);

  const UserFunctionSpecification& specification() const { return specification_; }
  // The data that the functions read, in the order in which an evaluator takes their values.
  const TermList& variables() const { return variables_; }
  // Whether an evaluator can give the exact derivatives of the functions with respect to the
  // parameters: none is integrated, accumulated over a group or holds a call of unknown derivative.
  bool differentiable() const { return differentiable_; }

 private:
  friend class FunctionEvaluator;
  friend class BlockEvaluator;
  class Translator;

  struct Translated {
    Formula formula;
    bool varies_by_point = false;
    std::vector<size_t> reads_by_point;  // the earlier functions that it must follow point by point
  };

  UserFunctionSpecification specification_;
  std::vector<Translated> functions_;
  TermList variables_;
  bool differentiable_ = false;
  MissingValue missing_;
  RandomGenerator generator_;

  // The starting values of the registers, and where things are among them.
  std::vector<double> registers_;
  Register first_parameter_ = 0;
  Register first_function_ = 0;
  Register first_component_ = 0;
  std::vector<Register> variable_registers_;
};

}  // namespace rorode
