// Bloom and Killingsworth (1985).
#include "choice/bivariate/incidental_truncation.h"

#include <cmath>

#include "choice/bivariate/bivariate_model.h"
#include "choice/bivariate/distinct_variables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "likelihoods/bivariate/bivariate_densities.h"
#include "linear/start_values.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// Must not be zero, because StartValues divides by it; its two signs give the two climbs.
constexpr double kStartCorrelation = 0.5;

// The likelihood may have a peak for each sign of rho, and both are climbed quietly. The fit that
// is reported climbs again from the start of the higher one, so that its iterations are real ones,
// not a stop at an optimum already found. Selection moves the disturbance's mean by about
// -rho sigma w'g, so g starts from the residuals' regression on w.
Vector StartValues(Engine& engine, const EstimationSample& sample, const ParameterLayout& layout,
                   const Likelihood& likelihood, const LeastSquaresFit& on_x) {
  const double s = std::sqrt(on_x.variance);
  // Dividing by s puts the residuals in units of sigma, so their coefficients on w estimate about
  // -rho g and no sigma remains to be removed.
  const Series residuals(sample.y().name(),
                         (sample.y().values() - IndexesOf(sample.x, on_x.coefficients)) / s);
  const Vector on_w =
      FitLeastSquares(engine, sample.WithEquation(residuals, sample.z)).coefficients;
  // Undoes the -rho in the residuals' regression. A coefficient of 0.2 on w gives g = -0.4 at rho
  // = 0.5 and g = 0.4 at rho = -0.5, so both starts agree with the least squares fit.
  const auto start_at = [&](double rho) {
    return PlacedByRole(layout, {{BlockRole::Index, on_x.coefficients},
                                 {BlockRole::SecondIndex, on_w / -rho},
                                 {BlockRole::Scale, {{s}}},
                                 {BlockRole::Correlation, {{rho}}}});
  };
  std::optional<double> best;
  double best_rho = kStartCorrelation;
  for (const double rho : {kStartCorrelation, -kStartCorrelation}) {
    const std::optional<Fit> fit = FitQuietly(engine, likelihood, start_at(rho));
    // A failed climb is passed over, and equal heights keep the positive sign, which is tried
    // first. If both fail, best_rho still holds the positive value.
    if (fit && (!best || fit->log_likelihood > *best)) {
      best = fit->log_likelihood;
      best_rho = rho;
    }
  }
  return start_at(best_rho);
}

// The derivatives of x'b + rho sigma lambda(w'g) at the means: in x, in w, and in the variables
// that stand in both.
void ReportEffects(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                   const ParameterLayout& layout, const Fit& fit) {
  const size_t k = sample.x.size();
  const ParameterRange slopes = layout.range(BlockRole::Index);
  const ParameterRange selection = layout.range(BlockRole::SecondIndex);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  const size_t rho = layout.range(BlockRole::Correlation).first;
  const Vector means = sample.Means(sample.z);
  // The joined list puts x at positions 0 to k-1 and z from k on, the order in which effects_at
  // lays out its first two blocks.
  const DistinctVariables variables(Joined(sample.x, sample.z));
  std::vector<size_t> shared;
  SeriesList shared_variables;
  for (size_t j = k; j < variables.place.size(); ++j) {
    // A z variable whose place is below k is taken to stand in x as well, and that place then
    // indexes its direct effect. The constant gets no total effect.
    if (variables.place[j] >= k || variables.is_constant(variables.place[j])) continue;
    shared.push_back(j);
    shared_variables.push_back(sample.z[j - k]);
  }
  const auto effects_at = [&](VectorView b) {
    const VectorView gamma = selection.of(b);
    const double index = Dot(means, gamma);
    const double lambda = LogNormalCdfWithMills(index).mills;
    // The derivative of lambda at index c is -lambda (lambda + c), here times sigma rho. With c =
    // 0, lambda = 0.798, sigma = 2 and rho = 0.5 the factor is -0.637, so a selection coefficient
    // of 0.4 has an indirect effect of -0.255.
    const double factor = -b[sigma] * b[rho] * lambda * (lambda + index);
    Vector effects = Concatenate(slopes.of(b), factor * gamma);
    // j indexes both the joined list and the effects, so effects[j] is the indirect part. The
    // totals go after both blocks and leave those positions unchanged.
    for (const size_t j : shared) effects.push_back(effects[variables.place[j]] + effects[j]);
    return effects;
  };
  // The means stay fixed here, so the standard errors reflect the estimation of the parameters
  // alone.
  const DerivedEstimates effects = DeltaMethod(effects_at, fit.estimates, fit.covariance);

  ReportLines note = ReportLines::StartFramedBox(0, 45);
  note.AddText("Marginal effects in incidental truncation");
  note.AddText("Partial derivatives of E[y|x,z=1] with");
  note.AddText("respect to the vector of characteristics.");
  note.AddText("They are computed at the means of the Xs.");
  note.AddBoxRule();
  engine.out().FlushReportLines(note);
  // The three blocks must follow the order and lengths of the vector from effects_at, since names
  // and values are matched by position.
  PrintEstimatesTable(
      engine, options,
      {.dependent = format::Text("(2A8)", sample.y().name(), "E[y|x,z]"),
       .layout = {Coefficients("Direct effects from regression equation", sample.x),
                  Coefficients("Indirect effects from selection equation", sample.z),
                  Coefficients("Total effect is direct + indirect", shared_variables)},
       .estimates = effects.values,
       .covariance = effects.covariance,
       .kind = EstimatesKind::PartialEffects});
}

