/*
 * Fits regressions with group, or group and period, dummy variables without ever forming the
 * dummies. A sweep first removes the dummies' part from the regressors and y; the slopes then come
 * from the swept cross products, or from two-stage least squares if there are instruments.
 * Restricted and unrestricted slopes go through the same completion step, which recovers the
 * effects and residuals from the original data and the sweep, then the variance and covariance. A
 * null layout in the sweep marks the one-way model throughout.
 */
#include "linear/panel/fixed_effects.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/scalar_table.h"
#include "linear/linear_fit.h"
#include "linear/panel/panel_covariance.h"
#include "linear/panel/panel_report.h"

namespace rorode {
namespace {

using EffectsPart = SharedColumn Effects::*;

// The views do not own their data, so the effects must stay alive while the views are in use.
std::vector<VectorView> PartOf(std::span<const Effects> effects, EffectsPart part) {
  std::vector<VectorView> views;
  for (const Effects& column : effects) views.emplace_back(column.*part);
  return views;
}

// The effects of y - x'b.
Effects EffectsAt(const std::vector<Effects>& columns, VectorView b) {
  // Effects are linear in the column they are taken from, so no second pass over the data is
  // needed. A group with mean y of 10 and mean x of 4 has, at a slope of 2, the effect 10 - 2 * 4
  // = 2. The effects of y must be the last entry.
  const std::span<const Effects> x = std::span(columns).first(b.size());
  const auto combined = [&](EffectsPart part) {
    return Residuals(columns.back().*part, PartOf(x, part), b);
  };
  Effects effects{columns.back().constant, combined(&Effects::of_group),
                  combined(&Effects::of_period)};
  for (size_t j = 0; j < b.size(); ++j) effects.constant -= b[j] * x[j].constant;
  return effects;
}

SeriesList Swept(const SeriesList& columns, const std::vector<Effects>& effects,
                 const Panel& panel) {
  SeriesList swept;
  for (size_t j = 0; j < columns.size(); ++j) {
    swept.emplace_back(columns[j].name(), LessEffects(columns[j].ToVector(), effects[j], panel));
  }
  return swept;
}

struct ResidualProducts {
  double squares = 0;  // Weighted.
  double lagged = 0;   // With the residual of the period before, where the group has it.
  size_t pairs = 0;

