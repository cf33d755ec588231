// Poirier's (1980) probit: only the product of two binary outcomes is observed.

#include "choice/binary/probit_forms.h"
#include "common/model_options.h"
#include "criteria/dual.h"
#include "criteria/index_likelihood.h"
#include "criteria/parameter_layout.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/results/partial_effects.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using Errors = PartialObservabilityDensity::Errors;

// With independent disturbances the chance of a one is the product of two normal probabilities, so
// it is .5 * .5 = .25 where both indexes are 0.
double IndependentProbability(DensityPoint& at) {
  return Differentiate<2>(
      at, [](auto xb, auto zg) { return Cdf(LinkCdf::Normal, xb) * Cdf(LinkCdf::Normal, zg); });
}

// The arguments follow the order of the layout: the first index, the second, then the correlation.
// At rho = 0 this is the product above.
double CorrelatedProbability(DensityPoint& at) {
  return Differentiate<3>(
      at, [](auto xb, auto zg, auto rho) { return BivariateNormalCdf(xb, zg, rho); });
}

}  // namespace

void EstimatePartialObservability(Engine& engine, const ModelOptions& options,
                                  const EstimationSample& sample) {
  // Correlated disturbances are the default, and a selection request turns them off. The flag
  // decides the density, the correlation block, the stored scalars and the probability behind the
  // partial effects, which all have to agree.
  const bool correlated = !options.selection.requested;
  const PartialObservabilityDensity density(sample.y(), sample.x, sample.z,
                                            correlated ? Errors::Correlated : Errors::Independent);
  CheckModelSize(engine, density.parameter_count());
  const BinaryOutcome outcome = CheckBinaryOutcome(engine, sample);
  const RestrictedModel& constant_only = outcome.constant_only;
  ParameterLayout layout = {
      Coefficients(kIndexHeading, sample.x, "B1", BlockRole::Index),
      Coefficients("Index function for second equation", sample.z, "B2", BlockRole::SecondIndex)};
  // The correlation comes after both sets of coefficients, as rho comes last in
  // CorrelatedProbability.
  if (correlated) {
    layout.blocks.push_back(
        {"Disturbance correlation", {{"Rho(1,2)", "R12"}}, BlockRole::Correlation});
  }
  // Both equations have the outcome.
  const Vector first = BinaryStartValues(engine, options, sample, outcome.has_proportions);
  // The same outcome is regressed on z this time, so that the second equation gets starting values
  // of its own.
  const Vector second = BinaryStartValues(
      engine, options, sample.WithEquation(sample.y(), sample.z), outcome.has_proportions);
  // Values go to their blocks by role. The correlation has no regression to start it and is not
  // named here.
  const Vector start =
      PlacedByRole(layout, {{BlockRole::Index, first}, {BlockRole::SecondIndex, second}});

  FitRequest request = FitRequest::From(options);
  // The covariance rests on the outer products of the first derivatives, and a singular matrix is
  // tolerated.
  request.covariance.information = Curvature::OuterProduct;
  request.covariance.tolerates_singular = true;
  const Fit fit =
      FitByMaximumLikelihood(engine, request, sample, IndexLikelihood(sample, density), start);
  RequireOverlap(engine, fit);

  ModelSummary summary{.title = std::string(LinkOf(options).title),
                       .restricted = constant_only,
                       .notes = {"Partial Observability Model"}};
  AddSandwichNotes(summary.notes, options, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "Probit";
  report.table.layout = layout;
  // One position, looked up by role, serves both the estimates and the covariance, so a change in
  // the layout needs no change here.
  if (correlated) {
    const size_t rho = report.table.layout.range(BlockRole::Correlation).first;
    report.scalars.rho = fit.estimates[rho];
    report.scalars.theta = {"VARRHO", fit.covariance(rho, rho)};
  }
  ReportAndStore(engine, options, report);

  // The variables are joined in the order of the indexes, those of x before those of z.
  const BinaryModel model{
      "Probit",
      "Probit",
      Joined(options.variables.rhs, options.variables.rh2),
      {density.indexes(), correlated ? CorrelatedProbability : IndependentProbability},
      fit};
  ReportPartialEffects(engine, options, sample, model.probability, fit, {.model_name = "Probit"});
  ReportBinaryPredictions(engine, options, sample, model, outcome.has_proportions);
}

}  // namespace rorode
