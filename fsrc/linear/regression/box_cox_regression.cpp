/*
 * Estimates a regression in which the dependent variable, leading regressors or both pass through
 * the Box-Cox transform (v^p - 1)/p. ModelOf first merges the two regressor lists into one ordered
 * list, and BoxCoxCommand then carries out the command on that copy of the options. Its Run checks
 * the data, tries plain least squares, fixes or searches the powers, and reports before it turns
 * to effects and predictions. For given powers the rest is a least squares problem, so the grid,
 * the profile search and the final estimates all go through LeastSquaresAt of the likelihood.
 * Coefficients, powers and variance travel in one parameter vector, whose parts are found through
 * the layout of the likelihood.
 */
#include "linear/regression/box_cox_regression.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "likelihoods/linear/box_cox_likelihood.h"
#include "linear/plain_sample.h"
#include "numerics/factorization.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

constexpr double kLargestValue = 1e10;
constexpr double kZeroTheta = 1e-4;

// The options with one list of regressors: the transformed, the others, and last the constant.
struct Model {
  // Says which side is transformed: y alone, the regressors alone, or both with separate powers or
  // a common one.
  BoxCoxForm form = BoxCoxForm::Dependent;
  // How many regressors at the front of the list are transformed. It stays zero when y alone is.
  size_t transformed = 0;
  ModelOptions options;
};

// Suppose rhs is ONE, X1, X2 and rh2 is X3, ONE. Both constants are taken out, transformed becomes
// 2 unless y alone is transformed, and the joined list is X1, X2, X3, ONE. Model codes outside 2
// to 4 leave the form at Dependent.
Model ModelOf(const ModelOptions& given) {
  Model model{.options = given};
  if (const int code = given.model.code; code >= 2 && code <= 4) model.form = BoxCoxForm{code};
  VariableOptions& lists = model.options.variables;
  const auto is_one = [](const Term& term) { return term.is_one(); };
  const size_t constants = std::erase_if(lists.rhs, is_one) + std::erase_if(lists.rh2, is_one);
  // Must stand after the constants are erased and before the lists are joined, since here the size
  // of rhs still marks where the transformed variables end.
  if (model.form != BoxCoxForm::Dependent) model.transformed = lists.rhs.size();
  lists.rhs = Joined(lists.rhs, std::exchange(lists.rh2, {}));
  // However many constants were given, one comes back, and in last place: Reported finds the
  // constant by that position.
  if (constants > 0) lists.rhs.emplace_back(VariableId::One);
  return model;
}

// Minus the log-likelihood as a function of the powers alone. The scale of the other parameters
// changes so fast with these that a search over all of them at once would crawl.
class ProfileLikelihood : public Criterion {
 public:
  explicit ProfileLikelihood(const BoxCoxRegressionLikelihood& full) : full_(full) {}

  // At given powers the other parameters are at their optimum, so the derivatives of the full
  // function in them vanish. The slope of the profile is then just the powers' part of the full
  // gradient, with no chain-rule terms for the coefficients or the variance. The curvature
  // argument is ignored, and no second derivatives are returned.
  CriterionValue Evaluate(VectorView powers, Curvature) const override {
    const std::optional<BoxCoxLeastSquares> fit = full_.LeastSquaresAt(powers);
    // Tells the optimizer that this point has no value, where FitAt would end the command instead.
    if (!fit) throw NotComputable{};
    const Vector gradient =
        NegativeLogLikelihood(full_).Evaluate(fit->parameters, Curvature::None).gradient;
    return {-fit->log_likelihood,
            ToVector(full_.layout().range(BlockRole::Transformation).of(gradient))};
  }

 private:
  // A reference, so the likelihood must outlive this object. In Maximize it is a member of the
  // command, which does.
  const BoxCoxRegressionLikelihood& full_;
};

class BoxCoxCommand {
 public:
  // The model is held by reference and must outlive the command, and its regression options must
  // be set, as they are dereferenced here.
  BoxCoxCommand(Engine& engine, const Model& model)
      : engine_(engine),
        model_(model),
        options_(model.options),
        asked_(*model.options.regression),
        sample_(GatherPlainSample(engine, options_, Weighting::OwnMeaning)),
        w_(options_.weights.variable ? GatherSeries(engine, sample_, *options_.weights.variable)
                                     : Series()),
        likelihood_(sample_, model.form, model.transformed, w_),
        k_(sample_.x.size()) {}

