/*
 * Estimates a regression on a balanced panel whose disturbances may differ in variance between
 * groups, correlate across them and follow an AR(1) process. The entry point finds the shape of
 * the panel and picks one of two paths. With fewer groups than periods, a sequence of models is
 * fitted from the simplest up, each GLS model starting from the residual covariance of the one
 * before, and tests are printed along the way. Otherwise, or on request, pooled least squares gets
 * a covariance corrected for the panel. The order of the sequence matters, since autocorrelations,
 * starting values and likelihood ratios come from earlier models.
 */
#include "linear/variance/tscs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/variable_list.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "linear/plain_sample.h"
#include "linear/variance/balanced_panel.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"
#include "statistics/descriptive/summaries.h"

namespace rorode {
namespace {

constexpr size_t kMostObservations = 200'000;
// Applies to the GLS models only; least squares with a corrected covariance may have more groups.
constexpr size_t kMostGroups = 100;
constexpr size_t kMostIterations = 50;
// Compared with the squared length of the change in the coefficients, so the change itself must
// fall to about 3e-8.
constexpr double kConvergedSquaredStep = 1e-15;
constexpr int kLevelWithMatrices = 4;
// The AR(1) coefficient of a group is taken to be below 1 in magnitude, and so is its square in
// the likelihood and in the corrected residual variance.
constexpr double kLeastResidualVariance = 1e-9;
constexpr double kLargestRho = 0.99;
constexpr double kLargestSquaredRhoInLikelihood = 0.999999;
constexpr double kLargestSquaredRhoInVariance = 0.9999;

// The k of Sk and the m of Rm.
enum Structure { kHomoscedastic, kHeteroscedastic, kCorrelated };
// The values of both enumerations are also indices: they select labels and parameter counts, and
// the model S(k), R(m) has the number 3m + k.
enum Autocorrelation { kNoRho, kCommonRho, kGroupRho };

constexpr std::array kStructureLabels{"Homoskedastic Regression            (S0)",
                                      "Groupwise Het. Regression           (S1)",
                                      "Groupwise Het. and Correlated       (S2)"};
constexpr std::array kAutocorrelationLabels{"Nonautocorrelated disturbances      (R0)",
                                            "Common autocorrelation              (R1)",
                                            "Group specific autocorrelation      (R2)"};

struct Task {
  Engine& engine;
  const ModelOptions& options;
  const EstimationSample& sample;
  BalancedPanel panel;
};

// Turns a failed solution into the end of the estimation, so that callers always hold a fit.
LinearFit Required(Engine& engine, std::optional<LinearFit> fit) {
  if (fit) return std::move(*fit);
  Fail(engine, Message::RegressorsCollinear, ExitStatus::SingularCovariance);
}

// `s` is the standard deviation of a disturbance.
void Conclude(const Task& task, ModelReport report, double s) {
  const VariableOptions& lists = task.options.variables;
  report.scalars.kreg = task.sample.x.size();
  // The stored number of observations is that of one group, not of the whole panel.
  report.scalars.nreg = task.panel.periods();
  report.short_name = "TsrsXsct";
  report.fitted = FittedModel{.record = {.index = lists.rhs, .outcome = lists.lhs.front()}};
  ReportAndStore(task.engine, task.options, report);
  ListPredictedValues(task.engine, task.options,
                      LinearPredictions(lists.lhs.front(), lists.rhs, report.table.estimates,
                                        report.table.covariance, s, task.sample.size()));
}

void ExplainTooManyGroups(const Task& task) {
  ReportLines box = ReportLines::StartFramedBox(0, 61);
  box.AddLine("('You have T =',I4,' periods and N =',I6,' groups. When N > T')",
              task.panel.periods(), task.panel.groups());
  box.AddText("the NxN residual covariance matrix EtE/T has rank   T < N");
  box.AddText("and cannot be inverted. The full GLS estimator cannot be");
  box.AddText("computed. The results below include only OLS with a cor-");
  box.AddText("rection to the estimated covariance matrix.");
  box.AddBoxRule();
  task.engine.out().FlushReportLines(box);
}

void EstimatePanelCorrected(const Task& task) {
  const auto& [engine, options, sample, panel] = task;
  const LinearFit fit = Required(engine, SolveLeastSquares(sample.y(), sample.x));
  RegressionSummary summary = RegressionSummary::Of(sample, sample.x.size(), fit.sum_of_squares);
  summary.title = "OLS with Panel Corrected Covariance Matrix";
  ModelReport report = RegressionReport(engine, options, sample, summary, fit.coefficients,
                                        panel.PanelCorrectedCovariance(fit));
  report.table.linear_observations.reset();
  // Drops what the summary put there; the closing step then fills in its own scalars.
  report.scalars = {};
  Conclude(task, std::move(report), summary.s);
}

// One of the nine models, fitted.
struct Model {
  Structure structure;
  Autocorrelation autocorrelation;
  Vector rho;  // Of each group, as the data were transformed.
  LinearFit fit;
  // Keeps the covariances between groups even when the structure assumes none. The test against
  // correlation reads them, and the next model starts from them.
  SymmetricMatrix sigma;
  double log_likelihood = 0;
  size_t parameters = 0;

