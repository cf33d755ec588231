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

RestrictedStart StartValues(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample) {
  const LeastSquaresFit first = FitLeastSquares(engine, sample, OnPerfectFit::Accept);
  PrintLeastSquares(engine, options, sample, first, "OLS Start values for attrition model");
  const RestrictedStart start = ParseParameterRestrictions(
      engine, options, Concatenate(first.coefficients, {{std::sqrt(first.variance), 0.0, 0.0}}));
  const VectorView last = VectorView(start.values).last(3);
  if (last[0] <= 0)
    Fail(engine, Message::AttritionRefused, "Starting value for SIGMA is not positive.");
  if (LargestMagnitude(last.last(2)) >= 1) {
    Fail(engine, Message::AttritionRefused, "Start values for r12 and r23 must both be in (-1,1).");
  }
  return start;
}

}  // namespace

void EstimateAttritionModel(Engine& engine, const ModelOptions& options, const FitRequest& request,
                            const SelectionProblem& problem) {
  const EstimationSample& sample = problem.sample;
  const size_t k = sample.x.size();
  CheckModelSize(engine, k + 3);
  const RestrictedStart start = StartValues(engine, options, sample);
  const AttritionLikelihood likelihood(
      sample, problem.z, Series("", IndexesOf(problem.v, problem.rule.equation.coefficients)));
  Fit fit = FitWithinBounds(engine, request, sample, likelihood, start,
                            {.scales = {k}, .correlations = {k + 1, k + 2}});
  CorrectForHeldProbit(fit, problem, likelihood, start);

  ModelReport report = LikelihoodReport(
      engine, options, sample, fit,
      {.title = "Hausman and Wise Attrition Model",
       .notes = {"First  period dependent variable =" + sample.lhs[0].name(),
                 "Second period dependent variable =" + sample.lhs[1].name(),
                 "Attrition indicator is " + problem.z.name(), "Data means are for first period"}});
  report.short_name = "Attritn";
  report.table.layout.blocks = {Coefficients("", sample.x),
                                {"", {{"Sigma"}, {"Rho(1,2)", "R12"}, {"Rho(2,3)", "R23"}}}};
  report.scalars.s = fit.estimates[k];
  report.scalars.degfrdm = static_cast<double>(sample.size());
  report.scalars.lmda = {"RHO12", fit.estimates[k + 1]};
  report.scalars.theta = {"RHO23", fit.estimates[k + 2]};
  if (options.parameters.keep_all) {
    report.third_matrix = {"SIGMA", Matrix::Column(VectorView(fit.estimates).last(3))};
  } else {
    report.parameters_in_b = k;
  }
  // The model sets S, DEGFRDM, LOGL, EXITCODE, RHO12 and RHO23; the other reserved scalars keep
  // the values that they had.
  constexpr ScalarId kKept[] = {scalar::kSsqrd, scalar::kRsqrd, scalar::kSumsqdev,
                                scalar::kRho,   scalar::kSy,    scalar::kYbar,
                                scalar::kKreg,  scalar::kNreg,  scalar::kFStat};
  ScalarTable& scalars = engine.scalars();
  std::vector<double> before;
  for (const ScalarId id : kKept) before.push_back(scalars[id]);
  ReportAndStore(engine, options, report);
  for (size_t j = 0; j < before.size(); ++j) scalars[kKept[j]] = before[j];
}

}  // namespace rorode
