// The ordered probability model, with strata, censoring, a variance function or covariates in the
// thresholds.

#include <algorithm>
#include <functional>
#include <numeric>

#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/results/partial_effects.h"

namespace rorode {
namespace {

// The slopes of the threshold covariates follow the thresholds.
OrderedModel ModelAt(const OrderedForm& form, const Thresholds& thresholds,
                     const ParameterLayout& layout, VectorView b) {
  // Reads the parameter vector back by the order that LayoutOf gave it: index slopes, variance
  // slopes, thresholds, then whatever remains as slopes of the threshold covariates. Changing the
  // order of the blocks there means changing it here as well.
  const ParameterRange levels = layout.range(BlockRole::Thresholds);
  OrderedModel model{.link = form.link->cdf,
                     .outcome = form.outcome,
                     .outcomes = thresholds.per_stratum + 2,
                     .index = {form.index, ToVector(layout.range(BlockRole::Index).of(b))}};
  model.variance = {form.variance, ToVector(layout.range(BlockRole::Variance).of(b))};
  model.levels = ToVector(levels.of(b));
  // The blocks of threshold slopes are found by position, not by role. With nothing behind the
  // thresholds the model keeps no threshold slopes.
  if (levels.end() < b.size()) {
    model.threshold_slopes = {form.threshold_covariates, ToVector(b.subspan(levels.end()))};
  }
  // With a single stratum the variable is left out, so that the model does not ask for it among
  // its inputs. More than one stratum presupposes that the form names the variable.
  if (thresholds.strata > 1) model.stratum = *form.stratum;
  return model;
}

// Adds a title and then the size of each stratum, three to a line: four strata make one line with
// 1, 2 and 3 and a second with 4. The strata are numbered from 0 in `stratum_of` but shown from 1.
void AddStrataNotes(std::vector<std::string>& notes, const std::string& variable,
                    const Thresholds& thresholds) {
  constexpr size_t kInLine = 3;
  notes.push_back(format::Text("('   Stratification on ',A8)", variable));
  for (size_t s = 0; s < thresholds.strata; ++s) {
    if (s % kInLine == 0) notes.emplace_back();
    notes.back() += format::Text("(I2,I6)", s + 1, std::ranges::count(thresholds.stratum_of, s));
    if (s % kInLine + 1 < kInLine) notes.back() += "      ";
  }
}

// Every role has its block, which may be empty: a model without a variance function, or of two
// outcomes, which have no thresholds.
ParameterLayout LayoutOf(const SeriesList& x, const SeriesList& z, const Thresholds& thresholds) {
  // The index and the variance function come first because Report takes them as the leading part
  // of the vector, up to the end of the variance block. The thresholds follow, and their
  // covariates' slopes must stay last for ModelAt.
  std::vector<ParameterBlock> blocks{
      Coefficients(kIndexHeading, x, "B", BlockRole::Index),
      Coefficients("Variance function", z, "C", BlockRole::Variance)};
  const SeriesList& w = thresholds.covariates;
  if (w.empty()) {
    blocks.push_back(ThresholdBlock(kThresholdsHeading, thresholds));
  } else if (!thresholds.separate_slopes) {
    blocks.push_back(ThresholdBlock("Estimates of t(j) in mu(j)=exp[t(j)+d*z]", thresholds));
    blocks.push_back(Coefficients("Threshold covariates mu(j)=exp[t(j)+d*z]", w, "D"));
  } else {
    blocks.push_back(ThresholdBlock("Estimates of t(j) in mu(j)=exp[t(j)+d(j)*z]", thresholds));
    const std::string heading = format::Text(
        "('Threshold covariates mu(j)=exp[t(j)+d(j)*z]. d(j) in sets of',I3)", w.size());
    // One block for each threshold, and the heading on the first alone, so that they read as one
    // section. Two covariates and 3 thresholds give 3 blocks of 2 slopes, 6 parameters in all.
    for (size_t j = 0; j < thresholds.per_stratum; ++j) {
      blocks.push_back({j == 0 ? heading : "", SeparateSlopeNames(w, j)});
    }
  }
  return blocks;
}

// The constant moves into the thresholds, which makes all J - 1 of them free.
void Renormalize(EstimatesTable& table, const OrderedModel& model) {
  // Needs a constant in the index and a single set of thresholds with no covariates, which Report
  // checks beforehand. The parameter count stays the same, since the constant goes and the cut
  // that was fixed at zero comes in.
  const TermList& x = model.index.variables;
  const auto constant = std::ranges::find_if(x, &Term::is_one) - x.begin();
  const size_t count = table.estimates.size();
  // Dropping the constant moves what follows it up one place, so the first cut lands just before
  // the old position of the first threshold.
  const size_t first_cut = table.layout.range(BlockRole::Thresholds).first - 1;
  Matrix map(count, count);
  // Builds the new parameters as a linear map of the old. With constant 0.5, slope 2 and
  // thresholds 1.2 and 2.0, first_cut is 1 and the rows give 2, -0.5, 0.7 and 1.5: the slope, then
  // 0, 1.2 and 2.0, each less the constant.
  for (size_t row = 0; row < count; ++row) {
    if (row != first_cut)
      map(row, row + (row < first_cut && std::cmp_greater_equal(row, constant))) = 1;
    if (row >= first_cut) map(row, static_cast<size_t>(constant)) = -1;
  }
  table.estimates = map * table.estimates;
  // The map is linear, so it serves as its own derivative and the covariance needs no
  // approximation.
  table.covariance = DeltaCovariance(map, table.covariance);

  // The names must follow the same moves as the values: the constant leaves the first block, and
  // the last block, which is the thresholds when there are no covariates, is replaced by the cuts.
  std::vector<ParameterName>& slopes = table.layout.blocks.front().parameters;
  slopes.erase(slopes.begin() + constant);
  table.layout.blocks.pop_back();
  ParameterBlock& cuts = table.layout.blocks.emplace_back("Threshold parameters for index model");
  for (size_t j = 1; j < model.outcomes; ++j) {
    cuts.parameters.push_back({format::Text("('/Cut(',I2,')')", j)});
  }
}

// One starting time for each outcome. Without the option they are 0, 1, 2, ..., which makes each
// interval one unit long; an option with the wrong count, or whose values do not strictly
// increase, is reported and replaced by the same default. Equal neighbours are refused because
// HazardsAtMeans divides by their difference.
Vector Endpoints(Engine& engine, const OptionText& text, size_t outcomes) {
  if (text) {
    const std::optional<OptionValues> given = TryReadOptionValue(engine, *text);
    if (given && given->values.size() == outcomes &&
        std::ranges::adjacent_find(given->values, std::greater_equal()) == given->values.end()) {
      return given->values;
    }
    ReportNumberedMessage(engine, Message::OrderedBadEndpoints);
  }
  Vector endpoints(outcomes);
  std::iota(endpoints.begin(), endpoints.end(), 0.0);
  return endpoints;
}

// The outcomes are intervals of time. The last is open, and takes the hazard of the one before.
Vector HazardsAtMeans(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                      const OrderedModel& model) {
  const Vector endpoints = Endpoints(engine, options.choice->endpoints, model.outcomes);
  Vector means = sample.Means(GatherSeries(engine, sample, model.Inputs()));
  // The stratum is the last input, and the mean of its codes would be no stratum at all, so the
  // hazards are those of stratum 1.
  if (model.stratum) means.back() = 1;
  const Vector p = model.At(means)->probabilities;
  Vector hazards;
  // The hazard is P(y=j) over P(y>=j), per unit of time. Probabilities 0.2, 0.3 and 0.5 with
  // endpoints 0, 2 and 3 give 0.2/1/2 = 0.1 and 0.3/0.8/1 = 0.375, and the open last interval
  // repeats 0.375. Where nobody survives to the interval the ratio is taken as 1.
  for (size_t j = 0; j + 1 < p.size(); ++j) {
    const double surviving = Sum(VectorView(p).subspan(j));
    hazards.push_back((surviving > 0 ? p[j] / surviving : 1) / (endpoints[j + 1] - endpoints[j]));
  }
  hazards.push_back(hazards.back());
  return hazards;
}

// Builds one report, with the estimates as they were fitted, and from it a copy for display, which
// alone may be renormalized.
void Report(Engine& engine, const ModelOptions& options, const OrderedForm& form,
            const EstimationSample& sample, const ParameterLayout& layout,
            const PooledOrdered& pooled, bool is_step) {
  const auto& [data, thresholds, fit, model, fitted_layout] = pooled;
  const OrderedLink& link = *form.link;
  const bool has_one_set = thresholds.strata == 1 && thresholds.covariates.empty();
  const bool has_constant = HasConstant(form.index);
  // Strata or covariates would leave no single set of cuts for the constant to move into, so the
  // request then has no effect.
  const bool renormalizes = options.choice->renormalize && has_one_set && has_constant;

  ModelSummary summary{.title = "Ordered Probability Model",
                       .restricted = data.constants_only,
                       .notes = {link.Note()},
                       .lacks_constant = !has_constant,
                       .is_preliminary = is_step};
  AddRobustNote(summary.notes, fit);
  if (!thresholds.covariates.empty()) {
    summary.notes.push_back("HOPIT (covariates in thresholds) model");
  }
  if (model.stratum) {
    AddStrataNotes(summary.notes, TermName(engine.data(), *model.stratum), thresholds);
  }
  AddCensoringNotes(summary.notes, data.outcome);
  if (renormalizes) summary.notes.push_back("Renormalized Ordered Probability Model");

  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = link.short_name;
  report.below_box = CellFrequencyTable(sample.y().name(), data.counts);
  report.table.layout = layout;
  // Unless all parameters are to be kept, the count stops before the thresholds, which go into the
  // matrix MU unless HAZARD takes its place.
  if (!options.parameters.keep_all) {
    report.parameters_in_b = layout.range(BlockRole::Variance).end();
  }
  report.third_matrix =
      options.choice->hazard
          ? ThresholdMatrix("HAZARD", HazardsAtMeans(engine, options, sample, model))
          : ThresholdMatrix("MU", model.levels);
  // The stored form has one set of thresholds, so strata and threshold covariates leave no fitted
  // model behind.
  if (has_one_set && data.outcome.uncensored.empty()) {
    report.fitted = StoredOrderedModel(link.stored_kind, model, fit);
  }
  ModelReport shown = report;
  if (renormalizes) Renormalize(shown.table, model);
  // A step hands over both forms and ends here, without the storing that the final model gets
  // below.
  if (is_step) return ShowAndKeepStep(engine, options, shown, &report);
  ReportAndStore(engine, options, shown);
  // Comes after ReportAndStore, which was given the renormalized table, so that the estimates kept
  // last are those with the constant.
  if (renormalizes) KeepEstimates(engine, options, report);
}

// A variance function has its own report. Otherwise the fit is first reduced to index slopes and
// one set of thresholds, the form in which a plain ordered model has its parameters.
void ReportEffects(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                   const ParameterLayout& layout, const PooledOrdered& pooled) {
  const OrderedModel& model = pooled.model;
  if (!model.variance.variables.empty()) {
    return ReportHeteroscedasticOrderedEffects(engine, options, sample, model,
                                               OrderedLinkOf(options).short_name);
  }
  const ParameterRange index = layout.range(BlockRole::Index);
  const ParameterRange levels = layout.range(BlockRole::Thresholds);
  const Vector w = UnweightedMeans(pooled.thresholds.covariates);
  // Those of the first stratum.
  const auto at_means = [&](VectorView b) {
    return Concatenate(index.of(b), ThresholdsAt(levels.of(b).first(model.outcomes - 2),
                                                 b.subspan(levels.end()), w));
  };
  ReportOrderedMarginalEffects(engine, options, sample, model.link,
                               Reparameterized(pooled.fit, at_means));
}

// The model asked for; or, as a step on the way to another, a fit whose results are only shown,
// or not even that.
PooledOrdered Estimate(Engine& engine, const ModelOptions& options, const OrderedForm& form,
                       const FitRequest& request, const EstimationSample& sample, bool is_step,
                       bool shown = true) {
  const LinkCdf link = form.link->cdf;
  PooledOrdered pooled{ScanOrderedData(engine, options, sample, link)};
  // These names refer to the members of `pooled`, so each assignment below fills the result. The
  // order matters: the thresholds need the outcome count from the scan, and the layout needs the
  // thresholds.
  auto& [data, thresholds, fit, model, fitted_layout] = pooled;
  thresholds = GatherThresholds(engine, form, sample, data.outcome.count);
  const SeriesList z = GatherSeries(engine, sample, form.variance);
  const OrderedDensity density(data.outcome, sample.x, thresholds, link, z);
  CheckModelSize(engine, density.parameter_count());
  const ParameterLayout& layout = fitted_layout = LayoutOf(sample.x, z, thresholds);

  // Only the index and the thresholds have starting values from the scan. StartLevels assumes that
  // the threshold slopes start at zero.
  const Vector start = PlacedByRole(
      layout, {{BlockRole::Index, data.start_slopes},
               {BlockRole::Thresholds, StartLevels(thresholds, data.start_thresholds)}});
  // Newton's method needs second derivatives, which not every density here supplies; BFGS does
  // with the gradient.
  const SearchMethod usual = density.has_hessian() ? SearchMethod::Newton : SearchMethod::Bfgs;
  fit = FitByMaximumLikelihood(engine, FitRequest(request).Prefer(usual), sample,
                               IndexLikelihood(sample, density), start);
  RequireOverlap(engine, fit);
  const OptionText& replacement = options.covariance.replacement;
  // Must precede Report and the partial effects, which take their covariance from this fit. A step
  // keeps its own, since the option belongs to the final model.
  if (replacement && !is_step) ReplaceCovariance(engine, *replacement, fit);
  model = ModelAt(form, thresholds, layout, fit.estimates);
  if (!shown) return pooled;
  Report(engine, options, form, sample, layout, pooled, is_step);

  // Data given as shares have no single observed outcome, which both the Brant test and the table
  // of predictions need.
  const bool has_outcomes = data.outcome.shares.empty();
  if (options.choice->brant_test && has_outcomes && z.empty() && thresholds.covariates.empty()) {
    ReportBrantTest(engine, sample, model);
  }
  // A step may still have shown its Brant test, but effects and predictions are left to the model
  // asked for.
  if (is_step) return pooled;
  if (WantsPartialEffects(engine, options)) ReportEffects(engine, options, sample, layout, pooled);
  ListOrderedPredictions(engine, options, model);
  if (has_outcomes && z.empty()) ReportOrderedPredictions(engine, options, sample, model);
  return pooled;
}

}  // namespace

PooledOrdered EstimatePooledOrdered(Engine& engine, const ModelOptions& options,
                                    const EstimationSample& sample) {
  return Estimate(engine, options, OrderedForm::Of(options), FitRequest::From(options), sample,
                  false);
}

PooledOrdered FitPooledOrdered(Engine& engine, const ModelOptions& options, const OrderedForm& form,
                               const EstimationSample& sample, bool shown) {
  return Estimate(engine, options, form, FitRequest::From(options).OnTheWay(), sample, true, shown);
}

}  // namespace rorode
