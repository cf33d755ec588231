// SURE and 3SLS for equations that each have their own regressors.
#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/system_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/linear_restrictions.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/model_report.h"
#include "format/fitted_numbers.h"
#include "linear/plain_sample.h"
#include "linear/systems/stacked_system.h"
#include "linear/systems/sure.h"
#include "linear/variance/balanced_panel.h"
#include "matrix/display.h"
#include "numerics/cross_products.h"
#include "numerics/probability/normal.h"
#include "statistics/time_series/autocorrelation.h"

namespace rorode {
namespace {

// With this limit Iterate returns after one GLS step, whatever the change, and the fit counts as
// converged.
constexpr size_t kLimitForTwoSteps = 1;
// A limit of exactly 99 is a switch and not a count: Iterate then keeps the separate fits and
// takes no GLS step, though 98 or 100 would iterate.
constexpr size_t kLimitForSingleEquations = 99;
constexpr double kConvergedChange = 1e-9;
// Stands in for an estimated autocorrelation of 1 or more in size, with its sign kept. At 1 the
// Prais-Winsten factor sqrt(1 - rho^2) of the first observation would be zero.
constexpr double kRhoOfUnitRoot = 0.95;

// Estimates, and what their residuals tell.
struct SystemFit {
  SystemEstimates estimates;
  std::vector<Vector> residuals;
  Vector sums_of_squares;
  SymmetricMatrix sigma;
  // FitOf leaves this unset. InvertSigma fills it, and the next GLS step is weighted by it.
  SymmetricMatrix inverse_sigma;
  double log_determinant = 0;
  double log_likelihood = 0;
  ExitStatus exit = ExitStatus::Converged;
  std::optional<ChiSquaredTest> restrictions;
};

// Equal values are skipped first, so a coefficient that stays at 0 counts as unchanged, while one
// that leaves 0 counts as a change of 1 because there is no ratio. From 2 to 2.1 is a change of
// 0.05.
double LargestRelativeChange(VectorView b, VectorView previous) {
  double largest = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    if (b[j] == previous[j]) continue;
    largest = std::max(largest, previous[j] == 0 ? 1 : std::abs(b[j] / previous[j] - 1));
  }
  return largest;
}

// The constructor gathers the data, Stack forms the cross products, RemoveAutocorrelation may
// transform the data and stack them again, and Iterate alternates between coefficients and sigma.
// Coefficients lie equation after equation, as in regressors_, and system_->block(e) finds those
// of equation e. An object serves one Run: a second would transform the data of ;AR1 twice.
class EquationSystem {
 public:
  EquationSystem(Engine& engine, const ModelOptions& options)
      : engine_(engine),
        options_(options),
        sample_(GatherPlainSample(engine, options,
                                  options.system->ar1 ? Weighting::Ignored : Weighting::Used)),
        has_instruments_(!sample_.z.empty()),
        limit_(std::max<size_t>(options.settings.maximum_iterations, has_instruments_ ? 1 : 0)),
        is_single_equation_(limit_ == kLimitForSingleEquations) {
    // The size of observed_ is the index of the equation being added, which pairs each list with
    // its dependent variable. The positions in regressors_ must match those of the stacked
    // coefficients, repeated names included.
    for (const TermList& regressors : options.variables.equations) {
      observed_.push_back(
          {sample_.lhs[observed_.size()], GatherSeries(engine, sample_, regressors)});
      regressors_ = Joined(regressors_, observed_.back().x);
    }
    equations_ = observed_;
  }

