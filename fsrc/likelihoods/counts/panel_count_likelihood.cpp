/*
 * Computes the log likelihood of panel count models group by group, with score and Hessian. ln L
 * of a group splits into a term for each observation, which depends on its own index, and one
 * group term in the sum of lambda and the parameters of the effect. The first is differentiated by
 * hand and the second by dual numbers, and GroupLogLikelihood joins them by the chain rule. At
 * checks the effect parameters before any group is evaluated.
 */
#include "likelihoods/counts/panel_count_likelihood.h"

#include <algorithm>

#include "likelihoods/counts/count_laws.h"

namespace rorode {
namespace {

using enum PanelCountForm;

// In the group's sum of lambda and the two parameters of the effect.
using GroupNumber = Dual<3, 2>;

// At this theta the effect's variance is down to 1e-5, and the large terms in theta of GroupTerm
// nearly cancel.
constexpr double kLargestTheta = 1e5;
constexpr double kSmallestShape = 0.01;

// These parameters follow the slopes at the end of b.
size_t EffectParameters(PanelCountForm form) {
  return form == PoissonGamma ? 1 : form == NegativeBinomialBeta ? 2 : 0;
}

// ln L is a term for each observation, here as a function of its index, plus one for the group.
Derivatives ObservationTerm(PanelCountForm form, double y, double index, double lambda) {
  // ln y! is left out, as conditioning on the group's total removes what does not depend on b only
  // up to a constant.
  if (form == PoissonFixed) return {y * index, y, 0};
  if (form == PoissonGamma || form == PoissonPooled) return {y * index - LogFactorial(y), y, 0};
  const Derivatives rising = LogRisingFactorial(lambda, y);
  // Chain rule from lambda to its log. With lambda = 1 and y = 2 the rising factorial has
  // derivatives 1.5 and -1.25, so these are 1.5 and 0.25.
  return {rising.value - LogFactorial(y), lambda * rising.first,
          lambda * (rising.first + lambda * rising.second)};
}

GroupNumber GroupTerm(PanelCountForm form, double total, const GroupNumber& lambda,
                      const GroupNumber& a, const GroupNumber& c) {
  switch (form) {
    case PoissonFixed:
      // A group whose counts are all 0 adds nothing here or in its observation terms, so it tells
      // nothing about b.
      return -total * Log(lambda);
    case NegativeBinomialFixed:
      return LogFactorial(total) - LogRisingFactorial(lambda, total);
    case PoissonGamma:
      // a is theta. Log1p keeps the digits of lambda / a when theta is large.
      return LogRisingFactorial(a, total) - a * Log1p(lambda / a) - total * Log(a + lambda);
    case PoissonPooled:
      return -lambda;
    case NegativeBinomialBeta:
      break;
  }
  return LogGamma(a + c) - LogGamma(a) + LogGamma(a + lambda) - LogGamma(a + c + lambda) +
         LogRisingFactorial(c, total) - LogRisingFactorial(a + c + lambda, total);
}

// The second derivatives of the group's term. `slope` is the gradient of its sum of lambda.
void AddGroupHessian(SymmetricMatrix& hessian, const GroupNumber& term, VectorView slope) {
  const size_t k = slope.size();
  // Just the curvature of the term in the sum of lambda. The part from the second derivatives of
  // lambda itself is added observation by observation in GroupLogLikelihood.
  AddOuterProduct(hessian, term.second[0], slope);
  for (size_t m = 1; k + m <= hessian.order(); ++m) {
    // The packed lower triangle holds row m after the rows before it, so row 1 starts at entry 1
    // and row 2 at entry 3. Its entry 0 pairs the parameter with the sum of lambda, and the others
    // pair it with the effect parameters.
    const VectorView second = VectorView(term.second).subspan(SymmetricMatrix::PackedSize(m));
    const std::span<double> row = hessian.lower_row(k + m - 1);
    AddScaled(row.first(k), second[0], slope);
    AddScaled(row.subspan(k), 1, second.subspan(1, m));
  }
}

}  // namespace

PanelCountLikelihood::PanelCountLikelihood(const EstimationSample& sample, PanelCountForm form,
                                           Series log_exposure)
    : Likelihood(Units::Groups(sample), sample.x.size() + EffectParameters(form)),
      form_(form),
      y_(sample.y()),
      x_(sample.x),
      log_exposure_(std::move(log_exposure)) {}

TileFunction PanelCountLikelihood::At(VectorView b) const {
  for (const double parameter : b.subspan(x_.size())) {
    const bool in_range = form_ == PoissonGamma ? parameter > 0 && parameter <= kLargestTheta
                                                : parameter > kSmallestShape;
    // Written as a negation so that NaN is turned away too.
    if (!in_range) throw NotComputable{Obstacle::ExtremePanelCount};
  }
  // The function keeps a view of b, not a copy, so the parameters have to stay in place while it
  // is used.
  return EachUnit([this, b](Unit& group) { return GroupLogLikelihood(b, group); });
}

double PanelCountLikelihood::GroupLogLikelihood(VectorView b, Unit& group) const {
  const Block rows = units().observations(group.number);
  const size_t k = x_.size();
  Vector index(rows.size());
  for (size_t t = 0, i = rows.begin; i < rows.end; ++t, ++i) {
    index[t] = IndexOf(x_, b, i) + (log_exposure_.empty() ? 0 : log_exposure_[i]);
  }
  // Only differences matter to the conditional Poisson model, so it need never overflow.
  const double origin = form_ == PoissonFixed ? std::ranges::max(index) : 0;
  Vector lambda(rows.size());
  // The index is shifted along with lambda, so the shift cancels between y times the index and the
  // group's term. Indexes of 800 and 799 become 0 and -1, and lambda 1 and 0.37.
  for (size_t t = 0; t < rows.size(); ++t) lambda[t] = std::exp(index[t] -= origin);

  const auto effect = [&](size_t m) {
    // A parameter that the form lacks is passed as 0, and GroupTerm does not read it for that
    // form.
    return GroupNumber::Variable(k + m <= b.size() ? b[k + m - 1] : 0, m);
  };
  const GroupNumber whole = GroupTerm(form_, Sum(y_.values().subspan(rows.begin, rows.size())),
                                      GroupNumber::Variable(Sum(lambda), 0), effect(1), effect(2));
  double log_likelihood = whole.value;
  Vector x(k);
  Vector lambda_slope(k);
  for (size_t t = 0, i = rows.begin; i < rows.end; ++t, ++i) {
    for (size_t j = 0; j < k; ++j) x[j] = x_[j][i];
    const Derivatives own = ObservationTerm(form_, y_[i], index[t], lambda[t]);
    // The sum of lambda has the derivative lambda[t] in this index, and the same second
    // derivative, so one product serves score and Hessian.
    const double shared = whole.first[0] * lambda[t];
    log_likelihood += own.value;
    AddScaled(std::span(group.score).first(k), own.first + shared, x);
    AddScaled(lambda_slope, lambda[t], x);
    if (!group.hessian.empty()) AddOuterProduct(group.hessian, own.second + shared, x);
  }
  for (size_t m = 1; k + m <= b.size(); ++m) group.score[k + m - 1] = whole.first[m];
  // Comes after the loop because lambda_slope has to cover the whole group. An empty Hessian means
  // that none is wanted.
  if (!group.hessian.empty()) AddGroupHessian(group.hessian, whole, lambda_slope);
  return log_likelihood;
}

}  // namespace rorode
