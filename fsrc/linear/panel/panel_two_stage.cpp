/*
 * Estimates a panel regression by two-stage least squares under one of five transformations of the
 * data. The columns are kept in one list as x, z and y, so each transformation treats them alike
 * and one solver cuts them apart again. The pooled fit in levels is made first for every method;
 * random effects draw their variances from it and from the within fit, and the unrestricted method
 * draws its period covariance from the pooled residuals. The chosen fit is then described,
 * restricted if asked, stored and used for predictions.
 */
#include "linear/panel/panel_two_stage.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/text.h"
#include "estimation/results/predictions.h"
#include "linear/panel/fixed_effects_report.h"
#include "linear/panel/panel_covariance.h"
#include "linear/panel/panel_report.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 73;

// The values index the table of banners, so both have to keep the same order.
enum class Method { Differences, Within, RandomEffects, GroupMeans, Unrestricted };

constexpr std::string_view kBanners[][2] = {
    {"First difference estimator for  Dy(i,t) = Dx(i,t)b + De(i,t)",
     "Consistent but inefficient for both FE and RE models"},
    {"Fixed effects (within) estimator y(i,t) = a(i) + x(i,t)b + e(i,t)",
     "Consistent for both FE and RE models, (in)efficient for FE(RE) model"},
    {"Random effects (fgls) estimator y(i,t) = a + x(i,t)b + e(i,t) + u(i)",
     "Consistent and efficient for the RE model, inconsistent for FE model"},
    {"Grp means (between) estimator ybar(i) = a + xbar(i)b + ebar(i) + u(i)",
     "Consistent only for RE model, not FE; inefficient for RE model"},
    {"Unrestricted SIGMA. Data transformed to SIGMA^(-1/2)*X(i),Z(i) & y(i)",
     "Consistent only for RE model, not FE;"}};

// The first match wins: the unrestricted covariance goes before group means, and those before
// first differences. Random effects count only if none of the three is asked for, and within is
// what remains.
Method ChosenMethod(const ModelOptions& options) {
  if (options.regression->unrestricted_covariance) return Method::Unrestricted;
  if (options.regression->group_means) return Method::GroupMeans;
  if (options.regression->first_differences) return Method::Differences;
  return options.panel.random_effects ? Method::RandomEffects : Method::Within;
}

// The transformed x, z and y, in this order.
struct Transformed {
  SeriesList columns;
  // Left empty by transformations whose rows are no longer clustered, which also turns the robust
  // covariance off in Solve.
  GroupLayout groups;
  Series weights;
};

struct Estimates {
  Vector b;
  SymmetricMatrix covariance;
  UnsetVector residuals;
  double sum_of_squares = 0;
  double variance = 0;
  bool clustered = false;

  // Of the random-effects and the unrestricted estimator.
  double u_variance = 0;
  bool u_variance_was_negative = false;
  SymmetricMatrix sigma;
};

// A transformation that removes the effects removes some columns too, which are then left out.
enum class Collinearity { Refused, LeftOut };

// A column that depends on others has no positive diagonal entry in the generalized inverse. A
// regressor that is constant within groups turns to zeros once the means are taken out, and so
// drops out here.
std::vector<size_t> IndependentColumns(const SeriesList& list) {
  const SymmetricMatrix inverse = GeneralizedInverse(CrossProducts(ViewsOf(list)));
  std::vector<size_t> independent;
  for (size_t j = 0; j < list.size(); ++j) {
    if (inverse(j, j) > 0) independent.push_back(j);
  }
  return independent;
}

SeriesList ColumnsAt(const SeriesList& list, IndexList columns) {
  SeriesList chosen;
  for (const size_t j : columns) chosen.push_back(list[j]);
  return chosen;
}

class PanelTwoStage {
 public:
  // The members are initialized in the order of their declaration, which matters: the moments need
  // the columns, and the list of invariant regressors needs the moments.
  explicit PanelTwoStage(const PanelTask& task)
      : task_(task),
        panel_(task.panel),
        sample_(panel_.sample),
        k_(sample_.x.size()),
        columns_(Joined(Joined(sample_.x, sample_.z), {sample_.y()})),
        moments_(ComputeGroupMoments(columns_, panel_.groups(), panel_.weights())),
        invariant_(ColumnsWithoutVariation(moments_.within, moments_.total(), k_)),
        method_(ChosenMethod(task.options)) {}

