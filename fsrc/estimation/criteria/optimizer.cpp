#include "criteria/optimizer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr double kFirstStep = 0.1;
// A search that has come this far has results worth showing, however it ends.
constexpr size_t kIterationsWorthKeeping = 4;

struct Interrupted {
  SearchEnding ending;
};

struct Point {
  Vector b;
  CriterionValue at;
  SymmetricMatrix outer_product;  // Where the search asked for it.
};

// A curvature and its inverse.
struct Metric {
  SymmetricMatrix curvature;
  SymmetricMatrix inverse;
};

// The scores can know nothing of a direction: where a standard deviation at 0 enters only by its
// square, each unit's score in it vanishes there, while the criterion still curves along it. Their
// outer product then has a direction whose eigenvalue is lost beside the others, and its inverse
// would make any gradient along it look large, however small it is. Such directions get unit
// curvature, so that the gradient along them is measured by its own length; the others keep theirs.
// Nothing if the curvature has no such direction.
std::optional<Metric> InformedMetric(const SymmetricMatrix& curvature) {
  const SymmetricEigensystem system = EigenSymmetricJacobi(curvature);
  const double largest = system.values.empty() ? 0 : system.values[0];
  if (!(largest > 0)) return std::nullopt;
  Vector values = system.values;
  Vector inverse_values(values.size());
  bool uninformed = false;
  for (size_t k = 0; k < values.size(); ++k) {
    if (values[k] <= kSingularTolerance * largest) {
      values[k] = 1;
      uninformed = true;
    }
    inverse_values[k] = 1 / values[k];
  }
  if (!uninformed) return std::nullopt;
  return Metric{WithEigenvalues(system, values), WithEigenvalues(system, inverse_values)};
}

// The rank-two updates of the inverse Hessian for a step s and a change y of the gradient. Without
// positive curvature along s they would make it indefinite, so it is left as it is.
void UpdateInverseHessian(SymmetricMatrix& h, VectorView s, VectorView y, SearchMethod method) {
  const Vector hy = h * y;
  const double sy = Dot(s, y);
  const double yhy = Dot(y, hy);
  if (!(sy > 0 && yhy > 0)) return;
  AddOuterProduct(h, 1 / sy, s);
  AddOuterProduct(h, -1 / yhy, hy);
  if (method == SearchMethod::Bfgs) AddOuterProduct(h, yhy, s / sy - hy / yhy);
}

class Search {
 public:
  Search(const Criterion& criterion, Vector start, const SearchSettings& settings,
         SearchObserver& observer)
      : criterion_(criterion),
        settings_(settings),
        observer_(observer),
        method_(settings.maximum_iterations == 0 ? SearchMethod::Newton : settings.method),
        current_{std::move(start)} {}

  Minimum Run() {
    SearchEnding ending;
    try {
      ending = Iterate();
    } catch (const Interrupted& interrupted) {
      ending = interrupted.ending;
    }
    return {std::move(current_.b),
            std::move(current_.at),
            std::move(inverse_),
            std::move(current_.outer_product),
            start_value_,
            method_,
            ending,
            iteration_,
            measures_};
  }

 private:
  SearchEnding Iterate() {
    observer_.OnStart(method_, current_.b);
    const std::optional<Point> start = Evaluate(
        current_.b, method_ == SearchMethod::Newton ? curvature() : Curvature::OuterProduct,
        settings_.marks_likely_estimate && settings_.maximum_iterations == 0);
    if (!start) return SearchEnding::StartNotComputable;
    current_ = *start;
    start_value_ = current_.at.value;
    if (curvature() != Curvature::None && !InvertCurvature(SearchEvent::IndefiniteAtStart)) {
      observer_.OnStart(method_, current_.b);
      MeasureScales();
    }
    if (settings_.maximum_iterations == 0) return SearchEnding::IterationLimit;
    if (curvature() == Curvature::None) {
      if (inverse_.empty()) ResetInverse(current_.at.curvature);
      if (const std::optional<SearchEnding> ending = InitialIterations()) return *ending;
      MeasureScales();
    }
    return MainIterations();
  }

  // Steepest descent, until two steps in a row gain no more than five per cent.
  std::optional<SearchEnding> InitialIterations() {
    observer_.OnEvent(SearchEvent::InitialIterationsBegin);
    int weak_steps = 0;
    for (iteration_ = 1; iteration_ <= settings_.maximum_iterations; ++iteration_) {
      observer_.OnIteration(iteration_, current_.b, current_.at);
      Vector direction = Direction();
      if (HasConvergedHere(direction, true)) {
        return SearchEnding::ConvergedInInitialIterations;
      }
      if (weak_steps >= 2 && method_ != SearchMethod::SteepestDescent) return std::nullopt;
      const double before = current_.at.value;
      if (StepAlong(direction) == LineSearchOutcome::Failed) {
        return SearchEnding::InitialIterationsFailed;
      }
      weak_steps = before - current_.at.value > 0.05 * std::abs(before) ? 0 : weak_steps + 1;
    }
    return UsedUpIterations();
  }

