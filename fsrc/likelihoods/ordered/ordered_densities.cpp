/*
 * Computes the log densities and outcome probabilities of ordered models, each as the probability
 * that latent normal or other errors fall in the cell between an outcome's thresholds. Each
 * constructor lays out the indexes in a fixed order, and the methods find thresholds, scales and
 * correlations by their places in it, so the two must change together. OrderedDensity and
 * EndogenousOrderedDensity work with ln P of an interval directly. The bivariate models get a
 * probability first, often through dual numbers, and TakeLogarithm turns it and its slopes into
 * logarithms. Check tests the parameters for the restrictions that the formulas need.
 */
#include "likelihoods/ordered/ordered_densities.h"

#include <algorithm>
#include <array>
#include <vector>

#include "criteria/dual.h"
#include "criteria/link.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

using Indexes = std::vector<LinearIndex>;

// The position of a part here decides the places its indexes get in the point, so reordering the
// arguments of a constructor shifts what at.index(m) reads.
Indexes InOrder(std::initializer_list<Indexes> parts) {
  Indexes all;
  for (const Indexes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Indexes Linear(SeriesList x) { return Indexes(1, std::move(x)); }
Indexes Scalars(size_t count) { return Indexes(count, LinearIndex::Scalar()); }

// The index that a variable of a probability is, or none for a threshold that is a constant.
constexpr size_t kNoPlace = static_cast<size_t>(-1);

size_t PlaceOf(const OrderedCut& cut) {
  return cut.level == OrderedCut::kNone ? kNoPlace : cut.level;
}

// Clears the point's derivatives and writes those of p there, variable m being index places[m].
template <size_t N, size_t Order>
double SetDerivatives(DensityPoint& at, size_t index_count, const Dual<N, Order>& p,
                      const std::array<size_t, N>& places) {
  ClearDerivatives(at, index_count);
  for (size_t m = 0; m < N; ++m) {
    if (places[m] != kNoPlace) at.first(places[m]) += p.first[m];
  }
  // First-order numbers carry no second derivatives, and a caller that wants none is spared the
  // loop.
  if (Order < 2 || !at.wants_second()) return p.value;
  // The second derivatives are packed as a lower triangle by rows: (0,0), (1,0), (1,1), (2,0), so
  // that m = 2, n = 1 is place 4. The counter advances in the loop header, also past pairs that
  // are skipped because a threshold is constant.
  for (size_t m = 0, place = 0; m < N; ++m) {
    for (size_t n = 0; n <= m; ++n, ++place) {
      if (places[m] != kNoPlace && places[n] != kNoPlace) {
        at.second(places[m], places[n]) += p.second[place];
      }
    }
  }
  return p.value;
}

// An interval whose limits carry their derivatives; an infinite limit has none.
template <DualNumber D>
struct DualInterval {
  D lower{-kUnbounded};
  D upper{kUnbounded};

  static DualInterval Below(const D& limit) { return {D(-kUnbounded), limit}; }
  static DualInterval Above(const D& limit) { return {limit, D(kUnbounded)}; }
  DualInterval Less(const D& index) const { return {lower - index, upper - index}; }
};

// P(X <= a, Y <= b) of standard normals with correlation rho, at a corner that may be infinite.
template <DualNumber D>
D NormalCorner(const D& a, const D& b, const D& rho) {
  // Minus infinity is tested first, so that a corner at (infinity, -infinity) gives the constant
  // 0. What is left after the four tests has two finite limits.
  if (a.value == -kUnbounded || b.value == -kUnbounded) return D(0);
  if (a.value == kUnbounded && b.value == kUnbounded) return D(1);
  if (a.value == kUnbounded) return Cdf(LinkCdf::Normal, b);
  if (b.value == kUnbounded) return Cdf(LinkCdf::Normal, a);
  return BivariateNormalCdf(a, b, rho);
}

// The probability that two standard normals with correlation rho lie in their intervals. The value
// and the slopes are NormalRectangle's, which keeps its digits in the tails; the curvature, where
// the number carries one, is that of the four corners.
template <DualNumber D>
D NormalRectangle(const DualInterval<D>& x, const DualInterval<D>& y, const D& rho) {
  const RectangleProbability p = NormalRectangle(Interval{x.lower.value, x.upper.value},
                                                 Interval{y.lower.value, y.upper.value}, rho.value);
  D rectangle(p.value);
  if constexpr (D::kSecondCount > 0) {
    // With no mass there is no curvature to add, and the number keeps only its value and the
    // slopes from below.
    if (p.value > 0) {
      rectangle = NormalCorner(x.upper, y.upper, rho) - NormalCorner(x.lower, y.upper, rho) -
                  NormalCorner(x.upper, y.lower, rho) + NormalCorner(x.lower, y.lower, rho);
      // The corners served only for the second derivatives. Their value is replaced, and their
      // slopes are cleared so that the loop below does not count them twice.
      rectangle.value = p.value;
      rectangle.first = {};
    }
  }
  const std::pair<double, const D*> slopes[] = {{p.x.lower, &x.lower},
                                                {p.x.upper, &x.upper},
                                                {p.y.lower, &y.lower},
                                                {p.y.upper, &y.upper},
                                                {p.rho, &rho}};
  // The chain rule: each slope in a limit is multiplied by the limit's own derivatives. For a
  // limit c - x'b, the slope enters the threshold's variable with 1 and the index's with -1.
  for (const auto& [slope, limit] : slopes) {
    for (size_t m = 0; m < limit->first.size(); ++m) rectangle.first[m] += slope * limit->first[m];
  }
  return rectangle;
}

// J outcomes have J - 2 thresholds that are parameters, at the places first_level to first_level +
// J - 3.
PlacedThresholds PlainThresholds(size_t outcomes, size_t first_level) {
  return {{outcomes - 2}, first_level};
}

// Levels are found by their place among the indexes, but b holds parameters, and an index has as
// many as it has regressors. With three regressors in x and first_level 1, the thresholds start at
// b[3].
void RequireOrder(const Density& density, const PlacedThresholds& thresholds, VectorView b) {
  size_t first = 0;
  for (size_t m = 0; m < thresholds.first_level; ++m) {
    first += density.indexes()[m].parameter_count();
  }
  thresholds.RequireOrder(b.subspan(first));
}

// Turns the derivatives of a probability into those of its logarithm, which it returns. A bivariate
// probability has no digits left below the floor.
double TakeLogarithm(double probability, DensityPoint& at, size_t index_count) {
  constexpr double kFloor = 1e-20;
  // Below the floor the value stays at ln 1e-20, about -46.05, so the slopes are set to 0 to agree
  // with a constant. Second derivatives are not converted here, so callers must not depend on
  // them.
  const double factor = probability > kFloor ? 1 / probability : 0;
  for (size_t m = 0; m < index_count; ++m) at.first(m) *= factor;
  return std::log(std::max(probability, kFloor));
}

// Adds the second derivatives of share * ln P for limits c - x'b. The index moves both limits by
// -1 and a threshold moves its own by 1, so the index's curvature has the mixed term twice, and
// the cross term with a threshold has the opposite sign. P has no mixed derivative in its limits,
// so that of ln P comes from the product of the slopes alone.
void AddCurvature(DensityPoint& at, const OrderedCell& cell, const LogInterval& p, double share) {
  const double mixed = -share * p.first.lower * p.first.upper;
  const LimitSlopes own = p.second.Times(share);
  at.second() += own.lower + 2 * mixed + own.upper;
  const auto add = [&](size_t level, double curvature) {
    if (level == OrderedCut::kNone) return;
    at.second(level, 0) -= curvature + mixed;
    at.second(level, level) += curvature;
  };
  add(cell.lower.level, own.lower);
  add(cell.upper.level, own.upper);
  if (cell.lower.level != OrderedCut::kNone && cell.upper.level != OrderedCut::kNone) {
    at.second(cell.lower.level, cell.upper.level) += mixed;
  }
}

// The same for limits (c - x'b) exp(-s) of a log scale s, whose thresholds are their levels. A
// scale held at its bound has no slope.
void AddScaledCurvature(DensityPoint& at, const OrderedCell& cell, const LogInterval& p,
                        Interval limits, double precision, bool free_scale, double share) {
  // A parameter's place among the indexes and the slopes of the two limits in it.
  struct Slope {
    size_t place;
    double lower;
    double upper;
  };
  // An infinite limit becomes 0, which keeps infinity times 0 out of the products below.
  const double lower = FiniteLimit(limits.lower), upper = FiniteLimit(limits.upper);
  const double scale_slopes = free_scale ? 1 : 0;
  // Place 0 is x'b and place 1 the log scale. Its entry stays in the list when the scale is held,
  // but with zero slopes, so it adds nothing.
  std::vector<Slope> slopes{{0, -precision, -precision},
                            {1, -lower * scale_slopes, -upper * scale_slopes}};
  if (cell.lower.level != OrderedCut::kNone) slopes.push_back({cell.lower.level, precision, 0});
  if (cell.upper.level != OrderedCut::kNone) slopes.push_back({cell.upper.level, 0, precision});
  const LimitSlopes first = p.first.Times(share);
  const LimitSlopes own = p.second.Times(share);
  const double mixed = -share * p.first.lower * p.first.upper;
  for (size_t m = 0; m < slopes.size(); ++m) {
    for (size_t n = 0; n <= m; ++n) {
      const Slope& a = slopes[m];
      const Slope& b = slopes[n];
      // The quadratic form of the curvature in the two limits with the limits' slopes in each pair
      // of parameters. Only pairs with n <= m are visited, so each is added once.
      at.second(a.place, b.place) += own.lower * a.lower * b.lower + own.upper * a.upper * b.upper +
                                     mixed * (a.lower * b.upper + a.upper * b.lower);
    }
  }
  // The limits' own curvature in the log scale: d/ds of -a is a, of -q is q, of q is -q.
  if (!free_scale) return;
  at.second(1, 1) += first.lower * lower + first.upper * upper;
  at.second(1, 0) += (first.lower + first.upper) * precision;
  if (cell.lower.level != OrderedCut::kNone)
    at.second(1, cell.lower.level) -= first.lower * precision;
  if (cell.upper.level != OrderedCut::kNone)
    at.second(1, cell.upper.level) -= first.upper * precision;
}

}  // namespace

// Places: x at 0, the log scale at 1 if there are variance regressors, then the threshold levels,
// and the slopes of the thresholds last. The first level is therefore 1 or 2, and the first slopes
// are counted back from the end.
OrderedDensity::OrderedDensity(OrderedOutcome outcome, SeriesList x, const Thresholds& thresholds,
                               LinkCdf link, const SeriesList& z)
    : Density(InOrder({Linear(std::move(x)), z.empty() ? Indexes() : Linear(z), thresholds.Levels(),
                       thresholds.Slopes()})),
      outcome_(std::move(outcome)),
      thresholds_{thresholds, z.empty() ? 1u : 2u, indexes().size() - thresholds.slope_sets()},
      link_(link),
      variance_count_(z.size()) {}

// A variance index rules out the Hessian here, although AddCell can add curvature for scaled
// limits when the point asks for it.
bool OrderedDensity::has_hessian() const {
  return variance_count_ == 0 && thresholds_.strata == 1 && thresholds_.covariates.empty() &&
         outcome_.uncensored.empty();
}

void OrderedDensity::Check(VectorView b) const { RequireOrder(*this, thresholds_, b); }

double OrderedDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  if (outcome_.shares.empty()) return AddCell(at, outcome_.Observed(i), 1);
  double sum = 0;
  for (size_t j = 0; j < outcome_.count; ++j) {
    // A zero share is skipped because 0 times ln 0 would be NaN. The terms are added into the same
    // slopes, so these must be zero before the first cell.
    if (const double share = outcome_.shares[j][i]; share > 0) sum += AddCell(at, {j, j}, share);
  }
  return sum;
}

