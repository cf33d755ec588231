/*
 * Fits an ordered probit jointly with the binary equation held by an earlier command, which acts
 * as a selection rule, a second outcome or a zero-inflation regime. EstimateFirstStage gathers the
 * data of both equations and fits the ordered one by itself; FitJointly starts from those results
 * and maximizes the joint likelihood. ModelAt and JointReport then turn the estimates into a model
 * for predictions and a report. Parameters are located by their role in TwoEquations::Layout, so
 * its order of blocks governs how a parameter vector is read. The fixed effects model shares the
 * first stage and leaves before the joint fit.
 */
#include "choice/ordered/probit_equation.h"

#include <algorithm>

#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "choice/selected_sample.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Zero inflation takes precedence: when it is set, the option to use all observations has no
// influence on the role.
ProbitRole RoleOf(const ModelOptions& options) {
  if (options.choice->zero_inflation) return ProbitRole::ZeroInflation;
  return options.selection.all_observations ? ProbitRole::SecondOutcome : ProbitRole::Selection;
}

const HeldSelectionEquation& HeldBinaryEquation(Engine& engine) {
  using Kind = HeldSelectionEquation::Kind;
  const HeldSelectionEquation* const held = FindHeldEquation(engine);
  // A held logit is accepted as well as a probit. The code after the test dereferences `held`, so
  // it relies on Fail not returning.
  if (!held || (held->kind != Kind::Probit && held->kind != Kind::Logit)) {
    Fail(engine, Message::SelectionNeedsHeldEquation);
  }
  return *held;
}

// What an unselected observation would have shown may be missing, since it is never read.
EstimationSample GatherBoth(Engine& engine, ModelOptions options, const HeldSelectionEquation& held,
                            ProbitRole role) {
  // `options` is a copy, so the caller's ;Rh2 list stays as it was. Putting the held regressors
  // there makes GatherSample load them as the sample's z.
  options.variables.rh2 = held.regressors;
  const EstimationSample sample = GatherSample(engine, options);
  const Series d = GatherSeries(engine, sample, held.dependent);
  const SeriesList outcome = Joined(sample.lhs, sample.x);
  if (role == ProbitRole::Selection)
    return WithoutIncompleteSelected(engine, sample, d, sample.z, outcome);
  // Under zero inflation d is left out of the check, so a missing value of it does not drop the
  // observation. As a second outcome it is part of the likelihood and must be present.
  const SeriesList probit = role == ProbitRole::ZeroInflation ? sample.z : Joined(sample.z, {d});
  return WithoutMissing(engine, sample, Joined(probit, outcome));
}

TwoEquations EstimateFirstStage(Engine& engine, const ModelOptions& options) {
  TwoEquations both{RoleOf(options), HeldBinaryEquation(engine)};
  const EstimationSample& sample = both.sample = GatherBoth(engine, options, both.held, both.role);
  // Gathered anew for the final sample, since the d used inside GatherBoth belongs to the rows
  // from before the incomplete ones were dropped.
  both.d = GatherSeries(engine, sample, both.held.dependent);
  // Under selection the ordered equation by itself can use only the rows with d = 1; the other
  // roles take every row.
  const std::vector<size_t> observed =
      sample.Where([&](size_t i) { return both.role != ProbitRole::Selection || both.d[i] > 0.5; });
  if (observed.empty()) Fail(engine, Message::SampleEmpty);

  OrderedForm first = OrderedForm::StepOf(options);
  // The joint density is bivariate normal, so the first stage is fitted with the normal link
  // whatever link the options ask for.
  first.link = &OrderedLinkOf(ChoiceLink::Normal);
  both.first_stage = FitPooledOrdered(engine, options, first, sample.Select(observed));
  // The outcome now covers the whole sample, but the number of outcomes is the one found in the
  // first stage, where unselected rows took no part.
  both.outcome = OutcomeOf(sample, both.first_stage.model.outcomes);
  both.thresholds = GatherThresholds(engine, options, sample, both.outcome.count);
  // This becomes the log likelihood of the restricted model. Under zero inflation it remains that
  // of the ordered equation alone; otherwise the probit's is added below, as the two are
  // independent when rho is 0.
  both.separate_log_likelihood = both.first_stage.fit.log_likelihood;
  if (both.role == ProbitRole::ZeroInflation) return both;

  // The held probit may have been fitted to another sample, or with other weights.
  CheckBinaryOutcome(engine, sample.WithEquation(both.d, sample.z));
  const IndexLikelihood probit(sample, BinaryDensity(both.d, sample.z, LinkCdf::Normal));
  const std::optional<Fit> fit = FitQuietly(engine, probit, both.held.coefficients);
  // If the quiet fit gives no result, the likelihood at the held coefficients stands in for the
  // maximum, so the comparison still has a value.
  both.separate_log_likelihood +=
      fit ? fit->log_likelihood : LogLikelihoodAt(probit, both.held.coefficients);
  return both;
}

