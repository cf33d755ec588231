/*
 * Builds Gauss rules from the recurrence coefficients of the orthonormal polynomials that belong
 * to a weight function. The factories supply the coefficients and the mass; each node is found by
 * counting roots and then polished, and its weight comes from the polynomial values there. Rules
 * for even weights are mirrored afterwards. The size functions round a request to an entry of a
 * fixed list.
 */
#include "numerics/quadrature.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Orthonormal polynomials, by the recurrence b[k+1] p[k+1] = (x - a[k]) p[k] - b[k] p[k-1]. The
// nodes of the rule are the roots of the last one.
class OrthonormalPolynomials {
 public:
  // `a` is asked for k = 0 up to degree - 1 and `b` for 1 up to degree. The last b only scales the
  // final polynomial, so it moves no root.
  template <class A, class B>
  OrthonormalPolynomials(size_t degree, A a, B b) : a_(degree), b_(degree + 1), scale_(degree) {
    assert(degree <= kMostQuadraturePoints);
    for (size_t k = 0; k < degree; ++k) {
      a_[k] = a(static_cast<double>(k));
      b_[k + 1] = b(static_cast<double>(k + 1));
      scale_[k] = 1.0 / b_[k + 1];
    }
  }

  // `mass` is the integral of the weight function.
  QuadratureRule Rule(double mass) const {
    QuadratureRule rule;
    for (size_t i = 0; i < a_.size(); ++i) {
      rule.nodes.push_back(Root(i));
      // For two Legendre points the node is 0.577, where p[0] = p[1] = 1; the squares add to 2 and
      // the weight is 2 / 2 = 1.
      rule.weights.push_back(mass / At(rule.nodes.back()).sum_of_squares);
    }
    return rule;
  }

 private:
  struct Values {
    double value = 1.0;
    double slope = 0.0;
    double sum_of_squares = 0.0;  // of the polynomials of lower degree
    size_t roots_below = 0;       // Sturm's count
  };

  Values At(double x) const {
    Values now;
    double earlier_value = 0.0;
    double earlier_slope = 0.0;
    for (size_t k = 0; k < a_.size(); ++k) {
      const double value = ((x - a_[k]) * now.value - b_[k] * earlier_value) * scale_[k];
      const double slope =
          ((x - a_[k]) * now.slope + now.value - b_[k] * earlier_slope) * scale_[k];
      now.sum_of_squares += now.value * now.value;
      // Neighbouring polynomials agree in sign once for each root below x: far to the right all
      // agree, far to the left none do.
      now.roots_below += (value < 0.0) == (now.value < 0.0);
      earlier_value = std::exchange(now.value, value);
      earlier_slope = std::exchange(now.slope, slope);
    }
    return now;
  }

  // Bisection isolates the root, and Newton's method finishes it.
  double Root(size_t index) const {
    constexpr int kHalvings = 26;
    constexpr int kNewtonSteps = 3;
    // No root lies farther from 0 than this bound, so the search may start at 0 and halve its step
    // each time.
    double step = LargestMagnitude(a_) + 2.0 * LargestMagnitude(b_);
    double x = 0.0;
    for (int i = 0; i < kHalvings; ++i) {
      step /= 2.0;
      x += At(x).roots_below > index ? -step : step;
    }
    for (int i = 0; i < kNewtonSteps; ++i) {
      const Values here = At(x);
      x -= here.value / here.slope;
    }
    return x;
  }

  Vector a_;
  Vector b_;
  Vector scale_;
};

// A rule for an even weight function, symmetric to the last bit.
template <class B>
QuadratureRule SymmetricRule(size_t points, double mass, B b) {
  QuadratureRule rule = OrthonormalPolynomials(
                            points, [](double) { return 0.0; }, b)
                            .Rule(mass);
  // The upper half is copied onto the lower with the sign turned; with 5 points, 4 goes to 0 and 3
  // to 1, and the middle node is set to 0.
  for (size_t i = 0; i < points / 2; ++i) {
    rule.nodes[i] = -rule.nodes[points - 1 - i];
    rule.weights[i] = rule.weights[points - 1 - i];
  }
  if (points % 2 == 1) rule.nodes[points / 2] = 0.0;
  return rule;
}

// `sizes` must be ascending and not empty. The search stops before the last entry, so a request
// above them all gets the largest: of the Laguerre sizes, 11 gives 12 and 100 gives 68.
size_t SmallestSizeFor(size_t requested, std::span<const size_t> sizes) {
  return *std::lower_bound(sizes.begin(), sizes.end() - 1, requested);
}

}  // namespace

QuadratureRule GaussHermite(size_t points) {
  return SymmetricRule(points, 1.0 / std::numbers::inv_sqrtpi,
                       [](double k) { return std::sqrt(k / 2.0); });
}

QuadratureRule GaussLaguerre(size_t points) {
  const auto a = [](double k) { return 2.0 * k + 1.0; };
  const auto b = [](double k) { return k; };
  return OrthonormalPolynomials(points, a, b).Rule(1.0);
}

QuadratureRule GaussLegendre(size_t points) {
  return SymmetricRule(points, 2.0, [](double k) { return k / std::sqrt(4.0 * k * k - 1.0); });
}

// Two points give the nodes -1 and 1 with weights of 1/2, which reproduce the variance of 1.
QuadratureRule NormalExpectationRule(size_t points) {
  return SymmetricRule(points, 1.0, [](double k) { return std::sqrt(k); });
}

size_t HermiteRuleSize(size_t requested) {
  constexpr size_t kSizes[] = {2, 4, 6, 8, 10, 12, 16, 20, 32, 64, 96};
  // A request for 15 or 16 points gets 20.
  return SmallestSizeFor(requested > 14 ? std::max<size_t>(requested, 20) : requested, kSizes);
}

size_t LaguerreRuleSize(size_t requested) {
  constexpr size_t kSizes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 40, 68};
  return SmallestSizeFor(requested, kSizes);
}

}  // namespace rorode
