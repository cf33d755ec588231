/*
 * Turns the option texts of a choice model into the ChoiceCoefficient records of its random terms,
 * each with a label, a start and possibly a fixed value or a tie. ExtremeValueScales and
 * ProbitCovariance both work in layers: they fill a vector with defaults, let the user's lists
 * overwrite blocks of it, then restore the normalisation that the lists may have disturbed. The
 * order of these layers decides which setting wins. Parameters are found by position, so the order
 * in which blocks are appended is part of the contract with code that reads the vector. Faults in
 * the texts go to Fail, which ends the command.
 */
#include "tarnex/error_structure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

// The length counts the brackets too: (0.12345678) has 12 characters and passes, while
// (0.123456789) has 13 and fails.
constexpr size_t kLongestListItem = 12;
// A deviation of the lasting effect fixed this near 0 leaves its correlations no meaning.
constexpr double kNegligibleDeviation = 1e-9;
// Labels are cut to this length before they are compared, so SCALEGRP1 and SCALEGRP2 both become
// SCALEGRP and tie their parameters together.
constexpr size_t kLabelLength = 8;

// The range that a numeric list item must lie in: strictly between -1 and 1, above 0, or 0 and
// above. Labels are not checked against it.
enum class Bound { Correlation, Positive, NotNegative };

std::string Shortened(std::string_view text, size_t length) {
  return std::string(text.substr(0, std::min(text.size(), length)));
}

// ;SDV=, ;COR=: each item is a fixed value v, a start value (v), or a label that ties the
// parameters that share it. One item serves the whole block.
void ApplyValueList(Engine& engine, std::string_view text, Bound bound,
                    std::span<ChoiceCoefficient> block) {
  // The whole list is read before the block is touched, because the rule for its length depends on
  // the final count.
  std::vector<ChoiceCoefficient> read;
  for (const std::string_view raw : Split(text, ',')) {
    const std::string_view item = Trim(raw);
    if (item.size() > kLongestListItem) {
      Fail(engine, Message::ChoiceListItemTooLong,
           "Expected ,;$ in COR/SDV/HFN/REM/AR1/SDE=list not found.");
    }
    ChoiceCoefficient parameter;
    const bool bracketed = item.size() >= 2 && item.front() == '(' && item.back() == ')';
    const std::optional<double> value =
        ParseNumber(bracketed ? item.substr(1, item.size() - 2) : item);
    // A number gives a start in either form; without brackets it is the fixed value as well. So
    // 0.5 yields start 0.5 and fixed 0.5, and (0.5) yields start 0.5 with nothing fixed.
    if (value) {
      const bool admissible = bound == Bound::Correlation ? std::abs(*value) < 1
                              : bound == Bound::Positive  ? *value > 0
                                                          : *value >= 0;
      if (!admissible) {
        Fail(engine, Message::ChoiceValueOutOfRange,
             "Invalid value given for correl. or std.dev. in list");
      }
      parameter.start = *value;
      if (!bracketed) parameter.fixed = *value;
    } else {
      parameter.label = UpperCaseText(Shortened(item, kLabelLength));
      parameter.tied = true;
    }
    read.push_back(parameter);
  }
  // The count must be one or exact; a list that is too long fails as well. With four alternatives,
  // a list of deviations needs 1 or 4 items and a list of correlations 1 or 6.
  if (read.size() != 1 && read.size() != block.size()) {
    Fail(engine, Message::ChoiceTooFewValues,
         ";COR/SDV=list did not give enough values for matrix");
  }
  for (size_t k = 0; k < block.size(); ++k) {
    const ChoiceCoefficient& given = read[read.size() == 1 ? 0 : k];
    ChoiceCoefficient& parameter = block[k];
    // A label leaves the parameter's start as the caller set it but lifts any fixed value, so that
    // the tied group can be estimated.
    if (given.tied) {
      parameter.label = given.label;
      parameter.tied = true;
      parameter.fixed.reset();
    } else {
      // Copying an empty `fixed` is deliberate in effect: an item such as (0.5) frees a parameter
      // that the defaults had fixed. Callers that need a normalisation must therefore apply or
      // check it after this call.
      parameter.start = given.start;
      parameter.fixed = given.fixed;
    }
  }
}

// The alternatives that take part in the model's probabilities: neither left out of the choice set
// nor of the test of IIA. The parameters of the others are fixed, and the normalisation falls on
// the last ones that take part.
std::vector<size_t> TakingPart(const ChoiceSet& choices, std::span<const size_t> omitted) {
  // Positions come out in ascending order, which lets callers take back() as the last alternative
  // that takes part. The result can be empty, and callers test for that before they use back().
  std::vector<size_t> part;
  for (size_t j = 0; j < choices.size(); ++j) {
    if (!choices.is_excluded(j) && std::ranges::find(omitted, j) == omitted.end()) {
      part.push_back(j);
    }
  }
  return part;
}