  // The mean of the group variances, which is SS/nT because the groups are equally long: 2 and 4
  // give 3.
  double pooled_variance() const { return Trace(sigma) / sigma.order(); }
  Vector variances() const {
    Vector variances = Diagonal(sigma);
    // The floor keeps the logarithms and the ratios of the tests finite when a group is fitted
    // exactly.
    for (double& variance : variances) variance = std::max(variance, kLeastVariance);
    return variances;
  }
  static constexpr double kLeastVariance = 1e-8;
};

double SumOfLogs(VectorView values) {
  double sum = 0;
  for (const double value : values) sum += std::log(value);
  return sum;
}

// The models in turn, each starting from the residuals of the one before.
class ModelSequence {
 public:
  // Members are initialized in the order of their declaration. The group list and the labels are
  // read last because they need the engine, the options and the number of groups. `task` is kept
  // by reference and must outlive the object.
  explicit ModelSequence(const Task& task)
      : task_(task),
        engine_(task.engine),
        options_(task.options),
        groups_(task.panel.groups()),
        periods_(task.panel.periods()),
        iterates_(options_.method.maximum_likelihood && !options_.output.show_least_squares),
        is_correlated_(CorrelatedGroups()),
        labels_(GroupLabels()) {}

  void Run() {
    const std::optional<TscsModel>& chosen = options_.regression->tscs_model;
    // Without a chosen model the structures run up to S2, and autocorrelation is included, up to
    // the group specific form, only if ;AR1 asks for it.
    const int last_structure = chosen ? chosen->covariance : kCorrelated;
    const int last_autocorrelation = chosen ? chosen->autocorrelation.value_or(0)
                                     : options_.regression->ar1 ? kGroupRho
                                                                : kNoRho;
    // All models up to the last are fitted, not only the chosen one: S1 with R2 needs 3 * 2 + 1 +
    // 1 = 8 fits, the S2 models of R0 and R1 among them.
    const int count = 3 * last_autocorrelation + last_structure + 1;
    ModelReport report;
    for (int number = 0; number < count; ++number) {
      // The estimate is made before it is appended, so inside it the back of the list is still the
      // previous model.
      models_.push_back(
          Estimate(static_cast<Structure>(number % 3), static_cast<Autocorrelation>(number / 3)));
      // Taken once, from the residuals of S0 with R0. It must precede model 3, the first that
      // transforms the data by these coefficients.
      if (number == 0) group_rho_ = GroupAutocorrelations(models_.front().fit.residuals);
      report = Describe(models_.back());
      PrintResults(engine_, options_, report);
      // With a chosen model the matrices are shown for the last one only, otherwise for each.
      if (options_.settings.technical_output == kLevelWithMatrices &&
          (!chosen || number + 1 == count)) {
        ShowMatrices(models_.back());
      }
    }
    if (iterates_) engine_.out().FlushReportLines(LikelihoodTable());
    const Model& last = models_.back();
    // The loop has already printed the results of the last model.
    report.already_shown = true;
    report.scalars.rho = common_rho();
    report.third_matrix = {"SIGMA", last.sigma.ToFull()};
    report.matrices = {{"TSCS_RHO", Matrix::Column(group_rho_)}};
    if (last.autocorrelation == kGroupRho) report.statistics = {{"Avg. RHO", common_rho()}};
    Conclude(task_, std::move(report), std::sqrt(last.pooled_variance()));
  }

