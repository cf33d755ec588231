/*
 * Estimates a panel model in which each group draws its own coefficients around a common mean. A
 * first pass fits least squares in every group and adds up what the later steps need; from those
 * sums come the pooled regression, Gamma (the covariance of the coefficients across groups) and a
 * test that the groups are alike. A second pass weights the group estimates by (Gamma + V(i))^-1
 * to get b(GLS), and the report then shrinks each group's own estimate towards it. Groups are
 * fitted again in each pass instead of being stored, and the pooled variance and Gamma must be
 * known before the weighting starts.
 */
#include "linear/panel/random_coefficients.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/model_report.h"
#include "linear/panel/panel_report.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "statistics/described_data.h"

namespace rorode {
namespace {

// A group's fit is perfect but for rounding below this s(i)^2.
constexpr double kPerfectFitVariance = 1e-9;
// The group predictions are kept as BT while (N + 1) K is below this.
constexpr size_t kMostKeptPredictions = 4'001;
// Names beyond this many groups stay the generated ones, however long the list is.
constexpr size_t kMostGroupNames = 500;
constexpr size_t kGroupNameLength = 8;
constexpr size_t kBoxWidth = 50;
// A homogeneity statistic below this share of the sum it is subtracted from counts as 0.
constexpr double kRounding = 1e-12;
// ;Output=1 lists the groups' coefficients, as ;Par does.
constexpr int kGroupListingLevel = 1;

// Least squares in one group.
struct GroupFit {
  size_t size = 0;
  SymmetricMatrix products;  // X(i)'X(i)
  SymmetricMatrix inverse;
  Vector xy;  // X(i)'y(i)
  double yy = 0;
  double y_sum = 0;
  Vector b;
  double s2 = 0;

  // Undoes the division by the degrees of freedom in Fit. That T(i) exceeds K is checked there, so
  // the unsigned difference cannot wrap.
  double residual_squares() const { return (size - b.size()) * s2; }
  double y_mean() const { return y_sum / size; }
  double y_deviations() const { return yy - y_sum * y_sum / size; }
  // V(i) = s^2 (X(i)'X(i))^-1, with the group's own s or another.
  SymmetricMatrix Covariance(double variance) const { return variance * inverse; }
};

// What the passes over the groups need of the data.
class GroupData {
 public:
  // Keeps references to the engine and the sample and views of the regressors, so the task has to
  // outlive this object. Without ;Str= the identifiers stay empty, and groups go by their numbers.
  explicit GroupData(const PanelTask& task)
      : engine_(task.engine),
        sample_(task.panel.sample),
        x_(ViewsOf(sample_.x)),
        identifiers_(task.options.panel.stratum
                         ? GatherSeries(engine_, sample_, *task.options.panel.stratum).ToVector()
                         : Vector()) {}

  size_t size() const { return sample_.groups.size(); }
  size_t k() const { return x_.size(); }

  // Ends the command on a group too small or too well fitted for its own regression.
  GroupFit Fit(size_t g) const {
    const Block rows = sample_.groups[g];
    const VectorView y = RowsOf(sample_.y().values(), rows);
    GroupFit fit{.size = rows.size(), .products = SymmetricMatrix(k()), .xy = Vector(k())};
    AddCrossProducts(fit.products, x_, rows);
    AddColumnProducts(fit.xy, x_, rows, y);
    fit.yy = Dot(y, y);
    fit.y_sum = Sum(y);
    // No degrees of freedom are left unless T(i) > K, and s2 below divides by their difference.
    // With K = 3 a group needs at least 4 observations. A last group of one observation gets a
    // message of its own.
    if (fit.size <= k()) {
      if (g + 1 == size() && fit.size == 1) {
        Fail(engine_, Message::RandomCoefficientsGroupTooSmall,
             format::Text("('Last group:',I4,' ID=',I8,'. Only 1 observation.')", g + 1,
                          Identifier(g)));
      }
      Fail(engine_, Message::RandomCoefficientsGroupTooSmall,
           format::Text("('i=',I4,', index=',I8,', T(i)=',F6.1,' too small.')", g + 1,
                        Identifier(g), static_cast<double>(fit.size)));
    }
    std::optional<SymmetricMatrix> inverse =
        InvertSymmetricMatrix(fit.products, kSingularTolerance);
    if (!inverse) {
      Fail(
          engine_, Message::RandomCoefficientsGroupSingular,
          format::Text("('i=',I4,', index=',I8,' singular moment matrix.')", g + 1, Identifier(g)));
    }
    fit.inverse = std::move(*inverse);
    fit.b = fit.inverse * fit.xy;
    // Takes e'e as y'y - b'X'y, without computing residuals. For a perfect fit that difference is
    // mere rounding, possibly negative, which the next test catches; later steps divide by s2.
    fit.s2 = (fit.yy - Dot(fit.b, fit.xy)) / static_cast<double>(fit.size - k());
    if (fit.s2 <= kPerfectFitVariance) {
      Fail(engine_, Message::RandomCoefficientsGroupPerfectFit,
           format::Text("('i=',I4,' index=',I8,' Perfect fit, s^2=0.')", g + 1, Identifier(g)));
    }
    return fit;
  }

