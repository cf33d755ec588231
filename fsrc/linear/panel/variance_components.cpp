/*
 * Splits the residual variance of a panel model into parts for the observation, the group and the
 * period, starting from the pooled and fixed-effects fits that the caller passes in. The one-way
 * path takes given values when it may, and otherwise goes down a ladder of estimators until one
 * serves. The two-way path has a single estimator and ends the command if that fails. Both can get
 * the part of the groups from the residuals of the group means, which MeanResiduals holds. A
 * separate entry point gives a variance for each group, for models whose disturbances differ
 * between groups.
 */
#include "linear/panel/variance_components.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "estimation/gather_sample.h"

namespace rorode {
namespace {

using enum VarianceComponents::Source;

// Stratum codes serve as indexes, so this also bounds the size of the tables in
// OuterStratumVariances.
constexpr size_t kMostOuterStrata = 10'000;
// TwoWayComponents prints this text with A44 and appends the term for w(t). The text has exactly
// 44 characters, so a change of its length needs a change of that format.
constexpr std::string_view kOneWayModel = "Random Effects Model: v(i,t) = e(i,t) + u(i)";

void Trace(ExecutionTrace& trace, std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) trace.Line("(A)", line);
}

void TraceNotPositive(ExecutionTrace& trace, std::string_view advice, double value) {
  trace.Line("('Var. est. < 0. If Va',A32,F12.3)", advice, value);
}

[[noreturn]] void FailGivenComponents(Engine& engine) {
  Trace(engine.out().trace(), {";VAR=list does not provide two positive values"});
  Fail(engine, Message::VarianceComponentNotPositive);
}

// The group means of the residuals have the variance Var[u] + Q Var[e], with Q the mean of 1/T(i).
struct MeanResiduals {
  // Groups of 2 and 4 observations give q = (1/2 + 1/4) / 2 = 0.375. The residual variance is then
  // worked out twice, once with the pooled coefficients and once with those of a regression on the
  // group means themselves, if that can be computed.
  MeanResiduals(const GroupMoments& moments, const PooledRegression& pooled) {
    for (const double size : moments.weights) q += 1 / (size * moments.weights.size());
    const auto variance_at = [&](VectorView b) {
      return ResidualSquares(moments.between.products, b) /
             (moments.between.sum_of_weights - b.size());
    };
    of_pooled_fit = variance_at(pooled.fit.coefficients);
    if (const auto fit = FitGroupMeans(moments)) of_own_fit = variance_at(fit->coefficients);
  }

  double variance() const { return of_own_fit.value_or(of_pooled_fit); }

