/*
 * Fits a linear regression whose disturbances follow e(t) = rho e(t-1) + u(t), by generalized
 * least squares. The first fit's residuals supply a starting rho unless the request fixes one.
 * Each trial of rho differences the data, solves least squares on them and takes new residuals
 * from the undifferenced data, from which the next rho can come. Rho is held fixed, iterated,
 * searched over a grid or corrected once from a lagged residual. Each route ends in one conclusion
 * that restates the variance, prints the box and builds the report, which the caller then shows.
 */
#include "linear/regression/ar1_regression.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/parameter_layout.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"
#include "statistics/time_series/autocorrelation.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 47;
constexpr size_t kUsualIterations = 20;
constexpr size_t kIterationsListed = 6;
constexpr size_t kIterationOfOmissionNote = 11;
constexpr double kRhoTolerance = 0.001;

// sqrt(1 - rho²). A rho of 1 or more in size is reported, and 0.99 stands in for it.
double ReportCurrentRho(Engine& engine, double rho) {
  if (std::abs(rho) >= 1) {
    const double stand_in = std::copysign(0.99, rho);
    ReportNumberedMessage(
        engine, Message::Ar1RhoOutOfRange,
        format::Text("('Current Rho =',F8.4,'. using',F5.2,' to compute S2(e).')", rho, stand_in));
    rho = stand_in;
  }
  return std::sqrt(1 - rho * rho);
}

// The rho that maximises the likelihood of given residuals: the root in (-1, 1) of the cubic of
// Beach and MacKinnon (1978).
std::optional<double> MaximumLikelihoodRho(VectorView e) {
  // Needs at least two residuals. For e = (1, 2, 1), n is 3, first 1, later 5, inner 4, products 4
  // and divisor 8, so a = -0.5, b = -2.25 and c = 1.5, and the root returned is about 0.716.
  const double n = e.size();
  const double first = e.front() * e.front();
  const double later = LongDot(e.subspan(1), e.subspan(1));
  const double inner = later - e.back() * e.back();
  const double products = LongDot(e.subspan(1), e.first(e.size() - 1));
  const double divisor = inner * (n - 1);
  const double a = (2 - n) * products / divisor;
  const double b = ((n - 1) * first - (inner + first) * n - later) / divisor;
  const double c = n * products / divisor;
  // Putting rho = z - a/3 removes the square term and leaves z³ + pz + q = 0, which the cosine
  // formula solves when it has three real roots.
  const double p = b - a * a / 3;
  const double q = (2 * a * a / 27 - b / 3) * a + c;
  const double phi = std::acos(q * std::sqrt(27.0) / (2 * p * std::sqrt(-p)));
  // With phi between 0 and pi the cosine lies between -0.5 and 0.5, which picks the middle of the
  // three roots.
  const double rho = -2 * std::sqrt(-p / 3) * std::cos((phi + std::numbers::pi) / 3) - a / 3;
  // A zero divisor or an arccosine out of range ends here as a value that is not finite, and the
  // caller falls back on the Durbin-Watson estimate.
  return std::isfinite(rho) ? std::optional(rho) : std::nullopt;
}

// GLS at one value of rho.
struct Pass {
  double rho = 0;
  double root = 1;  // sqrt(1 - rho²)
  Vector coefficients;
  SymmetricMatrix inverse_moments;
  double sum_of_squares = 0;
  double log_likelihood = 0;
  Vector residuals;            // e(t)
  double lag_coefficient = 0;  // Of e(t-1), when that was a regressor.
};

class Ar1Estimator {
 public:
  // Members are initialised in the order of their declarations, and this relies on it:
  // root_weights_ must precede y_ and x_, which Weighted scales by it, and x_ must precede
  // regressors_, which may copy it. The task and the first fit are held by reference and must
  // outlive the estimator.
  Ar1Estimator(const RegressionTask& task, const Regression& first)
      : task_(task),
        asked_(*task.options.regression),
        root_weights_(SquareRoots(task.weights())),
        y_(Weighted(task.y())),
        x_(Weighted(task.sample.x)),
        regressors_(asked_.hatanaka ? x_ : Weighted(first.fit.score_regressors)),
        first_(first),
        box_(ReportLines::StartFramedBox(0, kBoxWidth)) {}