 private:
  // The value of ;Str= that marks the group, or else its number.
  long Identifier(size_t g) const {
    if (identifiers_.empty()) return static_cast<long>(g + 1);
    // The first observation of the group speaks for all of it, and a fraction is cut off.
    return static_cast<long>(std::trunc(identifiers_[sample_.groups[g].begin]));
  }

  Engine& engine_;
  const EstimationSample& sample_;
  std::vector<VectorView> x_;
  Vector identifiers_;
};

// The sums over the groups of the first pass.
struct GroupSums {
  // Leaves xy without a size, so FirstPass gives it one before adding to it.
  explicit GroupSums(size_t k) : products(k), b(k), bb(k), v(k), v_inverse(k), v_inverse_b(k) {}

  size_t groups = 0;
  size_t observations = 0;
  SymmetricMatrix products;  // X'X of all observations
  Vector xy;
  double yy = 0;
  double y_sum = 0;
  Vector b;
  SymmetricMatrix bb;
  SymmetricMatrix v;
  SymmetricMatrix v_inverse;
  Vector v_inverse_b;
  double b_v_inverse_b = 0;
  double residual_squares = 0;  // the sum of (T(i) - K) s(i)^2
};

struct Homogeneity {
  Vector weighted_mean;  // b*, the V(i)^-1 weighted mean of the b(i)
  double statistic = 0;
  size_t degrees = 0;
};

// Everything that the report shows.
struct RandomCoefficients {
  SymmetricMatrix gamma;
  Vector b;                    // b(GLS)
  SymmetricMatrix covariance;  // (sum of W(i))^-1
  Homogeneity homogeneity;
  double pooled_variance = 0;  // s^2 of the pooled OLS
};

// GROUP001, GROUP002, ..., and in their place the names of ;Labels=list.
std::vector<std::string> GroupNames(Engine& engine, const OptionText& given, size_t groups) {
  std::vector<std::string> names;
  for (size_t g = 0; g < groups; ++g) {
    // Both forms fit the 8 characters of the listings: group 999 is GROUP999, and group 1000
    // becomes GRP1000.
    names.push_back(g < 999 ? format::Text("('GROUP',I3.3)", g + 1)
                            : "GRP" + std::to_string(g + 1));
  }
  const std::vector<std::string> listed = ReadLabels(engine, given.value_or(""));
  // A list shorter than the number of groups renames just the first ones, and surplus labels are
  // ignored.
  for (size_t g = 0; g < std::min({listed.size(), groups, kMostGroupNames}); ++g) {
    names[g] = listed[g].substr(0, kGroupNameLength);
  }
  return names;
}

// Picks the s² that goes into V(i): the group's own, that of one regression on all observations,
// or the groups' residual squares put together. For the last, 5 groups of 10 observations with K =
// 2 have 50 - 5 · 2 = 40 degrees of freedom.
double VarianceFactor(GroupVariances variances, const GroupFit& fit, const GroupSums& sums,
                      double pooled_ols_variance) {
  switch (variances) {
    case GroupVariances::Own:
      return fit.s2;
    case GroupVariances::Common:
      return pooled_ols_variance;
    case GroupVariances::Pooled:
      return sums.residual_squares /
             static_cast<double>(sums.observations - sums.groups * fit.b.size());
  }
  return fit.s2;
}

// The slopes that ;Rh2= names, which come last.
size_t FixedSlopes(const PanelTask& task) { return task.options.variables.rh2.size(); }

// Carries out one command. The sums and the model travel between the methods as arguments, and the
// group names are the one member set after construction, so Run fills them before any listing
// reads them.
class RandomCoefficientsCommand {
 public:
  explicit RandomCoefficientsCommand(const PanelTask& task)
      : task_(task),
        engine_(task.engine),
        data_(task),
        k_(data_.k()),
        fixed_(FixedSlopes(task)),
        names_(TermNames(engine_.data(), task.options.variables.rhs)) {}

