// Numbers that carry their derivatives along (forward-mode automatic differentiation), so that a
// density can be written as its formula alone:
//
//   double LogDensity(DensityPoint& at) const override {
//     return Differentiate<2>(at, [&](auto xb, auto log_sigma) {
//       return LogStandardNormalDensity((y_[at.observation()] - xb) / Exp(log_sigma)) - log_sigma;
//     });
//   }
//
// The second derivatives come free: let has_hessian() return true. Hand-written derivatives are two
// or three times as fast, which matters only for the commonest models.
#pragma once

#include <array>
#include <cmath>
#include <utility>

#include "criteria/density.h"
#include "criteria/link.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/special_functions.h"

namespace rorode {

// A value with its derivatives in N variables, of the first order or of the first two.
template <size_t N, size_t Order = 1>
struct Dual {
  static constexpr size_t kSecondCount = Order == 2 ? N * (N + 1) / 2 : 0;

  Dual(double constant = 0) : value(constant) {}
  static Dual Variable(double value, size_t number) {
    Dual x(value);
    x.first[number] = 1;
    return x;
  }

  friend Dual operator+(Dual x, const Dual& y) { return x += y; }
  friend Dual operator-(Dual x, const Dual& y) { return x -= y; }
  friend Dual operator-(const Dual& x) { return x * -1.0; }
  friend Dual operator*(double factor, const Dual& x) { return x * factor; }
  friend Dual operator*(const Dual& x, double factor) {
    return Chain(x, {x.value * factor, factor, 0});
  }
  friend Dual operator*(const Dual& x, const Dual& y) {
    Dual product(x.value * y.value);
    product.AddFirstOrder(y.value, x);
    product.AddFirstOrder(x.value, y);
    product.AddSecondOrder(1, x, y);
    return product;
  }
  friend Dual operator/(const Dual& x, double divisor) { return x * (1 / divisor); }
  friend Dual operator/(const Dual& x, const Dual& y) {
    const double inverse = 1 / y.value;
    return x * Chain(y, {inverse, -inverse * inverse, 2 * inverse * inverse * inverse});
  }
  Dual& operator+=(const Dual& x) { return value += x.value, AddFirstOrder(1, x), *this; }
  Dual& operator-=(const Dual& x) { return value -= x.value, AddFirstOrder(-1, x), *this; }
  Dual& operator*=(const Dual& x) { return *this = *this * x; }
  Dual& operator/=(const Dual& x) { return *this = *this / x; }

  // f(x), given f and its derivatives at x.value. Any new function is one call of this.
  friend Dual Chain(const Dual& x, Derivatives f) {
    Dual y(f.value);
    y.AddFirstOrder(f.first, x);
    if (f.second != 0) y.AddSecondOrder(f.second / 2, x, x);
    return y;
  }

  // The terms of the chain rule in df/dx and in d2f/dxdy. A term in d2f/dx2 takes half the weight.
  void AddFirstOrder(double weight, const Dual& x) {
    for (size_t m = 0; m < N; ++m) first[m] += weight * x.first[m];
    for (size_t k = 0; k != kSecondCount; ++k) second[k] += weight * x.second[k];
  }
  void AddSecondOrder(double weight, const Dual& x, const Dual& y) {
    for (size_t m = 0, k = 0; k != kSecondCount; ++m) {
      for (size_t n = 0; n <= m; ++n) {
        second[k++] += weight * (x.first[m] * y.first[n] + x.first[n] * y.first[m]);
      }
    }
  }

