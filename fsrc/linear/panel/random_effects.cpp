/*
 * Fits regressions whose error holds a random group effect, or a group and a period effect, by
 * generalized least squares for given variance components, and describes the result. The one-way
 * fit works on moments alone: those within the groups and those of the group means, each weighted
 * by its precision. The two-way fit transforms the observations and runs least squares on them.
 * Either result then goes to the report functions, which open a framed box with the components;
 * the full description adds fit, tests and notes before it closes the box.
 */
#include "linear/panel/random_effects.h"

#include <algorithm>
#include <cmath>

#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "estimation/gather_sample.h"
#include "linear/linear_fit.h"
#include "linear/panel/panel_report.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

constexpr size_t kBoxIndent = 12;
constexpr size_t kOneWayWidth = 52;
constexpr size_t kTwoWayWidth = 60;

// The constant is not among the regressors that the fits below take from the panel, so each of
// them asks here and brings it in by its own means.
bool HasConstantTerm(const PanelTask& task) { return !task.options.regression->no_constant; }

// The within moments of the observations, each weighted by the precision of its e(i,t).
SymmetricMatrix PreciseWithinMoments(const Panel& panel, VectorView variances) {
  // Works on a copy, so the caller's panel keeps its weights. An observation of weight 2 in a
  // group with variance 4 gets 2 / 4 = 0.5, so the moments come out already divided by Var[e].
  EstimationSample sample = panel.sample;
  Vector weights = ForObservations(panel.groups(), variances);
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = sample.weight(i) / weights[i];
  sample.weights = Series("", std::move(weights));
  return RegressionMoments(sample).within;
}

// Hausman (1978), over the slopes that both models estimate. Nothing unless the difference of the
// covariances is positive definite.
std::optional<ChiSquaredTest> HausmanTest(const FixedEffects& within, const RandomEffects& fit) {
  // Regressors that are constant within the groups are left out. Slopes stand in the same order in
  // both fits and the random-effects constant comes last, so index j means the same regressor in
  // both.
  std::vector<size_t> varying;
  for (size_t j = 0; j < within.slopes.size(); ++j) {
    if (std::ranges::find(within.invariant, j) == within.invariant.end()) varying.push_back(j);
  }
  if (varying.empty()) return std::nullopt;
  const auto inverse = InvertSymmetricMatrix(SubMatrix(within.covariance, varying) -
                                             SubMatrix(fit.covariance, varying));
  if (!inverse) return std::nullopt;
  // With one slope, a difference of 0.3 and a covariance difference of 0.01 give 0.09 / 0.01 = 9
  // on 1 degree of freedom.
  const Vector difference = Gather(within.slopes, varying) - Gather(fit.coefficients, varying);
  return ChiSquaredTest{QuadraticForm(*inverse, difference), varying.size()};
}

void AddComponents(ReportLines& box, const VarianceComponents& variances,
                   std::optional<double> rho) {
  box.AddText(variances.w ? "Random Effects Model: v(i,t) = e(i,t)+u(i)+w(t)"
                          : "Random Effects Model: v(i,t)    = e(i,t) + u(i)");
  if (rho) box.AddLine("('AR1 Model:  autocorrelation rho =',F14.6)", *rho);
  // With a rho, the components belong to the data after the AR(1) transformation, so the labels
  // carry the factor 1 - rho^2. AddNotes undoes it.
  const auto add = [&](std::string_view lead, std::string_view name, double value) {
    box.AddLine("(A12,A6,A10,'    =',F14.6)", lead, name, rho ? "*(1-rho^2)" : "", value);
  };
  const auto add_correlation = [&](std::string_view between, double variance) {
    box.AddLine("(12X,'Corr[v(',A10,')] =',F14.6)", between, variance / (variance + variances.e));
  };
  add("Estimates:", "Var[e]", variances.e);
  add("", "SD.[e]", std::sqrt(variances.e));
  add("", "Var[u]", variances.u);
  add("", "SD.[u]", std::sqrt(variances.u));
  add_correlation("i,t),v(i,s", variances.u);
  if (!variances.w) return;
  add("", "Var[w]", *variances.w);
  add_correlation("i,t),v(j,t", *variances.w);
}

// Of y - x'b in the data as they are, without weights.
void AddFit(ReportLines& box, const PanelTask& task, VectorView b) {
  const EstimationSample& sample = task.panel.sample;
  const Series y = GatherSeries(task.engine, sample, task.options.variables.lhs.front());
  const Vector e = Residuals(y, ViewsOf(GatherSeries(task.engine, sample, TermsFor(task, b))), b);
  // The products are taken about the means, e first and y second. R-squared thus compares
  // variation about the means, while the sum of squares above it is of the raw residuals; the two
  // differ in basis when the residuals do not average zero.
  const SymmetricMatrix variation = ComputeCentredMoments(std::vector<VectorView>{e, y}).products;
  box.AddLine("(6X,A20,2X,F19.6)", "Sum of Squares", LongDot(e, e));
  box.AddLine("(6X,A20,2X,F19.6)", "R-squared", 1 - variation(0, 0) / variation(1, 1));
}