  void Run() {
    const GroupSums sums = FirstPass();
    // The spread of N estimates has rank N - 1 at most, so Gamma could not be positive definite in
    // all K coefficients with N <= K.
    if (sums.groups <= k_) {
      Fail(engine_, Message::RandomCoefficientsTooFewGroups,
           format::Text("('Not enough groups (only',I3,') to fit model.')", sums.groups));
    }
    group_names_ = GroupNames(engine_, task_.options.output.labels, sums.groups);
    const OutputOptions& output = task_.options.output;
    if (output.show_least_squares || task_.options.selection.all_observations) {
      ShowGroupRegressions();
    }
    RandomCoefficients model;
    // The pooled variance has to be set before Gls, since V(i) is built from it when the command
    // asks for a common variance.
    model.pooled_variance = ShowPooled(sums);
    model.gamma = EstimateGamma(sums);
    model.homogeneity = TestHomogeneity(sums);
    Gls(sums, model);
    Report(sums, model);
  }

 private:
  // Fits every group before anything is shown, so a group that cannot support its own regression
  // ends the command without partial output.
  GroupSums FirstPass() const {
    GroupSums sums(k_);
    sums.xy = Vector(k_);
    for (size_t g = 0; g < data_.size(); ++g) {
      const GroupFit fit = data_.Fit(g);
      ++sums.groups;
      sums.observations += fit.size;
      sums.products += fit.products;
      sums.xy += fit.xy;
      sums.yy += fit.yy;
      sums.y_sum += fit.y_sum;
      sums.residual_squares += fit.residual_squares();
      sums.b += fit.b;
      AddOuterProduct(sums.bb, 1.0, fit.b);
      sums.v += fit.Covariance(fit.s2);
      // V(i)^-1 is X(i)'X(i) / s(i)^2, and V(i)^-1 b(i) is therefore X(i)'y(i) / s(i)^2, so no
      // further inverse is needed. These sums and v use the group's own variance whatever the
      // command chose; that choice enters in GroupCovariance.
      sums.v_inverse += fit.products / fit.s2;
      AddScaled(sums.v_inverse_b, 1 / fit.s2, fit.xy);
      sums.b_v_inverse_b += Dot(fit.b, fit.xy) / fit.s2;
    }
    return sums;
  }

  EstimatesTable Table(Vector b, SymmetricMatrix covariance, size_t observations) const {
    return {.dependent = task_.panel.sample.y().name(),
            .layout = {.blocks = {Coefficients("", names_)}},
            .estimates = std::move(b),
            .covariance = std::move(covariance),
            .linear_observations = observations};
  }

  // Serves one group as well as the pooled sample. Needs more observations than coefficients, and
  // takes deviations about the mean, not their squares' average.
  RegressionSummary Summary(size_t observations, double mean, double deviations,
                            double residual_squares) const {
    RegressionSummary summary;
    summary.sample = {task_.panel.sample.y().name(), "", observations};
    summary.parameters = k_;
    summary.has_constant = std::ranges::any_of(task_.options.variables.rhs, &Term::is_one);
    summary.mean = mean;
    summary.standard_deviation = std::sqrt(deviations / static_cast<double>(observations - 1));
    summary.sum_of_squares = residual_squares;
    summary.s = std::sqrt(residual_squares / static_cast<double>(observations - k_));
    summary.r_squared = 1 - residual_squares / deviations;
    summary.log_likelihood = NormalLogLikelihood(residual_squares, observations);
    return summary;
  }

