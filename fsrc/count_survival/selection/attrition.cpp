// Hausman and Wise's (1979) two periods of one regression, of which some drop out of the second.

#include <cmath>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/scalar_table.h"
#include "count_survival/selection/selection_forms.h"
#include "estimation/bounded_parameters.h"
#include "estimation/model_setup.h"
#include "linear/start_values.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The slopes, the deviation of the disturbance, and the correlations of the first period's with the
// second's and of the second's with the attrition equation's.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  // The order matters: StartValues appends sigma and two zeros to the slopes in this order, and
  // the SIGMA matrix is cut as one run from sigma to the last correlation.
  return {Coefficients("", sample.x, "B", BlockRole::Index),
          {"", {{"Sigma"}}, BlockRole::Scale},
          {"", {{"Rho(1,2)", "R12"}, {"Rho(2,3)", "R23"}}, BlockRole::Correlation}};
}

RestrictedStart StartValues(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, const ParameterLayout& layout) {
  const LeastSquaresFit first = FitLeastSquares(engine, sample, OnPerfectFit::Accept);
  PrintLeastSquares(engine, options, sample, first, "OLS Start values for attrition model");
  // Both correlations start at zero. The checks below come after the parsing because the user's
  // options can change these values.
  const RestrictedStart start = ParseParameterRestrictions(
      engine, options, Concatenate(first.coefficients, {{std::sqrt(first.variance), 0.0, 0.0}}));
  if (start.values[layout.range(BlockRole::Scale).first] <= 0)
    Fail(engine, Message::AttritionRefused, "Starting value for SIGMA is not positive.");
  // The bound is strict: 0.99 passes, while 1 and -1 are refused.
  if (LargestMagnitude(layout.range(BlockRole::Correlation).of(start.values)) >= 1) {
    Fail(engine, Message::AttritionRefused, "Start values for r12 and r23 must both be in (-1,1).");
  }
  return start;
}

}  // namespace

// Fits the slopes, sigma and the two correlations by maximum likelihood from least squares
// starting values, while the coefficients of the attrition equation come from the given problem
// and stay fixed.
void EstimateAttritionModel(Engine& engine, const ModelOptions& options, const FitRequest& request,
                            const SelectionProblem& problem) {
  const EstimationSample& sample = problem.sample;
  const ParameterLayout layout = LayoutOf(sample);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  const ParameterRange correlations = layout.range(BlockRole::Correlation);
  const size_t rho12 = correlations.first;
  const size_t rho23 = correlations.first + 1;
  CheckModelSize(engine, layout.size());
  const RestrictedStart start = StartValues(engine, options, sample, layout);
  // The attrition index is worked out once and passed as a series, so the search has no parameters
  // for it.
  const AttritionLikelihood likelihood(
      sample, problem.z, Series("", IndexesOf(problem.v, problem.rule.equation.coefficients)));
  Fit fit = FitWithinBounds(engine, request, sample, likelihood, start,
                            {.scales = {sigma}, .correlations = {rho12, rho23}});
  // This has to come before the report is built from the fit, because the likelihood took the
  // probit's coefficients as known.
  CorrectForHeldProbit(fit, problem, likelihood, start);

  ModelReport report = LikelihoodReport(
      engine, options, sample, fit,
      {.title = "Hausman and Wise Attrition Model",
       .notes = {"First  period dependent variable =" + sample.lhs[0].name(),
                 "Second period dependent variable =" + sample.lhs[1].name(),
                 "Attrition indicator is " + problem.z.name(), "Data means are for first period"}});
  report.short_name = "Attritn";
  report.table.layout = layout;
  report.scalars.s = fit.estimates[sigma];
  // The sample size as it stands, with no deduction for the parameters.
  report.scalars.degfrdm = static_cast<double>(sample.size());
  report.scalars.lmda = {"RHO12", fit.estimates[rho12]};
  report.scalars.theta = {"RHO23", fit.estimates[rho23]};
  // With the option, a column of three is also kept: sigma, RHO12 and RHO23. Without it, b ends
  // with the last slope.
  if (options.parameters.keep_all) {
    report.third_matrix = {
        "SIGMA",
        Matrix::Column(VectorView(fit.estimates).subspan(sigma, correlations.end() - sigma))};
  } else {
    report.parameters_in_b = layout.range(BlockRole::Index).end();
  }
  // The model sets S, DEGFRDM, LOGL, EXITCODE, RHO12 and RHO23; the other reserved scalars keep
  // the values that they had.
  constexpr ScalarId kKept[] = {scalar::kSsqrd, scalar::kRsqrd, scalar::kSumsqdev,
                                scalar::kRho,   scalar::kSy,    scalar::kYbar,
                                scalar::kKreg,  scalar::kNreg,  scalar::kFStat};
  ScalarTable& scalars = engine.scalars();
  std::vector<double> before;
  // The values are read before ReportAndStore and put back after it, or those that it writes would
  // be lost. Position j here matches position j in kKept.
  for (const ScalarId id : kKept) before.push_back(scalars[id]);
  ReportAndStore(engine, options, report);
  for (size_t j = 0; j < before.size(); ++j) scalars[kKept[j]] = before[j];
}

}  // namespace rorode
