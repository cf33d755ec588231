#include "linear/regress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/command.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/term.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "linear/regression/ar1_regression.h"
#include "linear/regression/instrumental_variables.h"
#include "linear/regression/lad_icls.h"
#include "linear/regression/latent_class_regression.h"
#include "linear/regression/nested_regression.h"
#include "linear/regression/restricted_regression.h"
#include "linear/regression/specification_tests.h"
#include "linear/regression/stepwise_regression.h"
#include "numerics/cross_products.h"
#include "numerics/lanes.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "statistics/time_series/garch.h"
#include "statistics/time_series/regression_diagnostics.h"

namespace rorode {
namespace {

constexpr size_t kMostUnitRootLags = 100;
constexpr double kBadCondition = 1e6;

bool IsTwoStage(const ModelOptions& options) {
  return options.code == ModelCode::TwoStageLeastSquares;
}

// The variables that follow y in the ;Lhs of LIML.
size_t EndogenousCount(const ModelOptions& options) {
  return IsTwoStage(options) ? options.variables.lhs.size() - 1 : 0;
}

// True if the command belongs to another estimator, which has then run.
bool HandedOver(Engine& engine, const ModelOptions& options) {
  if (EndogenousCount(options) > 0) return false;
  const std::optional<VariableId>& treatment = options.selection.treatment_variable;
  if (!IsTwoStage(options) && !options.variables.rh2.empty() && treatment &&
      treatment != VariableId::One) {
    HandOverTo(engine, ModelCode::Selection, options);
    return true;
  }
  if (options.heterogeneity.random_parameters) {
    if (options.mixture->kind != MixtureKind::LatentClass) {
      EstimateMixtureForm(engine, "Regression", options);
      return true;
    }
    EstimateLatentClassRegression(engine, options);
    return true;
  }
  if (options.regression->local_frontier) {
    FailNotAvailable(engine, "Regression with random parameters");
  }
  if (options.panel.true_fixed_effects) {
    HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
    return true;
  }
  return options.regression->garch && EstimateGarchModel(engine, options);
}

// The AR(1) disturbances and the robust covariances of least squares.
void DropDisturbanceForms(Engine& engine, ModelOptions& options) {
  RegressionOptions& asked = *options.regression;
  DropOption(engine, asked.ar1, asked.rho ? ";Rho" : ";Ar1");
  asked.rho.reset();
  DropOption(engine, asked.white, ";Het");
  DropOption(engine, options.covariance.robust, ";Robust");
  DropOption(engine, asked.newey_west_lags, ";Pds");
}

// Least absolute deviations has no disturbance model, no covariance but the bootstrap's and no
// tests or tables of least squares.
void DropLeastSquaresForms(Engine& engine, ModelOptions& options) {
  RegressionOptions& asked = *options.regression;
  DropDisturbanceForms(engine, options);
  DropOption(engine, asked.cusum, ";Cusum");
  DropOption(engine, options.variables.rh2, ";Rh2");
}

// The options, less those that others of them rule out.
ModelOptions Settled(Engine& engine, ModelOptions options, bool nested) {
  RegressionOptions& asked = *options.regression;
  VariableOptions& variables = options.variables;
  options.panel.periods = {};  // Here ;Pds counts lags.
  // The two-step estimator takes no restrictions.
  if (asked.hatanaka) {
    DropOption(engine, options.parameters.test, options.parameters.impose_test ? ";Cls" : ";Test");
  }
  asked.ar1 |= asked.hatanaka;
  if (options.method.algorithm == Algorithm::LeastAbsoluteDeviations &&
      EndogenousCount(options) == 0) {
    DropLeastSquaresForms(engine, options);
  }
  if (EndogenousCount(options) > 0) {
    variables.rhs.insert(variables.rhs.begin(), variables.lhs.begin() + 1, variables.lhs.end());
    // LIML has only its own covariance, of unweighted moments.
    DropWeights(engine, options);
    DropDisturbanceForms(engine, options);
    DropClusters(engine, options);
    DropOption(engine, asked.jackknife,
               asked.jackknife == JackknifeIv::Improved ? ";IJIVE" : ";JIVE");
    options.covariance = {.degrees_of_freedom_correction =
                              options.covariance.degrees_of_freedom_correction};
  }
  variables.lhs.resize(1);
  if (variables.lhs.front().is_one()) asked.ar1 = false;
  if (asked.ar1) {
    // The GLS covariance of the AR(1) model is the only one it has.
    DropOption(engine, asked.white, ";Het");
    DropOption(engine, options.covariance.robust, ";Robust");
    if (!asked.phillips_perron) DropOption(engine, asked.newey_west_lags, ";Pds");
    DropClusters(engine, options);
  }
  asked.white |= options.covariance.robust;
  // The variants of the robust covariance are those of ;Het, ;Robust or the lags of ;Pds.
  if (!asked.white && asked.newey_west_lags == 0 && options.covariance.hc_variant > 0) {
    WarnNotApplied(engine, ";HC" + std::to_string(options.covariance.hc_variant) + " without ;Het");
    options.covariance.hc_variant = 0;
  }
  // Without a panel two-stage least squares has no effects.
  if (options.verb == ModelCode::TwoStageLeastSquares && options.Find("FIX")) {
    WarnNotApplied(engine, ";Fixed");
    options.panel.fixed_effects = false;
  }
  if (variables.lhs.front().is_one() || asked.hatanaka) options.parameters.test.reset();
  if (asked.phillips_perron || asked.breusch_pagan) asked.white = false;
  if (asked.phillips_perron || nested) asked.newey_west_lags = 0;
  return options;
}

// Newey-West sums reach back at most to the first observation.
void LimitLags(Engine& engine, ModelOptions& options, size_t observations) {
  size_t& lags = options.regression->newey_west_lags;
  if (observations == 0 || lags < observations) return;
  WarnNotApplied(engine, ";Pds=" + std::to_string(lags) + " beyond " +
                             std::to_string(observations - 1) + " lags");
  lags = observations - 1;
}

// Writes ln phi(e / s) - ln s over each residual e, four at a time as one would be written, and
// counts those that lie beyond the bounds of data values.
RORODE_WIDE_VECTORS size_t WriteLogDensities(std::span<double> residuals, double s, double log_s) {
  double* const values = residuals.data();
  LaneMask beyond{};
  size_t i = 0;
  for (; i + kLanes <= residuals.size(); i += kLanes) {
    const Lanes x = LanesAt(values + i) / s;
    const Lanes density = -0.5 * x * x - kLogRootTwoPi - log_s;
    LanesAt(values + i) = density;
    beyond += ((density <= kLargestDataValue) & (density >= -kLargestDataValue)) + 1;
  }
  size_t count = 0;
  for (size_t lane = 0; lane < kLanes; ++lane) count += beyond[lane];
  for (; i < residuals.size(); ++i) {
    values[i] = LogStandardNormalDensity(values[i] / s) - log_s;
    count += !IsModerateDataValue(values[i]);
  }
  return count;
}

// LOGL_OBS of least squares: the log density of each residual at the maximum-likelihood variance
// e'e/n, written over it, and whether all of them lie within the bounds of data values.
class LogDensities {
 public:
  LogDensities(double sum_of_squares, double sum_of_weights)
      : s_(std::sqrt(sum_of_squares / sum_of_weights)), log_s_(std::log(s_)) {}

