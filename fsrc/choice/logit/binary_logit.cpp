// The logit of two outcomes or of a proportion, and the same with a multiplicative variance.

#include "choice/binary/specification_tests.h"
#include "choice/logit/logit_forms.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "likelihoods/binary/binary_densities.h"

namespace rorode {
namespace {

// Both estimators in this file get their summary here, so the plain and the heteroscedastic logit
// share a title and tests. The title depends only on whether the data hold proportions, and the
// Hosmer-Lemeshow notes come from the probabilities of the model passed in.
ModelSummary Summary(const ModelOptions& options, const LogitData& data, const BinaryModel& model) {
  ModelSummary summary =
      AgainstConstants(options, data,
                       data.has_proportions() ? "Binary Logit Model for Proportions Data"
                                              : "Binary Logit Model for Binary Choice");
  AddHosmerLemeshowIfAsked(summary, options, data, model);
  return summary;
}

}  // namespace

// Also called by the conditional logit, which builds its own summary, hence its place outside the
// unnamed namespace.
void AddHosmerLemeshowIfAsked(ModelSummary& summary, const ModelOptions& options,
                              const LogitData& data, const BinaryModel& model) {
  // For proportions the request is passed over without a message, since the outcomes must be
  // binary for these notes.
  if (!options.choice->hosmer_lemeshow || !data.is_binary()) return;
  AddHosmerLemeshowNotes(summary.notes, data.sample.y(), model.Probabilities());
}

// The likelihood and the fit are made once and handed on: the report, the selectivity terms and
// the later output all use the same estimates.
void EstimateBinaryLogit(Engine& engine, const ModelOptions& options, const LogitData& data) {
  const EstimationSample& sample = data.sample;
  const IndexLikelihood likelihood(sample, BinaryDensity(sample.y(), sample.x, LinkCdf::Logistic));
  const Fit fit = FitLogit(engine, options, data, likelihood,
                           LogitStartValues(engine, options, data), FitRequest::From(options));

  ModelReport report = LogitReport(engine, options, data, fit,
                                   Summary(options, data, BinaryLogitModel(options, data, fit)));
  // This has to come before ReportAndStore, because it changes the kind of table in the report
  // that is printed there.
  ShowOddsRatiosIfAsked(report, options, data);
  ReportAndStore(engine, options, report);
  KeepSelectivityTerms(engine, options, data, likelihood, fit.estimates);
  ReportAfterLogit(engine, options, data, fit);
}

// Only the kind of the table is changed here; the estimates held in the report stay as
// coefficients.
void ShowOddsRatiosIfAsked(ModelReport& report, const ModelOptions& options,
                           const LogitData& data) {
  if (options.choice->odds_ratios && data.is_binary()) {
    report.table.kind = EstimatesKind::OddsRatios;
  }
}

// The parameters are the index coefficients followed by those of the variance terms. With three
// regressors and two variance terms the vector has five elements, B in the first three and C in
// the last two.
void EstimateHeteroscedasticLogit(Engine& engine, const ModelOptions& options,
                                  const LogitData& data) {
  const EstimationSample& sample = data.sample;
  const TermList& variance = options.heterogeneity.variance;
  const SeriesList z = GatherSeries(engine, sample, variance);
  const ParameterLayout layout{
      Coefficients("", sample.x, "B", BlockRole::Index),
      Coefficients("Disturbance Variance Terms", z, "C", BlockRole::Variance)};
  // The plain logit's start, and a constant variance.
  const Vector start =
      PlacedByRole(layout, {{BlockRole::Index, LogitStartValues(engine, options, data)}});
  const IndexLikelihood likelihood(
      sample, HeteroscedasticBinaryDensity(sample.y(), sample.x, z, LinkCdf::Logistic));
  const Fit fit = FitLogit(engine, options, data, likelihood, start,
                           FitRequest::From(options).Prefer(SearchMethod::Dfp));
  const ModelRecord record{.kind = PredictionKind::HeteroscedasticLogit,
                           .index = options.variables.rhs,
                           .second_index = variance,
                           .outcome = options.variables.lhs.front()};
  // The regressors are joined in the order of the layout, x and then z, so that each column meets
  // its own coefficient.
  const Predictions predictions = BinaryChoicePredictions(record, Joined(sample.x, z));
  const BinaryModel model{"Logit", "Logit/Het", record.inputs(), predictions.mean(), fit};

  ModelSummary summary = Summary(options, data, model);
  summary.notes.push_back("Heteroscedastic Logit Model for Binary Data");
  ModelReport report = LogitReport(engine, options, data, fit, summary);
  // The table needs a block for the C coefficients as well, and it goes last because they stand
  // last in the estimates.
  report.table.layout.blocks.push_back(layout.block(BlockRole::Variance));
  report.fitted = FittedModel{.record = record, .predictions = predictions};
  ReportAndStore(engine, options, report);

  // A variable in both x and z acts through the index and through the variance, so its effect has
  // two terms; the description and the totals heading tell the reader that they are summed.
  EffectsReport effects = EffectsAtMeans();
  effects.description.insert(effects.description.end(), {"Effects are the sum of the mean and var-",
                                                         "iance term for variables which appear in",
                                                         "both parts of the function."});
  effects.totals_heading = "Sum of terms for variables in both parts";
  ReportPartialEffects(engine, options, sample, model.probability, fit, effects);
  ReportBinaryLogitPredictions(engine, options, data, model);
}

}  // namespace rorode