  // Each stage runs under the exit status that its failure should carry. Results are reported and
  // stored first, so the early returns below cost only the extras: the log-likelihood series, the
  // effects and the predictions.
  void Run() {
    FailingWith(ExitStatus::BadStartValues,
                [&] { CheckModelSize(engine_, likelihood_.parameter_count()); });
    FailingWith(ExitStatus::NotComputable, [&] { CheckData(); });
    FailingWith(ExitStatus::SingularCovariance, [&] { ShowLeastSquares(); });
    FailingBeforeResultsWith(engine_, ExitStatus::BadStartValues, [&] {
      const Fit fit = Estimate();
      const BoxCoxPowers powers = likelihood_.PowersOf(PowersIn(fit.estimates));
      ReportAndStore(engine_, options_, Describe(fit, powers));
      if (engine_.run().IsReplicatePass()) return;
      if (options_.log_likelihood_variable) {
        StoreSeries(engine_, sample_, *options_.log_likelihood_variable,
                    LogLikelihoodTermsAt(likelihood_, fit.estimates));
      }
      // A theta of 0.00005 stops here and one of 0.001 goes on. With one common power, a lambda
      // near zero ends here too.
      if (std::abs(powers.theta) < kZeroTheta) {
        ReportNumberedMessage(engine_, Message::BoxCoxEffectsNotComputable,
                              "Implied or estimated THETA is zero. Cannot compute ME.");
        return engine_.out().WriteOutputLine(
            "Theta=Lambda or estimated. Zero value. Cannot compute Y-hat");
      }
      const VectorView b = CoefficientsIn(fit.estimates);
      if (options_.output.partial_effects) ShowEffects(b, powers);
      ListPredictions(b, powers);
    });
  }

 private:
  void CheckData() const {
    // The lower bound itself is excluded, so a searched transformation needs strictly positive
    // data, while a fixed one lets zeros through.
    const double bound = asked_.fixed_transformation ? -1e-7 : 0;
    for (size_t i = 0; i < sample_.size(); ++i) {
      const auto check = [&](double value, double lowest, std::string_view name, Message message) {
        // Written as the condition to pass, so that a NaN, which fails both comparisons, is
        // refused as well.
        if (value > lowest && value <= kLargestValue) return;
        ReportNumberedMessage(engine_, message);
        Fail(engine_, Message::BoxCoxGradientNotComputable,
             format::Text("('Obs:',A,', ',A8,'=',A,'. Gradient not computable.')",
                          format::FormatCount(i + 1, 6), name, format::FormatToFit(value, 12, 4)));
      };
      if (model_.form != BoxCoxForm::Regressors) {
        check(sample_.y()[i], bound, sample_.y().name(), Message::BoxCoxExplosive);
      }
      if (!w_.empty()) check(w_[i], 1 + bound, "Weight", Message::BoxCoxBadWeights);
      // Regressors after the transformed ones enter as they are and may have any sign, so they are
      // not checked.
      for (const Series& x : std::span(sample_.x).first(model_.transformed)) {
        check(x[i], bound, x.name(), Message::BoxCoxExplosive);
      }
    }
  }

  void ShowLeastSquares() const {
    // Runs even when its table is not wanted, so that a regression that fails ends the command
    // before any search starts. The coefficients go no further than the table; the search takes
    // its start from FitAt.
    const LeastSquaresFit fit = FitLeastSquares(engine_, sample_);
    if (!options_.output.show_least_squares) return;
    RegressionSummary summary = RegressionSummary::Of(sample_, k_, fit.sum_of_squares);
    summary.title = "Box-Cox Regression -- OLS Starting Values";
    PrintResults(
        engine_, options_,
        RegressionReport(engine_, options_, sample_, summary, fit.coefficients, fit.Covariance()));
  }

  // Both ways of failing, an empty result and NotComputable, end in the same Fail, so callers get
  // a usable fit or no return. The stop request is tested here because the grid calls this once
  // per point.
  BoxCoxLeastSquares FitAt(VectorView powers) const {
    engine_.run().ThrowIfStopped();
    try {
      if (auto fit = likelihood_.LeastSquaresAt(powers)) return std::move(*fit);
    } catch (const NotComputable&) {
      ReportNumberedMessage(engine_, Message::SigmaNonpositive);
    }
    Fail(engine_, Message::BoxCoxCannotFit, ExitStatus::NotComputable);
  }

  void RequireIdentifiedTheta() const {
    if (likelihood_.identifies_theta()) return;
    Fail(engine_, Message::BoxCoxZeroDependent,
         "BOXCOX: cannot search for the power of a Y that has zeros.");
  }

