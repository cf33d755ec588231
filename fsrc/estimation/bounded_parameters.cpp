/*
 * Fits a likelihood over unbounded working parameters and returns the fit in the bounded ones.
 * Start values go through ln or atanh, the search sees a wrapper that maps each trial point back
 * and scales the scores by the chain rule, and the estimates with their covariance are mapped back
 * last. The same list of transformed places must serve all three steps.
 */
#include "estimation/bounded_parameters.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/messages.h"
#include "criteria/delta_method.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// A bounded parameter, and its derivative in the unbounded one.
struct Restored {
  size_t place = 0;
  double value = 0;
  double slope = 0;
};

std::vector<Restored> Restore(const BoundedParameters& bounded, VectorView working) {
  std::vector<Restored> restored;
  for (const size_t j : bounded.scales) {
    restored.push_back({j, std::exp(working[j]), std::exp(working[j])});
  }
  for (const size_t j : bounded.correlations) {
    // The slope equals 1 minus the squared correlation: at a correlation of 0.6 it is 0.64.
    restored.push_back({j, std::tanh(working[j]), std::pow(std::cosh(working[j]), -2)});
  }
  return restored;
}

class UnboundedLikelihood : public Likelihood {
 public:
  // The natural likelihood is held by reference and must outlive this one.
  UnboundedLikelihood(const Likelihood& natural, BoundedParameters bounded)
      : Likelihood(natural.units(), natural.parameter_count()),
        natural_(natural),
        bounded_(std::move(bounded)) {}

  TileFunction At(VectorView working) const override {
    const std::vector<Restored> restored = Restore(bounded_, working);
    const auto b = std::make_shared<Vector>(ToVector(working));
    for (const Restored& parameter : restored) (*b)[parameter.place] = parameter.value;
    // The function shares ownership of b, so the parameters given to the natural likelihood live
    // as long as the function and its copies.
    return [b, restored, fill = natural_.At(*b)](Tile& tile) {
      // Only the scores get the chain rule below, so the gradient is emptied before the fill.
      tile.gradient = {};
      fill(tile);
      for (const Restored& parameter : restored) {
        Scale(tile.scores[parameter.place], parameter.slope);
      }
    };
  }

 private:
  const Likelihood& natural_;
  BoundedParameters bounded_;
};

BoundedParameters Unrestricted(BoundedParameters bounded, const RestrictedStart& start) {
  const auto is_restricted = [&](size_t j) {
    // With constraints, no parameter is transformed; otherwise only those that are fixed or share
    // a label with another are left as they are.
    return start.constraints || start.is_fixed(j) ||
           std::ranges::count(start.rules, start.rules[j].label, &ParameterRule::label) > 1;
  };
  std::erase_if(bounded.scales, is_restricted);
  std::erase_if(bounded.correlations, is_restricted);
  return bounded;
}

}  // namespace

Fit FitWithinBounds(Engine& engine, const FitRequest& request, const EstimationSample& sample,
                    const Likelihood& likelihood, RestrictedStart start,
                    const BoundedParameters& bounded) {
  const BoundedParameters transformed = Unrestricted(bounded, start);
  for (const size_t j : transformed.scales) {
    // Negated so that a NaN is refused too. A scale left untransformed is not tested here. A start
    // of 2 becomes 0.693.
    if (!(start.values[j] > 0)) Fail(engine, Message::SigmaNonpositive);
    start.values[j] = std::log(start.values[j]);
  }
  for (const size_t j : transformed.correlations) {
    if (!(std::abs(start.values[j]) < 1)) Fail(engine, Message::CorrelationOutOfRange);
    start.values[j] = std::atanh(start.values[j]);
  }
  FitRequest search = request;
  search.Prefer(SearchMethod::Bfgs);
  Fit fit = FitByMaximumLikelihood(engine, search, sample,
                                   UnboundedLikelihood(likelihood, transformed), start);
  // Restore copies the values and slopes before the first pass, so replacing fit inside the loop
  // does not disturb them.
  for (const auto& [place, value, slope] : Restore(transformed, fit.estimates)) {
    fit = Reparameterized(std::move(fit), place, value, slope);
  }
  return fit;
}

}  // namespace rorode
