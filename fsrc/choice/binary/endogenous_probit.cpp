// A probit with a continuous endogenous regressor w, estimated jointly with the regression of w.

#include <cmath>

#include "choice/binary/prediction_tables.h"
#include "choice/binary/probit_forms.h"
#include "common/model_options.h"
#include "criteria/index_likelihood.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/results/partial_effects.h"
#include "likelihoods/binary/binary_densities.h"
#include "linear/start_values.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// From (b, d / sigma, ln(1 / sigma), 2 atanh(rho)) to (b, d, sigma, rho), where b has k elements.
Vector Reported(VectorView working, size_t k) {
  Vector reported = ToVector(working);
  const size_t scale = working.size() - 2;
  const double sigma = reported[scale] = std::exp(-working[scale]);
  for (size_t j = k; j < scale; ++j) reported[j] *= sigma;
  reported.back() = std::tanh(working.back() / 2);
  return reported;
}

// The probit equation by itself, from which the predictions and the effects come.
BinaryModel StructuralModel(const ModelOptions& options, const EstimationSample& sample, Fit fit) {
  fit.estimates.resize(sample.x.size());
  fit.covariance = SubMatrix(fit.covariance, 0, sample.x.size());
  return {"Probit", "Probit", options.variables.rhs, LinkProbability(LinkCdf::Normal, sample.x),
          std::move(fit)};
}

}  // namespace

void EstimateEndogenousProbit(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample) {
  const Series& y = sample.y();
  const Series& w = sample.lhs[1];
  const size_t k = sample.x.size();
  CheckModelSize(engine, k + sample.z.size() + 2);
  CheckBinaryOutcome(engine, sample);
  const Fit probit = FitAndPrintSingleEquation(engine, options, sample, {EquationFamily::Probit});
  const EstimationSample reduced_form = sample.WithEquation(w, sample.z);
  const LeastSquaresFit regression = FitLeastSquares(engine, reduced_form);
  PrintLeastSquares(engine, options, reduced_form, regression,
                    "OLS Starting Values for " + w.name());
  const double s = std::sqrt(regression.variance);
  const Vector start = Concatenate(Concatenate(probit.estimates, regression.coefficients / s),
                                   {{-std::log(s), 0.0}});

  const IndexLikelihood likelihood(sample, EndogenousProbitDensity(y, sample.x, w, sample.z));
  FitRequest request = FitRequest::From(options);
  request.covariance.information = Curvature::OuterProduct;
  const Fit fit =
      Reparameterized(FitByMaximumLikelihood(engine, request, sample, likelihood, start),
                      [&](VectorView working) { return Reported(working, k); });

  // The restricted model is the probit alone, and w with only a mean and a variance.
  const double total_variation = std::pow(regression.y_standard_deviation, 2) * (sample.size() - 1);
  ModelSummary summary{
      .title = "Probit with Endogenous RHS Variable",
      .restricted = {
          {probit.log_likelihood + NormalLogLikelihood(total_variation, sample.size()), k + 2}}};
  AddSandwichNotes(summary.notes, options, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "Probit";
  report.table.layout.blocks = {
      Coefficients("Coefficients in Probit Equation for " + y.name(), sample.x),
      Coefficients("Coefficients in Linear Regression for " + w.name(), sample.z, "C"),
      {"Standard Deviation of Regression Disturbances", {{"Sigma(w)", "SIGMAE"}}},
      {"Correlation Between Probit and Regression Disturbances", {{"Rho(e,w)", "RHOEW"}}}};
  if (!options.parameters.keep_all) report.parameters_in_b = k + sample.z.size();
  report.scalars.s = fit.estimates[k + sample.z.size()];
  report.scalars.ssqrd = report.scalars.s * report.scalars.s;
  report.scalars.rho = fit.estimates.back();
  const BinaryModel model = StructuralModel(options, sample, fit);
  const ModelRecord record{.kind = PredictionKind::Probit,
                           .index = model.inputs,
                           .outcome = options.variables.lhs.front()};
  report.fitted =
      FittedModel{.parameters = model.fit.estimates,
                  .covariance = model.fit.covariance,
                  .layout = {WithRole(BlockRole::Index, report.table.layout.blocks.front())},
                  .record = record,
                  .predictions = BinaryChoicePredictions(record, sample.x)};
  ReportAndStore(engine, options, report);

  ReportPredictionCrosstab(engine, y, model.Probabilities(), 0.5);
  ReportPartialEffects(engine, options, sample, model.probability, model.fit,
                       {.model_name = "Probit",
                        .description = {"Partial derivatives of E[y] = F[*]   with",
                                        "respect to the vector of characteristics."}});
  ListBinaryPredictions(engine, options, model);
}

}  // namespace rorode
