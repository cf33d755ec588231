// The options that steer every estimator alike: iterations, output, kept results, start values,
// restrictions and tests. This table is the last to be tried.

#include <algorithm>
#include <optional>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/options/imputation_options.h"
#include "common/options/partials_options.h"
#include "common/options/survival_options.h"
#include "common/options/user_model_options.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/restricted_start.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

// Levels from 0 up to this one are kept. Another becomes kUsualOutputLevel, except in REGRESS.
constexpr int kHighestOutputLevel = 5;
constexpr int kUsualOutputLevel = 3;
constexpr size_t kMaxKeptCovariances = 50;
constexpr size_t kMaxTimeVaryingCovariates = 10;

// For these models ;PROB names the probabilities to keep. For the others the key falls to the
// lower row that it shares with ;KEEP, which names the fitted values.
constexpr ModelSet kModelsWithProbabilities =
    kDiscreteChoiceModels | ModelSet{Poisson,        Probit,          Logit,   Regress,
                                     Semiparametric, BivariateProbit, Ordered, MultivariateProbit};

// The flag marks the limit as given by the command, so that a limit of 0, as ;LMT sets, can be
// told from no limit at all.
void LimitIterations(ModelOptions& options, size_t iterations) {
  options.settings.maximum_iterations = iterations;
  options.method.iterations_given = true;
}

void ReadMaximumIterations(const Option& option) {
  const int iterations = option.Integer(Message::BadMaxit);
  // A negative number changes nothing: neither the limit nor the flag is set.
  if (iterations >= 0) LimitIterations(option.options, static_cast<size_t>(iterations));
}

void ReadInnerIterations(const Option& option) {
  // Raised to 1 before the cast, since a negative int would turn into a huge size_t. Both 0 and -4
  // give 1.
  option.options.method.inner_iterations =
      static_cast<size_t>(std::max(1, option.Integer(Message::BadMaxit)));
}

// A later entry is the more particular.
constexpr std::pair<std::string_view, Algorithm> kAlgorithms[] = {
    {"G", Algorithm::GridSearch}, {"C", Algorithm::CochraneOrcutt},
    {"D", Algorithm::Dfp},        {"DE", Algorithm::DataEnvelopment},
    {"M", Algorithm::Newton},     {"N", Algorithm::Newton},
    {"BH", Algorithm::Bhhh},      {"ST", Algorithm::SteepestDescent},
    {"BF", Algorithm::Bfgs},      {"A", Algorithm::Annealing},
    {"LU", Algorithm::Lu},        {"LA", Algorithm::LeastAbsoluteDeviations},
    {"SI", Algorithm::Simplex},
};

void ReadAlgorithm(const Option& option) {
  MethodOptions& method = option.options.method;
  const std::string_view name = option.value();
  // Taken before the flag is raised: without an earlier ;ALG the algorithm in place was not named
  // by this command, and replacing it calls for no warning.
  const std::optional<Algorithm> earlier =
      method.algorithm_chosen ? std::optional(method.algorithm) : std::nullopt;
  method.algorithm_chosen = true;
  for (const auto& [letters, algorithm] : kAlgorithms) {
    // There is no break, so a later match overwrites an earlier one: "DEA" is first Dfp by "D" and
    // then DataEnvelopment by "DE". A name that matches nothing leaves the algorithm as it was,
    // though one now counts as chosen.
    if (name.starts_with(letters)) method.algorithm = algorithm;
  }
  // Each of these is an estimator of REGRESS, so only the last one named is fitted.
  if (earlier && earlier != method.algorithm && option.IsFor({Regress, TwoStageLeastSquares})) {
    // With ;Alg=LAD;Alg=Step on REGRESS the second call finds LAD as the earlier choice and warns
    // that it is not applied. Naming the same one twice gives no warning.
    if (earlier == Algorithm::LeastAbsoluteDeviations) WarnNotApplied(option.engine, ";Alg=LAD");
    if (earlier == Algorithm::SteepestDescent) WarnNotApplied(option.engine, ";Alg=Step");
  }
  // Has to follow the loop, as for IDENTIFY a name with B means Burg even where the table has
  // matched it, as with "BFGS".
  if (name.starts_with('B') && option.IsFor({Identify})) method.algorithm = Algorithm::Burg;
  if (!name.starts_with('G')) return;

  // A grid search needs its points. "GRID(0,5,10)" is cut down to "0,5,10"; a missing closing
  // parenthesis is let pass, but an empty or unreadable list is refused. The last step relies on
  // Refuse not returning.
  std::string_view values = After(name, '(');
  if (values.ends_with(')')) values.remove_suffix(1);
  const std::optional<OptionValues> grid = TryReadOptionValue(option.engine, values);
  if (!grid || grid->values.empty()) option.Refuse(Message::GridUnreadable);
  method.grid = grid->values;
}