// The regression, the selection equation, and the standard deviation and correlation of their
// disturbances, under one heading.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  // Start values are placed and estimates are read by role through this layout, so its order must
  // be the one in which the likelihood takes its parameters.
  return {Coefficients("Regression Equation", sample.x, "B", BlockRole::Index),
          Coefficients("Selection Equation", sample.z, "A", BlockRole::SecondIndex),
          {"Disturbance correlation and std. dev.", {{"SIGMA(1)", "SIGMAE"}}, BlockRole::Scale},
          {"", {{"RHO(1,2)", "REU"}}, BlockRole::Correlation}};
}

}  // namespace

// Fits the least squares regression first, takes the start values from it, then maximizes the
// likelihood and derives the report, the predictions and the effects from that one fit.
void EstimateIncidentalTruncation(Engine& engine, const ModelOptions& given) {
  ModelOptions options = given;
  DropClusters(engine, options);
  // The least squares values always start it.
  DropOption(engine, options.parameters.start, ";Start");
  options.parameters.start_values.reset();
  const VariableOptions& lists = options.variables;
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (lists.lhs.size() != 1)
      Fail(engine, Message::WrongOutcomeCount, "INCIDENTAL needs one LHS variable.");
    const EstimationSample sample = GatherSample(engine, options);
    const ParameterLayout layout = LayoutOf(sample);
    CheckModelSize(engine, layout.size());
    // Needed even if it is not shown: the start values come from it, and so do the mean and
    // standard deviation of y in the report.
    const LeastSquaresFit ols = FitLeastSquares(engine, sample);
    if (options.output.show_least_squares) {
      PrintLeastSquares(engine, options, sample, ols,
                        "OLS Estimates of Incidental Truncation Model");
    }
    const IndexLikelihood likelihood(sample,
                                     IncidentalTruncationDensity(sample.y(), sample.x, sample.z));
    FitRequest request = FitRequest::From(options);
    request.covariance.information = BivariateInformation(request);
    const Fit fit = FitByMaximumLikelihood(engine, request, sample, likelihood,
                                           StartValues(engine, sample, layout, likelihood, ols));
    const ParameterRange index = layout.range(BlockRole::Index);
    const size_t rho = layout.range(BlockRole::Correlation).first;
    const Vector slopes = ToVector(index.of(fit.estimates));
    // The covariance is cut down to the slopes so that it matches their vector, for use in the
    // stored model and the predictions.
    const SymmetricMatrix covariance = SubMatrix(fit.covariance, index.first, index.count);
    const double sigma = fit.estimates[layout.range(BlockRole::Scale).first];

    ModelReport report = LikelihoodReport(engine, options, sample, fit,
                                          {.title = "ML Estimates of Incidental Truncation Model"});
    report.short_name = "Incidntl";
    report.table.layout = layout;
    report.scalars.s = sigma;
    report.scalars.rho = fit.estimates[rho];
    report.scalars.sy = ols.y_standard_deviation;
    report.scalars.ybar = ols.y_mean;
    report.scalars.theta = {"VARRHO", fit.covariance(rho, rho)};
    report.fitted = FittedModel{.parameters = slopes,
                                .covariance = covariance,
                                .record = {.index = lists.rhs, .outcome = lists.lhs[0]}};
    ReportAndStore(engine, options, report);
    DropHeldEquation(engine);

    // These predictions are built from the regression's slopes and sigma, with neither rho nor the
    // selection coefficients passed in.
    ListPredictedValues(
        engine, options,
        LinearPredictions(lists.lhs[0], lists.rhs, slopes, covariance, sigma, sample.size()));
    if (options.output.partial_effects) ReportEffects(engine, options, sample, layout, fit);
  });
}

}  // namespace rorode