 private:
  // Marks the groups that S2 lets correlate: all without ;Group=, otherwise those listed. The list
  // numbers groups from 1, a repeated number has no further effect, and a number outside 1 to N is
  // an error.
  std::vector<bool> CorrelatedGroups() const {
    const OptionText& text = options_.predictions.group;
    std::vector<bool> listed(groups_, !text);
    if (!text) return listed;
    const std::optional<OptionValues> list = TryReadOptionValue(engine_, *text);
    const auto is_group = [&](double number) { return number >= 1 && number <= groups_; };
    if (!list || !std::ranges::all_of(list->values, is_group)) {
      Fail(engine_, Message::TscsBadGroupList, "TSCS: Error reading ;GROUP=list...");
    }
    for (const double number : list->values) listed[static_cast<size_t>(number) - 1] = true;
    return listed;
  }

  // The covariances that S2 estimates: of each two groups that ;Group= leaves correlated.
  size_t correlations() const {
    const size_t correlated = std::ranges::count(is_correlated_, true);
    // Four listed groups have 4 * 3 / 2 = 6 pairs, whatever the number of groups in the panel.
    return correlated * (correlated - 1) / 2;
  }

  // A name list may be shorter than the number of groups. The rest are then labelled by their
  // position, so three names for five groups are followed by 4 and 5.
  std::vector<std::string> GroupLabels() const {
    std::vector<std::string> labels;
    if (const OptionText& text = options_.output.labels) {
      labels = ReadListFromCommand(engine_, *text, groups_);
    }
    while (labels.size() < groups_) labels.push_back(format::Text("(I6)", labels.size() + 1));
    return labels;
  }

  double common_rho() const { return Sum(group_rho_) / groups_; }

  // Correlates each group's residuals with their own first lag, after taking out the squared mean.
  // Residuals 2, 1, -1, -2 have mean 0, variance 10/3 and lag covariance 3/3, which gives 0.3.
  Vector GroupAutocorrelations(VectorView residuals) const {
    Vector rho;
    for (size_t i = 0; i < groups_; ++i) {
      const VectorView e = task_.panel.GroupOf(residuals, i);
      const double squared_mean = std::pow(Sum(e) / periods_, 2);
      const double variance = SumOfSquares(e) / (periods_ - 1) - squared_mean;
      const double covariance =
          Dot(e.subspan(1), e.first(periods_ - 1)) / (periods_ - 1) - squared_mean;
      const double r = covariance / std::max(variance, kLeastResidualVariance);
      // The variance and covariance sum over different terms, so the ratio can reach 1 in
      // magnitude. It is then set to 0.99 with its sign, as the transformation needs the root of 1
      // - r * r.
      rho.push_back(std::abs(r) < 1 ? r : std::copysign(kLargestRho, r));
    }
    return rho;
  }

  // Works group by group so that the first period of a group is never differenced with the last
  // period of the group before. With rho 0 the values come back unchanged.
  Series Transformed(const Series& column, VectorView rho) const {
    Vector values;
    for (size_t i = 0; i < groups_; ++i) {
      const Vector group = PraisWinsten(task_.panel.GroupOf(column, i), rho[i]);
      values.insert(values.end(), group.begin(), group.end());
    }
    return {column.name(), std::move(values)};
  }

  SymmetricMatrix SigmaOf(const LinearFit& fit) const {
    SymmetricMatrix sigma = task_.panel.ResidualCovariance(fit.residuals);
    for (size_t i = 0; i < groups_; ++i) {
      for (size_t j = 0; j < i; ++j) {
        // A covariance survives only if both groups are marked. The diagonal is not touched, so an
        // unlisted group still has its own variance.
        if (!is_correlated_[i] || !is_correlated_[j]) sigma(i, j) = 0;
      }
    }
    return sigma;
  }

  Cholesky Factor(const SymmetricMatrix& sigma) const {
    if (auto factor = Cholesky::Of(sigma, kSingularTolerance)) return std::move(*factor);
    Fail(engine_, Message::ResidualCovarianceSingular, ExitStatus::SingularCovariance);
  }

  // One step of GLS, with the model's present sigma.
  void Reweight(Model& model, const Series& y, const SeriesList& x) const {
    engine_.run().ThrowIfStopped();
    // S1 uses the diagonal alone, although the sigma it holds is full. Factoring the full matrix
    // there would make it S2.
    const Cholesky omega = Factor(
        model.structure == kCorrelated ? model.sigma : DiagonalMatrix(Diagonal(model.sigma)));
    model.fit = Required(engine_, task_.panel.SolveGls(y, x, omega));
    // Recomputed from the new residuals, so that the sigma and the coefficients of the model
    // belong together and the next step can start from it.
    model.sigma = SigmaOf(model.fit);
  }