  // Threads may write over pieces of their own at once.
  void WriteOver(std::span<double> residuals) {
    extreme_ += WriteLogDensities(residuals, s_, log_s_);
  }

  // How many of `count` densities the column may take without a look: all or none.
  size_t ModerateOf(size_t count) const { return extreme_ == 0 ? count : 0; }

 private:
  double s_;
  double log_s_;
  std::atomic<size_t> extreme_ = 0;
};

void RequireVariation(Engine& engine, const EstimationSample& sample) {
  const auto varies = [](const Series& column) {
    double mean = 0;
    double squares = 0;
    for (size_t i = 0; i < column.size() && squares <= 1e-6; ++i) {
      const double deviation = column[i] - mean;
      mean += deviation / (i + 1);
      squares += deviation * (column[i] - mean);
    }
    return squares > 1e-6;
  };
  if (varies(sample.y()) || std::ranges::any_of(sample.x, varies)) return;
  Fail(engine, Message::RegressionNoVariation, "There is no variation in LHS or any RHS variable.");
}

// The first fit, and then whatever is fitted from it. Each is shown, and the last is kept.
class RegressionCommand {
 public:
  RegressionCommand(const RegressionTask& task, const ModelOptions& given, bool nested)
      : task_(task),
        engine_(task.engine),
        options_(task.options),
        asked_(*task.options.regression),
        endogenous_count_(EndogenousCount(given)),
        unit_root_lags_(
            asked_.phillips_perron
                ? std::optional(std::min(given.regression->newey_west_lags, kMostUnitRootLags))
                : std::nullopt),
        nested_(nested && task.sample.clusters && task.sample.clusters->summary.stratum_count > 1),
        listed_range_(ListedRange(task.engine.sample(), task.sample.size())) {}

