/*
 * Turns a held probit or logit into the terms that correct a regression for selection. Observes
 * picks out the observations that have y. At reduces the held equation to one standard normal
 * index through IndexOf, differentiates the log of its probability, and carries the result back to
 * the index of each block by the chain rule.
 */
#include "count_survival/selection/selection_rule.h"

#include <algorithm>

#include "criteria/link.h"
#include "criteria/mixed_likelihood.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

struct NormalIndex {
  double value = 0;
  Vector slopes;
};

// Works from the smaller of P and 1 - P, since Φ⁻¹ loses precision near 1. The slopes are
// dP/dindex over the normal density: P(1 - P)/φ for the outcome itself and -P Pj/φ for another
// outcome j.
NormalIndex OfLogit(Vector indexes, size_t outcome) {
  NormalizeLogTerms(indexes);
  const double p = std::exchange(indexes[outcome], 0);
  const double others = Sum(indexes);
  const double value = p < others ? InverseNormalCdf(p) : -InverseNormalCdf(others);
  indexes[outcome] = -others;
  return {value, -p / StandardNormalDensity(value) * indexes};
}

NormalIndex IndexOf(const SelectionRule& rule, VectorView g, VectorView v) {
  if (rule.is_multinomial()) {
    return OfLogit(Matrix(rule.block_count(), v.size(), ToVector(g)) * v, rule.outcome);
  }
  if (rule.equation.kind == HeldSelectionEquation::Kind::Probit) return {Dot(g, v), {1.0}};
  const NormalIndex index = OfLogit({0, Dot(g, v)}, 1);
  return {index.value, {index.slopes[1]}};
}

}  // namespace

bool SelectionRule::Observes(double z) const {
  return is_multinomial() ? std::round(z) == selected_value() : IsObserved(observed, z);
}

double SelectionRule::selected_value() const {
  return is_multinomial() ? static_cast<double>(outcome) : observed == ObservedWhen::Zero ? 0 : 1;
}

Selectivity SelectionRule::At(VectorView g, VectorView v, double z) const {
  NormalIndex index = IndexOf(*this, g, v);
  const bool one = is_multinomial() || CountsAsOne(observed, z);
  // The first derivative is φ/Φ where z counts as one and -φ/(1 - Φ) where it does not.
  const Derivatives log_probability = LogBernoulli(LinkCdf::Normal, one ? 1 : 0, index.value);
  index.slopes *= log_probability.second;
  return {log_probability.first, -log_probability.second, std::move(index.slopes)};
}

}  // namespace rorode