  Ar1Regression Estimate() && {
    // The Durbin-Watson statistic is roughly 2(1 - rho), so a value of 1.2 gives a start of 0.4.
    const double start = asked_.rho.value_or(1 - DurbinWatson(FirstResiduals()) / 2);
    AddHeading(start);
    // A fixed rho takes precedence over the other routes. Its single pass is not counted as an
    // iteration, so the conclusion prints no iteration line for it.
    if (asked_.rho) return Conclude(Transform(start), start);
    if (asked_.hatanaka) return TakeTwoSteps(start);
    return method() == Algorithm::GridSearch ? SearchGrid() : Iterate(start);
  }

 private:
  Algorithm method() const {
    // The two-step estimator overrides the requested algorithm, because its lagged residual has no
    // value for the first observation, which therefore has to be dropped.
    return asked_.hatanaka ? Algorithm::CochraneOrcutt : task_.options.method.algorithm;
  }
  bool drops_first() const { return method() == Algorithm::CochraneOrcutt; }
  size_t iteration_limit() const {
    const size_t limit = task_.options.settings.maximum_iterations;
    return limit > 0 ? limit : kUsualIterations;
  }

  Vector Weighted(VectorView values) const {
    return root_weights_.empty() ? ToVector(values) : ElementProduct(values, root_weights_);
  }
  SeriesList Weighted(SeriesList list) const {
    if (root_weights_.empty()) return list;
    for (Series& column : list) column = Series(column.name(), Weighted(column.values()));
    return list;
  }
  Vector FirstResiduals() const { return Weighted(first_.fit.residuals); }

  // Prais and Winsten scale the first observation; Cochrane and Orcutt drop it.
  Vector QuasiDifferences(VectorView values, const Pass& pass) const {
    // With rho = 0.6 and a root of 0.8, the values 5, 4, 6 become 4, 1, 3.6, or just 1, 3.6 when
    // the first is dropped. The values must not be empty.
    Vector differences;
    differences.reserve(values.size());
    if (!drops_first()) differences.push_back(pass.root * values.front());
    for (size_t t = 1; t < values.size(); ++t) {
      differences.push_back(values[t] - pass.rho * values[t - 1]);
    }
    return differences;
  }

  double LogLikelihood(const Pass& pass, double sum_of_squares) const {
    // The log of the root is the Jacobian of the transformation: the first observation is scaled
    // by sqrt(1 - rho²), and the later ones enter with a factor of 1.
    return std::log(pass.root) + NormalLogLikelihood(sum_of_squares, task_.sample.SumOfWeights());
  }

