#include "user_models/gauss_newton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/output.h"
#include "numerics/eigenvalues.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Least squares have converged when a step would lower the sum of squares by less than this share
// of it: the rounding of the sums allows little more.
constexpr double kRelativeDecrease = 1e-15;
// A step that promises less than this share and does not lower it ends the search too.
constexpr double kRoundingDecrease = 1e-10;
// A last step that promises less than this share would change nothing.
constexpr double kNegligibleDecrease = 1e-18;
// Of the curvature scaled to a unit diagonal.
constexpr double kFirstDamping = 1e-3;
// A step that gains more than this share of what it promised divides the damping by 3 (Marquardt);
// a lesser gain lowers it by Nielsen's rule.
constexpr double kGoodRatio = 0.75;
constexpr double kLeastDamping = 1e-12;
// The largest share of the step that its geodesic acceleration may make, in the scaled norm.
constexpr double kMostAcceleration = 0.75;
constexpr double kMostDamping = 1e16;

// ---- Gauss-Newton iterations of least squares, with Levenberg-Marquardt damping wherever a full
// step would raise the sum of squares.

// Solves (H + mu D) d = g through the eigensystem of H scaled by D, which stays accurate where H is
// badly conditioned. D is the largest diagonal of H so far, so that the damping does not shrink in
// a direction whose curvature falls on the way (as in More's trust region). Directions of no
// curvature take no step.
class DampedSolver {
 public:
  DampedSolver(const SymmetricMatrix& h, VectorView largest) : scale_(h.order(), 1.0) {
    SymmetricMatrix scaled = h;
    for (size_t i = 0; i < h.order(); ++i) {
      if (largest[i] > 0) scale_[i] = std::sqrt(largest[i]);
    }
    for (size_t i = 0; i < h.order(); ++i) {
      for (size_t j = 0; j <= i; ++j) scaled(i, j) /= scale_[i] * scale_[j];
    }
    if (AllFinite(scaled.packed())) system_ = EigenSymmetricJacobi(scaled);
  }

  bool usable() const { return !system_.values.empty() && system_.values[0] > 0; }

  Vector Step(VectorView g, double damping) const {
    constexpr double kNegligible = 1e-14;
    const Vector scaled_g = ElementQuotient(g, scale_);
    Vector step(g.size());
    for (size_t i = 0; i < system_.values.size(); ++i) {
      const double value = system_.values[i];
      if (damping == 0 ? value <= kNegligible * system_.values[0] : value + damping <= 0) continue;
      const VectorView v = system_.vectors.row(i);
      AddScaled(step, Dot(v, scaled_g) / (value + damping), v);
    }
    return ElementQuotient(step, scale_);
  }

  double ScaledNorm(VectorView step) const {
    double sum = 0;
    for (size_t i = 0; i < step.size(); ++i) sum += std::pow(step[i] * scale_[i], 2);
    return std::sqrt(sum);
  }

 private:
  static Vector ElementQuotient(VectorView x, VectorView y) {
    Vector quotient(x.size());
    for (size_t i = 0; i < x.size(); ++i) quotient[i] = x[i] / y[i];
    return quotient;
  }

  Vector scale_;
  SymmetricEigensystem system_;
};

}  // namespace

