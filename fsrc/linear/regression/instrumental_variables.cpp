/*
 * Estimates a linear equation by two-stage least squares, by limited information maximum
 * likelihood (LIML) or by the jackknife (JIVE). Each method builds its own instruments from the
 * regressors x and the exogenous variables z, solves for the coefficients, and then takes
 * residuals from x itself, not from the instruments. The fit goes to Summarize, which makes the
 * Regression that is returned. FitJackknife begins with a full FitTwoStage and so shares its
 * instrument checks, while FitLiml has its own test of identification.
 */
#include "linear/regression/instrumental_variables.h"

#include <algorithm>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "estimation/least_squares_fit.h"
#include "estimation/optimize.h"
#include "numerics/cross_products.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// s² is e'e/n, unless ;DFC asks for n - K.
size_t DegreesUsed(const RegressionTask& task) {
  // With e'e = 192, n = 100 and K = 4, the variance is 1.92 without the correction and 192/96 = 2
  // with it.
  return task.options.covariance.degrees_of_freedom_correction ? task.sample.x.size() : 0;
}

// Being noreturn, it lets callers dereference an optional right after the test that leads here.
[[noreturn]] void FailInstruments(Engine& engine) {
  Fail(engine, Message::InstrumentsInsufficient, ExitStatus::SingularCovariance);
}

// The reduced form of y, whose failure says what is wrong with the instruments.
void CheckInstruments(const RegressionTask& task) {
  // The order condition: at least as many instruments as regressors. Equal numbers pass.
  if (task.sample.z.size() < task.sample.x.size()) FailInstruments(task.engine);
  const EstimationSample reduced_form = task.sample.WithEquation(task.sample.y(), task.sample.z);
  const LeastSquaresFit fit = TryLeastSquares(reduced_form);
  // Kept as a lambda so that the same check can run with or without the exit status around it. A y
  // that the instruments fit perfectly is accepted, as that is no defect of theirs.
  const auto require = [&] {
    RequireLeastSquares(task.engine, reduced_form, fit, OnPerfectFit::Accept);
  };
  // Least squares without coefficients fail, as a singular matrix.
  if (!fit.has_coefficients()) FailingWith(ExitStatus::SingularCovariance, require);
  require();
}

// What the regression on z leaves of each column. Nothing if z is collinear.
std::optional<SeriesList> Partialled(SeriesList columns, const SeriesList& z, VectorView weights) {
  // Regression on no variables leaves a column as it is, so this is a valid result and not a
  // failure.
  if (z.empty()) return columns;
  for (Series& column : columns) {
    std::optional<LinearFit> fit = SolveLeastSquares(column.values(), z, weights);
    if (!fit) return std::nullopt;
    column = Series(column.name(), std::move(fit->residuals));
  }
  return columns;
}

// ---- LIML

SeriesList Union(SeriesList list, const SeriesList& more) {
  for (const Series& column : more) {
    // A variable in both lists is taken once; twice would make the set collinear and the
    // regressions on it fail.
    if (!IsAmong(column, list)) list.push_back(column);
  }
  return list;
}

// The least variance ratio: the smallest root of |W0 - lambda W1| = 0.
std::optional<double> SmallestRoot(const SymmetricMatrix& w0, const SymmetricMatrix& w1) {
  // With W1 = LL', the roots are the eigenvalues of L^-1 W0 L^-T, a symmetric problem. For single
  // numbers W0 = 6 and W1 = 4, L is 2 and the root 6/4 = 1.5. A singular W1 gives no root.
  const std::optional<Cholesky> factor = Cholesky::Of(w1, kSingularTolerance);
  if (!factor) return std::nullopt;
  const Matrix whitening = InvertLowerTriangular(factor->lower());
  // Taking the last value relies on the eigenvalues coming in descending order.
  return EigenSymmetricJacobi(SandwichProduct(whitening, w0)).values.back();
}

struct KClass {
  // A root of 1 makes the k-class estimator two-stage least squares.
  double root = 1;
  SeriesList residuals;  // Of the endogenous regressors on all exogenous variables.
};

