// The ordered probit with selection, with a dummy for each individual but the first in both
// equations.

#include <algorithm>
#include <cmath>

#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/probit_equation.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/results/partial_effects.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The ends of the range allowed for the individuals' numbers: 450 passes and 451 is refused.
constexpr double kMostIndividuals = 450;
// Compared with individuals times observations. 450 individuals with 600,000 observations would
// need 270,000,000 values and are refused.
constexpr size_t kMostDummyValues = 250'000'000;
constexpr size_t kMostShownEffects = 2;  // Those of the individuals 2 and 3.

// Gives one series for each individual from the second on, so individual 1 is the base against
// which the other effects are measured. The numbers must run 1, 2, ... without a gap, though the
// observations may come in any order.
SeriesList IndividualDummies(Engine& engine, const Series& index) {
  const auto is_valid = [](double n) {
    return n >= 1 && n <= kMostIndividuals && n == std::floor(n);
  };
  if (!std::ranges::all_of(index, is_valid)) {
    Fail(engine, Message::SpecificationRefused, "Index must be integers 1,... up to 450 or less");
  }
  const auto individuals = static_cast<int>(std::ranges::max(index.values()));
  // The product counts the dropped individual too, and is tested before the first dummy takes up
  // memory.
  if (static_cast<size_t>(individuals) * index.size() > kMostDummyValues) {
    Fail(engine, Message::SpecificationRefused, "Cannot allocate enough memory for DFE model");
  }
  SeriesList dummies;
  for (int n = 1; n <= individuals; ++n) {
    Vector dummy(index.size());
    std::ranges::transform(index, dummy.begin(), [&](double value) { return value == n; });
    // A sum of 0 means that nobody has this number: with individuals 1, 2 and 4 the loop stops at
    // 3. An all-zero dummy would leave its coefficient without information. Individual 1 is tested
    // as well, though its dummy is not kept.
    if (Sum(dummy) == 0)
      Fail(engine, Message::SpecificationRefused, "Index must take all integer values up to max");
    if (n > 1) dummies.emplace_back(format::Text("('Indiv',I3.3)", n), std::move(dummy));
  }
  return dummies;
}

// The parameters are b, its effects, the thresholds, g, its effects, and the correlation; the table
// shows the first `shown` effects of each equation, the count of the effects in its headings.
ParameterLayout LayoutOf(const TwoEquations& both, const SeriesList& shown, size_t effects) {
  // Only `shown` decides how many parameters a block has; `effects` goes no further than the
  // heading. That lets one function lay out the whole search, the table with two effects, and the
  // kept estimates with none.
  const auto effects_block = [&](std::string_view equation, std::string_view prefix,
                                 BlockRole role) {
    return Coefficients(
        format::Text("(A,' Fixed Effects (1 dropped, 4 -',I4,' not reported)')", equation, effects),
        shown, prefix, role);
  };
  // The order of the blocks is the order of the parameter vector. WithFirstEffects and
  // WithMeanEffects join their pieces in this same order, so a change here must be made there too.
  return {
      Coefficients("Index Function for Ordered Probability", both.sample.x, "B", BlockRole::Index),
      effects_block("Ordered Probit", "B", BlockRole::Effects),
      WithRole(BlockRole::Thresholds, ThresholdBlock(kThresholdsHeading, both.thresholds)),
      Coefficients("Probit Sample Selection Equation", both.sample.z, "C", BlockRole::SecondIndex),
      effects_block("Selection Equation", "C", BlockRole::SecondEffects),
      {kCorrelationHeading, {{"Rho(u,e)"}}, BlockRole::Correlation}};
}

// The estimates of the ordered model by itself and of the held probit, with no effects.
Vector WithZeroEffects(const ParameterLayout& layout, const TwoEquations& both) {
  return PlacedByRole(layout, {{BlockRole::Index, both.first_stage.model.index.coefficients},
                               {BlockRole::Thresholds, both.first_stage.model.levels},
                               {BlockRole::SecondIndex, both.held.coefficients}});
}

// The parameters with the first `shown` effects of each equation.
Vector WithFirstEffects(const ParameterLayout& layout, VectorView b, size_t shown) {
  using enum BlockRole;
  // The layout must be that of the whole search, while the result fits a layout with `shown`
  // effects. With 5 individuals each equation has 4 effects, of which the first 2 stay.
  Vector kept = ToVector(layout.range(Index).of(b));
  kept = Concatenate(kept, layout.range(Effects).of(b).first(shown));
  kept = Concatenate(kept, layout.range(Thresholds).of(b));
  kept = Concatenate(kept, layout.range(SecondIndex).of(b));
  kept = Concatenate(kept, layout.range(SecondEffects).of(b).first(shown));
  return Concatenate(kept, layout.range(Correlation).of(b));
}

