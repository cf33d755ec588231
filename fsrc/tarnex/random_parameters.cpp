// The reading of the random parameters of the mixed logit, step by step, and the small questions
// that the models ask of them.
#include "tarnex/random_parameters.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/text.h"
#include "estimation/results/estimates_table.h"
#include "format/format.h"
#include "tarnex/random_parameter_steps.h"

namespace rorode {
namespace random_steps {

[[noreturn]] void FailSpecification(Engine& engine, std::string_view text) {
  Fail(engine, Message::ChoiceRandomParameterSyntax, text);
}

// The first characters of a label, without blanks.
std::string Head(std::string_view label, size_t count) {
  // Cutting comes before trimming, so the result can be shorter than `count`: "AB CD" cut to 3 is
  // "AB".
  return std::string(Trim(label.substr(0, std::min(count, label.size()))));
}

// "(A4,':',A3)", or "(A3,I1,':',A3)" with the first digit that makes it new.
std::string UniqueLabel(std::string_view first, std::string_view second,
                        const std::vector<std::string>& used) {
  std::string label = Head(first, 4) + ":" + Head(second, 3);
  // PRICE and TIME give "PRIC:TIM", then "PRI0:TIM" up to "PRI9:TIM". The label made with 9 is
  // returned unchecked, and nothing is recorded in `used`: AddParameter does that.
  for (int digit = 0; digit <= 9 && std::ranges::find(used, label) != used.end(); ++digit) {
    label = Head(first, 3) + std::to_string(digit) + ":" + Head(second, 3);
  }
  return label;
}

void AddParameter(RandomParameters& spec, std::vector<std::string>& used, std::string label,
                  bool fixed) {
  // `used` takes its copy before the label is moved away. The parameter goes to the end of the
  // list, so the order of the calls fixes its index.
  used.push_back(label);
  ChoiceCoefficient parameter{.label = std::move(label)};
  if (fixed) parameter.fixed = 0.0;
  spec.parameters.push_back(std::move(parameter));
}

}  // namespace random_steps

TermList AttendanceVariables(const RandomParameters& random) {
  TermList terms;
  if (!random.attendance) return terms;
  // One term for each item, repeats kept, so term j is the answer of item j and z starts at
  // items.size().
  for (const AttendanceItem& item : random.attendance->items) terms.push_back(item.answer);
  terms.insert(terms.end(), random.attendance->covariates.begin(),
               random.attendance->covariates.end());
  return terms;
}

bool HasErrorComponents(const ModelOptions& options) {
  return options.discrete_choice->error_components ||
         options.discrete_choice->components.has_value();
}

std::vector<WtpRatio> ReadWillingnessToPay(Engine& engine, std::string_view text,
                                           const ChoiceSet& choices,
                                           const UtilitySpecification& utilities) {
  return random_steps::ReadWtpRatios(engine, text, choices, utilities);
}

double SpreadStartFromLogit(const Fit& logit, size_t k) {
  constexpr double kShareOfTheMean = 0.1;
  // A fit with no entry for k, or a variance that is zero, negative or NaN, counts as 0, so no
  // root is taken of it.
  const double variance = k < logit.covariance.order() ? logit.covariance(k, k) : 0;
  const double error = variance > 0 ? std::sqrt(variance) : 0;
  const double mean = k < logit.estimates.size() ? std::abs(logit.estimates[k]) : 0;
  // An estimate of -0.02 with a variance of 0.0025 has the error 0.05, which is the larger: the
  // start is 0.005. When both are 0, or the size is not finite, 1 stands in and the start is 0.1.
  const double size = std::max(mean, error);
  return kShareOfTheMean * (size > 0 && std::isfinite(size) ? size : 1.0);
}

RandomParameters ReadRandomParameters(Engine& engine, const ModelOptions& options,
                                      const ChoiceSet& choices, UtilitySpecification& utilities) {
  using namespace random_steps;
  const MixtureOptions& mixture = *options.mixture;
  const bool components = HasErrorComponents(options);
  if (components && !options.discrete_choice->components) {
    Fail(engine, kComponentListFault, "Expected ;ECM=(...),... Missing parenthesis.");
  }
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const bool named = mixture.distributions && !Trim(*mixture.distributions).empty();
  // The scaled logit scales every coefficient and mixes nothing else; a generalised mixed logit
  // needs its random parameters named.
  const bool every_coefficient = choice.scaled;
  const bool random =
      (mixture.kind == MixtureKind::RandomParameters || mixture.random_within_classes) &&
      !every_coefficient;
  RandomParameters spec;
  spec.random_effects = choice.random_effects_verb;
  spec.regret = choice.random_regret;
  spec.within_classes = mixture.random_within_classes;
  // `text` below may be a view into this string, so it must live until ReadFunctionList has
  // returned.
  const std::string effects =
      spec.random_effects ? RandomEffectsText(engine, choices, utilities) : "";
  // Past this check a random model without the random effects verb has its list, which lets `text`
  // dereference mixture.distributions.
  if (random && !named && !spec.random_effects) {
    Fail(engine, Message::ChoiceNoRandomParameters,
         "You did not provide ;FCN=label(distn),... for RPL model.  ");
  }
  if (choice.generalized_mixed) {
    // Set before the parameters are added, because spread_shift counts the spread shifters once
    // with a scale, but once for each random parameter without one.
    spec.scale = ScaleHeterogeneity{.scaled_logit = choice.scaled,
                                    .every_coefficient = every_coefficient,
                                    .tau_shifters = choice.tau_covariates,
                                    .centered = choice.centered && !choice.scaled,
                                    .covariances = choice.scale_covariance && !choice.scaled};
    CheckCentredDraws(engine, options);
  }
  spec.mean_shifters = mixture.random_parameter_list;
  // The scaled logit's scale moves with its ;Hft variables alone: it sets ;Hfr aside.
  for (const Term& term : mixture.variance_covariates) {
    if (!term.is_one() && !choice.scaled) spec.spread_shifters.push_back(term);
  }
  const std::string_view text = spec.random_effects ? std::string_view(effects)
                                : random            ? std::string_view(*mixture.distributions)
                                                    : "";
  std::vector<Entry> entries = ReadFunctionList(engine, text, choices, utilities, spec);
  // The entries are read against the old order of the coefficients. After this step the order is
  // settled, so labels, attendance items and ratios are taken only below.
  PlaceRandomParameters(entries, utilities, spec);
  SetCorrelationAndWandering(engine, options, spec);
  std::vector<std::string> used = utilities.labels();
  // The calls from here to the skewness parameters must keep the order that the index methods of
  // RandomParameters compute. With two correlated random parameters, one mean shifter and neither
  // ;AR1 nor a scale, the shifts are 0 and 1, the spreads 2 and 3, the Cholesky element 4, and the
  // spread shifts start at 5.
  AddMeansAndSpreads(engine, choices, utilities, entries, spec, used);
  AddCorrelations(engine, options, utilities, spec, used);
  AddSpreadShifts(engine, utilities, entries, spec, used);
  if (spec.scale) AddScale(engine, options, utilities, spec, used);
  AddAttendance(engine, options, choices, utilities, spec, used);
  if (components) AddErrorComponents(engine, options, choices, spec, used);
  // The label counts from 1 among the random parameters, the index among the skewed ones alone: if
  // only the third is skewed, it is "Theta_03" at skewness(0).
  for (const size_t k : spec.skewed()) {
    AddParameter(spec, used, format::Text("('Theta_',I2.2)", static_cast<int>(k + 1)), false);
  }
  // A constructed name equal to one before it, of a coefficient or of these, takes a digit in its
  // eighth character: two items of ;Attendance= on one answer are two sets of parameters, each
  // named apart.
  std::vector<std::string> labels = utilities.labels();
  const size_t first = labels.size();
  for (const ChoiceCoefficient& parameter : spec.parameters) labels.push_back(parameter.label);
  MakeLabelsUnique(engine, labels, first, 7);
  // Only the entries from `first` on are copied back, so the coefficients of the utilities keep
  // their labels.
  for (size_t p = 0; p < spec.parameters.size(); ++p) spec.parameters[p].label = labels[first + p];
  ApplyStartValues(engine, options, spec);
  if (const OptionText& ratios = options.discrete_choice->willingness_to_pay) {
    spec.ratios = ReadWtpRatios(engine, *ratios, choices, utilities);
  }
  return spec;
}

}  // namespace rorode