template <auto tolerance>
void ReadTolerance(const Option& option) {
  // The bare option sets the tolerance to 0 instead of leaving the one in place.
  option.options.settings.*tolerance =
      option.has_value() ? option.Number(Message::BadTolerance) : 0.0;
}

template <auto result>
void ReadKeptResult(const Option& option) {
  constexpr ModelSet kHaveUsualNames = kPartialsCommands | ModelSet{Frontier, Wald, Sure, Tarnex};
  // The models in kHaveUsualNames may give the option without a name. For the others a bare ;RES
  // or ;KEEP is refused here, before the text is kept.
  if (!option.has_value() && !option.IsFor(kHaveUsualNames)) {
    option.Refuse(
        {Message::KeepNameMissing, ";KEEP/RES/PROB/GROUP/CPROB, expected =name not found"});
  }
  KeepText<result>(option);
}

void ReadTest(const Option& option) {
  ParameterOptions& parameters = option.options.parameters;
  if (option.value().starts_with("(PR")) {
    // Returns early, so the text of an earlier ;TEST stays beside this flag.
    parameters.test_against_previous = true;
    return;
  }
  parameters.test = option.value();
  // ;CLS and ;RLS impose the restriction only in the linear models and SURE; elsewhere they are
  // recorded as a test, like ;TES and ;WAL. The flag is set anew each time, so a later ;TES takes
  // back the imposing of an earlier ;CLS.
  parameters.impose_test = (option.Spells("CLS") || option.Spells("RLS")) &&
                           option.IsFor(kLinearModels | ModelSet{Sure});
}

void ReadStart(const Option& option) {
  ParameterOptions& parameters = option.options.parameters;
  parameters.start = std::string(option.value());
  // Cleared first, so that a second ;START that cannot be read as numbers does not leave those of
  // the first beside its own text. The text is kept in either case.
  parameters.start_values.reset();
  if (auto list = TryReadOptionValue(option.engine, option.value())) {
    parameters.start_values = std::move(list->values);
  }
}

void ReadRestrictions(const Option& option) {
  ParameterOptions& parameters = option.options.parameters;
  parameters.restrictions = std::string(option.value());
  parameters.restriction_scalars = ReadRestrictionScalars(option.engine, option.value());
}

void ReadFixedParameters(const Option& option) {
  if (option.has_value()) option.options.parameters.fix = option.value();
  // Tested apart from the value, so ;FIXALL gives "ALL" whatever was stored just above. A bare
  // ;FIX names nothing and sets fix_unlisted instead.
  if (option.Spells("FIXALL")) {
    option.options.parameters.fix = "ALL";
  } else if (!option.has_value()) {
    option.options.parameters.fix_unlisted = true;
  }
}

// A list that cannot be read is ignored.
void ReadKeptCovariances(const Option& option) {
  const auto list = TryReadOptionValue(option.engine, option.value(), kMaxKeptCovariances);
  if (list) KeepCovariancesOf(list->values, option.options);
}

void ReadHold(const Option& option) {
  option.options.selection.hold = true;
  // A bare ;HOLD, or one whose value does not open with a parenthesis, sets the flag and nothing
  // more.
  if (!option.value().starts_with('(')) return;
  if (!option.value().starts_with("(IMR=") || !option.text.ends_with(')')) {
    option.Refuse(Message::BadHold);
  }
  Engine& engine = option.engine;
  const std::string_view word = After(option.argument(), '=');
  // In ;HOLD(IMR=name) a variable that exists is taken under the name that the data area holds for
  // it. The constant One is passed over, which leaves the requested name as it was.
  if (const auto variable = LookupVariable(engine, word)) {
    if (*variable != VariableId::One)
      option.requests.mills_ratio_name = engine.data().name(*variable);
    return;
  }
  const std::optional<std::string> name = ScanNameInCommand(engine, word);
  // A new name must both scan as a name and raise no objection as a variable. It is only noted in
  // the requests here; nothing is created yet.
  if (!name || FindNameObjection(engine, *name, NameKind::Variable)) {
    option.Refuse(kBadMillsRatioName);
  }
  // Asked while the options are read, so that a full data area refuses the command before its
  // estimator starts.
  if (!engine.data().HasRoomFor(1)) {
    option.Refuse(
        {Message::OptionVariableRefused, "No room to create IMR variable. Data area is full."});
  }
  option.requests.mills_ratio_name = *name;
}

void ReadSelection(const Option& option) {
  SelectionOptions& selection = option.options.selection;
  selection.requested = true;
  // Only the first character on each side of the comma counts: ;SEL=0,0 sets both flags, ;SEL=1,0
  // the second alone. Both are assigned each time, so a repeated option replaces the earlier one.
  selection.first_on_zero = option.value().starts_with('0');
  selection.second_on_zero = After(option.value(), ',').starts_with('0');
}

