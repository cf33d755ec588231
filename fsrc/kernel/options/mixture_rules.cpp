// The options of heteroscedastic, random-parameters and latent-class forms.

#include <algorithm>

#include "common/options/mixture_options.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

// These limits are inclusive, since each check refuses only sizes above them: 75 heterogeneity
// variables pass and 76 do not.
constexpr size_t kMaxHeterogeneityVariables = 75;
constexpr size_t kMaxClassCovariates = 30;
constexpr size_t kMaxKeptParameters = 25;

constexpr ModelSet kHeterogeneousModels =
    kLinearModels | kDiscreteChoiceModels | ModelSet{Logit,    BivariateProbit, Survival,
                                                     Frontier, Poisson,         Selection,
                                                     Probit,   Ordered,         Loglinear};
constexpr ModelSet kRandomParameterModels =
    kDiscreteChoiceModels | kIndexModelsWithMixtures | ModelSet{MarketShareLogit};

// The form flags are joined with |=, so several of these options in one command add up and none
// switches off what another set.
void ReadLatentClasses(const Option& option) {
  MixtureOptions& mixture = *option.options.mixture;
  // ;LCR and ;SLC name a form of the classes, and leave the characteristics of ;LCM=list.
  const bool form_only = option.Spells("LCR") || option.Spells("SLC");
  // After ;LCM=X, a following ;LCR finds the kind already LatentClass and keeps X. If ;LCR comes
  // first, the classes start here with the constant alone, and a later ;LCM=X restarts the list
  // but keeps the ;LCR flag.
  if (!form_only || mixture.kind != MixtureKind::LatentClass) UseLatentClasses(option.options);
  mixture.generalized_nested |= option.Spells("GNL");
  mixture.choice_experiment |= option.Spells("DCE");
  mixture.random_within_classes |= option.Spells("LCR");
  mixture.scaled_classes |= option.Spells("SLC");
  // Drops the constant that UseLatentClasses put in, and any earlier list. As the flag stays set,
  // a later ;LCM=list is cleared here too before its names are added.
  if (mixture.generalized_nested) mixture.class_covariates.clear();
  if (!option.has_value()) return;

  const TermList list =
      option.List({Message::OptionListRefused, "Error encountered translating ;LCM/DCEVM=list."});
  // ONE is filtered out because the list normally holds it already: ;LCM=ONE,X gives ONE and X,
  // not ONE twice.
  std::ranges::copy_if(list, std::back_inserter(mixture.class_covariates),
                       [](const Term& term) { return !term.is_one(); });
  // Both sizes count, as the constant may be in one and not the other. On a fresh list, 30 names
  // without ONE make 31 covariates and are refused, while ONE and 29 others make 30 and pass.
  if (std::max(list.size(), mixture.class_covariates.size()) > kMaxClassCovariates) {
    option.Refuse(
        {Message::LatentClassListTooLong, "Maximum of 30 variables allowed in ;LCM/DCEVM=list."});
  }
}

// ;Parameters, ;Par=namelist or ;Par=namelist(names)
void ReadKeptParameters(const Option& option) {
  // Set ahead of every return below, so a bare ;Par, or one whose list names ONE, still keeps all
  // parameters.
  option.options.parameters.keep_all = true;
  if (!option.has_value()) return;
  constexpr Refusal kBadList{Message::OptionListRefused,
                             "Unable to identify name in ;PAR=namelist"};
  MixtureOptions& mixture = *option.options.mixture;
  const std::string_view names = Before(option.value(), '(');
  TermList list = option.ListOf(names, kBadList, {});
  if (list.size() > kMaxKeptParameters) option.Refuse(kBadList);
  // ONE gets a message and an early return rather than Refuse, leaving parameter_variables and
  // kept_parameters untouched.
  if (std::ranges::any_of(list, &Term::is_one)) {
    ReportNumberedMessage(option.engine, Message::OptionListRefused,
                          "Cannot save LC parameters in ONE. Use a new variable.");
    return;
  }
  mixture.parameter_variables = std::move(list);
  // A shorter names part means that a parenthesis was found. For B(X1,X2) names is B, and
  // kept_parameters becomes (X1,X2) with its parentheses.
  if (names.size() < option.value().size()) {
    mixture.kept_parameters = option.value().substr(names.size());
  }
}