std::string Title(const ModelOptions& options, const TwoEquations& both) {
  if (both.role == ProbitRole::ZeroInflation) return "Zero Inflated Ordered Probit Model.";
  if (both.role == ProbitRole::Selection) return "Ordered Probit Model with Selection.";
  // The model counts as one of treatment effects when the probit's dependent variable is also a
  // regressor of the ordered equation.
  return std::ranges::count(options.variables.rhs, both.held.dependent) > 0
             ? "Treatment Effects Model: Treatment=" + both.d.name()
             : "Bivar.: Ordered & Univariate Probit.";
}

}  // namespace

// The ordered equation, its thresholds, the probit's, the slopes of the thresholds' covariates and
// the correlation.
ParameterLayout TwoEquations::Layout() const {
  // The blocks must follow the order in which OrderedWithProbitDensity takes its parameters,
  // because the start values and the estimates are placed and read by these ranges.
  const TwoEquations& both = *this;
  constexpr size_t kMostHeadings = 5;
  constexpr char kHeterogeneity[] = "Heterogeneity in threshold parameters";
  const Thresholds& thresholds = both.thresholds;
  const bool bivariate = both.role == ProbitRole::SecondOutcome;
  ParameterLayout layout{
      Coefficients(kIndexHeading, both.sample.x, "B", BlockRole::Index),
      WithRole(BlockRole::Thresholds, ThresholdBlock(kThresholdsHeading, thresholds)),
      Coefficients(bivariate                            ? "Index function for probit equation"
                   : both.role == ProbitRole::Selection ? "Selection equation"
                                                        : "Zero inflation probit probability",
                   both.sample.z, "C", BlockRole::SecondIndex)};
  std::vector<ParameterBlock>& blocks = layout.blocks;
  for (size_t j = 0; j < thresholds.slope_sets(); ++j) {
    if (!thresholds.separate_slopes) {
      blocks.push_back(
          Coefficients(kHeterogeneity, thresholds.covariates, "D", BlockRole::ThresholdIndex));
    } else {
      // Up to five thresholds per stratum get a numbered heading for each set of slopes. Beyond
      // that only the first set carries a general heading and the later ones have an empty one.
      blocks.push_back(
          {thresholds.per_stratum <= kMostHeadings
               ? format::Text("('Heterogeneity in threshold parameter mu(',I1,')')", j + 1)
           : j == 0 ? kHeterogeneity
                    : "",
           SeparateSlopeNames(thresholds.covariates, j), BlockRole::ThresholdIndex});
    }
  }
  blocks.push_back(
      {kCorrelationHeading, {{bivariate ? "Rho(1,2)" : "Rho(u,e)"}}, BlockRole::Correlation});
  return layout;
}