  void Run() const {
    // With fewer instruments than regressors, the fitted values of the first stage could not be
    // linearly independent.
    Require(k_ <= sample_.z.size(), "Panel 2sls, # INST vars. must be >= # RHS vars.");
    const Estimates estimates = Estimate();
    const Vector effects = EffectsAt(estimates.b);
    ModelReport report = Describe(estimates, effects);
    const Vector b = ConcludePanelModel(task_, report);
    if (!WantsPredictions(task_.engine, task_.options)) return;
    // The residuals belong to the quasi-demeaned data at the unrestricted estimates. If
    // restrictions have changed b they no longer fit, and none are passed.
    const bool quasi_demeaned = method_ == Method::RandomEffects && b == estimates.b;
    // The effects are computed anew, as b may differ from the estimates that the report was built
    // on.
    ListPanelPredictions(task_, b, ForObservations(panel_.groups(), EffectsAt(b)),
                         quasi_demeaned ? VectorView(estimates.residuals) : VectorView());
  }

 private:
  void Require(bool holds, std::string_view text) const {
    if (!holds) Fail(task_.engine, Message::PanelTwoStageRefused, text);
  }

  // s² divides by the rows of the data, less the effects and the coefficients estimated.
  Estimates Solve(const Transformed& data, Collinearity collinearity, size_t effects = 0) const {
    constexpr std::string_view kTooFew = "Panel 2sls, Too few observations to compute estimator";
    const Series& y = data.columns.back();
    // Ensures that the divisor of s² is positive. It adds rather than subtracts, so unsigned sizes
    // cannot wrap.
    Require(y.size() > k_ + effects, kTooFew);
    const SeriesList x(data.columns.begin(), data.columns.begin() + k_);
    SeriesList z(data.columns.begin() + k_, data.columns.end() - 1);
    // Instruments are thinned before the first stage, which would otherwise refuse them as
    // collinear. The regressors wait until their fitted values are known.
    if (collinearity == Collinearity::LeftOut) z = ColumnsAt(z, IndependentColumns(z));
    const std::optional<SeriesList> fitted = FirstStageFittedValues(x, z, data.weights);
    Require(fitted.has_value(), "Panel 2sls, Instrumental variables are collinear.");

    // Judged by the fitted values and not by x, because regressors that are independent themselves
    // can still have dependent projections on the instruments.
    const std::vector<size_t> used = IndependentColumns(*fitted);
    const bool leaves_out = collinearity == Collinearity::LeftOut;
    std::optional<LinearFit> fit;
    if (!leaves_out) {
      fit = SolveSecondStage(y, x, *fitted, data.weights);
    } else if (!used.empty()) {
      fit = SolveSecondStage(y, ColumnsAt(x, used), ColumnsAt(*fitted, used), data.weights);
    }
    // Also reached when every regressor was left out, as no fit is made then.
    Require(fit.has_value(), "Panel 2sls, RHS variables are collinear.");

    Estimates estimates{.b = fit->coefficients, .sum_of_squares = fit->sum_of_squares};
    // With 100 rows, 10 effects and 3 coefficients the divisor is 87; if one regressor is left out
    // it is 88.
    estimates.variance = fit->sum_of_squares / (y.size() - effects - estimates.b.size());
    // One group, or an empty layout, leaves nothing to cluster on, and the conventional covariance
    // is used.
    estimates.clustered = task_.options.covariance.robust && data.groups.size() > 1;
    estimates.covariance = estimates.clustered
                               ? GroupClusterCovariance(*fit, data.groups, data.weights)
                               : estimates.variance * fit->inverse_moments;
    // Moved only now, since the clustered covariance is computed from the whole fit.
    estimates.residuals = std::move(fit->residuals);
    if (leaves_out) {
      // Puts the estimates back in their places among all k regressors. With three regressors of
      // which the first and third were used, estimates 4 and 5 become 4, 0, 5, and the row and
      // column of the second are zero in the covariance.
      Matrix expansion(k_, used.size());
      for (size_t j = 0; j < used.size(); ++j) expansion(used[j], j) = 1;
      estimates.b = expansion * estimates.b;
      estimates.covariance = SandwichProduct(expansion, estimates.covariance);
    }
    return estimates;
  }