  // The first lag of `lagged_residuals`, if they are given, is one more regressor.
  Pass Transform(double rho, VectorView lagged_residuals = {}) const {
    constexpr double kPerfectFit = 1e-10;
    task_.engine.run().ThrowIfStopped();
    Pass pass{rho, ReportCurrentRho(task_.engine, rho)};
    SeriesList x;
    for (const Series& column : regressors_) {
      x.emplace_back(column.name(), QuasiDifferences(column.values(), pass));
    }
    // The slopes, and the coefficient of e(t-1) where that is a regressor.
    ParameterLayout layout{{"", std::vector<ParameterName>(x_.size()), BlockRole::Index}};
    if (!lagged_residuals.empty()) {
      // Row t of the differenced data is paired with e(t-1), so the last residual is left out. The
      // lengths agree only because the first observation is dropped whenever lagged residuals are
      // given.
      x.emplace_back("", ToVector(lagged_residuals.first(y_.size() - 1)));
      layout.blocks.push_back({"", {{"e(t-1)"}}, BlockRole::Lag});
    }
    const Vector y = QuasiDifferences(y_, pass);
    const std::optional<LinearFit> fit = SolveLeastSquares(y, x);
    if (!fit) {
      Fail(task_.engine, Message::RegressorsCollinear, ExitStatus::SingularCovariance);
    }
    // The bound is relative for small y and absolute otherwise: 1e-12 when y'y is 0.01, 1e-10 when
    // it is 400. Having no more rows than regressors counts as a perfect fit too, since no
    // variance could be estimated.
    if (fit->sum_of_squares < kPerfectFit * std::min(LongDot(y, y), 1.0) || y.size() <= x.size()) {
      Fail(task_.engine, Message::PerfectFit, ExitStatus::NoImprovement);
    }
    const ParameterRange slopes = layout.range(BlockRole::Index);
    pass.coefficients = ToVector(slopes.of(fit->coefficients));
    if (layout.has(BlockRole::Lag)) {
      pass.lag_coefficient = layout.range(BlockRole::Lag).of(fit->coefficients)[0];
    }
    // This block comes from the inverse of the full moments, so where e(t-1) was a regressor the
    // covariance of the slopes allows for its coefficient having been estimated as well.
    pass.inverse_moments = SubMatrix(fit->inverse_moments, slopes.first, slopes.count);
    // These residuals are of the undifferenced data and the observed regressors, even where fitted
    // values were used to solve for the coefficients. The next rho and the innovations are
    // computed from them.
    pass.residuals = Residuals(y_, ViewsOf(x_), pass.coefficients);
    // With instruments the fit is judged, as it is reported, by the innovations of the observed
    // regressors: the sum of squares about the fitted values is no measure of it.
    pass.sum_of_squares = is_instrumented() ? Innovations(pass) : fit->sum_of_squares;
    pass.log_likelihood = LogLikelihood(pass, pass.sum_of_squares);
    return pass;
  }

  bool is_instrumented() const {
    // The two-step estimator regresses on the observed variables even after an instrumental first
    // fit, so its own sum of squares serves.
    return !asked_.hatanaka && first_.summary.kind != LeastSquaresKind::Ordinary;
  }

  // u(t) = e(t) - rho e(t-1), e the residuals of the observed regressors.
  double Innovations(const Pass& pass) const {
    const Vector u = QuasiDifferences(pass.residuals, pass);
    return LongDot(u, u);
  }

  Pass Listed(Pass pass) {
    ++iteration_;
    // Iterations 7 to 10 add nothing to the box, and the note appears only once an eleventh is
    // reached.
    if (iteration_ <= kIterationsListed) AddIterationLine(pass.sum_of_squares, pass.log_likelihood);
    if (iteration_ == kIterationOfOmissionNote) box_.AddText("Iterations omitted ...");
    return pass;
  }

  double NextRho(const Pass& pass) const {
    const double from_residuals = 1 - DurbinWatson(pass.residuals) / 2;
    if (method() != Algorithm::Newton) return from_residuals;
    return MaximumLikelihoodRho(pass.residuals).value_or(from_residuals);
  }

  bool IsBetter(const Pass& one, const Pass& other) const {
    // Both comparisons are strict, so on a tie the grid search keeps the earlier rho and the
    // iterations do not turn back.
    return method() == Algorithm::Newton ? one.log_likelihood > other.log_likelihood
                                         : one.sum_of_squares < other.sum_of_squares;
  }

  // Until rho settles, or the fit gets worse.
  Ar1Regression Iterate(double rho) {
    std::optional<Pass> previous;
    while (true) {
      Pass pass = Listed(Transform(rho));
      rho = NextRho(pass);
      // The coefficients belong to pass.rho while the newer rho is reported: a pass at 0.4000
      // whose residuals give 0.4006 ends here and reports 0.4006.
      if (std::abs(rho - pass.rho) < kRhoTolerance) return Conclude(pass, rho);
      // When the fit got worse, the earlier pass is restored together with the rho it was computed
      // at, so the two agree.
      if (previous && IsBetter(*previous, pass)) return Conclude(*previous, previous->rho);
      if (iteration_ >= iteration_limit()) return Conclude(pass, rho);
      previous = std::move(pass);
    }
  }

  // Hatanaka (1974): the coefficient of the lagged residual is the correction to rho.
  Ar1Regression TakeTwoSteps(double rho) {
    const Pass first = Listed(Transform(rho, FirstResiduals()));
    // A start of 0.4 and a coefficient of 0.15 give 0.55. The second pass again includes a lagged
    // residual, now the first pass's, but its coefficient does not change rho further.
    rho += first.lag_coefficient;
    return Conclude(Transform(rho, first.residuals), rho);
  }