double OrderedDensity::Probability(DensityPoint& at, size_t j) const {
  // AddCell only adds, so whatever the point held before must go. The cell is then worked out as
  // ln P with a share of 1 and converted back.
  ClearDerivatives(at, indexes().size());
  return FromLogarithm(at, indexes().size(), AddCell(at, {j, j}, 1));
}

double OrderedDensity::AddCell(DensityPoint& at, OutcomeRange outcomes, double share) const {
  const OrderedCell cell = thresholds_.CellOf(at, outcomes);
  const bool scaled = variance_count_ > 0;
  // The clamp keeps exp(-s) finite and above 0 for extreme trial parameters. Where it binds, the
  // scale no longer depends on the parameters, and the equality tests below leave out its slope.
  const double log_scale =
      scaled ? std::clamp(at.index(1), -kLargestLogScale, kLargestLogScale) : 0;
  const double precision = scaled ? std::exp(-log_scale) : 1;
  const Interval limits = cell.limits().Less(at.index()).Times(precision);
  const LogInterval p = LogProbabilityOf(link_, limits);

  // The limits are (c - x'b) * precision, so slopes in the limits need the factor precision to
  // become slopes in c and x'b. With c = 1.5, x'b = 0.5 and a log scale of ln 2, precision is 0.5
  // and the limit 0.5.
  const LimitSlopes slopes = p.first.Times(share * precision);
  at.first() += slopes.index();
  cell.AddSlopes(at, slopes);
  if (scaled && log_scale == at.index(1)) at.first(1) += share * p.first.log_scale(limits);
  if (at.wants_second()) {
    if (scaled) {
      AddScaledCurvature(at, cell, p, limits, precision, log_scale == at.index(1), share);
    } else {
      AddCurvature(at, cell, p, share);
    }
  }
  return share * p.value;
}

