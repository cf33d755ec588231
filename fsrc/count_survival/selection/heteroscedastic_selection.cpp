// The selection model whose standard deviation is sigma exp(h'd), given the probit of the
// homoscedastic model.

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "count_survival/selection/selection_forms.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/restricted_start.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Refuses a start given by the user that the fit could not begin from. The count is tested first,
// because the later tests find rho and sigma by their positions in the layout.
void CheckGivenStart(Engine& engine, const ParameterOptions& parameters,
                     const ParameterLayout& layout) {
  const Vector values = ReadGivenStart(engine, parameters);
  if (values.size() != layout.size()) Fail(engine, Message::BadValueList);
  if (std::abs(values[layout.range(BlockRole::Correlation).first]) >= 1) {
    Fail(engine, Message::HeteroscedasticSelectionBadStart,
         "Starting value for RHO must be in (-1,+1).");
  }
  if (values[layout.range(BlockRole::Scale).first] <= 0) {
    Fail(engine, Message::HeteroscedasticSelectionBadStart,
         "Staring value for SIGMA must be positive.");
  }
}

ParameterLayout LayoutOf(const SelectionProblem& problem, const SeriesList& h) {
  // The labels name the regime in which y is observed: SIGMA(0) and RHO(0,2) when that is zero,
  // SIGMA(1) and RHO(1,2) otherwise, and plain SIGMA and RHO when y is always observed.
  const std::string regime = problem.rule.observed == ObservedWhen::Zero ? "0" : "1";
  const bool always = problem.rule.observed == ObservedWhen::Always;
  return {Coefficients("Slopes in regression function", problem.sample.x, "B", BlockRole::Index),
          Coefficients("Parameters of heteroscedasticity function", h, "A", BlockRole::Variance),
          {"Variance and correlation parameters",
           {{always ? "SIGMA" : "SIGMA(" + regime + ")", "SIGMA"}},
           BlockRole::Scale},
          {"", {{always ? "RHO" : "RHO(" + regime + ",2)", "R12"}}, BlockRole::Correlation}};
}

double CoefficientOf(const Series& variable, const SeriesList& list, VectorView coefficients) {
  // Matching goes by name. A variable that is not in the list gets 0, so its effect through that
  // equation vanishes; of two entries with the same name the first counts.
  const auto found = std::ranges::find(list, variable.name(), &Series::name);
  return found == list.end() ? 0 : coefficients[static_cast<size_t>(found - list.begin())];
}

// Of E[y | z] = x'b + sigma rho exp(h'd) lambda(v'g), at the means.
void PrintEffects(Engine& engine, const SelectionProblem& problem, const SeriesList& h,
                  const ParameterLayout& layout, VectorView estimates) {
  const SeriesList& x = problem.sample.x;
  const Vector& g = problem.rule.equation.coefficients;
  const VectorView b = layout.range(BlockRole::Index).of(estimates);
  const VectorView d = layout.range(BlockRole::Variance).of(estimates);
  // In this copy x holds h and z holds v, so that the means of both are taken over the same rows.
  EstimationSample variables = problem.sample.WithEquation(problem.z, h);
  variables.z = problem.v;
  variables = WithoutMissing(engine, variables, x);
  const Selectivity at =
      problem.rule.At(g, variables.Means(variables.z), problem.rule.selected_value());
  // The exponential is taken at the means of h, unlike in MeanScale, which averages the
  // exponentials over observations.
  const double c = estimates[layout.range(BlockRole::Scale).first] *
                   estimates[layout.range(BlockRole::Correlation).first] *
                   std::exp(Dot(d, variables.Means(variables.x)));

  Output& out = engine.out();
  // The 22 dashes span a row's A8,1X,A13 and the three runs of 16 its A16 columns; with the three
  // plus signs between them they make the 73 of the top line.
  const auto rule = [&] { out.Line("('+',22('-'),'+',3(16('-'),'+'))"); };
  out.Line("('+',73('-'),'+')");
  out.Line("('|',12X,'Marginal Effects in Heteroscedastic Selection Model',9X,' |')");
  rule();
  out.Line("('|Variable',8X,'Direct|       Selection|         Hetero.|           Total|')");
  rule();
  for (size_t j = 0; j < x.size(); ++j) {
    // The constant cannot vary, so it has no marginal effect to show.
    if (x[j].name() == "ONE") continue;
    // A variable can act through x, v and h at once. With c = 2, slope -0.5, lambda 0.8, b = 1, g
    // = 0.4 and d = 0.1, selection is -0.4, the variance part is 0.16 and the total is 0.76.
    const double selection = c * at.slopes.front() * CoefficientOf(x[j], problem.v, g);
    const double variance = c * at.lambda * CoefficientOf(x[j], h, d);
    out.Line("('|',A8,1X,A13,'|',3(A16,'|'))", RowLabel(engine, x[j].name()),
             format::FormatToFit(b[j], 13, 5), format::FormatToFit(selection, 16, 5),
             format::FormatToFit(variance, 16, 5),
             format::FormatToFit(b[j] + selection + variance, 16, 5));
  }
  rule();
}