  struct Grid {
    double lower, upper, step;
    // Rounding can count one point past the upper end: 0 to 0.5 in steps of 0.3 gives 3 points,
    // the last at 0.6, which SearchGrid stops at.
    size_t points() const { return std::lround((upper - lower) / step) + 1; }
  };

  Grid RequestedGrid() const {
    const Vector& given = task_.options.method.grid;
    if (given.size() < 3) Fail(task_.engine, Message::GridInvalid);
    const Grid grid{given[0], given[1], given[2]};
    // Written as a negated conjunction so that a NaN bound or step fails as well. The least step
    // also keeps the number of points to about 20,000.
    if (!(grid.lower >= -1 && grid.lower <= grid.upper && grid.upper <= 1 && grid.step > 0.0001)) {
      Fail(task_.engine, Message::GridInvalid);
    }
    return grid;
  }

  Ar1Regression SearchGrid() {
    constexpr double kRounding = 1e-9;
    const Grid grid = RequestedGrid();
    box_.AddText("Method = Grid Search over interval");
    box_.AddLine("('Rho =',A6,' to ',A6,' in steps of   ',A6)",
                 format::FormatToFit(grid.lower, 6, 4), format::FormatToFit(grid.upper, 6, 4),
                 format::FormatToFit(grid.step, 6, 4));
    Pass best = Listed(Transform(grid.lower));
    for (size_t point = 1; point < grid.points(); ++point) {
      // Each rho is computed from the lower end rather than by repeated addition, so rounding
      // errors do not build up along the grid.
      const double rho = grid.lower + point * grid.step;
      // The search stops short of 1, where the root would be zero. The small allowance keeps a
      // last point that rounding has put just above the upper end.
      if (rho > 1 - kRounding || rho > grid.upper + kRounding) break;
      if (Pass pass = Listed(Transform(rho)); IsBetter(pass, best)) best = std::move(pass);
    }
    box_.AddText("GLS with optimal rho");
    return Conclude(best, best.rho);
  }

  void AddHeading(double rho) {
    box_.AddText("AR(1) Model:     e(t) = rho * e(t-1) + u(t)");
    box_.AddLine("('Initial value of rho       =',F15.5)", rho);
    if (asked_.rho) {
      box_.AddText("RHO fixed at this value. No iterations done");
    } else {
      const size_t limit = asked_.hatanaka                     ? 1
                           : method() == Algorithm::GridSearch ? RequestedGrid().points()
                                                               : iteration_limit();
      box_.AddLine("('Maximum iterations         =',I15)", limit);
    }
    if (method() == Algorithm::GridSearch) return;
    box_.AddLine("('Method = ',A)", drops_first()                   ? "Cochrane - Orcutt"
                                    : method() == Algorithm::Newton ? "Maximum likelihood"
                                                                    : "Prais - Winsten");
    if (asked_.hatanaka) box_.AddText("Hatanaka 2 step estimator");
  }

  void AddIterationLine(double sum_of_squares, double log_likelihood) {
    box_.AddLine("('Iter=',A,', SS=',A11,', Log-L=',A11)", format::FormatCount(iteration_, 3),
                 format::FormatToFit(sum_of_squares, 11, 3),
                 format::FormatToFit(log_likelihood, 11, 3));
  }

