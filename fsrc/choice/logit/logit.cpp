/*
 * Routes a logit request to the one estimator that serves it. EstimateLogitModel first sends on
 * the requests with an estimator of their own: random parameters, selection, true fixed effects
 * and equations given with their coefficients. The rest pass through OptionsInForce, which settles
 * conflicts between options on a copy, and then EstimateFromSample, which gathers the sample,
 * examines the outcomes and checks the form against them. The checks also edit the options, so
 * they must run before an estimator is chosen. The first test that holds in that last choice
 * decides the estimator.
 */
#include "choice/logit/logit.h"

#include <utility>

#include "choice/binary/binary_model.h"
#include "choice/binary/latent_class_binary.h"
#include "choice/logit/logit_forms.h"
#include "common/command.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/mixture_options.h"
#include "common/options/smoothing_options.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"

namespace rorode {
namespace {

// Counts the coefficients, the variance terms and the Scobit shape together. The message in
// CheckSize spells the number out, so the two must change together.
constexpr size_t kMostParameters = 300;
// Compared with the coefficients alone. Beyond it the model is still estimated, but without some
// of its extras.
constexpr size_t kMostParametersWithAllOptions = 150;

bool HasOwnShape(const ModelOptions& options) {
  const LogitForm form = options.choice->logit_form;
  return form == LogitForm::Scobit || form == LogitForm::Arctangent;
}

// Periods without random effects are enough: ;Fixed itself is not looked at here.
bool HasFixedEffects(const ModelOptions& options) {
  return options.panel.periods.given() && !options.panel.random_effects;
}

// The exchange clears the flag as it reads it, so a later call for the same request finds nothing
// to drop and does not warn twice.
void DropHold(Engine& engine, ModelOptions& options) {
  if (std::exchange(options.selection.hold, false)) WarnNotApplied(engine, ";Hold");
}

// What one request makes of the others, before the data are read.
ModelOptions OptionsInForce(Engine& engine, ModelOptions options) {
  TermList& variance = options.heterogeneity.variance;
  TermList& rh2 = options.variables.rh2;
  // ;Het takes the variables of ;Rh2, or else those of ;Hfn, as ;Hfn alone does; with neither there
  // is no variance function.
  if (options.heterogeneity.requested && !rh2.empty()) variance = std::exchange(rh2, {});
  // With the list left empty the request goes on as a model without heteroscedasticity, because
  // later steps test only whether the list has terms.
  if (options.heterogeneity.requested && variance.empty()) {
    WarnNotApplied(engine, ";Het without ;Rh2");
  }
  // A panel's groups have fixed effects unless they are random; a cross section has none.
  if (!options.panel.periods.given()) DropOption(engine, options.panel.fixed_effects, ";Fixed");
  // Maximum entropy overrides the other forms. This has to come before the tests below, which
  // would otherwise drop the constant and the weights on account of options cleared here.
  if (options.choice->entropy) {
    options.smoothing->semiparametric = false;
    options.choice->logit_form = LogitForm::Plain;
    options.panel = {};
    variance.clear();
  }
  if (HasFixedEffects(options) || options.smoothing->semiparametric) {
    // A constant does not vary within a group and has no separate place in a kernel estimate, so
    // it cannot be estimated in either form. ;Rhs=One,X goes on with X; ;Rhs=One alone is left
    // empty and ends the command.
    std::erase(options.variables.rhs, Term(VariableId::One));
    if (options.variables.rhs.empty()) Fail(engine, Message::RhsRequired);
    DropWeights(engine, options);
    DropClusters(engine, options);
  }
  if (options.panel.periods.given()) DropHold(engine, options);
  if (IsSequential(options)) DropWeights(engine, options);
  DropChoiceBasedBesideClusters(engine, options);
  return options;
}

// Combinations that cannot be estimated end the command, while options that can be left out are
// dropped. Only Scobit is refused for a panel; Arctangent passes here and may go on to random
// effects.
void CheckShapeForm(Engine& engine, ModelOptions& options, const LogitData& data) {
  if (options.choice->logit_form == LogitForm::Scobit && options.panel.periods.given()) {
    Fail(engine, Message::LogitShapeRefused, "Burr model is not available for panel data");
  }
  // The list in the options is tested as well as the data, because two columns of shares also make
  // binary data.
  if (options.variables.lhs.size() > 1 || !data.is_binary()) {
    Fail(engine, Message::LogitShapeRefused, "Burr & Arctan model are only for binary choices.");
  }
  if (!options.heterogeneity.variance.empty()) {
    Fail(engine, Message::LogitShapeRefused,
         "Heterosced. is not available for Burr & Arctan models");
  }
  DropOption(engine, options.covariance.choice_based, ";ChoiceBased");
  DropHold(engine, options);
}

void CheckRandomEffects(Engine& engine, ModelOptions& options, const LogitData& data) {
  if (!options.panel.periods.given()) {
    Fail(engine, Message::LogitRandomEffectsRefused, "Random Effects Model requires panel data.");
  }
  if (data.has_proportions()) {
    Fail(engine, Message::LogitRandomEffectsRefused,
         "Random Effects Model requires individual data.");
  }
  // Cleared without a warning, and before CheckForm looks at the list: CheckHeteroscedasticity
  // would otherwise refuse the panel that random effects require.
  options.heterogeneity.variance.clear();
  options.covariance.choice_based = false;
}

void CheckHeteroscedasticity(Engine& engine, ModelOptions& options, const LogitData& data) {
  const auto refuse_if = [&](bool condition, std::string_view text) {
    if (condition) Fail(engine, Message::LogitHeteroscedasticityRefused, text);
  };
  refuse_if(options.variables.lhs.size() > 1 || !data.is_binary(),
            "Heteroscedasticity model is only for binary outcomes.");
  refuse_if(options.panel.periods.given(), "Heteroscedasticity model may not use panel data.");
  refuse_if(options.selection.hold, "Selection model may not be based on het. logit.");
  refuse_if(data.has_proportions(), "Heteroscedasticity model is only for individual data.");
  // A constant here would only rescale all the coefficients, so it is not identified. If it was
  // the sole term, the list is now empty and the plain binary logit is estimated.
  std::erase(options.heterogeneity.variance, Term(VariableId::One));
}

void CheckSize(Engine& engine, ModelOptions& options, const LogitData& data) {
  const size_t variance_terms = options.heterogeneity.variance.size();
  // The comparison adds 1 for Scobit's shape: 12 regressors and a binary outcome make 12 + 0 + 1 =
  // 13.
  const size_t parameters =
      data.coefficient_count() + variance_terms + (options.choice->logit_form == LogitForm::Scobit);
  if (options.panel.periods.given() || variance_terms > 0 || options.smoothing->semiparametric) {
    CheckModelSize(engine, parameters);
  }
  if (parameters > kMostParameters) {
    Fail(engine, Message::LogitTooManyParameters,
         "Model too large. LOGIT allows at most 300 parameters.");
  }
  // Four outcomes and 60 regressors give 3 * 60 = 180 coefficients: within the limit of 300, but
  // estimated without the choice-based covariance, ;Hold and the table.
  if (data.coefficient_count() > kMostParametersWithAllOptions) {
    options.covariance.choice_based = false;
    DropHold(engine, options);
    options.output.table.reset();
  }
}

// The order matters because the checks change what later ones read. Random effects empty the
// variance list before it is tested, and CheckHeteroscedasticity takes the constant out of it
// before CheckSize counts its terms.
void CheckForm(Engine& engine, ModelOptions& options, const LogitData& data) {
  if (HasOwnShape(options)) CheckShapeForm(engine, options, data);
  if (options.panel.random_effects) CheckRandomEffects(engine, options, data);
  if (HasFixedEffects(options) && !data.is_binary()) {
    Fail(engine, Message::LogitFixedEffectsRefused,
         "Fixed effects model is only available for binomial Y.");
  }
  if (!options.heterogeneity.variance.empty()) CheckHeteroscedasticity(engine, options, data);
  CheckSize(engine, options, data);
}

// The forms whose box shows the test by groups of fitted probabilities: those of a binary outcome
// whose probability is logistic.
bool TestsByProbabilityGroups(const ModelOptions& options, const LogitData& data) {
  if (!data.is_binary()) return false;
  // These tests keep the order of the choice in EstimateFromSample, so that each speaks of the
  // estimator that will run. Change the two together.
  if (options.choice->entropy) return true;
  if (options.smoothing->semiparametric) return false;
  if (options.panel.random_effects) return options.choice->logit_form != LogitForm::Arctangent;
  if (HasFixedEffects(options)) return true;
  return !HasOwnShape(options);
}

void EstimateFromSample(Engine& engine, ModelOptions options) {
  EstimationSample sample = GatherSample(engine, options);
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // The fixed effects model reads the panel with its gaps beside the complete rows; the other
    // forms hand over the sample, whose rows are not copied.
    const LogitData data = ExamineLogitData(
        engine, options, HasFixedEffects(options) ? EstimationSample(sample) : std::move(sample));
    CheckForm(engine, options, data);
    if (options.choice->hosmer_lemeshow && !TestsByProbabilityGroups(options, data)) {
      WarnNotApplied(engine, ";Hosmer");
    }

    if (options.choice->entropy) return EstimateMaximumEntropyLogit(engine, options, data);
    if (options.smoothing->semiparametric)
      return EstimateSemiparametricChoice(engine, options, data);
    if (options.panel.random_effects) return EstimateRandomEffectsLogit(engine, options, data);
    // The one branch that may read sample: for the others it was moved into data above. More than
    // two outcomes cannot arrive here, since CheckForm has refused them.
    if (HasFixedEffects(options)) return EstimateConditionalLogit(engine, options, data, sample);
    if (!data.is_binary()) return EstimateMultinomialLogit(engine, options, data);
    if (!options.heterogeneity.variance.empty()) {
      return EstimateHeteroscedasticLogit(engine, options, data);
    }
    if (HasOwnShape(options)) return EstimateScobitOrArctangent(engine, options, data);
    EstimateBinaryLogit(engine, options, data);
  });
}

}  // namespace

