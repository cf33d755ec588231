/*
 * Fits a linear regression whose disturbance variance differs between observations, either by
 * group or as the exponential of a linear function of other variables. Both ways begin with
 * ordinary least squares, print it with a covariance corrected for the unequal variances, and then
 * weight each observation by the inverse of its estimated variance. The groupwise model stops
 * after one weighted fit, while the multiplicative one iterates on the mean and variance
 * coefficients together. The entry point puts the constant first among the variance regressors,
 * and the multiplicative model relies on that place throughout.
 */
#include "linear/variance/heteroscedastic_regression.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "criteria/delta_method.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "linear/linear_fit.h"
#include "linear/plain_sample.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr size_t kMostGroups = 250'000;
// The mean and the variance of minus the logarithm of a chi-squared variable with one degree.
constexpr double kLogChiSquaredBias = 1.2704;
constexpr double kLogChiSquaredVariance = 4.9348;
// Bounds z'g in both directions, so a variance stays between about 2e-9 and 4.9e8 and its inverse
// stays finite.
constexpr double kLargestLogVariance = 20;
constexpr double kConvergedSquaredStep = 1e-9;

// Holds references only, so the options and the sample must outlive it.
struct Task {
  Engine& engine;
  const ModelOptions& options;
  const EstimationSample& sample;
};

[[noreturn]] void FailSingular(Engine& engine) {
  Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
}

// Of least squares, when the disturbances have these variances.
SymmetricMatrix CorrectedCovariance(const EstimationSample& sample, const LeastSquaresFit& fit,
                                    Vector variances) {
  // The weights enter the middle matrix once, as they do the moments that were inverted around it.
  if (sample.weighted()) variances = ElementProduct(variances, sample.weights);
  return Sandwich(fit.inverse_moments, CrossProducts(ViewsOf(sample.x), variances));
}

// Inverse variances times the weights of the sample. An observation of weight 0 gets precision 0,
// which later steps use to recognise it.
Vector Precisions(const EstimationSample& sample, Vector variances) {
  for (size_t i = 0; i < sample.size(); ++i) variances[i] = sample.weight(i) / variances[i];
  return variances;
}

// The solver counts observations by their weights, so the precisions go to it with an average of
// 1, whatever the units of y; (X'WX)^-1 and e'We are then put back on the scale of the variances.
LinearFit FitWeighted(const Task& task, VectorView precisions) {
  std::optional<LinearFit> fit;
  const double average = Sum(precisions) / static_cast<double>(precisions.size());
  // A variance of 0 gives an infinite or undefined precision, and weights that are all 0 give an
  // average of 0. Both leave the fit empty and end as a singular covariance.
  if (AllFinite(precisions) && average > 0) {
    fit = SolveLeastSquares(task.sample.y(), task.sample.x, (1 / average) * precisions);
  }
  if (!fit) FailSingular(task.engine);
  // Precisions 2 and 6 have average 4 and reach the solver as 0.5 and 1.5. Its inverse moments are
  // then 4 times too large and its sum of squares 4 times too small, which these two lines undo.
  fit->inverse_moments *= 1 / average;
  fit->sum_of_squares *= average;
  return std::move(*fit);
}

// `s` is the typical standard deviation of a disturbance.
void Conclude(const Task& task, ModelReport report, double s) {
  const VariableOptions& lists = task.options.variables;
  // The multiplicative model appends its variance parameters to the estimates. Predictions need
  // the mean function alone, so the first k estimates and the leading k by k block of the
  // covariance are cut out below.
  const size_t k = lists.rhs.size();
  const RegressionSummary data = RegressionSummary::Of(task.sample, k, 0);
  report.scalars.sy = data.standard_deviation;
  report.scalars.ybar = data.mean;
  report.scalars.nreg = task.sample.size();
  report.short_name = "HetrRegr";
  report.fitted = FittedModel{.record = {.index = lists.rhs, .outcome = lists.lhs.front()}};
  ReportAndStore(task.engine, task.options, report);
  const Vector& b = report.table.estimates;
  ListPredictedValues(
      task.engine, task.options,
      LinearPredictions(lists.lhs.front(), lists.rhs, Vector(b.begin(), b.begin() + k),
                        SubMatrix(report.table.covariance, 0, k), s, task.sample.size()));
}

// ---- One variance for each group.

struct Groups {
  std::string name;
  // The group number of each observation, an index into `sizes`. Numbers run from 0 in the order
  // in which the codes first appear.
  std::vector<size_t> of_observation;
  Vector sizes;
};