  // Goes through the data again, because the first pass kept no single fit.
  void ShowGroupRegressions() const {
    for (size_t g = 0; g < data_.size(); ++g) {
      const GroupFit fit = data_.Fit(g);
      engine_.out().WriteOutputLine(
          format::Text("('Individual OLS results for GROUP ',A8)", group_names_[g]));
      const RegressionSummary summary =
          Summary(fit.size, fit.y_mean(), fit.y_deviations(), fit.residual_squares());
      engine_.out().FlushReportLines(RegressionResultsBox(engine_, task_.options, summary));
      PrintEstimatesTable(engine_, task_.options, Table(fit.b, fit.Covariance(fit.s2), fit.size));
    }
  }

  // Returns s^2 of the pooled regression.
  double ShowPooled(const GroupSums& sums) const {
    const std::optional<SymmetricMatrix> inverse =
        InvertSymmetricMatrix(sums.products, kSingularTolerance);
    if (!inverse) FailCollinear(engine_);
    const Vector b = *inverse * sums.xy;
    const double n = static_cast<double>(sums.observations);
    // The summed moments are those of all observations stacked, so this is the pooled e'e without
    // another pass over the data.
    const double residual_squares = sums.yy - Dot(b, sums.xy);
    const double s2 = residual_squares / (n - static_cast<double>(k_));
    engine_.out().WriteOutputLine("Overall OLS results for pooled sample.");
    const RegressionSummary summary = Summary(
        sums.observations, sums.y_sum / n, sums.yy - sums.y_sum * sums.y_sum / n, residual_squares);
    engine_.out().FlushReportLines(RegressionResultsBox(engine_, task_.options, summary));
    PrintEstimatesTable(engine_, task_.options, Table(b, s2 * *inverse, sums.observations));
    return s2;
  }

  // Gamma = S(b) - (1/N) sum of V(i), or S(b) alone if that is not positive definite, in the rows
  // of the random slopes; those of the fixed slopes are 0, and so take no part in the test.
  SymmetricMatrix EstimateGamma(const GroupSums& sums) const {
    const double n = static_cast<double>(sums.groups);
    // S(b), the sample covariance of the b(i), is (sum of b b' - (sum of b)(sum of b)' / N) / (N -
    // 1).
    SymmetricMatrix spread = sums.bb;
    AddOuterProduct(spread, -1 / n, sums.b);
    spread *= 1 / (n - 1);
    // Cleared here too, and not just in gamma, because spread takes the place of gamma below.
    for (size_t j = k_ - fixed_; j < k_; ++j) {
      for (size_t i = 0; i < k_; ++i) spread(i, j) = 0;
    }
    SymmetricMatrix gamma = spread - sums.v / n;
    for (size_t j = k_ - fixed_; j < k_; ++j) {
      for (size_t i = 0; i < k_; ++i) gamma(i, j) = 0;
    }
    // Only the block of random slopes is tested, as the zeros of the fixed ones would make any
    // whole matrix fail. For a single slope with S(b) = 0.5 and a mean V(i) of 0.8 the difference
    // is -0.3, so Gamma stays at 0.5.
    if (!Cholesky::Of(SubMatrix(gamma, 0, k_ - fixed_))) {
      engine_.out().trace().Line("(A)", "Second term in GAMMA causes it to be nonPD. Dropping it.");
      gamma = spread;
    }
    return gamma;
  }

  Homogeneity TestHomogeneity(const GroupSums& sums) const {
    // If all groups share one vector, K coefficients are estimated where N K were free, which
    // gives (N - 1) K restrictions. When the sum cannot be inverted the statistic stays 0, and Box
    // leaves the test out.
    Homogeneity test{.weighted_mean = Vector(k_), .degrees = (sums.groups - 1) * k_};
    const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(sums.v_inverse);
    if (!inverse) {
      engine_.out().trace().Line("(A)", "Sum of inv[V(i)] is nonPD. Cannot compute chi-sqd.");
      return test;
    }
    test.weighted_mean = *inverse * sums.v_inverse_b;
    // Equals the sum of (b(i) - b*)'V(i)^-1 (b(i) - b*). For one coefficient with estimates 1 and
    // 3 and both variances 1, b* = 2 and the statistic is 10 - 2 · 2² = 2, the two squared
    // distances of 1.
    test.statistic = sums.b_v_inverse_b - QuadraticForm(sums.v_inverse, test.weighted_mean);
    // A difference of two sums that is within their rounding is no evidence of differences.
    if (test.statistic <= kRounding * sums.b_v_inverse_b) test.statistic = 0;
    return test;
  }