  void Run() {
    CheckModelSize(engine_, regressors_.size());
    if (options_.system->ar1 && has_instruments_)
      Fail(engine_, Message::AutocorrelationNotWith3sls);
    if (options_.system->ar1) WarnOfGapsInSeries(engine_, sample_.y().name(), sample_.rows);
    for (const SystemEquation& equation : observed_) {
      // Each equation is held to this by itself: three equations of 10 regressors pass with 20
      // observations, although the system has 30 coefficients.
      if (sample_.size() <= equation.x.size()) Fail(engine_, Message::InsufficientDegreesOfFreedom);
    }
    std::optional<LinearRestrictions> restrictions;
    if (options_.parameters.impose_test && options_.parameters.test) {
      restrictions = ParseRestrictions(engine_, *options_.parameters.test, NamesOf(regressors_));
    }
    Stack();
    if (options_.system->ar1) RemoveAutocorrelation();
    SystemFit fit = Iterate();
    Show(fit);
    if (restrictions) {
      fit = Restricted(fit, *restrictions);
      Show(fit);
    }
    ReportAndStore(engine_, options_, Describe(fit));
  }

 private:
  [[noreturn]] void FailSingular(Message message) const {
    Fail(engine_, message, ExitStatus::SingularCovariance);
  }

  // With instruments the moments come from first-stage fitted values, so that an identity gives
  // two-stage least squares and the later solutions 3SLS. The fitted columns stay in this local
  // copy: FitOf needs the regressors in equations_ as they are, because residuals taken from
  // fitted values would give a wrong sigma.
  void Stack() {
    std::vector<SystemEquation> fitted = equations_;
    for (SystemEquation& equation : fitted) {
      if (!has_instruments_) break;
      auto columns = FirstStageFittedValues(equation.x, sample_.z, sample_.weights);
      if (!columns) Fail(engine_, Message::InstrumentsInsufficient);
      equation.x = std::move(*columns);
    }
    system_.emplace(fitted, sample_.weights);
  }

  // The weights count as that many observations: ;Wts=w,N leaves them as they are given.
  double observations() const { return sample_.SumOfWeights(); }

  // With the residuals of the estimates, but without the inverse of their covariance.
  SystemFit FitOf(SystemEstimates estimates) const {
    SystemFit fit{std::move(estimates)};
    for (size_t e = 0; e < equations_.size(); ++e) {
      fit.residuals.push_back(Residuals(equations_[e].y, ViewsOf(equations_[e].x),
                                        RowsOf(fit.estimates.coefficients, system_->block(e))));
    }
    const SymmetricMatrix products = CrossProducts(ViewsOf(fit.residuals), sample_.weights);
    fit.sums_of_squares = Diagonal(products);
    // Divided by the observations with no correction for coefficients, as the likelihood in
    // InvertSigma needs: a sum of 50 over 100 observations gives 0.5.
    fit.sigma = products / observations();
    return fit;
  }

  SystemFit Solve(const SymmetricMatrix& inverse_sigma) const {
    engine_.run().ThrowIfStopped();
    std::optional<SystemEstimates> estimates = system_->Solve(inverse_sigma);
    if (!estimates) FailSingular(Message::RegressorsCollinear);
    return FitOf(std::move(*estimates));
  }

  // With an identity the equations do not affect each other. The covariance is then the bare
  // inverse of the moments, with no residual variance in it until ScaleBySeparateVariances.
  SystemFit SolveSingly() const { return Solve(SymmetricMatrix::Identity(equations_.size())); }

  // An identity leaves residuals that are nothing but rounding errors.
  void InvertSigma(SystemFit& fit) const {
    const std::optional<Cholesky> factor = Cholesky::Of(fit.sigma, kSingularTolerance);
    if (!factor) FailSingular(Message::ResidualCovarianceSingular);
    // A tiny but positive variance might still be factored, so each equation is also held against
    // its dependent variable. The bound is on squares: residuals about 1e-12 times the size of y
    // count as a perfect fit.
    for (size_t e = 0; e < equations_.size(); ++e) {
      if (fit.sums_of_squares[e] <= 1e-24 * SumOfSquares(equations_[e].y)) {
        FailSingular(Message::ResidualCovarianceSingular);
      }
    }
    fit.inverse_sigma = factor->Inverse();
    fit.log_determinant = factor->log_determinant();
    if (has_instruments_) return;
    // The Gaussian log-likelihood when sigma is the residuals' own covariance: the quadratic form
    // then reduces to the 1 in each equation's term. With 100 observations, 2 equations and a log
    // determinant of 0 it is -50 * 2 * 2.837877, about -283.79.
    fit.log_likelihood =
        -0.5 * observations() * (equations_.size() * (1 + 2 * kLogRootTwoPi) + fit.log_determinant);
  }

