// The iterative minimiser. It keeps no state between calls, and tells an observer what it does.
#pragma once

#include "criteria/criterion.h"
#include "criteria/fit.h"
#include "criteria/line_search.h"

namespace rorode {

enum class SearchMethod { Dfp, Newton, Bhhh, SteepestDescent, Bfgs };

// One number for each of the three tests of convergence.
struct ConvergenceMeasures {
  double gradient = 0;  // sqrt(g'Hg), with H the inverse curvature
  double function_change = 0;
  double parameter_change = 0;  // The largest relative change.
};

struct SearchSettings {
  SearchMethod method = SearchMethod::Bfgs;
  size_t maximum_iterations = 100;
  // The search ends when any test is met. The last two are off below 1e-12.
  ConvergenceMeasures tolerances{.gradient = 1e-6};
  // Newton's method evaluates a point that is likely the estimate by
  // Criterion::EvaluateAtLikelyEstimate, and the point it starts from if it makes no iterations.
  bool marks_likely_estimate = false;
  // There it asks for the outer product of the scores beside the Hessian too, for a covariance.
  bool outer_product_at_estimate = false;
};

struct ConvergenceTest {
  ConvergenceMeasures measures;
  bool gradient_met = false;
  bool function_met = false;
  bool parameters_met = false;

  bool met() const { return gradient_met || function_met || parameters_met; }
};

// The test at b before a step in `direction`, after the criterion last changed by `change`.
ConvergenceTest TestConvergence(VectorView b, VectorView gradient, VectorView direction,
                                double change, const ConvergenceMeasures& tolerances);

enum class SearchEnding {
  Converged,
  ConvergedInInitialIterations,
  IterationLimit,
  ResultsRequested,
  LineSearchFailed,
  // From here on there are no results.
  InitialIterationsFailed,
  StartNotComputable,
  NotComputable,
  Stopped,
};

enum class SearchEvent {
  InitialIterationsBegin,
  MainIterationsBegin,
  IndefiniteAtStart,  // After either of these the search goes on by BFGS.
  IndefiniteLater,
};

class SearchObserver {
 public:
  virtual ~SearchObserver() = default;

  virtual void OnStart(SearchMethod, VectorView /*b*/) {}
  virtual void OnEvent(SearchEvent) {}
  virtual void OnIteration(size_t /*iteration*/, VectorView /*b*/, const CriterionValue&) {}
  virtual void OnConvergenceTest(size_t /*iteration*/, const ConvergenceTest&) {}
  // Try 0 is the origin of a line search. A failed try has only its step.
  virtual void OnTry(int /*number*/, const StepRecord&, bool /*computed*/) {}
  virtual void OnNotComputable(const NotComputable&) {}
  // Asked before each evaluation. Stopped or, if `has_results`, ResultsRequested ends the search.
  virtual std::optional<SearchEnding> Interruption(bool /*has_results*/) { return std::nullopt; }
};

struct Minimum {
  Vector parameters;
  CriterionValue criterion;  // With the curvature, after Newton's method or BHHH.
  // The inverse of that curvature, or the approximation that DFP or BFGS built up.
  SymmetricMatrix inverse_curvature;
  // The outer product of the scores at the parameters, if the search made it there (see
  // SearchSettings); else empty.
  SymmetricMatrix outer_product;
  double start_value = 0;
  SearchMethod method = SearchMethod::Bfgs;  // The one in use at the end.
  SearchEnding ending = SearchEnding::Converged;
  size_t iterations = 0;
  ConvergenceMeasures measures;

  bool has_results() const { return ending < SearchEnding::InitialIterationsFailed; }
  ExitStatus exit_status() const;
};

Minimum Minimize(const Criterion& criterion, Vector start, const SearchSettings& settings,
                 SearchObserver& observer);

// The criterion's value, or nothing if it cannot be computed, of which the observer is told. At a
// point that is likely the estimate, by Criterion::EvaluateAtLikelyEstimate.
std::optional<CriterionValue> EvaluateModelFunction(const Criterion& criterion, VectorView b,
                                                    Curvature wanted, SearchObserver& observer,
                                                    bool likely_estimate = false,
                                                    SymmetricMatrix* outer_product = nullptr);

}  // namespace rorode