  double q = 0;
  double of_pooled_fit = 0;
  std::optional<double> of_own_fit;
};

void TraceMeanResiduals(ExecutionTrace& trace, const MeanResiduals& means) {
  Trace(trace, {kOneWayModel, "Estimating Var[u] + Q * Var[e] with Q=[1/N]Sum(i)[1/T(i)]"});
  trace.Line("('Q = ',F12.4,'. (Note, in a balanced sample, Q=1/T)')", means.q);
  Trace(trace, {"Uses sum of squared deviations (ybar(i) - b* xbar(i))^2/(N-K-1)",
                "2 Ests. of b available are group means regression and OLS"});
  if (means.of_own_fit) {
    trace.Line("('EE1 uses GROUP MEANS=',D14.6,', EE2 uses OLS=',D14.6)", *means.of_own_fit,
               means.of_pooled_fit);
  } else {
    Trace(trace, {"Group means regression could not be computed. Only OLS is used."});
    trace.Line("('EE1=EE2, based on means and OLS coefficients=',D14.6)", means.of_pooled_fit);
  }
}

// Solves EE = Var[u] + Q Var[e] for Var[u], first with the preferred estimate and then with the
// one from the pooled fit. With e = 4 and Q = 0.25, EE1 = 0.5 gives u = -0.5 and is rejected,
// while EE2 = 1.5 gives u = 0.5 and is returned. An empty result tells the caller to try its next
// estimator.
std::optional<double> CommonVarianceFromMeans(ExecutionTrace& trace, const MeanResiduals& means,
                                              double e) {
  TraceMeanResiduals(trace, means);
  double u = 0;
  // Leaves its latest value in u, which the returns and the last trace line below read.
  const auto is_positive_with = [&](double variance) {
    u = variance - means.q * e;
    Trace(trace, {"Trying LSDV residual variance to estimate Var[e].",
                  "Trying to estimate Var[u] with EE1 - Q * Var[e]"});
    trace.Line("('Current estimates: Var[e]=',D14.6,', Var[u]=',D14.6)", e, u);
    if (u <= 0) Trace(trace, {"Attempting fixup for nonpositive estimate"});
    return u > 0;
  };
  if (is_positive_with(means.variance())) return u;
  Trace(trace, {"Replacing EE1 with EE2 and trying again."});
  if (is_positive_with(means.of_pooled_fit)) return u;
  Trace(trace, {"No group means estimator available for fixup."});
  TraceNotPositive(trace, "r[u]<0 use least squares.  Found", u);
  Trace(trace, {"No positive consistent estimators could be found."});
  return std::nullopt;
}

// Pools the squared residuals of all groups in a stratum into one weighted mean square, and
// returns it once for each group, in the order of the groups.
Vector OuterStratumVariances(const PanelTask& task, VectorView residuals) {
  const EstimationSample& sample = task.panel.sample;
  const Series codes =
      GatherSeries(task.engine, sample, task.options.heterogeneity.variance.front());
  const auto require_sequence = [&](bool holds) {
    if (holds) return;
    Fail(task.engine, Message::VarianceComponentsOuterStratum,
         "Outer strat. var. must be a complete sequence of integers");
  };
  const auto [least, most] = std::ranges::minmax(codes);
  // This must come before the tables are allocated, since the largest code sets their size.
  if (most >= kMostOuterStrata + 1) {
    Fail(task.engine, Message::VarianceComponentsOuterStratum,
         "Outer strat. var takes value > 10000. Recode.");
  }
  // A code below 1 would make the unsigned index in `stratum` wrap around.
  require_sequence(least >= 1);
  const auto stratum = [&](size_t i) { return static_cast<size_t>(codes[i]) - 1; };
  Vector squares(static_cast<size_t>(most));
  Vector sizes(squares.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    squares[stratum(i)] += sample.weight(i) * residuals[i] * residuals[i];
    sizes[stratum(i)] += sample.weight(i);
  }
  // Codes 1 and 3 without a 2 leave a size of zero, and are refused here before the division
  // below.
  require_sequence(std::ranges::min(sizes) > 0);
  Vector variances;
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    // The code of a group's first observation stands for the whole group.
    const size_t s = stratum(sample.groups[g].begin);
    variances.push_back(squares[s] / sizes[s]);
  }
  return variances;
}

// The slopes are shared by all groups, so each group is charged an equal part of them, plus one
// for its own effect. With 4 slopes and 20 groups, a group of weight 5 divides by 5 - 0.2 - 1 =
// 3.8. The floor of 1 keeps the divisor positive in the smallest groups.
Vector OwnVariances(const Panel& panel, const GroupMoments& moments, const FixedEffects& within) {
  const GroupLayout& groups = panel.groups();
  const double slopes_per_group = static_cast<double>(within.slopes.size()) / groups.size();
  Vector variances(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      variances[g] += panel.sample.weight(i) * within.residuals[i] * within.residuals[i];
    }
    variances[g] /= std::max(moments.weights[g] - slopes_per_group - 1, 1.0);
  }
  return variances;
}

}  // namespace

