/*
 * Evaluates the log likelihood and score of panel frontiers whose inefficiency links the rows of a
 * group, and builds two predictions for the form that varies over time. The three likelihoods with
 * a constant inefficiency reduce a group to the count, sum and sum of squares of its residuals,
 * evaluate a closed form in dual numbers and chain the slopes back to the coefficients. The
 * time-varying likelihood does the same through TimeVaryingFirmTerm, with sums weighted by each
 * row's decay. Apart from the regressors and the decay variables, the likelihoods read covariates
 * at the group's last row. FirmInefficiency predicts one row from the sums over its whole firm.
 */
#include "likelihoods/frontier/panel_frontier_likelihoods.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "criteria/dual.h"
#include "likelihoods/limited/normal_terms.h"

namespace rorode {
namespace {

constexpr double kLogTwoPi = 2 * kLogRootTwoPi;
// Holds each variance factor of the time-invariant form between exp(-10), about 4.5e-5, and
// exp(10), about 22026.
constexpr double kIndexBound = 10;

// Sums over a group of residuals e = y - x'b and of their products with the regressors.
struct GroupSums {
  double count = 0;
  double sum = 0;
  double squares = 0;
  Vector x_sum;
  Vector ex_sum;
};

// One pass over the rows is enough: with one u for the whole group, the joint density depends on
// the residuals through their count, sum and sum of squares alone. The two products with the
// regressors serve the score.
GroupSums SumGroup(const FrontierData& data, VectorView b, Block rows) {
  const size_t k = data.x.size();
  GroupSums sums{.x_sum = Vector(k), .ex_sum = Vector(k)};
  for (size_t i = rows.begin; i < rows.end; ++i) {
    const double e = data.y[i] - IndexOf(data.x, b, i);
    sums.count += 1;
    sums.sum += e;
    sums.squares += e * e;
    for (size_t j = 0; j < k; ++j) {
      sums.x_sum[j] += data.x[j][i];
      sums.ex_sum[j] += e * data.x[j][i];
    }
  }
  return sums;
}

// A group's sums, with the sum and the sum of squares as the first two variables of a dual number.
template <size_t N>
struct GroupTerms {
  GroupSums sums;
  size_t last;  // the group's last row, which carries its covariates
  double count;
  Dual<N> sum;
  Dual<N> squares;
};

// Slots 0 and 1 of the dual number belong to the sums, so a caller numbers its own variables from
// 2 to N - 1. The group must hold at least one row, or rows.end - 1 points outside it.
template <size_t N>
GroupTerms<N> TermsOfGroup(const FrontierData& data, VectorView b, Block rows) {
  GroupSums sums = SumGroup(data, b, rows);
  const double count = sums.count;
  const Dual<N> sum = Dual<N>::Variable(sums.sum, 0);
  const Dual<N> squares = Dual<N>::Variable(sums.squares, 1);
  return {std::move(sums), rows.end - 1, count, sum, squares};
}

// `first` is the place in b where the list's coefficients begin. An empty list gives the index 0,
// which leaves its exponential factor at 1.
double IndexAt(const SeriesList& z, VectorView b, size_t first, size_t i) {
  return z.empty() ? 0 : IndexOf(z, b.subspan(first), i);
}

// The slopes of the sums in the coefficients.
void ChainToCoefficients(const GroupSums& sums, double by_sum, double by_squares, Unit& unit) {
  // As e falls by x when a slope rises by one, the sum moves by -x_sum and the squares by -2
  // ex_sum. With e = (1, 2) and x = (3, 4) these are -7 and -22.
  for (size_t j = 0; j < sums.x_sum.size(); ++j) {
    unit.score[j] = -by_sum * sums.x_sum[j] - 2 * by_squares * sums.ex_sum[j];
  }
}

// The slopes in the coefficients of a list whose index, at the group's last row, has the slope
// `by_index`; the list's coefficients begin at `first`.
void ChainToList(const SeriesList& z, double by_index, size_t first, size_t last, Unit& unit) {
  // The slots are set, not added to, so each list needs a range of the score to itself.
  for (size_t j = 0; j < z.size(); ++j) unit.score[first + j] = by_index * z[j][last];
}

}  // namespace

// Unless `truncated` is set, the mean list adds no parameters, and At does not read it.
TimeInvariantFrontierLikelihood::TimeInvariantFrontierLikelihood(const EstimationSample& sample,
                                                                 FrontierData data, bool truncated,
                                                                 SeriesList mean,
                                                                 SeriesList v_variance,
                                                                 SeriesList u_variance)
    : Likelihood(Units::Groups(sample), data.x.size() + (truncated ? mean.size() : 0) + 2 +
                                            v_variance.size() + u_variance.size()),
      data_(std::move(data)),
      truncated_(truncated),
      mean_(std::move(mean)),
      v_variance_(std::move(v_variance)),
      u_variance_(std::move(u_variance)) {}

TileFunction TimeInvariantFrontierLikelihood::At(VectorView b) const {
  const size_t k = data_.x.size();
  const size_t m = truncated_ ? mean_.size() : 0;
  // With 3 slopes and 2 mean coefficients, the ratio of variances is b[5], su is b[6] and the v
  // coefficients start at b[7]. Without truncation m is 0 and the ratio is b[3].
  const size_t variance = k + m;
  const size_t first_v = variance + 2;
  const size_t first_u = first_v + v_variance_.size();
  RequirePositiveScale(b[variance]);
  RequirePositiveScale(b[variance + 1]);
  return EachUnit([=, this](Unit& unit) {
    using D = Dual<7>;
    const auto [sums, last, t, s1, s2] =
        TermsOfGroup<7>(data_, b, units().observations(unit.number));
    const double sign = data_.sign;
    const D lambda2 = D::Variable(b[variance], 2);
    const D su = D::Variable(b[variance + 1], 3);
    // This mean is measured in units of the group's su, since c sets it beside s1 / s. When it is
    // 0, LogNormalCdf(mu) is -ln 2, and subtracting it supplies the factor 2 of the half normal
    // density.
    const D mu = D::Variable(truncated_ ? IndexOf(mean_, b.subspan(k), last) : 0.0, 4);
    const D hv = D::Variable(IndexAt(v_variance_, b, first_v, last), 5);
    const D hu = D::Variable(IndexAt(u_variance_, b, first_u, last), 6);
    const D u_factor = Exp(Clamp(hu, -kIndexBound, kIndexBound));
    // This is su^2 / sv^2 for the group. As sv is not a parameter of its own, l2 / s^2 stands for
    // 1 / sv^2 in the likelihood.
    const D l2 = lambda2 * u_factor * Exp(-Clamp(hv, -kIndexBound, kIndexBound));
    const D s = su * Sqrt(u_factor);
    const D d = 1 + t * l2;
    // Given the residuals, u before truncation has the centre c and the spread 1 / sqrt(d), both
    // in units of s. For a production frontier with t = 4, l2 = 0.5, s = 1, s1 = 2 and mu = 0, d
    // is 3 and c is -1/3, so the last cdf is taken at -0.577.
    const D c = (mu - sign * l2 * s1 / s) / d;
    const D log_l = (t * Log(l2) - l2 * s2 / Square(s) - Log(d) + d * Square(c) - Square(mu)) / 2 -
                    t * (Log(s) + kLogTwoPi / 2) - LogNormalCdf(mu) + LogNormalCdf(c * Sqrt(d));
    ChainToCoefficients(sums, log_l.first[0], log_l.first[1], unit);
    if (truncated_) ChainToList(mean_, log_l.first[4], k, last, unit);
    unit.score[variance] = log_l.first[2];
    unit.score[variance + 1] = log_l.first[3];
    ChainToList(v_variance_, log_l.first[5], first_v, last, unit);
    ChainToList(u_variance_, log_l.first[6], first_u, last, unit);
    return log_l.value;
  });
}

ExponentialPanelFrontierLikelihood::ExponentialPanelFrontierLikelihood(
    const EstimationSample& sample, FrontierData data, SeriesList u_variance)
    : Likelihood(Units::Groups(sample), data.x.size() + 2 + u_variance.size()),
      data_(std::move(data)),
      u_variance_(std::move(u_variance)) {}

TileFunction ExponentialPanelFrontierLikelihood::At(VectorView b) const {
  const size_t k = data_.x.size();
  RequirePositiveScale(b[k]);
  RequirePositiveScale(b[k + 1]);
  return EachUnit([=, this](Unit& unit) {
    using D = Dual<5>;
    const auto [sums, last, t, s1, s2] =
        TermsOfGroup<5>(data_, b, units().observations(unit.number));
    const double sign = data_.sign;
    const D theta = D::Variable(b[k], 2);
    const D sv = D::Variable(b[k + 1], 3);
    const D hu = D::Variable(IndexAt(u_variance_, b, k + 2, last), 4);
    const D rate = theta * Exp(hu);
    // The centre of u given the residuals, divided by sv; the spread is sv / sqrt(t), so sqrt(t) a
    // is their ratio. For a production frontier with t = 4, rate = 2, sv = 0.5 and s1 = -3, the
    // centre is 0.625, the spread 0.25 and a = 1.25, which puts the cdf at 2.5.
    const D a = -(rate * sv / t + sign * s1 / (t * sv));
    // Integrating u out uses up one of the t normal factors, which is why sv and 2 pi appear t - 1
    // times and ln t is left over from the spread.
    const D log_l = Log(rate) - (t - 1) * Log(sv) -
                    ((t - 1) * kLogTwoPi + std::log(t) + s2 / Square(sv) - t * Square(a)) / 2 +
                    LogNormalCdf(std::sqrt(t) * a);
    ChainToCoefficients(sums, log_l.first[0], log_l.first[1], unit);
    unit.score[k] = log_l.first[2];
    unit.score[k + 1] = log_l.first[3];
    ChainToList(u_variance_, log_l.first[4], k + 2, last, unit);
    return log_l.value;
  });
}

RayleighPanelFrontierLikelihood::RayleighPanelFrontierLikelihood(const EstimationSample& sample,
                                                                 FrontierData data,
                                                                 SeriesList v_variance,
                                                                 SeriesList u_variance)
    : Likelihood(Units::Groups(sample, GroupWeight::LastRow),
                 data.x.size() + 2 + v_variance.size() + u_variance.size()),
      data_(std::move(data)),
      v_variance_(std::move(v_variance)),
      u_variance_(std::move(u_variance)) {}

// b[k] and b[k + 1] are logarithms of scales, so either sign is allowed. The scales themselves
// depend on the group's covariates, and are therefore tested inside the unit and not before it.
TileFunction RayleighPanelFrontierLikelihood::At(VectorView b) const {
  const size_t k = data_.x.size();
  const size_t first_v = k + 2;
  const size_t first_u = first_v + v_variance_.size();
  return EachUnit([=, this](Unit& unit) {
    using D = Dual<6>;
    const auto [sums, last, t, s1, s2] =
        TermsOfGroup<6>(data_, b, units().observations(unit.number));
    const D a = D::Variable(b[k], 2);
    const D c = D::Variable(b[k + 1], 3);
    const D gv = D::Variable(IndexAt(v_variance_, b, first_v, last), 4);
    const D du = D::Variable(IndexAt(u_variance_, b, first_u, last), 5);
    const D sv = Exp(a + gv);
    const D su = Exp(c + du);
    // Scales that underflow or overflow leave no density to evaluate.
    for (const double scale : {sv.value, su.value}) {
      // The exponential of a double overflows to infinity above about 709 and falls to 0 at -800.
      // Writing the test as a negation makes it reject NaN too.
      if (!(scale > 0 && std::isfinite(scale))) throw NotComputable{Obstacle::ScaleNotPositive};
    }
    // Given the group's residuals, u is normal with this centre and spread, truncated at 0.
    const D v2 = Square(sv);
    const D u2 = Square(su);
    const D total = t * u2 + v2;
    const D spread = sv * su / Sqrt(total);
    const D centre = -data_.sign * s1 * u2 / total;
    const D z = centre / spread;
    // The integral of u times a normal kernel gives spread^2 (phi(z) + z Phi(z)) sqrt(2 pi). That
    // accounts for the 2 Log(spread) and for t - 1, not t, factors of 2 pi; exp(z^2 / 2) from
    // completing the square is already inside RayleighIntegral.
    const D log_l = -s2 / (2 * v2) - t * Log(sv) + 2 * Log(spread) - 2 * Log(su) -
                    (t - 1) * kLogTwoPi / 2 + Chain(z, RayleighIntegral(z.value));
    ChainToCoefficients(sums, log_l.first[0], log_l.first[1], unit);
    unit.score[k] = log_l.first[2];
    unit.score[k + 1] = log_l.first[3];
    ChainToList(v_variance_, log_l.first[4], first_v, last, unit);
    ChainToList(u_variance_, log_l.first[5], first_u, last, unit);
    return log_l.value;
  });
}

// The products must be built from residuals already multiplied by S, as no sign appears here.
// gamma must lie strictly between 0 and 1 and variance above 0, since the formula divides by
// gamma, 1 - gamma and variance and takes their logarithms or roots.
TimeVaryingFirmLogLikelihood TimeVaryingFirmTerm(const TimeVaryingFirmSums& sums, double mu,
                                                 double gamma, double variance) {
  using D = Dual<6>;
  const double t = sums.periods;
  const D sa = D::Variable(sums.squares, 0);
  const D sb = D::Variable(sums.products, 1);
  const D sc = D::Variable(sums.residuals, 2);
  const D m = D::Variable(mu, 3);
  const D g = D::Variable(gamma, 4);
  const D s2 = D::Variable(variance, 5);
  // Equal to (sv^2 + su^2 sum of eta^2) / sigma^2, with su^2 = gamma sigma^2 and sv^2 = (1 -
  // gamma) sigma^2. Four rows with eta = 1 and gamma = 0.5 give 2.5.
  const D d = 1 + g * (sa - 1);
  const D z = m / Sqrt(g * s2);
  // The centre of the firm's u given its residuals, divided by its spread. With mu = 0, gamma =
  // 0.5, variance 1, d = 2.5 and products of -2, it is 1 / sqrt(0.625) = 1.265: a centre of 0.4
  // over a spread of 0.316.
  const D centre = (m * (1 - g) - g * sb) / Sqrt(d * (1 - g) * s2 * g);
  const D log_l = (-t * (kLogTwoPi + Log(s2)) - (t - 1) * Log(1 - g) - sc / ((1 - g) * s2) -
                   Log(d) - Square(z) + Square(centre)) /
                      2 -
                  LogNormalCdf(z) + LogNormalCdf(centre);
  const auto& slope = log_l.first;
  // The slopes come out in the order in which the variables were numbered above, so the two lists
  // must change together.
  return {.value = log_l.value,
          .by_squares = slope[0],
          .by_products = slope[1],
          .by_residuals = slope[2],
          .by_mu = slope[3],
          .by_gamma = slope[4],
          .by_variance = slope[5]};
}

// common_alpha_ tests the member decay_, because the argument has been moved from by then; decay_
// must therefore be declared before it. With no decay variables the flag is dropped.
TimeVaryingFrontierLikelihood::TimeVaryingFrontierLikelihood(const EstimationSample& sample,
                                                             FrontierData data, SeriesList mean,
                                                             SeriesList decay, bool common_alpha)
    : Likelihood(Units::Groups(sample),
                 data.x.size() + mean.size() + 2 + DecayCount(decay.size(), common_alpha)),
      data_(std::move(data)),
      mean_(std::move(mean)),
      decay_(std::move(decay)),
      common_alpha_(common_alpha && !decay_.empty()) {}

// Without variables there is one rate of decay. With a common alpha the list is two halves that
// share their coefficients, so 6 variables need 3 coefficients and alpha, which makes 4; without
// it they need 6.
size_t TimeVaryingFrontierLikelihood::DecayCount(size_t variables, bool common_alpha) {
  if (variables == 0) return 1;
  return common_alpha ? variables / 2 + 1 : variables;
}

// Returns ln eta of row i and writes its slope in each decay parameter to `slopes`, which must
// have room for DecayCount entries. The slopes are those of ln eta, so a caller multiplies by eta
// to get the slope of eta itself.
double TimeVaryingFrontierLikelihood::LogDecay(VectorView d, size_t i, double to_last,
                                               std::span<double> slopes) const {
  if (decay_.empty()) {
    // With d[0] = 0.1 and 5 rows, the first row has eta = exp(0.4) = 1.49 and the last has exp(0)
    // = 1, so u is measured at the last row.
    slopes[0] = to_last;
    return d[0] * to_last;
  }
  if (!common_alpha_) {
    for (size_t j = 0; j < decay_.size(); ++j) slopes[j] = decay_[j][i];
    return IndexOf(decay_, d, i);
  }
  // Variable j is paired with variable half + j, so the list must have an even length with both
  // halves in the same order; alpha follows the shared coefficients.
  const size_t half = decay_.size() / 2;
  const double alpha = d[half];
  double first = 0, second = 0;
  for (size_t j = 0; j < half; ++j) {
    first += d[j] * decay_[j][i];
    second += d[j] * decay_[half + j][i];
    // With one pair, d = 0.5, alpha = 2 and variables 1 and 3, ln eta is 0.5 + 2 * 1.5 = 3.5, its
    // slope in d is 1 + 2 * 3 = 7 and its slope in alpha is 1.5.
    slopes[j] = decay_[j][i] + alpha * decay_[half + j][i];
  }
  slopes[half] = second;
  return first + alpha * second;
}

Vector TimeVaryingFrontierLikelihood::Decays(VectorView b) const {
  const size_t first = data_.x.size() + mean_.size() + 2;
  const VectorView d = b.subspan(first);
  // LogDecay writes its slopes here; they are not used by this method.
  Vector slopes(DecayCount(decay_.size(), common_alpha_));
  Vector decays(data_.y.size(), 1.0);
  for (size_t g = 0; g < units().size(); ++g) {
    const Block rows = units().observations(g);
    for (size_t i = rows.begin; i < rows.end; ++i) {
      // The distance counts rows, not dates, so a group's rows must be in time order and a gap
      // between periods goes unnoticed.
      const double to_last = static_cast<double>(rows.end - 1 - i);
      decays[i] = std::exp(LogDecay(d, i, to_last, slopes));
    }
  }
  return decays;
}

TileFunction TimeVaryingFrontierLikelihood::At(VectorView b) const {
  const size_t k = data_.x.size();
  const size_t m = mean_.size();
  const size_t first = k + m + 2;
  const double gamma_value = b[k + m];
  // At 0 or 1 one of the two variances vanishes and TimeVaryingFirmTerm would divide by zero. NaN
  // fails the test as well.
  if (!(gamma_value > 0 && gamma_value < 1)) throw NotComputable{Obstacle::ScaleNotPositive};
  RequirePositiveScale(b[k + m + 1]);
  return EachUnit([=, this](Unit& unit) {
    const Block rows = units().observations(unit.number);
    const size_t last = rows.end - 1;
    const double sign = data_.sign;
    const size_t decay_count = DecayCount(decay_.size(), common_alpha_);
    // The sums, and their slopes in the coefficients and in the decay parameters.
    TimeVaryingFirmSums sums;
    Vector db(k), dc(k), da_decay(decay_count), db_decay(decay_count), slopes(decay_count);
    for (size_t i = rows.begin; i < rows.end; ++i) {
      const double to_last = static_cast<double>(rows.end - 1 - i);
      const double eta = std::exp(LogDecay(b.subspan(first), i, to_last, slopes));
      // Multiplying by S here turns a cost frontier into the production case, so the firm's term
      // needs no sign; the slopes below have to carry it instead.
      const double e = sign * (data_.y[i] - IndexOf(data_.x, b, i));
      sums.Add(eta, e);
      for (size_t j = 0; j < k; ++j) {
        // As e changes by -S x per unit of a slope, the sum of eta e changes by -S eta x and the
        // sum of e^2 by -2 S e x.
        db[j] -= sign * eta * data_.x[j][i];
        dc[j] -= 2 * sign * e * data_.x[j][i];
      }
      for (size_t j = 0; j < decay_count; ++j) {
        const double w = slopes[j];
        // With w the slope of ln eta, eta^2 changes by 2 eta^2 w and eta e by eta w e.
        da_decay[j] += 2 * eta * eta * w;
        db_decay[j] += eta * w * e;
      }
    }
    const double mu = m == 0 ? 0.0 : IndexOf(mean_, b.subspan(k), last);
    const TimeVaryingFirmLogLikelihood log_l =
        TimeVaryingFirmTerm(sums, mu, gamma_value, b[k + m + 1]);
    for (size_t j = 0; j < k; ++j) {
      // The sum of eta^2 does not involve the slopes of x, so by_squares has no part here.
      unit.score[j] = log_l.by_products * db[j] + log_l.by_residuals * dc[j];
    }
    for (size_t j = 0; j < m; ++j) unit.score[k + j] = log_l.by_mu * mean_[j][last];
    unit.score[k + m] = log_l.by_gamma;
    unit.score[k + m + 1] = log_l.by_variance;
    for (size_t j = 0; j < decay_count; ++j) {
      // The residuals do not involve the decay, so by_residuals has no part here.
      unit.score[first + j] = log_l.by_squares * da_decay[j] + log_l.by_products * db_decay[j];
    }
    return log_l.value;
  });
}

// The mean of y before any residual is seen: x'b less S eta times the truncated normal mean of u.
// ln eta has to be linear in its coefficients to be an index here, which the form with a common
// alpha, where coefficients are multiplied together, is not.
IndexPrediction TimeVaryingFrontierMean(FrontierData data, SeriesList mean, SeriesList decay) {
  const double sign = data.sign;
  // The formula below takes its five arguments in this order, so a change to one must be made in
  // both.
  std::vector<LinearIndex> indexes{data.x, std::move(mean), LinearIndex::Scalar(),
                                   LinearIndex::Scalar(), std::move(decay)};
  return {std::move(indexes), [sign](DensityPoint& at) {
            return Differentiate<5>(at, [&](auto xb, auto mu, auto gamma, auto variance,
                                            auto log_decay) {
              return xb - sign * Exp(log_decay) * TruncatedAtZeroMean(mu, Sqrt(gamma * variance));
            });
          }};
}

namespace {

// E[u(i,t)|e(i)] of each row from its firm's rows. The posterior's inputs mu, gamma, sigma^2, the
// firm's squares and products and ln eta(i,t) are differentiated as indexes, then chained to the
// parameters: squares and products are the only ones not linear in them.
class FirmInefficiency {
 public:
  // Records the firm of each row, so that a prediction for one row can find the rows it must sum
  // over. The sizes and bounds come from groups_, which is declared, and so filled, before
  // group_of_.
  FirmInefficiency(FrontierData data, SeriesList mean, SeriesList decay, GroupLayout groups,
                   bool efficiency)
      : data_(std::move(data)),
        mean_(std::move(mean)),
        decay_(std::move(decay)),
        groups_(std::move(groups)),
        group_of_(groups_.observation_count()),
        efficiency_(efficiency) {
    for (size_t g = 0; g < groups_.size(); ++g) {
      const Block rows = groups_[g];
      std::fill(group_of_.begin() + static_cast<std::ptrdiff_t>(rows.begin),
                group_of_.begin() + static_cast<std::ptrdiff_t>(rows.end), g);
    }
  }

