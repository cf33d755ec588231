// Evaluates the translated functions of a command, one observation at a time.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "expressions/user_functions/user_functions.h"
#include "numerics/matrix.h"

namespace rorode {

// All count from 0. Data that are not in groups have groups of one.
struct ObservationPlace {
  size_t observation = 0;
  size_t row = 0;
  size_t period = 0;  // in its group
  size_t periods = 1;
};

// Each thread has its own. Once it is made it allocates nothing and touches no engine.
class FunctionEvaluator {
 public:
  // The functions must outlive it.
  explicit FunctionEvaluator(const UserFunctions& functions);

  void SetParameters(VectorView parameters);

  // The value of the main function, or of the last. `data` has a value for each of the functions'
  // variables(). A function that `applies` marks false is 0 and is not evaluated. An observation
  // always gets the same draws; those of a group must be evaluated in order.
  Outcome EvaluateFunction(VectorView data, const ObservationPlace& place = {},
                           std::span<const bool> applies = {});

  // The derivatives of one function (by default the main one, or the last) with respect to the
  // parameters, as of the last evaluation, which succeeded. Only if the functions are
  // differentiable().
  void Gradient(std::span<double> gradient) { Gradient(main_function(), gradient); }
  void Gradient(size_t function, std::span<double> gradient);
  size_t main_function() const;

  // Of every function, as of the last evaluation.
  VectorView function_values() const;
  // Of one function at each point of the random part, and the weights of the points.
  VectorView point_values(size_t function) const { return point_values_.row(function); }
  VectorView point_weights() const { return weights_; }

 private:
  bool PlacePoints(size_t observation);
  bool Draw(size_t observation);
  bool DrawHalton(size_t observation);
  Outcome EvaluateOne(size_t function);
  Outcome EvaluateAtPoints(size_t function);
  double Accumulate(size_t function, double value, const ObservationPlace& place) const;

  const UserFunctions& functions_;
  const RandomPart& random_;
  std::vector<double> registers_;
  std::vector<double> adjoints_;  // of the registers, 0 between the calls of Gradient
  RandomGenerator generator_;
  std::optional<size_t> drawn_for_;
  Matrix draws_;       // a row for each point, a column for each component
  Matrix components_;  // the draws, correlated and scaled
  Vector weights_;
  Matrix point_values_;  // a row for each function
};

// Evaluates the main function and its derivatives over a block of observations at once, each
// instruction over the whole block, which a criterion summed over a large sample needs at every
// observation. Only for functions that Handles(): differentiable, with no random part and no
// routines. Each thread has its own; once it is made it allocates nothing.
class BlockEvaluator {
 public:
  static constexpr size_t kMostObservations = 128;

  static bool Handles(const UserFunctions& functions);
  // The functions must outlive it.
  BlockEvaluator(const UserFunctions& functions, VectorView parameters);

  // The values of variable j (of the functions' variables()) at the observations of the block,
  // which the caller fills before each Evaluate.
  std::span<double> variable(size_t j);
  // At `count` observations, the first of which is `first`, with their rows of the data. False if
  // the function cannot be computed at one of them or a datum is missing; FunctionEvaluator then
  // tells which and why.
  bool Evaluate(size_t count, size_t first, std::span<const size_t> rows);
  // Of the last Evaluate.
  double value(size_t observation) const { return lanes(function_register_)[observation]; }
  // The derivatives of the main function after Evaluate: derivative(k)[i] of parameter k at the
  // i-th observation of the block.
  void Differentiate();
  VectorView derivative(size_t parameter) const {
    return VectorView(adjoints_).subspan((first_parameter_ + parameter) * kMostObservations,
                                         count_);
  }

 private:
  std::span<const double> lanes(Register r) const {
    return std::span(registers_).subspan(r * kMostObservations, kMostObservations);
  }

  const UserFunctions& functions_;
  size_t main_;
  Register first_parameter_;
  Register function_register_;
  size_t count_ = 0;
  std::vector<double> registers_;  // kMostObservations values of each register
  std::vector<double> adjoints_;
};

// Counts the observations at which the functions of a command fail, and reports the first few.
class FunctionFailureLog {
 public:
  enum class MissingValues { Reported, Silent };

  explicit FunctionFailureLog(MissingValues missing_values = MissingValues::Reported)
      : missing_values_(missing_values) {}

  // From the engine's thread only.
  void Add(Engine& engine, size_t observation, Fault fault);

  size_t failures() const { return failures_; }
  size_t missing() const { return missing_; }

 private:
  MissingValues missing_values_;
  size_t failures_ = 0;
  size_t missing_ = 0;
  size_t reported_ = 0;
};

}  // namespace rorode