  double value = 0;
  std::array<double, N> first{};
  std::array<double, kSecondCount> second{};  // The packed lower triangle.
};

template <class T>
concept DualNumber = requires(T x) {
  x.AddFirstOrder(1.0, x);
};

template <DualNumber D>
D Square(const D& x) {
  return Chain(x, {x.value * x.value, 2 * x.value, 2});
}
template <DualNumber D>
D Sqrt(const D& x) {
  const double root = std::sqrt(x.value);
  return Chain(x, {root, 0.5 / root, -0.25 / (root * x.value)});
}
template <DualNumber D>
D Pow(const D& x, double power) {
  const double y = std::pow(x.value, power);
  return Chain(x, {y, power * y / x.value, power * (power - 1) * y / (x.value * x.value)});
}
template <DualNumber D>
D Exp(const D& x) {
  const double e = std::exp(x.value);
  return Chain(x, {e, e, e});
}
template <DualNumber D>
D Expm1(const D& x) {
  const double e = std::exp(x.value);
  return Chain(x, {std::expm1(x.value), e, e});
}
template <DualNumber D>
D Log(const D& x) {
  const double inverse = 1 / x.value;
  return Chain(x, {std::log(x.value), inverse, -inverse * inverse});
}
template <DualNumber D>
D Log1p(const D& x) {
  const double inverse = 1 / (1 + x.value);
  return Chain(x, {std::log1p(x.value), inverse, -inverse * inverse});
}
template <DualNumber D>
D Tanh(const D& x) {
  const double t = std::tanh(x.value);
  return Chain(x, {t, 1 - t * t, -2 * t * (1 - t * t)});
}
template <DualNumber D>
D LogGamma(const D& x) {
  const double curvature = D::kSecondCount > 0 ? Trigamma(x.value) : 0;
  return Chain(x, {LogGamma(x.value), Digamma(x.value), curvature});
}
// x held within the limits, and constant beyond them.
template <DualNumber D>
D Clamp(const D& x, double lowest, double highest) {
  return x.value < lowest ? D(lowest) : x.value > highest ? D(highest) : x;
}
// ln(e^x + e^y), without overflow.
template <DualNumber D>
D LogSumExp(const D& x, const D& y) {
  return x.value > y.value ? x + Log1p(Exp(y - x)) : y + Log1p(Exp(x - y));
}

template <DualNumber D>
D Cdf(LinkCdf link, const D& t) {
  return Chain(t, Cdf(link, t.value));
}
template <DualNumber D>
D Complement(LinkCdf link, const D& t) {
  return Chain(t, Complement(link, t.value));
}
template <DualNumber D>
D LogCdf(LinkCdf link, const D& t) {
  return Chain(t, LogCdf(link, t.value));
}
template <DualNumber D>
D LogComplement(LinkCdf link, const D& t) {
  return Chain(t, LogComplement(link, t.value));
}
template <DualNumber D>
D LogBernoulli(LinkCdf link, double y, const D& t) {
  return Chain(t, LogBernoulli(link, y, t.value));
}
template <DualNumber D>
D LogStandardNormalDensity(const D& x) {
  return Chain(x, {LogStandardNormalDensity(x.value), -x.value, -1});
}

namespace dual_detail {

// The second derivatives of the bivariate normal probability follow from the first.
template <DualNumber D>
D ChainBivariateNormal(const D& x, const D& y, const D& r, const BivariateNormalPoint& p) {
  const double a = x.value;
  const double b = y.value;
  const double rho = r.value;
  D cdf(p.cdf);
  cdf.AddFirstOrder(p.slope_x, x);
  cdf.AddFirstOrder(p.slope_y, y);
  cdf.AddFirstOrder(p.density, r);
  const double u = (a - rho * b) / (1 - rho * rho);
  const double v = (b - rho * a) / (1 - rho * rho);
  cdf.AddSecondOrder(-(a * p.slope_x + rho * p.density) / 2, x, x);
  cdf.AddSecondOrder(-(b * p.slope_y + rho * p.density) / 2, y, y);
  cdf.AddSecondOrder(p.density * (u * v + rho / (1 - rho * rho)) / 2, r, r);
  cdf.AddSecondOrder(p.density, x, y);
  cdf.AddSecondOrder(-p.density * u, x, r);
  cdf.AddSecondOrder(-p.density * v, y, r);
  return cdf;
}

template <size_t Order, class Formula, size_t... M>
double Differentiate(DensityPoint& at, const Formula& formula, std::index_sequence<M...>) {
  using Number = Dual<sizeof...(M), Order>;
  const Number result = formula(Number::Variable(at.index(M), M)...);
  ((at.first(M) = result.first[M]), ...);
  for (size_t m = 0, k = 0; k != Number::kSecondCount; ++m) {
    for (size_t n = 0; n <= m; ++n) at.second(m, n) = result.second[k++];
  }
  return result.value;
}

}  // namespace dual_detail

// P(X <= x, Y <= y) for standard normals with correlation r.
template <DualNumber D>
D BivariateNormalCdf(const D& x, const D& y, const D& r) {
  return dual_detail::ChainBivariateNormal(
      x, y, r, BivariateNormalCdfAndDerivatives(x.value, y.value, r.value));
}

// Its logarithm, which keeps its accuracy where the probability is tiny.
template <DualNumber D>
D LogBivariateNormalCdf(const D& x, const D& y, const D& r) {
  const BivariateNormalLogCdf p = LogBivariateNormalCdfAndSlopes(x.value, y.value, r.value);
  const D relative = dual_detail::ChainBivariateNormal(
      x, y, r, {.cdf = 1, .slope_x = p.slope_x, .slope_y = p.slope_y, .density = p.slope_r});
  return Chain(relative, {p.log_cdf, 1, -1});
}

// Calls formula(index 0, ..., index N - 1), fills in the derivatives and returns the value.
template <size_t N, class Formula>
double Differentiate(DensityPoint& at, const Formula& formula) {
  constexpr auto kIndexes = std::make_index_sequence<N>();
  return at.wants_second() ? dual_detail::Differentiate<2>(at, formula, kIndexes)
                           : dual_detail::Differentiate<1>(at, formula, kIndexes);
}

}  // namespace rorode
