/*
 * Turns the verb of a model command into the code of the estimator that serves it, by one lookup
 * in a table whose rows pair a verb with an estimator and a function that sets the fields the verb
 * stands for. GLIM and panel descriptive statistics are settled first, since they replace the code
 * that the lookup starts from. The spelling of formulas and the usual algorithm come last, because
 * both go by the estimator's code. The verb stays in options.verb, which still tells apart
 * commands that now share a code. Several steps edit the specifications as text, so they must run
 * before those are read into fields.
 */
#include "kernel/options/model_rewrites.h"

#include <algorithm>
#include <utility>

#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/options/plot_options.h"
#include "common/options/regression_options.h"
#include "common/options/smoothing_options.h"
#include "common/options/user_model_options.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using Logits = DiscreteChoiceOptions;

constexpr double kNonlinearLogitTolerance = 1e-4;

// The fields are template arguments, so each instance is a plain function of ModelOptions that a
// table row can hold as a pointer. Mark<> with no fields does nothing, which suits rows that
// change only the code.
template <auto... fields>
void Mark(ModelOptions& options) {
  ((FieldOf(options, fields) = true), ...);
}

template <auto field, auto value>
void Form(ModelOptions& options) {
  FieldOf(options, field) = value;
}

template <auto... fields>
void Mixed(ModelOptions& options) {
  options.mixture->kind = MixtureKind::RandomParameters;
  Mark<fields...>(options);
}

template <auto... fields>
void Latent(ModelOptions& options) {
  UseLatentClasses(options);
  Mark<fields...>(options);
}

void AnalyseVariance(ModelOptions& options) {
  options.specifications.insert(options.specifications.end(), {"RHS=ONE", "PANEL"});
}

void GeneralizeNests(ModelOptions& options) {
  Latent<&MixtureOptions::generalized_nested>(options);
  // Has to follow Latent, so that no class covariates remain from the latent-class setup.
  options.mixture->class_covariates.clear();
}

void MixNonlinearUtilities(ModelOptions& options) {
  Mixed<&Logits::nonlinear>(options);
  // Overwrites the tolerance without asking whether one was given, so an option that sets it has
  // to be read after the rewrite.
  options.settings.gradient_tolerance = kNonlinearLogitTolerance;
}

void EstimateSemiparametrically(ModelOptions& options) {
  options.smoothing->semiparametric = true;
  options.smoothing->kernel = KernelShape::Logistic;
}

// No row's target is the source of a different row, so a single lookup is enough. A new row that
// broke this would leave its command halfway, as nothing repeats the search.
struct Rewrite {
  ModelCode from;
  ModelCode to;
  void (*mark)(ModelOptions&) = Mark<>;
};

constexpr auto kPanel = &PanelOptions::requested;
constexpr auto kRandom = &PanelOptions::random_effects;

