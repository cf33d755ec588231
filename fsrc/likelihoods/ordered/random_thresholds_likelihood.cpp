/*
 * Averages an ordered model over simulated draws that the observations of a group share, and
 * returns its log-likelihood, its mean probabilities and slopes, and P(y = j) with two orders of
 * derivatives. For the first two, a SimulatedGroup works out what the parameters alone fix for
 * each observation, takes one draw at a time through SetDraw, and only then can give limits and
 * slopes under it. The likelihood multiplies the probabilities within a draw before it averages
 * over draws, whereas AveragesAt averages single observations. RandomThresholdsProbabilities goes
 * over a fixed matrix of draws instead, with derivatives in linear indexes. All of them depend on
 * one order of the parameter blocks, that of layout().
 */
#include "likelihoods/ordered/random_thresholds_likelihood.h"

#include <algorithm>
#include <cmath>

#include "criteria/dual.h"
#include "criteria/mixed_likelihood.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/random/observation_draws.h"

namespace rorode {
namespace {

constexpr size_t kGrain = 8;

// One group under one draw after another.
class SimulatedGroup {
 public:
  // The model is held by reference and b as a view, so both must outlive the object. The ranges
  // are looked up once, and a block that the model does without has a range of count zero, which
  // turns its loops and sums into nothing.
  SimulatedGroup(const RandomThresholdsModel& model, const ParameterLayout& layout, VectorView b,
                 Block observations)
      : model_(model),
        alpha_(layout.range(BlockRole::Thresholds)),
        sigma_mu_(layout.range(BlockRole::ThresholdSpread)),
        delta_(layout.range(BlockRole::ThresholdIndex)),
        sigma_beta_(layout.range(BlockRole::CoefficientSpread)),
        gamma_(layout.range(BlockRole::Variance)),
        tau_(layout.range(BlockRole::Heterogeneity)),
        mean_slopes_(layout.range(BlockRole::MeanShift)),
        b_(b),
        steps_(model.thresholds()),
        thresholds_(model.thresholds()) {
    for (size_t i = observations.begin; i < observations.end; ++i) periods_.push_back(PeriodAt(i));
  }

  // What does not change from draw to draw, computed once for each observation when the group is
  // built. The exponentials of delta'r and gamma'z are thus not repeated for every draw.
  struct Period {
    OutcomeRange observed;
    Vector x, r, z;
    Vector shifts;  // MeanShiftTerms
    double mean_index;
    double stretch;    // exp(delta'r)
    double precision;  // exp(-gamma'z)
  };

  // The latent model of a period under the present draw.
  struct Latent {
    double index;
    double stretch;
    double precision;

    // Stretch and precision are exponentials, hence positive, so the lower limit stays below the
    // upper one.
    Interval Standardized(Interval cell) const {
      return {StandardizedLimit(cell.lower, stretch, index, precision),
              StandardizedLimit(cell.upper, stretch, index, precision)};
    }
    // The slope in delta'r, which stretches all thresholds alike.
    double StretchSlope(Interval cell, LimitSlopes slopes) const {
      // A limit is (mu * stretch - index) * precision, whose derivative in delta'r is mu * stretch
      // * precision. The slope in a log scale has the opposite sign, since a larger scale pulls
      // the limits toward zero, and the minus undoes that. The cell is passed before standardizing
      // because the index is not stretched.
      return -stretch * precision * slopes.log_scale(cell);
    }
  };

  const std::vector<Period>& periods() const { return periods_; }

  // Must precede LatentOf, CellOf and AddPeriod, which read the state set here. The draw is kept
  // as a view, so its storage has to stay unchanged until the next call.
  void SetDraw(VectorView draw) {
    draw_ = draw;
    for (size_t j = 0; j < steps_.size(); ++j) {
      steps_[j] = ThresholdStep(b_[alpha_.first + j], b_[sigma_mu_.first + j], ThresholdDraw(j));
      // Steps are positive, so the thresholds ascend from the fixed one at 0: steps of 0.5 and 1.2
      // give 0.5 and 1.7. The factor exp(delta'r) is left to Latent, as it differs between the
      // observations of the group.
      thresholds_[j] = (j > 0 ? thresholds_[j - 1] : 0) + steps_[j];
    }
    drawn_precision_ =
        model_.random_variance ? std::exp(-b_[tau_.first] * model_.VarianceDraw(draw)) : 1;
  }