  // Alternates between sigma and the coefficients until the coefficients settle. Reaching the
  // limit is only noted in the trace, and the model keeps its last values.
  void IterateToMaximum(Model& model, const Series& y, const SeriesList& x) const {
    for (size_t iteration = 0; iteration < kMostIterations; ++iteration) {
      const Vector previous = model.fit.coefficients;
      Reweight(model, y, x);
      if (SumOfSquares(model.fit.coefficients - previous) <= kConvergedSquaredStep) return;
    }
    engine_.out().trace().WriteTraceLine("Maximum iterations in parameter search. Exit status=1.");
  }

  Model Estimate(Structure structure, Autocorrelation autocorrelation) const {
    Model model{structure, autocorrelation, group_rho_};
    if (autocorrelation != kGroupRho) {
      // Model 0 arrives here with an empty vector, since the autocorrelations are not known yet,
      // and gets a zero for each group. The common form repeats the plain mean of the group
      // coefficients.
      model.rho.assign(groups_, autocorrelation == kCommonRho ? common_rho() : 0);
    }
    const Series y = Transformed(task_.sample.y(), model.rho);
    SeriesList x;
    for (const Series& column : task_.sample.x) x.push_back(Transformed(column, model.rho));
    if (structure == kHomoscedastic) {
      model.fit = Required(engine_, SolveLeastSquares(y, x));
      // Relative to the size of y: with a sum of squares of 1e6, a residual sum up to 1e-18 counts
      // as a perfect fit. It is caught here, before the variances become divisors.
      if (model.fit.sum_of_squares <= 1e-24 * SumOfSquares(y)) Fail(engine_, Message::PerfectFit);
      model.sigma = SigmaOf(model.fit);
      // Least squares returns unscaled inverse moments, unlike GLS, where sigma is already in the
      // weights. The divisor is nT, without a correction for the regressors.
      model.fit.inverse_moments *= model.pooled_variance();
    } else {
      // The previous model always exists here, because the sequence opens with S0, which does not
      // read it. S1 thus starts from S0 and S2 from S1 of the same autocorrelation.
      model.sigma = models_.back().sigma;
      Reweight(model, y, x);
      if (iterates_) IterateToMaximum(model, y, x);
    }
    model.log_likelihood = LogLikelihood(model);
    // Counts coefficients, then variances and covariances, then autocorrelations. Three
    // regressors, five groups, all correlated, and a common rho give 3 + (5 + 10) + 1 = 19.
    model.parameters = x.size() +
                       std::array{size_t{1}, groups_, groups_ + correlations()}[structure] +
                       std::array{size_t{0}, size_t{1}, groups_}[autocorrelation];
    return model;
  }

  // The normal likelihood with sigma at the estimate from the model's own residuals. The quadratic
  // form then equals nT, which is the 1 added to the logarithm of two pi for each group and
  // period.
  double LogLikelihood(const Model& model) const {
    const double log_determinant =
        model.structure == kHomoscedastic     ? groups_ * std::log(model.pooled_variance())
        : model.structure == kHeteroscedastic ? SumOfLogs(model.variances())
                                              : Factor(model.sigma).log_determinant();
    double value = -0.5 * periods_ * (groups_ * (1 + 2 * kLogRootTwoPi) + log_determinant);
    for (const double rho : model.rho)
      value += 0.5 * std::log(1 - std::min(rho * rho, kLargestSquaredRhoInLikelihood));
    return value;
  }

  static void AddDegrees(ReportLines& box, size_t degrees) {
    box.AddLine("('Deg.Fr. =',I5,' C*(.95) = ',A,' C*(.99) = ',A)", degrees,
                format::FormatToFit(ChiSquaredQuantile(0.95, degrees), 6, 2),
                format::FormatToFit(ChiSquaredQuantile(0.99, degrees), 6, 2));
  }

  static void AddStatistic(ReportLines& box, std::string_view name, double value) {
    box.AddLine("(A20,'statistic      =',A)", name, format::FormatToFit(value, 12, 4));
  }