void ReadClassProbabilities(const Option& option) {
  option.options.mixture->probability_variables = option.ListOf(
      option.value(), {Message::OptionListRefused, "Unable to identify name in ;CLASSP=namelist"},
      {});
}

// LOGIT's ;REM also asks for the random parameters form; its list is that of the random effects.
void ReadLogitRandomEffects(const Option& option) {
  ModelOptions& options = option.options;
  // Only an unset kind is changed, so latent classes asked for earlier survive ;REM.
  if (options.mixture->kind == MixtureKind::None) {
    options.mixture->kind = MixtureKind::RandomParameters;
  }
  KeepText<&MixtureOptions::random_effects>(option);
}

// The flag and the text belong together: DropCorrelation resets both when a model sets the option
// aside.
void ReadCorrelation(const Option& option) {
  option.options.heterogeneity.correlated = true;
  option.options.mixture->correlation = option.value();
}

// Rows for particular models stand above broader rows of the same name, as with REM for Logit
// before REM for every model, and PARTIAL stands above the shorter PAR. Keep that order when
// adding a row, so that a search from the top meets the special case first.
constexpr OptionRule kRules[] = {
    {"HET", kEveryModel, Switch<&HeterogeneityOptions::requested>},
    {"HFN HF1 HF2", {Tobit, Truncation}, ReadSecondList, HasValue},
    {"HFN HF1", kHeterogeneousModels, KeepHeterogeneityList<&HeterogeneityOptions::variance>},
    {"HF2", {Ordered}, KeepHeterogeneityList<&HeterogeneityOptions::means>},
    {"HF2", kLinearModels | ModelSet{Frontier},
     KeepHeterogeneityList<&HeterogeneityOptions::effect_variance>},
    {"HF2", kHeterogeneousModels, KeepHeterogeneityList<&HeterogeneityOptions::second_variance>},
    {"HFN HF1 HF2", kEveryModel, Accept},
    {"HFR", kEveryModel, KeepHeterogeneityList<&MixtureOptions::variance_covariates>},
    {"COR", kEveryModel, ReadCorrelation},

    {"RPM RPL", kEveryModel, ReadRandomParameters},
    {"REM", {Logit}, ReadLogitRandomEffects},
    {"REM", kEveryModel, KeepText<&MixtureOptions::random_effects>},
    {"FCN", kRandomParameterModels, KeepText<&MixtureOptions::distributions>},
    {"SDV", kEveryModel, KeepText<&MixtureOptions::standard_deviations>},
    {"AR1", kEveryModel, Switch<&MixtureOptions::ar1>},
    {"MGT", kEveryModel, SetSwitches<&MixtureOptions::fixed_management>},

    {"LCM LCR SLC GNL DCE", kEveryModel, ReadLatentClasses},
    {"PARTIAL", kEveryModel, KeepText<&OutputOptions::partial_effects>},
    {"PAR", kEveryModel, ReadKeptParameters},
    {"CLA", kEveryModel, ReadClassProbabilities},
};

}  // namespace

OptionRules MixtureRules() { return kRules; }

TermList ReadHeterogeneityList(const Option& option) {
  TermList list = option.List(Message::BadHeterogeneityList);
  if (list.size() > kMaxHeterogeneityVariables) option.Refuse(Message::HeterogeneityListTooLong);
  return list;
}

// A bare option asks for the form and keeps any list read before.
void ReadRandomParameters(const Option& option) {
  ModelOptions& options = option.options;
  if (options.mixture->kind == MixtureKind::None) {
    options.mixture->kind = MixtureKind::RandomParameters;
  }
  if (!option.has_value()) return;
  options.mixture->random_parameter_list = ReadHeterogeneityList(option);
}

// Overwrites the kind and the covariates whatever they held. As ReadRandomParameters changes only
// an unset kind, ;RPM and ;LCM together end as LatentClass in either order, with the list of ;RPM
// still kept.
void UseLatentClasses(ModelOptions& options) {
  options.mixture->kind = MixtureKind::LatentClass;
  options.mixture->class_covariates = {VariableId::One};
}

}  // namespace rorode