  // V(i) under the command's choice of disturbance variances.
  SymmetricMatrix GroupCovariance(const GroupFit& fit, const GroupSums& sums,
                                  const RandomCoefficients& model) const {
    return fit.Covariance(VarianceFactor(task_.options.regression->group_variances, fit, sums,
                                         model.pooled_variance));
  }

  // b(GLS) = (sum of W(i))^-1 sum of W(i) b(i), W(i) = (Gamma + V(i))^-1.
  void Gls(const GroupSums& sums, RandomCoefficients& model) const {
    SymmetricMatrix sum_w(k_);
    Vector sum_wb(k_);
    // With one coefficient, Gamma = 1, V = 1 and 3, and estimates 2 and 5, the weights are 0.5 and
    // 0.25. Then b(GLS) = (1 + 1.25) / 0.75 = 3, with variance 1 / 0.75 = 1.33. The closer
    // estimate counts for more, but Gamma keeps the weights from differing as much as the V(i) do.
    for (size_t g = 0; g < data_.size(); ++g) {
      const GroupFit fit = data_.Fit(g);
      const std::optional<SymmetricMatrix> w =
          InvertSymmetricMatrix(model.gamma + GroupCovariance(fit, sums, model));
      if (!w) Fail(engine_, Message::CovarianceSingular, ExitStatus::SingularCovariance);
      sum_w += *w;
      sum_wb += *w * fit.b;
    }
    std::optional<SymmetricMatrix> covariance = InvertSymmetricMatrix(sum_w);
    if (!covariance) Fail(engine_, Message::CovarianceSingular, ExitStatus::SingularCovariance);
    model.b = *covariance * sum_wb;
    model.covariance = std::move(*covariance);
  }

  ReportLines Box(const RandomCoefficients& model, const ResultScalars& scalars,
                  size_t groups) const {
    constexpr std::string_view kFigure = "(A31,'  =',F10.4)";
    ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
    box.AddText("Random Coefficients Model");
    box.AddLine("('Number of groups                 =',I10)", groups);
    box.AddText("Full sample statistics based on GLS:");
    box.AddLine(kFigure, "Mean of dependent variable", scalars.ybar);
    box.AddLine(kFigure, "Std. Dev. of dependent variable", scalars.sy);
    box.AddLine(kFigure, "Residual standard deviation", scalars.s);
    box.AddLine(kFigure, "R squared", scalars.rsqrd);
    const Homogeneity& test = model.homogeneity;
    // A statistic of 0 means that the test could not be computed or that the groups differ by no
    // more than rounding.
    if (test.statistic > 0) {
      box.AddLine("('Chi-squared for homogeneity test =',F10.2)", test.statistic);
      box.AddLine("('Degrees of freedom               =',I10)", test.degrees);
      box.AddLine("('Probability value for chi-squared=',F10.6)",
                  ChiSquaredPValue(static_cast<double>(test.degrees), test.statistic));
    }
    if (fixed_ > 0) {
      // Fixed slopes are the last ones, so the first and last of their names describe the range.
      box.AddLine("('Slopes on ',A8,' to ',A8,' are fixed.')", names_[k_ - fixed_], names_.back());
    }
    switch (task_.options.regression->group_variances) {
      case GroupVariances::Pooled:
        box.AddText("Homosc. e(i,t). Pooled s based on b(i,ols)");
        break;
      case GroupVariances::Common:
        box.AddText("Homosc. e(i,t). Common s based on b(ols)");
        break;
      case GroupVariances::Own:
        box.AddText("Heterosc. e(i,t). s(i) based on b(i,ols)");
        break;
    }
    box.AddBoxRule();
    return box;
  }