// Places: x at 0, L levels from 1, z at L + 1, the slopes of the thresholds from L + 2 and rho
// last. The methods find the probit as first_slopes - 1, which holds only while z stands directly
// before those slopes.
OrderedWithProbitDensity::OrderedWithProbitDensity(OrderedOutcome outcome, SeriesList x,
                                                   const Thresholds& thresholds, Series d,
                                                   SeriesList z, ProbitRole role)
    : Density(InOrder({Linear(std::move(x)), thresholds.Levels(), Linear(std::move(z)),
                       thresholds.Slopes(), Scalars(1)})),
      outcome_(std::move(outcome)),
      thresholds_{thresholds, 1, thresholds.level_count() + 2},
      d_(std::move(d)),
      role_(role) {}

void OrderedWithProbitDensity::Check(VectorView b) const {
  RequireOrder(*this, thresholds_, b);
  // The last parameter is rho itself, not a transform of it.
  RequireCorrelation(b.back());
}

// d is 1 where -u is below z'g, and -u has the correlation -rho with e.
double OrderedWithProbitDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const size_t probit = thresholds_.first_slopes - 1;
  const size_t rho = indexes().size() - 1;
  const double zg = at.index(probit);
  // Under zero inflation d is not read: it is not observed, and the participants' branch is always
  // taken.
  const bool one = role_ == ProbitRole::ZeroInflation || d_[i] > 0.5;
  if (!one && role_ == ProbitRole::Selection) {
    const Derivatives unselected = LogComplement(LinkCdf::Normal, zg);
    // Without selection only P(d = 0) is known about the observation. Only this slope is written,
    // so those of x'b, the thresholds and rho must already be zero.
    at.first(probit) = unselected.first;
    return unselected.value;
  }

  const OutcomeRange outcomes = outcome_.Observed(i);
  const OrderedCell cell = thresholds_.CellOf(at, outcomes);
  RectangleProbability p =
      NormalRectangle(cell.limits().Less(at.index()),
                      one ? Interval::Below(zg) : Interval::Above(zg), -at.index(rho));
  at.first() = p.x.index();
  cell.AddSlopes(at, p.x);
  // One limit of the second interval is z'g and the other is infinite with slope 0. index() is
  // minus the sum of the two, so the sign is turned back. The slope in rho changes sign because
  // -rho was passed.
  at.first(probit) = -p.y.index();
  at.first(rho) = -p.rho;
  // An outcome of 0 is also reported by those with d = 0, whatever their e, so their probability
  // is added. This must come before the logarithm is taken of the whole.
  if (role_ == ProbitRole::ZeroInflation && outcomes.first == 0) {
    const Derivatives inflation = Complement(LinkCdf::Normal, zg);
    p.value += inflation.value;
    at.first(probit) += inflation.first;
  }
  return TakeLogarithm(p.value, at, indexes().size());
}