// Each verb has one row; if one were repeated, the first would hold. The Semiparametric row keeps
// its code and is there only for its settings.
constexpr Rewrite kRewrites[] = {
    {Anova, Regress, AnalyseVariance},
    {Treatment, Regress, Mark<&RegressionOptions::treatment_verb>},
    {Liml, TwoStageLeastSquares},
    {ErrorComponents2sls, TwoStageLeastSquares, Mark<kPanel, kRandom>},
    {RandomEffects2sls, TwoStageLeastSquares, Mark<kPanel, kRandom>},
    {Refg, TwoStageLeastSquares,
     Mark<kPanel, kRandom, &RegressionOptions::unrestricted_covariance>},
    {FixedEffects2sls, TwoStageLeastSquares, Mark<kPanel, &PanelOptions::fixed_effects>},
    {FirstDifference2sls, TwoStageLeastSquares,
     Mark<kPanel, &RegressionOptions::first_differences>},
    {ThreeStageLeastSquares, Sure},

    {Correlation, Dstat, Mark<&DescriptiveOptions::correlations>},
    {Quantiles, Dstat, Mark<&DescriptiveOptions::quantiles>},
    {BoxPlots, Dstat, Mark<&DescriptiveOptions::box_plots>},
    {PPlot, Plot, Mark<&PlotOptions::probability_plot>},

    {ComplementaryLogLog, Probit, Form<&ChoiceOptions::link, ChoiceLink::ExtremeValue>},
    {Gompertz, Probit, Form<&ChoiceOptions::link, ChoiceLink::Gompertz>},
    {Burr, Logit, Form<&ChoiceOptions::logit_form, LogitForm::Scobit>},
    {SequentialLogit, Logit, Form<&ChoiceOptions::logit_form, LogitForm::Sequential>},
    {Arctangent, Logit, Form<&ChoiceOptions::logit_form, LogitForm::Arctangent>},
    {Semiparametric, Semiparametric, EstimateSemiparametrically},
    {OrderedLogit, Ordered, Form<&ChoiceOptions::link, ChoiceLink::Logistic>},
    {InstrumentalOrderedProbit, Ordered, Mark<&ChoiceOptions::endogenous_regressor>},
    {NegativeBinomial, Poisson, Form<&CountOptions::form, CountForm::NegativeBinomial>},
    {GammaCount, Poisson, Form<&CountOptions::form, CountForm::Gamma>},

    {NonlinearLeastSquares, Minimize, Mark<&UserModelOptions::nonlinear_least_squares>},
    {Maximize, Minimize, Mark<&UserModelOptions::maximize>},
    {Function, Minimize, Mark<&UserModelOptions::evaluate_only>},
    {RandomParametersMinimize, Minimize, Mixed<>},
    {RandomParametersMaximize, Minimize, Mixed<&UserModelOptions::maximize>},
    {RandomParametersNonlinear, Minimize, Mixed<&UserModelOptions::nonlinear_least_squares>},
    {ContourPlot, FunctionPlot, Mark<&UserModelOptions::contour_plot>},
    {Simulate, Partials, Mark<&PartialsOptions::simulate>},
    {PropensityMatch, Match},

    {Dogit, DiscreteChoice},
    {RandomRegretLogit, DiscreteChoice, Mark<&Logits::random_regret>},
    {BestWorstLogit, DiscreteChoice, Mark<&Logits::best_worst, &Logits::ranks>},
    {BestWorstRandomParameters, Tarnex, Mark<&Logits::best_worst, &Logits::ranks>},
    {HeteroscedasticLogit, Tarnex, Mark<&HeterogeneityOptions::requested>},
    {MultinomialProbit, Tarnex, Mark<&Logits::probit>},
    {ErrorComponentsLogit, Tarnex, Mark<&Logits::error_components>},
    {BoxCoxLogit, Tarnex, Mark<&Logits::box_cox>},
    {RandomParametersLogit, Tarnex, Mixed<>},
    {RandomParametersRegret, Tarnex, Mixed<&Logits::random_regret>},
    {GeneralizedMixedLogit, Tarnex, Mixed<&Logits::generalized_mixed>},
    {ScaledLogit, Tarnex, Mixed<&Logits::generalized_mixed, &Logits::scaled>},
    {RandomEffectsMultinomialLogit, Tarnex, Mixed<&Logits::random_effects_verb>},
    {NonlinearRandomParameters, Tarnex, MixNonlinearUtilities},
    {GeneralizedNestedLogit, Tarnex, GeneralizeNests},
    {LatentClassLogit, Tarnex, Latent<>},
    {LatentClassRegret, Tarnex, Latent<&Logits::random_regret>},
    {LatentClassRandomParameters, Tarnex, Latent<&MixtureOptions::random_within_classes>},
    {ScaledLatentClass, Tarnex, Latent<&MixtureOptions::scaled_classes>},
};

// The models of GLIM. Those that have several forms go on to read ;Model themselves.
struct LinkName {
  // Beginnings separated by blanks. One that ends in a semicolon fits a whole name only, because
  // the search adds a semicolon to what the user wrote: NB1 fits, NB12 does not.
  std::string_view names;
  ModelCode model;
  // True keeps ;Model in the command, to be read again for the form.
  bool reads_type = false;
};

constexpr LinkName kLinkNameTable[] = {
    {"PROB", Probit},
    {"LOGI", Logit},
    {"GOMP", Gompertz},
    {"CLOG", ComplementaryLogLog},
    {"BURR", Burr},
    {"ARCT", Arctangent},
    {"LINE", Regress},
    {"POIS", Poisson},
    {"LOGN", Lognormal, true},
    {"NEGB", NegativeBinomial, true},
    {"NB1; NB2; NBP; POLY GP; PGAM", Poisson, true},
    {"GAMM BETA NORM WEIB RAYL INVE BINO GEOM POWE EXPO", Loglinear, true},
};