  // The pooled fit runs even where its result is not used, so variables that are collinear in
  // levels are refused under every method. Transformations that remove the effects leave columns
  // out instead.
  Estimates Estimate() const {
    const Estimates pooled = Solve({columns_, {}, sample_.weights}, Collinearity::Refused);
    if (method_ == Method::Differences) return Solve(FirstDifferences(), Collinearity::LeftOut);
    if (method_ == Method::GroupMeans) return Solve(Means(), Collinearity::Refused);
    if (method_ == Method::Unrestricted) return WithUnrestrictedCovariance(pooled);
    const Estimates within = Solve(LessMeans(), Collinearity::LeftOut, panel_.groups().size());
    return method_ == Method::Within ? within : WithRandomEffects(pooled, within);
  }

  // Without shares each group loses its whole mean, as the within estimator needs; with them it
  // loses only a share of it.
  Transformed LessMeans(VectorView theta = {}) const {
    return {Demeaned(columns_, moments_.means, panel_.groups(), theta), panel_.groups(),
            sample_.weights};
  }

  Transformed FirstDifferences() const {
    std::vector<size_t> later;
    std::vector<size_t> earlier;
    for (size_t g = 0; g < panel_.groups().size(); ++g) {
      // Starts at the second row of the group, so no difference crosses from one group into the
      // next. Groups of 3 and 1 rows give the pairs (1,0) and (2,1), and the single row gives
      // none. Each difference takes the weight of its later row.
      for (size_t i = panel_.groups()[g].begin + 1; i < panel_.groups()[g].end; ++i) {
        later.push_back(i);
        earlier.push_back(i - 1);
      }
    }
    Transformed data{{}, panel_.groups().Select(later), Select(sample_.weights, later)};
    for (const Series& column : columns_) {
      data.columns.emplace_back(column.name(), Gather(column, later) - Gather(column, earlier));
    }
    return data;
  }

  // A group has the mean weight of its observations.
  Transformed Means() const {
    if (!sample_.weighted()) return {moments_.means};
    Vector weights = moments_.weights;
    for (size_t g = 0; g < weights.size(); ++g) weights[g] /= panel_.groups()[g].size();
    // Rescales the weights to sum to the number of groups: mean weights of 1 and 3 become 0.5 and
    // 1.5.
    return {moments_.means, {}, Series("", weights.size() / Sum(weights) * weights)};
  }

  Estimates WithRandomEffects(const Estimates& pooled, const Estimates& within) const {
    if (within.variance <= 0) FailPerfectFit(task_.engine, "One Way LSDV Regression");
    // Normally u gets the difference of the variances, so 4.0 pooled and 2.5 within give 1.5. If
    // that is not positive, the difference of the sums of squares over the rows is used: 300 and
    // 250 with 100 rows give 0.5. A negative difference there gives zero.
    const bool negative = pooled.variance <= within.variance;
    const double u =
        negative ? std::max(pooled.sum_of_squares - within.sum_of_squares, 0.0) / panel_.size()
                 : pooled.variance - within.variance;
    Estimates estimates =
        Solve(LessMeans(QuasiDemeaningShares(moments_.weights, within.variance, u)),
              Collinearity::Refused);
    // Set after Solve, which returns a fresh record with these fields at their defaults.
    estimates.u_variance = u;
    estimates.u_variance_was_negative = negative;
    return estimates;
  }