// P(j) = P(d = 1, e in the cell of j) + 1[j = 0] P(d = 0) of zero inflation, and P(d = 1, e in the
// cell of j) / P(d = 1) of selection, of the same rectangle as ln f, in the variables x'b, the
// cell's two thresholds, z'g and rho.
double OrderedWithProbitDensity::Probability(DensityPoint& at, size_t j) const {
  using D = Dual<5, 2>;
  const size_t probit = thresholds_.first_slopes - 1;
  const size_t rho = indexes().size() - 1;
  const OrderedCell cell = thresholds_.CellOf(at, {j, j});
  const D xb = D::Variable(at.index(), 0);
  const D zg = D::Variable(at.index(probit), 3);
  const D r = -D::Variable(at.index(rho), 4);
  // The probability that d = 1 and e is below the cut. An infinite cut is handled apart: above it
  // is P(d = 1) alone, below it is 0. A threshold that is a constant enters without derivatives.
  const auto below = [&](const OrderedCut& cut, size_t variable) {
    if (cut.value == kUnbounded) return Cdf(LinkCdf::Normal, zg);
    if (cut.value == -kUnbounded) return D(0);
    const D limit =
        cut.level == OrderedCut::kNone ? D(cut.value) : D::Variable(cut.value, variable);
    return BivariateNormalCdf(limit - xb, zg, r);
  };
  D p = below(cell.upper, 2) - below(cell.lower, 1);
  if (role_ == ProbitRole::Selection) {
    // The dual quotient also carries the slopes and curvature of the denominator in z'g.
    p = p / Cdf(LinkCdf::Normal, zg);
  } else if (j == 0) {
    p += 1 - Cdf(LinkCdf::Normal, zg);
  }

  // The list follows the variable numbers used above: 0 for x'b, 1 and 2 for the lower and upper
  // threshold, 3 for z'g and 4 for rho.
  return SetDerivatives<5>(at, indexes().size(), p,
                           {0, PlaceOf(cell.lower), PlaceOf(cell.upper), probit, rho});
}