Groups FindGroups(const Task& task) {
  const auto variable = LookupVariable(task.engine, *task.options.predictions.group);
  if (!variable) Fail(task.engine, Message::UnknownName);
  const Series codes = GatherSeries(task.engine, task.sample, *variable);
  Groups groups{codes.name()};
  std::map<double, size_t> numbers;
  for (const double code : codes) {
    // The code is truncated, so 3.0 and 3.9 fall in one group. The size of the map is taken before
    // the insertion and is thus the next free number: codes 7, 3, 7 get groups 0, 1, 0.
    const size_t group = numbers.try_emplace(std::trunc(code), numbers.size()).first->second;
    // Numbers start at 0, so this one belongs to the first group beyond the limit.
    if (group == kMostGroups)
      Fail(task.engine, Message::SpecificationRefused,
           "Too many (> 250000) groups for HREG;groups");
    // Grows by one zero when the code is new and changes nothing otherwise. Sizes count
    // observations, not their weights.
    groups.sizes.resize(numbers.size());
    ++groups.sizes[group];
    groups.of_observation.push_back(group);
  }
  return groups;
}

void EstimateGroupwise(const Task& task) {
  const auto& [engine, options, sample] = task;
  const Groups groups = FindGroups(task);
  // From the least squares on, a failure is a moment matrix that cannot be inverted.
  FailingBeforeResultsWith(engine, ExitStatus::SingularCovariance, [&] {
    const LeastSquaresFit ordinary = FitLeastSquares(engine, sample);
    const Vector e = Residuals(sample.y(), ViewsOf(sample.x), ordinary.coefficients);
    Vector group_variances(groups.sizes.size());
    for (size_t i = 0; i < e.size(); ++i) {
      const size_t group = groups.of_observation[i];
      // Dividing each term by the size of its group accumulates a mean square: residuals 1 and 3
      // in a group of two with unit weights give 0.5 + 4.5 = 5. A group fitted exactly keeps
      // variance 0, and the weighted fit then fails.
      group_variances[group] += sample.weight(i) * e[i] * e[i] / groups.sizes[group];
    }
    const Vector variances = Gather(group_variances, groups.of_observation);

    RegressionSummary summary =
        RegressionSummary::Of(sample, sample.x.size(), ordinary.sum_of_squares);
    summary.title = "Groupwise Heteroscedastic Regression - OLS";
    ModelReport report = RegressionReport(engine, options, sample, summary, ordinary.coefficients,
                                          CorrectedCovariance(sample, ordinary, variances));
    report.below_box.AddText("Standard errors corrected for groupwise heteroscedasticity");
    report.table.linear_observations.reset();
    // Printed before the weighted fit, so the least squares results are shown even if the second
    // step fails.
    PrintResults(engine, options, report);

    const LinearFit fit = FitWeighted(task, Precisions(sample, variances));
    const size_t count = group_variances.size();
    // Each group counts once whatever its size: variances 1 and 3 average 2, also when one group
    // has ten times the observations of the other.
    const double average = Sum(group_variances) / count;
    ReportLines box = ReportLines::StartFramedBox(0, 54);
    box.AddText("Groupwise heteroscedastic regression model");
    box.AddText("Two step estimator. Wts=1/Mean squared residual");
    box.AddLine("('Groups are defined by ',A8)", groups.name);
    box.AddLine("('Average variance of ',I6,' groups is',A)", count,
                format::FormatToFit(average, 12, 6));
    box.AddBoxRule();
    report.table.estimates = fit.coefficients;
    // The weights are inverse variances, so the inverse moments already are the covariance and
    // need no further scale.
    report.table.covariance = fit.inverse_moments;
    Conclude(task,
             {.box = std::move(box),
              .table = std::move(report.table),
              .scalars = {.ssqrd = average,
                          .s = std::sqrt(average),
                          .kreg = task.options.variables.rhs.size(),
                          .lmda = NamedValue{"LMDA", static_cast<double>(count)}}},
             std::sqrt(average));
  });
}

// ---- The variance exp(z'g) (Harvey, Econometrica 44, 1976).

class MultiplicativeModel {
 public:
  // The first of the sample's z is the constant.
  explicit MultiplicativeModel(const Task& task)
      : task_(task),
        engine_(task.engine),
        sample_(task.sample),
        x_(ViewsOf(sample_.x)),
        z_(ViewsOf(sample_.z)) {}