  Estimates WithUnrestrictedCovariance(const Estimates& pooled) const {
    constexpr std::string_view kSingular = "Residual cov. matrix has a negative root.";
    const GroupLayout& groups = panel_.groups();
    const size_t periods = groups.largest_size();
    // The residuals are laid out below as a matrix with a row for each group and a column for each
    // period, which needs groups of equal size.
    Require(groups.smallest_size() == periods, "Panel must be balanced to use REFGLS.");
    // The matrix sums one outer product per group, so its rank cannot exceed the number of groups:
    // 5 periods and 3 groups would leave it singular.
    Require(periods <= groups.size(), kSingular);
    const SymmetricMatrix sigma =
        CrossProduct(Matrix(groups.size(), periods, ToVector(pooled.residuals))) / groups.size();
    const std::optional<Cholesky> factor = Cholesky::Of(sigma, kSingularTolerance);
    Require(factor.has_value(), kSingular);

    // With sigma = LL', multiplying a group's values by the inverse of L turns their covariance
    // into the identity.
    const Matrix whitening = InvertLowerTriangular(factor->lower());
    Transformed data{.weights = sample_.weights};
    for (const Series& column : columns_) {
      // Groups are rows here, so the inverse is applied transposed from the right, to each group
      // as a whole.
      const Matrix whitened =
          TimesTranspose({groups.size(), periods, column.ToVector()}, whitening);
      data.columns.emplace_back(column.name(), ToVector(whitened.elements()));
    }
    Estimates estimates = Solve(data, Collinearity::Refused);
    // The whitened errors have unit variance by construction, so the s² that Solve multiplied in
    // is taken out again. The data carry no groups, so the covariance is the conventional one, and
    // this leaves the inverse moments.
    estimates.covariance *= 1 / estimates.variance;
    // The fit statistics are to be in the units of y, so the residuals are taken again from the
    // data in levels. The variance divides by all rows, with no allowance for the coefficients.
    LinearFit in_levels{estimates.b};
    ComputeResiduals(in_levels, sample_.y(), sample_.x, sample_.weights);
    estimates.sum_of_squares = in_levels.sum_of_squares;
    estimates.variance = in_levels.sum_of_squares / panel_.size();
    estimates.sigma = sigma;
    return estimates;
  }

  // Zero unless the effects are fixed.
  Vector EffectsAt(VectorView b) const {
    if (method_ != Method::Within) return Vector(panel_.groups().size());
    const std::vector<VectorView> means = ViewsOf(moments_.means);
    // The mean of y less the index at the means of x: 10 less 2 times 3 gives an effect of 4. The
    // means follow the column order, so y is last and x comes first.
    return Residuals(means.back(), std::span(means).first(k_), b);
  }

  // The effects count as part of the fit. The result is an absolute correlation, not a share of
  // variation, and it is zero if either series has no spread, which avoids a division by zero.
  double CorrelationOfFit(VectorView b, VectorView effects) const {
    const Vector fitted = IndexesOf(sample_.x, b) + ForObservations(panel_.groups(), effects);
    const SymmetricMatrix products =
        ComputeCentredMoments(std::vector<VectorView>{fitted, sample_.y()}, panel_.weights())
            .products;
    const double spread = std::sqrt(products(0, 0) * products(1, 1));
    return spread > 0 ? std::abs(products(1, 0)) / spread : 0;
  }

  void AddVarianceComponents(ReportLines& box, const Estimates& estimates) const {
    constexpr std::string_view kLine = "(22X,A26,'       =',F12.5)";
    box.AddLine("('Random effects model: Standard.Deviation of e(i,t)     =',F12.5)",
                std::sqrt(estimates.variance));
    box.AddLine(kLine, "Variance of unique e(i,t)", estimates.variance);
    box.AddLine(kLine, "Standard deviation of u(i)", std::sqrt(estimates.u_variance));
    box.AddLine(kLine, "Variance of common u(i)", estimates.u_variance);
    if (estimates.u_variance_was_negative) {
      box.AddText("(Est.Var[u]=IV estimator - FE estimator was not positive. 0.0 used.)");
    }
  }

  void AddInvariantRegressors(ReportLines& box) const {
    std::vector<std::string> names = NamesOf(ColumnsAt(sample_.x, invariant_));
    std::erase(names, "ONE");
    // Has to come before the resize, which would fill an empty list with blanks and print the line
    // for nothing.
    if (names.empty()) return;
    // The format takes three names: further ones are cut, and a single one is followed by two
    // blanks.
    names.resize(3);
    box.AddLine("('Model has time invariant variables',3(1X,A8,','),' ...')", names);
    box.AddText("FE model is unidentified. Using G2 inverse for RE and 1st differences");
  }