namespace {

Fit FitJointly(Engine& engine, const ModelOptions& options, const TwoEquations& both) {
  const EstimationSample& sample = both.sample;
  const OrderedModel& first = both.first_stage.model;
  const OrderedWithProbitDensity density(both.outcome, sample.x, both.thresholds, both.d, sample.z,
                                         both.role);
  CheckModelSize(engine, density.parameter_count());
  const ParameterLayout layout = both.Layout();
  // The joint fit starts at the separate results: the ordered model's coefficients and levels, and
  // the held coefficients for the binary equation. No start is supplied here for the slopes of the
  // thresholds or for the correlation.
  const Vector values =
      PlacedByRole(layout, {{BlockRole::Index, first.index.coefficients},
                            {BlockRole::Thresholds, StartLevels(both.thresholds, first.levels)},
                            {BlockRole::SecondIndex, both.held.coefficients}});
  const FitRequest request = FitRequest::From(options);
  RestrictedStart start = ParseParameterRestrictions(engine, request.start, values);
  if (both.role == ProbitRole::ZeroInflation && !options.heterogeneity.correlated) {
    const size_t rho = layout.range(BlockRole::Correlation).first;
    // Without the option for correlation, zero inflation keeps rho at 0. A restriction that the
    // user has already put on rho is left as it is.
    if (!start.is_fixed(rho)) start.Fix(rho, 0);
  }
  return FitByMaximumLikelihood(engine, request, sample, IndexLikelihood(sample, density), start);
}

// The same parameters without the thresholds' slopes, and with the thresholds at the means.
Fit AtMeanThresholds(const TwoEquations& both, const Fit& fit) {
  using enum BlockRole;
  const ParameterLayout layout = both.Layout();
  ParameterLayout plain = layout;
  std::erase_if(plain.blocks,
                [](const ParameterBlock& block) { return block.role == ThresholdIndex; });
  const ParameterRange index = layout.range(Index);
  const ParameterRange levels = layout.range(Thresholds);
  const ParameterRange probit = layout.range(SecondIndex);
  const ParameterRange slopes = both.SlopesIn(layout);
  const ParameterRange rho = layout.range(Correlation);
  // With no threshold covariates w is empty, ThresholdsAt returns the levels unchanged, and the
  // whole mapping leaves the parameters as they were.
  const Vector w = UnweightedMeans(both.thresholds.covariates);
  return Reparameterized(fit, [&](VectorView b) {
    // With a level of 0.2, a slope of 0.5 and a covariate mean of 1.6, the threshold becomes
    // exp(0.2 + 0.8), or about 2.72.
    const Vector at_means = ThresholdsAt(levels.of(b), slopes.of(b), w);
    return PlacedByRole(plain, {{Index, index.of(b)},
                                {Thresholds, at_means},
                                {SecondIndex, probit.of(b)},
                                {Correlation, rho.of(b)}});
  });
}

}  // namespace

OrderedModel TwoEquations::ModelAt(const ModelOptions& options, VectorView b) const {
  const ParameterLayout layout = Layout();
  // The copy supplies what the joint fit does not change, such as the outcome and its number of
  // values. The parameters are then overwritten from b.
  OrderedModel model = first_stage.model;
  model.index.coefficients = ToVector(layout.range(BlockRole::Index).of(b));
  model.levels = ToVector(layout.range(BlockRole::Thresholds).of(b));
  model.probit = {role,
                  held.dependent,
                  {held.regressors, ToVector(layout.range(BlockRole::SecondIndex).of(b))}};
  if (thresholds.slope_count() > 0) {
    model.threshold_slopes = {ThresholdCovariates(options), ToVector(SlopesIn(layout).of(b))};
  }
  // Must come after the assignment of model.probit, which sets rho back to its default of 0.
  model.probit->rho = b[layout.range(BlockRole::Correlation).first];
  return model;
}

ParameterRange TwoEquations::SlopesIn(const ParameterLayout& layout) const {
  // One block for all thresholds, or one for each, one after the other.
  const std::vector<ParameterRange> blocks = layout.ranges(BlockRole::ThresholdIndex);
  // The empty range sits where the slopes would begin, right after the probit's coefficients, so
  // reading it from a parameter vector gives an empty view.
  if (blocks.empty()) return {layout.range(BlockRole::SecondIndex).end(), 0};
  // Merges adjacent blocks into one range: two blocks of 2 that start at 7 and 9 give first 7 and
  // size 4. It holds only while Layout adds the slope blocks one after the other.
  return {blocks.front().first, blocks.back().end() - blocks.front().first};
}

