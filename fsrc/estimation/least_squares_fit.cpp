/*
 * Runs least squares on an estimation sample and turns a status that rules out a fit into a
 * message that ends the command. TryLeastSquares only computes, and leaves the status in the fit.
 * RequireLeastSquares then judges that status, and FitLeastSquares does the one after the other.
 */
#include "estimation/least_squares_fit.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/prepared_moments.h"

namespace rorode {
namespace {

// The constant is known by its name alone; its values are not looked at.
bool IsOne(const Series& series) { return series.name() == "ONE"; }

void WriteAndTrace(Engine& engine, std::string_view line) {
  engine.out().WriteOutputLine(line);
  engine.out().trace().WriteTraceLine(line);
}

// Both name and values must agree, so two different series under one name pass. A y that is the
// constant is let through even with ONE among the regressors.
void RequireDistinctSides(Engine& engine, const EstimationSample& sample) {
  const Series& y = sample.y();
  const auto is_y = [&](const Series& x) {
    return x.name() == y.name() && std::ranges::equal(x, y);
  };
  if (IsOne(y) || std::ranges::none_of(sample.x, is_y)) return;
  Fail(engine, Message::InvalidRegression,
       format::Text("('Invalid regression. ',A8,' is on both LHS and RHS.')", y.name()));
}

// Names every regressor without variation but the constant, before the command ends. The mean
// serves as the value printed, since a variable that does not vary equals its mean.
[[noreturn]] void FailConstantRegressors(Engine& engine, const SeriesList& x,
                                         const LeastSquaresFit& fit) {
  for (const size_t j : fit.without_variation) {
    if (IsOne(x[j])) continue;
    ReportNumberedMessage(engine, Message::ConstantRegressor,
                          format::Text("('Variable ',A8,' always =',F12.5,'. No variation!')",
                                       x[j].name(), fit.means[j]));
  }
  WriteAndTrace(engine, "Regression cannot be computed. Collinearity");
  Fail(engine, Message::RegressorsCollinear);
}

// The message is already out when the loop ends, so the command is abandoned without a second one.
[[noreturn]] void FailCollinear(Engine& engine, const SeriesList& x, const LeastSquaresFit& fit) {
  ReportNumberedMessage(engine, Message::RegressorsCollinear);
  for (const size_t j : fit.without_variation) {
    if (IsOne(x[j])) continue;
    ReportNumberedMessage(
        engine, Message::RegressorHasNoVariation,
        format::Text("('Variable ',A8,' has no variation. No regression.')", x[j].name()));
  }
  AbandonCommand();
}

}  // namespace

LeastSquaresFit TryLeastSquares(const EstimationSample& sample) {
  return ComputeLeastSquares({.x = ViewsOf(sample.x),
                              .y = sample.y().values(),
                              .weights = sample.weights.values(),
                              .y_may_be_constant = IsOne(sample.y())});
}

LeastSquaresFit TryLeastSquares(Engine& engine, const EstimationSample& sample) {
  std::vector<VectorView> columns = ViewsOf(sample.x);
  // y must come last: `last_sum` is used below as the sum of y.
  columns.push_back(sample.y().values());
  const std::optional<PreparedMoments::Prepared> prepared =
      engine.table<PreparedMoments>().Take(columns);
  // Prepared moments serve only an unweighted sample, as the fit below is given no weights.
  if (!prepared || sample.weighted()) return TryLeastSquares(sample);
  LeastSquaresFit fit = ComputeLeastSquares({.x = ViewsOf(sample.x),
                                             .y = sample.y().values(),
                                             .y_may_be_constant = IsOne(sample.y()),
                                             .moments = &prepared->moments});
  // Set by hand here, as only the prepared moments supply it.
  fit.y_sum = prepared->last_sum;
  return fit;
}

void RequireLeastSquares(Engine& engine, const EstimationSample& sample, const LeastSquaresFit& fit,
                         OnPerfectFit on_perfect_fit) {
  using enum LeastSquaresStatus;
  // Comes before the status, because a y that is also a regressor explains itself and could show
  // up as no more than a perfect fit.
  RequireDistinctSides(engine, sample);
  // The cases that call Fail or one of the two helpers need no break, since none of those returns.
  switch (fit.status) {
    case SumOfWeightsAtMostOne:
      // Without weights the sum is the count of the rows, of which there is one or none.
      Fail(engine,
           sample.weighted() ? Message::WeightsSumTooSmall : Message::InsufficientDegreesOfFreedom);
    case NoVariationInY:
      Fail(engine, Message::DependentHasNoVariation);
    case SeveralConstantRegressors:
      FailConstantRegressors(engine, sample.x, fit);
    case FewerObservationsThanRegressors:
      Fail(engine, Message::InsufficientDegreesOfFreedom);
    case Collinear:
      FailCollinear(engine, sample.x, fit);
    case SumOfWeightsBelowRegressors:
      Fail(engine, Message::WeightsSumBelowParameters);
    // Leaves the switch for the caller's choice below, where Accept passes without a word.
    case PerfectFit:
      break;
    case Fitted:
      return;
  }
  if (on_perfect_fit == OnPerfectFit::Fail) Fail(engine, Message::PerfectFit);
  if (on_perfect_fit == OnPerfectFit::Warn) {
    ReportWarning(engine, Message::PerfectFitWarning, "Warning. OLS gives a perfect fit.");
  }
}

// With Warn or Accept the result may be a perfect fit, so such a caller must be ready for
// residuals that are zero but for rounding.
LeastSquaresFit FitLeastSquares(Engine& engine, const EstimationSample& sample,
                                OnPerfectFit on_perfect_fit) {
  LeastSquaresFit fit = TryLeastSquares(engine, sample);
  RequireLeastSquares(engine, sample, fit, on_perfect_fit);
  return fit;
}

}  // namespace rorode