  // An outcome may be known only as a range, whose inner thresholds drop out. Outcomes 2 to 3 run
  // from thresholds_[0] to thresholds_[2].
  Interval CellOf(OutcomeRange outcomes) const {
    return {OutcomeLimits(thresholds_, outcomes.first).lower,
            OutcomeLimits(thresholds_, outcomes.last).upper};
  }

  Latent LatentOf(const Period& period) const {
    // Adds the random part sigma_beta(k) v(k) x(k) to the index at the mean coefficients. The
    // precision is likewise the product of the observation's exp(-gamma'z) and the draw's exp(-tau
    // h).
    double index = period.mean_index;
    for (size_t k = 0; k < random_count(); ++k) {
      index += b_[sigma_beta_.first + k] * CoefficientDraw(k) * period.x[k];
    }
    return {index, period.stretch, period.precision * drawn_precision_};
  }

  // Returns ln P of what was observed, and adds its derivatives.
  double AddPeriod(const Period& period, std::span<double> score) const {
    const Latent latent = LatentOf(period);
    const Interval cell = CellOf(period.observed);
    const Interval limits = latent.Standardized(cell);
    const LogInterval p = LogProbabilityOf(model_.link, limits);
    // The score is laid out as b is, so a block's first position places its variables. Slopes of
    // ln P are added, never assigned, because the periods of a group share one row of scores.
    const auto add = [&](size_t first, double slope, VectorView variables) {
      AddScaled(score.subspan(first, variables.size()), slope, variables);
    };

    const double index_slope = latent.precision * p.first.index();
    add(0, index_slope, period.x);
    add(mean_slopes_.first, index_slope, period.shifts);
    for (size_t k = 0; k < random_count(); ++k) {
      score[sigma_beta_.first + k] += index_slope * CoefficientDraw(k) * period.x[k];
    }
    // Step j lifts the lower limits of the outcomes from j + 2 on, and the upper from j + 1 on.
    for (size_t j = 0; j < std::min(steps_.size(), period.observed.last); ++j) {
      // The chain rule from limit to step to alpha: a limit moves by stretch * precision per unit
      // of its threshold, and the step by itself per unit of alpha. For outcome 3, steps 0, 1 and
      // 2 move the upper limit but only 0 and 1 the lower. In sigma_mu the same slope is
      // multiplied by the draw.
      const double slope = (p.first.upper + (j + 2 <= period.observed.first ? p.first.lower : 0)) *
                           latent.precision * latent.stretch * steps_[j];
      score[alpha_.first + j] += slope;
      score[sigma_mu_.first + j] += slope * ThresholdDraw(j);
    }
    add(delta_.first, latent.StretchSlope(cell, p.first), period.r);
    add(gamma_.first, p.first.log_scale(limits), period.z);
    if (model_.random_variance) {
      // The log scale is gamma'z + tau h, so its slope reaches tau multiplied by h, just as it
      // reaches gamma multiplied by z.
      score[tau_.first] += p.first.log_scale(limits) * model_.VarianceDraw(draw_);
    }
    return p.value;
  }

 private:
  Period PeriodAt(size_t i) const {
    Period period{model_.outcome.Observed(i),
                  ObservationOf(model_.x, i),
                  ObservationOf(model_.threshold_variables, i),
                  ObservationOf(model_.variance_variables, i),
                  {},
                  IndexOf(model_.x, b_, i),
                  std::exp(IndexOf(model_.threshold_variables, delta_.of(b_), i)),
                  std::exp(-IndexOf(model_.variance_variables, gamma_.of(b_), i))};
    // Filled after the braces because the products need period.x. They are kept, since AddPeriod
    // uses them again as the variables of the mean slopes.
    period.shifts = MeanShiftTerms(period.x, ObservationOf(model_.mean_variables, i));
    period.mean_index += Dot(period.shifts, mean_slopes_.of(b_));
    return period;
  }

