/*
 * Fits several user-written functions at once, either as a nonlinear equation system or as moment
 * equations for GMM, and reports the result. RunUserSystem checks the options, gathers the data
 * and builds one criterion, whose weights are replaced between estimations. Each estimation runs
 * in the space of the free parameters and returns a vector of full length. For a system, the
 * residual covariance at one set of estimates weighs the next, so weights have to be set before
 * the estimation or the final sums that use them. The last weights also enter the covariance
 * matrix, the test statistics and the printed box.
 */
#include "user_models/user_systems.h"

#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/system_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "criteria/parameter_map.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/results_box.h"
#include "matrix/display.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "user_models/gauss_newton.h"
#include "user_models/user_fit.h"
#include "user_models/user_model_data.h"
#include "user_models/user_optimization.h"

namespace rorode {
namespace {
// Bounds the rounds of re-weighting by the residual covariance; the loop also stops when the
// squared length of the change in the estimates is at most kLeastChangeOverS, a length of about
// 3.2e-8.
constexpr size_t kMostIterationsOverS = 10;
constexpr double kLeastChangeOverS = 1e-15;
// Both limits apply to GMM with lags. The weight matrix has the order equations times instruments:
// 4 equations with 50 instruments make 200 moments and pass, 51 instruments make 204 and are
// refused. At 200 moments the second limit admits up to 65 parameters, since 65 * 200 = 13,000.
constexpr size_t kMostInstrumentMoments = 200;
constexpr size_t kMostInstrumentProducts = 13'000;
constexpr size_t kEquationBoxWidth = 72;

// ;Sigma=: the weights between the equations.
struct SigmaChoice {
  // Estimated is what an absent option gives. Identity skips the re-weighting by residuals
  // altogether, and Diagonal keeps the variances of the residuals but drops their covariances.
  enum class Kind { Estimated, Identity, Diagonal, Given };
  Kind kind = Kind::Estimated;
  // Filled, like the name, for Given alone; for the other kinds it stays empty and must not be
  // used as weights.
  SymmetricMatrix given;
  std::string name;
};

SigmaChoice ReadSigma(Engine& engine, const OptionText& text, size_t equations) {
  using enum SigmaChoice::Kind;
  if (!text) return {};
  // Blanks are squeezed out and the case raised before the cut to 18 characters, so the comparison
  // and the lookup both see the normalized name.
  const std::string value = UpperCaseText(SqueezeBlanks(*text)).substr(0, 18);
  if (value == "I") return {.kind = Identity};
  if (value == "D") return {.kind = Diagonal};
  const std::optional<MatrixId> id = LookupName(engine, engine.matrices(), value);
  if (!id) Fail(engine, Message::NonlinearSigmaUnknown);
  const Matrix& given = engine.matrices()[*id];
  if (given.rows() != equations || given.columns() != equations) {
    Fail(engine, Message::NonlinearSigmaDimensions);
  }
  return {.kind = Given, .given = SymmetricPart(given), .name = value};
}

// Turns a covariance between equations into weights. A matrix that cannot be inverted ends the
// command, so the caller can use the result unchecked.
SymmetricMatrix InvertSigma(Engine& engine, const SymmetricMatrix& sigma) {
  std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(sigma);
  if (!inverse) {
    Fail(engine, Message::NonlinearSigmaNotPositiveDefinite, ExitStatus::SingularCovariance);
  }
  return std::move(*inverse);
}

// Estimate fills b with the free parameters alone; the estimate lambda in RunUserSystem expands it
// to all of them. The defaults describe a run without iterations, which counts as converged.
struct Pass {
  Vector b;
  ExitStatus exit = ExitStatus::Converged;
  size_t iterations = 0;
};

// One estimation at the weights of the moment: by Gauss-Newton, or by the optimizer of ;Alg.
Pass Estimate(Engine& engine, const ModelOptions& options, const Criterion& criterion,
              Vector start) {
  const EstimationSettings& settings = options.settings;
  // With no iterations allowed the start values are the estimates and the exit stays Converged, so
  // the caller still computes a covariance and can report a test at the start values.
  if (settings.maximum_iterations == 0) return {std::move(start)};
  // Gauss-Newton runs both when no algorithm was chosen and when Newton was. The start vector is
  // not moved into the call, because BFGS needs it if Gauss-Newton fails.
  if (!options.method.algorithm_chosen || options.method.algorithm == Algorithm::Newton) {
    GaussNewtonResult least_squares = RunGaussNewton(engine, criterion, start, settings);
    if (least_squares.ending != GaussNewtonEnding::Failed) {
      // An ending that is neither Failed nor Converged is reported as the iteration limit; its
      // estimates are kept and BFGS is not tried.
      return {std::move(least_squares.b),
              least_squares.ending == GaussNewtonEnding::Converged ? ExitStatus::Converged
                                                                   : ExitStatus::IterationLimit,
              least_squares.iterations};
    }
    engine.out().WriteOutputLine("Switching to BFGS algorithm");
  }
  const Minimum minimum = OptimizeModelFunction(
      engine, criterion, std::move(start), ChosenMethod(options, SearchMethod::Bfgs), settings);
  return {minimum.parameters, minimum.exit_status(), minimum.iterations};
}

SymmetricMatrix DiagonalOf(const SymmetricMatrix& a) { return DiagonalMatrix(Diagonal(a)); }

// The means, standard deviations and covariance of the dependent variables.
struct DependentMoments {
  Vector means;
  SymmetricMatrix covariance;  // divisor n - 1
};

// Takes two passes over the observations: the means must be complete before the deviations from
// them are accumulated. Both use the observation weights, and n is the sum of the weights, not the
// count of rows.
DependentMoments MomentsOf(const EstimationSample& sample) {
  const size_t m = sample.lhs.size();
  DependentMoments moments{Vector(m), SymmetricMatrix(m)};
  const double n = sample.SumOfWeights();
  for (size_t j = 0; j < m; ++j) moments.means[j] = sample.Mean(sample.lhs[j].values());
  Vector y(m);
  for (size_t i = 0; i < sample.size(); ++i) {
    for (size_t j = 0; j < m; ++j) y[j] = sample.lhs[j][i] - moments.means[j];
    AddOuterProduct(moments.covariance, sample.weight(i), y);
  }
  // The divisor n - 1 differs from that of the residual covariance, which is n; users of both must
  // convert between them.
  moments.covariance *= 1 / (n - 1);
  return moments;
}

// Expects at least one dependent variable, and a residual covariance with divisor n whose order
// follows that of the dependent variables.
void PrintEquationSummary(Engine& engine, const EstimationSample& sample,
                          const SymmetricMatrix& residual_covariance) {
  const DependentMoments moments = MomentsOf(sample);
  const double n = sample.SumOfWeights();
  ReportLines box = ReportLines::StartFramedBox(0, kEquationBoxWidth);
  box.AddLine(
      "('__ Equation',3X,'Mean of LHS',3X,'S.D. of LHS',3X,'R-squared',3X,'Sum of squares')");
  for (size_t j = 0; j < sample.lhs.size(); ++j) {
    const double sd = std::sqrt(moments.covariance(j, j));
    // Multiplying by n undoes the divisor of the residual covariance. With a residual variance of
    // 0.5, n = 101 and a standard deviation of 1, the sum of squares is 50.5 and R-squared is 1 -
    // 50.5 / 100 = 0.495.
    const double squares = residual_covariance(j, j) * n;
    box.AddLine("(I2,1X,A8,2F14.6,F12.6,D17.10)", j + 1, ShortName(sample.lhs[j].name()),
                moments.means[j], sd, 1 - squares / ((n - 1) * sd * sd), squares);
  }
  box.AddText("Note, R-squared can be negative if not using unconstrained OLS.");
  box.AddBoxRule();
  engine.out().FlushReportLines(box);
}

}  // namespace

// Runs in stages: checks, data, first estimation, re-weighting, final sums, covariance, report.
// The moments_only flag separates GMME from the equation system at nearly every stage, so a change
// to shared code has to hold for both.
void RunUserSystem(Engine& engine, const ModelOptions& options) {
  using enum SigmaChoice::Kind;
  const bool moments_only = options.code == ModelCode::Gmm;
  UserFunctionSetup setup = SetUpUserFunctions(engine, options, true);
  const size_t m = setup.equations;
  const size_t k = setup.specification.labels.size();
  const bool lags_nothing = (moments_only || options.variables.rh2.empty()) && options.Find("PDS");
  // A single moment equation stays here, since its criterion is a mean and not a sum of squares. A
  // single equation of a system is handed over with the setup already made, so the functions are
  // not set up twice.
  if (m == 1 && !moments_only) {
    // One equation is that of NLSQ, whose ;Pds lags the moments of instruments alone.
    if (lags_nothing) WarnNotApplied(engine, ";Pds");
    setup.specification.main_function = 0;
    return FitUserFunction(engine, options, setup);
  }
  if (!options.variables.lhs.empty() && options.variables.lhs.size() != m) {
    Fail(engine, Message::NonlinearSystemLhsCount);
  }
  // ;Fix with no list keeps the Hessian's inverse, unscaled, as the covariance: not built.
  if (options.parameters.fix_unlisted) WarnNotApplied(engine, ";Fix without a list");
  // ;Fix holds parameters at their start values; the others are estimated.
  const FixedParameters fixed =
      ReadFixedParameters(engine, options.parameters.fix, setup.specification, setup.start);
  const size_t free_count = fixed.map.free_count();
  // Equality is allowed: as many equations as free parameters leaves zero degrees of freedom. This
  // check also keeps the unsigned subtraction m - free_count further down from wrapping around.
  if (moments_only && m < free_count) {
    Fail(engine, Message::GmmUnidentified, "GMM estimator unidentified: NPARM > # equations.");
  }
  // The lags of ;Pds are those of the moments of instruments, which GMME does not take.
  if (moments_only && !options.variables.rh2.empty()) WarnNotApplied(engine, ";Inst");
  if (lags_nothing) WarnNotApplied(engine, ";Pds");
  if (!moments_only) {
    if (options.covariance.robust) WarnNotApplied(engine, ";Robust");
    if (options.heterogeneity.requested) WarnNotApplied(engine, ";Het");
    if (options.covariance.cluster.given() || options.covariance.cluster_switch) {
      WarnNotApplied(engine, ";Cluster");
    }
  }
  const SigmaChoice sigma = ReadSigma(engine, options.system->sigma, m);
  const UserFunctions functions(engine, setup.specification);
  UserModelData data = GatherUserModelData(engine, options, functions, m, false);
  // Emptying the instruments makes q zero, so the checks and choices below that depend on q treat
  // GMME as having none.
  if (moments_only) data.sample.z.clear();
  const size_t q = data.sample.z.size();
  // ;Pds with instruments: GMM, whose moments e(j) z are weighted by the inverse of their
  // covariance, with as many lags as ;Pds gives.
  const std::optional<size_t> lags =
      q > 0 && !moments_only ? options.user_model->moment_lags : std::nullopt;
  // The weights of GMM are a matrix of the order of the moments.
  if (lags && (m * q > kMostInstrumentMoments || k * m * q > kMostInstrumentProducts)) {
    Fail(engine, Message::ModelTooLarge);
  }
  // Every pair of equation and instrument is one moment, and there must be at least as many as
  // free parameters: 2 equations with 3 instruments support up to 6. Fixed parameters do not
  // count.
  if (q > 0 && m * q < free_count) Fail(engine, Message::InstrumentsInsufficient);
  const bool has_lhs = !data.sample.lhs.empty();
  // Means serves GMME, Moments a system with instruments and System one without. This choice also
  // decides whether the weighting loop may run for more than one round.
  const UserCriterionForm form = moments_only ? UserCriterionForm::Means
                                 : q > 0      ? UserCriterionForm::Moments
                                              : UserCriterionForm::System;
  UserModelCriterion criterion(data, form);
  if (form == UserCriterionForm::Moments)
    criterion.SetMomentWeights(InstrumentWeights(engine, data));
  // Each estimation of GMM weighs the moments at the estimates that it starts from.
  std::optional<MomentWeights> gmm;
  // Dereferences lags, so it may be called only when they are set. It evaluates the residuals at
  // b, and passes on whether the previous weights rested on the instruments alone, which is false
  // at the first call.
  const auto weigh_moments = [&](VectorView b) {
    std::vector<Vector> residuals;
    try {
      residuals = criterion.Residuals(b);
    } catch (const NotComputable&) {
      Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
    }
    gmm = GmmWeights(engine, data, residuals, *lags, gmm && gmm->of_instruments_only);
    criterion.SetMomentWeights(gmm->weights);
  };
  if (moments_only) {
    // The weights of the moments are ;Sigma as it is given.
    criterion.SetMomentWeights(sigma.kind == Given ? sigma.given : SymmetricMatrix::Identity(m));
  } else if (sigma.kind == Given) {
    // For a system the given matrix is a covariance and is inverted into weights, whereas GMME
    // above takes it as the weights themselves.
    criterion.SetSystemWeights(InvertSigma(engine, sigma.given));
  }

  // With every parameter fixed the criterion is only evaluated at the start values.
  const bool iterate = options.settings.maximum_iterations > 0 && !fixed.all;
  const RestrictedCriterion restricted(criterion, fixed.map);
  // Takes and returns vectors of all k parameters, so the code outside it never handles the
  // reduced vector. Without iterations it returns its argument with the exit Converged.
  const auto estimate = [&](VectorView from) {
    if (!iterate) return Pass{Vector(from.begin(), from.end())};
    Pass pass = Estimate(engine, options, restricted, fixed.map.ReduceToFreeParameters(from));
    pass.b = fixed.map.ExpandFreeParameters(pass.b);
    return pass;
  };
  if (!fixed.all) PrintTitle(engine, "Nonlinear Function Optimization");
  // GMM needs its weights before the first estimation, so they come from the residuals at the
  // start values.
  if (lags) weigh_moments(setup.start);
  Pass pass = estimate(setup.start);

  // Each estimation of the system gives the covariance of its residuals, whose inverse weighs the
  // next: once without instruments and for GMM (whose moments are weighed again), until the
  // estimates settle with instruments.
  // ;2Step weighs three-stage least squares once by the residual covariance of the first fit.
  const size_t most_iterations_over_s =
      options.covariance.two_step ? size_t{1} : kMostIterationsOverS;
  size_t iterations_over_s = 0;
  // The divisor is the sum of the weights, with no correction for the number of parameters.
  const auto residual_covariance = [&](VectorView b) {
    try {
      const UserModelSums sums = criterion.Sums(b, false);
      return sums.residual_products / sums.weights;
    } catch (const NotComputable&) {
      Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
    }
  };
  // Skipped for Identity, whose weights do not depend on the residuals, and after an estimation
  // that did not converge, whose residuals would give unreliable weights.
  if (!moments_only && sigma.kind != Identity && pass.exit == ExitStatus::Converged) {
    for (;;) {
      SymmetricMatrix s = residual_covariance(pass.b);
      if (sigma.kind == Diagonal) s = DiagonalOf(s);
      // Set before the test of iterate, so that even a run without iterations computes its final
      // sums and covariance at the weights estimated from the start values.
      criterion.SetSystemWeights(InvertSigma(engine, s));
      if (!iterate) break;
      ++iterations_over_s;
      // Must precede the next estimation and follow the new system weights; both sets of weights
      // then refer to the same estimates.
      if (lags) weigh_moments(pass.b);
      const Vector previous = pass.b;
      {
        // The inner braces end the silence before the progress line below is written; without them
        // that line would be suppressed too.
        const auto quiet = engine.out().Silence(true);
        pass = estimate(pass.b);
      }
      // Further rounds are for instruments with an estimated covariance and no lags. Other cases
      // leave after one re-weighted estimation, so for them the iteration count is 1.
      if (form != UserCriterionForm::Moments || sigma.kind != Estimated || lags) break;
      const Vector change = pass.b - previous;
      const double squared_change = Dot(change, change);
      // The floor keeps the logarithm finite when the determinant rounds to zero or below: the
      // smallest value shown is about -708.4.
      const double log_determinant =
          std::log(std::max(MatrixDeterminant(s.ToFull()), std::numeric_limits<double>::min()));
      engine.out().Line("('Iteration=',I3,', log|S|=',F14.7,', ||db||=',F14.7)", iterations_over_s,
                        log_determinant, squared_change);
      if (squared_change <= kLeastChangeOverS || iterations_over_s >= most_iterations_over_s ||
          pass.exit != ExitStatus::Converged) {
        break;
      }
    }
  }

  UserModelSums sums;
  try {
    // Evaluated afresh with derivatives, because the last estimation moved the parameters after
    // the weights were set. The reported residual covariance therefore belongs to the final
    // estimates, not to those behind the weights.
    sums = criterion.Sums(pass.b, true);
  } catch (const NotComputable&) {
    Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
  }
  const CriterionValue at = criterion.Combine(sums, true);
  const SymmetricMatrix residuals = sums.residual_products / sums.weights;

  SymmetricMatrix covariance(k);
  std::optional<double> lm_statistic;
  const bool efficient = gmm && !gmm->of_instruments_only;
  const bool converged = pass.exit == ExitStatus::Converged || !iterate;
  double pooled_variance = 0;
  // The average of the residual variances over the equations: variances of 2 and 4 give 3.
  for (size_t j = 0; j < m; ++j) pooled_variance += residuals(j, j) / static_cast<double>(m);
  SymmetricMatrix moment_covariance;
  if (moments_only) {
    // The sandwich (G W G')^-1 G W S W G' (G W G')^-1 of the means of the moments, with S the
    // covariance of the means.
    moment_covariance = sums.residual_products / (sums.weights * sums.weights);
    if (converged) {
      // Of the free parameters, whose rows of G these are.
      const Matrix g = sums.moment_derivatives / sums.weights;
      const Matrix a = g * criterion.moment_weights();
      // Fixed parameters are removed before the inversion, as their rows could make the matrix
      // singular. Expanded then restores the order k, so that the covariance lines up with the
      // parameter names.
      const std::optional<SymmetricMatrix> bread =
          InvertSymmetricMatrix(FreeBlock(SymmetricPart(a * Transpose(g)), fixed.fixed));
      if (!bread) {
        Fail(engine, Message::GmmCovarianceSingular, ExitStatus::SingularCovariance);
      }
      covariance = Expanded(
          SandwichProduct(*bread, FreeBlock(SandwichProduct(a, moment_covariance), fixed.fixed)),
          fixed.fixed);
    }
  } else if (converged) {
    SymmetricMatrix inverse = InvertOrFail(engine, FreeBlock(at.curvature, fixed.fixed));
    // The weights of GMM hold the scale of the moments.
    const double scale = sigma.kind == Identity && !efficient ? pooled_variance : 1.0;
    if (gmm && options.settings.maximum_iterations == 0) {
      // Has to come before the inverse is scaled. The statistic is g' H^-1 g / scale with the
      // unscaled inverse; after the multiplication below, the scale would enter the wrong way
      // round. It applies when no iterations were allowed, so pass.b is still the start values.
      lm_statistic = QuadraticForm(inverse, FreeParameters(at.gradient, fixed.fixed)) / scale;
    }
    inverse *= scale;
    covariance = Expanded(inverse, fixed.fixed);
  }

  ModelReport report;
  const double criterion_value = moments_only ? 2 * at.value : at.value;
  Fit fit{.estimates = pass.b,
          .covariance = covariance,
          .free_count = free_count,
          .log_likelihood = -criterion_value,
          .exit = pass.exit,
          .iterations = pass.iterations};
  std::vector<std::string> notes;
  std::string title;
  if (moments_only) {
    title = "User Defined Optimization";
    const size_t degrees = m - free_count;
    // An exactly identified model has nothing to test, and a criterion of at most 1e-4 is taken as
    // zero; both give 1. With 5 equations and 3 free parameters there are 2 degrees of freedom,
    // and a criterion of 5.99 gives about 0.05.
    const double p_value = criterion_value <= 1e-4 || degrees == 0
                               ? 1.0
                               : ChiSquaredPValue(static_cast<double>(degrees), criterion_value);
    notes = {"Generalized Method of Moments Estimator",
             format::Text("('GMM Criterion function',F17.5)", criterion_value),
             format::Text("('Degrees of freedom = #eqn-#parms = ',I4)", degrees),
             format::Text("('Significance level',11X,F10.5)", p_value),
             "Covariance matrix for moments kept as SIGMA"};
  } else if (gmm) {
    // The box of GMM takes the place of the system's.
    title = "Instrumental Variables (NLIV)";
  } else {
    const bool equation_by_equation = sigma.kind == Identity || sigma.kind == Diagonal;
    // Indexes kMethods: 2 is added for weights that link the equations and 1 for instruments.
    // Diagonal with instruments gives 1, \"2S_IV\"; an estimated covariance without them gives 2,
    // \"GLS\".
    const int code = (equation_by_equation ? 0 : 2) + (q > 0 ? 1 : 0);
    constexpr std::string_view kMethods[] = {"OLS  ", "2S_IV", "GLS  ", "3S-IV"};
    title = format::Text("('Nonlinear minimization over',I3,' equations.')", m);
    notes.push_back(
        format::Text("('Disturbances are ',A2,'correlated')", equation_by_equation ? "un" : "  "));
    if (sigma.kind == Identity) {
      notes.push_back(format::Text("('Pooled variance is',F16.7)", pooled_variance));
    }
    const std::string used = sigma.kind == Identity   ? "s-sqrd*I"
                             : sigma.kind == Diagonal ? "Diagonal"
                             : sigma.kind == Given    ? ShortName(sigma.name)
                                                      : "(1/N)E'E";
    notes.push_back(format::Text("('Covariance matrix used is ',A8)", used));
    notes.push_back(format::Text("('Number of iterations over S is',I6)", iterations_over_s));
    notes.push_back(format::Text("('Used ',A12,'equation nonlinear ',A5,'.')",
                                 equation_by_equation ? "equation by " : "multiple    ",
                                 kMethods[code]));
    if (data.sample.lhs.size() > 1) {
      const DependentMoments moments = MomentsOf(data.sample);
      // A singular residual covariance just omits the McElroy note; it does not end the command,
      // since the estimates stand without it.
      const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(residuals);
      if (inverse) {
        const double n = data.sample.SumOfWeights();
        double sum = 0;
        for (size_t i = 0; i < m; ++i) {
          for (size_t j = 0; j < m; ++j) sum += (*inverse)(i, j) * moments.covariance(i, j);
        }
        // The factor (n - 1) / n brings the covariance of the dependent variables to the divisor n
        // of the residuals. With m = 2, a sum of 8 and n = 101 this is 1 - 2 / 7.92, about 0.747.
        notes.push_back(format::Text("('McElroy R-squared for the system =',F8.5)",
                                     1 - static_cast<double>(m) / (sum * (n - 1) / n)));
      }
    }
  }
  // The results of a system are named for all its equations.
  SampleSummary named = SampleSummary::Of(data.sample);
  if (!moments_only) named.dependent = "MultEqns";
  report =
      LikelihoodReport(engine, options, data.sample, fit,
                       {.title = title, .notes = notes, .is_criterion = true, .sample = named});
  if (gmm) {
    report.box = GmmBox(*gmm, {.has_lhs = has_lhs,
                               .criterion = 2 * at.value,
                               .moments = m * q,
                               .parameters = free_count,
                               .observations = data.sample.size(),
                               .tests_moments = efficient});
  }
  report.table.layout.blocks = {{"", ParameterNames(setup.specification)}};
  report.short_name = "UserMini";
  // SIGMA holds the covariance of the moment means for GMME, but the residual covariance for a
  // system, so its scale differs between the two.
  report.third_matrix =
      NamedMatrix{"SIGMA", (moments_only ? moment_covariance : residuals).ToFull()};
  report.fitted = FittedModel{.record = {.kind = PredictionKind::UserFunction}};
  if (lm_statistic) {
    report.scalars.others.push_back({"LMSTAT", *lm_statistic});
    report.below_box.AddLine("('LM statistic computed at start values = ',F11.4)", *lm_statistic);
  }
  if (!converged) {
    report.below_box.AddText("Estimation did not converge. The covariance matrix is not computed.");
  }
  ReportAndStore(engine, options, report);
  // The report comes first, so replicate passes and GMME still get it; what follows is extra
  // output for a system.
  if (moments_only || engine.run().IsReplicatePass()) return;
  if (has_lhs) PrintEquationSummary(engine, data.sample, residuals);
  MatrixLabels labels;
  // Without dependent variables the equations are labelled by number, counted from 1. Rows and
  // columns share the labels because the matrix is symmetric.
  for (size_t j = 0; j < m; ++j) {
    labels.rows.push_back(has_lhs ? ShortName(data.sample.lhs[j].name())
                                  : format::Text("('Eqn_',I2)", j + 1));
  }
  labels.columns = labels.rows;
  engine.out().WriteOutputLine("Covariance matrix SIGMA of moments for GMM");
  DisplayChoiceCrossTabulation(engine, residuals.ToFull(), "SIGMA", labels,
                               LargeMatrix::AlreadyStored);
}

}  // namespace rorode