  void Run() {
    CheckModelSize(engine_, x_.size() + z_.size());
    // From the least squares on, a failure is a moment matrix that cannot be inverted, and from
    // the start values given, if any, a model that cannot start from them.
    FailingBeforeResultsWith(engine_, ExitStatus::SingularCovariance, [&] {
      const LeastSquaresFit ordinary = FitLeastSquares(engine_, sample_);
      // Needed even when start values are given, because it also sets the inverse moments of z
      // that the iterations use.
      StartFromTwoStep(ordinary);
      const bool started = static_cast<bool>(task_.options.parameters.start);
      FailingBeforeResultsWith(
          engine_, started ? ExitStatus::BadStartValues : ExitStatus::SingularCovariance, [&] {
            ReadStartValues();
            const Fit fit = Iterate();
            const double n = sample_.size();
            ModelReport report = LikelihoodReport(
                engine_, task_.options, sample_, fit,
                {.title = "Multiplicative Heteroskedastic Regr. Model",
                 .restricted = RestrictedModel{NormalLogLikelihood(ordinary.sum_of_squares, n),
                                               x_.size() + 1}});
            // Begins with sigma, not with the constant of the log variance, because the estimates
            // come back reparameterized.
            const VectorView variance_function = VectorView(fit.estimates).subspan(x_.size());
            report.table.layout.blocks = Blocks();
            report.scalars.s = variance_function.front();
            report.scalars.ssqrd = report.scalars.s * report.scalars.s;
            report.statistics.resize(1);
            report.third_matrix = {"GAMMA", Matrix::Column(variance_function)};
            if (!task_.options.parameters.keep_all) report.parameters_in_b = x_.size();
            Conclude(task_, std::move(report),
                     std::exp(0.5 * Dot(sample_.Means(sample_.z), gamma_)));
          });
    });
  }

 private:
  Vector Variances() const {
    Vector values = LinearCombination(z_, gamma_);
    // Written as a negation so that a NaN fails here too, since it compares false with the limit.
    if (!(LargestMagnitude(values) <= kLargestLogVariance)) {
      Fail(engine_, Message::HeteroscedasticDiverging, ExitStatus::NotComputable);
    }
    for (double& value : values) value = std::exp(value);
    return values;
  }

  std::vector<ParameterBlock> Blocks() const {
    ParameterBlock variance = Coefficients("Variance function (log-linear)", sample_.z, "C");
    variance.parameters.front() = {"Sigma"};
    return {Coefficients("Regression (mean) function", sample_.x), variance};
  }

  // The present estimates, with sigma in the place of the constant of the variance function.
  Fit Reported(const SymmetricMatrix& of_slopes, double factor) const {
    const double sigma = std::exp(gamma_.front() / 2);
    return Reparameterized({.estimates = Concatenate(b_, gamma_),
                            .covariance = BlockDiagonal(of_slopes, factor * inverse_z_moments_),
                            .free_count = x_.size() + z_.size()},
                           x_.size(), sigma, sigma / 2);
  }

  void StartFromTwoStep(const LeastSquaresFit& ordinary) {
    // A residual that a dummy variable fits exactly has no logarithm.
    const double least_square = 1e-16 * ordinary.variance;
    b_ = ordinary.coefficients;
    Vector logs = Residuals(sample_.y(), x_, b_);
    for (double& e : logs) e = std::log(std::max(e * e, least_square));
    const std::optional<LinearFit> fit = SolveLeastSquares(logs, sample_.z);
    if (!fit) FailSingular(engine_);
    gamma_ = fit->coefficients;
    // The logarithm of a squared standard normal has mean -1.2704, which the regression leaves in
    // the constant. Adding it back makes the constant one of the log variance.
    gamma_.front() += kLogChiSquaredBias;
    inverse_z_moments_ = fit->inverse_moments;

    const Fit two_step =
        Reported(CorrectedCovariance(sample_, ordinary, Variances()), kLogChiSquaredVariance);
    RegressionSummary summary = RegressionSummary::Of(sample_, x_.size(), ordinary.sum_of_squares);
    summary.title = "Multiplicative Heteroskedastic Regression Model";
    ModelReport report = RegressionReport(engine_, task_.options, sample_, summary,
                                          two_step.estimates, two_step.covariance);
    report.table.layout.blocks = Blocks();
    report.table.linear_observations.reset();
    PrintResults(engine_, task_.options, report);
  }

  // Replaces the two-step estimates by the given list: first the coefficients of the mean, then
  // those of the variance function. The first of the latter is used as the constant of the log
  // variance, not as sigma. The length must match exactly.
  void ReadStartValues() {
    const ParameterOptions& parameters = task_.options.parameters;
    if (!parameters.start) return;
    const Vector values = ReadGivenStart(engine_, parameters);
    if (values.size() != b_.size() + gamma_.size()) Fail(engine_, Message::BadValueList);
    b_.assign(values.begin(), values.begin() + x_.size());
    gamma_.assign(values.begin() + x_.size(), values.end());
  }