VarianceComponents OneWayComponents(const PanelTask& task, const GroupMoments& moments,
                                    const PooledRegression& pooled, const FixedEffects& within) {
  ExecutionTrace& trace = task.engine.out().trace();
  Vector given = task.options.regression->variance_components;
  if (!given.empty() && task.panel.periods.empty()) {
    // A list with one value is filled up with a zero, which the check below refuses. Values after
    // the second are dropped.
    given.resize(2);
    trace.Line("('Values s2e,s2u=',2F12.6,' supplied with ;VAR=values')", given);
    if (given[0] <= 0 || given[1] <= 0) FailGivenComponents(task.engine);
    return {given[0], given[1]};
  }

  Trace(trace, {"Estimating variance components for random effects model.",
                "FEM was computed. Using LSDV and OLS to get V[e] & V[u]."});
  // The pooled residuals still contain u(i) and the within residuals do not, so the difference
  // estimates Var[u]. Variances of 5 and 3 give e = 3 and u = 2.
  if (pooled.variance > within.variance) {
    Trace(trace, {"OLS & LSDV with d.f. provide both estimates > 0."});
    return {within.variance, pooled.variance - within.variance, {}, PooledAndWithin};
  }
  Trace(trace, {"Estimators based on OLS & FEM are not > 0. Trying others."});
  if (const auto u = CommonVarianceFromMeans(trace, {moments, pooled}, within.variance)) {
    return {within.variance, *u, {}, GroupMeans};
  }
  // The last resort divides both sums of squares by the same n. Sums of 90 and 80 over 100
  // observations give e = 0.8 and u = 0.1. A negative difference becomes 0, so this step returns a
  // result where u may be zero.
  Trace(trace, {"Estimated V[u]=s2ols - s2dv < 0. Try w/o deg.freedom."});
  const double e = within.sum_of_squares / task.panel.size();
  const double u = std::max(pooled.fit.sum_of_squares / task.panel.size() - e, 0.0);
  if (u > 0) Trace(trace, {"Lg. sample version using 1/Nobs is > 0. Continuing."});
  return {e, u, {}, WithoutDegreesOfFreedom};
}

VarianceComponents TwoWayComponents(const PanelTask& task, const GroupMoments& moments,
                                    const PooledRegression& pooled, const FixedEffects& within) {
  ExecutionTrace& trace = task.engine.out().trace();
  // The list must have exactly three values to be used. Here u and w may be zero, but e may not.
  if (const Vector& given = task.options.regression->variance_components; given.size() == 3) {
    Trace(trace, {"Variance components given in REGRESS command."});
    trace.Line("('s2e,s2u,s2w=',3F12.6,' from ;VAR=values')", given);
    if (given[0] <= 0 || given[1] < 0 || given[2] < 0) FailGivenComponents(task.engine);
    return {given[0], given[1], given[2]};
  }
  const MeanResiduals means(moments, pooled);
  // The period part is what remains of the pooled variance. With e = 3, Q = 0.25, a variance of
  // the means of 2.75 and a pooled variance of 6, u = 2.75 - 0.75 = 2 and w = 6 - 3 - 2 = 1.
  const double e = within.variance;
  const double u = means.variance() - means.q * e;
  const double w = pooled.variance - e - u;
  if (u > 0 && w > 0) return {e, u, w, GroupMeans};

  Trace(trace, {"Estimating variance components for 2 way REM."});
  trace.Line("(A44,' + w(t)')", kOneWayModel);
  Trace(trace, {"Attempting to use LSDV to fix nonpositive estimates"});
  if (u <= 0) TraceNotPositive(trace, "r[u]<0 Use Fixed Effects.  Found", u);
  if (w < 0) TraceNotPositive(trace, "r[w]<0 use FIXED EFFECTS.  Found", w);
  Fail(task.engine, Message::VarianceComponentNotPositive);
}

Vector GroupwiseVariances(const PanelTask& task, const GroupMoments& moments,
                          const FixedEffects& within) {
  constexpr double kRounding = 1e-16;
  const ModelOptions& options = task.options;
  // An empty result means that the groups have no variances of their own.
  if (options.method.maximum_likelihood) return {};
  Vector variances;
  if (options.regression->groupwise) {
    variances = OwnVariances(task.panel, moments, within);
  } else if (options.heterogeneity.variance.size() == 1 && !options.regression->white) {
    variances = OuterStratumVariances(task, within.residuals);
  }
  // A group of one observation has no residual to judge its variance by.
  for (double& variance : variances) {
    // The tolerance is relative to the common variance, so that the units of the dependent
    // variable do not matter. The replacement also keeps the variances away from zero for a caller
    // that divides by them.
    if (variance <= kRounding * within.variance) variance = within.variance;
  }
  return variances;
}

}  // namespace rorode