std::string_view SourceLine(VarianceComponents::Source source) {
  // Indexed by the enumerator's value, so the lines must stay in the order of
  // VarianceComponents::Source.
  constexpr std::string_view kLines[] = {"Estimates of Var[e] and Var[u] user provided",
                                         "Variances computed using OLS and LSDV with d.f.",
                                         "Variances computed using OLS and group means",
                                         "Variances computed using no d.f. corrections."};
  return kLines[static_cast<size_t>(source)];
}

void AddTest(ReportLines& box, std::string_view name, const ChiSquaredTest& test,
             std::string_view reading) {
  // F9.2 has room for 999999.99 at most; from 1e6 on, the number would need ten places, so the G
  // format takes over.
  box.AddText(
      format::Text(test.statistic < 1e6 ? "(A38,F9.2)" : "(A38,G9.3)", name, test.statistic));
  box.AddLine("('[',I2,' degrees of freedom, prob. value =',F9.6,']')", test.degrees,
              test.p_value());
  box.AddText(reading);
}

void AddNotes(ReportLines& box, const RandomEffects& fit, std::optional<double> rho) {
  if (fit.groupwise) {
    box.AddText("Var[e] above is an average. Groupwise");
    box.AddText("heteroscedasticity model was estimated.");
  }
  if (rho) {
    // For rho = 0.5 the factor is 1 / 0.75, so a transformed Var[e] of 0.75 is reported as 1. A
    // rho of 1 or -1 would divide by zero.
    const double factor = 1 / (1 - *rho * *rho);
    box.AddLine("('Original:   Var[e]',14X,'=',F14.6)", factor * fit.components.e);
    box.AddLine("(12X,'Var[u]',14X,'=',F14.6)", factor * fit.components.u);
  }
  if (fit.components.source == VarianceComponents::Source::Given) {
    box.AddText("Variance components given in REGRESS command.");
  }
}

}  // namespace

// X'Omega^-1 X is the within moments over Var[e], plus the moments of the group means, each over
// its variance Var[u] + Var[e]/T.
RandomEffects FitRandomEffects(const PanelTask& task, const GroupMoments& moments,
                               const VarianceComponents& components,
                               VectorView groupwise_variances) {
  // An empty view means one Var[e] for all groups; otherwise it needs a positive entry for each
  // group.
  const bool groupwise = !groupwise_variances.empty();
  Vector precisions(moments.weights.size());
  for (size_t g = 0; g < precisions.size(); ++g) {
    const double e = groupwise ? groupwise_variances[g] : components.e;
    // The weight of the group stands for T. With u = 1, e = 4 and T = 4 the variance of the group
    // mean is 1 + 4 / 4 = 2 and its precision 0.5. With u = 0 the precision is T / e, which leads
    // back to pooled least squares.
    precisions[g] = 1 / (components.u + e / moments.weights[g]);
  }
  CentredMoments gls = ComputeCentredMoments(ViewsOf(moments.means), precisions);
  // The groupwise moments have been divided by their variances observation by observation; the
  // common ones still need the division by Var[e].
  gls.products += groupwise ? PreciseWithinMoments(task.panel, groupwise_variances)
                            : moments.within / components.e;
  // Without a constant the fit must go through the origin, so the products about the overall mean
  // are turned back into raw ones. The within part needs no such step, since deviations from group
  // means add up to zero in each group.
  if (!HasConstantTerm(task)) AddOuterProduct(gls.products, gls.sum_of_weights, gls.means);

  std::optional<MomentFit> fit =
      HasConstantTerm(task) ? SolveMoments(gls) : SolveMoments(gls.products);
  if (!fit) FailCollinear(task.engine);
  if (HasConstantTerm(task)) RestoreConstant(task.panel, fit->coefficients, fit->inverse_moments);
  // The moments were weighted by reciprocal variances, so their inverse is the covariance itself,
  // with no residual variance to multiply by.
  return {components, std::move(fit->coefficients), std::move(fit->inverse_moments), groupwise};
}