  void RemoveAutocorrelation() {
    for (const Vector& residuals : SolveSingly().residuals) {
      // Durbin-Watson is about 2 * (1 - rho), so a statistic of 1.2 gives a rho of 0.4.
      const double rho = 1 - DurbinWatson(residuals) / 2;
      rho_.push_back(std::abs(rho) < 1 ? rho : std::copysign(kRhoOfUnitRoot, rho));
    }
    if (options_.system->common_rho) rho_.assign(rho_.size(), Sum(rho_) / rho_.size());
    for (size_t e = 0; e < equations_.size(); ++e) {
      const auto transform = [&](Series& column) {
        column = {column.name(), PraisWinsten(column, rho_[e])};
      };
      transform(equations_[e].y);
      std::ranges::for_each(equations_[e].x, transform);
    }
    // The moments in system_ are still those of the untransformed data. Without this, Iterate
    // would solve with them but take its residuals from the transformed equations.
    Stack();
  }

  // The given matrix sets the weights of the first GLS step, and later steps use the residuals'
  // own covariance. If it is not found or has the wrong shape, that is reported and the estimation
  // goes on with sigma from the residuals.
  void TakeGivenSigma(SystemFit& fit) const {
    if (!options_.system->sigma) return;
    const Matrix* given = engine_.matrices().GetNamedMatrix(*options_.system->sigma);
    if (given && given->is_square() && given->rows() == equations_.size()) {
      fit.sigma = SymmetricMatrix::FromLowerTriangle(*given);
    } else {
      ReportNumberedMessage(engine_, Message::SurvivalWeightsWrongSize);
    }
  }

  // Separate fits alone lose degrees of freedom to their regressors. A sum of squares of 80 from
  // 100 observations and 20 regressors gives 1 there, but sqrt(0.8), about 0.894, after GLS.
  double Deviation(const SystemFit& fit, size_t e) const {
    const size_t used = is_single_equation_ ? equations_[e].x.size() : 0;
    return std::sqrt(fit.sums_of_squares[e] / (observations() - used));
  }

  void ScaleBySeparateVariances(SystemFit& fit) const {
    // The blocks between equations are zero after an identity, so scaling the diagonal blocks is
    // enough.
    SymmetricMatrix& covariance = fit.estimates.covariance;
    for (size_t e = 0; e < equations_.size(); ++e) {
      const Block block = system_->block(e);
      SetBlock(covariance, block.begin,
               std::pow(Deviation(fit, e), 2) * SubMatrix(covariance, block.begin, block.size()));
    }
  }

  SystemFit Iterate() const {
    Output& out = engine_.out();
    const auto quiet = out.Silence(engine_.run().IsReplicatePass());
    const std::string_view method = has_instruments_ ? "3SLS" : "GLS";
    const auto show = [&](size_t iteration, const SystemFit& fit, double change) {
      out.Line("('Iteration',I5,', ',A14,'=',G16.7)", iteration, method,
               has_instruments_ ? change : fit.log_likelihood);
    };
    SystemFit fit = SolveSingly();
    // Must come between the fit and the inversion, or the given sigma would not reach the first
    // GLS step.
    TakeGivenSigma(fit);
    InvertSigma(fit);
    out.WriteOutputLine(has_instruments_ ? "Criterion function is max(abs(%chg in b(i)))."
                                         : "Criterion function for GLS is log-likelihood.");
    show(0, fit, 1);
    if (is_single_equation_) return ScaleBySeparateVariances(fit), fit;
    for (size_t iteration = 1;; ++iteration) {
      // Solve runs before the exchange, so it reads the inverse of the old fit, which then moves
      // to previous.
      const SystemFit previous = std::exchange(fit, Solve(fit.inverse_sigma));
      InvertSigma(fit);
      const double change =
          has_instruments_
              ? LargestRelativeChange(fit.estimates.coefficients, previous.estimates.coefficients)
              : std::abs(fit.log_likelihood / previous.log_likelihood - 1);
      show(iteration, fit, change);
      if (limit_ == kLimitForTwoSteps) return fit;
      if (change <= kConvergedChange) return out.Line("(A14,1X,'has converged.')", method), fit;
      // Estimates that ran out of iterations are still returned, shown and stored, with this
      // status to tell them apart.
      if (iteration > limit_) return fit.exit = ExitStatus::IterationLimit, fit;
    }
  }