  void Run() {
    ReadRestrictions();
    const bool is_lad = options_.method.algorithm == Algorithm::LeastAbsoluteDeviations;
    if (endogenous_count_ == 0 && (is_lad || (imposed_ && imposed_->has_inequality()))) {
      return EstimateLadOrIcls(task_, imposed_);
    }
    CheckModelSize(engine_, task_.sample.x.size() + 1);
    if (IsTwoStage(options_)) return GoOnFrom(FitByInstruments());

    const LeastSquaresFit fit = TryLeastSquares(engine_, task_.sample);
    if (RestrictionsMayIdentify(fit)) {
      return ConcludeRestricted(FitIdentifiedByRestrictions(task_, *imposed_));
    }
    GoOnFrom(AcceptLeastSquares(fit));
  }

 private:
  // Inequalities are imposed, whether they come with ;CLS: or with ;Test:.
  void ReadRestrictions() {
    const OptionText& text = options_.parameters.test;
    if (!text) return;
    const std::vector<std::string> names = NamesOf(task_.sample.x);
    if (options_.parameters.impose_test || text->find_first_of("<>") != text->npos) {
      imposed_ = ParseRestrictions(engine_, *text, names);
    } else if (auto groups = ParseTestSpecification(engine_, *text, names); groups.size() == 1) {
      tested_ = std::move(groups.front());
    }
  }

  Regression FitByInstruments() const {
    if (endogenous_count_ > 0) return FitLiml(task_, endogenous_count_);
    return asked_.jackknife == JackknifeIv::None ? FitTwoStage(task_) : FitJackknife(task_);
  }

  bool RestrictionsMayIdentify(const LeastSquaresFit& fit) const {
    const bool singular = fit.status == LeastSquaresStatus::Collinear ||
                          fit.status == LeastSquaresStatus::SeveralConstantRegressors;
    return singular && imposed_ && task_.sample.z.empty() && !asked_.ar1 && !asked_.white &&
           asked_.newey_west_lags == 0;
  }

  Regression AcceptLeastSquares(const LeastSquaresFit& solved) {
    const SeriesList& x = task_.sample.x;
    const auto require = [&] {
      RequireLeastSquares(engine_, task_.sample, solved, OnPerfectFit::Warn);
    };
    // Least squares without coefficients fail, as a singular matrix when there are regressors.
    if (!solved.has_coefficients() && x.size() > 1)
      FailingWith(ExitStatus::SingularCovariance, require);
    require();
    solver_ = solved.solver;
    const double condition = engine_.scalars().last_result = solved.ConditionNumber();
    if (condition > kBadCondition) {
      engine_.out().Line("('WARNING: Badly conditioned X. Condition value =',D16.7)", condition);
    }
    LinearFit fit{solved.coefficients, x, solved.inverse_moments};
    Regression regression;
    if (solved.status == LeastSquaresStatus::PerfectFit) {
      fit.residuals.resize(task_.sample.size(), 0.0);
      regression = Summarize(task_, std::move(fit), LeastSquaresKind::Ordinary, x.size());
    } else {
      // The solver's sum of squares, which the residuals need not give again.
      fit.sum_of_squares = solved.sum_of_squares;
      regression = ResidualsEndInLogDensities()
                       ? SummarizeWritingLogDensities(std::move(fit), solved.y_sum)
                       : SummarizeMakingResiduals(task_, std::move(fit), LeastSquaresKind::Ordinary,
                                                  x.size(),
                                                  {.y_sum = solved.y_sum,
                                                   .keep = ResidualsReadAfterSummary(),
                                                   .ones = OnesColumn()});
    }
    CorrectCovariance(task_, regression);
    return regression;
  }

  // The place among the regressors of the constant's column, which holds 1 in every row.
  std::optional<size_t> OnesColumn() const {
    const TermList& rhs = options_.variables.rhs;
    const auto one = std::ranges::find_if(rhs, &Term::is_one);
    if (one == rhs.end()) return std::nullopt;
    return static_cast<size_t>(one - rhs.begin());
  }

  // Whether a covariance, a test or a further fit reads the first fit's residuals once the summary
  // has their sums. If none does, they are not kept.
  bool ResidualsReadAfterSummary() const {
    const bool fits_again = asked_.ar1 || imposed_ || nested_;
    const bool corrects_covariance =
        RequestedSandwich(task_) || options_.covariance.two_step || asked_.newey_west_lags > 0;
    const bool tests_residuals = asked_.breusch_pagan || asked_.reset_test ||
                                 unit_root_lags_.has_value() || !task_.sample.z.empty();
    return fits_again || corrects_covariance || tests_residuals;
  }

