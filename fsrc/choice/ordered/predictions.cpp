/*
 * Evaluates a fitted ordered model at one vector of input values and lists what it predicts.
 * OrderedModel::Inputs names the variables and OrderedModel::At reads their values in the same
 * order, so a change to one needs the matching change in the other. ListOrderedPredictions wraps
 * At as a function that returns outcome probabilities, and ListOrderedOutcomes turns such
 * probabilities into the columns of the listing, whichever model they come from.
 */
#include "choice/ordered/predictions.h"

#include <algorithm>
#include <cmath>

#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// Hands out the values of a model's inputs in their order.
class InputReader {
 public:
  explicit InputReader(VectorView values) : rest_(values) {}

  // The argument rest_.subspan(count) is computed before the exchange, so the caller gets the
  // front of the old view while rest_ moves past it. At least `count` values must be left.
  VectorView Next(size_t count) { return std::exchange(rest_, rest_.subspan(count)).first(count); }
  double Next(const FittedIndex& index) {
    return Dot(Next(index.variables.size()), index.coefficients);
  }

 private:
  VectorView rest_;
};

}  // namespace

Vector ThresholdsAt(VectorView levels, VectorView slopes, VectorView w) {
  Vector thresholds = ToVector(levels);
  for (size_t j = 0; j < thresholds.size() && !w.empty(); ++j) {
    // With more slopes than covariates, each threshold has its own set: for two covariates and six
    // slopes, threshold 2 reads slopes 4 and 5. Otherwise all thresholds share the set at offset
    // 0.
    const VectorView d = slopes.subspan(slopes.size() > w.size() ? j * w.size() : 0, w.size());
    thresholds[j] =
        std::exp(std::clamp(levels[j] + Dot(d, w), -kLargestLogThreshold, kLargestLogThreshold));
  }
  return thresholds;
}

size_t OrderedModel::Point::MostProbable() const {
  return static_cast<size_t>(std::ranges::max_element(probabilities) - probabilities.begin());
}

double OrderedModel::Point::MeanOutcome() const {
  double sum = 0;
  for (size_t j = 1; j < probabilities.size(); ++j) {
    sum += static_cast<double>(j) * probabilities[j];
  }
  // Dividing by the total gives the mean given the probit outcome when the probabilities are
  // joint: 0.2, 0.1, 0.1 give 0.3 / 0.4 = 0.75. A zero sum returns 0 and avoids 0 / 0.
  return sum > 0 ? sum / Sum(probabilities) : 0;
}

TermList OrderedModel::Inputs() const {
  TermList inputs = Joined(Joined(index.variables, variance.variables), threshold_slopes.variables);
  if (stratum) inputs.push_back(*stratum);
  if (!probit) return inputs;
  inputs = Joined(inputs, probit->index.variables);
  if (probit->role != ProbitRole::ZeroInflation) inputs.push_back(probit->dependent);
  return inputs;
}

std::optional<OrderedModel::Point> OrderedModel::At(VectorView inputs) const {
  InputReader read(inputs);
  Point point{read.Next(index)};
  const double precision =
      std::exp(-std::clamp(read.Next(variance), -kLargestLogScale, kLargestLogScale));
  const VectorView w = read.Next(threshold_slopes.variables.size());
  const size_t free = outcomes - 2;
  const double first_level =
      stratum ? (std::floor(read.Next(1)[0]) - 1) * static_cast<double>(free) : 0;
  // The negated test also rejects NaN, and it must precede the cast to size_t. With 5 outcomes and
  // 6 levels, `free` is 3: stratum 2 starts at level 3 and passes, stratum 3 would start at 6 and
  // yields nothing.
  if (!(first_level >= 0 && first_level <= static_cast<double>(levels.size() - free))) return {};
  point.thresholds =
      ThresholdsAt(VectorView(levels).subspan(static_cast<size_t>(first_level), free),
                   threshold_slopes.coefficients, w);

  const double zg = probit ? read.Next(probit->index) : 0;
  const bool inflated = probit && probit->role == ProbitRole::ZeroInflation;
  // The short circuit matters: the probit's outcome is read only when Inputs() has listed it, so
  // not without a probit or under zero inflation.
  const bool one = !probit || inflated || read.Next(1)[0] > 0.5;
  if (!one && probit->role == ProbitRole::Selection) return {};
  for (size_t j = 0; j < outcomes; ++j) {
    const Interval limits = OutcomeLimits(point.thresholds, j).Less(point.index).Times(precision);
    const Interval side = one ? Interval::Below(zg) : Interval::Above(zg);
    // `side` bounds the negative of the probit's disturbance, which is below zg when the outcome
    // is one. That change of sign is why rho is passed negated.
    point.probabilities.push_back(probit ? NormalRectangle(limits, side, -probit->rho).value
                                         : ProbabilityOf(link, limits).value);
  }
  // A zero arises in the inactive regime too, with probability P(d = 0), which completes the sum
  // of the joint probabilities to 1.
  if (inflated) point.probabilities.front() += StandardNormalCdf(-zg);
  return point;
}

void ListOrderedOutcomes(Engine& engine, const ModelOptions& options, const Term& outcome,
                         const TermList& inputs, const OutcomeProbabilitiesAt& probabilities) {
  const auto predict = [&](const ListedObservation& observation) -> Prediction {
    std::optional<Vector> p = probabilities(observation.x);
    if (!p) return {.status = Prediction::Status::NotSelected};
    const OrderedModel::Point point{.probabilities = std::move(*p)};
    const size_t best = point.MostProbable();
    // A missing outcome becomes -1, which fails the range test below and leaves its probability
    // empty.
    const double y = observation.y.value_or(-1);
    const bool known = y >= 0 && y < static_cast<double>(point.probabilities.size());
    return {
        .predicted = static_cast<double>(best),
        .fourth = point.MeanOutcome(),
        .fifth = known ? std::optional(point.probabilities[static_cast<size_t>(y)]) : std::nullopt,
        .third = point.probabilities[best]};
  };
  ListPredictedValues(engine, options,
                      {.dependent = outcome,
                       .inputs = inputs,
                       .predict = predict,
                       .last_headings = "  Sum i*Pi P(actualY)",
                       .first_headings = "Observed Y   Predicted Y   Pr(pred. Y)"});
}

void ListOrderedPredictions(Engine& engine, const ModelOptions& options,
                            const OrderedModel& fitted) {
  // The listing is of the ordered equation by itself, whatever the probit's observed outcome.
  OrderedModel model = fitted;
  const bool observes_probit = model.probit && model.probit->role != ProbitRole::ZeroInflation;
  // Leaves the probit's index empty and rho at 0, but keeps its role and dependent, so At still
  // reads the outcome and still skips the unselected.
  if (observes_probit) *model.probit = {model.probit->role, model.probit->dependent};
  ListOrderedOutcomes(engine, options, model.outcome, model.Inputs(),
                      [&](VectorView x) -> std::optional<Vector> {
                        std::optional<OrderedModel::Point> point = model.At(x);
                        if (!point) return std::nullopt;
                        Vector& p = point->probabilities;
                        // With zg = 0 and rho = 0 each probability is half of the ordered
                        // equation's own: 0.5, 0.3, 0.2 arrive as 0.25, 0.15, 0.1, and the
                        // division by 0.5 restores them.
                        if (observes_probit) p = p / Sum(p);
                        return std::move(p);
                      });
}

}  // namespace rorode
