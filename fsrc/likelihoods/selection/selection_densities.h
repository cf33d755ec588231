// Regressions whose error is correlated with that of a probit, z = 1 if v'g + u > 0, which decides
// whether the outcome is seen, or from which regime it comes.
#pragma once

#include <cmath>

#include "criteria/density.h"
#include "criteria/likelihood.h"
#include "likelihoods/limited/limited_outcome.h"
#include "likelihoods/limited/normal_terms.h"
#include "numerics/probability/links.h"

namespace rorode {

enum class ObservedWhen { One, Zero, Always };

// x'b + c lambda(a) with lambda = phi / Phi: the mean of y = x'b + e where a + u > 0, for the
// covariance c of e and u. By logarithms, which hold in the far tail.
template <class D>
D SelectedMean(const D& xb, const D& c, const D& a) {
  return xb + c * Exp(LogStandardNormalDensity(a) - LogNormalCdf(a));
}

// Whether y is seen where the selection variable has this value, which is taken as rounded.
inline bool IsObserved(ObservedWhen rule, double z) {
  return rule == ObservedWhen::Always || std::round(z) != (rule == ObservedWhen::One ? 0 : 1);
}

// Whether that value counts as z = 1.
inline bool CountsAsOne(ObservedWhen rule, double z) {
  return rule == ObservedWhen::Zero ? std::round(z) == 1 : std::round(z) != 0;
}

struct ProbitRule {
  Series z;
  ObservedWhen observed = ObservedWhen::One;
  // One of these two is empty: g is among the parameters, or v'g is known.
  SeriesList v;
  Series held_index;
};

enum class Censoring { None, AtZero };

// How sigma and rho are given: as they are, or as ln sigma and t = 2 atanh(rho), which no step of
// a search can take out of bounds.
enum class ErrorScale { AsGiven, Unbounded };

// y = x'b + sigma exp(h'd) e, where h may be empty. Parameters: g, b, d, sigma, rho. The
// generalised residual is the slope in v'g.
class SelectionDensity : public Density {
 public:
  SelectionDensity(ProbitRule rule, Series y, SeriesList x, SeriesList h, Censoring censoring,
                   ErrorScale scale = ErrorScale::AsGiven);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // E[y | y is seen] of the uncensored form: x'b + rho sigma lambda(v'g) where y is seen with
  // z = 1, and x'b where it always is. It reads neither y nor z.
  double Mean(DensityPoint& at) const override;

 private:
  ProbitRule rule_;
  Series y_;
  Censoring censoring_;
  ErrorScale scale_;
};

// Movers and stayers: one regression for z = 1 and another for z = 0. Parameters: g, b1, b0,
// sigma0, rho0, sigma1, rho1.
class TwoRegimeDensity : public Density {
 public:
  TwoRegimeDensity(Series z, SeriesList v, Series y, SeriesList x1, SeriesList x0,
                   Censoring censoring);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  Series z_;
  Series y_;
  Censoring censoring_;
};

// Two parts: d = 1 with probability F(v'g), and where d = 1, y = x'b + sigma e. With correlated
// errors, of a probit only, the selection model of SelectionDensity, its correlation rho estimated
// as t = 2 atanh(rho). Parameters: g, b, sigma, and t if correlated.
class TwoPartDensity : public Density {
 public:
  TwoPartDensity(Series d, SeriesList v, Series y, SeriesList x, LinkCdf link, bool correlated);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  Series d_;
  Series y_;
  LinkCdf link_;
  bool correlated_;
};

// The cell of a grouped outcome, seen where `selected` is 1. Parameters: b, g, sigma, rho.
class GroupedSelectionDensity : public Density {
 public:
  GroupedSelectionDensity(LimitedOutcome cells, SeriesList x, Series selected, SeriesList v);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  LimitedOutcome cells_;
  Series selected_;
};

// Hausman and Wise (1979). The sample's two outcomes, with regressors x and z, are two periods of
// one regression, and the second is seen only where `stays` is 1. Parameters: b, sigma, the
// correlation of the periods, and that of the second with u. The generalised residual is the slope
// in v'g.
class AttritionLikelihood : public Likelihood {
 public:
  AttritionLikelihood(EstimationSample sample, Series stays, Series held_index);

  TileFunction At(VectorView b) const override;

 private:
  double ObservationTerm(VectorView b, Unit& unit) const;

  EstimationSample sample_;
  Series stays_;
  Series held_index_;
};

}  // namespace rorode
