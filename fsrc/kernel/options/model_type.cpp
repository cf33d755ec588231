// ;Model=name: the code that its first letters give, and the form that this is in each family.

#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/limited_options.h"
#include "common/options/regression_options.h"
#include "common/options/system_options.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

constexpr int kUnknownType = 1;
constexpr int kLocalFrontierType = 13;
constexpr size_t kSurvivalIterations = 50;

struct TypeLetters {
  std::string_view beginnings;  // separated by blanks
  // Has meaning only together with the model: 13 comes from N or L on Loglinear, but from GPP or
  // PGP on Poisson.
  int code;
  ModelSet models = kEveryModel;
};

// The last entry that fits holds.
constexpr TypeLetters kTypeLetters[] = {
    {"W 2 C", 2},
    {"N 3 I", 3},
    {"E 4", 4},
    {"E 4", 2, {Probit}},
    {"J", 5},
    {"G K", 6},
    {"GE", 12},
    {"B", 8},
    {"BI F", 7},
    {"R", 14},
    {"S", 9},
    {"SC", 10},
    {"P", 11},
    {"GO", 5, ~ModelSet{Probit}},
    {"N L", 13, {Loglinear}},
    {"GG", 18, {Loglinear}},
    {"GB2", 19, {Loglinear}},
    {"GB2(S", 191, {Loglinear}},
    {"GB2(D", 192, {Loglinear}},
    {"GB2(B", 193, {Loglinear}},
    {"GB2(L", 194, {Loglinear}},
    {"GB2(F", 195, {Loglinear}},
    {"Z", 17, {Loglinear}},
    {"A", 3, {Ordered}},
    {"BC95", 11, {Frontier}},
    {"I", 30, {Survival}},
    {"GP", 2, {Poisson}},
    {"PG", 6, {Poisson}},
    {"GPP PGP", 13, {Poisson}},
    {"GP1 PG1", 131, {Poisson}},
    {"GP2", 132, {Poisson}},
    {"NG 3G IG", 12, {Poisson}},
    {"X NBX", 14, {Poisson}},
    {"NBE", 15, {Poisson}},
};

// Runs through the whole table without stopping, so general beginnings stand before the longer or
// model-bound ones that override them. GB2(S on Loglinear fits G for 6, then GB2 for 19, and ends
// with 191. GOMPERTZ ends with 5, but on Probit with 6.
int TypeCode(ModelCode model, std::string_view name) {
  int code = kUnknownType;
  for (const TypeLetters& entry : kTypeLetters) {
    if (entry.models.Contains(model) && BeginsWithOneOf(name, entry.beginnings)) code = entry.code;
  }
  return code;
}

// No beginning stands in two of these lists, so unlike in the table their order does not matter. A
// name that fits none, such as LOGIT, gives the logistic link.
ChoiceLink LinkOf(std::string_view name) {
  if (BeginsWithOneOf(name, "W 2 C E 4")) return ChoiceLink::ExtremeValue;
  if (BeginsWithOneOf(name, "A 3")) return ChoiceLink::Arctangent;
  if (BeginsWithOneOf(name, "G J K")) return ChoiceLink::Gompertz;
  if (BeginsWithOneOf(name, "N P")) return ChoiceLink::Normal;
  return ChoiceLink::Logistic;
}

// Three names are tested before the codes, which lose the difference: POISSON has the 11 of P,
// which would give PolyaAeppli, and NB1 and NBP both have the 3 of N, which falls through to the
// plain negative binomial.
CountForm CountFormOf(const ModelType& type) {
  if (type.name.starts_with("POI")) return CountForm::Poisson;
  if (type.name.starts_with("NB1")) return CountForm::NegativeBinomial1;
  if (type.name.starts_with("NBP")) return CountForm::NegativeBinomialP;
  constexpr std::pair<int, CountForm> kForms[] = {
      {2, CountForm::GeneralizedPoisson},
      {5, CountForm::Consul},
      {6, CountForm::Gamma},
      {8, CountForm::BoxCox},
      {11, CountForm::PolyaAeppli},
      {12, CountForm::PoissonInverseGaussian},
      {13, CountForm::GeneralizedPoissonP},
      {14, CountForm::NegativeBinomialX},
      {15, CountForm::EndogenousStratification},
      {131, CountForm::GeneralizedPoisson1},
      {132, CountForm::GeneralizedPoisson2},
  };
  for (const auto& [code, form] : kForms) {
    if (code == type.code) return form;
  }
  return CountForm::NegativeBinomial;
}