// The code set here may be a verb of kRewrites rather than an estimator: GOMP gives Gompertz,
// which the table then takes to Probit with the Gompertz link.
void ChooseGeneralizedLinearModel(Engine& engine, ModelOptions& options) {
  const OptionText type = options.Find("MODE");
  if (!type) Fail(engine, Message::GlimModelRefused, "GLIM\tcommand must contain ;MODEL=type.");
  for (const LinkName& link : kLinkNameTable) {
    if (!BeginsWithOneOf(*type + ';', link.names)) continue;
    options.code = link.model;
    if (link.reads_type) return;
    // Once it has named the model, ;Model must go, or it would be read a second time as a form:
    // LOGIT on Logit would choose Scobit, and LINEAR on Regress the local frontier.
    std::erase_if(options.specifications, [](const std::string& specification) {
      return specification.starts_with("MODE");
    });
    return;
  }
  Fail(engine, Message::GlimModelRefused, "Unrecognized model type in GLIM;Model=type.");
}

// The statistics within and between groups are those of a panel regression on the constant.
void DescribePanel(ModelOptions& options) {
  // RHS=X,Y becomes LHS=X,Y by its first letter alone. This has to be done before RHS=ONE is
  // added, or the constant would move to the left side too.
  for (std::string& specification : options.specifications) {
    if (specification.starts_with("RHS=")) specification.front() = 'L';
  }
  options.specifications.emplace_back("RHS=ONE");
  options.descriptive->panel_statistics = true;
  options.code = Regress;
}

void SpellOutProducts(std::string& text) {
  // (A+B)(C) becomes (A+B)*(C). The search resumes at the same bracket, which now has an asterisk
  // after it and cannot match again. A product written 2(A) is left alone.
  for (size_t at = text.find(")("); at != std::string::npos; at = text.find(")(", at)) {
    text.insert(at + 1, "*");
  }
}

// The rule goes by code, but its exceptions go by verb, since the code no longer shows them: Dogit
// has become DiscreteChoice, which is in kByNewton, yet gets Bfgs.
Algorithm UsualAlgorithm(const ModelOptions& options) {
  constexpr ModelSet kByNewton =
      kDiscreteChoiceModels | ModelSet{Tobit, Truncation, Probit,   Logit,
                                       Sure,  Grouped,    Survival, FixedEffectsMultinomialLogit};
  constexpr ModelSet kExceptions{
      Dogit,          RandomEffectsMultinomialLogit, RandomParametersRegret, LatentClassRegret,
      BestWorstLogit, BestWorstRandomParameters};
  return kByNewton.Contains(options.code) && !kExceptions.Contains(options.verb) ? Algorithm::Newton
                                                                                 : Algorithm::Bfgs;
}

}  // namespace

void RewriteModelCode(Engine& engine, ModelOptions& options) {
  if (options.code == Glim) ChooseGeneralizedLinearModel(engine, options);
  // Both specifications are needed, otherwise the command stays with Dstat. The Regress that
  // results has no row in the table, so the lookup leaves it unchanged.
  if (options.code == Dstat && options.Find("PAN") && options.Find("RHS=")) DescribePanel(options);

  const auto rewrite = std::ranges::find(kRewrites, options.code, &Rewrite::from);
  if (rewrite != std::end(kRewrites)) {
    options.code = rewrite->to;
    rewrite->mark(options);
  }

  // Tested on the new code, so verbs that became Minimize or FunctionPlot, such as Maximize and
  // ContourPlot, are covered without being named.
  constexpr ModelSet kReadFormulas{Minimize, FunctionPlot, Wald, FunctionIntegral, NonlinearSure};
  if (kReadFormulas.Contains(options.code)) {
    std::ranges::for_each(options.specifications, SpellOutProducts);
  }
  // Set without looking at algorithm_chosen, so an option that names an algorithm has to be read
  // later than this to have effect.
  options.method.algorithm = UsualAlgorithm(options);
}

}  // namespace rorode