  // Those of the command, or the best point of its grid.
  Vector GivenPowers() const {
    // The result has one power, or lambda then theta when they are separate, which is the length
    // Estimate relies on when it copies the maximized powers back.
    const bool separate = model_.form == BoxCoxForm::Separately;
    const Vector& lambda = asked_.lambda;
    if (lambda.empty() || (separate && !asked_.theta)) {
      Fail(engine_, Message::BoxCoxParameterMissing);
    }
    Vector powers{lambda[0]};
    if (separate) powers.push_back(*asked_.theta);
    const size_t points = options_.simulation.points.value_or(0);
    // Returning here for a single point also keeps points - 1 below from being zero.
    if (points <= 1) return powers;
    if (lambda.size() < 2) Fail(engine_, Message::BoxCoxGridLimits);
    // With separate powers the grid moves lambda alone and theta stays as given, so the data need
    // not identify it.
    if (!separate) RequireIdentifiedTheta();

    Vector best = powers;
    double highest = -HUGE_VAL;
    for (size_t p = 0; p < points; ++p) {
      // Both limits are grid points: limits 0 and 1 with 5 points give 0, 0.25, 0.5, 0.75 and 1.
      powers[0] = lambda[0] + p * (lambda[1] - lambda[0]) / (points - 1);
      // The strict comparison keeps the first of equal points and passes over a NaN.
      if (const double value = FitAt(powers).log_likelihood; value > highest) {
        highest = value;
        best = powers;
      }
    }
    return best;
  }

  // Works in two steps: a quiet search over the powers alone, then a search over all parameters
  // from the point it found. The second step supplies the exit status.
  Minimum Maximize(VectorView powers) const {
    RequireIdentifiedTheta();
    EstimationSettings settings = options_.settings;
    settings.function_tolerance = 0;
    Vector start = FitAt(powers).parameters;
    // With zero iterations the start stays at the given powers, the point at which the LM
    // statistic is wanted.
    if (settings.maximum_iterations > 0) {
      const Minimum profile =
          OptimizeQuietly(engine_, ProfileLikelihood(likelihood_), ToVector(powers),
                          {.maximum_iterations = settings.maximum_iterations});
      // A profile search without results is no failure; the full search then starts from the given
      // powers.
      if (profile.has_results()) start = FitAt(profile.parameters).parameters;
    }
    return OptimizeModelFunction(engine_, NegativeLogLikelihood(likelihood_), std::move(start),
                                 ChosenMethod(options_, SearchMethod::Newton), settings);
  }

  Fit Estimate() const {
    Vector powers = GivenPowers();
    Fit fit;
    if (options_.method.maximum_likelihood) {
      const Minimum minimum = Maximize(powers);
      std::ranges::copy(PowersIn(minimum.parameters), powers.begin());
      fit.exit = minimum.exit_status();
    }
    // The coefficients and the variance are solved again at the final powers, so they are the
    // exact least squares answer there and not where the iterations stopped.
    BoxCoxLeastSquares least_squares = FitAt(powers);
    fit.estimates = std::move(least_squares.parameters);
    fit.covariance = std::move(least_squares.covariance);
    fit.log_likelihood = least_squares.log_likelihood;
    if (asked_.fixed_transformation && !options_.method.maximum_likelihood) return fit;

    const CriterionValue at =
        NegativeLogLikelihood(likelihood_).Evaluate(fit.estimates, Curvature::Hessian);
    if (!asked_.fixed_transformation) {
      // Inverts the Hessian of minus the log-likelihood. If it is singular, the least squares
      // covariance stays in place.
      fit.covariance =
          InvertSymmetricMatrix(at.curvature, kSingularTolerance).value_or(fit.covariance);
    }
    if (options_.method.maximum_likelihood) {
      // The statistic is g'Vg. If the gradient is 2 for one power and zero elsewhere, and that
      // power has variance 0.5, it is 2. At a converged maximum it is close to zero.
      fit.lm_statistic = QuadraticForm(fit.covariance, at.gradient);
    }
    return fit;
  }

  // The result is a view into the argument, so the parameter vector must stay alive while it is
  // used.
  VectorView CoefficientsIn(VectorView parameters) const {
    return likelihood_.layout().range(BlockRole::Index).of(parameters);
  }
  VectorView PowersIn(VectorView parameters) const {
    return likelihood_.layout().range(BlockRole::Transformation).of(parameters);
  }

  // The transformed dependent variable as the model predicts it, from the coefficients b.
  double Index(VectorView x, VectorView b, double lambda) const {
    double index = 0;
    for (size_t j = 0; j < k_; ++j) {
      // With lambda 0.5, an x of 4 is transformed to (2 - 1)/0.5 = 2, so a coefficient of 3 adds 6
      // to the index.
      index += b[j] * (j < model_.transformed ? BoxCoxTransform(x[j], lambda) : x[j]);
    }
    return index;
  }