  // Compares each group's variance with the pooled one, with one degree of freedom less than there
  // are groups. Variances 1 and 3 over 10 periods have the pooled value 2 and give a multiplier of
  // 2.5, a Wald statistic of 5.56 and a likelihood ratio of 2.88. The multiplier is printed only
  // under S0.
  void AddHomoscedasticityTests(ReportLines& box, const Model& model) const {
    const double pooled = model.pooled_variance();
    double multiplier = 0;
    double wald = 0;
    double ratio = 0;
    for (const double variance : model.variances()) {
      multiplier += 0.5 * periods_ * std::pow(variance / pooled - 1, 2);
      wald += 0.5 * periods_ * std::pow(pooled / variance - 1, 2);
      ratio += periods_ * std::log(pooled / variance);
    }
    box.AddText("Test statistics for homoscedasticity:");
    AddDegrees(box, groups_ - 1);
    if (model.structure == kHomoscedastic) AddStatistic(box, "Lagrange multiplier", multiplier);
    AddStatistic(box, "Wald", wald);
    AddStatistic(box, "Likelihood ratio", ratio);
  }

  // Under S1 the statistic uses the covariances that sigma keeps but the fit ignores. Under S2 it
  // compares two likelihoods, with a degree of freedom for each estimated covariance.
  void AddCorrelationTest(ReportLines& box, const Model& model) const {
    box.AddText("Test statistics against the correlation");
    if (model.structure == kHeteroscedastic) {
      return AddStatistic(box, "Lagrange multiplier",
                          CorrelationLmStatistic(model.sigma, periods_));
    }
    AddDegrees(box, correlations());
    // The model being described is already at the back of the list, so the one before it is S1
    // with the same autocorrelation.
    const Model& uncorrelated = models_[models_.size() - 2];
    AddStatistic(box, "Likelihood ratio", 2 * (model.log_likelihood - uncorrelated.log_likelihood));
  }

  ModelReport Describe(const Model& model) const {
    ReportLines box = ReportLines::StartFramedBox(0, 52);
    box.AddText("Groupwise Regression Models");
    box.AddLine("('Estimator = ',17X,A19)", iterates_ ? "MLE by Iterated GLS" : "2 Step GLS");
    box.AddText(kStructureLabels[model.structure]);
    box.AddText(kAutocorrelationLabels[model.autocorrelation]);
    if (model.autocorrelation == kCommonRho) {
      box.AddLine("('Autocorrelation coeff.        r =',F7.5)", common_rho());
    } else if (model.autocorrelation == kGroupRho) {
      box.AddText("Autocorrelation coefficients:");
      box.AddLine("(8(F5.3,1X))", model.rho);
    }
    if (model.structure == kHomoscedastic) {
      const double variance = model.pooled_variance();
      box.AddText("Pooled OLS residual variance (SS/nT)" + format::FormatToFit(variance, 12, 4));
      if (model.autocorrelation == kCommonRho) {
        // The fit is on transformed data, so its variance is that of the innovations. Dividing by
        // 1 - r * r gives that of the disturbances: 3 with r = 0.5 becomes 3 / 0.75 = 4.
        const double share =
            1 - std::min(common_rho() * common_rho(), kLargestSquaredRhoInVariance);
        box.AddText("Corrected residual var.= (s2/(1-r2) " +
                    format::FormatToFit(variance / share, 12, 4));
      }
    }
    if (model.structure != kCorrelated) AddHomoscedasticityTests(box, model);
    if (model.structure != kHomoscedastic) AddCorrelationTest(box, model);
    box.AddLine("('Log-likelihood function =',10X,A)",
                format::FormatToFit(model.log_likelihood, 13, 6));
    box.AddBoxRule();
    return {.box = std::move(box),
            .table = {.dependent = task_.sample.y().name(),
                      .layout = {Coefficients("", task_.sample.x)},
                      .estimates = model.fit.coefficients,
                      .covariance = model.fit.inverse_moments}};
  }

  void ShowMatrices(const Model& model) const {
    const auto show = [&](std::string_view title, const SymmetricMatrix& matrix,
                          MomentKind kind = MomentKind::Covariance) {
      engine_.out().WriteOutputLine(title);
      DisplayCovarianceMatrix(engine_, matrix, labels_, kind);
    };
    const bool is_full = model.structure == kCorrelated;
    // For S0 and S1 only the diagonal is shown, as these models assume no covariances even though
    // sigma holds them.
    const SymmetricMatrix sigma = is_full ? model.sigma : DiagonalMatrix(Diagonal(model.sigma));
    show("Estd. disturbance Covariance  matrix", sigma);
    if (is_full) {
      show("Estd. disturbance Correlation matrix", CorrelationsOf(sigma), MomentKind::Correlation);
    }
    if (model.autocorrelation == kNoRho) return;
    engine_.out().WriteOutputLine("Autocorrelation corrected SIGMA");
    // Takes sigma, estimated from transformed data, back to the scale of the data as given.
    show("Covariances for untransformed residuals", StationaryCovariance(sigma, model.rho));
  }

