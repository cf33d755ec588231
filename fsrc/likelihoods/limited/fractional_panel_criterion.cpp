/*
 * Fits a fractional response in panels by weighted least squares on standardised residuals, with
 * one correlation rho common to all pairs of rows in a group. The constructor fixes the deviations
 * and rho from the pooled estimates, and GroupTerm then holds both constant while b varies, so its
 * derivatives pass through the normal mean alone.
 */
#include "likelihoods/limited/fractional_panel_criterion.h"

#include <cmath>

#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {

FractionalPanelLikelihood::FractionalPanelLikelihood(EstimationSample sample, VectorView pooled)
    : Likelihood(Units::Groups(sample, 256), sample.x.size()),
      sample_(std::move(sample)),
      deviations_(sample_.size()) {
  const Vector indexes = IndexesOf(sample_.x, pooled);
  double products = 0;
  double pairs = 0;
  for (size_t g = 0; g < sample_.groups.size(); ++g) {
    const Block rows = sample_.groups[g];
    double sum = 0;
    for (size_t i = rows.begin; i < rows.end; ++i) {
      const double p = NormalCdf(indexes[i]);
      deviations_[i] = std::sqrt(p * (1 - p));
      const double e = (sample_.y()[i] - p) / deviations_[i];
      // The running sum pairs each residual with the earlier ones of its group, so three rows give
      // 0 + 1 + 2 = 3 pairs.
      products += sample_.weight(rows.begin) * e * sum;
      pairs += sample_.weight(rows.begin) * static_cast<double>(i - rows.begin);
      sum += e;
    }
  }
  if (pairs > 0) rho_ = products / pairs;
}

TileFunction FractionalPanelLikelihood::At(VectorView b) const {
  return EachUnit([this, b](Unit& group) { return GroupTerm(b, group); });
}

// The inverse of the correlation matrix of T observations is own I - common 11'.
double FractionalPanelLikelihood::GroupTerm(VectorView b, Unit& group) const {
  const Block rows = sample_.groups[group.number];
  const double rho = rows.size() > 1 ? rho_ : 0;
  // The roots of the correlation matrix are 1 - rho and this one, and the inverse below needs both
  // positive.
  const double largest_root = 1 + static_cast<double>(rows.size() - 1) * rho;
  if (rho >= 1 || largest_root <= 0) return 0;
  const double own = 1 / (1 - rho);
  // With two rows and rho = 0.5, own is 2 and common 2/3, so the inverse has 4/3 on its diagonal
  // and -2/3 off it.
  const double common = own * rho / largest_root;

  double squares = 0;
  double sum = 0;
  Vector slope_sum(b.size());
  for (size_t i = rows.begin; i < rows.end; ++i) {
    Vector slope = ObservationOf(sample_.x, i);
    const double index = Dot(slope, b);
    const double e = (sample_.y()[i] - StandardNormalCdf(index)) / deviations_[i];
    slope *= 2 * StandardNormalDensity(index) / deviations_[i];
    squares += e * e;
    sum += e;
    slope_sum += slope;
    AddScaled(group.score, own * e, slope);
    // A Gauss-Newton term: the curvature of the normal mean is left out, and the halves offset the
    // 2 within slope.
    if (!group.hessian.empty()) AddOuterProduct(group.hessian, -own / 2, slope);
  }
  AddScaled(group.score, -common * sum, slope_sum);
  if (!group.hessian.empty()) AddOuterProduct(group.hessian, common / 2, slope_sum);
  return -(own * squares - common * sum * sum);
}

}  // namespace rorode