// Sk,Rm with k and m from 0 to 2; anything else asks for no model in particular.
std::optional<TscsModel> TscsModelOf(std::string_view name) {
  // The length comes first so that name[3] exists. S1,R2 gives covariance 1 and autocorrelation 2;
  // S1,R leaves the autocorrelation at its default.
  if (name.size() < 4 || name[0] != 'S' || !IsOneOf(name[1], "012") || name[3] != 'R') return {};
  TscsModel model{.covariance = name[1] - '0'};
  if (name.size() > 4 && IsOneOf(name[4], "012")) model.autocorrelation = name[4] - '0';
  return model;
}

// True if the name has a meaning of its own on this command, and so no code from its letters.
bool ReadSpecialType(ModelOptions& options) {
  const std::string& name = options.model.name;
  if (ModelSet{Regress, Frontier}.Contains(options.code) && name.starts_with('L')) {
    options.model.code = kLocalFrontierType;
    options.regression->local_frontier = true;
    return true;
  }
  // A bracket at position 5 fits GARCH(1,1), of which (1,1) is kept, brackets included. The last
  // line then returns true for Regress.
  if (options.code == Regress && name.starts_with('G') && name.find('(') == 5) {
    options.regression->garch = name.substr(name.find('('));
  }
  if (options.code == Tscs) options.regression->tscs_model = TscsModelOf(name);
  if (options.code == Probit && name.starts_with("AR")) {
    // The command moves to Logit, whose case in ChooseForm would replace Arctangent with Scobit;
    // returning true keeps that case from being reached.
    options.code = Logit;
    options.choice->logit_form = LogitForm::Arctangent;
    return true;
  }
  // For these commands model.code keeps the value it had.
  return (kLinearModels | ModelSet{Tscs, Armax, Mimic}).Contains(options.code);
}

void ChooseForm(ModelOptions& options) {
  const ModelType& type = options.model;
  switch (options.code) {
    case Probit:
    case Ordered:
    case BinaryChoiceAnalysis:
      options.choice->link = LinkOf(type.name);
      break;
    case Logit:
      // SEQ gives the sequential form; SCOBIT, which also begins with S, is kept out of it.
      options.choice->logit_form = type.name.starts_with('S') && !type.name.starts_with("SCO")
                                       ? LogitForm::Sequential
                                       : LogitForm::Scobit;
      break;
    case BivariateProbit:
      options.choice->partial_observability = true;
      break;
    case Poisson:
      options.count->form = CountFormOf(type);
      break;
    case Tobit:
      // Code 3 comes from a name that begins with N, 3 or I; any other name turns the field off.
      options.limited->inverse_hyperbolic_sine = type.code == 3;
      break;
    case Sure:
      // Or-ed, so that a common rho already asked for survives a name with another code.
      options.system->common_rho |= type.code == 2;
      break;
    case Survival:
      // Naming a survival model replaces the usual Newton method with Bfgs and sets the limit to
      // 50 iterations, except where the user's own choice has already been read.
      if (!options.method.algorithm_chosen) options.method.algorithm = Algorithm::Bfgs;
      if (!options.method.iterations_given) {
        options.settings.maximum_iterations = kSurvivalIterations;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void ReadModelType(const Option& option) {
  ModelOptions& options = option.options;
  options.model.name = option.value();
  if (ReadSpecialType(options)) return;
  // Has to precede ChooseForm, which goes by this code for Poisson, Tobit and Sure.
  options.model.code = TypeCode(options.code, options.model.name);
  ChooseForm(options);
}

}  // namespace rorode
