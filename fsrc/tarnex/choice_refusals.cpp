#include "tarnex/choice_refusals.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/verbs.h"
#include "estimation/model_setup.h"
#include "tarnex/error_structure.h"
#include "tarnex/latent_class_choice.h"
#include "tarnex/latent_class_mixed_logit.h"
#include "tarnex/random_parameters.h"

namespace rorode {
namespace {

constexpr Message kAttendanceOutsideMixedLogit{1065};

}  // namespace

// The models of the family that later versions fit; today each says so.
void RefuseModelsNotBuilt(Engine& engine, const ModelOptions& options) {
  const bool mixed =
      options.mixture->kind == MixtureKind::RandomParameters && !IsMixedLogit(options);
  if (mixed) FailMixtureNotAvailable(engine, "The choice model", options);
  // Each names its form, as the verb may be TARNEX itself with an option.

  if (options.verb == ModelCode::Dogit) FailNotAvailable(engine, "DOGIT");
}

bool IsMixedLogit(const ModelOptions& options) {
  const MixtureOptions& mixture = *options.mixture;
  const bool random = mixture.kind == MixtureKind::RandomParameters || HasErrorComponents(options);
  return random && !mixture.generalized_nested && mixture.kind != MixtureKind::LatentClass &&
         !mixture.random_within_classes;
}

// The forms of a tree model that later versions fit.
void RefuseNestedFormsNotBuilt(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (choice.ranks || choice.best_worst) {
    Fail(engine, Message::ChoiceRanksInTree,
         "RANK data can only be used for 1 level (nonested) models");
  }
  // The latent classes of a tree take it, each class its own nested logit.
  if (choice.random_regret && options.mixture->kind != MixtureKind::LatentClass) {
    FailNotAvailable(engine, "The random regret form of a nested logit");
  }
  if (options.choice->entropy) FailNotAvailable(engine, "A nested logit by maximum entropy");
}

// The steps after a fit that later versions take: descriptive tables and others. Each
// says so, and the model is fitted without it.
void WarnOfStepsNotTaken(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const bool of_draws = IsMixedLogit(options) || IsLatentClassMixedLogit(options);
  if (choice.willingness_to_pay && !of_draws) FailNotAvailable(engine, "Willingness to pay, ;WTP");
  if (!choice.willingness_variables.empty() && !of_draws) {
    WarnNotAvailable(engine, ";WTP(list)");
  }
  // The attendance model is one of the mixed logit's; the scaled logit sets it aside.
  if (choice.attendance && choice.scaled) WarnNotApplied(engine, ";Attendance");
  if (choice.attendance && !choice.scaled && !IsMixedLogit(options)) {
    Fail(engine, kAttendanceOutsideMixedLogit,
         ";Attendance model must be applied in RPL, or GMXL model");
  }
  // ;Regret=n tells how many of the latent classes of the regret form minimise regret.
  if (choice.regret_power > 0 && !(choice.random_regret && IsLatentClassChoiceModel(options))) {
    WarnNotApplied(engine, ";Regret");
  }
  // The largest utility bounds minus the regret and the differences of the heteroscedastic
  // extreme value model; the other forms take the logit of their utilities as they are, shifted by
  // the largest, which no bound would make more exact.
  if (choice.maximum_utility_given && !(choice.random_regret && !choice.nonlinear) &&
      ErrorFormOf(options) != ErrorForm::ExtremeValue) {
    WarnNotApplied(engine, ";Umax");
  }
  // The merge of revealed and stated preferences is one of the simulation's.
  if (choice.merge && !choice.simulation) WarnNotApplied(engine, ";MergeRPSP without ;Simulation");
  const std::pair<bool, std::string_view> steps[] = {
      {choice.fitted_choice.has_value(), ";Fittedp"},
      {choice.actual_choice.has_value(), ";Actualy"},
      {choice.ignored.has_value() && !choice.nonlinear, ";888"},
      {choice.size.has_value(), ";Size"},
      {choice.attributes.has_value(), ";Attr"},
      {choice.gamma.has_value() && !choice.generalized_mixed, ";Gamma"},
      {choice.tau.has_value() && !choice.generalized_mixed && !choice.nonlinear, ";Tau"},
  };
  for (const auto& [given, option] : steps) {
    if (given) WarnNotAvailable(engine, option);
  }
}

// What the heteroscedastic extreme value model and the probit cannot be combined with. The last
// conflict that applies is reported.
void RefuseConflictingForms(Engine& engine, const ModelOptions& options, ErrorForm form,
                            const ChoiceSet& choices, const ChoiceTree& tree) {
  constexpr size_t kMostAlternatives = 30;
  const bool mixed = IsMixedLogit(options);
  if (form == ErrorForm::Logit && !mixed) return;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (!mixed && choices.size() > kMostAlternatives) {
    Fail(engine, Message::ChoiceTooManyToSimulate,
         "Cannot fit HEV or MNP model with more than 30 choices.");
  }
  std::string_view conflict;
  if (choice.scale) conflict = "Scaling option is not available with HEV/RPL/MNP/GNL/LCM model";
  if ((choice.ranks || choice.best_worst) && !mixed) {
    conflict = "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model";
  }
  if (tree.branch_count() > 1)
    conflict = "Nested models are not available with HEV, RPL, MNP, SMNL ";
  if (!choices.population_shares.empty()) {
    conflict = "Choice based sampling not useable in HEV, RPL, MNP or LCM model";
  }
  if (!conflict.empty()) Fail(engine, Message::ChoiceConflictingKinds, conflict);
  if ((choice.random_regret && !mixed) || options.choice->entropy) {
    FailNotAvailable(engine, "This form of the choice model");
  }
}

void RefuseConflictsOfOneRow(Engine& engine, const ModelOptions& options,
                             const ChoiceSet& choices) {
  if (!choices.one_row_codes) return;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const PredictionOptions& asked = options.predictions;
  const auto given = [](const OptionText& name) { return name && !name->empty(); };
  std::string_view conflict;
  if (choice.scale) conflict = "Scaling option is not available with one line data setup.";
  if (choice.ranks || choice.best_worst) {
    conflict = "Ranks data may not be used with with one line data setup.";
  }
  if (options.variables.lhs.size() > 1) {
    conflict = "Choice set may not be variable with one line data setup. ";
  }
  if (options.variables.rhs.empty() && options.variables.rh2.empty()) {
    conflict = "One line data setup requires ;RHS and/or ;RH2 spec.      ";
  }
  if (given(asked.probabilities) || given(asked.utility) ||
      given(asked.conditional_probabilities) || given(asked.residuals) ||
      given(choice.limb_values) || given(choice.trunk_values)) {
    conflict = "Cannot keep probabilities or IVs with one line data setup.";
  }
  if (choice.nonlinear) conflict = "One line data setup may not be used with NLRPL model.";
  if (!conflict.empty()) Fail(engine, Message::ChoiceOneRowConflict, conflict);
}

namespace {

bool HasVariables(const TermList& terms) {
  return std::ranges::any_of(terms, [](const Term& term) { return !term.is_one(); });
}

// Warns of each option given that is set aside.
void WarnOfSetAside(Engine& engine, std::span<const std::pair<bool, std::string_view>> options) {
  for (const auto& [given, option] : options) {
    if (given) WarnNotApplied(engine, option);
  }
}

}  // namespace

ModelOptions SetAsideBesideRandomEffectsLogit(Engine& engine, const ModelOptions& command) {
  ModelOptions options = command;
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (!choice.random_effects_verb) return options;
  MixtureOptions& mixture = *options.mixture;
  const std::pair<bool, std::string_view> set_aside[] = {
      {HasErrorComponents(options), ";ECM"},
      {choice.probit, ";MNP"},
      {choice.normalization != 0, ";RU"},
      {choice.scale.has_value(), ";Scale"},
      {choice.omitted_choices.has_value(), ";IAS"},
      {choice.generalized_mixed && !choice.scaled, ";GMX"},
      {choice.scaled, ";SMNL"},
      {choice.box_cox, ";BCL"},
      {options.heterogeneity.requested, ";Het"},
      {HasVariables(options.heterogeneity.variance), ";Hfn"},
      {mixture.kind == MixtureKind::LatentClass && !mixture.generalized_nested, ";LCM"},
      {mixture.generalized_nested, ";GNL"},
      {mixture.distributions.has_value(), ";Fcn"},
      {choice.scale_covariance, ";SCV"},
      {choice.random_attributes.has_value(), ";RPASC"},
  };
  WarnOfSetAside(engine, set_aside);
  // Without the classes, ;Pts counts the draws again.
  const SimulationOptions& simulation = options.simulation;
  if (mixture.kind == MixtureKind::LatentClass && simulation.points.value_or(0) > 0 &&
      simulation.draws.value_or(0) == 0) {
    options.settings.draws = *simulation.points;
  }
  mixture.distributions.reset();
  choice.scale_covariance = false;
  choice.random_attributes.reset();
  choice.error_components = false;
  choice.components.reset();
  choice.probit = false;
  choice.normalization = 0;
  choice.scale.reset();
  choice.omitted_choices.reset();
  choice.nonlinear = false;
  choice.generalized_mixed = false;
  choice.scaled = false;
  choice.box_cox = false;
  options.heterogeneity.requested = false;
  options.heterogeneity.variance.clear();
  mixture.kind = MixtureKind::RandomParameters;
  mixture.generalized_nested = false;
  mixture.random_within_classes = false;
  mixture.scaled_classes = false;
  return options;
}

ModelOptions SetAsideBesideLatentClassMixedLogit(Engine& engine, const ModelOptions& command) {
  ModelOptions options = command;
  MixtureOptions& mixture = *options.mixture;
  if (!mixture.random_within_classes || mixture.kind != MixtureKind::LatentClass) return options;
  constexpr size_t kFirstAttendanceClasses = 102;
  constexpr size_t kLastAttendanceClasses = 104;
  if (mixture.classes >= kFirstAttendanceClasses && mixture.classes <= kLastAttendanceClasses) {
    mixture.random_within_classes = false;
    return options;
  }
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  const std::pair<bool, std::string_view> set_aside[] = {
      {choice.scaled, ";SMNL"},
      {choice.scale.has_value(), ";Scale"},
      {choice.generalized_mixed && !choice.scaled, ";GMX"},
      {HasVariables(choice.component_covariates), ";Hfe"},
      {choice.autocorrelation.has_value() || mixture.ar1, ";AR1"},
      {choice.probit, ";MNP"},
      {HasErrorComponents(options), ";ECM"},
      {HasVariables(mixture.variance_covariates), ";Hfr"},
      {mixture.scaled_classes, ";SLC"},
      {options.parameters.fix.has_value(), ";Fix"},
      {options.heterogeneity.requested, ";Het"},
      {HasVariables(options.heterogeneity.variance), ";Hfn"},
      {choice.scale_covariance, ";SCV"},
      {choice.random_attributes.has_value(), ";RPASC"},
  };
  WarnOfSetAside(engine, set_aside);
  choice.scale_covariance = false;
  choice.random_attributes.reset();
  choice.scaled = false;
  choice.scale.reset();
  choice.generalized_mixed = false;
  choice.component_covariates.clear();
  choice.autocorrelation.reset();
  choice.probit = false;
  choice.error_components = false;
  choice.components.reset();
  mixture.variance_covariates.clear();
  mixture.ar1 = false;
  mixture.scaled_classes = false;
  options.parameters.fix.reset();
  options.heterogeneity.requested = false;
  options.heterogeneity.variance.clear();
  // The draws are pseudo-random or Halton's.
  SimulationOptions& simulation = options.simulation;
  if (simulation.draw_type == DrawType::Shuffled ||
      simulation.draw_type == DrawType::LatinHypercube) {
    simulation.draw_type = DrawType::Halton;
  }
  return options;
}

// The Box-Cox logit sets aside the random parameters and their autocorrelation, the probit, the
// generalised nesting, the error components and the generalised mixed and scaled logit.
ModelOptions SetAsideBesideBoxCoxLogit(const ModelOptions& command) {
  ModelOptions options = command;
  if (!options.discrete_choice->box_cox) return options;
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  choice.probit = false;
  choice.error_components = false;
  choice.components.reset();
  choice.generalized_mixed = false;
  choice.scaled = false;
  MixtureOptions& mixture = *options.mixture;
  // The generalised nested logit is read as a kind of latent classes.
  if (mixture.kind == MixtureKind::RandomParameters || mixture.generalized_nested) {
    mixture.kind = MixtureKind::None;
  }
  mixture.generalized_nested = false;
  mixture.ar1 = false;
  return options;
}

ModelOptions SetAsideBesideThePlainLogit(Engine& engine, const ModelOptions& command) {
  ModelOptions options = command;
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  MixtureOptions& mixture = *options.mixture;
  const bool plain = mixture.kind == MixtureKind::None && !mixture.generalized_nested &&
                     !HasErrorComponents(options) && !choice.probit && !choice.nonlinear &&
                     !choice.scaled && !choice.generalized_mixed && !choice.random_effects_verb;
  if (!plain) return options;
  DropDraws(engine, options.simulation, false);
  DropOption(engine, mixture.correlation, ";Cor");
  if (HasVariables(mixture.variance_covariates)) WarnNotApplied(engine, ";Hfr");
  mixture.variance_covariates.clear();
  if (mixture.ar1 || choice.autocorrelation) WarnNotApplied(engine, ";AR1");
  mixture.ar1 = false;
  choice.autocorrelation.reset();
  DropOption(engine, mixture.fixed_management, ";Mgt");
  // The individuals of a panel are the clusters of the robust covariance.
  if (options.panel.periods.given() && !options.covariance.robust) {
    WarnNotApplied(engine, ";Pds");
    options.panel.periods = {};
  }
  // The parameters held at values of their own are those of ;Fix=list.
  if (options.parameters.fix_unlisted) WarnNotApplied(engine, ";Fixed");
  // Only the heteroscedastic extreme value form integrates, by Laguerre's rule.
  if (options.Find("HPT")) WarnNotApplied(engine, ";Hpt");
  if (options.Find("LPT") && !options.heterogeneity.requested) WarnNotApplied(engine, ";Lpt");
  DropOption(engine, options.selection.hold, ";Hold");
  DropOption(engine, options.output.show_least_squares, ";OLS");
  DropOption(engine, options.output.partial_effects, ";Margin");
  return options;
}

ModelOptions SetAsideInTheMixedLogit(Engine& engine, const ModelOptions& command) {
  ModelOptions options = command;
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  MixtureOptions& mixture = *options.mixture;
  // The heteroscedastic extreme value form, and with it the variables of its scales.
  const auto set_aside_het = [&] {
    if (!options.heterogeneity.requested) return;
    WarnNotApplied(engine, ";Het");
    options.heterogeneity.requested = false;
    if (HasVariables(options.heterogeneity.variance)) {
      WarnNotApplied(engine, ";Hfn");
      options.heterogeneity.variance.clear();
    }
  };
  // Latent classes, but those of random parameters, have none: RPLOGIT;LCM and GMXLOGIT;LCM are
  // the latent class logit, whose classes are logits, not heteroscedastic extreme value models.
  if (mixture.kind == MixtureKind::LatentClass && !mixture.random_within_classes &&
      !mixture.generalized_nested) {
    const std::pair<bool, std::string_view> random_forms[] = {
        {mixture.distributions.has_value(), ";Fcn"},
        {mixture.correlation.has_value(), ";Cor"},
        {!mixture.random_parameter_list.empty(), ";RPL"},
        {choice.generalized_mixed, ";GMX"},
    };
    for (const auto& [given, option] : random_forms) {
      if (given) WarnNotApplied(engine, option);
    }
    set_aside_het();
    mixture.distributions.reset();
    mixture.correlation.reset();
    mixture.random_parameter_list.clear();
    choice.generalized_mixed = false;
    return options;
  }
  const bool random = mixture.kind == MixtureKind::RandomParameters ||
                      HasErrorComponents(options) || choice.nonlinear;
  if (!random || mixture.kind == MixtureKind::LatentClass) return options;
  // The draws are of the logit's random terms.
  set_aside_het();
  // The scaled logit is of the utilities.
  if (choice.scaled && choice.random_regret) {
    WarnNotApplied(engine, ";RRM");
    choice.random_regret = false;
  }
  const auto set_aside_ar1 = [&] {
    WarnNotApplied(engine, ";AR1");
    mixture.ar1 = false;
    choice.autocorrelation.reset();
  };
  // The willingness to pay space form is that of the generalised mixed logit, whose scale it holds
  // at 1.
  if (!choice.nonlinear && mixture.kind == MixtureKind::RandomParameters &&
      MarksWillingnessToPaySpace(options)) {
    choice.generalized_mixed = true;
  }
  if (choice.generalized_mixed && !choice.scaled) {
    if (HasErrorComponents(options)) {
      WarnNotApplied(engine, ";ECM");
      choice.error_components = false;
      choice.components.reset();
    }
    if (mixture.ar1 || choice.autocorrelation) set_aside_ar1();
  }
  const auto variable = [](const Term& term) { return !term.is_one(); };
  const bool shifted_spreads = std::ranges::any_of(mixture.variance_covariates, variable) ||
                               std::ranges::any_of(choice.component_covariates, variable);
  // With one situation for each individual rho cannot be told from the spread.
  const bool one_situation = options.panel.periods.size == 1 && !options.panel.periods.variable;
  // The nonlinear utilities have no autocorrelated parameters.
  if ((mixture.ar1 || choice.autocorrelation) &&
      (shifted_spreads || one_situation || choice.nonlinear)) {
    set_aside_ar1();
  }
  return options;
}

}  // namespace rorode