// Over the observations that have y.
double MeanScale(const SelectionProblem& problem, const SeriesList& h, VectorView d) {
  const std::vector<size_t> observed =
      problem.sample.Where([&](size_t i) { return problem.rule.Observes(problem.z[i]); });
  double sum = 0;
  for (const size_t i : observed) sum += std::exp(IndexOf(h, d, i));
  // Needs at least one such observation, as the sum is divided by their number.
  return sum / static_cast<double>(observed.size());
}

}  // namespace

void EstimateHeteroscedasticSelection(Engine& engine, const ModelOptions& options,
                                      const FitRequest& request, const SelectionProblem& given) {
  // The homoscedastic model comes first, by two steps and then by maximum likelihood.
  const TwoStepFit two_step = EstimateTwoStepSelection(engine, options, given, TwoStepRole::Step);
  const Fit homoscedastic = EstimateJointSelection(engine, options, request, given, two_step, true);
  const VectorView joint = homoscedastic.estimates;
  const ParameterLayout joint_layout = JointSelectionLayout(given);
  // A copy, so that the caller's problem keeps its own probit coefficients. From here on g is that
  // of the joint fit and is held fixed.
  SelectionProblem problem = given;
  problem.rule.equation.coefficients =
      ToVector(joint_layout.range(BlockRole::SecondIndex).of(joint));

  const EstimationSample& sample = problem.sample;
  const SeriesList h = GatherSeries(engine, sample, options.heterogeneity.variance);
  const size_t k = sample.x.size();
  const ParameterLayout layout = LayoutOf(problem, h);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  const size_t rho = layout.range(BlockRole::Correlation).first;
  if (options.parameters.start) CheckGivenStart(engine, options.parameters, layout);
  CheckModelSize(engine, layout.size());
  // The homoscedastic model's regression, sigma and rho, with no heteroscedasticity.
  const RestrictedStart start =
      ParseParameterRestrictions(engine, request.start, PlacedByRole(layout, joint_layout, joint));
  // The probit's index comes in ready as a series, so that the search runs over b, d, sigma and
  // rho and leaves g as it is.
  const ProbitRule probit{problem.z,
                          problem.rule.observed,
                          {},
                          Series("", IndexesOf(problem.v, problem.rule.equation.coefficients))};
  const IndexLikelihood likelihood(
      sample, SelectionDensity(probit, sample.y(), sample.x, h, Censoring::None));
  Fit fit = FitWithinBounds(engine, request, sample, likelihood, start,
                            {.scales = {sigma}, .correlations = {rho}});
  // The fit took g as known, so the correction has to come before the report, VARRHO and the
  // stored model read the covariance.
  CorrectForHeldProbit(fit, problem, likelihood, start);

  // Views the whole parameter vector, not the slopes alone, so sigma and rho index it directly.
  const VectorView b = fit.estimates;
  // The restricted model counts k + 2 parameters: the slopes, sigma and rho. With k = 4 and two
  // variables in h the full layout has 8 against 6, which leaves 2 restrictions, one for each
  // variable in h.
  ModelReport report = LikelihoodReport(engine, options, sample, fit,
                                        {.title = "Selection with heteroscedasticity",
                                         .restricted = {{homoscedastic.log_likelihood, k + 2}}});
  report.short_name = "SelectML";
  report.table.layout = layout;
  report.scalars.s = b[sigma];
  report.scalars.rho = b[rho];
  report.scalars.sy = two_step.scalars.sy;
  report.scalars.ybar = two_step.scalars.ybar;
  report.scalars.nreg = two_step.scalars.nreg;
  report.scalars.lmda = {problem.sigma_name(), b[sigma]};
  report.scalars.theta = {"VARRHO", fit.covariance(rho, rho)};
  // g after rho, with the covariance that the correction for the held probit takes, so that the
  // probit's variables have their effects through lambda.
  report.fitted =
      FittedModel{.parameters = Concatenate(fit.estimates, problem.rule.equation.coefficients),
                  .covariance = BlockDiagonal(fit.covariance, problem.rule.equation.covariance),
                  .record = {.kind = PredictionKind::HeteroscedasticSelection,
                             .index = problem.regressors,
                             .second_index = options.heterogeneity.variance,
                             .third_index = problem.rule.equation.regressors,
                             .outcome = options.variables.lhs.front(),
                             .ancillary = {problem.rule.selected_value()},
                             .held_equation = problem.rule.equation}};
  ReportAndStore(engine, options, report);
  // A replicate pass ends with the stored results and skips the effects and the predictions.
  if (engine.run().IsReplicatePass()) return;

  if (options.output.partial_effects) PrintEffects(engine, problem, h, layout, b);
  // The listing is given one coefficient for lambda, so the scale that varies over observations is
  // replaced by its average: c is sigma times rho times the mean of exp(h'd).
  const double c =
      b[sigma] * b[rho] * MeanScale(problem, h, layout.range(BlockRole::Variance).of(b));
  ListSelectionPredictions(engine, options, problem, problem.rule,
                           Concatenate(layout.range(BlockRole::Index).of(b), {{c}}));
}

}  // namespace rorode