  // Whether LOGL_OBS is all that the first fit's residuals serve once the summary has their sums.
  // The pass that makes them then writes their log densities over them, and they need no pass of
  // their own.
  bool ResidualsEndInLogDensities() const {
    if (!options_.log_likelihood_variable || engine_.run().IsReplicatePass()) return false;
    return !ResidualsReadAfterSummary();
  }

  // The task's rows are listed from the current sample as the command begins (GatherSample).
  // Where that is a range, as it nearly always is, they are its rows in order: the first of them,
  // and how many there are.
  static std::optional<Block> ListedRange(const Sample& current, size_t rows) {
    if (!current.is_range() || current.empty() || current.size() != rows) return std::nullopt;
    return Block{current[0], current[0] + rows};
  }

  // Whether the task's rows are those of the current sample, in order.
  bool RowsAreCurrent() const {
    const Sample& current = engine_.sample();
    const std::optional<Block> range = ListedRange(current, task_.sample.size());
    return listed_range_ && range && range->begin == listed_range_->begin;
  }

  // The summary of the first fit, whose residuals, once their sums are added, are written over
  // with LOGL_OBS in the same pass, and kept for it.
  Regression SummarizeWritingLogDensities(LinearFit fit, std::optional<double> y_sum) {
    LogDensities densities(fit.sum_of_squares, task_.sample.SumOfWeights());
    const auto also = [&](Block, std::span<double> residuals) { densities.WriteOver(residuals); };
    Regression regression = SummarizeMakingResiduals(
        task_, std::move(fit), LeastSquaresKind::Ordinary, task_.sample.x.size(),
        {.y_sum = y_sum, .also = also, .ones = OnesColumn()});
    log_densities_ = std::exchange(regression.fit.residuals, {});
    moderate_log_densities_ = densities.ModerateOf(log_densities_.size());
    rows_are_current_ = RowsAreCurrent();
    return regression;
  }

  void GoOnFrom(Regression regression) {
    const bool is_last = regression.is_perfect() || !(asked_.ar1 || imposed_ || nested_);
    if (asked_.ar1) {
      regression.summary.durbin_watson = regression.durbin_watson;
    }
    const ModelReport report = ShowFirstFit(regression, is_last);
    if (is_last) return Conclude(report, std::move(regression));
    if (nested_) {
      ModelReport nested = FitNestedEffects(task_, regression);
      return ShowAndConclude(std::move(nested), std::move(regression));
    }
    if (asked_.ar1) {
      Ar1Regression gls = FitAr1(task_, regression);
      if (!imposed_) return ShowAndConclude(std::move(gls.report), std::move(gls.regression));
      PrintResults(engine_, options_, gls.report);
      regression = std::move(gls.regression);
    }
    ConcludeRestricted(Restrict(task_, regression, *imposed_));
  }

  ModelReport ShowFirstFit(Regression& regression, bool is_last) const {
    const bool has_other_variables =
        !IsTwoStage(options_) && !task_.sample.z.empty() && !regression.is_perfect();
    const ReportLines wu_test =
        has_other_variables && asked_.wu_test ? WuTestBox(task_, regression) : ReportLines();
    ModelReport report = DescribeWithTests(regression);
    if (has_other_variables && !asked_.wu_test) {
      report.below_box = AdditionalVariablesTable(task_, regression);
    }
    {
      const auto quiet = engine_.out().Silence(asked_.skip_results || asked_.rho);
      is_last ? ReportAndStore(engine_, options_, report) : PrintResults(engine_, options_, report);
      engine_.out().FlushReportLines(wu_test);
    }
    if (unit_root_lags_ && !regression.is_perfect()) {
      engine_.out().FlushReportLines(PhillipsPerronBox(task_, regression, *unit_root_lags_));
    }
    return report;
  }

  ModelReport DescribeWithTests(Regression& regression) const {
    AddSpecificationTests(task_, regression);
    if (tested_) {
      if (const auto wald =
              WaldTest(*tested_, regression.fit.coefficients, regression.covariance)) {
        regression.summary.hypothesis = FTest{wald->statistic / wald->degrees, wald->degrees,
                                              regression.summary.residual_degrees()};
      }
    }
    ModelReport report = Describe(task_, regression);
    if (IsTwoStage(options_)) report.below_box = InstrumentList(task_);
    report.scalars.theta = SolverScalar();
    return report;
  }

  NamedValue SolverScalar() const { return {"REGRTYPE", static_cast<double>(solver_)}; }