// Each equation's constant takes up the mean of its effects, of which the first is 0.
Vector WithMeanEffects(const ParameterLayout& layout, VectorView b, const TwoEquations& both) {
  const auto equation = [&](const TermList& terms, BlockRole index, BlockRole effects) {
    Vector coefficients = ToVector(layout.range(index).of(b));
    const ParameterRange dummies = layout.range(effects);
    // The search for ONE must succeed, for its place is used as an index at once. The caller has
    // refused equations without a constant before it gets here.
    const auto constant = std::ranges::find_if(terms, &Term::is_one) - terms.begin();
    // The count is raised by 1 for the dropped individual, whose effect is 0. Effects of 1, 2 and
    // 3 for the individuals 2 to 4 add 6 / 4 = 1.5 to the constant.
    coefficients[static_cast<size_t>(constant)] +=
        Sum(dummies.of(b)) / static_cast<double>(dummies.count + 1);
    return coefficients;
  };
  using enum BlockRole;
  // The result has no effects left in it, and so matches LayoutOf with an empty list of dummies.
  Vector all = equation(both.first_stage.model.index.variables, Index, Effects);
  all = Concatenate(all, layout.range(Thresholds).of(b));
  all = Concatenate(all, equation(both.held.regressors, SecondIndex, SecondEffects));
  return Concatenate(all, layout.range(Correlation).of(b));
}

}  // namespace

void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const TwoEquations& both) {
  const EstimationSample& sample = both.sample;
  if (!HasConstant(options.variables.rhs) || !HasConstant(both.held.regressors)) {
    Fail(engine, Message::SpecificationRefused, "With ;DFE, both equations must contain ONE.");
  }
  // The variable with the individuals' numbers must have been given, since it is read here without
  // a test.
  SeriesList dummies = IndividualDummies(
      engine, GatherSeries(engine, sample, Term(*options.choice->effects_variable)));
  const size_t effects = dummies.size();
  const ParameterLayout layout = LayoutOf(both, dummies, effects);
  // The limit on the size of a model is applied to the parameters without the effects, so the
  // number of individuals does not count towards it.
  CheckModelSize(engine, LayoutOf(both, {}, effects).size());
  // In both equations the dummies follow the regressors, as in the layout. The parameters are
  // matched to the columns by place alone.
  const IndexLikelihood likelihood(
      sample, OrderedWithProbitDensity(both.outcome, Joined(sample.x, dummies), both.thresholds,
                                       both.d, Joined(sample.z, dummies), both.role));
  const Fit fit = FitByMaximumLikelihood(engine, FitRequest::From(options), sample, likelihood,
                                         WithZeroEffects(layout, both));

  // `layout` was made from the whole list and goes on describing `fit`; from here on `dummies`
  // serves only the printed table. With two individuals there is a single dummy, and the minimum
  // keeps it at that.
  dummies.resize(std::min(dummies.size(), kMostShownEffects));
  const Fit shown = Reparameterized(
      fit, [&](VectorView b) { return WithFirstEffects(layout, b, dummies.size()); });
  // `shown` feeds the printed table, while `averaged` feeds the fitted model, the kept estimates
  // and the partial effects, which have no place for individual effects.
  const Fit averaged =
      Reparameterized(fit, [&](VectorView b) { return WithMeanEffects(layout, b, both); });
  const OrderedModel model = both.ModelAt(options, averaged.estimates);
  ModelReport report =
      JointReport(engine, options, both, shown, "FE Ordered Probit Model with Selection.",
                  LayoutOf(both, dummies, effects));
  report.scalars.kreg = averaged.estimates.size();
  report.third_matrix = ThresholdMatrix("MU", model.levels);
  report.fitted = StoredOrderedModel(PredictionKind::OrderedProbitWithSelection, model, averaged);
  ReportAndStore(engine, options, report);
  // The layout is made with no dummies because its length must equal that of the averaged
  // estimates.
  KeepEstimates(engine, options,
                {.table = {.layout = LayoutOf(both, {}, effects),
                           .estimates = averaged.estimates,
                           .covariance = averaged.covariance}});
  if (WantsPartialEffects(engine, options))
    ReportOrderedSelectionEffects(engine, options, both, averaged);
}

}  // namespace rorode