  ReportLines Box(const Estimates& estimates, const ResultScalars& scalars) const {
    constexpr std::string_view kLine = "(A40,14X,' = ',F11.5)";
    const std::string& y = sample_.y().name();
    const GroupLayout& groups = panel_.groups();
    ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
    box.AddText("Panel Data Instrumental Variable Estimator. LHS Variable =  " +
                RightJustifyText(y, 8));
    for (const std::string_view line : kBanners[static_cast<size_t>(method_)]) box.AddText(line);
    box.AddLine("('Mean of ',A8,' = ',F11.5,'   Std. Dev. of ',A8,' = ',F11.5)", y, scalars.ybar, y,
                scalars.sy);
    box.AddLine(kLine, "Estimated residual standard deviation", scalars.s);
    // F11.5 has room for 99999.99999 but not for six digits before the point, so larger sums go to
    // the G format.
    box.AddText(format::Text(scalars.sumsqdev < 1e5 ? kLine : "(A40,14X,' = ',G11.5)",
                             "Sum of squared deviations (y - fitted)^2", scalars.sumsqdev));
    box.AddLine(kLine, "Correlation actual and fitted values", scalars.rsqrd);
    box.AddText("(Note, this is not a proportion of variation explained.)");
    box.AddLine("('Panel group sizes: Minimum =',I4,', Maximum =',I5,', Mean = ',F11.3)",
                groups.smallest_size(), groups.largest_size(),
                static_cast<double>(panel_.size()) / groups.size());
    if (method_ == Method::RandomEffects) AddVarianceComponents(box, estimates);
    box.AddLine("('Panel data sample contains',I10,' observations in',I9,' groups')", panel_.size(),
                groups.size());
    AddInvariantRegressors(box);
    if (estimates.clustered) {
      box.AddText("Standard errors are based on cluster robust asymp. covariance matrix");
    }
    box.AddBoxRule();
    return box;
  }

  ModelReport Describe(const Estimates& estimates, VectorView effects) const {
    const bool random = method_ == Method::RandomEffects;
    // The degrees of freedom here are rows less regressors under every method, even where Solve
    // has also taken off the effects. The names of the last two scalars change with random
    // effects, when they hold the two variance components.
    ModelReport report{
        .scalars = {.ssqrd = estimates.variance,
                    .rsqrd = CorrelationOfFit(estimates.b, effects),
                    .s = std::sqrt(estimates.variance),
                    .sumsqdev = estimates.sum_of_squares,
                    .degfrdm = static_cast<double>(panel_.size() - k_),
                    .sy = std::sqrt(moments_.total_squares() / panel_.size()),
                    .ybar = moments_.between.means.back(),
                    .kreg = k_,
                    .nreg = panel_.size(),
                    .lmda = {{random ? "SIGMASQE" : "LMDA", estimates.variance}},
                    .theta = {{random ? "SIGMASQU" : "THETA", estimates.u_variance}}}};
    report.box = Box(estimates, report.scalars);
    SetEstimates(task_, report, estimates.b, estimates.covariance);
    report.short_name = method_ == Method::Within ? "FEM 2SLS" : "Pnl 2SLS";
    report.statistics = {{"S.D.[e]", report.scalars.s}, {"Cor_y,y^", report.scalars.rsqrd}};
    if (method_ == Method::Within)
      report.matrices = {EffectsMatrix(panel_.ForDeclaredGroups(effects))};
    // The other methods leave sigma unset, so it is stored for this one alone.
    if (method_ == Method::Unrestricted) report.third_matrix = {"SIGMA", estimates.sigma.ToFull()};
    return report;
  }

  const PanelTask& task_;
  const Panel& panel_;
  const EstimationSample& sample_;
  // The number of regressors, which marks where x ends and z begins in the list of columns.
  size_t k_;
  SeriesList columns_;
  GroupMoments moments_;
  std::vector<size_t> invariant_;
  Method method_;
};

}  // namespace

void EstimatePanelInstrumentalVariables(const PanelTask& task) { PanelTwoStage(task).Run(); }

}  // namespace rorode