// Where the correlation of alternatives a and b (a != b) stands among the correlations.
size_t CorrelationIndex(size_t a, size_t b) {
  // The correlations are stored as the lower triangle, row by row, without the diagonal, so the
  // larger position must be the row. Pairs (1,0), (2,0), (2,1) stand at 0, 1, 2, and (1,3) becomes
  // (3,1), at 3*2/2+1 = 4.
  if (a < b) std::swap(a, b);
  return a * (a - 1) / 2 + b;
}

// Overrides whatever a list left behind. The tie is cleared too, so a parameter that a label had
// joined to others stands alone at its fixed value.
void FixAt(ChoiceCoefficient& parameter, double value) {
  parameter.start = value;
  parameter.fixed = value;
  parameter.tied = false;
}

// Being noreturn, it lets the caller dereference its optionals straight after the checks.
[[noreturn]] void FailEqualCorrelations(Engine& engine, std::string_view text) {
  Fail(engine, Message::ChoiceEqualCorrelations, text);
}

// ;EQC=names[value]: the correlations of every pair of the named alternatives are fixed at value.
void ApplyEqualCorrelations(Engine& engine, std::string_view text, const ChoiceSet& choices,
                            std::span<ChoiceCoefficient> correlations) {
  const size_t open = text.find('[');
  if (open == std::string_view::npos) {
    FailEqualCorrelations(engine, "Error. Expected [ in ;EQC=list[value] not found.");
  }
  const size_t close = text.find(']', open);
  // When there is no closing bracket, the rest of the text is taken as the value.
  const std::optional<double> value = ParseNumber(
      Trim(text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1)));
  if (!value || std::abs(*value) >= 1) {
    FailEqualCorrelations(engine, "Error:Value in EQC=list[value] is not a correlation.");
  }
  std::vector<size_t> named;
  for (const std::string_view name : Split(text.substr(0, open), ',')) {
    const std::optional<size_t> found = choices.Find(Trim(name));
    if (!found) FailEqualCorrelations(engine, "Error. Unrecognized alt name in ;EQC=list[value]");
    if (std::ranges::find(named, *found) != named.end()) {
      FailEqualCorrelations(engine, "Error. A name is repeated in ;EQC=list[value]");
    }
    named.push_back(*found);
  }
  if (named.size() < 2) {
    FailEqualCorrelations(engine, "Error:List needs more than 1 name in EQC=list[value]");
  }
  for (const size_t a : named) {
    for (const size_t b : named) {
      // Visits each unordered pair once, larger position first, as the triangular index requires.
      // Names at positions 0, 1 and 3 set the correlations at 0, 3 and 4.
      if (b >= a) continue;
      ChoiceCoefficient& correlation = correlations[a * (a - 1) / 2 + b];
      correlation.start = *value;
      correlation.fixed = *value;
      correlation.tied = false;
    }
  }
}

}  // namespace