// For J outcomes the J - 1 scalars are the J - 2 thresholds and then the coefficient on u. They
// are followed by the regression's index and, last, the precision h.
EndogenousOrderedDensity::EndogenousOrderedDensity(OrderedOutcome outcome, SeriesList x, Series w,
                                                   SeriesList z)
    : Density(InOrder(
          {Linear(std::move(x)), Scalars(outcome.count - 1), Linear(std::move(z)), Scalars(1)})),
      outcome_(std::move(outcome)),
      thresholds_(PlainThresholds(outcome_.count, 1)),
      w_(std::move(w)) {}

// The form with u and h held: the regression and the precision are no parameters, but x, the
// thresholds and the coefficient on u keep their places.
EndogenousOrderedDensity::EndogenousOrderedDensity(OrderedOutcome outcome, SeriesList x, Series u,
                                                   double h)
    : Density(InOrder({Linear(std::move(x)), Scalars(outcome.count - 1)})),
      outcome_(std::move(outcome)),
      thresholds_(PlainThresholds(outcome_.count, 1)),
      held_u_(std::move(u)),
      held_h_(h) {}

void EndogenousOrderedDensity::Check(VectorView b) const {
  RequireOrder(*this, thresholds_, b);
  // In the held form the last parameter is the coefficient on u, which may have either sign, so
  // the test applies to the joint form alone.
  if (held_u_.empty()) RequirePositiveScale(b.back());
}

double EndogenousOrderedDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const size_t theta = outcome_.count - 1;
  const size_t regression = theta + 1;
  const size_t precision = theta + 2;
  const bool joint = held_u_.empty();
  const double h = joint ? at.index(precision) : held_h_;
  // The regression's error in units of its standard deviation: h * w less an index whose
  // coefficients are already multiplied by h. With h = 2, w = 1.5 and an index of 2, u is 1.
  const double u = joint ? h * w_[i] - at.index(regression) : held_u_[i];

  const OrderedCell cell = thresholds_.CellOf(at, outcome_.Observed(i));
  const LogInterval p =
      LogProbabilityOf(LinkCdf::Normal, cell.limits().Less(at.index() + at.index(theta) * u));
  at.first() = p.first.index();
  cell.AddSlopes(at, p.first);
  // Uses the slope in x'b written just above, since u enters the same sum with theta's
  // coefficient.
  at.first(theta) = at.first() * u;
  if (joint) {
    // u enters twice: through the ordered cell, with the coefficient on u, and through the normal
    // density, whose logarithm has the slope -u. It moves by -1 with the regression's index and by
    // w with h; 1 / h comes from ln h.
    const double slope_in_u = at.first() * at.index(theta) - u;
    at.first(regression) = -slope_in_u;
    at.first(precision) = slope_in_u * w_[i] + 1 / h;
  }
  // ln h is the Jacobian from w to u. In the held form the last two terms are constants in the
  // parameters but still count in the value.
  return p.value + LogStandardNormalDensity(u) + std::log(h);
}

// With 4 and 3 outcomes the places are x1 at 0, x2 at 1, the first thresholds at 2 and 3, the
// second at 4 and atanh rho at 5. The second set thus starts at first_.count.
BivariateOrderedDensity::BivariateOrderedDensity(OrderedOutcome first, SeriesList x1,
                                                 OrderedOutcome second, SeriesList x2)
    : Density(InOrder({Linear(std::move(x1)), Linear(std::move(x2)), Scalars(first.count - 2),
                       Scalars(second.count - 2), Scalars(1)})),
      first_(std::move(first)),
      second_(std::move(second)),
      first_thresholds_(PlainThresholds(first_.count, 2)),
      second_thresholds_(PlainThresholds(second_.count, first_.count)) {}

void BivariateOrderedDensity::Check(VectorView b) const {
  // The parameter is atanh rho. Its tanh rounds to exactly 1 at about 20, so the correlation is
  // tested and not the parameter.
  RequireCorrelation(std::tanh(b.back()));
  RequireOrder(*this, first_thresholds_, b);
  RequireOrder(*this, second_thresholds_, b);
}

// The rectangle of the two cells, in the variables x1'b1, x2'b2, the four thresholds around them
// and atanh rho.
template <class D>
double BivariateOrderedDensity::CellProbability(DensityPoint& at, OutcomeRange j,
                                                OutcomeRange k) const {
  const size_t last = indexes().size() - 1;
  const OrderedCell first = first_thresholds_.CellOf(at, j);
  const OrderedCell second = second_thresholds_.CellOf(at, k);
  // The numbers given here are variables of the dual number, two for each cell, and not places
  // among the indexes. A constant or infinite cut leaves its variable unused.
  const auto limits = [](const OrderedCell& cell, size_t variable) {
    const auto limit = [&](const OrderedCut& cut, size_t place) {
      return cut.level == OrderedCut::kNone ? D(cut.value) : D::Variable(cut.value, place);
    };
    return DualInterval<D>{limit(cell.lower, variable), limit(cell.upper, variable + 1)};
  };
  const D p = NormalRectangle(limits(first, 2).Less(D::Variable(at.index(0), 0)),
                              limits(second, 4).Less(D::Variable(at.index(1), 1)),
                              Tanh(D::Variable(at.index(last), 6)));
  return SetDerivatives<7>(at, indexes().size(), p,
                           {0, 1, PlaceOf(first.lower), PlaceOf(first.upper), PlaceOf(second.lower),
                            PlaceOf(second.upper), last});
}

double BivariateOrderedDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double p = CellProbability<Dual<7>>(at, first_.Observed(i), second_.Observed(i));
  // The slopes set by CellProbability are still those of the probability; this rescales them in
  // place.
  return TakeLogarithm(p, at, indexes().size());
}

double BivariateOrderedDensity::Probability(DensityPoint& at, size_t j, size_t k) const {
  return CellProbability<Dual<7, 2>>(at, {j, j}, {k, k});
}

namespace {

// The indexes of the misreporting model.
enum : size_t {
  kOutcome,
  kReporting,
  kInflation,
  kEquations,
  // The thresholds fill the places from kEquations to just before this one.
  kOutcomeCorrelation = kEquations + MisreportingDensity::kOutcomes - 2,
  kInflationCorrelation,
  kConstants,
  kMisreportingIndexes = kConstants + kEquations,
};

// The three indexes are held within this bound, beyond which they have no slope.
constexpr double kLargestMisreportingIndex = 5;

}  // namespace

MisreportingDensity::MisreportingDensity(Series y, SeriesList x, SeriesList reporting,
                                         SeriesList inflation)
    : Density(InOrder({Linear(std::move(x)), Linear(std::move(reporting)),
                       Linear(std::move(inflation)), Scalars(kMisreportingIndexes - kEquations)})),
      outcome_{kOutcomes, std::move(y)},
      thresholds_(PlainThresholds(kOutcomes, kEquations)) {}

void MisreportingDensity::Check(VectorView b) const {
  RequireOrder(*this, thresholds_, b);
  // From the first correlation on every index is a scalar, so parameters can be counted from the
  // end: two correlations and three constants make the last five, of which the first two are
  // wanted. Each is 2 atanh of its correlation.
  for (const double a : b.last(kMisreportingIndexes - kOutcomeCorrelation).first(2)) {
    RequireCorrelation(std::tanh(a / 2));
  }
}

// The truthful reporters (e_r < z_r) in the cell of y, whose error has the correlation -rho with
// e_r; and for 2 and 3 the others, whom m sends to 3 where e_m < z_m, with the correlation r of e_r
// and e_m. The variables are the three slopes' indexes, the cell's two thresholds, the two
// correlations' 2 atanh and the three constants.
template <class D>
MisreportingDensity::Cell<D> MisreportingDensity::CellParts(DensityPoint& at, OutcomeRange y,
                                                            bool whole_range) const {
  constexpr size_t kLower = 3, kUpper = 4, kRho = 5, kR = 6, kFirstConstant = 7;
  static_assert(kFirstConstant + kEquations == kCellVariables);
  Cell<D> parts{.cell = thresholds_.CellOf(at, y)};
  std::array<D, kEquations> z;
  for (size_t m = 0; m < kEquations; ++m) {
    // The sum of index and constant is held, not each part, so both lose their slope together. An
    // index of 4.5 with a constant of 1 is held at 5.
    z[m] = Clamp(
        D::Variable(at.index(m), m) + D::Variable(at.index(kConstants + m), kFirstConstant + m),
        -kLargestMisreportingIndex, kLargestMisreportingIndex);
  }
  const auto limit = [](const OrderedCut& cut, size_t variable) {
    return cut.level == OrderedCut::kNone ? D(cut.value) : D::Variable(cut.value, variable);
  };
  using Limits = DualInterval<D>;
  const D rho = Tanh(D::Variable(at.index(kOutcomeCorrelation), kRho) / 2);
  parts.truthful = NormalRectangle(
      Limits{limit(parts.cell.lower, kLower), limit(parts.cell.upper, kUpper)}.Less(z[kOutcome]),
      Limits::Below(z[kReporting]), -rho);
  const D r = Tanh(D::Variable(at.index(kInflationCorrelation), kR) / 2);
  const auto misreporting = [&](size_t j) {
    return NormalRectangle(Limits::Above(z[kReporting]),
                           j == 3 ? Limits::Below(z[kInflation]) : Limits::Above(z[kInflation]), r);
  };
  // A range is added up over its outcomes among 2 and 3, the only ones to which misreporters are
  // sent. Otherwise only y.first is looked at, which is enough for a cell of a single outcome.
  if (whole_range) {
    for (size_t j = std::max<size_t>(y.first, 2); j <= std::min<size_t>(y.last, 3); ++j) {
      parts.misreported += misreporting(j);
    }
  } else if (y.first == 2 || y.first == 3) {
    parts.misreported = misreporting(y.first);
  }
  parts.reporting = z[kReporting];
  parts.inflation = z[kInflation];
  return parts;
}