  size_t parameter_count() const { return data_.x.size() + mean_.size() + 2 + decay_.size(); }

  // Sums over the firm of row i, differentiates the posterior in six inner quantities, then
  // applies the chain rule for first and, if wanted, second derivatives. The firm is summed afresh
  // for each row predicted, so the work grows with the square of the firm's length.
  double operator()(DensityPoint& at) const {
    const size_t k = data_.x.size();
    const size_t m = mean_.size();
    const size_t q = decay_.size();
    const size_t first_decay = k + m + 2;
    const size_t count = first_decay + q;
    const size_t i = at.observation();
    Vector b(count);
    // Each parameter arrives as a scalar index of its own, because the result depends on the
    // covariates of other rows, which one row's linear index could not carry. Slopes in the
    // indexes are therefore slopes in the parameters.
    for (size_t p = 0; p < count; ++p) b[p] = at.index(p);
    const VectorView d = VectorView(b).subspan(first_decay);
    const bool second = at.wants_second();
    // The firm's sums, with their slopes and curvatures in b and d.
    double squares = 0, products = 0;
    Vector squares_by_d(q), products_by_b(k), products_by_d(q);
    // The curvature matrices stay empty when only first derivatives are wanted.
    Matrix squares_dd(second ? q : 0, second ? q : 0);
    Matrix products_dd(second ? q : 0, second ? q : 0);
    Matrix products_bd(second ? k : 0, second ? q : 0);
    const Block firm = groups_[group_of_[i]];
    for (size_t s = firm.begin; s < firm.end; ++s) {
      const double eta = std::exp(IndexOf(decay_, d, s));
      const double e = data_.sign * (data_.y[s] - IndexOf(data_.x, b, s));
      squares += eta * eta;
      products += eta * e;
      for (size_t j = 0; j < q; ++j) {
        squares_by_d[j] += 2 * eta * eta * decay_[j][s];
        products_by_d[j] += eta * e * decay_[j][s];
      }
      // The products are linear in b, so they have no curvature in b and b, and the squares do not
      // depend on b.
      for (size_t j = 0; j < k; ++j) products_by_b[j] -= data_.sign * eta * data_.x[j][s];
      if (!second) continue;
      for (size_t j = 0; j < q; ++j) {
        for (size_t l = 0; l < q; ++l) {
          squares_dd(j, l) += 4 * eta * eta * decay_[j][s] * decay_[l][s];
          products_dd(j, l) += eta * e * decay_[j][s] * decay_[l][s];
        }
        for (size_t l = 0; l < k; ++l) {
          products_bd(l, j) -= data_.sign * eta * data_.x[l][s] * decay_[j][s];
        }
      }
    }
    // The order is that of the arguments of the lambda passed to Differentiate, and kInner, coming
    // last, is their number.
    enum Inner : size_t { kMu, kGamma, kVariance, kSquares, kProducts, kLogDecay, kInner };
    FreePoint inner(kInner, i, second);
    inner.index(kMu) = IndexOf(mean_, VectorView(b).subspan(k), i);
    inner.index(kGamma) = b[k + m];
    inner.index(kVariance) = b[k + m + 1];
    inner.index(kSquares) = squares;
    inner.index(kProducts) = products;
    inner.index(kLogDecay) = IndexOf(decay_, d, i);
    const double value = Differentiate<kInner>(
        inner.Clear(), [&](auto mu, auto gamma, auto variance, auto sum_of_squares,
                           auto sum_of_products, auto log_decay) {
          const auto posterior =
              TimeVaryingFirmPosterior(mu, gamma, variance, sum_of_squares, sum_of_products);
          const auto u =
              Exp(log_decay) * TruncatedPosteriorMean(posterior.centre, Sqrt(posterior.variance));
          // The efficiency is exp of minus the conditional mean, not the conditional mean of
          // exp(-u): a mean of 0.2 gives 0.819.
          return efficiency_ ? Exp(-u) : u;
        });
    // d inner / d parameter.
    Matrix jacobian(kInner, count);
    for (size_t j = 0; j < m; ++j) jacobian(kMu, k + j) = mean_[j][i];
    jacobian(kGamma, k + m) = 1;
    jacobian(kVariance, k + m + 1) = 1;
    for (size_t j = 0; j < k; ++j) jacobian(kProducts, j) = products_by_b[j];
    for (size_t j = 0; j < q; ++j) {
      jacobian(kSquares, first_decay + j) = squares_by_d[j];
      jacobian(kProducts, first_decay + j) = products_by_d[j];
      jacobian(kLogDecay, first_decay + j) = decay_[j][i];
    }
    for (size_t p = 0; p < count; ++p) {
      double slope = 0;
      for (size_t a = 0; a < kInner; ++a) slope += inner.first(a) * jacobian(a, p);
      at.first(p) = slope;
    }
    if (!second) return value;
    for (size_t p = 0; p < count; ++p) {
      for (size_t r = 0; r <= p; ++r) {
        double curvature = 0;
        // The part of the curvature that comes from the posterior, J'HJ with J the jacobian and H
        // the inner second derivatives. It alone would be complete if the inner quantities were
        // linear in the parameters.
        for (size_t a = 0; a < kInner; ++a) {
          for (size_t c = 0; c < kInner; ++c) {
            curvature += jacobian(a, p) * inner.second(a, c) * jacobian(c, r);
          }
        }
        at.second(p, r) = curvature;
      }
    }
    // The curvatures of the sums themselves, in d and d, and in b and d.
    for (size_t j = 0; j < q; ++j) {
      for (size_t l = 0; l <= j; ++l) {
        // These terms are added, so they must follow the loop above, which assigns the same cells.
        // With l <= j they stay in the triangle it filled.
        at.second(first_decay + j, first_decay + l) +=
            inner.first(kSquares) * squares_dd(j, l) + inner.first(kProducts) * products_dd(j, l);
      }
      for (size_t l = 0; l < k; ++l) {
        // The decay coefficients come after b, so the decay index is the row here, while
        // products_bd has b as its row.
        at.second(first_decay + j, l) += inner.first(kProducts) * products_bd(l, j);
      }
    }
    return value;
  }

 private:
  FrontierData data_;
  SeriesList mean_;
  SeriesList decay_;
  GroupLayout groups_;
  // The number of the firm that each row belongs to.
  std::vector<size_t> group_of_;
  bool efficiency_;
};

}  // namespace

IndexPrediction TimeVaryingFrontierInefficiency(FrontierData data, SeriesList mean,
                                                SeriesList decay, GroupLayout groups,
                                                bool efficiency) {
  // Read before `data` is moved into the shared object.
  const size_t rows = data.y.size();
  // The formula holds a shared pointer, so copies of it share one set of data, and that data lives
  // as long as any of them.
  const auto inefficiency = std::make_shared<const FirmInefficiency>(
      std::move(data), std::move(mean), std::move(decay), std::move(groups), efficiency);
  return {
      .indexes = std::vector<LinearIndex>(inefficiency->parameter_count(), LinearIndex::Scalar()),
      .formula = [inefficiency](DensityPoint& at) { return (*inefficiency)(at); },
      .rows = rows};
}

}  // namespace rorode