std::vector<ParameterSet> ParseParameterSets(
    Engine& engine, std::string_view text,
    const std::function<std::optional<size_t>(std::string_view)>& find,
    const std::function<bool(size_t)>& fixed) {
  if (Trim(text).empty()) {
    Fail(engine, Message::ChoiceNoNestDefinition,
         "Expected to find ;IVSET:=defn. at this point. ??");
  }
  std::vector<ParameterSet> sets;
  for (const std::string_view raw : Split(text, '/')) {
    const std::string_view group = Trim(raw);
    // The first ')' closes the list of names; brackets around the value come after it and are
    // handled separately.
    const size_t close = group.find(')');
    if (!group.starts_with('(') || close == std::string_view::npos ||
        Trim(group.substr(1, close - 1)).empty()) {
      Fail(engine, Message::ChoiceNoNestNames,
           "Expected to find a list of names in parens in IVSET");
    }
    ParameterSet set;
    for (const std::string_view name : Split(group.substr(1, close - 1), ',')) {
      const std::optional<size_t> member = find(Trim(name));
      if (!member) {
        Fail(engine, Message::ChoiceUnknownNestName,
             "IVSET:( list ) ... Unidentified name appears in (list)");
      }
      // Looks in the set being built and in those already finished, so a later set cannot
      // overwrite what an earlier one gave a parameter.
      const bool again = std::ranges::find(set.members, *member) != set.members.end() ||
                         std::ranges::any_of(sets, [&](const ParameterSet& other) {
                           return std::ranges::find(other.members, *member) != other.members.end();
                         });
      if (again)
        Fail(engine, Message::ChoiceNestParameterTwice,
             "You have specified an IV parameter more than once.");
      // `fixed` may be an empty function, which must not be called; then no name is refused on
      // this ground.
      if (fixed && fixed(*member)) {
        Fail(engine, Message::ChoiceNestParameterFixed,
             "You have given a spec for an IV parm that is fixed at 1.");
      }
      set.members.push_back(*member);
    }
    // Puts the member with the lowest position first, whatever order the user wrote. Its label
    // becomes the label of the set.
    std::ranges::sort(set.members);
    std::string_view value = Trim(group.substr(close + 1));
    // A group without '=' is valid: it ties its members and leaves their starts alone.
    if (!value.empty()) {
      if (!value.starts_with('=')) {
        Fail(engine, Message::ChoiceNoNestDefinition,
             "Expected to find ;IVSET:=defn. at this point. ??");
      }
      value = Trim(value.substr(1));
      const bool bracketed = value.size() >= 2 && value.front() == '[' && value.back() == ']';
      const bool parenthesised = value.size() >= 2 && value.front() == '(' && value.back() == ')';
      set.fixed = bracketed;
      if (bracketed || parenthesised) value = Trim(value.substr(1, value.size() - 2));
      // Nothing after the '=' has the same effect as "()": the value is looked up among the
      // previous estimates and used as a start.
      if (value.empty()) {
        set.from_previous_model = true;
      } else {
        set.value = ResolveExpressionOperand(engine, value);
        if (!set.value) {
          Fail(engine, Message::ChoiceNotANumber,
               "Could not interpret string; expected to find number.");
        }
      }
    }
    sets.push_back(std::move(set));
  }
  // Members are sorted by now and no set is empty, so front() is the lowest position of each set.
  std::ranges::sort(sets, {}, [](const ParameterSet& set) { return set.members.front(); });
  return sets;
}

// Must run after the parameters have their labels and starts, since it reads both from the first
// member of each set.
void ApplyParameterSets(Engine& engine, const std::vector<ParameterSet>& sets,
                        std::vector<ChoiceCoefficient>& parameters) {
  const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
  for (const ParameterSet& set : sets) {
    const std::string label = parameters[set.members.front()].label;
    std::optional<double> value = set.value;
    if (set.from_previous_model) {
      // Without an estimate of that label the set keeps its start.
      const auto found = std::ranges::find(previous.labels, label);
      const auto k = static_cast<size_t>(found - previous.labels.begin());
      // `value` is filled on either path, so a set written "[]" is fixed even when it falls back
      // on the first member's start.
      value = k < previous.estimates.size() ? previous.estimates[k]
                                            : parameters[set.members.front()].start;
    }
    for (const size_t member : set.members) {
      ChoiceCoefficient& parameter = parameters[member];
      parameter.tied_label = label;
      // A set with one member gets the label but is not marked as tied.
      parameter.tied = set.members.size() > 1;
      if (value) parameter.start = *value;
      // Lifts an earlier fixed value first, so a set without square brackets frees its members,
      // including one that was fixed as the normalisation.
      parameter.fixed.reset();
      if (set.fixed && value) parameter.fixed = *value;
    }
  }
}

// Defaults come first, then ;SDV=, then ;IVSET:, so a set overrides the list for the scales it
// names. The scales stand in the order of the choice set, one for each alternative, with the
// coefficients of the covariates behind them.
std::vector<ChoiceCoefficient> ExtremeValueScales(Engine& engine, const ModelOptions& options,
                                                  const ChoiceSet& choices,
                                                  std::span<const size_t> omitted,
                                                  const TermList& scale_covariates) {
  const std::vector<size_t> part = TakingPart(choices, omitted);
  std::vector<ChoiceCoefficient> scales;
  for (const std::string& name : choices.labels) {
    scales.push_back({.label = "s_" + Shortened(name, 6), .start = 1});
  }
  // Only a default: the lists below may free this scale or fix another in its place.
  scales[part.empty() ? scales.size() - 1 : part.back()].fixed = 1.0;
  if (const OptionText& list = options.mixture->standard_deviations; list && !list->empty()) {
    ApplyValueList(engine, *list, Bound::Positive, scales);
  }
  // No `fixed` test is passed, so a set may name the scale that was just fixed.
  if (const OptionText& text = options.discrete_choice->inclusive_values) {
    const std::vector<ParameterSet> sets = ParseParameterSets(
        engine, *text, [&](std::string_view name) { return choices.Find(name); });
    ApplyParameterSets(engine, sets, scales);
  }
  // The lists can lift the default normalisation: ;SDV=(1.5) frees every scale, and the command
  // fails here unless ;IVSET: fixes one. With no alternative taking part it fails too.
  if (std::ranges::none_of(part, [&](size_t j) { return scales[j].fixed.has_value(); })) {
    Fail(engine, Message::ChoiceNoFixedScale, "At least one variance in HEV model must be fixed.");
  }
  // Has to follow the check above; otherwise the fixed scale of an alternative that takes no part
  // would pass for the normalisation.
  for (size_t j = 0; j < scales.size(); ++j) {
    if (std::ranges::find(part, j) == part.end()) FixAt(scales[j], 1);
  }
  // Appended last because ;SDV= was applied to the whole vector and its length was matched against
  // the number of alternatives.
  for (const Term& term : scale_covariates) {
    scales.push_back({.label = Shortened(TermName(engine.data(), term), kLabelLength)});
  }
  return scales;
}