  SearchEnding MainIterations() {
    observer_.OnEvent(SearchEvent::MainIterationsBegin);
    in_main_iterations_ = true;
    last_tested_value_.reset();
    for (iteration_ = 1; iteration_ <= settings_.maximum_iterations; ++iteration_) {
      observer_.OnIteration(iteration_, current_.b, current_.at);
      Vector direction = Direction();
      const bool updated = method_ == SearchMethod::Bfgs || method_ == SearchMethod::Dfp;
      if (HasConvergedHere(direction, updated)) return SearchEnding::Converged;
      const std::optional<SearchEnding> ending =
          method_ == SearchMethod::Newton ? NewtonStep(direction) : LineSearchStep(direction);
      if (ending) return *ending;
      if (curvature() != Curvature::None && !InvertCurvature(SearchEvent::IndefiniteLater)) {
        MeasureScales();
        return MainIterations();
      }
    }
    observer_.OnIteration(iteration_, current_.b, current_.at);
    return UsedUpIterations();
  }

  // The loop leaves its counter one past the iterations that were made.
  SearchEnding UsedUpIterations() {
    iteration_ = settings_.maximum_iterations;
    return SearchEnding::IterationLimit;
  }

  // The full step, halved for as long as it leaves the model's range or makes matters worse.
  std::optional<SearchEnding> NewtonStep(Vector step) {
    // So near the minimum the gain is lost in the rounding of the criterion.
    const bool gain_is_measurable = measures_.gradient > 1e-3;
    const bool likely_last = settings_.marks_likely_estimate && IsLikelyLastStep();
    bool computed = false;
    for (int tries = 0; tries < kMaximumLineSearchTries; ++tries, step *= 0.5) {
      std::optional<Point> next = Evaluate(current_.b + step, curvature(), likely_last);
      if (!next) continue;
      computed = true;
      if (gain_is_measurable && HasRisen(current_.at.value, next->at.value)) continue;
      current_ = std::move(*next);
      return std::nullopt;
    }
    return computed ? SearchEnding::LineSearchFailed : SearchEnding::NotComputable;
  }

  // Whether the point after this step will end the search: the last iteration's, or one whose
  // gradient measure, as Newton's method shrinks it from the last two, meets the tolerance.
  bool IsLikelyLastStep() const {
    if (iteration_ >= settings_.maximum_iterations) return true;
    const double now = measures_.gradient;
    const double before = previous_gradient_measure_;
    if (!(before > 0) || !(now < before)) return false;
    return now * (now / before) * (now / before) <= settings_.tolerances.gradient;
  }

  std::optional<SearchEnding> LineSearchStep(VectorView direction) {
    const Point before = current_;
    const LineSearchOutcome outcome = StepAlong(direction);
    if (outcome == LineSearchOutcome::Failed) {
      MeasureScales();
      Vector downhill = Direction();
      ConvergenceTest test =
          TestConvergence(current_.b, current_.at.gradient, downhill, 0, settings_.tolerances);
      if (test.gradient_met) test = ConfirmedHere(test, downhill);
      if (test.gradient_met) return SearchEnding::Converged;
      if (StepAlong(downhill) != LineSearchOutcome::Flat) return SearchEnding::LineSearchFailed;
    }
    if (method_ == SearchMethod::Bhhh) {
      std::optional<Point> with_curvature = Evaluate(current_.b, curvature());
      if (!with_curvature) return SearchEnding::NotComputable;
      current_ = std::move(*with_curvature);
    } else {
      UpdateInverseHessian(inverse_, current_.b - before.b,
                           current_.at.gradient - before.at.gradient, method_);
    }
    return std::nullopt;
  }

  // Moves to the point that a line search finds, if it finds one.
  LineSearchOutcome StepAlong(VectorView direction) {
    const double length = std::max(Norm(direction), 1e-100);
    const Vector unit = direction / length;
    const StepRecord origin{0, Dot(current_.at.gradient, unit), current_.at.value};
    observer_.OnTry(0, origin, true);
    int tries = 0;
    std::vector<std::pair<double, Point>> visited;
    const auto try_step = [&](double step) -> std::optional<StepRecord> {
      std::optional<Point> point = Evaluate(current_.b + step * unit, Curvature::None);
      const StepRecord record =
          point ? StepRecord{step, Dot(point->at.gradient, unit), point->at.value}
                : StepRecord{step};
      observer_.OnTry(++tries, record, point.has_value());
      if (!point) return std::nullopt;
      visited.emplace_back(step, std::move(*point));
      return record;
    };
    LineSearchResult result =
        SearchAlongDirection(try_step, origin, is_scaled_ ? length : step_length_);
    // Scales measured where the criterion is all but flat in a parameter make a step so long that
    // none of its halvings can be computed: then the search starts again from a short step.
    if (result.outcome == LineSearchOutcome::Failed && visited.empty() && is_scaled_ &&
        length > kFirstStep) {
      result = SearchAlongDirection(try_step, origin, kFirstStep);
    }
    if (result.outcome == LineSearchOutcome::Failed) return result.outcome;
    step_length_ = result.step;
    current_ = std::ranges::find(visited, result.step, &std::pair<double, Point>::first)->second;
    return result.outcome;
  }

