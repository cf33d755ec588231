/*
 * Estimates a linear or count regression at one or several quantiles, from a sample that is
 * gathered once. Each quantile gets its own fit, covariance and stored report, and its
 * coefficients fill a column of a matrix that the closing summary prints. The linear model takes
 * its covariance from a kernel estimate or from the bootstrap, and adds measures of fit and a test
 * that the count model does without. Predicted values of the linear model are listed after the
 * loop, and so belong to the last quantile.
 */
#include "linear/quantile/quantile_regression.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "linear/plain_sample.h"
#include "linear/quantile/count_quantile.h"
#include "numerics/factorization.h"
#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "numerics/series.h"
#include "statistics/smoothing/kernel_estimate.h"

namespace rorode {
namespace {

constexpr size_t kMostObservations = 100'000;
constexpr size_t kMostQuantiles = 7;
// Larger requests are cut to this number without a message.
constexpr int kMostReplications = 100;
constexpr double kMedian = 0.5;

Vector QuantilesOf(const ModelOptions& options) {
  Vector quantiles = options.regression->quantiles;
  const bool is_list = quantiles.size() > 1;
  // An empty list becomes the median alone, and a long one loses what follows the seventh value.
  quantiles.resize(std::clamp<size_t>(quantiles.size(), 1, kMostQuantiles), kMedian);
  for (double& t : quantiles) {
    // Values in a list must lie within 0.05 and 0.95, while a single one may be anything between 0
    // and 1. So {0.02} is kept, but {0.02, 0.5} becomes {0.5, 0.5}.
    if (is_list ? t < 0.05 || t > 0.95 : t <= 0 || t >= 1) t = kMedian;
  }
  return quantiles;
}

// Hall and Sheather's bandwidth, halved until it fits between the quantile and 0 or 1, and carried
// over to the scale of the residuals.
double SparsityWindow(VectorView e, double t) {
  const double n = e.size();
  const double z = InverseNormalCdf(t);
  const double density = StandardNormalDensity(z);
  const double critical = InverseNormalCdf(0.975);
  // The bandwidth is on the scale of probabilities. InverseNormalCdf needs t - h and t + h
  // strictly between 0 and 1, hence the halving. With 50 observations and t = 0.05, h starts near
  // 0.058, more than t itself, and one halving brings it to 0.029.
  double h = std::cbrt(critical * critical * 1.5 * density * density / ((2 * z * z + 1) * n));
  while (h >= std::min(t, 1 - t)) h /= 2;
  const double mean = Sum(e) / n;
  double deviations = 0;
  for (const double residual : e) deviations += std::abs(residual - mean);
  // The mean absolute deviation supplies the units of the residuals, so that the result can be
  // compared with them directly.
  return deviations / n * (InverseNormalCdf(t + h) - InverseNormalCdf(t - h));
}

// A normal kernel estimate at the point zero, where the fitted quantile of the residuals lies.
double DensityAtZero(VectorView e) {
  const auto [smallest, largest] = std::ranges::minmax(e);
  const double h =
      RuleOfThumbBandwidth(std::sqrt(MomentsAboutMean(e).variance), largest - smallest, e.size());
  double sum = 0;
  for (const double residual : e) sum += StandardNormalDensity(residual / h);
  return sum / (h * e.size());
}

// The density of the disturbances at their quantile is the same for all observations, or else
// (Powell, 1991) estimated for each by a uniform kernel.
SymmetricMatrix KernelCovariance(const QuantileTask& task, const RegressionQuantile& fit,
                                 bool local_density) {
  const Vector& e = fit.residuals;
  const double window = local_density ? SparsityWindow(e, task.quantile) : 0;
  // The local densities start at zero and are filled in below for residuals inside the window. A
  // window of 0.5 gives each of those the density 0.5 / 0.5 = 1, and the others add nothing to the
  // bread.
  Vector densities(e.size(), local_density ? 0 : DensityAtZero(e));
  Vector squared_scores(e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    if (local_density && std::abs(e[i]) <= window) densities[i] = 0.5 / window;
    // At t = 0.25 the score is 0.25 for a residual of zero or more and -0.75 for a negative one,
    // with squares 0.0625 and 0.5625.
    const double score = task.quantile - (e[i] < 0);
    squared_scores[i] = score * score;
  }
  return QuantileSandwich(task, fit, densities, squared_scores);
}

// An observation that is drawn several times enters once, multiplied by that number.
Vector BootstrapReplicate(const QuantileTask& task, const RegressionQuantile& fit) {
  // Multiplying a row by k multiplies its residual by k, and the loss t*u - u*[u<0] grows in the
  // same proportion for positive k. One scaled row therefore counts as much as k copies, and the
  // problem to solve has fewer rows.
  const size_t n = task.sample.size();
  RandomGenerator& generator = task.engine.table<RandomGenerator>();
  Vector counts(n);
  for (size_t draw = 0; draw < n; ++draw) {
    // The minimum guards against a product that rounds up to n, which would be one past the end.
    ++counts[std::min(static_cast<size_t>(generator.DrawUniform() * n), n - 1)];
  }
  const std::vector<size_t> drawn = task.sample.Where([&](size_t i) { return counts[i] > 0; });
  const auto resampled = [&](const Series& column) {
    return Gather(ElementProduct(column, counts), drawn);
  };
  SeriesList x;
  // The replicate uses the regressors in the basis of the full fit. Scatter puts their
  // coefficients back in the places of the full list, and the other places keep zero.
  for (const size_t j : fit.basis) x.emplace_back("", resampled(task.sample.x[j]));
  Vector replicate(fit.coefficients.size());
  Scatter(FitQuantile(task, x, resampled(task.sample.y())).coefficients, fit.basis, replicate);
  return replicate;
}

SymmetricMatrix BootstrapCovariance(const QuantileTask& task, const RegressionQuantile& fit,
                                    int replications) {
  SymmetricMatrix covariance(fit.coefficients.size());
  for (int r = 0; r < replications; ++r) {
    // The deviations are taken from the estimates of the full sample, not from the mean of the
    // replicates. Replicates of 1.1 and 0.8 around an estimate of 1 give (0.01 + 0.04) / 2 =
    // 0.025. A replicate that cannot be fitted ends the command, through FitQuantile.
    AddOuterProduct(covariance, 1.0 / replications,
                    BootstrapReplicate(task, fit) - fit.coefficients);
  }
  return covariance;
}

Vector Losses(VectorView values, double centre, double quantile) {
  Vector losses = ToVector(values);
  // At quantile 0.25 a value 2 above the centre costs 0.5, and one 2 below it costs 1.5.
  for (double& value : losses) value = CheckFunction(quantile, value - centre);
  return losses;
}

// Machado and Santos Silva (2000): n times the R-squared of the losses on the regressors.
ChiSquaredTest HeteroscedasticityTest(const QuantileTask& task, const RegressionQuantile& fit,
                                      VectorView losses) {
  const std::vector<VectorView> x = BasisColumns(task, fit);
  const double variance = MomentsAboutMean(losses).variance;
  const std::optional<Cholesky> moments = Cholesky::Of(CrossProducts(x), kSingularTolerance);
  // With fewer than two regressors in the basis there is nothing to test against.
  // FitLinearQuantile leaves out the line of the test unless its statistic is positive.
  if (!moments || variance <= 0 || x.size() < 2) return {};
  const Vector unexplained = Residuals(losses, x, moments->Solve(ColumnProducts(x, losses)));
  // The variance has divisor n, so this equals n times R-squared. With n = 100, a variance of 2
  // and 180 unexplained, the statistic is 100 - 90 = 10.
  return {losses.size() - SumOfSquares(unexplained) / variance, x.size() - 1};
}

void AddFitMeasures(ModelReport& report, const QuantileTask& task, VectorView e, double loss,
                    double reference_loss) {
  const MeanAndVariance moments = MomentsAboutMean(e);
  ResultScalars& scalars = report.scalars;
  scalars.ssqrd = moments.variance;
  scalars.s = std::sqrt(moments.variance);
  // Reads the standard deviation of the dependent variable that DescribeQuantile stored, so the
  // report must come from there first.
  scalars.rsqrd = 1 - moments.variance / (scalars.sy * scalars.sy);
  scalars.sumsqdev = SumOfSquares(e);
  // This field receives the minimised loss, not a likelihood.
  scalars.logl = loss;
  scalars.lmda = {"AVG_UIQR", moments.mean};
  report.statistics = {{"Rsqrd", scalars.rsqrd}, {"s.d.e(i)", scalars.s}};

  ReportLines& box = report.box;
  box.AddLine("(13X,'Degrees of freedom   =',I15)", scalars.degfrdm);
  AddBoxValue(box, "Residuals", "Sum of squares", scalars.sumsqdev);
  AddBoxValue(box, "", "Standard error of e", scalars.s);
  AddBoxValue(box, "Fit", "R-squared", scalars.rsqrd);
  // Compares the loss with that of a fit by the sample quantile alone. Losses of 60 and 80 give
  // 0.25.
  AddBoxValue(box, "", "PseudoR2=1-F(0)/F(b)", 1 - loss / reference_loss);
  box.AddText("Not using OLS or no constant. Rsquared may be <= 0");
  box.AddText("Functions F= Sum r(t)[y(i)-x(i)b] =" + format::FormatToFit(loss, 15, 5));
  box.AddText("          F0=Sum r(t)[y(i)-Qy(t)] =" + format::FormatToFit(reference_loss, 15, 5));
  box.AddLine("(13X,'r(t)[u]=t*u-u*[u<0].t=',F15.6)", task.quantile);
}

ModelReport FitLinearQuantile(const QuantileTask& task) {
  const VectorView y = task.sample.y().values();
  const RegressionQuantile fit = FitQuantile(task, task.sample.x, y);
  // The number of replications also selects the method. None or 0 gives the kernel estimate with a
  // common density, 1 the one with a density for each observation, and 2 or more the bootstrap.
  const int asked =
      std::min(task.options.simulation.bootstrap_replications.value_or(0), kMostReplications);
  const bool bootstraps = asked > 1;
  const double reference = ReferenceQuantile(y, task.quantile);
  ModelReport report = DescribeQuantile(
      task, fit,
      bootstraps ? BootstrapCovariance(task, fit, asked) : KernelCovariance(task, fit, asked == 1),
      "Linear Programming estimation method", reference);

  // The residuals are already measured from the fitted quantile, so the centre is 0. These losses
  // serve both the measures of fit and the test below.
  const Vector losses = Losses(fit.residuals, 0, task.quantile);
  AddFitMeasures(report, task, fit.residuals, Sum(losses),
                 Sum(Losses(y, reference, task.quantile)));
  ReportLines& box = report.box;
  if (bootstraps) {
    box.AddLine("('Asymptotic cov. matrix based on',I3,' bootstrap reps.')", asked);
  } else {
    box.AddText("Asymptotic cov. matrix based on  kernel estimator.");
  }
  if (const ChiSquaredTest test = HeteroscedasticityTest(task, fit, losses); test.statistic > 0) {
    box.AddLine("('Heteroscedasticity test, Chi2[',A,'] =',A,' P =',F5.3)",
                format::FormatCount(test.degrees, 2), format::FormatToFit(test.statistic, 6, 2),
                test.p_value());
  }
  box.AddBoxRule();
  return report;
}

// `coefficients` has a row for each regressor and a column for each quantile.
ReportLines Summary(const SeriesList& x, VectorView quantiles, const Matrix& coefficients,
                    const std::vector<bool>& marked) {
  // The width suits the full seven quantiles: 10 characters for the name and 9 for each column,
  // less the two blanks at the end.
  const std::string rule(71, '-');
  std::string heading = "Variable  ";
  for (const double t : quantiles) heading += format::Text("('b(',F4.2,')',2X)", t);
  ReportLines table;
  for (const std::string& line : std::initializer_list<std::string>{
           rule, "", rule, "Quantile Regression Coefficients Summary", rule, heading}) {
    table.AddText(line);
  }
  for (size_t j = 0; j < x.size(); ++j) {
    std::string line = format::Text("(A1,A8,1X)", marked[j] ? '*' : ' ', x[j].name());
    for (const double b : coefficients.row(j)) line += format::FormatToFit(b, 7, 3) + "  ";
    table.AddText(line);
  }
  table.AddText(rule);
  return table;
}

void CheckSample(Engine& engine, const EstimationSample& sample) {
  if (sample.size() > kMostObservations) {
    FailQuantile(engine, "Quantile Regression needs n <= 100,000.");
  }
  CheckModelSize(engine, sample.x.size());
  // After this check the sample has at least one observation, which the minmax below needs.
  if (sample.size() <= sample.x.size()) Fail(engine, Message::InsufficientDegreesOfFreedom);
  const auto [smallest, largest] = std::ranges::minmax(sample.y());
  // A constant dependent variable has a standard deviation of zero, by which the R-squared in
  // AddFitMeasures would be divided.
  if (smallest == largest) Fail(engine, Message::DependentHasNoVariation);
}

}  // namespace

void EstimateQuantileRegression(Engine& engine, const ModelOptions& options) {
  const EstimationSample sample = GatherPlainSample(engine, options, Weighting::Ignored);
  // A sample that the fits cannot take, or a fit that fails, leaves 1 until results stand.
  FailingBeforeResultsWith(engine, ExitStatus::IterationLimit, [&] {
    CheckSample(engine, sample);
    const bool is_count = options.code == ModelCode::CountQuantileRegression;
    const bool shows_effects = is_count && options.output.partial_effects;
    const Vector quantiles = QuantilesOf(options);
    Matrix coefficients(sample.x.size(), quantiles.size());
    // Declared outside the loop because the listing of predictions after it needs the last report.
    ModelReport report;
    for (size_t q = 0; q < quantiles.size(); ++q) {
      const QuantileTask task{engine, options, sample, quantiles[q]};
      report = is_count ? FitCountQuantile(task) : FitLinearQuantile(task);
      ReportAndStore(engine, options, report);
      SetColumn(coefficients, q, report.table.estimates);
      if (shows_effects) {
        engine.out().FlushReportLines(CountQuantileEffects(task, report.table.estimates));
      }
    }
    if (quantiles.size() > 1) {
      // The stars for dummies appear only if the partial effects were shown. Otherwise the vector
      // holds false for each regressor.
      engine.out().FlushReportLines(
          Summary(sample.x, quantiles, coefficients,
                  shows_effects ? DummyRegressors(sample.x) : std::vector<bool>(sample.x.size())));
    }
    if (is_count) return;
    ListPredictedValues(engine, options,
                        LinearPredictions(options.variables.lhs.front(), options.variables.rhs,
                                          report.table.estimates, report.table.covariance,
                                          report.scalars.s, sample.size()));
  });
}

}  // namespace rorode
