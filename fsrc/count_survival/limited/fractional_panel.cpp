// FRAC: the probit mean of a share on a panel, with correlated random effects, which enter through
// the group means of the regressors that vary over time (Papke and Wooldridge, 2008).

#include <algorithm>
#include <cmath>

#include "choice/binary/binary_model.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "count_survival/limited/limited_dependent.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "likelihoods/limited/fractional_panel_criterion.h"
#include "linear/panel/group_moments.h"
#include "linear/start_values.h"
#include "numerics/cross_products.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// The order is invariant, then varying, then the group means of the varying ones. The columns of
// the sample, the coefficients and the stored index all follow it.
struct Regressors {
  TermList invariant;
  TermList varying;
};

Regressors SortRegressors(const VariableOptions& variables, const EstimationSample& sample) {
  if (!variables.rh2.empty()) return {variables.rhs, variables.rh2};
  const GroupMoments moments = ComputeGroupMoments(sample.x, sample.groups);
  const std::vector<size_t> invariant =
      ColumnsWithoutVariation(moments.within, moments.total(), sample.x.size());
  // The constant leads the list whether or not the user named it, and the loop skips it so that it
  // does not come in twice. With ONE, AGE and SEX, where only AGE changes within groups, the
  // result is {ONE, SEX} and {AGE}.
  Regressors sorted{.invariant = {VariableId::One}};
  for (size_t j = 0; j < sample.x.size(); ++j) {
    if (variables.rhs[j].is_one()) continue;
    const bool varies = std::ranges::count(invariant, j) == 0;
    (varies ? sorted.varying : sorted.invariant).push_back(variables.rhs[j]);
  }
  return sorted;
}

SeriesList GroupMeansOf(const SeriesList& list, const GroupLayout& groups) {
  SeriesList means;
  for (const Series& x : list) {
    Vector values;
    for (size_t g = 0; g < groups.size(); ++g) {
      // Growing the vector to the end of the group fills just the new rows with its mean, which
      // relies on groups that follow one another without gaps. For groups of two and three rows
      // with values 1, 3 and 2, 4, 6 the result is 2, 2, 4, 4, 4.
      values.resize(groups[g].end, Sum(RowsOf(x, groups[g])) / groups[g].size());
    }
    // A mean keeps the name of its variable; the heading of its block in the table tells the two
    // apart.
    means.emplace_back(x.name(), std::move(values));
  }
  return means;
}

// The stored model reads the group means from the variables _GMN1, _GMN2, ... Nothing if the data
// area has no room for them.
std::optional<TermList> KeepGroupMeans(Engine& engine, const EstimationSample& sample,
                                       const SeriesList& means) {
  TermList kept;
  for (const Series& mean : means) {
    const auto variable = FindOrAddVariable(engine, "_GMN" + std::to_string(kept.size() + 1));
    if (!variable) return std::nullopt;
    // The variable may be left from an earlier model, and rows outside this sample should not keep
    // its old values.
    engine.data().Clear(*variable);
    StoreSeries(engine, sample, *variable, mean);
    kept.emplace_back(*variable);
  }
  return kept;
}

// The sandwich over groups is part of the estimator, and the criterion is no likelihood.
Fit SolveEstimatingEquations(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const Regressors& terms,
                             const Likelihood& criterion, const Vector& start) {
  FitRequest request = FitRequest::From(options);
  request.method = SearchMethod::Bfgs;
  // Only the user's own terms are named. The group means are computed here and come after them in
  // the parameter vector.
  request.start.named = Joined(terms.invariant, terms.varying);
  request.covariance = {.sandwich = true};
  request.contributions.reset();
  Fit fit = FitByMaximumLikelihood(engine, request, sample, criterion, start);
  // The value reported is the negative of the one the search worked with.
  fit.log_likelihood = -fit.log_likelihood;
  fit.lm_statistic.reset();
  return fit;
}

// Of the first `count` regressors; the group means stay as they are.
void ReportAverageEffects(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const Fit& fit, size_t count) {
  const IndexPrediction mean = LinkProbability(LinkCdf::Normal, sample.x);
  const std::vector<bool> dummies = MarkDummyVariables(sample.x);
  // The effects need the whole index, group means included, so they are computed for all columns
  // and cut to the first `count` afterwards. The estimates and the covariance must be cut alike.
  const DerivedEstimates effects =
      AverageEffects(mean, fit.estimates, fit.covariance, dummies, sample.weights);
  ParameterBlock block = Coefficients("", sample.x);
  block.parameters.resize(count);
  for (size_t j = 0; j < count; ++j) block.parameters[j].is_dummy = dummies[j];

  ReportLines box = ReportLines::StartFramedBox(0, 46);
  box.AddText("Partial derivatives of expected val. with");
  box.AddText("respect to the vector of characteristics.");
  box.AddText("Avg. partial effect over all observations.");
  box.AddText("Estimated value of E[y|x] averaged over");
  box.AddLine("('all individuals is ',F9.5,'  .')",
              sample.Mean(mean.ForEachObservation(fit.estimates)));
  box.AddBoxRule();
  engine.out().FlushReportLines(box);
  PrintEstimatesTable(engine, options,
                      {.dependent = LeftJustifyText(sample.y().name(), kNameLength) + "E[y|x]",
                       .layout = {block},
                       .estimates = ToVector(VectorView(effects.values).first(count)),
                       .covariance = SubMatrix(effects.covariance, 0, count),
                       .kind = EstimatesKind::PartialEffects});
}