  std::optional<double> Predict(VectorView x, VectorView b, BoxCoxPowers powers) const {
    const double index = Index(x, b, powers.lambda);
    // The fit was to y - 1, so the one is added back here. This needs the raw coefficients: those
    // from Reported already hold it and would count it twice.
    if (model_.form == BoxCoxForm::Regressors) return index + 1;
    // An index of 2 with theta 0.5 gives (0.5 * 2 + 1)^2 = 4. The result can be empty, which the
    // callers turn into NaN.
    return InverseBoxCoxTransform(index, powers.theta);
  }

  Vector ElasticitiesAtMeans(VectorView b, BoxCoxPowers powers) const {
    const Vector means = sample_.Means(sample_.x);
    const double level = powers.theta * Index(means, b, powers.lambda) + 1;  // y^theta
    Vector elasticities(k_);
    for (size_t j = 0; j < k_; ++j) {
      const double power = j < model_.transformed ? powers.lambda : 1;
      // The elasticity (dy/dx)(x/y) reduces to b x^lambda / y^theta. With b = 3, a mean of 4,
      // lambda 0.5 and a level of 2 it is 3 * 2 / 2 = 3.
      const double value = b[j] * std::pow(std::abs(means[j]), power) / level;
      // The constant has no elasticity, and a value that is not finite is left out too, so that it
      // does not reach the stored matrix.
      if (sample_.x[j].name() != "ONE" && std::isfinite(value)) elasticities[j] = value;
    }
    return elasticities;
  }

  bool has_constant() const { return HasConstant(options_.variables.rhs); }

  // Where y is not transformed, the model is fitted to y - 1.
  Vector Reported(VectorView b) const {
    Vector reported = ToVector(b);
    if (model_.form == BoxCoxForm::Regressors && has_constant()) {
      // The constant is the last coefficient because ModelOf puts it there.
      reported[likelihood_.layout().range(BlockRole::Index).end() - 1] += 1;
    }
    return reported;
  }

  std::vector<std::string> Notes(const Fit& fit) const {
    using enum BoxCoxForm;
    const BoxCoxForm form = model_.form;
    std::vector<std::string> notes{
        format::Text("('BxCx transformations: RHS= ',A8,', LHS= ',A8)",
                     form == Dependent ? "ONE" : "Lambda",
                     form == Regressors   ? "ONE"
                     : form == Separately ? "Theta"
                                          : "Lambda"),
        "Elasticities have been kept in matrix EPSILON",
        "Log-L acctg. for LHS transformation =" + format::FormatToFit(fit.log_likelihood, 13, 5)};
    // Without iterations the statistic tests the powers that were specified, which is what the
    // label says. After a search it is not listed, though Describe still stores it as a scalar.
    if (fit.lm_statistic && options_.settings.maximum_iterations == 0) {
      notes.push_back("LM Stat. for Specified Lambda & Theta =" +
                      format::FormatToFit(*fit.lm_statistic, 11, 3));
    }
    if (asked_.fixed_transformation) notes.push_back("NOTE: Standard errors are OLS, uncorrected.");
    return notes;
  }

  RegressionSummary Summarize(const Fit& fit, double theta) const {
    const double variance = likelihood_.layout().range(BlockRole::Scale).of(fit.estimates)[0];
    const double sum_of_squares = variance * sample_.size();
    // The summary of the transformed y is built just for its standard deviation, the base of
    // R-squared. The summary that is returned describes y as observed.
    const double spread =
        RegressionSummary::Of(
            sample_.WithEquation({"", likelihood_.TransformedDependent(theta)}, {}), k_,
            sum_of_squares)
            .standard_deviation;
    RegressionSummary summary = RegressionSummary::Of(sample_, k_, sum_of_squares);
    summary.title = "Box-Cox Nonlinear Regression Model";
    summary.kind = LeastSquaresKind::Nonlinear;
    summary.method = format::Text("('Maximum likelihood estimator, Het.:W(i) = ',A8)",
                                  w_.empty() ? "ONE" : w_.name());
    summary.notes = Notes(fit);
    summary.s = std::sqrt(variance);
    // A variance of 2 and a spread of 4 give 1 - 2/16 = 0.875.
    summary.r_squared = 1 - variance / (spread * spread);
    summary.log_likelihood = fit.log_likelihood;
    summary.shows_likelihood = false;
    return summary;
  }

