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

// The probit equation, the regression of w, the standard deviation of its disturbances and their
// correlation with the probit's.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  // The order of the blocks is the order of the parameters in the joint density, and later code
  // relies on the two equations coming first.
  return {
      Coefficients("Coefficients in Probit Equation for " + sample.y().name(), sample.x, "B",
                   BlockRole::Index),
      Coefficients("Coefficients in Linear Regression for " + sample.lhs[1].name(), sample.z, "C",
                   BlockRole::SecondIndex),
      {"Standard Deviation of Regression Disturbances", {{"Sigma(w)", "SIGMAE"}}, BlockRole::Scale},
      {"Correlation Between Probit and Regression Disturbances",
       {{"Rho(e,w)", "RHOEW"}},
       BlockRole::Correlation}};
}

// From (b, d / sigma, ln(1 / sigma), 2 atanh(rho)) to (b, d, sigma, rho).
Vector Reported(VectorView working, const ParameterLayout& layout) {
  // With working values 1.5 for a slope, -0.693 for the scale and 1.0986 for the correlation,
  // sigma is exp(0.693) = 2, the slope is 1.5 * 2 = 3 and rho is tanh(0.5493) = 0.5.
  Vector reported = ToVector(working);
  const size_t scale = layout.range(BlockRole::Scale).first;
  const size_t rho = layout.range(BlockRole::Correlation).first;
  const ParameterRange regression = layout.range(BlockRole::SecondIndex);
  // Sigma has to be known before the loop, since the regression's coefficients are multiplied by
  // it.
  const double sigma = reported[scale] = std::exp(-working[scale]);
  for (size_t j = regression.first; j < regression.end(); ++j) reported[j] *= sigma;
  // tanh keeps rho between -1 and 1 whatever value the search tries.
  reported[rho] = std::tanh(working[rho] / 2);
  return reported;
}

// The probit equation by itself, from which the predictions and the effects come.
BinaryModel StructuralModel(const ModelOptions& options, const EstimationSample& sample,
                            ParameterRange index, Fit fit) {
  // The fit is a copy, so cutting it down to b leaves the joint fit of the caller whole. Estimates
  // and covariance are cut to the same range, to match the parameters that LinkProbability takes.
  fit.estimates = ToVector(index.of(fit.estimates));
  fit.covariance = SubMatrix(fit.covariance, index.first, index.count);
  return {"Probit", "Probit", options.variables.rhs, LinkProbability(LinkCdf::Normal, sample.x),
          std::move(fit)};
}

}  // namespace

// Fits each equation by itself for start values, then both jointly in the working parameters, and
// turns the result into (b, d, sigma, rho) before anything is reported. Tables and scalars come
// from the joint fit; predictions and partial effects come from the probit equation cut out of it.
void EstimateEndogenousProbit(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample) {
  const Series& y = sample.y();
  const Series& w = sample.lhs[1];
  const ParameterLayout layout = LayoutOf(sample);
  const ParameterRange index = layout.range(BlockRole::Index);
  CheckModelSize(engine, layout.size());
  // Called for its checks alone; the constant-only model it returns is not used, because the
  // restricted model here also covers w.
  CheckBinaryOutcome(engine, sample);
  const Fit probit = FitAndPrintSingleEquation(engine, options, sample, {EquationFamily::Probit});
  // The regression of w on z, over the same observations as the probit.
  const EstimationSample reduced_form = sample.WithEquation(w, sample.z);
  const LeastSquaresFit regression = FitLeastSquares(engine, reduced_form);
  PrintLeastSquares(engine, options, reduced_form, regression,
                    "OLS Starting Values for " + w.name());
  const double s = std::sqrt(regression.variance);
  // The start must be in working form: with s = 2 a slope of 3 enters as 1.5 and the scale as -ln
  // 2 = -0.693. The correlation gets no value of its own.
  const Vector start = PlacedByRole(layout, {{BlockRole::Index, probit.estimates},
                                             {BlockRole::SecondIndex, regression.coefficients / s},
                                             {BlockRole::Scale, {{-std::log(s)}}}});

  const IndexLikelihood likelihood(sample, EndogenousProbitDensity(y, sample.x, w, sample.z));
  FitRequest request = FitRequest::From(options);
  // Takes the information from the outer products of the first derivatives, whatever the options
  // led to.
  request.covariance.information = Curvature::OuterProduct;
  // The search sees only the unrestricted parameters. Everything below reads the fit in its
  // reported form, so sigma and rho can be taken from it directly.
  const Fit fit =
      Reparameterized(FitByMaximumLikelihood(engine, request, sample, likelihood, start),
                      [&](VectorView working) { return Reported(working, layout); });

  // The restricted model is the probit alone, and w with only a mean and a variance.
  const double total_variation = std::pow(regression.y_standard_deviation, 2) * (sample.size() - 1);
  // The two parts are added because without a correlation the joint likelihood splits into a
  // product. Four probit coefficients give 4 + 2 = 6 restricted parameters, the two being the mean
  // and the variance of w.
  ModelSummary summary{
      .title = "Probit with Endogenous RHS Variable",
      .restricted = {{probit.log_likelihood + NormalLogLikelihood(total_variation, sample.size()),
                      index.count + 2}}};
  AddSandwichNotes(summary.notes, options, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "Probit";
  report.table.layout = layout;
  // Unless all parameters are asked for, b ends after the regression's coefficients. Sigma and rho
  // are still kept as the scalars below.
  if (!options.parameters.keep_all) {
    report.parameters_in_b = layout.range(BlockRole::SecondIndex).end();
  }
  report.scalars.s = fit.estimates[layout.range(BlockRole::Scale).first];
  report.scalars.ssqrd = report.scalars.s * report.scalars.s;
  report.scalars.rho = fit.estimates[layout.range(BlockRole::Correlation).first];
  const BinaryModel model = StructuralModel(options, sample, index, fit);
  const ModelRecord record{.kind = PredictionKind::Probit,
                           .index = model.inputs,
                           .outcome = options.variables.lhs.front()};
  // What is kept is an ordinary probit: parameters, covariance and layout all stop at the end of
  // the first block, so their sizes agree.
  report.fitted = FittedModel{.parameters = model.fit.estimates,
                              .covariance = model.fit.covariance,
                              .layout = Leading(layout, index.end()),
                              .record = record,
                              .predictions = BinaryChoicePredictions(record, sample.x)};
  ReportAndStore(engine, options, report);

  // The crosstab cuts at one half, whereas the listing at the end takes its cut from
  // PredictionThreshold.
  ReportPredictionCrosstab(engine, y, model.Probabilities(), 0.5);
  ReportPartialEffects(engine, options, sample, model.probability, model.fit,
                       {.model_name = "Probit",
                        .description = {"Partial derivatives of E[y] = F[*]   with",
                                        "respect to the vector of characteristics."}});
  ListBinaryPredictions(engine, options, model);
}

}  // namespace rorode