  // Sigma and the likelihood are taken anew from the restricted residuals, but no further GLS step
  // follows. The Wald test and the exit status belong to the free estimates.
  SystemFit Restricted(const SystemFit& free, const LinearRestrictions& restrictions) const {
    RestrictedEstimates restricted = ImposeRestrictions(
        engine_, restrictions, free.estimates.coefficients, free.estimates.covariance);
    SystemFit fit = FitOf({std::move(restricted.estimates), std::move(restricted.covariance)});
    InvertSigma(fit);
    fit.exit = free.exit;
    fit.restrictions = restricted.wald;
    return fit;
  }

  std::vector<std::string> Notes(const SystemFit& fit, size_t e) const {
    std::vector<std::string> notes;
    if (!has_instruments_ && !is_single_equation_) {
      notes.push_back(format::Text("('Log|W|',F13.4,' Log-Likelihood  =',A)", fit.log_determinant,
                                   format::FormatToFit(fit.log_likelihood, 13, 4)));
    }
    // Under ;AR1 these are residuals of the transformed equations, so the statistic tells of the
    // autocorrelation that is left after rho_.
    const double d = DurbinWatson(fit.residuals[e], sample_.weights);
    notes.push_back(
        format::Text("('Durbin-Watson',F6.3,' Autocorrelation =',F13.4)", d, 1 - d / 2));
    if (!rho_.empty()) {
      notes.push_back(format::Text("('RHO used for AR(1) corrected FGLS  = ',F13.6)", rho_[e]));
    }
    if (const auto& test = fit.restrictions) {
      notes.push_back(format::Text("('Wald test:Chi-squared[',A,']=',A,', Prob =',F7.4)",
                                   format::FormatCount(test->degrees, 2),
                                   format::FormatToFit(test->statistic, 9, 4), test->p_value()));
    }
    return notes;
  }

  void ShowEquation(const SystemFit& fit, size_t e) const {
    const EstimationSample sample = sample_.WithEquation(observed_[e].y, observed_[e].x);
    const Block block = system_->block(e);
    RegressionSummary summary = RegressionSummary::Of(sample, block.size(), fit.sums_of_squares[e]);
    summary.title =
        (is_single_equation_ ? "OLS Estimates for equation: " : "Estimates for equation: ") +
        sample.y().name();
    summary.kind = is_single_equation_ ? LeastSquaresKind::Ordinary
                   : has_instruments_  ? LeastSquaresKind::InstrumentalGls
                                       : LeastSquaresKind::Generalized;
    summary.s = Deviation(fit, e);
    summary.notes = Notes(fit, e);
    ModelReport report = RegressionReport(
        engine_, options_, sample, summary, ToVector(RowsOf(fit.estimates.coefficients, block)),
        SubMatrix(fit.estimates.covariance, block.begin, block.size()));
    report.table.linear_observations.reset();
    PrintResults(engine_, options_, report);
  }

