// The options of the binary, ordered and multinomial choice models.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/options/choice_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using Choice = ChoiceOptions;

// Largest absolute value that ;RHORY or ;RHORM may fix, kept short of 1. The bound itself is
// accepted.
constexpr double kLargestFixedCorrelation = 0.999;

size_t ReadSupportPoints(const Option& option, std::string_view word, std::string_view complaint) {
  // A word that is no integer counts as 0, which the range test then refuses along with 1 or 10.
  const int points = ResolveInteger(option.engine, word).value_or(0);
  if (points < 2 || points > 9) option.Refuse({Message::EntropyPriorsRefused, complaint});
  return static_cast<size_t>(points);
}

// `count` is H, the number of error points, and not M: ;GME=5,3(...) needs five priors.
std::vector<double> ReadPriors(const Option& option, std::string_view text, size_t count) {
  const auto list = TryReadOptionValue(option.engine, text);
  // The size is settled before std::ranges::min below, which may not be given an empty range; H is
  // at least 2 by then.
  if (!list || list->values.size() != count) {
    option.Refuse(
        {Message::EntropyPriorsRefused, "Error in priors for w0(h) in GME or wrong number"});
  }
  const Vector& priors = list->values;
  const double sum = std::accumulate(priors.begin(), priors.end(), 0.0);
  // The sum may miss 1 by a little rounding: three priors of 0.3333 add to 0.9999 and pass, while
  // three of 0.33 add to 0.99 and are refused. They are returned as written, without rescaling.
  if (std::ranges::min(priors) <= 0 || sum <= 0.999 || sum >= 1.001) {
    option.Refuse({Message::EntropyPriorsRefused, "Priors for w0(h) must be > 0 and sum to 1."});
  }
  return priors;
}

// ;GME, ;GME=H, ;GME=H,M or ;GME=H,M(p1,...,pH). The priors may also follow M after a comma.
void ReadEntropy(const Option& option) {
  // Starts from fresh defaults, which a plain ;GME keeps. A repeated ;GME drops what the earlier
  // one set.
  EntropySupport& support = option.options.choice->entropy.emplace();
  if (!option.has_value()) return;
  support.error_points = ReadSupportPoints(option, Before(option.value(), ','),
                                           ";GME=H must give H = 2,3,4,5,6,7,8, or 9.");
  const std::string_view rest = After(option.value(), ',');
  if (rest.empty()) return;
  // For ;GME=3,2(.2,.3,.5) `rest` is "2(.2,.3,.5)", so `end` is 1, M is read from "2", and the
  // priors are what lies between that parenthesis and the closing one. A comma after M is found by
  // the same search.
  const size_t end = rest.find_first_of("(,");
  support.parameter_points =
      ReadSupportPoints(option, rest.substr(0, end), "GME=H,M must give M=2,...,8 or 9");
  if (end == std::string_view::npos) return;
  support.priors = ReadPriors(option, Before(rest.substr(end + 1), ')'), support.error_points);
}

// The sandwich of LOGIT is that of clusters of one observation (`CompleteOptions`).
void ReadRobustLogit(const Option& option) { option.options.covariance.robust = true; }

template <auto field>
void ReadFixedCorrelation(const Option& option) {
  const double rho = option.Number(Message::BadNumberInOption);
  // The sign does not matter: 0.999 and -0.999 pass, and -0.9995 is refused before the field is
  // set.
  if (std::abs(rho) > kLargestFixedCorrelation) option.Refuse(Message::BadNumberInOption);
  FieldOf(option.options, field) = rho;
}

void ReadThresholdCovariates(const Option& option) {
  Choice& choice = *option.options.choice;
  // HO1 and HO2 share this reader and the list of covariates; the spelling alone decides between
  // common and separate slopes.
  choice.threshold_slopes =
      option.Spells("HO1") ? ThresholdSlopes::Common : ThresholdSlopes::Separate;
  KeepHeterogeneityList<&Choice::threshold_covariates>(option);
}

// Sets the heterogeneity flag as well as the link, whereas ;GOM and ;EXT set the link alone.
void ReadOrderedLogit(const Option& option) {
  option.options.heterogeneity.logit = true;
  option.options.choice->link = ChoiceLink::Logistic;
}

void ReadEffectsVariable(const Option& option) {
  option.options.choice->effects_variable = option.Variable(kUnknownEffectsVariable);
}

