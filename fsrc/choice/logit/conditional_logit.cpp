// LOGIT with ;Pds: a fixed effect for each individual, removed by conditioning.

#include <algorithm>
#include <cmath>

#include "choice/logit/panel_logit.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/text.h"
#include "criteria/dual.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/logit/conditional_logit_likelihood.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kMostPeriodsWithPercentages = 27;
constexpr size_t kMostEffectsKept = 73'000;
// Stands for the infinite effect of an individual whose outcome never changes.
constexpr double kInfiniteEffect = 1e20;

// A proportion counts as a one from .6 upward.
EstimationSample WithWholeOutcomes(EstimationSample sample) {
  Vector y = sample.y().ToVector();
  // Zeros and ones are unchanged by this, since 0.4 truncates to 0 and 1.4 to 1. IndividualEffect
  // applies the same rule to the unrounded panel, and the two must agree.
  for (double& value : y) value = std::trunc(value + 0.4);
  sample.lhs = {Series(sample.y().name(), std::move(y))};
  return sample;
}

// The heading describes the groups as declared, while the sums come from the sample that is
// estimated. An individual with outcomes 1, 0, 1 contributes a sum of 2.
ReportLines PanelBox(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                     const GroupLayout& declared) {
  ReportLines box;
  AddPanelHeading(box, engine, options, sample.y().name(), declared.size());
  box.AddLine("('Conditioning event = the sum of',9X,A8/50('-'))",
              RightJustifyText(sample.y().name(), 8));
  const size_t periods = declared.largest_size();
  // With unequal numbers of periods the sums have no common range, so the box ends after its
  // heading.
  if (declared.smallest_size() < periods || periods > kMostPeriodsTabulated) return box;
  std::vector<size_t> sums;
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Block group = sample.groups[g];
    sums.push_back(
        static_cast<size_t>(Sum(sample.y().values().subspan(group.begin, group.size()))));
  }
  AddDistributionOfSums(box, sums, periods <= kMostPeriodsWithPercentages);
  return box;
}

// The effect at which the individual's mean odds are those of its share of ones.
double IndividualEffect(const EstimationSample& panel, Block group, VectorView b,
                        MissingValue missing) {
  Vector indexes;
  double ones = 0;
  for (size_t t = group.begin; t < group.end; ++t) {
    const auto has_gap = [&](const Series& x) { return missing.Matches(x[t]); };
    // The panel still holds the incomplete observations, so they are passed over here; the count
    // of periods is that of the complete ones.
    if (std::ranges::any_of(panel.lhs, has_gap) || std::ranges::any_of(panel.x, has_gap)) continue;
    indexes.push_back(IndexOf(panel.x, b, t));
    ones += std::trunc(panel.lhs.back()[t] + 0.4);
  }
  const auto periods = static_cast<double>(indexes.size());
  // This test must come first: an individual without any complete period has 0 ones in 0 periods,
  // and it gets the negative value. Both tests also keep the logarithm below finite.
  if (ones == 0) return -kInfiniteEffect;
  if (ones == periods) return kInfiniteEffect;
  // Solves for the effect in closed form. With four periods, a single one and all indexes 0, it is
  // log(1 / 3 * 4) - log(4) = log(1/3), and odds of 1/3 are those of a share of one in four.
  return std::log(ones / (periods - ones) * periods) - NormalizeLogTerms(indexes);
}

double MeanOfFiniteEffects(Vector effects) {
  // Exact comparison works because the marker is assigned and never computed. The vector is a
  // copy, so the caller's effects keep their markers.
  std::erase_if(effects, [](double effect) { return std::abs(effect) == kInfiniteEffect; });
  // If no individual's outcome changes, there is nothing to average and the mean is taken as 0.
  return effects.empty() ? 0 : Sum(effects) / static_cast<double>(effects.size());
}

// At a point, the individual is one with the mean effect.
void ReportEffects(Engine& engine, const ModelOptions& options, const LogitData& data,
                   const Fit& fit, double mean_effect) {
  const EffectsReport report = BinaryLogitEffects(options);
  // When effects are averaged over the sample, no common effect is added to the index.
  const double offset = report.averages ? 0 : mean_effect;
  const auto probability = [offset](DensityPoint& at) {
    return Differentiate<1>(at, [&](auto xb) { return Cdf(LinkCdf::Logistic, xb + offset); });
  };
  ReportPartialEffects(engine, options, data.sample, {{data.sample.x}, probability}, fit, report);
}

}  // namespace

// Two samples are at work: `data.sample` is what the likelihood is fitted to, while `panel` keeps
// the individuals as declared and so yields an effect for each of them.
void EstimateConditionalLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
                              const EstimationSample& panel) {
  CheckPanelWorkspace(engine, options);
  const EstimationSample sample = WithWholeOutcomes(data.sample);
  engine.out().FlushReportLines(PanelBox(engine, options, sample, panel.groups));
  // A regressor that is constant within every individual cancels out of the conditional likelihood
  // and its coefficient could not be estimated, so the command ends before the search.
  if (!CheckFixedEffectsData(engine, sample.x, sample.groups).empty()) AbandonCommand();
  const ConditionalLogitLikelihood likelihood(sample);
  FitRequest request = FitRequest::From(options);
  request.covariance.information = Curvature::Hessian;
  // The search starts from zeros, with one parameter per regressor; the fixed effects are not
  // among them and are worked out afterwards from the slopes.
  const Fit fit = FitLogit(engine, options, data, likelihood, Vector(sample.x.size()), request);

  Vector effects;
  for (size_t g = 0; g < panel.groups.size(); ++g) {
    effects.push_back(
        IndividualEffect(panel, panel.groups[g], fit.estimates, engine.data().missing()));
  }
  const BinaryModel model = BinaryLogitModel(options, data, fit);
  ModelSummary summary{.title = "Logit Model for Panel Data"};
  AddHosmerLemeshowIfAsked(summary, options, data, model);
  summary.notes.push_back("Fixed Effect Logit Model for Panel Data");
  // The estimated sample must not have more groups than the panel, as the difference is unsigned.
  // With 500 declared and 488 left, 12 are reported as skipped.
  if (const size_t skipped = panel.groups.size() - sample.groups.size(); skipped > 0) {
    summary.notes.push_back(format::Text("('Missing data: Skipped',I8,' individuals.')", skipped));
  }
  ModelReport report = LogitReport(engine, options, data, fit, summary);
  report.short_name = "PanlLogt";
  report.statistics.push_back({"Log-L(0)", 0});
  // Only the stored matrix is cut at the limit; the mean effect below uses all the effects.
  report.matrices = {{"ALPHAFE", Matrix::Column(VectorView(effects).first(
                                     std::min(effects.size(), kMostEffectsKept)))}};
  ShowOddsRatiosIfAsked(report, options, data);
  ReportAndStore(engine, options, report);

  ReportEffects(engine, options, data, fit, MeanOfFiniteEffects(effects));
  ReportPanelPredictions(engine, options, data, model, likelihood, fit.estimates);
}

}  // namespace rorode