  ResultScalars Scalars(const RandomCoefficients& model) const {
    const EstimationSample& sample = task_.panel.sample;
    // Residuals of every observation at b(GLS), not at the group predictions. Since b(GLS) does
    // not minimize their squares, R squared below can be negative.
    const Vector e = Residuals(sample.y().values(), ViewsOf(sample.x), model.b);
    const double n = static_cast<double>(sample.size());
    const double ybar = Sum(sample.y().values()) / n;
    double deviations = 0;
    for (const double y : sample.y().values()) deviations += (y - ybar) * (y - ybar);
    ResultScalars scalars;
    scalars.sumsqdev = Dot(e, e);
    scalars.degfrdm = n - static_cast<double>(k_);
    scalars.ssqrd = scalars.sumsqdev / scalars.degfrdm;
    scalars.s = std::sqrt(scalars.ssqrd);
    scalars.sy = std::sqrt(deviations / (n - 1));
    scalars.ybar = ybar;
    scalars.rsqrd = 1 - scalars.sumsqdev / deviations;
    scalars.nreg = sample.size();
    scalars.kreg = k_;
    return scalars;
  }

  // The weighted mean b* below the table, which shows no means.
  ReportLines WeightedMeanLines(const Homogeneity& test) const {
    ReportLines lines;
    lines.AddText("Variance weighted average of the group OLS slopes, b*:");
    for (size_t j = 0; j < k_; ++j) {
      lines.AddLine("(2X,A16,F14.6)", RowLabel(engine_, names_[j]), test.weighted_mean[j]);
    }
    return lines;
  }

  void Report(const GroupSums& sums, const RandomCoefficients& model) const {
    ModelReport report;
    report.scalars = Scalars(model);
    report.box = Box(model, report.scalars, sums.groups);
    SetEstimates(task_, report, model.b, model.covariance);
    report.table.linear_observations = task_.panel.size();
    report.short_name = "RndmCoef";
    report.third_matrix = NamedMatrix{"BETA_HAT", Matrix::Column(model.homogeneity.weighted_mean)};
    report.matrices.push_back({"GAMMA", model.gamma.ToFull()});
    // Computed before the report is concluded, so that BT can go in with the other matrices.
    const std::optional<Matrix> predictions = GroupPredictions(sums, model);
    if (predictions) report.matrices.push_back({"BT", *predictions});
    const Vector b = ConcludePanelModel(task_, report);
    // A pass of multiple imputation only adds its estimates to the others.
    if (engine_.run().IsReplicatePass()) return;
    engine_.out().FlushReportLines(WeightedMeanLines(model.homogeneity));
    if (!predictions)
      engine_.out().trace().Line("(A)", "Not enough room to save individual predictions.");

    ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
    box.AddText("Estimate of the underlying distribution of");
    box.AddText("beta. Estimated mean is b(GLS). Estimated");
    box.AddText("covar. matrix is sample estimate of Gamma.");
    box.AddBoxRule();
    engine_.out().FlushReportLines(box);
    // Gamma takes the place of the sampling covariance here, so the standard errors shown are the
    // estimated standard deviations of the coefficients across groups. For fixed slopes they are
    // 0.
    PrintEstimatesTable(engine_, task_.options, Table(model.b, model.gamma, task_.panel.size()));
    ListLinearPredictions(task_, report, b);
    const bool listed = task_.options.parameters.keep_all ||
                        task_.options.settings.technical_output == kGroupListingLevel;
    if (listed) ShowGroupCoefficients(sums, model);
  }

  struct Prediction {
    GroupFit fit;
    Matrix shrinkage;  // A(i) = Gamma (Gamma + V(i))^-1
    Vector b;          // b(GLS) + A(i) (b(i) - b(GLS))
  };

