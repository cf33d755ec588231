#include "likelihoods/logit/conditional_logit_likelihood.h"

#include <algorithm>
#include <cmath>

#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// D(s) is the sum, over all choices of s of the periods seen so far, of exp(b' sum of their x). It
// is kept as ln D with the mean and the covariance of that sum of x, which are the derivatives of
// ln D, so nothing overflows however long the group.
class ConditionalLogitDenominator {
 public:
  ConditionalLogitDenominator(size_t ones, size_t k, bool with_covariance)
      : log_sum_(ones + 1),
        mean_(ones + 1, k),
        covariance_(ones + 1, with_covariance ? SymmetricMatrix::PackedSize(k) : 0),
        gap_(k) {}

  // D(s) += exp(index) D(s - 1), for the s from which the periods to come can reach the total.
  void AddPeriod(VectorView x, double index, size_t periods_to_come) {
    const size_t ones = log_sum_.size() - 1;
    const size_t lowest = ones > periods_to_come ? ones - periods_to_come : 1;
    ++periods_;
    for (size_t s = std::min(periods_, ones); s >= lowest; --s) {
      const double added = log_sum_[s - 1] + index;
      if (s == periods_) {
        log_sum_[s] = added;
        Mix(s, x, 1);
        continue;
      }
      const double ratio = std::exp(-std::abs(added - log_sum_[s]));
      Mix(s, x, (added > log_sum_[s] ? 1 : ratio) / (1 + ratio));
      log_sum_[s] = std::max(added, log_sum_[s]) + std::log1p(ratio);
    }
  }

  double logarithm() const { return log_sum_.back(); }
  VectorView mean() const { return mean_.row(mean_.rows() - 1); }
  VectorView packed_covariance() const { return covariance_.row(mean_.rows() - 1); }

 private:
  // The choices that include the new period have this share of D(s).
  void Mix(size_t s, VectorView x, double share) {
    for (size_t j = 0; j < x.size(); ++j) {
      gap_[j] = mean_(s - 1, j) + x[j] - mean_(s, j);
      mean_(s, j) += share * gap_[j];
    }
    for (size_t j = 0, place = 0; place < covariance_.columns(); ++j) {
      for (size_t l = 0; l <= j; ++l, ++place) {
        covariance_(s, place) = (1 - share) * (covariance_(s, place) + share * gap_[j] * gap_[l]) +
                                share * covariance_(s - 1, place);
      }
    }
  }

  size_t periods_ = 0;
  Vector log_sum_;
  Matrix mean_;
  Matrix covariance_;
  Vector gap_;
};

}  // namespace

TileFunction ConditionalLogitLikelihood::At(VectorView b) const {
  return EachUnit([this, b](Unit& group) { return GroupLogLikelihood(b, group); });
}

double ConditionalLogitLikelihood::GroupLogLikelihood(VectorView b, Unit& group) const {
  const Block periods = units().observations(group.number);
  const auto ones = static_cast<size_t>(Sum(RowsOf(y_, periods)));
  if (ones == 0 || ones == periods.size()) return 0;

  ConditionalLogitDenominator denominator(ones, b.size(), !group.hessian.empty());
  Vector x(b.size());
  for (size_t t = periods.begin; t < periods.end; ++t) {
    // The level of x cancels, and would only cost digits.
    for (size_t j = 0; j < x.size(); ++j) x[j] = x_[j][t] - x_[j][periods.begin];
    denominator.AddPeriod(x, Dot(x, b), periods.end - t - 1);
    AddScaled(group.score, y_[t], x);
  }
  const double numerator = Dot(group.score, b);
  group.score -= denominator.mean();
  AddScaled(group.hessian.packed(), -1, denominator.packed_covariance());
  return numerator - denominator.logarithm();
}

}  // namespace rorode