  std::vector<ParameterBlock> Blocks(double lambda) const {
    // Splits the regressors at the same place as Index does, so the headings match what was
    // transformed.
    const auto split = sample_.x.begin() + model_.transformed;
    std::vector<ParameterBlock> blocks{
        Coefficients(format::Text("('Variables transformed by LAMBDA = ',F10.5)", lambda),
                     SeriesList(sample_.x.begin(), split)),
        Coefficients(
            model_.form == BoxCoxForm::Dependent ? "" : "Variables that were not transformed",
            SeriesList(split, sample_.x.end())),
        {"Variance and transformation parameters", {{"Lambda"}}, BlockRole::Transformation}};
    if (model_.form == BoxCoxForm::Separately) blocks.back().parameters.push_back({"Theta"});
    blocks.push_back({"", {{"Sigma-sq", "S2"}}, BlockRole::Scale});
    // A group can be empty, as the transformed variables are when y alone is transformed.
    std::erase_if(blocks, [](const ParameterBlock& block) { return block.parameters.empty(); });
    return blocks;
  }

  ModelReport Describe(const Fit& fit, BoxCoxPowers powers) const {
    const RegressionSummary summary = Summarize(fit, powers.theta);
    ModelReport report = RegressionReport(engine_, options_, sample_, summary,
                                          Reported(fit.estimates), fit.covariance);
    report.table.layout.blocks = Blocks(powers.lambda);
    report.table.linear_observations.reset();
    report.scalars.degfrdm = sample_.size();
    report.scalars.exitcode = fit.exit;
    report.scalars.lmda = {"LAMBDA", powers.lambda};
    report.scalars.theta = {"THETA", powers.theta};
    if (fit.lm_statistic) report.scalars.others = {{"LMSTAT", *fit.lm_statistic}};
    // Unless all parameters are to be kept, b ends after the k_ coefficients, without powers and
    // variance.
    if (!options_.parameters.keep_all) report.parameters_in_b = k_;
    report.third_matrix = {
        "EPSILON", Matrix::Column(ElasticitiesAtMeans(CoefficientsIn(fit.estimates), powers))};
    report.short_name = "Box-Cox";
    report.statistics = {
        {"Log-L", fit.log_likelihood}, {"R-square", summary.r_squared}, {"StdDev e", summary.s}};
    return report;
  }

  void ShowEffects(VectorView b, BoxCoxPowers powers) const {
    const std::vector<std::string> columns{"Mean", "Coeff.", "Slope", "Elast."};
    for (const EvaluationPoint& point :
         SetUpPartialEffects(engine_, options_, sample_, sample_.x, sample_.Means(sample_.x))) {
      const Vector& x = point.values;
      const double y = Predict(x, b, powers).value_or(NAN);
      Matrix effects(k_, columns.size());
      for (size_t j = 0; j < k_; ++j) {
        const double inner = j < model_.transformed ? std::pow(x[j], powers.lambda - 1) : 1;
        // Differentiating both sides gives y^(theta-1) dy = b x^(lambda-1) dx. With b = 3, x = y =
        // 4 and both powers 0.5, the slope is 3 * 0.5 / 0.5 = 3.
        const double slope = b[j] * inner / std::pow(y, powers.theta - 1);
        std::ranges::copy(Vector{x[j], b[j], slope, slope * x[j] / y}, effects.row(j).begin());
      }
      // One bad cell drops the whole table. A y that cannot be predicted shows up at least in the
      // elasticities, which divide by it; an x of zero with lambda below 1 gives an infinite
      // slope.
      if (AllFinite(effects.elements())) {
        PrintMarginalEffectsTable(engine_, "Box-Cox ", NamesOf(sample_.x), columns, effects);
      } else {
        ReportWarning(engine_, Message::BoxCoxEffectsNotComputable,
                      "The model predicts no Y at this point. Cannot compute ME.");
      }
    }
  }

  void ListPredictions(VectorView b, BoxCoxPowers powers) const {
    const auto predict = [&](const ListedObservation& observation) {
      return Prediction{Predict(observation.x, b, powers).value_or(NAN)};
    };
    // The rearranged regressor list is passed, so each observation's x comes in the order of b.
    ListPredictedValues(engine_, options_,
                        {options_.variables.lhs.front(), options_.variables.rhs, predict});
  }

  Engine& engine_;
  const Model& model_;
  const ModelOptions& options_;
  const RegressionOptions& asked_;
  // Members are initialized in this order: the weights are gathered for the sample, and the
  // likelihood takes both.
  EstimationSample sample_;
  Series w_;
  BoxCoxRegressionLikelihood likelihood_;
  size_t k_;
};

}  // namespace

void EstimateBoxCoxRegression(Engine& engine, const ModelOptions& options) {
  const Model model = ModelOf(options);
  BoxCoxCommand(engine, model).Run();
}

}  // namespace rorode
