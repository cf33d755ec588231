/*
 * Fits a user function with random parameters by simulated likelihood, from the command's options
 * to the stored report. The data and the labels are read first, the function is then set up
 * against its own labels, and both feed a likelihood in the full parameter vector. The optimizer
 * sees that likelihood through a parameter map that leaves it the free parameters alone, and the
 * results are expanded back to the full vector for the report. A nonlinear regression takes the
 * same path, with a disturbance scale, its own notes and a restricted model added.
 */
#include "user_models/random_parameters_model.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/text.h"
#include "criteria/parameter_map.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "expressions/user_functions/function_evaluator.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/draws.h"
#include "numerics/random/generator.h"
#include "user_models/random_parameters_fit.h"
#include "user_models/random_parameters_likelihood.h"
#include "user_models/random_parameters_report.h"
#include "user_models/random_parameters_specification.h"
#include "user_models/user_fit.h"
#include "user_models/user_function_setup.h"

namespace rorode {

using namespace random_parameters;

void RunRandomParametersUserModel(Engine& engine, const ModelOptions& options) {
  // Has to come first: it refuses a command without labels or a function, and both are
  // dereferenced further on without another test.
  CheckOptions(engine, options);
  const UserModelOptions& user = *options.user_model;
  const bool regression = user.nonlinear_least_squares;
  if (options.panel.periods.given() &&
      CheckPanelGroupCounts(engine.data(), engine.sample(), options.panel.periods).fault) {
    Refuse(engine, Message::RandomParametersPanelUnusable);
  }
  RandomData data;
  data.sample = GatherSample(engine, options);
  // Without a panel each observation becomes a group of its own, so the draws and the likelihood
  // can count groups in either case.
  if (data.sample.groups.empty()) data.sample.groups = GroupLayout::Balanced(data.sample.size(), 1);
  data.heterogeneity = GatherSeries(engine, data.sample, options.mixture->random_parameter_list);
  RandomSpecification specification = ReadSpecification(engine, options, data.heterogeneity);
  const RandomLayout& layout = specification.layout;

  // The function is told only its own parameters, the first K0 labels. Shifts, spreads and
  // lower-triangle coefficients are not names it can use.
  UserFunctionSpecification functions_text{
      .labels = {specification.labels.begin(),
                 specification.labels.begin() +
                     static_cast<std::ptrdiff_t>(layout.function_parameters)},
      .functions = CutFunctionText(engine, *user.function, false)};
  functions_text.main_function = functions_text.functions.size() - 1;
  const UserFunctions functions(engine, functions_text);
  data.variables = GatherSeries(engine, data.sample, functions.variables());

  // The optimizer minimises, so a likelihood to be maximised is negated.
  const double sign = user.maximize || regression ? -1.0 : 1.0;
  DrawPlan plan{.method = options.simulation.draw_type == DrawType::Halton
                              ? DrawMethod::Halton
                              : DrawMethod::PseudoRandom,
                .draws = std::max<size_t>(options.settings.draws, 1),
                .seed = engine.table<RandomGenerator>().seed()};
  // One term for each random parameter, in the order of the layout, so that term k belongs to
  // spread k.
  for (const Spread spread : layout.spreads) plan.terms.push_back({.law = DrawLaw(spread)});

  // Runs before the map is built from the rules and before the criterion takes the data, since it
  // is handed both the specification and the data to complete with sigma.
  const double start_squares =
      regression ? AddRegressionScale(engine, functions, data, specification) : 0.0;

  const ParameterMap map(specification.rules);
  const RandomParametersCriterion full(functions, data, layout,
                                       Draws::Make(plan, data.sample.groups.size()), sign);
  const RestrictedCriterion criterion(full, map);
  PrintTitle(engine, "Nonlinear Function Optimization");
  const Minimum minimum =
      OptimizeModelFunction(engine, criterion, map.ReduceToFreeParameters(specification.start),
                            ChosenMethod(options, SearchMethod::Bfgs), options.settings);
  Vector theta = map.ExpandFreeParameters(minimum.parameters);
  const ExitStatus exit = minimum.exit_status();

  // The covariance is the inverse of the summed outer products of the groups' scores (BHHH).
  SymmetricMatrix covariance(theta.size());
  // The criterion is evaluated again even without convergence, because the reported log likelihood
  // comes from this value; only the covariance depends on convergence.
  CriterionValue at;
  try {
    at = criterion.Evaluate(minimum.parameters, Curvature::OuterProduct);
  } catch (const NotComputable&) {
    Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
  }
  if (exit == ExitStatus::Converged) {
    covariance = map.ExpandCovariance(InvertOrFail(engine, at.curvature));
  }
  // From here on theta serves the report. Whatever needs the point the optimizer reached expands
  // minimum.parameters afresh, as the residual squares and the gradient below do.
  MakeSpreadsPositive(layout, theta, covariance);
  std::vector<ParameterName> deviations = AddStandardDeviations(specification, theta, covariance);

  // Multiplying by the sign a second time restores ln L: with RPMAX a ln L of -250 was minimised
  // as 250, and -1 * 250 gives -250 again.
  Fit fit{.estimates = theta,
          .covariance = covariance,
          .free_count = map.free_count(),
          .log_likelihood = sign * at.value,
          .exit = exit,
          .iterations = minimum.iterations};
  std::vector<std::string> notes = {
      format::Text("('Individuals in panel',I8)", data.sample.groups.size())};
  std::optional<RestrictedModel> restricted;
  if (regression) {
    double estimated_squares = 0;
    try {
      estimated_squares = full.MeanResidualSquares(map.ExpandFreeParameters(minimum.parameters));
    } catch (const NotComputable&) {
      Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
    }
    // Replaces the note set above; the number of individuals is passed on and becomes the last
    // line of the regression's notes.
    notes = RegressionNotes(data.sample, start_squares, estimated_squares, fit.log_likelihood,
                            map.free_count(), data.sample.groups.size());
    // The restricted model is a normal density about a constant mean, since its squares are those
    // about the mean of y.
    const double n = static_cast<double>(data.sample.size());
    restricted = RestrictedModel{NormalLikelihood(n, TotalSquares(data.sample)), 1};
  }
  ModelReport report =
      LikelihoodReport(engine, options, data.sample, fit,
                       {.title = regression ? "Random Parameters Nonlinear Regression"
                                            : "User Specified Rndm Parameters Function",
                        .restricted = restricted,
                        .notes = notes});
  AddSimulationBanner(report, layout.random(), plan);
  // These blocks end at the size of the layout. Sigma and the derived standard deviations lie
  // outside it and are appended in that order.
  report.table.layout.blocks = Blocks(specification);
  if (regression)
    report.table.layout.blocks.push_back(
        {"Standard deviation of the disturbance", {{"Sigma"}}, BlockRole::Scale});
  if (!deviations.empty()) {
    report.table.layout.blocks.push_back(
        {"Standard deviations of parameter distributions", std::move(deviations)});
  }
  report.short_name = "UserMini";
  // Its parameters alone: what the user's function predicts needs the function.
  report.fitted = FittedModel{.record = {.kind = PredictionKind::UserFunction}};
  // The gradient is taken in the full vector, not the reduced one, and carries the sign of the
  // minimised criterion.
  const Vector gradient =
      full.Evaluate(map.ExpandFreeParameters(minimum.parameters), Curvature::None).gradient;
  report.third_matrix = NamedMatrix{"GRADIENT", Matrix(gradient.size(), 1, gradient)};
  if (exit != ExitStatus::Converged) {
    report.below_box.AddText("Estimation did not converge. The covariance matrix is not computed.");
  }
  ReportAndStore(engine, options, report);
  if (!engine.run().IsReplicatePass())
    ShowRandomParameterMatrices(engine, specification, theta, data);
}

}  // namespace rorode