GaussNewtonResult RunGaussNewton(Engine& engine, const Criterion& criterion, Vector b,
                                 const EstimationSettings& settings,
                                 const ResidualCurvature& residual_curvature) {
  Output& out = engine.out();
  const bool technical = settings.technical_output > 0;
  const double tolerance = settings.parameter_tolerance > 0 ? settings.parameter_tolerance : 1e-20;
  if (technical) out.WriteOutputLine("Begin NLSQ iterations. Linearized regression.");
  CriterionValue at;
  try {
    at = criterion.Evaluate(b, Curvature::OuterProduct);
  } catch (const NotComputable&) {
    out.WriteOutputLine("Function is no longer computable");
    return {};
  }
  double damping = 0;
  double growth = 2;
  Vector largest(b.size());
  for (size_t iteration = 1;; ++iteration) {
    // The full step, and the decrease it promises, come from the curvature scaled by its own
    // diagonal: under the largest diagonal met, a parameter whose curvature has fallen far would
    // look flat, take no step and promise nothing, and the search would stop short of the minimum.
    Vector diagonal(b.size());
    bool fallen = false;
    for (size_t i = 0; i < b.size(); ++i) {
      diagonal[i] = at.curvature(i, i);
      fallen = fallen || diagonal[i] < largest[i];
      largest[i] = std::max(largest[i], diagonal[i]);
    }
    const DampedSolver newton(at.curvature, diagonal);
    const std::optional<DampedSolver> scaled_by_largest =
        fallen ? std::optional<DampedSolver>(std::in_place, at.curvature, largest) : std::nullopt;
    const DampedSolver& solver = fallen ? *scaled_by_largest : newton;
    if (!newton.usable() || !solver.usable()) {
      out.WriteOutputLine("Moment matrix has become nonpositive definite.");
      return {};
    }
    const std::optional<Vector> d = newton.Step(at.gradient, 0);
    const double q = Dot(at.gradient, *d);
    const double sum_of_squares = 2 * at.value;
    // The decrease that the step promises, against an absolute and a relative test.
    const bool converged = q < tolerance || q <= kRelativeDecrease * sum_of_squares;
    if (technical) {
      out.Line("('Iteration=',I3,'; Sum of squares=',G16.9,'; Gradient=',G16.9)", iteration,
               sum_of_squares, q);
      if (converged) out.WriteOutputLine("Convergence achieved");
    }
    if (converged || iteration > settings.maximum_iterations) {
      if (!converged) out.WriteOutputLine("Maximum iterations exceeded");
      // The last step, if it helps, costs one evaluation, with the derivatives that the final
      // evaluation then finds made. One that is lost in the rounding is not taken.
      const Vector last = b - *d;
      try {
        if (q > kNegligibleDecrease * sum_of_squares &&
            criterion.Evaluate(last, Curvature::OuterProduct).value <= at.value) {
          b = last;
        }
      } catch (const NotComputable&) {
      }
      return {converged ? GaussNewtonEnding::Converged : GaussNewtonEnding::IterationLimit,
              std::move(b), iteration};
    }
    // Damped steps until the sum of squares falls. The damping follows the ratio of the decrease
    // to the one that the step promised (Nielsen's rule). A step is evaluated with its
    // derivatives, which the next iteration needs if it is taken, as it mostly is.
    Vector trial;
    CriterionValue at_trial;
    for (;;) {
      Vector step = damping > 0 ? solver.Step(at.gradient, damping) : *d;
      // A damped step v takes its acceleration a = -(H + mu D)^-1 J'r''(v) by half, unless a is
      // too large for the second-order path to hold.
      bool too_curved = false;
      if (damping > 0 && residual_curvature) {
        const Vector c = residual_curvature(b, step);
        if (!c.empty()) {
          const Vector acceleration = solver.Step(c, damping);
          too_curved =
              2 * solver.ScaledNorm(acceleration) > kMostAcceleration * solver.ScaledNorm(step);
          if (!too_curved) AddScaled(step, 0.5, acceleration);
        }
      }
      trial = b - step;
      double f = std::numeric_limits<double>::infinity();
      try {
        if (!too_curved) {
          at_trial = criterion.Evaluate(trial, Curvature::OuterProduct);
          f = at_trial.value;
        }
      } catch (const NotComputable&) {
      }
      if (f >= at.value && damping == 0 && q <= kRoundingDecrease * sum_of_squares) {
        // What the step promises is lost in the rounding of the sums.
        if (technical) out.WriteOutputLine("Convergence achieved");
        return {GaussNewtonEnding::Converged, std::move(b), iteration};
      }
      if (f < at.value) {
        const double promised = Dot(at.gradient, step) - 0.5 * QuadraticForm(at.curvature, step);
        const double ratio = promised > 0 ? (at.value - f) / promised : 0.0;
        damping *= ratio > kGoodRatio ? 1.0 / 3 : std::max(1.0 / 3, 1 - std::pow(2 * ratio - 1, 3));
        if (damping < kLeastDamping) damping = 0;
        growth = 2;
        break;
      }
      damping = damping == 0 ? kFirstDamping : damping * growth;
      growth *= 2;
      if (damping > kMostDamping) {
        // No step lowers the sum of squares: b is the minimum to the precision of the sums.
        const bool at_minimum = q <= 1e-8 * sum_of_squares;
        if (technical && at_minimum) out.WriteOutputLine("Convergence achieved");
        return {at_minimum ? GaussNewtonEnding::Converged : GaussNewtonEnding::Failed, std::move(b),
                iteration};
      }
    }
    b = std::move(trial);
    at = std::move(at_trial);
  }
}

}  // namespace rorode