void ReadTreatment(const Option& option) {
  SelectionOptions& selection = option.options.selection;
  selection.treatment = true;
  if (!option.has_value()) return;
  const VariableId variable =
      option.Variable({Message::OptionVariableRefused, "Could not locate Treatement variable"});
  // The constant One names no treatment, so the variable stays as it was while the treatment
  // itself remains requested.
  if (variable != VariableId::One) selection.treatment_variable = variable;
}

void ReadTimeVaryingCovariate(const Option& option) {
  std::vector<std::string>& definitions = option.options.survival->time_varying;
  // Compared before the new one is added, so the tenth definition is accepted and the eleventh
  // refused.
  if (definitions.size() == kMaxTimeVaryingCovariates) {
    option.Refuse(
        {Message::OptionListRefused, "A command may have at most 10 ;TVC specifications."});
  }
  definitions.emplace_back(option.value());
}

void ReadImputation(const Option& option) {
  constexpr ModelSet kSystems{Sure, Tscs, Wald, NonlinearSure};
  // The label has a meaning only while a procedure runs in replication, so this is tested before
  // the model is.
  if (!option.engine.run().IsReplicationActive()) {
    option.Refuse(
        {Message::ImputationFault, "IMPUTATION must appear in a PROC being run by EXECUTE"});
  }
  // The models in kSystems are let through even if they are counted among those without a
  // likelihood.
  if (option.IsFor(kModelsWithoutLikelihood) && !option.IsFor(kSystems)) {
    option.Refuse(
        {Message::ImputationFault, ";IMPUTATION=label is not supported for this model command"});
  }
  option.options.imputation->label = option.value();
}

