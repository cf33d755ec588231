/*
 * Runs translated formulas over an array of registers in which parameters, data, random components
 * and function values each have their places. FunctionEvaluator needs SetParameters first;
 * EvaluateFunction then stores the data, places the random points and runs the functions in order,
 * each leaving its value where later ones read it. Gradient goes back over those same registers,
 * so it has to follow an evaluation. BlockEvaluator does the same for up to 128 observations side
 * by side, and reports a failure only as false. FunctionFailureLog counts the failures and limits
 * the messages about them.
 */
#include "expressions/user_functions/function_evaluator.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "expressions/language/frame.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/random/halton.h"
#include "numerics/random/observation_draws.h"

namespace rorode {

// The registers and the generator are copies, so evaluators made from the same functions do not
// disturb one another. The points have equal weights unless a rule brings its own.
FunctionEvaluator::FunctionEvaluator(const UserFunctions& functions)
    : functions_(functions),
      random_(functions.specification_.random),
      registers_(functions.registers_),
      adjoints_(registers_.size(), 0.0),
      generator_(functions.generator_),
      draws_(random_.points(), random_.components.size()),
      components_(draws_),
      weights_(random_.points(), 1.0 / static_cast<double>(random_.points())),
      point_values_(functions.functions_.size(), random_.points()) {
  // With a rule, its nodes serve as the draws of every observation, and PlacePoints never calls
  // Draw.
  if (!random_.components.empty() && random_.rule.size() > 0) {
    SetColumn(draws_, 0, random_.rule.nodes);
    weights_ = random_.rule.weights;
  }
}

void FunctionEvaluator::SetParameters(VectorView parameters) {
  assert(parameters.size() == functions_.specification_.labels.size());
  std::ranges::copy(parameters, registers_.begin() + functions_.first_parameter_);
}

size_t FunctionEvaluator::main_function() const {
  return functions_.specification_.main_function.value_or(functions_.functions_.size() - 1);
}

// A function reads the values of those before it, so the adjoints flow back through them in turn.
void FunctionEvaluator::Gradient(size_t function, std::span<double> gradient) {
  assert(functions_.differentiable());
  assert(gradient.size() == functions_.specification_.labels.size());
  const Register first = functions_.first_function_;
  adjoints_[first + function] = 1.0;
  // Going backwards, the adjoint of a function is complete when its turn comes, since only later
  // functions read it. If the second function is the square of the first, whose value is 3, the
  // first is reached with the adjoint 6.
  for (size_t f = function + 1; f-- > 0;) {
    const double adjoint = adjoints_[first + f];
    if (adjoint == 0.0) continue;
    const Formula& formula = functions_.functions_[f].formula;
    // The value was copied out of the formula's result register, so its adjoint goes back there.
    // It is added, which keeps whatever that register has already received.
    adjoints_[formula.result()] += adjoint;
    formula.Differentiate(registers_, adjoints_);
  }
  std::copy_n(adjoints_.begin() + functions_.first_parameter_, gradient.size(), gradient.begin());
  // Adjoints are accumulated, so any left here would leak into the next gradient.
  std::ranges::fill(adjoints_, 0.0);
}

// A view of the registers, so the next evaluation changes what it shows.
VectorView FunctionEvaluator::function_values() const {
  return VectorView(registers_).subspan(functions_.first_function_, functions_.functions_.size());
}

Outcome FunctionEvaluator::EvaluateFunction(VectorView data, const ObservationPlace& place,
                                            std::span<const bool> applies) {
  assert(data.size() == functions_.variable_registers_.size());
  for (size_t j = 0; j < data.size(); ++j) registers_[functions_.variable_registers_[j]] = data[j];
  // Formulas see rows and observations counted from 1.
  registers_[Frame::kRow] = static_cast<double>(place.row + 1);
  registers_[Frame::kObservation] = static_cast<double>(place.observation + 1);
  if (!random_.components.empty() && !PlacePoints(place.observation)) return Fault::BadParameter;

  const std::optional<size_t> main = functions_.specification_.main_function;
  const size_t last = main.value_or(functions_.functions_.size() - 1);
  double* const values = registers_.data() + functions_.first_function_;
  // Functions after the main one are not run, and their registers keep what they held.
  for (size_t f = 0; f <= last; ++f) {
    if (!applies.empty() && !applies[f]) {
      // Later functions that read this one find 0, not the value of an earlier observation.
      values[f] = 0.0;
      continue;
    }
    const Outcome outcome = EvaluateOne(f);
    if (outcome.ok()) {
      // Accumulate reads the value of the previous period from values[f], so it has to run before
      // the assignment.
      values[f] = Accumulate(f, outcome.value, place);
    } else if (f == main && place.period + 1 < place.periods) {
      values[f] = 0.0;  // of a group, only the value at its last observation counts
    } else {
      // With no main function named, f == main is never true, and a failure at any period ends the
      // evaluation.
      return outcome;
    }
  }
  // Tested after accumulation, because a sum or product over a group can overflow though each of
  // its terms is finite.
  if (!std::isfinite(values[last])) return Fault::Overflow;
  return values[last];
}

Outcome FunctionEvaluator::EvaluateOne(size_t function) {
  const UserFunctions::Translated& translated = functions_.functions_[function];
  // Only data that this function reads can make it fail as missing; a gap in another variable does
  // not matter here.
  for (const Register operand : translated.formula.data_read()) {
    if (functions_.missing_.Matches(registers_[operand])) return Fault::Missing;
  }
  if (random_.components.empty()) return translated.formula.Run(registers_);

  const Outcome at_last_point = EvaluateAtPoints(function);
  // A function that is not integrated has its value at the last point. An integrated one is the
  // weighted sum over the points: 2 and 4 with weights of 0.5 give 3.
  if (!at_last_point.ok() || !functions_.specification_.functions[function].integrated) {
    return at_last_point;
  }
  return Dot(point_values(function), weights_);
}

Outcome FunctionEvaluator::EvaluateAtPoints(size_t function) {
  const UserFunctions::Translated& translated = functions_.functions_[function];
  const std::span<double> values = point_values_.row(function);
  Outcome outcome = 0.0;
  for (size_t point = 0; point < values.size() && outcome.ok(); ++point) {
    // A function that does not vary by point runs once, and its value is repeated for the other
    // points.
    if (point == 0 || translated.varies_by_point) {
      std::ranges::copy(components_.row(point), registers_.begin() + functions_.first_component_);
      // The register of an earlier function holds a single value for the observation, so its value
      // at this very point is put there before the formula runs.
      for (const size_t earlier : translated.reads_by_point) {
        registers_[functions_.first_function_ + earlier] = point_values_(earlier, point);
      }
      outcome = translated.formula.Run(registers_);
    }
    values[point] = outcome.value;
  }
  return outcome;
}

// Carries a value over the periods of a group, starting afresh at period 0. For 2, 4 and 9 a
// product runs 2, 8, 72, and a mean 2, 6, 5: it is a sum until the last period divides 15 by 3.
double FunctionEvaluator::Accumulate(size_t function, double value,
                                     const ObservationPlace& place) const {
  using enum UserFunctionText::OverGroup;
  const auto over_group = functions_.specification_.functions[function].over_group;
  if (over_group == None || place.period == 0) return value;
  const double so_far = function_values()[function];
  if (over_group == Product) return so_far * value;
  const bool completes_mean = over_group == Mean && place.period + 1 == place.periods;
  return (so_far + value) / static_cast<double>(completes_mean ? place.periods : 1);
}

// False if the observation lies beyond the Halton sequences.
bool FunctionEvaluator::PlacePoints(size_t observation) {
  if (random_.rule.size() == 0 && drawn_for_ != observation) {
    // Forgotten before drawing, because a failed Draw may leave draws_ partly overwritten, and
    // these must not pass for the draws of any observation.
    drawn_for_.reset();
    if (!Draw(observation)) return false;
    drawn_for_ = observation;
  }
  // The components are recomputed even when the draws are kept, since the parameters may have
  // changed in between.
  const VectorView parameters = VectorView(registers_).subspan(functions_.first_parameter_);
  for (size_t t = 0; t < draws_.columns(); ++t) {
    const std::optional<size_t> scale = random_.components[t].scale;
    const VectorView correlations =
        random_.first_correlation
            ? parameters.subspan(*random_.first_correlation + (t * t - t) / 2, t)
            : VectorView();
    for (size_t point = 0; point < draws_.rows(); ++point) {
      const VectorView w = draws_.row(point);
      // With the scale 2, the correlation 0.5 and the draws 1 and 3, component 1 is 2 * (3 + 0.5 *
      // 1) = 7.
      components_(point, t) = (scale ? parameters[*scale] : 1.0) *
                              (w[t] + Dot(correlations, w.first(correlations.size())));
    }
  }
  return true;
}

bool FunctionEvaluator::Draw(size_t observation) {
  if (random_.source == RandomPart::Draws::Halton) return DrawHalton(observation);
  const size_t points = draws_.rows();
  const size_t mirror = random_.source == RandomPart::Draws::Antithetic ? points / 2 : points;
  for (size_t point = 0; point < points; ++point) {
    // Seeding again at the mirror repeats the same normals, which then get the opposite sign: of 4
    // antithetic points, 2 and 3 are the negatives of 0 and 1. For other sources the mirror lies
    // past the last point and is never reached.
    if (point == 0 || point == mirror) {
      generator_.SetRandomSeed(SeedOfObservation(random_.seed, observation));
    }
    for (double& w : draws_.row(point)) {
      w = (point < mirror ? 1.0 : -1.0) * generator_.DrawStandardNormal();
    }
  }
  return true;
}

bool FunctionEvaluator::DrawHalton(size_t observation) {
  // The stretches of two observations start draws_.size() apart and use one index per point, so
  // they do not overlap. With 100 points and 2 components, observation 3 uses 601 to 700, plus the
  // burn-in.
  auto index = static_cast<std::int64_t>(observation * draws_.size()) + kHaltonBurnIn;
  for (size_t point = 0; point < draws_.rows(); ++point) {
    ++index;
    for (size_t t = 0; t < draws_.columns(); ++t) {
      const std::optional<double> u = RadicalInverse(index, kHaltonPrimes[t]);
      if (!u) return false;
      draws_(point, t) = InverseNormalCdf(*u);
    }
  }
  return true;
}

bool BlockEvaluator::Handles(const UserFunctions& functions) {
  const UserFunctionSpecification& specification = functions.specification_;
  return functions.differentiable() && specification.random.components.empty() &&
         std::ranges::all_of(specification.functions,
                             [](const UserFunctionText& text) {
                               // Accumulation needs the value of the observation before, which the
                               // lanes of a block do not pass on.
                               return text.over_group == UserFunctionText::OverGroup::None;
                             }) &&
         std::ranges::all_of(functions.functions_, [](const UserFunctions::Translated& f) {
           return f.formula.runs_in_lanes();
         });
}

BlockEvaluator::BlockEvaluator(const UserFunctions& functions, VectorView parameters)
    : functions_(functions),
      main_(functions.specification_.main_function.value_or(functions.functions_.size() - 1)),
      first_parameter_(functions.first_parameter_),
      function_register_(static_cast<Register>(functions.first_function_ + main_)),
      registers_(functions.registers_.size() * kMostObservations),
      adjoints_(registers_.size()) {
  assert(Handles(functions));
  assert(parameters.size() == functions.specification_.labels.size());
  std::vector<double> start = functions.registers_;
  std::ranges::copy(parameters, start.begin() + first_parameter_);
  // Lane i of register r is at r * kMostObservations + i. Each starting value goes to all lanes,
  // so parameters and constants need no further setting between blocks.
  for (size_t r = 0; r < start.size(); ++r) {
    std::fill_n(registers_.begin() + r * kMostObservations, kMostObservations, start[r]);
  }
}

std::span<double> BlockEvaluator::variable(size_t j) {
  return std::span(registers_)
      .subspan(functions_.variable_registers_[j] * kMostObservations, kMostObservations);
}

bool BlockEvaluator::Evaluate(size_t count, size_t first, std::span<const size_t> rows) {
  assert(count <= kMostObservations && rows.size() == count);
  count_ = count;
  double* const r = registers_.data();
  for (size_t i = 0; i < count; ++i) {
    r[Frame::kRow * kMostObservations + i] = static_cast<double>(rows[i] + 1);
    r[Frame::kObservation * kMostObservations + i] = static_cast<double>(first + i + 1);
  }
  for (size_t f = 0; f <= main_; ++f) {
    const Formula& formula = functions_.functions_[f].formula;
    for (const Register operand : formula.data_read()) {
      const double* const data = r + operand * kMostObservations;
      for (size_t i = 0; i < count; ++i) {
        // One missing datum gives up the whole block, whose values are then not to be used.
        if (functions_.missing_.Matches(data[i])) return false;
      }
    }
    if (!formula.RunLanes(registers_, kMostObservations, count)) return false;
    // Later formulas read this function from its own register, not from the result register of the
    // formula.
    std::copy_n(r + formula.result() * kMostObservations, count,
                r + (functions_.first_function_ + f) * kMostObservations);
  }
  return true;
}

void BlockEvaluator::Differentiate() {
  // Cleared at the start and not at the end as in Gradient, because derivative() reads the
  // adjoints after this returns.
  std::ranges::fill(adjoints_, 0.0);
  double* const a = adjoints_.data();
  std::fill_n(a + function_register_ * kMostObservations, count_, 1.0);
  for (size_t f = main_ + 1; f-- > 0;) {
    const Formula& formula = functions_.functions_[f].formula;
    const double* const adjoint = a + (functions_.first_function_ + f) * kMostObservations;
    double* const result = a + formula.result() * kMostObservations;
    for (size_t i = 0; i < count_; ++i) result[i] += adjoint[i];
    formula.DifferentiateLanes(registers_, adjoints_, kMostObservations, count_);
  }
}

void FunctionFailureLog::Add(Engine& engine, size_t observation, Fault fault) {
  constexpr size_t kMostReported = 5;
  ++failures_;
  // A silent missing value is counted, but does not use up one of the five reports.
  if (fault == Fault::Missing) {
    ++missing_;
    if (missing_values_ == MissingValues::Silent) return;
  }
  // The first five failures are reported one by one, the sixth brings the general notice, and
  // later ones only raise the counts.
  if (++reported_ <= kMostReported) {
    ReportNumberedMessage(engine, Message::FunctionNotComputableAt,
                          format::Text("('Obs.=',I6,' Cannot compute function: ',A8)",
                                       observation + 1, FaultLabel(fault)));
  } else if (reported_ == kMostReported + 1) {
    ReportNumberedMessage(engine, Message::FunctionNotComputableAt,
                          "Additional errors are occurring....");
  }
}

}  // namespace rorode