// The transformation of Fuller and Battese (1974).
RandomEffects FitTwoWayRandomEffects(const PanelTask& task, const GroupMoments& moments,
                                     const TwoWayLayout& layout,
                                     const VarianceComponents& components) {
  const Panel& panel = task.panel;
  const GroupLayout& groups = panel.groups();
  // A share is the part of a group or period mean to be taken out: 1 - sqrt(e / (e + T u)) for a
  // group. It is 0 when the component is 0. Here components.w must be set.
  const Vector by_group = QuasiDemeaningShares(moments.weights, components.e, components.u);
  const Vector by_period =
      QuasiDemeaningShares(layout.period_weights(), components.e, *components.w);
  Vector overall(panel.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      const size_t t = panel.periods[i];
      const double variance = components.e + moments.weights[g] * components.u +
                              layout.period_weights()[t] * *components.w;
      // Gives back what the group and period shares take out twice. With e = 1, T u = 15 and N w =
      // 48 the shares are 0.75 and 0.857, the root is sqrt(1 / 64) = 0.125, and the overall share
      // is 0.732.
      overall[i] = by_group[g] + by_period[t] + std::sqrt(components.e / variance) - 1;
    }
  }
  const auto transformed = [&](VectorView column, VectorView group_means, double mean) {
    // The overall term differs between observations in an unbalanced panel, so it is added to the
    // column beforehand and the constant of the effects stays 0.
    const Effects shares{0, ElementProduct(by_group, group_means),
                         ElementProduct(by_period, layout.PeriodMeans(column))};
    return Series("", LessEffects(column + mean * overall, shares, panel));
  };

  // Both sets of means list the regressors in their order and the dependent variable last, hence
  // back() for y below.
  const Vector& means = moments.between.means;
  SeriesList x;
  for (size_t j = 0; j < panel.sample.x.size(); ++j) {
    x.push_back(transformed(panel.sample.x[j], moments.means[j], means[j]));
  }
  // The constant is transformed like any other column. In the example above a one becomes 1 +
  // 0.732 - 0.75 - 0.857 = 0.125, so a plain column of ones would not do. Added last, it keeps its
  // place at the end of the coefficients.
  if (HasConstantTerm(task)) {
    x.push_back(transformed(Vector(panel.size(), 1), Vector(groups.size(), 1), 1));
  }
  const std::optional<LinearFit> fit = SolveLeastSquares(
      transformed(panel.sample.y(), moments.means.back(), means.back()), x, panel.weights());
  if (!fit) FailCollinear(task.engine);
  // The transformed errors have variance Var[e], which therefore scales the inverse moments.
  return {components, fit->coefficients, components.e * fit->inverse_moments};
}

// The caller goes on writing in the box and has to close it.
ModelReport BeginRandomEffectsReport(const PanelTask& task, const RandomEffects& fit,
                                     ResultScalars scalars, size_t indent) {
  const VarianceComponents& variances = fit.components;
  ModelReport report{
      .box = ReportLines::StartFramedBox(indent, variances.w ? kTwoWayWidth : kOneWayWidth),
      .scalars = std::move(scalars),
      .short_name = "RndmFcts",
      .statistics = {{"S.D.[e]", std::sqrt(variances.e)},
                     {"S.D.[u]", std::sqrt(variances.u)},
                     {"S.D.[w]", std::sqrt(variances.w.value_or(0))}}};
  AddComponents(report.box, variances, task.panel.rho);
  // The scalars arrive from another fit, so its extra ones are dropped before the components are
  // stored.
  report.scalars.others.clear();
  report.scalars.lmda = {"SSQRDE", variances.e};
  report.scalars.theta = {"SSQRDU", variances.u};
  // Lmda holds Var[e] in the one-way model but Var[w] in the two-way model, where Var[e] moves to
  // ssqrd.
  if (variances.w) {
    report.scalars.ssqrd = variances.e;
    report.scalars.lmda = {"SSQRDW", *variances.w};
  }
  SetEstimates(task, report, fit.coefficients, fit.covariance);
  return report;
}

ModelReport DescribeRandomEffects(const PanelTask& task, const RandomEffects& fit,
                                  const FixedEffects& within, ResultScalars scalars,
                                  std::optional<double> lm_statistic) {
  ModelReport report = BeginRandomEffectsReport(task, fit, std::move(scalars), kBoxIndent);
  ReportLines& box = report.box;
  AddFit(box, task, fit.coefficients);
  box.AddText(SourceLine(fit.components.source));
  if (lm_statistic) {
    AddTest(box, "Lagrange Multiplier Test vs. RE Model:", {*lm_statistic, 1},
            "(High values of LM favor FEM/REM over CR model)");
  }
  // No Hausman lines appear when no slope can be compared or the covariance difference cannot be
  // inverted.
  if (const std::optional<ChiSquaredTest> hausman = HausmanTest(within, fit)) {
    AddTest(box, "Fixed vs. Random Effects (Hausman)  = ", *hausman,
            "[High (low) values of H favor F.E.(R.E.) model]");
  }
  AddNotes(box, fit, task.panel.rho);
  box.AddBoxRule();
  return report;
}

}  // namespace rorode
