// The densities of two probit equations with correlated errors, and of a regression that is seen
// only where an unobserved probit succeeds.
#pragma once

#include "criteria/density.h"
#include "criteria/dual.h"

namespace rorode {

// What is seen of the two outcomes.
enum class BivariateObservation {
  Both,
  FirstIfSecond,  // The first only where the second is 1.
  SecondIfFirst,  // The second only where the first is 1: Meng and Schmidt (1985).
};

// What the last parameter is.
enum class CorrelationScale {
  Direct,
  Unbounded,  // ln((1 + rho) / (1 - rho))
};

// x'b / exp(h'c). Without h the variance is 1.
struct ProbitIndex {
  SeriesList x;
  SeriesList h;
};

// ln P(y1, y2) of two probits with correlated errors at their standardized indexes:
// ln Phi2(q1 z1, q2 z2, q1 q2 rho), where q = 2y - 1.
template <class Number>
Number LogBivariateCell(bool y1, bool y2, const Number& z1, const Number& z2, const Number& rho) {
  return LogBivariateNormalCdf(y1 ? z1 : -z1, y2 ? z2 : -z2, y1 == y2 ? rho : -rho);
}

// An event of the two outcomes whose probability a bivariate probit predicts: both outcomes, one
// of them, or one given the other.
struct BivariateEvent {
  enum class Form { Joint, FirstGivenSecond, SecondGivenFirst, First, Second };
  Form form = Form::Joint;
  bool first = true;  // the value of y1 in the event, and of y2
  bool second = true;
};

// The parameters are b1, b2, c1, c2 and the correlation.
class BivariateProbitDensity : public Density {
 public:
  BivariateProbitDensity(SeriesList outcomes, BivariateObservation observation,
                         const ProbitIndex& first, const ProbitIndex& second,
                         CorrelationScale scale);

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // P(y1 = 1, y2 = 1), the mean of y1 y2.
  double Mean(DensityPoint& at) const override;
  double Probability(DensityPoint& at, const BivariateEvent& event) const;

 private:
  template <class Number>
  Number LogProbability(size_t i, const Number& z1, const Number& z2, const Number& t) const;
  template <class Number>
  Number Correlation(const Number& t) const;
  template <class Number>
  Number LogEventProbability(const BivariateEvent& event, const Number& z1, const Number& z2,
                             const Number& t) const;

  SeriesList outcomes_;
  BivariateObservation observation_;
  CorrelationScale scale_;
  bool heteroscedastic_;
};

// y = x'b + e, given that w'g + u > 0. The parameters are b, g, sigma and rho.
class IncidentalTruncationDensity : public Density {
 public:
  IncidentalTruncationDensity(Series y, SeriesList x, SeriesList w)
      : Density({std::move(x), std::move(w), LinearIndex::Scalar(), LinearIndex::Scalar()}),
        y_(std::move(y)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  Series y_;
};

}  // namespace rorode
