// The correlations of the random parameters (;Cor, ;AR1), the shifts of their means and spreads
// (;RPL=, ;Hfr=), and the start values of the spreads and deviations (;Sdv=, ;Sde=).
#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "tarnex/error_structure.h"
#include "tarnex/random_parameter_steps.h"
#include "tarnex/random_parameters.h"

namespace rorode::random_steps {

// Reads spec.random and spec.scale, so both must be in place, and the steps that add parameters
// rely on the two flags set here.
void SetCorrelationAndWandering(Engine& engine, const ModelOptions& options,
                                RandomParameters& spec) {
  const MixtureOptions& mixture = *options.mixture;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const bool components = HasErrorComponents(options);
  const size_t r = spec.count();
  // A single random parameter has nothing to correlate with, so ;Cor is then dropped without a
  // message.
  spec.correlated = mixture.correlation.has_value() && r > 1;
  // Without a panel there is nothing for the random parameters to wander over; the generalised
  // mixed logit sets ;AR1 aside.
  spec.autocorrelated = (mixture.ar1 || options.discrete_choice->autocorrelation.has_value()) &&
                        r > 0 && options.panel.periods.given() && !spec.scale;
  if ((mixture.ar1 || choice.autocorrelation) && r > 0 && !spec.scale &&
      !options.panel.periods.given()) {
    WarnNotApplied(engine, ";AR1 without a panel");
  }
  // The ;Hfe variables shift the deviations of the error components, and of nothing else.
  if (!components && std::ranges::any_of(choice.component_covariates,
                                         [](const Term& term) { return !term.is_one(); })) {
    WarnNotAvailable(engine, ";Hfe without ;ECM");
  }
  // A tied spread follows its mean, which leaves no free spread for these structures to work on,
  // so the combination ends the command. Factors from the letters F, H and O count as well as
  // those typed as numbers.
  if ((spec.correlated || spec.autocorrelated) &&
      std::ranges::any_of(spec.random,
                          [](const RandomParameter& p) { return p.spread_factor.has_value(); })) {
    FailSpecification(engine, ";COR & ;AR1 are not useable when beta=sigma is used.");
  }
}

// Adds all the mean shifters first, parameter by parameter, and then the spreads in a loop of
// their own. With two random parameters and three ;RPL= variables that makes six shifters followed
// by two spreads. The spreads must stay contiguous, since ApplyStartValues copies them as one
// range.
void AddMeansAndSpreads(Engine& engine, const ChoiceSet& choices,
                        const UtilitySpecification& utilities, const std::vector<Entry>& entries,
                        RandomParameters& spec, std::vector<std::string>& used) {
  const size_t r = spec.count();
  const DataAreaState& data = engine.data();
  const std::vector<std::string> mean_names = TermNames(data, spec.mean_shifters);
  for (size_t k = 0; k < r; ++k) {
    const std::string& label = utilities.coefficients[k].label;
    for (size_t m = 0; m < mean_names.size(); ++m) {
      // A mean shifter beyond the end of the pattern stays free: "01" with three variables holds
      // only the first. The spread pattern in AddSpreadShifts works the other way and excludes
      // what it does not reach.
      const std::string& pattern = entries[k].mean_pattern;
      AddParameter(spec, used, UniqueLabel(label, mean_names[m], used),
                   entries[k].square || (m < pattern.size() && pattern[m] == '0'));
    }
  }
  for (size_t k = 0; k < r; ++k) {
    const RandomParameter& parameter = spec.random[k];
    const std::string& label = utilities.coefficients[k].label;
    // A law without a spread still gets its row, held, so that spread k belongs to random
    // parameter k. A normal law on PRICE gives the label "NsPRICE".
    AddParameter(spec, used,
                 spec.random_effects
                     ? "s" + Head(choices.labels[AlternativeOfConstant(utilities, k)], 7)
                     : std::string(1, parameter.law.letter) + "s" + Head(label, 6),
                 !parameter.law.has_spread);
    if (parameter.spread_factor) {
      // back() is the spread just added, so nothing may be added between that call and this line.
      ChoiceCoefficient& spread = spec.parameters.back();
      spread.tied = true;
      spread.tied_label = utilities.coefficients[k].tied_label;
    }
  }
}

void AddCorrelations(Engine& engine, const ModelOptions& options,
                     const UtilitySpecification& utilities, RandomParameters& spec,
                     std::vector<std::string>& used) {
  const MixtureOptions& mixture = *options.mixture;
  const size_t r = spec.count();
  if (spec.correlated) {
    std::vector<bool> pattern;
    // ;Cor without a list leaves `pattern` empty, which the loop below takes as all pairs free.
    if (!mixture.correlation->empty()) {
      std::vector<double> values;
      for (std::string_view rest = *mixture.correlation; !Trim(rest).empty();) {
        const size_t comma = std::min(rest.find(','), rest.size());
        const std::optional<double> value = ParseNumber(Trim(rest.substr(0, comma)));
        if (!value) FailSpecification(engine, "Error found in ;COR=list of values.");
        values.push_back(*value);
        rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view{};
      }
      // The list is the lower triangle by rows with its diagonal, so three random parameters need
      // 3 * 4 / 2 = 6 values.
      if (values.size() != r * (r + 1) / 2) {
        FailSpecification(engine, "Wrong number of values given in COR=list.");
      }
      for (size_t k = 0, at = 0; k < r; ++k) {
        for (size_t m = 0; m <= k; ++m, ++at) {
          const double value = values[at];
          if (std::abs(value) > 0.0001 && std::abs(value - 1) > 0.0001) {
            FailSpecification(engine, "COR=list must be 0s (zero) or 1s (nonzero) for Gamma");
          }
          // The diagonal is checked but not kept, which leaves `pattern` in the same order as the
          // pairs below. For three parameters "1,0,1,1,1,1" has the rows 1 / 0,1 / 1,1,1 and gives
          // false, true, true: only the pair of the second and first parameters is held.
          if (m < k) pattern.push_back(value > 0.5);
        }
      }
    }
    for (size_t k = 1, at = 0; k < r; ++k) {
      for (size_t m = 0; m < k; ++m, ++at) {
        // A pair is held when either law has no spread, even if the list has a 1 for it. It is
        // added all the same, so the number of pairs is r(r-1)/2 whatever the laws are.
        const bool held = !spec.random[k].law.has_spread || !spec.random[m].law.has_spread ||
                          (!pattern.empty() && !pattern[at]);
        AddParameter(
            spec, used,
            UniqueLabel(utilities.coefficients[k].label, utilities.coefficients[m].label, used),
            held);
      }
    }
  }
  // One row for each random parameter, again held where the law has no spread, so that the span
  // handed to ApplyAutocorrelationList below has exactly r rows.
  for (size_t k = 0; spec.autocorrelated && k < r; ++k) {
    AddParameter(spec, used, "ar[" + Head(utilities.coefficients[k].label, 4) + "]",
                 !spec.random[k].law.has_spread);
  }
  // The list can be applied only now that its rows exist. If ;AR1 came without a list, the rows
  // keep what AddParameter gave them.
  if (const OptionText& list = options.discrete_choice->autocorrelation;
      spec.autocorrelated && list && !list->empty()) {
    ApplyAutocorrelationList(engine, *list,
                             std::span(spec.parameters).subspan(spec.autocorrelation(0), r));
  }
}

void AddSpreadShifts(Engine& engine, const UtilitySpecification& utilities,
                     const std::vector<Entry>& entries, RandomParameters& spec,
                     std::vector<std::string>& used) {
  const size_t r = spec.count();
  const DataAreaState& data = engine.data();
  const std::vector<std::string> spread_names = TermNames(data, spec.spread_shifters);
  // The generalised mixed logit's shifters move its scale.
  for (size_t g = 0; spec.scale && g < spread_names.size(); ++g) {
    // With a scale there is one coefficient for each variable instead of one for each variable and
    // random parameter, and the patterns of the entries are not consulted.
    AddParameter(spec, used, "sd" + Head(spread_names[g], 6), false);
  }
  for (size_t k = 0; !spec.scale && k < r; ++k) {
    const std::string& label = utilities.coefficients[k].label;
    const Entry& entry = entries[k];
    for (size_t g = 0; g < spread_names.size(); ++g) {
      // With the pattern "10" and three variables the first shifter is free, and the second and
      // third are held.
      const bool excluded = entry.spread_pattern_given &&
                            (g >= entry.spread_pattern.size() || entry.spread_pattern[g] == '0');
      // The short label easily repeats, as for the variables AGE and AGENT, which both end in
      // "|AG". The loop then gives up the fourth letter of the coefficient for a digit, from
      // "sTIME|AG" to "sTIM0|AG", which keeps the length.
      std::string name = "s" + Head(label, 4) + "|" + Head(spread_names[g], 2);
      for (int digit = 0; digit <= 9 && std::ranges::find(used, name) != used.end(); ++digit) {
        name = "s" + Head(label, 3) + std::to_string(digit) + "|" + Head(spread_names[g], 2);
      }
      AddParameter(spec, used, std::move(name), excluded || !spec.random[k].law.has_spread);
    }
  }
}

// Works on rows found by position, so the spreads and the component deviations must have been
// added before.
void ApplyStartValues(Engine& engine, const ModelOptions& options, RandomParameters& spec) {
  const MixtureOptions& mixture = *options.mixture;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const size_t r = spec.count();
  // ;SDV= sets the spreads, ;SDE= the deviations of the error components: fixed, started or tied
  // (NLRPLOGIT sets them aside).
  // A spread that its law holds, or that is a multiple of its mean, stays as it is.
  if (const OptionText& list = mixture.standard_deviations;
      list && !list->empty() && r > 0 && !choice.nonlinear) {
    if (spec.within_classes) {
      WarnNotAvailable(engine, ";Sdv=list in the latent classes of the mixed logit");
    } else {
      // The list is applied to a copy of all r spreads, so its values count by random parameter,
      // held and tied ones included. Only the free ones are copied back; a value given for another
      // is read and dropped, but the values after it keep their places.
      std::vector<ChoiceCoefficient> spreads(spec.parameters.begin() + spec.spread(0),
                                             spec.parameters.begin() + spec.spread(r));
      ApplyDeviationList(engine, *list, spreads);
      for (size_t k = 0; k < r; ++k) {
        if (spec.random[k].law.has_spread && !spec.random[k].spread_factor) {
          spec.parameters[spec.spread(k)] = spreads[k];
        }
      }
    }
  }
  if (const OptionText& list = choice.component_deviations;
      list && !list->empty() && !spec.components.empty() && !choice.nonlinear) {
    // These can be changed in place: AddErrorComponents adds each deviation free, so there is none
    // to protect from the list.
    ApplyDeviationList(
        engine, *list,
        std::span(spec.parameters).subspan(spec.component(0), spec.components.size()));
  }
}

}  // namespace rorode::random_steps