KClass EstimateLimlRoot(Engine& engine, const SeriesList& y_and_endogenous,
                        const SeriesList& included, const SeriesList& exogenous) {
  constexpr double kRounding = 1e-8;
  const std::optional<SeriesList> on_all = Partialled(y_and_endogenous, exogenous, {});
  const std::optional<SeriesList> on_included = Partialled(y_and_endogenous, included, {});
  const std::optional<double> root =
      on_all && on_included
          ? SmallestRoot(CrossProducts(ViewsOf(*on_included)), CrossProducts(ViewsOf(*on_all)))
          : std::nullopt;
  if (!root)
    Fail(engine, Message::LimlRefused, "Singular moment matrix for Xj, X or Yj. Check model spec");
  // The included variables are among the exogenous ones, so residuals on all of them cannot be
  // larger and the root is at least 1 in exact arithmetic. A root of 0.999999995 therefore counts
  // as rounding and is raised to 1 below, while 0.99 is refused. The negated form refuses NaN as
  // well.
  if (!(*root > 1 - kRounding)) {
    Fail(engine, Message::LimlRefused, "Problem with model spec. Smallest root is < or = 1.");
  }
  // The first column is y, which is skipped so that residuals[j] belongs to endogenous regressor
  // j.
  return {std::max(*root, 1.0), SeriesList(on_all->begin() + 1, on_all->end())};
}

// ---- JIVE

struct JackknifeEstimates {
  Vector coefficients;
  SymmetricMatrix covariance;
};

// Each observation's first-stage prediction from all the others: (fitted - h x) / (1 - h).
std::optional<SeriesList> LeaveOneOut(const SeriesList& x, const SeriesList& z,
                                      VectorView weights) {
  // Run just for the inverse moments of z, which do not depend on the column being fitted, so the
  // first regressor will do.
  const std::optional<LinearFit> any_fit = SolveLeastSquares(x.front().values(), z, weights);
  std::optional<SeriesList> fitted = FirstStageFittedValues(x, z, weights);
  if (!any_fit || !fitted) return std::nullopt;
  const Vector h = Leverages(z, any_fit->inverse_moments, weights);
  // At a leverage of 1 the observation determines its own fit, and the division by 1 - h below
  // would break down.
  if (std::ranges::max(h) > 1 - 1e-10) return std::nullopt;
  for (size_t j = 0; j < x.size(); ++j) {
    Vector values(h.size());
    for (size_t i = 0; i < h.size(); ++i) {
      // A fitted value of 5 with leverage 0.2 and an x of 9 gives (5 - 1.8)/0.8 = 4, without
      // fitting again for each observation.
      values[i] = ((*fitted)[j][i] - h[i] * x[j][i]) / (1 - h[i]);
    }
    (*fitted)[j] = Series(x[j].name(), std::move(values));
  }
  return fitted;
}

JackknifeEstimates SolveJackknife(const RegressionTask& task, VectorView y, const SeriesList& x,
                                  const SeriesList& z, const RobustChoice& sandwich) {
  const VectorView weights = task.weights();
  const std::optional<SeriesList> predicted = LeaveOneOut(x, z, weights);
  // The fit of y on the predictions is thrown away; it serves to detect predictions that are
  // collinear.
  if (!predicted || !SolveLeastSquares(y, *predicted, weights)) FailInstruments(task.engine);
  // The cross product of predictions and x is not symmetric, hence the general inverse.
  const std::optional<Matrix> inverse =
      InvertMatrix(CrossProducts(ViewsOf(*predicted), ViewsOf(x), weights));
  if (!inverse) FailInstruments(task.engine);
  LinearFit fit{*inverse * ColumnProducts(ViewsOf(*predicted), y, weights), *predicted};
  // Must come before the covariance, whose middle part is formed from these residuals.
  ComputeResiduals(fit, y, x, weights);
  return {fit.coefficients, SandwichProduct(*inverse, RobustMeat(fit, weights, sandwich))};
}

// Residuals that vanish mean that y lies in the span of the regressors, which least squares on them
// judges as it does for REGRESS; as there, the fit is then exact and has no standard errors.
bool FitsExactly(const RegressionTask& task, const LinearFit& fit) {
  constexpr double kScreen = 1e-20;
  // A cheap screen: the second regression is run just when the residuals are negligible beside y.
  // For y'y = 1e6 the limit is 1e-14.
  if (fit.sum_of_squares > kScreen * LongDot(task.y(), task.y())) return false;
  return TryLeastSquares(task.sample).status == LeastSquaresStatus::PerfectFit;
}

}  // namespace

