// P(y = 1) = F(x'b / exp(z'g)): Harvey's (1976) multiplicative variance.

#include "choice/binary/probit_forms.h"
#include "common/model_options.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/partial_effects.h"
#include "likelihoods/binary/binary_densities.h"

namespace rorode {

// Estimates b and g jointly, starting from the plain model. The checks of the outcome and the
// regressors come before the search, the check for a perfect fit right after it, and only then is
// anything reported or stored.
void EstimateHeteroscedasticProbit(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample) {
  const ProbitLink& link = LinkOf(options);
  const TermList& rhs = options.variables.rhs;
  const TermList& variance = options.heterogeneity.variance;
  // Gathered against the sample, so that z has the same rows as x.
  const SeriesList z = GatherSeries(engine, sample, variance);
  const BinaryOutcome outcome = CheckBinaryOutcome(engine, sample);
  const RestrictedModel& constant_only = outcome.constant_only;
  // Index first, variance second: the density, the stored record and the joined inputs below all
  // count on this order.
  const ParameterLayout layout{Coefficients(kIndexHeading, sample.x, "B", BlockRole::Index),
                               Coefficients("Variance function", z, "C", BlockRole::Variance)};
  // The plain model's start, and a constant variance.
  const Vector start = PlacedByRole(
      layout,
      {{BlockRole::Index, BinaryStartValues(engine, options, sample, outcome.has_proportions)}});
  // Needs the flag from CheckBinaryOutcome, and has to speak before a search that separation could
  // keep from converging.
  WarnOfSeparation(engine, sample, outcome.exactly_binary);

  const IndexLikelihood likelihood(sample,
                                   HeteroscedasticBinaryDensity(sample.y(), sample.x, z, link.cdf));
  FitRequest request = FitRequest::From(options).Prefer(SearchMethod::Bfgs);
  request.covariance.tolerates_singular = true;
  const Fit fit = FitByMaximumLikelihood(engine, request, sample, likelihood, start);
  // Placed ahead of the report, so that a perfect fit is neither printed nor stored.
  RequireOverlap(engine, fit);

  ModelSummary summary{.title = std::string(link.title),
                       .restricted = constant_only,
                       .lacks_constant = !HasConstant(rhs)};
  AddSandwichNotes(summary.notes, options, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = link.name;
  report.table.layout = layout;
  // Only the probit is kept for later commands.
  if (link.is_normal()) {
    const ModelRecord record{.kind = PredictionKind::HeteroscedasticProbit,
                             .index = rhs,
                             .second_index = variance,
                             .outcome = options.variables.lhs.front()};
    // x and z are joined in the order of the record's two term lists, which is how
    // BinaryChoicePredictions splits them again.
    report.fitted = FittedModel{
        .record = record, .predictions = BinaryChoicePredictions(record, Joined(sample.x, z))};
  }
  ReportAndStore(engine, options, report);

  // The terms are joined in the same order as the parameters, so the listing finds b and x in the
  // first places of each.
  const BinaryModel model{
      std::string(link.name), link.is_normal() ? "Probit/Het" : std::string(link.plot_name),
      Joined(rhs, variance), HeteroscedasticProbability(link.cdf, sample.x, z), fit};
  ReportPartialEffects(engine, options, sample, model.probability, fit, {.model_name = "Probit"});
  ReportBinaryPredictions(engine, options, sample, model, outcome.has_proportions);
}

}  // namespace rorode