// Keys parted by spaces share a reader. Narrow rows stand above wide ones: MATCH with a value
// before MAT, and PRO for models with probabilities before PRO for every model. ;ITE and ;DSP read
// their number and drop it, so they matter only when it is bad. The long last row accepts keys
// that particular models use; as this table is tried last, their own rows, such as BAS or MDE
// among the choice rules, come first.
constexpr OptionRule kRules[] = {
    {"MAX GAM TAU", kEveryModel, ReadMaximumIterations},
    {"LMT", kEveryModel, [](const Option& option) { LimitIterations(option.options, 0); }},
    {"MXI", kEveryModel, ReadInnerIterations},
    {"ITE", kEveryModel, [](const Option& option) { option.Integer(Message::BadMaxit); }},
    {"ALG", kEveryModel, ReadAlgorithm},
    {"MLE", kEveryModel, Switch<&MethodOptions::maximum_likelihood>},
    {"MOD", kEveryModel, ReadModelType},
    {"TLG", kEveryModel, ReadTolerance<&EstimationSettings::gradient_tolerance>},
    {"TLF", kEveryModel, ReadTolerance<&EstimationSettings::function_tolerance>},
    {"TLB TLN", kEveryModel, ReadTolerance<&EstimationSettings::parameter_tolerance>},

    {"OUT GRI", kEveryModel, ReadOutputLevel},
    {"QUI", kEveryModel, Switch<&OutputOptions::quiet>},
    {"NOW", kEveryModel, Switch<&OutputOptions::no_warnings>},
    {"PRI COV", kEveryModel, Switch<&OutputOptions::print_covariance>},
    {"OLS", kEveryModel, Switch<&OutputOptions::show_least_squares>},
    {"SUM", kEveryModel, Switch<&OutputOptions::summary>},
    {"SAV", kEveryModel, Switch<&OutputOptions::save>},
    {"MATCH", kEveryModel, KeepText<&PartialsOptions::matches>, HasValue},
    {"MAT", kEveryModel, Switch<&OutputOptions::as_matrix>},
    {"MAR", kEveryModel, KeepText<&OutputOptions::partial_effects>},
    {"MEA", kEveryModel, Switch<&OutputOptions::at_means>},
    {"TAB", kEveryModel, KeepText<&OutputOptions::table>},
    {"LAB", kEveryModel, KeepText<&OutputOptions::labels>},
    {"DES CRO", kEveryModel, Switch<&CovarianceOptions::describe_design>},

    {"LIS", kEveryModel, Switch<&PredictionOptions::list>},
    {"FIL", kEveryModel, Switch<&PredictionOptions::fill>},
    {"CLE", kEveryModel, Switch<&PredictionOptions::clear_sample_only>},
    {"RES", kEveryModel, ReadKeptResult<&PredictionOptions::residuals>},
    {"IND IVB", kEveryModel, KeepText<&PredictionOptions::residuals>},
    {"PRO", kModelsWithProbabilities, ReadKeptResult<&PredictionOptions::probabilities>},
    {"KEE PRO", kEveryModel, ReadKeptResult<&PredictionOptions::fitted>},
    {"IVL", kEveryModel, KeepText<&PredictionOptions::probabilities>},
    {"GRO", kEveryModel, ReadKeptResult<&PredictionOptions::group>},
    {"CPR", kEveryModel, ReadKeptResult<&PredictionOptions::conditional_probabilities>},
    {"UTI", kEveryModel, KeepText<&PredictionOptions::utility>},

    {"STA", kEveryModel, ReadStart},
    {"LOA", kEveryModel, Switch<&ParameterOptions::load>},
    {"RST", kEveryModel, ReadRestrictions},
    {"CML", kEveryModel, KeepText<&ParameterOptions::constraints>},
    {"FIX", kEveryModel, ReadFixedParameters},
    {"CLS RLS TES WAL", kEveryModel, ReadTest},
    {"VAR", kEveryModel, ReadKeptCovariances},

    {"DFC WID BIN", kEveryModel, Switch<&CovarianceOptions::degrees_of_freedom_correction>},
    {"2ST", kEveryModel, KeepText<&CovarianceOptions::two_step>},
    {"CKR VKZ", kEveryModel, KeepText<&CovarianceOptions::replacement>},
    {"UPP COS", kEveryModel, Switch<&LimitOptions::upper>},
    {"TRU", kEveryModel, Switch<&LimitOptions::truncation>},
    {"HOL", kEveryModel, ReadHold},
    {"SEL", kEveryModel, ReadSelection},
    {"TRE", {Probit, Poisson, Regress, Selection}, ReadTreatment},
    {"TVC", kEveryModel, ReadTimeVaryingCovariate},
    {"SMO", kEveryModel, ReadSmoothing},
    {"FCN", kEveryModel, KeepText<&UserModelOptions::function>},
    {"COM", kEveryModel, Switch<&PartialsOptions::common_support>},
    {"IMP", kEveryModel, ReadImputation},

    {"LOG", kEveryModel,
     [](const Option& option) {
       // Met only by models for which no earlier table took ;LOG; ORDERED has its own row among
       // the choice rules.
       option.Refuse(
           {Message::OptionValueRefused, ";LOGIT is only for SURV, ORDERED or POISSON/Negbin"});
     }},
    {"RHO", kEveryModel,
     [](const Option& option) {
       option.Refuse({Message::RhoOptionRefused, ";RHO=value is only for REGRESS and 2SLS"});
     }},
    {"DSP", kEveryModel, [](const Option& option) { option.Number(Message::BadNumberInOption); }},

    // Keys of particular models, which the others let pass.
    {"ANT ATT BAS CEN CHO CON COU DAT DEF DFR DID DIF DOG EFF END F41 GL1 GL2 GLQ HAT HAZ HR1 HR2 "
     "HRQ IAS IVS IVT JAC MDE MNP MSE NOC NOF PLO QNT QUA RCM SCA SDE SEQ SET SFM SHO SIM STO "
     "TIE TOB TRA TRE WHE ZAP ZIP",
     kEveryModel, Accept},
};

}  // namespace

OptionRules ControlRules() { return kRules; }

// A number that is no parameter's stays out of range, for the estimator to refuse.
void KeepCovariancesOf(std::span<const double> numbers, ModelOptions& options) {
  std::vector<size_t>& kept = options.parameters.kept_covariances;
  // A repeated ;VAR replaces the earlier list instead of adding to it.
  kept.clear();
  for (const double number : numbers) {
    // Tested on the double, before the cast, because converting a negative or too large number to
    // size_t is undefined. NaN fails both comparisons and so counts as impossible.
    const bool possible = number >= 1 && number <= kMaxParameters;
    // Parameters are numbered from 1 and stored from 0: 3 is kept as 2, and a fraction is cut off,
    // so 2.7 becomes 1. An impossible number such as 0 becomes kMaxParameters, one past the last
    // valid index.
    kept.push_back(possible ? static_cast<size_t>(number) - 1 : kMaxParameters);
  }
}

void ReadOutputLevel(const Option& option) {
  EstimationSettings& settings = option.options.settings;
  // ;OUT=IC and ;OUT=NO switch the information criteria on and off and leave the output level
  // alone. They must be caught before the value is read as an integer.
  if (option.value().starts_with("IC") || option.value().starts_with("NO")) {
    settings.information_criteria = option.value().starts_with("IC");
    return;
  }
  const int level = option.Integer(Message::BadOutputLevel);
  // REGRESS keeps whatever level is given. For other models 7 or -1 turns into 3 without a
  // message.
  const bool known = (level >= 0 && level <= kHighestOutputLevel) || option.IsFor({Regress});
  settings.technical_output = known ? level : kUsualOutputLevel;
}

}  // namespace rorode
