#include "count_survival/limited/latent_class_limited.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "count_survival/limited/hurdle_predictions.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "criteria/delta_method.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "estimation/starting_regression.h"
#include "format/format.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/limited/transformed_tobit_effect.h"
#include "linear/linear_predictions.h"
#include "numerics/random/draws.h"

namespace rorode {

void EstimateLatentClassLimited(Engine& engine, const ModelOptions& options) {
  LatentClassSample data = PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  const LimitedProblem problem = SetUpLimitedProblem(
      engine, options, data.sample, "OLS Starting values for latent classes model");
  data.sample = problem.sample;
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{
      .density = std::make_shared<LimitedDensity>(problem.outcome, sample.x),
      .class_parameters = Coefficients("", sample.x).parameters,
      .start = StartFromLeastSquares(problem, LimitedRegressionLayout(sample, {})),
      .coefficients = k,
      .scalars = [](ResultScalars& scalars, VectorView averaged) { scalars.s = averaged.back(); },
      .notes = DescribeLimits(engine, problem)};
  model.class_parameters.push_back({"Sigma"});
  switch (problem.outcome.form) {
    case LimitForm::Censored:
      model.kind_name = "Tobit   ";
      model.title = "TOBIT (censored) regression model";
      break;
    case LimitForm::Truncated:
      model.kind_name = "TruncReg";
      model.title = "Truncated regression model";
      break;
    case LimitForm::Grouped:
      model.kind_name = "GroupReg";
      model.title = "Grouped (categorical) dep.var. model";
      model.prediction = LatentClassPrediction::None;
      break;
  }
  if (problem.outcome.form == LimitForm::Grouped) {
    // Kept for PARTIALS: x'b of the latent regression, at the coefficients averaged over the
    // classes.
    model.fitted = LinearFittedModel(options, sample.x);
    if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
  } else {
    model.effects = model.density;
    // Kept for PARTIALS: E[y] at the limits, at the parameters averaged over the classes.
    ParameterLayout layout{{Coefficients("", sample.x, "B", BlockRole::Index)}};
    layout.blocks.push_back({"", {{"Sigma"}}, BlockRole::Scale});
    model.fitted = FittedModel{.layout = std::move(layout),
                               .record = {.kind = problem.outcome.form == LimitForm::Censored
                                                      ? PredictionKind::Tobit
                                                      : PredictionKind::TruncatedRegression,
                                          .index = options.variables.rhs,
                                          .outcome = options.variables.lhs.front(),
                                          .lower_limit = StoredLimitOf(problem.limits.front()),
                                          .upper_limit = StoredLimitOf(problem.limits.back())}};
  }
  EstimateLatentClasses(engine, options, data, model);
}

namespace {

// The Halton bases of the effects' draws in the two classes.
constexpr std::int64_t kClassBases[] = {11, 13};
constexpr size_t kUsualDraws = 100;
// The effect's sigma stands after b and the d of ln s, before theta.
constexpr size_t kSigmaIndex = 2;
// Theta's start without ;Theta=value.
constexpr double kThetaStart = 0.01;
// Of the disturbance's standard deviation, the part that the effect's starts at.
constexpr double kEffectShare = 0.5;

}  // namespace

void EstimateLatentClassTransformedTobit(Engine& engine, const ModelOptions& options) {
  if (!CensoredAtZeroFromBelow(options.limits)) {
    FailNotAvailable(engine,
                     "The IHS tobit with latent classes and a limit other than 0 from below");
  }
  LatentClassSample data = PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  const EstimationSample& sample = data.sample;
  // The IHS tobit's variance function, in which ONE stands for lnSigma.
  const HurdleEquations equations = GatherHurdleEquations(engine, options, sample);
  SeriesList scale_variables = GatherSeries(engine, sample, TermList{VariableId::One});
  for (const Series& w : equations.variance) {
    if (w.name() != scale_variables.front().name()) scale_variables.push_back(w);
  }
  const size_t draws =
      options.simulation.points.value_or(options.simulation.draws.value_or(kUsualDraws));
  const LeastSquaresFit least_squares = FitStartingRegression(
      engine, options, sample, "OLS Starting values for latent classes model");
  const size_t k = sample.x.size();
  const size_t h = scale_variables.size();

  LatentClassModel model{
      .kind_name = "IHS-LCRE",
      .title = "Inverse Hyp. Sine LC - R.E. Tobit model",
      .start = least_squares.coefficients,
      .coefficients = k,
      .information = Curvature::OuterProduct,
      .notes = {format::Text("('Simulation based on',I7,1X,A6,' draws')", draws, "Halton")},
      .log_likelihood_at_last_row = true,
      .posteriors_matrix = "POST_PRB"};
  const double s = std::sqrt(least_squares.variance);
  // Within the hold on ln s, where it has a slope to leave by.
  model.start.push_back(std::clamp(std::log(s), -TransformedTobitRows::kLargestLogScale,
                                   TransformedTobitRows::kLargestLogScale));
  model.start.resize(k + h, 0.0);
  model.start.push_back(kEffectShare * s);
  model.start.push_back(options.limited->theta.value_or(kThetaStart));
  // Each class has its own effect of the individual, integrated over draws of its own.
  const auto rows = std::make_shared<TransformedTobitRows>(sample.y(), sample.x, scale_variables);
  const size_t individuals = sample.groups.empty() ? sample.size() : sample.groups.size();
  for (const std::int64_t base : kClassBases) {
    const DrawPlan plan{.draws = draws, .terms = {DrawTerm{}}, .bases = {base}};
    model.class_models.push_back(std::make_shared<UnitWithEffect>(
        rows, Draws::Make(plan, individuals), sample.groups, kSigmaIndex));
  }
  const std::vector<ParameterName> coefficients = Coefficients("", sample.x).parameters;
  model.class_parameters_of = [coefficients, scale_variables](size_t j) {
    const std::string number = std::to_string(j + 1);
    std::vector<ParameterName> names = coefficients;
    names.push_back({"lnSigma" + number});
    for (size_t v = 1; v < scale_variables.size(); ++v) {
      names.push_back({scale_variables[v].name().substr(0, 8)});
    }
    names.push_back({"Tau" + number + "(RE)"});
    names.push_back({"Theta(" + number + ")"});
    return names;
  };
  model.class_parameters = model.class_parameters_of(0);
  // The transform is even in theta, which is shown positive; Sigma(j) = exp(lnSigma j) follows the
  // parameters.
  const size_t block = k + h + 2;
  model.free_signs = {k + h};  // the effect's sigma
  model.derived_rows = [k, block](Fit& reported, ParameterLayout& layout) {
    for (size_t j = 0; j < std::size(kClassBases); ++j) {
      const size_t theta = j * block + block - 1;
      if (reported.estimates[theta] < 0) {
        reported = Reparameterized(std::move(reported), theta, -reported.estimates[theta], -1);
      }
    }
    reported = Reparameterized(std::move(reported), [&](VectorView b) {
      Vector with_sigmas = ToVector(b);
      for (size_t j = 0; j < std::size(kClassBases); ++j) {
        with_sigmas.push_back(std::exp(b[j * block + k]));
      }
      return with_sigmas;
    });
    layout.blocks.push_back({"Standard deviations of the disturbances, exp(lnSigma)",
                             {{"Sigma(1)"}, {"Sigma(2)"}},
                             BlockRole::Scale});
  };
  // Each class's IHS tobit, without its effect: its b, Sigma, the coefficients of ;Hfv and theta.
  HurdleEquations class_equations = equations;
  class_equations.variance.assign(scale_variables.begin() + 1, scale_variables.end());
  const ParameterLayout tobit_layout = DoubleHurdleLayout(sample, class_equations);
  const auto tobit_of = [k, h, block](VectorView own) {
    Vector tobit(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(k));
    tobit.push_back(std::exp(own[k]));
    tobit.insert(tobit.end(), own.begin() + static_cast<std::ptrdiff_t>(k + 1),
                 own.begin() + static_cast<std::ptrdiff_t>(k + h));
    tobit.push_back(own[block - 1]);
    return tobit;
  };
  // ;List, ;Keep and ;Res give E[y] of each row in its individual's most likely class.
  model.prediction = LatentClassPrediction::Mean;
  model.class_means = [&, tobit_of](size_t /*j*/, VectorView own) {
    return DoubleHurdleMeans(sample, class_equations, tobit_layout, tobit_of(own));
  };
  // The predictions and average partial effects of each class.
  model.after_results = [&, tobit_of, block](const Fit& reported) {
    for (size_t j = 0; j < std::size(kClassBases); ++j) {
      const Fit of_class = Reparameterized(
          reported, [&](VectorView b) { return tobit_of(b.subspan(j * block, block)); });
      ReportDoubleHurdlePredictions(engine, options, sample, class_equations, tobit_layout,
                                    of_class, j + 1);
    }
  };
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