  // On failure the search turns to BFGS.
  bool InvertCurvature(SearchEvent failure) {
    std::optional<SymmetricMatrix> inverse;
    if (current_.at.curvature.order() == current_.b.size()) {
      inverse = InvertSymmetricMatrix(current_.at.curvature, kSingularTolerance);
    }
    if (!inverse) {
      observer_.OnEvent(failure);
      method_ = SearchMethod::Bfgs;
    }
    is_scaled_ = inverse.has_value();
    inverse_ = inverse.value_or(SymmetricMatrix());
    return is_scaled_;
  }

  // Gradient methods measure each parameter by its own curvature, where the criterion has one, so
  // that they do not depend on the units of the data.
  void ResetInverse(const SymmetricMatrix& curvature) {
    inverse_ = SymmetricMatrix::Identity(current_.b.size());
    is_scaled_ = !curvature.empty();
    for (size_t j = 0; j < curvature.order(); ++j) {
      if (std::abs(curvature(j, j)) > 1e-100) inverse_(j, j) = 1 / std::abs(curvature(j, j));
    }
  }

  void MeasureScales() {
    const std::optional<Point> here = Evaluate(current_.b, Curvature::OuterProduct);
    ResetInverse(here ? here->at.curvature : SymmetricMatrix());
  }

  Vector Direction() const { return -(inverse_ * current_.at.gradient); }

  // g'Hg is about twice the distance of the criterion from its minimum only where H is the inverse
  // of the criterion's curvature. A metric that BFGS or DFP built up along the way, or scales
  // measured far away where the gradients were enormous, can make it small long before the gradient
  // itself. So a test met in such a metric is made again in the curvature of this point, where it
  // has one, and the search goes on in that metric unless the test is met there too. Either way the
  // point is tested once: the test that counts is the one reported.
  bool HasConvergedHere(Vector& direction, bool metric_from_elsewhere) {
    ConvergenceTest test = Test(direction);
    if (test.met() && !test.function_met && metric_from_elsewhere) {
      test = ConfirmedHere(test, direction);
    }
    return Record(test);
  }

  // `test`, if a curvature here meets it too or there is none to tell; else the test in the
  // curvature here, whose metric the search then goes on with. The outer product of the scores
  // takes one pass over the data, and the Hessian, which may take one for each parameter, is
  // asked only where that does not meet the test; where the Hessian is not positive definite, the
  // outer product tells. A curvature that knows nothing of some direction tests the gradient
  // along it by its length (InformedMetric).
  ConvergenceTest ConfirmedHere(const ConvergenceTest& test, Vector& direction) {
    std::optional<std::pair<ConvergenceTest, Metric>> unmet;
    for (const Curvature wanted : {Curvature::OuterProduct, Curvature::Hessian}) {
      std::optional<Point> here = Evaluate(current_.b, wanted);
      if (!here || here->at.curvature.order() != current_.b.size()) continue;
      std::optional<SymmetricMatrix> inverse =
          InvertSymmetricMatrix(here->at.curvature, kSingularTolerance);
      if (!inverse) continue;
      Metric metric{std::move(here->at.curvature), std::move(*inverse)};
      ConvergenceTest again = TestIn(metric, test);
      if (again.met()) return test;
      if (std::optional<Metric> informed = InformedMetric(metric.curvature)) {
        metric = std::move(*informed);
        again = TestIn(metric, test);
        if (again.met()) return test;
      }
      unmet.emplace(again, std::move(metric));
    }
    if (!unmet) return test;
    if (in_main_iterations_) {
      inverse_ = std::move(unmet->second.inverse);
      is_scaled_ = true;
    } else {
      ResetInverse(unmet->second.curvature);
    }
    direction = Direction();
    return unmet->first;
  }

  ConvergenceTest TestIn(const Metric& metric, const ConvergenceTest& test) const {
    return TestConvergence(current_.b, current_.at.gradient,
                           -(metric.inverse * current_.at.gradient), test.measures.function_change,
                           settings_.tolerances);
  }