  // The method of scoring: the information matrix has no terms between b and g.
  Fit Iterate() {
    const size_t limit = task_.options.settings.maximum_iterations;
    for (size_t iteration = 0;; ++iteration) {
      engine_.run().ThrowIfStopped();
      // Everything in one pass is computed at the present b and g, and both are replaced together
      // at its end. The returned covariance, likelihood and estimates therefore belong to the same
      // point.
      const Vector precisions = Precisions(sample_, Variances());
      const LinearFit weighted = FitWeighted(task_, precisions);
      const Vector e = Residuals(sample_.y(), x_, b_);
      Vector excess(e.size());
      for (size_t i = 0; i < e.size(); ++i) {
        // An excess is the scaled squared residual less its expectation of 1: precision 0.5 and
        // residual 2 give 0.5 * 4 - 1 = 1. At precision 0 it stays 0, where the formula would
        // count -1 for an observation that has no weight.
        if (precisions[i] > 0) excess[i] = precisions[i] * e[i] * e[i] - 1;
      }
      const Vector score = ColumnProducts(z_, excess);
      // The true score is half of Z'excess and the information is half of Z'Z. The halves cancel,
      // so the inverse moments of the two-step regression serve unchanged in every iteration.
      const Vector step = inverse_z_moments_ * score;
      const bool converged = limit > 0 && SumOfSquares(step) < kConvergedSquaredStep;
      // A limit of 2 updates in passes 0 and 1, and pass 2 only evaluates. A limit of 0 evaluates
      // the starting point without moving from it.
      if (!converged && iteration < limit) {
        gamma_ += step;
        b_ = weighted.coefficients;
        continue;
      }
      // The information on g is Z'Z / 2, so its covariance is twice the inverse moments.
      Fit fit = Reported(weighted.inverse_moments, 2);
      fit.log_likelihood = KeepLogDensities(e, precisions);
      // Without iterations the result is a Lagrange multiplier test of the starting values. It
      // adds a quadratic form in the score of b to that of g, where the halves of the score and
      // the 2 of the covariance leave 0.5 * score'step.
      if (limit == 0) {
        fit.lm_statistic =
            QuadraticForm(weighted.inverse_moments, ColumnProducts(x_, e, precisions)) +
            0.5 * Dot(score, step);
      }
      if (!converged) fit.exit = ReportIterationLimit();
      return fit;
    }
  }

  // Returns their sum. An observation of weight 0 has no part in it.
  double KeepLogDensities(Vector e, VectorView precisions) const {
    for (size_t i = 0; i < e.size(); ++i) {
      const double root = std::sqrt(precisions[i]);
      // The density of a residual is that of the standardized one times the root of its precision,
      // hence the added logarithm. Root 0 is kept out because its logarithm is infinite.
      e[i] = root > 0 ? LogStandardNormalDensity(root * e[i]) + std::log(root) : 0;
    }
    if (const auto variable = task_.options.log_likelihood_variable) {
      StoreSeries(engine_, sample_, *variable, e);
    }
    return Sum(e);
  }

  // Reaching the limit does not stop the estimation: the status goes into the fit, and the last
  // values are reported.
  ExitStatus ReportIterationLimit() const {
    ReportNumberedMessage(engine_, Message::NewtonMaxIterations);
    engine_.out().trace().WriteTraceLine("Maximum iterations in search for parameters.");
    engine_.out().trace().WriteTraceLine("Exit status = 1. Current values are useable.");
    return ExitStatus::IterationLimit;
  }

  const Task& task_;
  Engine& engine_;
  const EstimationSample& sample_;
  std::vector<VectorView> x_;
  std::vector<VectorView> z_;
  Vector b_;
  // Coefficients of the log variance, the constant first. Sigma replaces that constant only in
  // reported copies.
  Vector gamma_;
  // Of z without weights, set once by the two-step start and not dependent on b or g.
  SymmetricMatrix inverse_z_moments_;
};

}  // namespace

void EstimateHeteroscedasticRegression(Engine& engine, const ModelOptions& given) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // Decided before the constant is taken out below: a group variable together with a list that
    // holds only the constant is not groupwise, and fails for want of variance regressors.
    const bool groupwise = given.predictions.group && given.variables.rh2.empty();
    ModelOptions options = given;
    TermList& z = options.variables.rh2;
    // Removes the constant wherever it was listed, then puts it first, so that it occurs once and
    // in the place the variance function expects. The work is on a copy, as the caller's options
    // are const.
    std::erase(z, Term(VariableId::One));
    if (!groupwise && z.empty()) Fail(engine, Message::InstrumentsRequired);
    z.insert(z.begin(), VariableId::One);

    const EstimationSample sample = GatherPlainSample(engine, options, Weighting::Used);
    const Task task{engine, options, sample};
    groupwise ? EstimateGroupwise(task) : MultiplicativeModel(task).Run();
  });
}

}  // namespace rorode