void ApplyAutocorrelationList(Engine& engine, std::string_view text,
                              std::span<ChoiceCoefficient> block) {
  ApplyValueList(engine, text, Bound::Correlation, block);
}

void ApplyDeviationList(Engine& engine, std::string_view text, std::span<ChoiceCoefficient> block) {
  ApplyValueList(engine, text, Bound::NotNegative, block);
}

// At least one of the two flags is set in any panel returned. ErrorModel calls this function too,
// so the blocks of parameters and the model of a situation rest on the same choice.
std::optional<ProbitPanel> ProbitPanelOf(const ModelOptions& options) {
  if (!options.panel.periods.given()) return std::nullopt;
  const bool effects = options.mixture->random_effects.has_value();
  const bool autocorrelation = options.discrete_choice->autocorrelation.has_value();
  return ProbitPanel{.effects = effects || !autocorrelation, .autocorrelation = autocorrelation};
}

// Lays out the deviations, their correlations, then the panel's blocks. With four alternatives,
// the effect and autocorrelation both present, these are deviations at 0 to 3, correlations at 4
// to 9, effect deviations at 10 to 13, effect correlations at 14 to 19 and autocorrelations at 20
// to 23. ProbitCovarianceMatrix reads the first two blocks by the same positions.
std::vector<ChoiceCoefficient> ProbitCovariance(Engine& engine, const ModelOptions& options,
                                                const ChoiceSet& choices,
                                                std::span<const size_t> omitted) {
  const size_t alternatives = choices.size();
  const std::vector<size_t> part = TakingPart(choices, omitted);
  const auto takes_part = [&](size_t j) { return std::ranges::find(part, j) != part.end(); };
  // The alternative whose term sets the scale, and the one before it.
  const size_t last = part.empty() ? alternatives - 1 : part.back();
  // With a single alternative taking part, both names refer to the same position.
  const size_t before_last = part.size() >= 2 ? part[part.size() - 2] : last;
  const std::optional<ProbitPanel> panel = ProbitPanelOf(options);
  std::vector<ChoiceCoefficient> parameters;
  // Deviations labelled prefix[name], and the correlations prefix + two names, those of the last
  // alternative fixed at 0. Returns where they begin.
  const auto add_block = [&](std::string_view prefix) {
    // A position rather than a pointer, since later appends may move the vector's storage.
    const size_t first = parameters.size();
    for (const std::string& name : choices.labels) {
      parameters.push_back(
          {.label = std::string(prefix) + "[" + Shortened(name, 5) + "]", .start = 1});
    }
    for (size_t j = 1; j < alternatives; ++j) {
      for (size_t m = 0; m < j; ++m) {
        // The earlier alternative is named first. For CAR and TRAIN, prefix "s" gives rCAR,TRA and
        // prefix "c" gives cCAR,TRA.
        ChoiceCoefficient correlation{.label = std::string(prefix == "s" ? "r" : prefix) +
                                               Shortened(choices.labels[m], 3) + "," +
                                               Shortened(choices.labels[j], 3)};
        if (j == last || m == last || !takes_part(j) || !takes_part(m)) correlation.fixed = 0.0;
        parameters.push_back(correlation);
      }
    }
    return first;
  };
  add_block("s");
  // The deviations lead; the blocks after them are appended, so they are found by place.
  parameters[before_last].fixed = 1.0;
  parameters[last].fixed = 1.0;
  const size_t pairs = alternatives * (alternatives - 1) / 2;
  std::optional<size_t> effects;
  std::optional<size_t> autocorrelations;
  if (panel && panel->effects) {
    effects = add_block("c");
    parameters[*effects + last].fixed = 0.0;
    // The effects are uncorrelated unless ;RCR= replaces these zeros.
    for (size_t k = 0; k < pairs; ++k) parameters[*effects + alternatives + k].fixed = 0.0;
  }
  if (panel && panel->autocorrelation) {
    autocorrelations = parameters.size();
    for (const std::string& name : choices.labels) {
      parameters.push_back({.label = "ar[" + Shortened(name, 4) + "]"});
    }
    parameters[*autocorrelations + last].fixed = 0.0;
  }
  // The spans point into the vector, so they are taken only now that nothing more is appended.
  const auto block = [&](size_t first, size_t count) {
    return std::span(parameters).subspan(first, count);
  };
  // An option can be present with an empty text. A bare ;REM or ;AR1 still adds its block through
  // ProbitPanelOf, but has no list to apply.
  const auto given = [](const OptionText& text) { return text && !text->empty(); };
  const MixtureOptions& mixture = *options.mixture;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (given(mixture.correlation) && pairs > 0) {
    ApplyValueList(engine, *mixture.correlation, Bound::Correlation, block(alternatives, pairs));
  }
  if (given(mixture.standard_deviations)) {
    ApplyValueList(engine, *mixture.standard_deviations, Bound::Positive, block(0, alternatives));
  }
  if (effects && given(mixture.random_effects)) {
    ApplyValueList(engine, *mixture.random_effects, Bound::Positive, block(*effects, alternatives));
  }
  if (effects && given(choice.effect_correlations) && pairs > 0) {
    ApplyValueList(engine, *choice.effect_correlations, Bound::Correlation,
                   block(*effects + alternatives, pairs));
  }
  if (autocorrelations && given(choice.autocorrelation)) {
    ApplyValueList(engine, *choice.autocorrelation, Bound::Correlation,
                   block(*autocorrelations, alternatives));
  }
  // The normalisation again: the scale of the utilities is that of the last alternative's term,
  // which has no effect that lasts and no autocorrelation.
  const auto fix = FixAt;
  // A list with one item reaches the last alternative too: ;SDV=0.5 has just fixed every deviation
  // at 0.5, and this returns the last one to 1.
  fix(parameters[last], 1);
  // Whatever the lists said, alternatives that take no part end with deviation 1 and no
  // correlation, effect or autocorrelation, so nothing is estimated for them.
  for (size_t j = 0; j < alternatives; ++j) {
    if (takes_part(j)) continue;
    fix(parameters[j], 1);
    if (effects) fix(parameters[*effects + j], 0);
    if (autocorrelations) fix(parameters[*autocorrelations + j], 0);
    for (size_t m = 0; m < alternatives; ++m) {
      if (m != j) fix(parameters[alternatives + CorrelationIndex(j, m)], 0);
    }
  }
  if (effects) {
    fix(parameters[*effects + last], 0);
    // Runs after the effect deviations have their final fixed values, as it reads them. That way
    // it also covers the last alternative and those that take no part, whose deviations were just
    // fixed at 0.
    for (size_t j = 1; j < alternatives; ++j) {
      for (size_t m = 0; m < j; ++m) {
        const auto absent = [&](size_t a) {
          // A deviation that is free does not count as absent, however small its start.
          const ChoiceCoefficient& deviation = parameters[*effects + a];
          return deviation.fixed && std::abs(*deviation.fixed) <= kNegligibleDeviation;
        };
        if (absent(j) || absent(m))
          fix(parameters[*effects + alternatives + j * (j - 1) / 2 + m], 0);
      }
    }
  }
  if (autocorrelations) fix(parameters[*autocorrelations + last], 0);
  // Comes last, so its value replaces what ;COR= or the steps above gave the pairs it names.
  if (const OptionText& text = choice.equal_correlations; given(text)) {
    ApplyEqualCorrelations(engine, *text, choices, block(alternatives, pairs));
  }
  return parameters;
}

// The order of the tests sets the precedence: when both the probit and heterogeneity are
// requested, the probit wins, and ScaleCovariatesOf then returns no covariates.
ErrorForm ErrorFormOf(const ModelOptions& options) {
  if (IsBoxCoxLogit(options)) return ErrorForm::Logit;
  if (options.discrete_choice->probit) return ErrorForm::Probit;
  if (options.heterogeneity.requested) return ErrorForm::ExtremeValue;
  return ErrorForm::Logit;
}

}  // namespace rorode