Regression FitTwoStage(const RegressionTask& task) {
  CheckInstruments(task);
  std::optional<LinearFit> fit =
      SolveTwoStage(task.y(), task.sample.x, task.sample.z, task.weights());
  if (!fit) FailInstruments(task.engine);
  if (FitsExactly(task, *fit)) {
    ReportWarning(task.engine, Message::PerfectFitWarning, "Warning. 2SLS gives a perfect fit.");
    // Replaces what rounding left by exact zeros before Summarize sees the fit.
    fit->sum_of_squares = 0;
    std::ranges::fill(fit->residuals, 0.0);
  }
  Regression regression =
      Summarize(task, std::move(*fit), LeastSquaresKind::TwoStage, DegreesUsed(task));
  CorrectCovariance(task, regression);
  return regression;
}

// The endogenous regressors must be the first endogenous_count columns of x; the rest are taken as
// exogenous.
Regression FitLiml(const RegressionTask& task, size_t endogenous_count) {
  const SeriesList& x = task.sample.x;
  if (task.options.variables.lhs.front().is_one()) {
    Fail(task.engine, Message::LimlRefused, "Y cannot be ONE in this LIML context.");
  }
  const SeriesList endogenous(x.begin(), x.begin() + endogenous_count);
  const SeriesList included(x.begin() + endogenous_count, x.end());
  const SeriesList exogenous = Union(included, task.sample.z);
  // The included regressors count on both sides, so this asks for at least as many excluded
  // instruments as endogenous regressors.
  if (exogenous.size() < x.size()) {
    Fail(task.engine, Message::LimlRefused,
         "Model is not identified. #excl.exog must be > # incl endog.");
  }
  const KClass k_class =
      EstimateLimlRoot(task.engine, Joined({task.sample.y()}, endogenous), included, exogenous);

  // The k-class estimator is instrumental variables with X - k MX, and M annihilates the included
  // exogenous regressors.
  SeriesList instruments = x;
  for (size_t j = 0; j < endogenous_count; ++j) {
    // With a root of 1 this is the first-stage fitted value. The exogenous columns keep their own
    // values.
    instruments[j] =
        Series(x[j].name(), x[j].values() - k_class.root * k_class.residuals[j].values());
  }
  // The product is symmetric in theory because M is, and taking the symmetric part removes the
  // rounding differences that the symmetric inverse does not expect.
  const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(
      SymmetricPart(CrossProducts(ViewsOf(instruments), ViewsOf(x), {})), kSingularTolerance);
  if (!inverse) Fail(task.engine, Message::CovarianceSingular);
  LinearFit fit{*inverse * ColumnProducts(ViewsOf(instruments), task.y()), instruments, *inverse};
  ComputeResiduals(fit, task.y(), x);
  Regression regression =
      Summarize(task, std::move(fit), LeastSquaresKind::LimitedInformation, DegreesUsed(task));
  // The second number counts the overidentifying restrictions: 6 exogenous variables for 4
  // regressors leave 2.
  regression.summary.liml = {k_class.root, exogenous.size() - x.size()};
  return regression;
}

// ;IJIVE is the same fit: partialling out regressors that stay among the instruments changes
// neither the leverages nor the other coefficients.
Regression FitJackknife(const RegressionTask& task) {
  Regression regression = FitTwoStage(task);
  // An exact fit has no residuals from which to form a sandwich, so the two-stage result stands.
  if (regression.is_perfect()) return regression;
  // A sandwich covariance is used even if none was requested, with the default choice and variant
  // 0.
  RobustChoice sandwich = RequestedSandwich(task).value_or(RobustChoice{});
  sandwich.hc_variant = 0;
  JackknifeEstimates estimates =
      SolveJackknife(task, task.y(), task.sample.x, task.sample.z, sandwich);

  LinearFit fit = std::move(regression.fit);
  fit.coefficients = std::move(estimates.coefficients);
  // The fit still holds the two-stage residuals; without this step the summary would describe the
  // wrong coefficients.
  ComputeResiduals(fit, task.y(), task.sample.x, task.weights());
  regression = Summarize(task, std::move(fit), LeastSquaresKind::TwoStage, DegreesUsed(task));
  // Has to follow Summarize, which builds a new Regression and would overwrite it.
  regression.covariance = std::move(estimates.covariance);
  NoteSandwich(regression, sandwich);
  return regression;
}

ReportLines InstrumentList(const RegressionTask& task) {
  ReportLines lines;
  lines.AddText(task.options.regression->jackknife == JackknifeIv::None
                    ? "Instrumental Variables:"
                    : "Instrumental Variables using JIVE (jackknife):");
  // Prints six names to a line, each eight characters wide.
  lines.AddLine("(6(A8,2X))", NamesOf(task.sample.z));
  return lines;
}

}  // namespace rorode
