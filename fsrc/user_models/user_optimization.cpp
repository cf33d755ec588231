/*
 * Evaluates or fits one function of the user's, from its setup to the stored report. FUNCTION only
 * computes the values row by row and keeps them in variables. Otherwise the data are gathered and
 * a criterion is formed, which is a plain sum, a sum of squares or a quadratic form in moments,
 * and a search runs over the free parameters alone. The criterion is then evaluated once more with
 * all parameters, and the covariance, the statistics and the report are built from that last
 * evaluation. The form of the criterion, the fixed parameters and whether a search ran at all
 * decide most of the later branches.
 */
#include "user_models/user_optimization.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/system_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "criteria/parameter_map.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "expressions/user_functions/function_evaluator.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "user_models/gauss_newton.h"
#include "user_models/user_fit.h"
#include "user_models/user_model_data.h"

namespace rorode {
namespace {

// ---- FUNCTION: the values at the start values, kept in a variable.

void EvaluateFunction(Engine& engine, const ModelOptions& options, const UserFunctions& functions,
                      const UserFunctionSetup& setup) {
  const PredictionOptions& keep = options.predictions;
  if (!keep.fitted || keep.fitted->empty()) {
    Fail(engine, Message::FunctionSetup, "FUNCTION;... needs to include ;Keep=variable name.");
  }
  // Made the same way as the list name below. It is compared with the names of the list's members,
  // so it has to be in its final form by then.
  const std::string name = ShortName(UpperCaseText(SqueezeBlanks(*keep.fitted)));
  const size_t k = setup.specification.labels.size();
  // ;Derivatives=namelist: a variable for the derivative with respect to each parameter.
  std::vector<VariableId> derivative_variables;
  std::string list_name;
  if (options.user_model->derivatives) {
    list_name = ShortName(UpperCaseText(SqueezeBlanks(*options.user_model->derivatives)));
    const std::optional<NamelistId> list = engine.namelists().Find(list_name);
    if (!list) Fail(engine, Message::FunctionSetup, ";Derivatives=namelist. Error in list name.");
    const TermList& members = engine.namelists()[*list];
    // The lists are matched by position: the second variable receives the derivative for the
    // second label, so the counts must agree exactly.
    if (members.size() != k) {
      Fail(engine, Message::FunctionSetup, ";DERIVATIVES=namelist. Wrong # of names in list.");
    }
    for (const Term& member : members) {
      // The derivatives are stored after the values, so a member that is also the ;Keep= variable
      // would overwrite them. ONE is a constant and cannot be stored into.
      if (!member.is_variable() || member.is_one() || TermName(engine.data(), member) == name) {
        Fail(engine, Message::FunctionSetup,
             "Derivatives namelist contains ONE or name of KEEP var.");
      }
      derivative_variables.push_back(member.variable);
    }
  }
  EstimationSample sample = GatherSample(engine, options);
  const SeriesList variables = GatherSeries(engine, sample, functions.variables());
  // Comes after the checks of the namelist, so a refused list does not leave a new variable
  // behind.
  const VariableId kept = GetOrCreateNamedVariable(engine, name);
  const double missing = engine.data().missing().code;
  FunctionEvaluator evaluator(functions);
  evaluator.SetParameters(setup.start);
  // Everything starts as missing, so a row that the loop skips stays missing in the values and in
  // the derivatives.
  Vector values(sample.size(), missing);
  std::vector<Vector> derivatives(derivative_variables.size(), Vector(sample.size(), missing));
  Vector row(variables.size());
  Vector gradient(k);
  Vector point = setup.start;
  double total = 0;
  const auto value_at = [&](size_t i) {
    return evaluator.EvaluateFunction(row, {.observation = i, .row = sample.rows[i]});
  };
  for (size_t i = 0; i < sample.size(); ++i) {
    for (size_t v = 0; v < row.size(); ++v) row[v] = variables[v][i];
    const Outcome outcome = value_at(i);
    // A value that cannot be computed, or is beyond 1e40 in size, is left out of the total too and
    // does not stop the command.
    if (!outcome.ok() || std::abs(outcome.value) > 1e40) continue;
    values[i] = outcome.value;
    total += sample.weight(i) * outcome.value;
    if (derivatives.empty()) continue;
    if (functions.differentiable()) {
      // Gradient is given no row, so it has to follow the evaluation of row i directly, with no
      // other evaluation between them.
      evaluator.Gradient(gradient);
    } else {
      // Central differences, for a function without analytic derivatives. The step is relative
      // with a floor: 0.0002 at a parameter of 2, and 0.000001 at 0. For f = b*b at b = 2 this
      // gives (4.00080004 - 3.99920004) / 0.0004 = 4.
      for (size_t p = 0; p < k; ++p) {
        const double h = std::max(1e-4 * std::abs(point[p]), 1e-6);
        point[p] = setup.start[p] + h;
        evaluator.SetParameters(point);
        const Outcome plus = value_at(i);
        point[p] = setup.start[p] - h;
        evaluator.SetParameters(point);
        const Outcome minus = value_at(i);
        // Puts the parameter back in the point and in the evaluator. Without this the next
        // parameter's difference, and the function value of the next row, would be taken at a
        // shifted point.
        point[p] = setup.start[p];
        evaluator.SetParameters(point);
        // One failing side makes only this derivative missing; the value and the other derivatives
        // of the row are kept.
        gradient[p] = plus.ok() && minus.ok() ? (plus.value - minus.value) / (2 * h) : missing;
      }
    }
    // Reached only with a derivatives list, whose length was checked to be k.
    for (size_t p = 0; p < k; ++p) derivatives[p][i] = gradient[p];
  }
  StoreSeries(engine, sample, kept, values);
  for (size_t p = 0; p < derivatives.size(); ++p) {
    StoreSeries(engine, sample, derivative_variables[p], derivatives[p]);
  }
  engine.scalars()[scalar::kLogl] = total;
  Output& out = engine.out();
  out.Blank();
  out.WriteOutputLine("==== [Evaluation of User Specified Function] ====");
  out.Line("('Function values were saved in variable  ',A8)", name);
  out.Line("('Total function value = ',F12.6,' was saved in scalar LOGL')", total);
  if (derivative_variables.empty()) return;
  out.Line("('Derivatives were saved in variable list ',A8)", list_name);
  out.WriteOutputLine("     Parameter  Derivative");
  for (size_t p = 0; p < k; ++p) {
    out.Line("(I4,1X,A8,4X,A8)", p + 1, setup.specification.labels[p],
             TermName(engine.data(), Term(derivative_variables[p])));
  }
}

// ---- The fit, its covariance and its report.

struct UserFit {
  // All the parameters, with the fixed ones at their held values, and not just those that the
  // search moved.
  Vector b;
  // Stays Converged when no search runs, which lets the covariance be computed at the start
  // values.
  ExitStatus exit = ExitStatus::Converged;
  size_t iterations = 0;
  // `sums` and `at` both belong to the final evaluation at `b`, not to a step of the search.
  UserModelSums sums;
  CriterionValue at;
};

// A parameter that has lost all influence on the function, as a rate that has run off to where the
// function is flat, leaves the sum of squares at a plateau, not at a minimum: that is no estimate.
void RequireInfluence(Engine& engine, const SymmetricMatrix& curvature, VectorView b,
                      double sum_of_squares) {
  constexpr double kLeastInfluence = 1e-12;
  // Influence is measured against the root of the sum of squares, so the units of the dependent
  // variable do not matter.
  const double scale = std::sqrt(sum_of_squares) + 1e-300;
  for (size_t k = 0; k < b.size(); ++k) {
    // The size of the parameter counts as at least 1, so an estimate near zero is not taken for
    // one without influence. With curvature 1e-30, b = 50 and a sum of squares of 4, the influence
    // is 5e-14, below the limit of 2e-12, and the fit is refused. A diagonal that rounding made
    // negative counts as 0; its root would be NaN and pass the comparison.
    const double influence =
        std::sqrt(std::max(curvature(k, k), 0.0)) * std::max(std::abs(b[k]), 1.0);
    if (influence <= kLeastInfluence * scale) {
      Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
    }
  }
}

// ;List, ;Keep= and ;Res=: the function at the estimates, the dependent variable and the residual,
// row by row.
void ListUserFunction(Engine& engine, const ModelOptions& options, const UserFunctions& functions,
                      VectorView b) {
  if (!WantsPredictions(engine, options)) return;
  FunctionEvaluator evaluator(functions);
  // Set once, since the parameters are the same for all the rows that the callback is asked for.
  evaluator.SetParameters(b);
  const TermList& lhs = options.variables.lhs;
  ListPredictedValues(
      engine, options,
      {.dependent = lhs.empty() ? std::nullopt : std::optional<Term>(lhs.front()),
       .inputs = functions.variables(),
       .predict =
           [&](const ListedObservation& observation) {
             const Outcome f = evaluator.EvaluateFunction(observation.x, {.row = observation.row});
             // A row where the function fails is marked as missing, and the listing goes on.
             if (!f.ok()) return Prediction{.status = Prediction::Status::MissingData};
             return Prediction{.predicted = f.value, .fourth = f.value, .fifth = std::nullopt};
           },
       .last_headings = "   Function"});
}

// What the integrals of the function were taken over.
void AddIntegrationBanner(ReportLines& lines, const ModelOptions& options,
                          const UserFunctionSetup& setup) {
  const RandomPart& random = setup.specification.random;
  const std::string stars(50, '*');
  lines.AddText("");
  lines.AddText(stars);
  // Read without a test: the caller must make sure that the setup has an integration.
  switch (*setup.integration) {
    case IntegrationKind::Laguerre:
    case IntegrationKind::Hermite:
      // The names are padded to the eight characters of A8, so that the closing star stays in its
      // column.
      lines.AddLine("('* ',A8,' quadrature with ',I3,' nodes (points)    *')",
                    setup.integration == IntegrationKind::Laguerre ? "Laguerre" : "Hermite ",
                    random.rule.size());
      break;
    case IntegrationKind::Simulation:
      lines.AddLine("('* Integration by simulation using ',I4,' draws.   *')", random.draws);
      break;
    case IntegrationKind::CorrelatedSimulation:
      lines.AddText("* Simulated Maximum Likelihood Estimation        *");
      lines.AddLine("('* Simulation over',I2,' variables,',I4,' draws ',8X,'*')",
                    random.components.size(), random.draws);
      if (random.source == RandomPart::Draws::Halton) {
        lines.AddText("* Draws are generated by Halton sequences.       *");
      }
      if (random.first_correlation && options.heterogeneity.correlated) {
        lines.AddText("* Heterogeneity variables are freely correlated  *");
      }
      break;
  }
  lines.AddText(stars);
}

}  // namespace

void RunUserOptimization(Engine& engine, const ModelOptions& options) {
  // The last argument asks for the text of ;Fcn= and not for the numbered functions.
  FitUserFunction(engine, options, SetUpUserFunctions(engine, options, false));
}

// Takes a finished setup, so the fit does not depend on how the functions and start values were
// read. The order inside matters: the moment weights need the data, the search needs the weights,
// and the covariance needs the final evaluation.
void FitUserFunction(Engine& engine, const ModelOptions& options, const UserFunctionSetup& setup) {
  const UserModelOptions& user = *options.user_model;
  const bool by_group = options.panel.periods.given();
  // Must outlive the data and the criterion below, because the gathered data hold a pointer to it.
  const UserFunctions functions(engine, setup.specification);
  if (user.evaluate_only) return EvaluateFunction(engine, options, functions, setup);

  const UserModelData data = GatherUserModelData(engine, options, functions, 1, by_group);
  const bool has_lhs = !data.sample.lhs.empty();
  const bool has_instruments = !data.sample.z.empty();
  // The search always minimizes, so a maximum of f is found as the minimum of -f.
  const double sign = user.maximize ? -1.0 : 1.0;
  // Instruments come before a dependent variable: with both ;Inst and ;Lhs the criterion is the
  // quadratic form in the moments.
  const UserCriterionForm form = has_instruments ? UserCriterionForm::Moments
                                 : has_lhs       ? UserCriterionForm::LeastSquares
                                                 : UserCriterionForm::Sum;
  // The covariance is that of the criterion, White's with ;Het where there are residuals; the lags
  // of the ;Pds of NLSQ are those of the moments of instruments.
  if (options.covariance.robust) WarnNotApplied(engine, ";Robust");
  if (form == UserCriterionForm::Sum && options.heterogeneity.requested) {
    WarnNotApplied(engine, ";Het without ;Lhs");
  }
  if (!has_instruments && user.moment_lags) WarnNotApplied(engine, ";Pds without ;Inst");
  UserModelCriterion full(data, form, sign);
  full.SetRobust(options.heterogeneity.requested);
  // Fewer moments than parameters identify nothing.
  if (has_instruments && data.sample.z.size() < setup.specification.labels.size()) {
    Fail(engine, Message::InstrumentsInsufficient);
  }
  // These weights stay in force unless lags were given for the moments, in which case the GMM
  // weights replace them.
  if (has_instruments) full.SetMomentWeights(InstrumentWeights(engine, data));
  // GMM: the moments are weighted by the inverse of their covariance at the start values.
  std::optional<MomentWeights> gmm;
  if (has_instruments && user.moment_lags) {
    std::vector<Vector> residuals;
    try {
      // The residuals are taken at the start values and the weights are not updated during the
      // search, so the start values matter for the weighting.
      residuals = full.Residuals(setup.start);
    } catch (const NotComputable&) {
      Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
    }
    gmm = GmmWeights(engine, data, residuals, *user.moment_lags);
    full.SetMomentWeights(gmm->weights);
  }
  // False also when GMM fell back to the instrument weights. Those do not hold the variance of the
  // residuals, so the covariance must then still be scaled by it.
  const bool efficient = gmm && !gmm->of_instruments_only;

  // ;Fix with no list keeps the Hessian's inverse, unscaled, as the covariance: not built.
  if (options.parameters.fix_unlisted) WarnNotApplied(engine, ";Fix without a list");
  // `fixed.map` converts between the full and the free parameters, and `fixed.fixed` marks the
  // held ones. Vectors of the two lengths must not be mixed below.
  const FixedParameters fixed =
      ReadFixedParameters(engine, options.parameters.fix, setup.specification, setup.start);
  // The search sees only the free parameters. With (1, 2, 3) and the second one fixed, it works on
  // (1, 3).
  const RestrictedCriterion criterion(full, fixed.map);
  const EstimationSettings& settings = options.settings;
  // Least squares goes to Gauss and Newton by default and when Newton is asked for; another chosen
  // algorithm, or another form of the criterion, goes to the general optimizer.
  const bool gauss_newton =
      form == UserCriterionForm::LeastSquares &&
      (!options.method.algorithm_chosen || options.method.algorithm == Algorithm::Newton);
  // Without a search, the rest of the function works at the start values.
  const bool iterate = settings.maximum_iterations > 0 && !fixed.all;

  if (!fixed.all) {
    PrintTitle(engine, gauss_newton ? "Nonlinear Least Squares Regression"
                                    : "Nonlinear Function Optimization");
  }

  UserFit fit{.b = setup.start};
  if (iterate) {
    std::optional<GaussNewtonResult> least_squares;
    if (gauss_newton) {
      // J'r''(v) of the free parameters, with r = y - f.
      const ResidualCurvature curvature = [&](VectorView b, VectorView v) -> Vector {
        // No curvature is offered for a panel; an empty vector is also the answer where the
        // function cannot be computed.
        if (by_group) return {};
        const Vector at = fixed.map.ExpandFreeParameters(b);
        try {
          // The step is expanded by taking the difference of two expanded points, which leaves 0
          // at the fixed parameters: free steps (0.1, 0.2) around a fixed second one become (0.1,
          // 0, 0.2).
          const Vector c = full.CurvatureAlong(at, fixed.map.ExpandFreeParameters(b + v) - at);
          return fixed.map.ReduceDerivatives({.gradient = c}).gradient;
        } catch (const NotComputable&) {
          return {};
        }
      };
      least_squares = RunGaussNewton(
          engine, criterion, fixed.map.ReduceToFreeParameters(setup.start), settings, curvature);
      if (least_squares->ending == GaussNewtonEnding::Failed) {
        engine.out().WriteOutputLine("Switching to BFGS algorithm");
        // Dropping the result sends the fit into the general optimizer below, which begins again
        // at the start values and not where Gauss and Newton stopped.
        least_squares.reset();
      }
    }
    if (least_squares) {
      fit.b = fixed.map.ExpandFreeParameters(least_squares->b);
      fit.iterations = least_squares->iterations;
      // A failed run was dropped above, so what has not converged here has run out of iterations.
      fit.exit = least_squares->ending == GaussNewtonEnding::Converged ? ExitStatus::Converged
                                                                       : ExitStatus::IterationLimit;
    } else {
      const Minimum minimum =
          OptimizeModelFunction(engine, criterion, fixed.map.ReduceToFreeParameters(setup.start),
                                ChosenMethod(options, SearchMethod::Bfgs), settings);
      fit.b = fixed.map.ExpandFreeParameters(minimum.parameters);
      fit.iterations = minimum.iterations;
      fit.exit = minimum.exit_status();
    }
  }

  // The final evaluation, with the derivatives of every parameter.
  try {
    // Uses the full criterion, not the restricted one, so that the derivatives have a place for
    // the fixed parameters as well. The searches' results are not reused.
    fit.sums = full.Sums(fit.b, true);
  } catch (const NotComputable&) {
    Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
  }
  fit.at = full.Combine(fit.sums, true);

  const EstimationSample& sample = data.sample;
  const size_t n = sample.size();
  const size_t k = setup.specification.labels.size();
  const size_t free_count = fixed.map.free_count();
  const double dfc = options.covariance.degrees_of_freedom_correction ? 1.0 : 0.0;
  const double sum_of_squares = fit.sums.squares;
  // Weights left as given (;Wts=w,N) count as frequencies, as in least squares.
  const double observations =
      options.weights.unscaled ? sample.SumOfWeights() : static_cast<double>(n);
  const double residual_degrees = observations - dfc * static_cast<double>(free_count);
  // With 100 observations, 3 free parameters and a sum of squares of 194, the variance is 194 / 97
  // = 2 with the correction and 1.94 without it. If no degrees of freedom are left it is 0, which
  // avoids a division by zero or a negative variance.
  const double variance = residual_degrees > 0 ? sum_of_squares / residual_degrees : 0.0;

  // The covariance of the free parameters: that of Gauss and Newton, s^2 (D'D)^-1, for least
  // squares; of the quadratic form, s^2 (D'Z (Z'Z)^-1 Z'D)^-1, with instruments; the inverse of the
  // outer product of the derivatives for a sum.
  SymmetricMatrix covariance(k);
  // A single observation, or a function that reads no data, gives no sampling variation to
  // estimate, so its covariance is not computed.
  const bool has_data = n > 1 && data.reads_data;
  std::optional<double> lm_statistic;
  // The covariance keeps its initial state after a search that did not converge.
  if (has_data && (fit.exit == ExitStatus::Converged || !iterate)) {
    // The fixed rows and columns are taken out before inverting, and put back at the end by
    // Expanded.
    const SymmetricMatrix curvature = FreeBlock(fit.at.curvature, fixed.fixed);
    if (form == UserCriterionForm::LeastSquares) {
      RequireInfluence(engine, curvature, FreeParameters(fit.b, fixed.fixed), sum_of_squares);
    }
    SymmetricMatrix inverse = InvertOrFail(engine, curvature);
    // With no iterations the statistic g'H^-1 g tests the start values. It has to be computed
    // here, before the inverse is scaled or turned into a sandwich below. With one parameter, g =
    // 2, an inverse of 0.5 and a variance of 2, it is 2 / 2 = 1; for a sum it would be 2.
    if (settings.maximum_iterations == 0) {
      Vector g;
      for (size_t p = 0; p < k; ++p) {
        // Only the free entries, to match the order and size of the inverse.
        if (!fixed.fixed[p]) g.push_back(fit.at.gradient[p]);
      }
      // The weights of GMM hold the scale of the moments, as a sum's curvature holds its own.
      lm_statistic = QuadraticForm(inverse, g) /
                     (form == UserCriterionForm::Sum || efficient ? 1.0 : variance);
    }
    // For a sum the inverse is already the covariance, so none of the scalings below apply.
    if (form != UserCriterionForm::Sum) {
      // Clusters come before ;Het: with both, least squares uses the cluster form.
      if (sample.clusters && form == UserCriterionForm::LeastSquares) {
        // The clusters' sums of the scores e d, with (D'D)^-1 on both sides.
        UserModelCriterion::Scores scores;
        try {
          scores = full.ObservationScores(fit.b);
        } catch (const NotComputable&) {
          Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
        }
        const SymmetricMatrix meat =
            ClusterMeat(scores.derivatives, scores.residuals, *sample.clusters);
        // No variance is multiplied in, because the scores already contain the residuals.
        inverse = SandwichProduct(inverse, FreeBlock(meat, fixed.fixed));
      } else if (options.heterogeneity.requested) {
        // White's estimator: the middle is the sum of e^2 d d', or with instruments the moments'
        // e^2 z z' carried through the derivatives of all q of them.
        SymmetricMatrix middle = FreeBlock(fit.sums.robust, fixed.fixed);
        // With instruments the robust sum is indexed by moments, not by parameters, so it must be
        // carried over before fixed parameters can be dropped. For 3 parameters and 5 instruments
        // `a` is 3 by 5, and the product is 3 by 3.
        if (form == UserCriterionForm::Moments) {
          const Matrix a = fit.sums.moment_derivatives * full.moment_weights().ToFull();
          middle = FreeBlock(SandwichProduct(a, fit.sums.robust), fixed.fixed);
        }
        inverse = SandwichProduct(inverse, middle);
      } else if (!efficient) {
        // The variance is left out for efficient GMM, whose weights already contain the residuals'
        // scale; using it again would count it twice.
        inverse *= variance;
      }
    }
    covariance = Expanded(inverse, fixed.fixed);
  }

  // The report.
  ModelReport report;
  const std::vector<ParameterName> names = ParameterNames(setup.specification);
  if (!has_lhs) {
    // The function summed, or with instruments the residual itself, whose criterion is shown.
    const double value = form == UserCriterionForm::Sum ? fit.sums.value : -fit.at.value;
    Fit summary_fit{.estimates = fit.b,
                    .covariance = covariance,
                    .free_count = free_count,
                    .log_likelihood = value,
                    .exit = fit.exit,
                    .iterations = fit.iterations,
                    .lm_statistic = lm_statistic};
    std::vector<std::string> notes;
    if (by_group) {
      notes.push_back("User function defined for panel data");
      const GroupLayout& groups = sample.groups;
      notes.push_back(options.panel.periods.variable
                          ? format::Text("(I5,' individuals. Group size in ',A8)", groups.size(),
                                         TermName(engine.data(), *options.panel.periods.variable))
                          : format::Text("(I5,' individuals. Group size is ',I6)", groups.size(),
                                         options.panel.periods.size));
    }
    report = LikelihoodReport(
        engine, options, sample, summary_fit,
        {.title = has_instruments ? "Instrumental Variables (NLIV)" : "User Defined Optimization",
         .notes = notes,
         .is_criterion = true});
    // The report was given the criterion with its sign turned when there are instruments; the
    // scalar gets it back as it is. A criterion of 3.5 is passed as -3.5 and stored in LOGL as
    // 3.5.
    report.scalars.logl = form == UserCriterionForm::Sum ? fit.sums.value : fit.at.value;
  } else {
    RegressionSummary summary = RegressionSummary::Of(sample, free_count, sum_of_squares);
    summary.title = has_instruments ? "Instrumental Variables (NLIV)" : "User Defined Optimization";
    summary.kind = has_instruments ? LeastSquaresKind::TwoStage : LeastSquaresKind::Nonlinear;
    // The function is an arbitrary expression, so no parameter of it is taken to be a constant
    // term.
    summary.has_constant = false;
    summary.s = std::sqrt(variance);
    // The normal log-likelihood at s: 100 observations with s = 1 give -141.89. An s of 0 gives 0,
    // as its logarithm does not exist.
    summary.log_likelihood =
        summary.s > 0 ? -observations * (std::log(summary.s) + 1.41893853) : 0.0;
    summary.white_covariance = options.heterogeneity.requested;
    if (!has_lhs) summary.sample.dependent = "Function";
    report = RegressionReport(engine, options, sample, summary, fit.b, covariance);
    // The free parameters are subtracted here whether or not the variance was corrected for them:
    // 100 observations and 3 parameters give 97 in both cases.
    report.scalars.degfrdm = observations - static_cast<double>(free_count);
    report.scalars.exitcode = fit.exit;
    if (sample.clusters && form == UserCriterionForm::LeastSquares) {
      report.table.clusters = sample.clusters->summary;
    }
    // As for every optimisation of a user function, LOGL keeps the criterion: here half the sum of
    // squares, or the quadratic form in the moments.
    report.scalars.logl = fit.at.value;
    if (lm_statistic) report.scalars.others.push_back({"LMSTAT", *lm_statistic});
  }
  // Tests `gmm` and not `efficient`, so the box also appears when the weights fell back to those
  // of the instruments.
  if (gmm) {
    report.box = GmmBox(*gmm, {.has_lhs = has_lhs,
                               .criterion = 2 * fit.at.value,
                               .sum_of_squares = sum_of_squares,
                               .moments = data.sample.z.size(),
                               .parameters = free_count,
                               .observations = n});
  }
  // From here on the settings are common to both kinds of report. They must follow the branches
  // above, which assign the whole report and would wipe them out.
  report.table.layout.blocks = {{"", names}};
  report.table.linear_observations.reset();
  report.short_name = "UserMini";
  // One entry per label, fixed parameters included, and so possibly far from zero at a held one
  // even after convergence.
  report.third_matrix = NamedMatrix{"GRADIENT", Matrix(k, 1, fit.at.gradient)};
  report.fitted = FittedModel{.record = {.kind = PredictionKind::UserFunction}};
  if (lm_statistic) {
    report.below_box.AddLine("('LM statistic computed at start values = ',F11.4)", *lm_statistic);
  }
  if (setup.integration) AddIntegrationBanner(report.below_box, options, setup);
  if (fit.exit != ExitStatus::Converged && iterate) {
    report.below_box.AddText("Estimation did not converge. The covariance matrix is not computed.");
  }
  ReportAndStore(engine, options, report);
  // Uses the final estimates, or the start values when no search was run.
  ListUserFunction(engine, options, functions, fit.b);
}

}  // namespace rorode