template <class D>
double MisreportingDensity::WithDerivatives(DensityPoint& at, const OrderedCell& cell,
                                            const D& p) const {
  // The ten places stand in the order of the variable numbers in CellParts. A change to either
  // list must be made in both, or slopes are written to the wrong index.
  return SetDerivatives<kCellVariables>(
      at, indexes().size(), p,
      {kOutcome, kReporting, kInflation, PlaceOf(cell.lower), PlaceOf(cell.upper),
       kOutcomeCorrelation, kInflationCorrelation, kConstants, kConstants + 1, kConstants + 2});
}

template <class D>
double MisreportingDensity::CellProbability(DensityPoint& at, OutcomeRange y) const {
  const Cell<D> parts = CellParts<D>(at, y);
  // Truthful and misreporting respondents exclude each other, so their probabilities add up.
  return WithDerivatives(at, parts.cell, parts.truthful + parts.misreported);
}

double MisreportingDensity::LogDensity(DensityPoint& at) const {
  const double p = CellProbability<Dual<kCellVariables>>(at, outcome_.Observed(at.observation()));
  return TakeLogarithm(p, at, kMisreportingIndexes);
}

double MisreportingDensity::Probability(DensityPoint& at, size_t j) const {
  return CellProbability<Dual<kCellVariables, 2>>(at, {j, j});
}

double MisreportingDensity::Probability(DensityPoint& at, size_t j, MisreportingShare share) const {
  using D = Dual<kCellVariables, 2>;
  using enum MisreportingShare;
  const bool middle = share == MisreporterGivenTwoOrThree;
  // For a share given 2 or 3 the two outcomes are joined into one cell and j is not read.
  const Cell<D> parts = CellParts<D>(at, middle ? OutcomeRange{2, 3} : OutcomeRange{j, j}, middle);
  const D& a = parts.truthful;
  const D& b = parts.misreported;
  const D truthful_share = Cdf(LinkCdf::Normal, parts.reporting);
  const D misreporting_share = Complement(LinkCdf::Normal, parts.reporting);
  D p;
  switch (share) {
    case MisreporterGivenOutcome:
    case MisreporterGivenTwoOrThree:
      // Bayes' rule: the misreporters' part of the cell over the whole cell. With a = 0.3 and b =
      // 0.1 it is 0.25.
      p = b / (a + b);
      break;
    case Misreporter:
      // Does not depend on the outcome, so the slopes in the cell's thresholds come out as 0.
      p = misreporting_share;
      break;
    case ReportedByMisreporter:
      // Given misreporting, and without regard to its correlation with the inflation error. Any j
      // but 3 gets the probability of 2.
      p = j == 3 ? Cdf(LinkCdf::Normal, parts.inflation)
                 : Complement(LinkCdf::Normal, parts.inflation);
      break;
    case JointTruthful:
      p = a;
      break;
    case JointMisreported:
      p = b;
      break;
    case GivenTruthful:
      // A joint probability over that of its group gives the outcome's probability within the
      // group. The division carries the slopes of both.
      p = a / truthful_share;
      break;
    case GivenMisreporter:
      p = b / misreporting_share;
      break;
  }
  return WithDerivatives(at, parts.cell, p);
}

}  // namespace rorode