void ReadEndGame(const Option& option) {
  option.options.choice->end_game_iterations = option.Integer(Message::BadMaximumScoreValue);
}

void ReadQuantile(const Option& option) {
  option.options.choice->quantile = option.Number(Message::BadMaximumScoreValue);
}

// Condition on the ;2ST and ;SHO rows, which are meant for an ordered model that has an endogenous
// regressor.
bool HasEndogenousRegressor(const Option& option) {
  return option.options.choice->endogenous_regressor;
}

// A row is tied to its models, so one key may mean different things: ;END keeps a text for Ordered
// and a number of iterations for MaximumScore. CHOICES= stands above CHO, the shorter key that
// begins it, as both serve Logit. The rows for LOG, RHORY and RHORM have to be met before the
// control table, whose LOG and RHO rows refuse the option.
constexpr OptionRule kRules[] = {
    {"HOS", {Probit, Logit}, Switch<&Choice::hosmer_lemeshow>},
    {"ROC", {Probit, Logit}, Switch<&Choice::roc_curve>},
    {"ODD", {Logit}, Switch<&Choice::odds_ratios>},
    {"LEV", {Logit}, ReadLimits},
    {"ROB", {Logit}, ReadRobustLogit},
    {"CHOICES=", {Logit, Semiparametric}, KeepText<&OutputOptions::labels>},
    {"CHO", {Probit, Logit, BivariateProbit}, Switch<&CovarianceOptions::choice_based>},
    {"SCA", {Probit, Logit, Ordered}, KeepText<&Choice::scale>},
    {"GME", kDiscreteChoiceModels | ModelSet{Logit}, ReadEntropy},
    {"DEN", {BivariateProbit}, KeepText<&PredictionOptions::density>},

    {"LOG", {Ordered}, ReadOrderedLogit},
    {"GOM", {Ordered}, Choose<&Choice::link, ChoiceLink::Gompertz>},
    {"EXT", {Ordered}, Choose<&Choice::link, ChoiceLink::ExtremeValue>},
    {"BRA", {Ordered}, Switch<&Choice::brant_test>},
    {"REN", {Ordered}, Switch<&Choice::renormalize>},
    {"FUL", {Ordered}, Switch<&Choice::full_effects>},
    {"CRO", {Ordered}, Switch<&Choice::cross_tabulation>},
    {"HAZ", {Ordered}, Switch<&Choice::hazard>},
    {"END", {Ordered}, KeepText<&Choice::endpoints>},
    {"ZIO", {Ordered}, Switch<&Choice::zero_inflation>},
    {"RTM", {Ordered}, Switch<&Choice::random_thresholds>},
    {"RVM", {Ordered}, Switch<&Choice::latent_variance>},
    {"QMV", {Ordered}, Switch<&Choice::misreporting>},
    {"RHORY", {Ordered}, ReadFixedCorrelation<&Choice::rho_reporting_outcome>},
    {"RHORM", {Ordered}, ReadFixedCorrelation<&Choice::rho_reporting_inflation>},
    {"DFE", {Ordered}, ReadEffectsVariable},
    {"HO1 HO2", {Ordered}, ReadThresholdCovariates},
    {"2ST", {Ordered}, Switch<&Choice::two_step_estimator>, HasEndogenousRegressor},
    {"SHO", {Ordered}, Switch<&Choice::show_first_steps>, HasEndogenousRegressor},

    {"THR", {BinaryChoiceAnalysis}, ReadLimits},
    {"SCE", {BinaryChoiceAnalysis}, KeepText<&Choice::scenarios>},
    {"PLO", {BinaryChoiceAnalysis}, KeepText<&Choice::plots>},

    // ;Ties=n is read as ;Ties, whatever n.
    {"TIE", {MaximumScore}, SetSwitches<&Choice::check_ties>},
    {"END", {MaximumScore}, ReadEndGame},
    {"QNT", {MaximumScore, Frontier}, ReadQuantile},

    {"CHO", {FixedEffectsMultinomialLogit}, KeepText<&Choice::choices>},
    {"BAS", {FixedEffectsMultinomialLogit}, KeepText<&Choice::base_choice>},
    {"MDE", {FixedEffectsMultinomialLogit}, Switch<&Choice::minimum_distance>},
    {"CML", {FixedEffectsMultinomialLogit}, Switch<&Choice::conditional_likelihood>},
};

}  // namespace

OptionRules ChoiceRules() { return kRules; }

}  // namespace rorode