ModelReport JointReport(Engine& engine, const ModelOptions& options, const TwoEquations& both,
                        const Fit& fit, std::string title, ParameterLayout layout) {
  ModelSummary summary{.title = std::move(title),
                       .restricted = {{both.separate_log_likelihood, fit.free_count - 1}}};
  if (both.role != ProbitRole::ZeroInflation) {
    // The restricted model is two separate equations, so its size is the free parameters of the
    // ordered fit plus one for each regressor of the probit.
    summary.restricted->parameters = both.first_stage.fit.free_count + both.sample.z.size();
  }
  if (!both.thresholds.covariates.empty()) {
    summary.notes.push_back(both.thresholds.separate_slopes
                                ? "Variable Thresholds:muij=exp(tj+dj*zi)"
                                : "Variable Thresholds:muij=exp(tj+d*zi)");
  }
  AddCensoringNotes(summary.notes, both.first_stage.data.outcome);
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, both.sample, fit, summary);
  report.short_name = "OrdPrSel";
  // The position of rho comes from the layout passed in, which may be another than Layout(). It
  // has to be found before the layout is moved into the report.
  const size_t rho = layout.range(BlockRole::Correlation).first;
  report.scalars.rho = fit.estimates[rho];
  report.scalars.theta = {"VARRHO", fit.covariance(rho, rho)};
  report.table.layout = std::move(layout);
  return report;
}

void EstimateOrderedWithProbit(Engine& engine, const ModelOptions& options) {
  const bool has_effects = options.choice->effects_variable.has_value();
  // These combinations are refused before any data are gathered. Panel periods are accepted only
  // together with the fixed effects variable.
  if (options.variables.lhs.size() > 2 || !options.heterogeneity.variance.empty() ||
      options.panel.stratum || (options.panel.periods.given() && !has_effects)) {
    FailNotAvailable(engine, "This option with ;SEL or ;ZIO");
  }
  if (has_effects && (options.choice->zero_inflation || !ThresholdCovariates(options).empty())) {
    FailNotAvailable(engine, ";DFE with ;ZIO, ;HO1 or ;HO2");
  }
  const TwoEquations both = EstimateFirstStage(engine, options);
  if (has_effects) return EstimateFixedEffectsSelection(engine, options, both);

  const Fit fit = FitJointly(engine, options, both);
  const OrderedModel model = both.ModelAt(options, fit.estimates);
  const bool inflated = both.role == ProbitRole::ZeroInflation;
  ModelReport report = JointReport(engine, options, both, fit, Title(options, both), both.Layout());
  report.third_matrix = ThresholdMatrix("MU", model.levels);
  // With threshold covariates no model is stored for later predictions; those further down use
  // `model` directly.
  if (both.thresholds.covariates.empty()) {
    report.fitted = StoredOrderedModel(inflated ? PredictionKind::ZeroInflatedOrderedProbit
                                                : PredictionKind::OrderedProbitWithSelection,
                                       model, fit);
  }
  ReportAndStore(engine, options, report);

  // The held equation stays as PROBIT;Hold fitted it: it is the first step of the two-step models
  // after this one, whose corrections take its own covariance and rows.
  const ParameterRange probit = report.table.layout.range(BlockRole::SecondIndex);
  if (WantsPartialEffects(engine, options)) {
    const Fit plain = AtMeanThresholds(both, fit);
    if (inflated) {
      // The coefficients and thresholds precede the probit's block, so cutting the fit there
      // leaves the ordered equation alone. The slopes come after that block, which makes the
      // position the same in the reduced fit.
      ReportOrderedMarginalEffects(engine, options, both.sample, LinkCdf::Normal,
                                   Leading(plain, probit.first));
    } else {
      ReportOrderedSelectionEffects(engine, options, both, plain);
    }
  }
  ListOrderedPredictions(engine, options, model);
  ReportOrderedPredictions(engine, options, both.sample, model);
}

}  // namespace rorode