// The terms of `index` must be in the order of `b`, as the two are multiplied term by term. The
// share is the normal probability of the index: an index of 0 gives 0.5.
void ListShares(Engine& engine, const ModelOptions& options, const TermList& index, VectorView b) {
  const auto predict = [&](const ListedObservation& observation) {
    const double xb = Dot(observation.x, b);
    return Prediction{StandardNormalCdf(xb), xb, StandardNormalCdf(xb)};
  };
  ListPredictedValues(engine, options,
                      {options.variables.lhs.front(), index, predict, "   x(i)b       E[y|x]"});
}

}  // namespace

void EstimatePanelFractionalResponse(Engine& engine, const ModelOptions& options) {
  const EstimationSample panel = GatherSample(engine, options);
  // If no group has two observations, there is no variation over time to separate from the group
  // means.
  if (panel.groups.largest_size() <= 1) {
    Fail(engine, Message::FractionalPanelNeedsPanel,
         "This fractional response estimator requires panel data");
  }
  EstimationSample sample = WithoutMissing(engine, panel);
  // The sort reads the original regressors in sample.x, which are replaced a few lines below.
  const Regressors terms = SortRegressors(options.variables, sample);
  const SeriesList invariant = GatherSeries(engine, sample, terms.invariant);
  const SeriesList varying = GatherSeries(engine, sample, terms.varying);
  // The means are taken after rows with missing values are dropped, so they average over the rows
  // that are used in the fit.
  const SeriesList means = GroupMeansOf(varying, sample.groups);
  sample.x = Joined(Joined(invariant, varying), means);
  // The group means count towards the size: a constant and two varying regressors make five
  // parameters.
  CheckModelSize(engine, sample.x.size());

  // The pooled fit ignores the correlation within groups. Its estimates serve twice, to set up the
  // criterion and as the start of the second search.
  const Fit pooled =
      FitAndPrintSingleEquation(engine, options, sample, {EquationFamily::FractionalProbit});
  const FractionalPanelLikelihood criterion(sample, pooled.estimates);
  const Fit fit =
      SolveEstimatingEquations(engine, options, sample, terms, criterion, pooled.estimates);

  ModelReport report =
      LikelihoodReport(engine, options, sample, fit,
                       {.title = "Fractional Response Model - Panel Data", .is_criterion = true});
  report.short_name = "FracResp";
  report.table.layout.blocks = {
      Coefficients("Time Invariant Variables in Conditional Mean", invariant)};
  // Without varying regressors there are no group means either, and both blocks are left out.
  if (!varying.empty()) {
    report.table.layout.blocks.push_back(
        Coefficients("Time Varying Variables in Conditional Mean", varying));
    report.table.layout.blocks.push_back(
        Coefficients("Group Means of Time Varying Variables", means));
  }
  report.scalars.rho = criterion.working_correlation();
  const bool shown = !engine.run().IsReplicatePass();
  // A replicate pass leaves the user's variables alone. Without the stored means there is also no
  // fitted model to keep, as its index refers to them, and the shares are not listed.
  if (shown) {
    if (const std::optional<TermList> kept = KeepGroupMeans(engine, sample, means)) {
      report.fitted =
          FittedModel{.record = {.kind = PredictionKind::Probit,
                                 .index = Joined(Joined(terms.invariant, terms.varying), *kept),
                                 .outcome = options.variables.lhs.front()}};
    } else {
      ReportNumberedMessage(engine, Message::NoRoomForKeptVariable);
    }
  }
  ReportAndStore(engine, options, report);
  if (WantsPartialEffects(engine, options)) {
    // The effects are still computed in a replicate pass; only their output is held back.
    const auto quiet = engine.out().Silence(!shown);
    ReportAverageEffects(engine, options, sample, fit, invariant.size() + varying.size());
  }
  if (shown && report.fitted)
    ListShares(engine, options, report.fitted->record.index, fit.estimates);
}

}  // namespace rorode