  void Show(const SystemFit& fit) const {
    for (size_t e = 0; e < equations_.size(); ++e) ShowEquation(fit, e);
    if (!options_.predictions.list || engine_.run().IsReplicatePass()) return;
    const std::vector<std::string> names = NamesOf(sample_.lhs);
    engine_.out().WriteOutputLine("Estimated Disturbance Covariance Matrix SIGMA");
    DisplayCovarianceMatrix(engine_, fit.sigma, names);
    if (rho_.empty()) return;
    // The restrictions do not change rho_, so it is shown with the free estimates alone.
    if (!fit.restrictions) {
      DisplayCorrelationMatrix(engine_, {1, rho_.size(), rho_}, {{"Lagged e"}, names},
                               "Residual autocorrelations");
    }
    engine_.out().WriteOutputLine("Estimated Disturbance Covariance Matrix Var[e|r]");
    DisplayCovarianceMatrix(engine_, StationaryCovariance(fit.sigma, rho_), names);
  }

  // A row for each distinct regressor, and a column for each equation.
  Matrix CoefficientTable(VectorView b) const {
    std::vector<std::string> distinct;
    std::vector<size_t> rows;
    for (const Series& x : regressors_) {
      // A name not found yet gives the size of distinct, which is the row it takes on the next
      // line. The names ONE, X, ONE, Z get rows 0, 1, 0, 2.
      rows.push_back(std::ranges::find(distinct, x.name()) - distinct.begin());
      if (rows.back() == distinct.size()) distinct.push_back(x.name());
    }
    Matrix table(distinct.size(), equations_.size());
    for (size_t e = 0; e < equations_.size(); ++e) {
      const Block block = system_->block(e);
      for (size_t j = block.begin; j < block.end; ++j) table(rows[j], e) = b[j];
    }
    return table;
  }

  ModelReport Describe(const SystemFit& fit) const {
    const auto& [b, covariance] = fit.estimates;
    const size_t n = sample_.size();
    ModelReport report{
        .table = {.estimates = b, .covariance = covariance},
        .scalars = {.kreg = b.size(),
                    .nreg = n,
                    .logl = fit.log_likelihood,
                    .exitcode = fit.exit,
                    .lmda = NamedValue{"TRACEOFS", Sum(fit.sums_of_squares) / observations()}},
        .third_matrix = NamedMatrix{"SIGMA", fit.sigma.ToFull()},
        .matrices = {{has_instruments_ ? "B_3SLS" : "B_SURE", CoefficientTable(b)}},
        .short_name = "SURE/3S",
        .already_shown = true};
    for (const SystemEquation& equation : observed_) {
      report.table.layout.blocks.push_back(Coefficients("", equation.x));
      // Three characters of the dependent variable and four of the regressor tell equal regressors
      // of different equations apart: INVEST and CAPITAL give INV_CAPI.
      for (ParameterName& parameter : report.table.layout.blocks.back().parameters) {
        parameter.label = equation.y.name().substr(0, 3) + "_" + parameter.name.substr(0, 4);
      }
    }
    return report;
  }

  Engine& engine_;
  const ModelOptions& options_;
  EstimationSample sample_;
  // Members are initialized in the order of their declaration, and sample_, this, limit_ and
  // is_single_equation_ each need the one before.
  bool has_instruments_;
  size_t limit_;
  bool is_single_equation_;
  std::vector<SystemEquation> observed_;
  std::vector<SystemEquation> equations_;  // Those, less any autocorrelation.
  SeriesList regressors_;
  // One for each equation under ;AR1, and empty otherwise, which is how the output knows whether
  // to mention it.
  Vector rho_;
  std::optional<StackedSystem> system_;
};

}  // namespace

void EstimateEquationSystem(Engine& engine, const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  // The constructor takes the dependent variable by the index of the equation list, so unequal
  // counts must not reach it.
  if (lists.equations.size() != lists.lhs.size() ||
      std::ranges::any_of(lists.equations, &TermList::empty)) {
    Fail(engine, Message::SystemEquationCount,
         "SURE or 3SLS: give one EQn=list for each LHS variable.");
  }
  EquationSystem(engine, options).Run();
}

}  // namespace rorode
