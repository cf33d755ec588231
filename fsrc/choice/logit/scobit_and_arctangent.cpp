// Binary models of other shapes than the logistic: its power gamma, and (2/pi) atan(exp(x'b)).

#include "choice/logit/logit_forms.h"
#include "choice/logit/outcome_model.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/dual.h"
#include "criteria/index_likelihood.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Both shapes are searched by BFGS from the caller's start, which must follow the parameter order
// of the likelihood.
Fit FitShape(Engine& engine, const ModelOptions& options, const LogitData& data,
             const Likelihood& likelihood, Vector start) {
  Fit fit = FitLogit(engine, options, data, likelihood, std::move(start),
                     FitRequest::From(options).Prefer(SearchMethod::Bfgs));
  // This comes after the search because the terms are computed from the final estimates.
  KeepSelectivityTerms(engine, options, data, likelihood, fit.estimates);
  return fit;
}

// The logit's coefficients and the power gamma of its probability.
ParameterLayout ScobitLayout(const ModelOptions& options, const LogitData& data) {
  // Gamma goes after the coefficients, so with three coefficients it is the fourth parameter.
  // Other code finds it by its Dispersion role and not by a fixed place.
  ParameterLayout layout = OutcomeBlocks(options, data);
  layout.blocks.push_back(
      {"Shape parameter for Burr distribution", {{"Gamma"}}, BlockRole::Dispersion});
  return layout;
}

// Fits the coefficients and gamma together, reports them, and returns a model for the effects and
// predictions that follow.
BinaryModel EstimateScobit(Engine& engine, const ModelOptions& options, const LogitData& data) {
  const ScobitDensity density(data.sample.y(), data.sample.x);
  const ParameterLayout layout = ScobitLayout(options, data);
  // From the logit, where gamma is 1.
  const Fit fit =
      FitShape(engine, options, data, IndexLikelihood(data.sample, density),
               PlacedByRole(layout, {{BlockRole::Index, LogitStartValues(engine, options, data)},
                                     {BlockRole::Dispersion, {{1.0}}}}));

  // With constants only the shape is not identified, so the box has no test against that model.
  ModelReport report =
      LogitReport(engine, options, data, fit, {.title = "Scobit Model for Binary Choice"});
  report.short_name = "Scobit";
  report.statistics.push_back({"Log-L(0)", data.ConstantsOnly().log_likelihood});
  report.table.layout = layout;
  // The estimate is looked up through the same layout that placed the start value, so the two
  // cannot drift apart.
  const double gamma = fit.estimates[layout.range(BlockRole::Dispersion).first];
  report.scalars.lmda = {"GAMMA", gamma};
  // The kind and gamma must be in the record before the next call, which builds the predictions
  // from it.
  report.fitted->record.kind = PredictionKind::Burr;
  report.fitted->record.ancillary = {gamma};
  report.fitted->predictions = BinaryChoicePredictions(report.fitted->record, data.sample.x);
  ReportAndStore(engine, options, report);
  // The density is built again with an empty series for the outcome, as only the mean is wanted
  // here. The whole fit is passed, gamma included, because the probability depends on it.
  return {"Scobit", "Burr", options.variables.rhs,
          MeanOf(std::make_shared<ScobitDensity>(Series(), data.sample.x)), fit};
}

// There is no shape parameter here, so the logit's coefficients are a complete start. Both curves
// give 0.5 at an index of 0, since (2/pi) atan(1) = 0.5. Unlike the scobit, this model is
// summarized against the one with constants only.
BinaryModel EstimateArctangent(Engine& engine, const ModelOptions& options, const LogitData& data) {
  const EstimationSample& sample = data.sample;
  const Fit fit =
      FitShape(engine, options, data,
               IndexLikelihood(sample, BinaryDensity(sample.y(), sample.x, LinkCdf::Arctangent)),
               LogitStartValues(engine, options, data));

  ModelReport report =
      LogitReport(engine, options, data, fit,
                  AgainstConstants(options, data, "ArcTangent Model for Binary Choice"));
  report.short_name = "ArcTngnt";
  report.fitted->record.kind = PredictionKind::Arctangent;
  report.fitted->predictions = BinaryChoicePredictions(report.fitted->record, sample.x);
  ReportAndStore(engine, options, report);
  return ArctangentModel(options, data, fit);
}

}  // namespace

// The random effects model uses this too, with a fit that has scales after the coefficients, so
// the fit is reduced to its coefficients first.
BinaryModel ArctangentModel(const ModelOptions& options, const LogitData& data, const Fit& fit) {
  return {"ArcTngnt", "Arctangent", options.variables.rhs,
          LinkProbability(LinkCdf::Arctangent, data.sample.x), CoefficientsOf(data, fit)};
}

void EstimateScobitOrArctangent(Engine& engine, const ModelOptions& options,
                                const LogitData& data) {
  // Every form but Scobit takes the arctangent branch, so the caller must have dealt with the
  // other forms.
  const BinaryModel model = options.choice->logit_form == LogitForm::Scobit
                                ? EstimateScobit(engine, options, data)
                                : EstimateArctangent(engine, options, data);
  EffectsReport effects = EffectsAtMeans();
  effects.shows_elasticities = true;
  ReportPartialEffects(engine, options, data.sample, model.probability, model.fit, effects);

  // The requests for predictions are cleared in this copy so that they are not served twice: the
  // listing below gets the original options and answers them.
  ModelOptions unlisted = options;
  unlisted.predictions = {};
  ReportBinaryLogitPredictions(engine, unlisted, data, model);
  ListLikeliestOutcomes(engine, options, [&](VectorView x) {
    // The estimates go in whole, so for the scobit they include gamma. A probability of 0.3 gives
    // {0.7, 0.3}, in the order of outcomes 0 and 1, and at exactly 0.5 LikeliestOutcome takes
    // outcome 0.
    const double p = model.probability.AtPoint(model.fit.estimates, x);
    return Vector{1 - p, p};
  });
}

}  // namespace rorode