  void operator+=(const ResidualProducts& other) {
    squares += other.squares;
    lagged += other.lagged;
    pairs += other.pairs;
  }
};

ResidualProducts SumResidualProducts(const Panel& panel, VectorView e) {
  return ParallelSum(panel.groups().size(), ResidualProducts{}, [&](Block block, auto& sums) {
    double squares = 0;
    double lagged = 0;
    size_t pairs = 0;
    for (size_t g = block.begin; g < block.end; ++g) {
      const Block rows = panel.groups()[g];
      for (size_t i = rows.begin; i < rows.end; ++i) {
        squares += panel.sample.weight(i) * e[i] * e[i];
        // The first row of a group has no predecessor, and a gap breaks the chain: places 1, 2, 4
        // give one pair.
        if (i == rows.begin || panel.place(g, i) != panel.place(g, i - 1) + 1) continue;
        lagged += e[i] * e[i - 1];
        ++pairs;
      }
    }
    sums = {squares, lagged, pairs};
  });
}

// A coefficient held by the panel comes first, then the stored scalar if the declared groups are
// scattered, and only then the estimate from the residuals. That is the mean lagged product over
// the mean square: 12 over 6 pairs and 50 over 10 observations give 2 / 5 = 0.4.
double Autocorrelation(const PanelTask& task, const ResidualProducts& products) {
  const Panel& panel = task.panel;
  if (panel.rho) return *panel.rho;
  if (panel.declared.scattered()) return task.engine.scalars()[scalar::kRho];
  if (products.pairs == 0) return 0;  // No group has two neighbouring periods.
  return (products.lagged / products.pairs) / (products.squares / panel.size());
}

// What the dummy variables leave of the instruments.
SeriesList SweptInstruments(const Panel& panel, const Sweep& sweep) {
  const SeriesList& z = panel.sample.z;
  std::vector<Effects> effects(z.size());
  // The instruments must lose the same dummies as the regressors: both sets in a two-way model,
  // only the group means otherwise.
  if (sweep.layout) {
    ParallelFor(z.size(), [&](size_t j) { effects[j] = sweep.layout->Fit(z[j]); });
  } else {
    const GroupMoments moments = ComputeGroupMoments(z, panel.groups(), panel.weights());
    for (size_t j = 0; j < z.size(); ++j) effects[j].of_group = moments.means[j];
  }
  return Swept(z, effects, panel);
}

// With ;Inst, two-stage least squares on what the dummy variables leave of the data. The
// instruments stand in for as many of the first regressors, and the others are their own.
void FitWithInstruments(const PanelTask& task, const Sweep& sweep, FixedEffects& fit) {
  const Panel& panel = task.panel;
  const SeriesList x = Swept(panel.sample.x, sweep.effects, panel);
  const size_t k = x.size();
  SeriesList z = SweptInstruments(panel, sweep);
  SeriesList estimated;
  std::vector<size_t> columns;
  for (size_t j = 0; j < k; ++j) {
    // What is left of an invariant regressor is nothing but rounding, which would make the second
    // stage singular. `columns` remembers where each remaining regressor belongs.
    if (std::ranges::find(fit.invariant, j) != fit.invariant.end()) continue;
    columns.push_back(j);
    estimated.push_back(x[j]);
    // With two instruments and four regressors, regressors 2 and 3, counted from 0, are added as
    // their own instruments.
    if (j >= panel.sample.z.size()) z.push_back(x[j]);
  }
  const Vector y = LessEffects(panel.sample.y().ToVector(), sweep.effects.back(), panel);
  const std::optional<LinearFit> two_stage = SolveTwoStage(y, estimated, z, panel.weights());
  if (!two_stage) FailCollinear(task.engine);

  // Back to the full list of regressors: one that was left out keeps a zero slope, a zero row of
  // the inverse moments and a zero column.
  fit.slopes = Vector(k);
  fit.inverse_moments = SymmetricMatrix(k);
  fit.instrumented.assign(k, Series("", Vector(panel.size())));
  for (size_t a = 0; a < columns.size(); ++a) {
    fit.slopes[columns[a]] = two_stage->coefficients[a];
    fit.instrumented[columns[a]] = two_stage->score_regressors[a];
    // `columns` ascends, so these places stay within the lower triangle.
    for (size_t b = 0; b <= a; ++b) {
      fit.inverse_moments(columns[a], columns[b]) = two_stage->inverse_moments(a, b);
    }
  }
}

// Everything that follows from the slopes, their inverse moments and the degrees of freedom.
FixedEffects Completed(const PanelTask& task, const Sweep& sweep, FixedEffects fit) {
  constexpr double kRounding = 1e-22;
  const Panel& panel = task.panel;
  const EstimationSample& sample = panel.sample;
  // The effects depend on the slopes and the residuals on both, so this order is fixed. The
  // residuals use the original columns, from which the effects then take out the dummies' part.
  fit.effects = EffectsAt(sweep.effects, fit.slopes);
  fit.residuals =
      LessEffects(Residuals(sample.y(), ViewsOf(sample.x), fit.slopes), fit.effects, panel);
  const ResidualProducts products = SumResidualProducts(panel, fit.residuals);
  fit.sum_of_squares = products.squares;
  // The last packed element is the sum of squares of the swept y. Measuring against it makes the
  // test independent of the units of y.
  if (fit.sum_of_squares <= kRounding * sweep.products.packed().back()) {
    FailPerfectFit(task.engine,
                   sweep.layout ? "Two Way LSDV Regression" : "One Way LSDV Regression");
  }
  fit.autocorrelation = Autocorrelation(task, products);
  fit.variance = fit.sum_of_squares / fit.degrees;
  fit.covariance = fit.variance * fit.inverse_moments;
  if (!WantsRobustCovariance(task.options)) return fit;

  // The robust estimator needs the regressors that the slopes were computed from: the swept ones,
  // or their first-stage fitted values if there were instruments.
  const LinearFit within{
      fit.slopes,
      fit.instrumented.empty() ? Swept(sample.x, sweep.effects, panel) : fit.instrumented,
      fit.inverse_moments,
      {fit.residuals.begin(), fit.residuals.end()}};
  RobustPanelCovariance robust =
      RobustCovariance(task, within, fit.degrees, PanelModel::FixedEffects);
  // Without a robust matrix the conventional covariance stays in place, but the notes are passed
  // on either way.
  if (robust.matrix) fit.covariance = std::move(*robust.matrix);
  fit.notes = std::move(robust.notes);
  return fit;
}

}  // namespace

// The moments must cover the regressors and then y, since later steps take the last column for y.
// Each group counts as one dummy variable.
Sweep Sweep::OneWay(const GroupMoments& moments) {
  Sweep sweep{{}, moments.within, moments.weights.size()};
  for (const Series& means : moments.means) sweep.effects.push_back({.of_group = means});
  return sweep;
}

// The sweep keeps a pointer to the layout, which must outlive it. The dummies are counted by their
// rank, as group and period dummies overlap.
Sweep Sweep::TwoWay(const Panel& panel, const TwoWayLayout& layout) {
  const SeriesList columns = Joined(panel.sample.x, {panel.sample.y()});
  std::vector<Effects> effects(columns.size());
  ParallelFor(columns.size(), [&](size_t j) { effects[j] = layout.Fit(columns[j]); });
  const SeriesList swept = Swept(columns, effects, panel);
  return {effects, CrossProducts(ViewsOf(swept), panel.weights()), layout.rank(), &layout};
}

FixedEffects FitFixedEffects(const PanelTask& task, const GroupMoments& moments,
                             const Sweep& sweep) {
  const size_t k = task.panel.sample.x.size();
  std::vector<size_t> invariant = ColumnsWithoutVariation(sweep.products, moments.total(), k);
  // A regressor that the dummies explain costs no degree of freedom.
  const size_t estimated = sweep.dummies + k - invariant.size();
  // Also keeps the unsigned subtraction below from wrapping. With 100 observations, 10 groups and
  // 3 regressors of which one is invariant, 12 parameters are estimated and 88 degrees are left.
  if (task.panel.size() <= estimated) Fail(task.engine, Message::PanelTooFewObservations);
  FixedEffects fit{.invariant = std::move(invariant), .degrees = task.panel.size() - estimated};
  if (!task.panel.sample.z.empty()) {
    FitWithInstruments(task, sweep, fit);
    return Completed(task, sweep, std::move(fit));
  }
  SymmetricMatrix products = SubMatrix(sweep.products, 0, k);
  // Clears the rounding left on the diagonal, so that the generalized inverse drops the regressor
  // and does not divide by a tiny number.
  for (const size_t j : fit.invariant) products(j, j) = 0;
  fit.inverse_moments = GeneralizedInverse(products);
  fit.slopes = fit.inverse_moments * sweep.products.lower_row(k).first(k);
  return Completed(task, sweep, std::move(fit));
}

FixedEffects Restrict(const PanelTask& task, const Sweep& sweep, const FixedEffects& unrestricted,
                      const LinearRestrictions& restrictions) {
  RestrictedEstimates restricted = ImposeRestrictions(
      task.engine, restrictions, unrestricted.slopes, unrestricted.inverse_moments);
  const size_t count = restrictions.size();
  // The Wald statistic was formed with the inverse moments, not the covariance, so the residual
  // variance is still to be divided out. A statistic of 24 with two restrictions and a variance of
  // 3 gives F = 24 / (2 * 3) = 4. Each restriction also returns one degree of freedom to the
  // residuals.
  const FTest test{restricted.wald.statistic / (count * unrestricted.variance), count,
                   unrestricted.degrees};
  return Completed(task, sweep,
                   {.slopes = std::move(restricted.estimates),
                    .inverse_moments = std::move(restricted.covariance),
                    .invariant = unrestricted.invariant,
                    .instrumented = unrestricted.instrumented,
                    .degrees = unrestricted.degrees + count,
                    .restrictions = test});
}

// An effect is estimated as the mean of y less the slopes times the means of x, so its variance
// has a part from the disturbances and a part from the slopes. With a residual variance of 2, a
// group of 4 has 2 / 4 = 0.5 from the first.
Effects EffectVariances(const GroupMoments& moments, const Sweep& sweep, const FixedEffects& fit) {
  Vector inverse_sizes = moments.weights;
  for (double& size : inverse_sizes) size = 1 / size;
  const Effects own = sweep.layout ? sweep.layout->Variances() : Effects{.of_group = inverse_sizes};
  const auto with_slopes = [&](EffectsPart part) {
    Vector variances = fit.variance * (own.*part);
    Vector x(fit.slopes.size());
    // In a one-way model the period part is empty, so the loop does not run and the result stays
    // empty.
    for (size_t i = 0; i < variances.size(); ++i) {
      for (size_t j = 0; j < x.size(); ++j) x[j] = (sweep.effects[j].*part)[i];
      variances[i] += QuadraticForm(fit.covariance, x);
    }
    return variances;
  };
  return {.of_group = with_slopes(&Effects::of_group),
          .of_period = with_slopes(&Effects::of_period)};
}

}  // namespace rorode
