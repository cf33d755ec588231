#include "estimation/two_step.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "criteria/link.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using Kind = HeldSelectionEquation::Kind;

// The derivatives, in the first step's index, of its prediction and of its ln L.
struct FirstStepSlopes {
  double prediction;
  double log_likelihood;
};

FirstStepSlopes SlopesAt(const HeldSelectionEquation& held, double y, double index) {
  if (held.kind == Kind::Linear) return {1, (y - index) / held.residual_variance};
  if (held.kind == Kind::Poisson) return {std::exp(index), y - std::exp(index)};
  const LinkCdf link = held.kind == Kind::Probit ? LinkCdf::Normal : LinkCdf::Logistic;
  return {Cdf(link, index).first, LogBernoulli(link, y, index).first};
}

bool IsSingleIndex(const HeldSelectionEquation* held) {
  return held && held->kind != Kind::MultinomialLogit && held->kind != Kind::BivariateProbit;
}

}  // namespace

std::optional<SymmetricMatrix> TwoStepCovariance(Engine& engine, const TwoStepRequest& request,
                                                 const EstimationSample& sample,
                                                 const SecondStep& second) {
  const HeldSelectionEquation* const held = FindHeldEquation(engine);
  const TermList& rhs = request.regressors;
  const auto variable = LookupVariable(engine, request.predicted);
  const auto predicted = variable ? std::ranges::find(rhs, Term(*variable)) : rhs.end();
  const auto position = static_cast<size_t>(predicted - rhs.begin());
  if (!IsSingleIndex(held) || predicted == rhs.end() || position >= second.estimates.size()) {
    ReportNumberedMessage(engine, Message::BadTwoStep);
    return std::nullopt;
  }

  const SeriesList z = GatherSeries(engine, sample, held->regressors);
  const Series first_y = GatherSeries(engine, sample, held->dependent);
  Matrix c(second.scores.size(), z.size());
  Matrix r = c;
  const auto missing = [&](double value) { return engine.data().IsMissingValue(value); };
  // Only the rows that the first step was fitted to have its score; the others, outside its
  // sample, enter only through the prediction.
  std::vector<bool> in_first_step;
  if (const RowList* rows = RowsOfHeldFit(engine, *held)) {
    in_first_step.assign(engine.data().rows(), false);
    for (const size_t row : *rows) {
      if (row < in_first_step.size()) in_first_step[row] = true;
    }
  }
  const auto has_first_step_score = [&](size_t i) {
    const size_t row = sample.rows[i];
    if (in_first_step.empty()) return !missing(first_y[i]);
    return row < in_first_step.size() && in_first_step[row];
  };
  for (size_t i = 0; i < sample.size(); ++i) {
    const Vector score = ObservationOf(second.scores, i);
    const Vector z_i = ObservationOf(z, i);
    // A row that the first step could not use has no first-step score, and one without its
    // regressors no prediction either: the missing code would enter the sums as a value.
    if (std::ranges::any_of(z_i, missing)) continue;
    const FirstStepSlopes slopes = SlopesAt(*held, first_y[i], IndexOf(z, held->coefficients, i));
    const double through_regressor = second.residual[i] * second.estimates[position];
    AddOuterProduct(c, sample.weight(i) * through_regressor * slopes.prediction, score, z_i);
    if (has_first_step_score(i)) {
      AddOuterProduct(r, sample.weight(i) * slopes.log_likelihood, score, z_i);
    }
  }
  return MurphyTopelCovariance(held->covariance, second.covariance, c, r);
}

SymmetricMatrix MurphyTopelCovariance(const SymmetricMatrix& v1, const SymmetricMatrix& v2,
                                      const Matrix& c, const Matrix& r) {
  const SymmetricMatrix middle =
      SandwichProduct(c, v1) - 2 * SymmetricPart(TimesTranspose(c * v1, r));
  return v2 + SandwichProduct(v2, middle);
}

}  // namespace rorode