void EstimateLogitModel(Engine& engine, const ModelOptions& options) {
  if (options.smoothing->semiparametric) CheckSemiparametricRequest(engine, options);
  // ;Rh2 is the variance function of ;Het, in every form.
  if (!options.variables.rh2.empty() &&
      (!options.heterogeneity.variance.empty() || !options.heterogeneity.requested)) {
    // Once this has passed, a list in ;Rh2 means that the variance list is empty, so
    // OptionsInForce can move the one into the other without losing terms.
    Fail(engine, Message::LogitHeteroscedasticityRefused,
         "LOGIT reads ;Rh2 only with ;Het, as the variance function.");
  }
  if (options.heterogeneity.random_parameters) {
    const LogitForm form = options.choice->logit_form;
    // Scobit has no link in the latent class estimator's call, so it goes with the other mixtures
    // to EstimateMixtureForm.
    if (options.mixture->kind == MixtureKind::LatentClass && form != LogitForm::Scobit) {
      return EstimateLatentClassBinaryChoice(
          engine, options, form == LogitForm::Arctangent ? LinkCdf::Arctangent : LinkCdf::Logistic);
    }
    return EstimateMixtureForm(engine, "LOGIT", options);
  }
  // Scobit and Arctangent are not handed over with a selection request; they carry on to the steps
  // below.
  if (options.selection.requested && !HasOwnShape(options)) {
    return EstimateLogitWithSelection(engine, options);
  }
  if (options.panel.true_fixed_effects) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  // Needs both options: the given values are then held as an equation, and nothing is estimated.
  if (options.parameters.load && options.parameters.start) {
    return HoldGivenEquation(engine, options, HeldSelectionEquation::Kind::Logit);
  }
  EstimateFromSample(engine, OptionsInForce(engine, options));
}

}  // namespace rorode