  // A model that was not fitted is left blank.
  ReportLines LikelihoodTable() const {
    const std::string rule = "    +--------------------+--------------------+--------------------+";
    ReportLines table;
    table.AddText("      Log-likelihood functions for estimated models");
    table.AddText(rule);
    table.AddLine("(4X,'|',3(9X,'R',I1,9X,'|'))", 0, 1, 2);
    table.AddLine("(4X,'|',3(' Log-L   Parameters |'))");
    table.AddText(rule);
    for (size_t structure = 0; structure < 3; ++structure) {
      std::string line = format::Text("('S',I1,'  |')", structure);
      // Rows are structures and columns are autocorrelations, so S1 takes its cells from models 1,
      // 4 and 7. Numbers beyond the last fitted model get 20 blanks, the width of a filled cell.
      for (size_t number = structure; number < 9; number += 3) {
        line += number < models_.size()
                    ? format::Text("(A,I6,3X,'|')",
                                   format::FormatToFit(models_[number].log_likelihood, 11, 3),
                                   models_[number].parameters)
                    : std::string(20, ' ') + "|";
      }
      table.AddText(line);
    }
    table.AddText(rule);
    return table;
  }

  const Task& task_;
  Engine& engine_;
  const ModelOptions& options_;
  size_t groups_;
  size_t periods_;
  bool iterates_;
  std::vector<bool> is_correlated_;
  std::vector<std::string> labels_;
  // Empty until model 0 has been fitted, and fixed from then on: iterations do not update it.
  Vector group_rho_;  // Of the residuals of least squares.
  // In order of fitting, so that the index is also the number of the model.
  std::vector<Model> models_;
};

}  // namespace

void EstimateTscsModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const EstimationSample sample = GatherPlainSample(engine, options, Weighting::Ignored);
    const size_t n = sample.size();
    // REGRESS;TSCS reads ;Pds before it knows that it is no number of lags.
    const size_t periods =
        std::max(options.panel.periods.size, options.regression->newey_west_lags);
    // The test for 0 must come first, as it protects the remainder. With 100 observations, 20
    // periods give 5 groups, while 30 periods are refused.
    if (periods == 0 || n % periods != 0) Fail(engine, Message::TscsBadPeriods);
    const size_t groups = n / periods;
    if (groups == 1) Fail(engine, Message::TscsHasOneGroup);
    // Comes after the check of divisibility because it cuts the rows into groups of equal length.
    BalancedPanel(groups, periods).WarnOfLostPeriods(engine, sample);
    if (n > kMostObservations)
      Fail(engine, Message::TscsTooManyObservations,
           "This estimator is limited to 200,000 observations.");
    const bool asks_correction = options.regression->panel_corrected;
    // As many groups as periods already go to least squares: GLS needs N below T.
    const bool fits_gls = !asks_correction && groups < periods;
    if (sample.x.size() > kMaxParameters || (fits_gls && groups > kMostGroups)) {
      Fail(engine, Message::TscsTooBig);
    }
    if (n <= sample.x.size()) Fail(engine, Message::InsufficientDegreesOfFreedom);

    // The task built here is a temporary that lives to the end of the statement, long enough for
    // the sequence that refers to it. Storing the sequence in a variable would leave it with a
    // dangling reference.
    if (fits_gls) return ModelSequence({engine, options, sample, {groups, periods}}).Run();
    // Least squares has no autocorrelation, no iterations and no correlated groups.
    ModelOptions least_squares = options;
    // Shown only if GLS was wanted and the shape of the panel rules it out, not if the user asked
    // for the correction.
    if (!asks_correction) ExplainTooManyGroups({engine, options, sample, {groups, periods}});
    DropOption(engine, least_squares.regression->ar1, ";AR1");
    DropOption(engine, least_squares.method.maximum_likelihood, ";MLE");
    if (least_squares.regression->tscs_model) WarnNotApplied(engine, ";Model");
    // Cleared after the warning, which depends on it. The changes are made to a copy of the
    // options, and that copy is what the report receives.
    least_squares.regression->tscs_model.reset();
    DropOption(engine, least_squares.predictions.group, ";Group");
    EstimatePanelCorrected({engine, least_squares, sample, {groups, periods}});
  });
}

}  // namespace rorode