  size_t random_count() const { return sigma_beta_.count; }
  double ThresholdDraw(size_t j) const { return model_.ThresholdDraw(draw_, j); }
  double CoefficientDraw(size_t k) const { return model_.CoefficientDraw(draw_, k); }

  const RandomThresholdsModel& model_;
  ParameterRange alpha_, sigma_mu_, delta_, sigma_beta_, gamma_, tau_, mean_slopes_;
  VectorView b_;
  std::vector<Period> periods_;
  VectorView draw_;
  Vector steps_;
  Vector thresholds_;
  double drawn_precision_ = 1;
};

}  // namespace

Vector MeanShiftTerms(VectorView x, VectorView m) {
  Vector terms;
  terms.reserve(x.size() * m.size());
  for (const double x_k : x) {
    // The regressor is the outer loop: x = (2, 3) and m = (5, 7) give 10, 14, 15, 21. The
    // MeanShift block of b and the names in MeanShiftSeries rely on this order.
    for (const double m_l : m) terms.push_back(x_k * m_l);
  }
  return terms;
}

SeriesList MeanShiftSeries(const SeriesList& x, const SeriesList& m) {
  if (m.empty()) return {};
  const size_t rows = x.empty() ? 0 : x.front().size();
  std::vector<Vector> columns(x.size() * m.size(), Vector(rows));
  for (size_t i = 0; i < rows; ++i) {
    const Vector terms = MeanShiftTerms(ObservationOf(x, i), ObservationOf(m, i));
    for (size_t c = 0; c < terms.size(); ++c) columns[c][i] = terms[c];
  }
  SeriesList series;
  for (size_t c = 0; c < columns.size(); ++c) {
    // Inverts the order of MeanShiftTerms: with two variables in m, column 3 is x[1]*m[1].
    series.emplace_back(x[c / m.size()].name() + "*" + m[c % m.size()].name(),
                        SharedColumn(std::move(columns[c])));
  }
  return series;
}

ParameterLayout RandomThresholdsModel::layout() const {
  const auto block = [](BlockRole role, size_t count) {
    return ParameterBlock{.parameters = std::vector<ParameterName>(count), .role = role};
  };
  return {block(BlockRole::Index, x.size()),
          block(BlockRole::Thresholds, thresholds()),
          block(BlockRole::ThresholdSpread, thresholds()),
          block(BlockRole::ThresholdIndex, threshold_variables.size()),
          block(BlockRole::CoefficientSpread, random_coefficients ? x.size() : 0),
          block(BlockRole::Variance, variance_variables.size()),
          block(BlockRole::Heterogeneity, random_variance ? 1 : 0),
          block(BlockRole::MeanShift, x.size() * mean_variables.size())};
}

namespace {

// Replaces whatever terms the plan came with by one default term per random element, and makes a
// set of draws for each unit, here a group.
Draws NormalDraws(DrawPlan plan, size_t terms, size_t units) {
  plan.terms.assign(terms, DrawTerm{});
  return Draws::Make(plan, units);
}

}  // namespace

// The base class is initialized first, so it can still read the parameter `model`; after the move
// only the member model_ is valid. The members depend on their order of declaration too: the
// layout and the draws are both derived from model_.
RandomThresholdsLikelihood::RandomThresholdsLikelihood(const EstimationSample& sample,
                                                       RandomThresholdsModel model, DrawPlan plan)
    : Likelihood(Units::Groups(sample, kGrain), model.layout().size()),
      model_(std::move(model)),
      layout_(model_.layout()),
      draws_(NormalDraws(std::move(plan), model_.random_elements(), units().size())) {}

void RandomThresholdsLikelihood::FillDraw(size_t group, size_t r, Vector& draw) const {
  draw.resize(draws_.dimensions());
  for (size_t d = 0; d < draw.size(); ++d) draw[d] = draws_.terms(group, d)[r];
}

// The function returned captures this object and the view b, not a copy of the parameters, so both
// must live until its last use.
TileFunction RandomThresholdsLikelihood::At(VectorView b) const {
  return EachUnit([this, b](Unit& group) { return GroupLogLikelihood(b, group); });
}

double RandomThresholdsLikelihood::GroupLogLikelihood(VectorView b, Unit& group) const {
  SimulatedGroup simulated(model_, layout_, b, units().observations(group.number));
  const size_t draws = draws_.points();
  // Holds first each draw's sum of ln P over the group's observations, independent of each other
  // given the draw, and after NormalizeLogTerms that draw's weight.
  Vector posterior(draws);
  Matrix scores(draws, b.size());
  Vector draw;
  for (size_t r = 0; r < draws; ++r) {
    FillDraw(group.number, r, draw);
    simulated.SetDraw(draw);
    for (const SimulatedGroup::Period& period : simulated.periods()) {
      posterior[r] += simulated.AddPeriod(period, scores.row(r));
    }
  }
  const double log_sum = NormalizeLogTerms(posterior);
  for (size_t r = 0; r < draws; ++r) {
    // The gradient of the log of a mean is the mean of the draws' scores, weighted by their share
    // of the likelihood. Likelihoods of 0.03 and 0.01 give weights of 0.75 and 0.25, and a result
    // of ln 0.04 - ln 2 = ln 0.02. A weight that underflows to zero is skipped, so that scores
    // that are not finite cannot turn the sum into NaN.
    if (posterior[r] > 0) AddScaled(group.score, posterior[r], scores.row(r));
  }
  return log_sum - std::log(static_cast<double>(draws));
}

RandomThresholdsLikelihood::Averages& RandomThresholdsLikelihood::Averages::operator+=(
    const Averages& other) {
  probability += other.probability;
  index += other.index;
  thresholds += other.thresholds;
  scale += other.scale;
  return *this;
}

RandomThresholdsLikelihood::Averages RandomThresholdsLikelihood::AveragesAt(VectorView b) const {
  const Vector zero(model_.outcome.count);
  // Each observation under each draw counts equally, whatever the size of its group: 500 draws and
  // 200 observations give 1 / 100000.
  const double weight = 1 / static_cast<double>(draws_.points() * model_.outcome.y.size());
  const auto add_draw = [&](const SimulatedGroup& simulated, Averages& sum) {
    for (const SimulatedGroup::Period& period : simulated.periods()) {
      const SimulatedGroup::Latent latent = simulated.LatentOf(period);
      for (size_t j = 0; j < zero.size(); ++j) {
        // Goes through every outcome rather than the observed one, and takes slopes of P itself,
        // not of ln P as AddPeriod does.
        const Interval cell = simulated.CellOf({j, j});
        const Interval limits = latent.Standardized(cell);
        const IntervalProbability p = ProbabilityOf(model_.link, limits);
        sum.probability[j] += weight * p.value;
        sum.index[j] += weight * latent.precision * p.first.index();
        sum.thresholds[j] += weight * latent.StretchSlope(cell, p.first);
        sum.scale[j] += weight * p.first.log_scale(limits);
      }
    }
  };
  const auto add_groups = [&](Block groups, Averages& sum) {
    for (size_t group = groups.begin; group < groups.end; ++group) {
      SimulatedGroup simulated(model_, layout_, b, units().observations(group));
      Vector draw;
      for (size_t r = 0; r < draws_.points(); ++r) {
        FillDraw(group, r, draw);
        simulated.SetDraw(draw);
        add_draw(simulated, sum);
      }
    }
  };
  return ParallelSum(units().size(), Averages{zero, zero, zero, zero}, add_groups, kGrain);
}

// Turns the terms, stored by element, into a row per draw, the shape that
// RandomThresholdsProbabilities takes. There must be at least one group.
Matrix RandomThresholdsLikelihood::FirstGroupDraws() const {
  Matrix points(draws_.points(), draws_.dimensions());
  for (size_t d = 0; d < points.columns(); ++d) {
    const VectorView terms = draws_.terms(0, d);
    for (size_t r = 0; r < points.rows(); ++r) points(r, d) = terms[r];
  }
  return points;
}

RandomThresholdsProbabilities::RandomThresholdsProbabilities(RandomThresholdsModel model,
                                                             Matrix points)
    : model_(std::move(model)), points_(std::move(points)) {
  const size_t thresholds = model_.thresholds();
  indexes_.emplace_back(model_.x);
  // Each alpha and each sigma_mu is an index of its own, because a threshold is not linear in
  // them. With three thresholds the alphas are at 1 to 3, the sigma_mu at 4 to 6, and the optional
  // indexes start at 7. These must be added in the order of layout(), or they would take each
  // other's parameters.
  indexes_.insert(indexes_.end(), 2 * thresholds, LinearIndex::Scalar());
  at_.sigma_mu = kAlpha + thresholds;
  const auto add = [&](LinearIndex index) {
    indexes_.push_back(std::move(index));
    return indexes_.size() - 1;
  };
  if (!model_.threshold_variables.empty()) at_.delta = add(model_.threshold_variables);
  if (model_.random_coefficients) {
    at_.spreads = indexes_.size();
    // One index for each regressor, equal to x(k) sigma_beta(k), since each is multiplied by its
    // own draw.
    for (const Series& x : model_.x) add(SeriesList{x});
  }
  if (!model_.variance_variables.empty()) at_.gamma = add(model_.variance_variables);
  if (model_.random_variance) at_.tau = add(LinearIndex::Scalar());
  if (!model_.mean_variables.empty())
    at_.shifts = add(MeanShiftSeries(model_.x, model_.mean_variables));
}

// At each draw P is a function of five numbers: the log scale gamma'z + tau h, delta'r, the two
// thresholds around j before they are stretched, and the index b'x + sum x(k) (Delta(k)'m +
// sigma_beta(k) v(k)).
// Its derivatives in those are carried to the indexes by the chain rule; only the thresholds, sums
// of exp(alpha + sigma_mu e), have second derivatives of their own.
double RandomThresholdsProbabilities::Probability(DensityPoint& at, size_t j) const {
  using Number = Dual<5, 2>;
  enum Inner : size_t { kLogScale, kStretch, kLower, kUpper, kIndex, kInner };
  const size_t thresholds = model_.thresholds();
  const size_t n = indexes_.size();
  // With three thresholds, outcome 2 has below = 1 and above = 2, so its lower threshold is step 0
  // and its upper one steps 0 + 1. Outcome 0 has no lower bound and its upper one is 0; outcome 4
  // sums all three steps into its lower bound and has no upper one.
  const bool bounded_below = j > 0;
  const bool bounded_above = j <= thresholds;
  // Of outcome j the thresholds j - 1 and j, counted from the one at 0, each a sum of the steps
  // before it.
  const size_t below = bounded_below ? j - 1 : 0;
  const size_t above = bounded_above ? j : 0;
  const double weight = 1 / static_cast<double>(points_.rows());

  Vector steps(thresholds);
  Vector e(thresholds);
  Matrix slopes(kInner, n);
  double value = 0;
  for (size_t r = 0; r < points_.rows(); ++r) {
    const VectorView draw = points_.row(r);
    double lower = 0;
    double upper = 0;
    for (size_t i = 0; i < thresholds; ++i) {
      e[i] = model_.ThresholdDraw(draw, i);
      steps[i] = ThresholdStep(at.index(kAlpha + i), at.index(at_.sigma_mu + i), e[i]);
      if (i < below) lower += steps[i];
      if (i < above) upper += steps[i];
    }
    const double h = model_.VarianceDraw(draw);
    double log_scale = 0;
    if (at_.gamma) log_scale += at.index(*at_.gamma);
    if (at_.tau) log_scale += at.index(*at_.tau) * h;
    const double stretch = at_.delta ? at.index(*at_.delta) : 0;
    double index = at.index(0) + (at_.shifts ? at.index(*at_.shifts) : 0);
    for (size_t k = 0; at_.spreads && k < model_.x.size(); ++k) {
      index += model_.CoefficientDraw(draw, k) * at.index(*at_.spreads + k);
    }

    const Number s = Number::Variable(log_scale, kLogScale);
    const Number d = Number::Variable(stretch, kStretch);
    const Number b = Number::Variable(index, kIndex);
    const Number precision = Exp(-s);
    const Number factor = Exp(d);
    const Number a = StandardizedLimit(Number::Variable(lower, kLower), factor, b, precision);
    const Number c = StandardizedLimit(Number::Variable(upper, kUpper), factor, b, precision);
    // F(c) - F(a), from the upper tail where that keeps more digits.
    Number p;
    // The test asks whether the middle of the interval is above zero. With a normal link and
    // limits 9 and 10, both values of F round to 1 and their difference to 0, while the upper
    // tails keep their leading digits.
    if (bounded_below && (!bounded_above || a.value > -c.value)) {
      p = Complement(model_.link, a);
      if (bounded_above) p -= Complement(model_.link, c);
    } else {
      p = bounded_above ? Cdf(model_.link, c) : Number(1);
      if (bounded_below) p -= Cdf(model_.link, a);
    }
    value += weight * p.value;

    // The derivatives of the five in the indexes.
    std::ranges::fill(slopes.elements(), 0);
    // The matrix is reused between draws. A row is one of the five inner numbers, a column an
    // index, and entries not set below stay zero.
    if (at_.gamma) slopes(kLogScale, *at_.gamma) = 1;
    if (at_.tau) slopes(kLogScale, *at_.tau) = h;
    if (at_.delta) slopes(kStretch, *at_.delta) = 1;
    for (size_t i = 0; i < thresholds; ++i) {
      for (const auto& [inner, count] : {std::pair{kLower, below}, std::pair{kUpper, above}}) {
        if (i >= count) continue;
        slopes(inner, kAlpha + i) = steps[i];
        slopes(inner, at_.sigma_mu + i) = steps[i] * e[i];
      }
    }
    slopes(kIndex, 0) = 1;
    if (at_.shifts) slopes(kIndex, *at_.shifts) = 1;
    for (size_t k = 0; at_.spreads && k < model_.x.size(); ++k) {
      slopes(kIndex, *at_.spreads + k) = model_.CoefficientDraw(draw, k);
    }
    for (size_t m = 0; m < n; ++m) {
      // Added to what `at` already holds, unlike the value, which is returned.
      for (size_t u = 0; u < kInner; ++u) at.first(m) += weight * p.first[u] * slopes(u, m);
    }
    if (!at.wants_second()) continue;
    const auto curvature = [&](size_t u, size_t v) {
      // The second derivatives are a packed lower triangle, so the larger subscript picks the row:
      // (3, 1) and (1, 3) are both element 3 * 4 / 2 + 1 = 7.
      return p.second[u < v ? v * (v + 1) / 2 + u : u * (u + 1) / 2 + v];
    };
    // The part of the Hessian that comes from the curvature of P in the inner numbers, slopes' C
    // slopes, for the lower triangle only.
    for (size_t m = 0; m < n; ++m) {
      for (size_t l = 0; l <= m; ++l) {
        double sum = 0;
        for (size_t u = 0; u < kInner; ++u) {
          if (slopes(u, m) == 0) continue;
          for (size_t v = 0; v < kInner; ++v) sum += curvature(u, v) * slopes(u, m) * slopes(v, l);
        }
        at.second(m, l) += weight * sum;
      }
    }
    // exp(alpha + sigma_mu e) in its two parameters.
    for (size_t i = 0; i < thresholds; ++i) {
      // The slope of P in step i, through whichever of the two thresholds contains it. It
      // multiplies the step's own second derivatives: a step of 0.5 with e = 2 has 0.5 in alpha, 1
      // across and 2 in sigma_mu. The spread comes after every alpha, so (spread, place) lies in
      // the lower triangle.
      const double slope = (i < below ? p.first[kLower] : 0) + (i < above ? p.first[kUpper] : 0);
      const size_t place = kAlpha + i;
      const size_t spread = at_.sigma_mu + i;
      at.second(place, place) += weight * slope * steps[i];
      at.second(spread, place) += weight * slope * steps[i] * e[i];
      at.second(spread, spread) += weight * slope * steps[i] * e[i] * e[i];
    }
  }
  return value;
}

}  // namespace rorode