  void PrintConclusion(const Pass& pass, double rho, double innovations, const Regression& result) {
    const auto add = [&](std::string_view label, double value) {
      box_.AddLine("(A21,' =',5X,A15)", label, format::FormatToFit(value, 15, 6));
    };
    const VectorView e = pass.residuals;
    // The differences need a variable of their own, because u is only a view of them. The first
    // observation is left out here under every method.
    const Vector differences = e.subspan(1) - rho * e.first(e.size() - 1);
    const VectorView u = differences;
    const double squares = LongDot(u.subspan(1), u.subspan(1));
    // The three observations that FitAr1 requires leave at least two innovations, so there is at
    // least one pair to correlate. Innovations of zero give a correlation of 0 instead of a
    // division by zero.
    const double correlation =
        squares > 0 ? LongDot(u.subspan(1), u.first(u.size() - 1)) / squares : 0;
    add("Final value of Rho", rho);
    if (iteration_ > 0) AddIterationLine(innovations, result.summary.log_likelihood);
    add("Durbin-Watson:   e(t)", DurbinWatson(e));
    add("Std. Deviation:  e(t)", result.summary.s);
    add("Std. Deviation:  u(t)", std::sqrt(result.variance));
    add("Durbin-Watson:   u(t)", 2 * (1 - correlation));
    add("Autocorrelation: u(t)", correlation);
    box_.AddText("N[0,1] used for significance levels");
    box_.AddBoxRule();
    task_.engine.out().FlushReportLines(box_);
  }

  // The innovations are those of the observed regressors, also when instruments stood in for them.
  Ar1Regression Conclude(const Pass& pass, double rho) {
    const double innovations = Innovations(pass);
    // Weights that are left as given count as that many observations, as in least squares.
    const VectorView weights = task_.weights();
    // A dropped observation takes its weight out of the degrees of freedom. With weights that sum
    // to 100, a first weight of 1 and 3 regressors, they are 96 when it is dropped and 97 when it
    // is kept.
    const double dropped = !drops_first() ? 0 : weights.empty() ? 1 : weights.front();
    const double degrees = task_.sample.SumOfWeights() - dropped - x_.size();
    LinearFit fit{pass.coefficients, first_.fit.score_regressors, pass.inverse_moments};
    ComputeResiduals(fit, task_.y(), task_.sample.x, task_.weights());

    const bool is_ordinary = first_.summary.kind == LeastSquaresKind::Ordinary;
    Regression result = Summarize(
        task_, std::move(fit),
        is_ordinary ? LeastSquaresKind::Generalized : LeastSquaresKind::InstrumentalGls, x_.size());
    // From here on the GLS figures replace what Summarize derived from the residuals of the
    // undifferenced data, so these lines must follow it.
    result.variance = innovations / degrees;
    result.covariance = result.variance * pass.inverse_moments;
    // The standard deviation of e(t) is that of u(t) over sqrt(1 - rho²): 0.8 with rho = 0.6 gives
    // 1. The root is computed again only if rho has moved since the pass, which also avoids
    // reporting the same rho out of range twice.
    result.summary.s = std::sqrt(result.variance) /
                       (rho == pass.rho ? pass.root : ReportCurrentRho(task_.engine, rho));
    result.summary.log_likelihood = LogLikelihood(pass, innovations);
    result.summary.shows_likelihood = false;
    PrintConclusion(pass, rho, innovations, result);

    ModelReport report = Describe(task_, result, "Regr-AR1");
    report.table.linear_observations.reset();
    report.scalars.rho = rho;
    report.scalars.degfrdm = degrees;
    report.statistics = {{"DrbnWtsn", DurbinWatson(pass.residuals)},
                         {"s.d.u(t)", std::sqrt(result.variance)}};
    return {std::move(result), std::move(report)};
  }

  const RegressionTask& task_;
  const RegressionOptions& asked_;
  // The data are multiplied by the square roots of the weights before they are differenced.
  Vector root_weights_;
  Vector y_;
  SeriesList x_;
  SeriesList regressors_;  // x_, or for 2SLS its first-stage fitted values.
  const Regression& first_;
  ReportLines box_;
  size_t iteration_ = 0;
};

}  // namespace

Ar1Regression FitAr1(const RegressionTask& task, const Regression& first) {
  // Fewer observations would leave the innovations without a lagged pair for their
  // autocorrelation.
  if (task.sample.size() < 3) Fail(task.engine, Message::InsufficientDegreesOfFreedom);
  // Gaps do not stop the fit: differencing takes neighbouring rows of the sample as t-1 and t,
  // however far apart they lie in the data.
  WarnOfGapsInSeries(task.engine, task.sample.y().name(), task.sample.rows);
  return Ar1Estimator(task, first).Estimate();
}

}  // namespace rorode