  // Moves b(GLS) towards the group's own estimate, the further the more precise that estimate is.
  // With Gamma = 1, V(i) = 3, b(GLS) = 2 and b(i) = 6, A(i) = 0.25 and the prediction is 3. The
  // rows of A(i) for fixed slopes are 0, which leaves those slopes at b(GLS) in every group.
  Prediction Predict(size_t g, const GroupSums& sums, const RandomCoefficients& model) const {
    GroupFit fit = data_.Fit(g);
    const SymmetricMatrix v = GroupCovariance(fit, sums, model);
    const std::optional<SymmetricMatrix> w = InvertSymmetricMatrix(model.gamma + v);
    if (!w) Fail(engine_, Message::CovarianceSingular, ExitStatus::SingularCovariance);
    Matrix shrinkage = model.gamma * *w;
    Vector b = model.b + shrinkage * (fit.b - model.b);
    return {std::move(fit), std::move(shrinkage), std::move(b)};
  }

  // K rows, one column for each group; nothing if there are too many.
  std::optional<Matrix> GroupPredictions(const GroupSums& sums,
                                         const RandomCoefficients& model) const {
    // With K = 5, 799 groups give 800 · 5 = 4000 and are kept, while 800 groups give 4005 and are
    // not.
    if ((sums.groups + 1) * k_ >= kMostKeptPredictions) return std::nullopt;
    Matrix predictions(k_, sums.groups);
    for (size_t g = 0; g < sums.groups; ++g) SetColumn(predictions, g, Predict(g, sums, model).b);
    return predictions;
  }

  void ShowGroupCoefficients(const GroupSums& sums, const RandomCoefficients& model) const {
    // Predicts each group afresh, so the listing also works when there were too many groups to
    // keep BT.
    for (size_t g = 0; g < sums.groups; ++g) {
      const Prediction prediction = Predict(g, sums, model);
      const GroupFit& fit = prediction.fit;
      const SymmetricMatrix v = GroupCovariance(fit, sums, model);
      // b(GLS) is uncorrelated with b(i) - b(GLS), whose covariance is V(i) + Gamma less that of
      // b(GLS). The covariance of the prediction is therefore that of b(GLS) plus the sandwich of
      // the difference with A(i), without a cross term.
      const SymmetricMatrix covariance =
          model.covariance +
          SandwichProduct(prediction.shrinkage, v + model.gamma - model.covariance);
      const double yy = fit.y_deviations();
      const auto fit_line = [&](std::string_view label, VectorView c) {
        const Vector d = fit.b - c;
        // Least squares residuals are orthogonal to X(i), so moving to another vector c adds
        // d'X(i)'X(i)d to e'e. With e'e = 10, one regressor of squared length 4 and d = 0.5, the
        // sum is 11; deviations of 40 then take R squared from 0.75 to 0.725.
        const double squares = fit.residual_squares() + QuadraticForm(fit.products, d);
        return format::Text("(A10,F17.6,F13.6)", label, squares, 1 - squares / yy);
      };
      ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
      box.AddText("Group specific coefficient estimates");
      box.AddLine("('Prediction for group',I3,3X,A8)", g + 1, group_names_[g]);
      box.AddLine("('Number of Observations  =  ',F13.1)", static_cast<double>(fit.size));
      box.AddLine("('Group Mean of LHS       =  ',F13.5)", fit.y_mean());
      box.AddLine("('Group Std. Dev. of LHS  =  ',F13.5)",
                  std::sqrt(yy / static_cast<double>(fit.size - 1)));
      box.AddText("Fit Measures for the Estimators");
      box.AddText("(When not OLS, Rsqrd = 1-ee/yy may be < 0!)");
      box.AddText("Estimator    Sum of Squares    R-squared");
      box.AddText(fit_line("OLS       ", fit.b));
      box.AddText(fit_line("GLS       ", model.b));
      box.AddText(fit_line("Prediction", prediction.b));
      box.AddBoxRule();
      engine_.out().FlushReportLines(box);
      PrintEstimatesTable(engine_, task_.options, Table(prediction.b, covariance, fit.size));
    }
  }

  // Members are initialized in this order: k_ is read from data_, and names_ uses engine_, so they
  // have to stay behind them.
  const PanelTask& task_;
  Engine& engine_;
  GroupData data_;
  size_t k_;
  size_t fixed_;
  std::vector<std::string> names_;
  std::vector<std::string> group_names_;
};

}  // namespace

void EstimateRandomCoefficients(const PanelTask& task) { RandomCoefficientsCommand(task).Run(); }

}  // namespace rorode
