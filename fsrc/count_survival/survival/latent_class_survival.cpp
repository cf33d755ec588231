/*
 * Fits a Weibull, lognormal or loglogistic duration model whose parameters differ between latent
 * classes. It turns away the requests it can't serve, gathers the durations in logs, and starts
 * each class from one least squares regression. The density, names, starting values and prediction
 * record are then packed into a LatentClassModel, and EstimateLatentClasses does the estimation.
 * Parameters run in one order throughout: the covariates' coefficients, then the scale.
 */
#include "count_survival/survival/latent_class_survival.h"

#include <cmath>
#include <memory>

#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/survival/survival_command.h"
#include "count_survival/survival/survival_data.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "estimation/starting_regression.h"
#include "likelihoods/survival/parametric_survival_density.h"

namespace rorode {
namespace {

// Of ln t, beyond which a duration is not a logarithm.
constexpr double kLargestLogDuration = 15;

struct FormNames {
  const char* kind_name;
  const char* title;
};

// The default branch stands for the loglogistic form, so a caller must have refused other forms
// beforehand.
FormNames NamesOf(SurvivalForm form) {
  switch (form) {
    case SurvivalForm::Weibull:
      return {"WiblSurv", "Weibull duration model"};
    case SurvivalForm::Lognormal:
      return {"NrmlSurv", "Lognormal duration model"};
    default:
      return {"LogtSurv", "Loglogistic duration model"};
  }
}

// A class's law, whose rows ;Keep and ;Res take at x'b of ln t and ln t less that, as the law
// without classes keeps them.
class ClassSurvivalDensity final : public ParametricSurvivalDensity {
 public:
  using ParametricSurvivalDensity::ParametricSurvivalDensity;

  // The prediction is the index itself, on the scale of ln t, and its derivative with respect to
  // that index is therefore 1.
  double Mean(DensityPoint& at) const override {
    at.first(0) = 1;
    return at.index(0);
  }
};

}  // namespace

void EstimateLatentClassSurvival(Engine& engine, const ModelOptions& options) {
  const auto form = static_cast<SurvivalForm>(options.model.code);
  if (form == SurvivalForm::Exponential) {
    Fail(engine, Message::SurvivalExponentialPanel, "Cannot fit exponential model for panel data");
  }
  // A model whose name begins with F( is refused even when its code matches one of the three
  // forms.
  if (options.model.name.starts_with("F(") ||
      (form != SurvivalForm::Weibull && form != SurvivalForm::Lognormal &&
       form != SurvivalForm::Loglogistic)) {
    FailMixtureNotAvailable(engine, "This duration model", options);
  }
  if (options.heterogeneity.requested || !options.heterogeneity.variance.empty() ||
      options.selection.requested || !options.limits.values.empty()) {
    FailMixtureNotAvailable(engine, "A duration model with heterogeneity, selection or limits",
                            options);
  }
  // A class's law has no effects at the means.
  if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
  const DurationSample gathered = GatherDurations(engine, options);
  LatentClassSample data = PrepareLatentClassSample(engine, options, gathered.sample);
  const EstimationSample& sample = data.sample;
  if (!sample.z.empty()) FailMixtureNotAvailable(engine, "A split population", options);

  const Series& log_t = sample.y();
  Vector t(log_t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    // Catches durations left in their own units: 20 fails, while its logarithm, 2.996, passes. The
    // negated test refuses NaN as well, and what passes has a finite exponential, at most about
    // 3.27 million.
    if (!(std::abs(log_t[i]) <= kLargestLogDuration)) Fail(engine, Message::SurvivalDataNotLogs);
    t[i] = std::exp(log_t[i]);
  }
  SurvivalSpells spells{.durations = Series(log_t.name(), std::move(t))};
  // The second left-hand variable, when given, is the status.
  if (sample.lhs.size() > 1) spells.ended = sample.lhs[1];

  const LeastSquaresFit least_squares = FitStartingRegression(
      engine, options, sample, "OLS Starting values for latent classes model");
  const size_t k = sample.x.size();
  const FormNames names = NamesOf(form);
  LatentClassModel model{
      .kind_name = names.kind_name,
      .title = names.title,
      .density = std::make_shared<ClassSurvivalDensity>(
          form, std::move(spells), sample.x, SeriesList{}, SeriesList{}, false, LinkCdf::Normal),
      .class_parameters = Coefficients("", sample.x).parameters,
      .start = least_squares.coefficients,
      .coefficients = k,
      .scalars = [](ResultScalars& scalars, VectorView averaged) {
        // The scale is the last parameter of a class, so the last averaged value is reported as
        // THETA.
        scalars.theta = {"THETA", averaged.back()};
      }};
  model.class_parameters.push_back({"ScalParm"});
  // Pushed in step with ScalParm above, so that names and starting values stay aligned. The
  // residual standard deviation of ln t starts the scale.
  model.start.push_back(std::sqrt(least_squares.variance));
  // Kept for PARTIALS and SIMULATE: the law at the parameters averaged over the classes. Its first
  // ancillary value, the shape, is that of the start; the predictions read the form alone.
  model.fitted =
      FittedModel{.layout = {{Coefficients("", sample.x, "B", BlockRole::Index),
                              {"Scale parameter", {{"ScalParm"}}, BlockRole::Scale}}},
                  .record = {.kind = StoredSurvivalKind(form, false),
                             .index = options.variables.rhs,
                             .outcome = options.variables.lhs.front(),
                             .ancillary = {1 / model.start.back(), static_cast<double>(form)}}};
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