  // The test at this point before a step in `direction`, after the change since the last test.
  ConvergenceTest Test(VectorView direction) const {
    const double value = current_.at.value;
    return TestConvergence(current_.b, current_.at.gradient, direction,
                           last_tested_value_.value_or(2 * value) - value, settings_.tolerances);
  }

  bool Record(const ConvergenceTest& test) {
    last_tested_value_ = current_.at.value;
    previous_gradient_measure_ = measures_.gradient;
    measures_ = test.measures;
    observer_.OnConvergenceTest(iteration_, test);
    return test.met();
  }

  std::optional<Point> Evaluate(Vector b, Curvature wanted, bool likely_estimate = false) {
    const bool has_results = in_main_iterations_ && iteration_ >= kIterationsWorthKeeping;
    if (const auto ending = observer_.Interruption(has_results)) throw Interrupted{*ending};
    SymmetricMatrix outer_product;
    const bool both =
        likely_estimate && settings_.outer_product_at_estimate && wanted == Curvature::Hessian;
    std::optional<CriterionValue> at = EvaluateModelFunction(
        criterion_, b, wanted, observer_, likely_estimate, both ? &outer_product : nullptr);
    if (!at) return std::nullopt;
    return Point{std::move(b), std::move(*at), std::move(outer_product)};
  }

  Curvature curvature() const {
    if (method_ == SearchMethod::Newton) return Curvature::Hessian;
    return method_ == SearchMethod::Bhhh ? Curvature::OuterProduct : Curvature::None;
  }

  const Criterion& criterion_;
  const SearchSettings& settings_;
  SearchObserver& observer_;
  SearchMethod method_;
  Point current_;
  SymmetricMatrix inverse_;
  double start_value_ = 0;
  // A scaled direction has a natural length. Any other starts with that of the last step.
  bool is_scaled_ = false;
  double step_length_ = kFirstStep;
  std::optional<double> last_tested_value_;
  ConvergenceMeasures measures_;
  double previous_gradient_measure_ = 0;
  size_t iteration_ = 0;
  bool in_main_iterations_ = false;
};

}  // namespace

ConvergenceTest TestConvergence(VectorView b, VectorView gradient, VectorView direction,
                                double change, const ConvergenceMeasures& tolerances) {
  ConvergenceMeasures measures{std::sqrt(std::abs(Dot(gradient, direction))), std::abs(change)};
  for (size_t j = 0; j < b.size(); ++j) {
    measures.parameter_change = std::max(measures.parameter_change,
                                         std::abs(direction[j]) / std::max(std::abs(b[j]), 1e-6));
  }
  const auto within = [](double measure, double tolerance) {
    return tolerance >= 1e-12 && measure <= tolerance;
  };
  return {measures, measures.gradient <= tolerances.gradient,
          within(measures.function_change, tolerances.function_change),
          within(measures.parameter_change, tolerances.parameter_change)};
}

ExitStatus Minimum::exit_status() const {
  switch (ending) {
    case SearchEnding::Converged:
    case SearchEnding::ConvergedInInitialIterations:
      return ExitStatus::Converged;
    case SearchEnding::IterationLimit:
    case SearchEnding::ResultsRequested:
      return ExitStatus::IterationLimit;
    case SearchEnding::LineSearchFailed:
      return iterations >= kIterationsWorthKeeping ? ExitStatus::Converged
                                                   : ExitStatus::NoImprovement;
    case SearchEnding::InitialIterationsFailed:
      return ExitStatus::NoImprovement;
    case SearchEnding::StartNotComputable:
    case SearchEnding::NotComputable:
      return ExitStatus::NotComputable;
    case SearchEnding::Stopped:
      break;
  }
  return ExitStatus::Stopped;
}

Minimum Minimize(const Criterion& criterion, Vector start, const SearchSettings& settings,
                 SearchObserver& observer) {
  return Search(criterion, std::move(start), settings, observer).Run();
}

std::optional<CriterionValue> EvaluateModelFunction(const Criterion& criterion, VectorView b,
                                                    Curvature wanted, SearchObserver& observer,
                                                    bool likely_estimate,
                                                    SymmetricMatrix* outer_product) {
  try {
    if (!AllFinite(b)) throw NotComputable{};
    CriterionValue at = likely_estimate
                            ? criterion.EvaluateAtLikelyEstimate(b, wanted, outer_product)
                            : criterion.Evaluate(b, wanted);
    if (!std::isfinite(at.value) || !AllFinite(at.gradient) || !AllFinite(at.curvature.packed())) {
      throw NotComputable{};
    }
    // An outer product that is not finite is made again where it is needed.
    if (outer_product && !AllFinite(outer_product->packed())) *outer_product = SymmetricMatrix();
    return at;
  } catch (const NotComputable& failure) {
    observer.OnNotComputable(failure);
    return std::nullopt;
  }
}

}  // namespace rorode