  void ConcludeRestricted(RestrictedRegression restricted) {
    ModelReport report = DescribeWithTests(restricted.regression);
    report.third_matrix = {"LM", Matrix::Column(restricted.multipliers)};
    ShowAndConclude(std::move(report), std::move(restricted.regression));
  }

  void ShowAndConclude(ModelReport report, Regression regression) {
    if (!report.scalars.theta) report.scalars.theta = SolverScalar();
    ReportAndStore(engine_, options_, report);
    Conclude(report, std::move(regression));
  }

  // The regression is the last use of its residuals.
  void Conclude(const ModelReport& report, Regression regression) {
    if (engine_.run().IsReplicatePass()) return;
    if (!IsTwoStage(options_)) {
      KeepLogDensities(std::move(regression));
      if (options_.selection.hold) Hold(report);
    }
    if (asked_.residual_plot) {
      PlotRegressionResiduals(engine_, options_, task_.sample, report.table.estimates,
                              report.table.covariance, report.scalars.s);
    }
    ListPredictions(task_, report);
    if (asked_.cusum) ComputeCusumTests(engine_, options_, task_.sample);
  }

  // LOGL_OBS, written over the residuals, unless the pass that made them wrote it.
  void KeepLogDensities(Regression&& regression) {
    if (!options_.log_likelihood_variable || regression.is_perfect()) return;
    if (asked_.ar1 || asked_.newey_west_lags > 0) return;
    if (log_densities_.empty()) {
      LogDensities densities(regression.fit.sum_of_squares, task_.sample.SumOfWeights());
      log_densities_ = std::move(regression.fit.residuals);
      ParallelBlocks(log_densities_.size(), [&](Block rows) {
        densities.WriteOver(std::span(log_densities_).subspan(rows.begin, rows.size()));
      });
      moderate_log_densities_ = densities.ModerateOf(log_densities_.size());
    }
    if (rows_are_current_) {
      engine_.data().Scatter(*options_.log_likelihood_variable, engine_.sample(),
                             std::move(log_densities_), moderate_log_densities_);
      return;
    }
    StoreSeries(engine_, task_.sample, *options_.log_likelihood_variable, std::move(log_densities_),
                moderate_log_densities_);
  }

  void Hold(const ModelReport& report) const {
    HoldEquation(engine_, {.kind = HeldSelectionEquation::Kind::Linear,
                           .dependent = options_.variables.lhs.front(),
                           .regressors = options_.variables.rhs,
                           .coefficients = report.table.estimates,
                           .covariance = report.table.covariance,
                           .regressor_means = task_.sample.Means(task_.sample.x),
                           .residual_variance = report.scalars.ssqrd,
                           .rows = task_.sample.rows});
  }

  const RegressionTask& task_;
  Engine& engine_;
  const ModelOptions& options_;
  const RegressionOptions& asked_;
  size_t endogenous_count_;
  // The lags of the unit-root tests, if they were asked for; with none they are Dickey and
  // Fuller's.
  std::optional<size_t> unit_root_lags_;
  bool nested_;
  std::optional<LinearRestrictions> imposed_;
  std::optional<LinearRestrictions> tested_;
  LeastSquaresSolver solver_ = LeastSquaresSolver::MomentEquations;
  // LOGL_OBS, where the pass that made the first fit's residuals wrote it over them, and how many
  // of its values are known to lie within the bounds of data values.
  UnsetVector log_densities_;
  size_t moderate_log_densities_ = 0;
  // Whether the observations are then the rows of the current sample, in order, which LOGL_OBS goes
  // to without a look at each.
  bool rows_are_current_ = false;
  // The rows of the current sample as the command began, where they were a range.
  std::optional<Block> listed_range_;
};

}  // namespace

void EstimateLinearRegression(Engine& engine, const ModelOptions& given) {
  if (given.method.algorithm == Algorithm::SteepestDescent) {
    return EstimateStepwiseRegression(engine, given);
  }
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (given.variables.lhs.empty()) Fail(engine, Message::LhsRequired);
    if (given.variables.rhs.empty()) Fail(engine, Message::RhsRequired);
    if (!given.regression->differences.empty()) {
      ReportWarning(engine, Message::NotAvailable,
                    ";Dfr is not available: the data are not differenced.");
    }
    const bool nested = IsNestedEffectsRequest(engine, given);
    if (HandedOver(engine, given)) return;

    ModelOptions options = Settled(engine, given, nested);
    const EstimationSample sample = GatherSample(engine, options);
    RequireVariation(engine, sample);
    LimitLags(engine, options, sample.size());
    const RegressionTask task{engine, options, sample};
    RegressionCommand(task, given, nested).Run();
  });
}

}  // namespace rorode
