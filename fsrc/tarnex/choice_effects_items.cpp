// The reading of ;Effects: its items, the variables and alternatives that they name and the
// variables that keep them.

#include "tarnex/choice_effects_items.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/text.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// Turns the text after ;Effects into a list of EffectItem values that later code can compute and
// print without looking at the text again. ReadItems cuts the text at each slash and passes the
// pieces in order to ReadItem, which finds the brackets, looks up the variable and the
// alternatives, and then decides whether the variable is a covariate of the scales or an attribute
// of the utilities. The fitted model and the changeable data are read but not altered; the
// variable table of the engine can gain a variable when an item asks to be kept. The steps after
// each Fail rely on its not returning, since they use what was just tested.
constexpr size_t kMostEffectEntries = 100;

// One item of ;Effects:, name(alternatives) or name[alternatives], perhaps =variable after it.
EffectItem ReadItem(Engine& engine, const PredictedChoiceModel& fitted,
                    const ChangeableData& changeable, std::string_view item) {
  // The closing bracket settles the kind, and the opening one of the same shape is then sought
  // backwards from it. In GC(AIR) the close is at 6 and the open at 2, which gives the name GC,
  // the alternatives AIR and an elasticity.
  const size_t close = item.find_first_of(")]");
  if (close == std::string_view::npos) {
    Fail(engine, Message::ChoiceEffectsNoBracket,
         "Did not find matching ( or [ in " + std::string(item.substr(0, 27)));
  }
  EffectItem read;
  read.kind = item[close] == ')' ? EffectKind::Elasticity : EffectKind::Derivative;
  const size_t open = item.rfind(item[close] == ')' ? '(' : '[', close);
  if (open == std::string_view::npos) {
    Fail(engine, Message::ChoiceEffectsNoBracket,
         "Did not find matching ( or [ in " + std::string(item.substr(0, 27)));
  }
  const std::string name = UpperCaseText(Trim(item.substr(0, open)));
  const std::optional<VariableId> variable = LookupVariable(engine, name);
  if (!variable) {
    Fail(engine, Message::ChoiceEffectsUnknownVariable,
         "Cannot recognize the name " + Padded(name, 8) + " in " + std::string(item.substr(0, 21)));
  }
  read.variable = *variable;
  read.name = name;
  const NamedAlternatives named =
      FindAlternatives(fitted.model.choices, item.substr(open + 1, close - open - 1));
  if (named.unknown || named.alternatives.empty()) {
    Fail(engine, Message::ChoiceEffectsUnknownChoice,
         "Cannot recognize the name " + Padded(named.unknown.value_or(""), 8) + " in " +
             std::string(item.substr(0, 21)));
  }
  const TermList& covariates = fitted.model.scale_covariates;
  const auto covariate = std::ranges::find(covariates, *variable, &Term::variable);
  const std::vector<NestUtilityTerm>& nest_terms = fitted.model.utilities.nest_terms;
  const auto of_nest = std::ranges::find_if(nest_terms, [&](const NestUtilityTerm& t) {
    return t.of_scale && t.term.variable == *variable;
  });
  // A variable found among the covariates of the scales is treated as one even where it also
  // enters a utility. The list of the model's scale covariates is preferred to the terms of the
  // nests.
  if (covariate != covariates.end() || of_nest != nest_terms.end()) {
    const Term& term = covariate != covariates.end() ? *covariate : of_nest->term;
    const ChoiceSample& sample = fitted.sample;
    // The call with the unchanged values is a trial: a null result means that the predictor cannot
    // be rebuilt with other values of the situations, which EffectOfItem needs for moving a
    // covariate.
    if (!term.is_variable() ||
        !fitted.predictor.WithSituationValues({sample.nest_values, sample.situation_covariates})) {
      FailNotAvailable(engine, "The effect of a covariate of the scales of this model, ;Effects");
    }
    read.covariate = term;
  }
  const std::optional<size_t> input = changeable.IndexOf(*variable);
  // An attribute has to enter the utility of each alternative named, so one that lacks it rejects
  // the whole item. Covariates of the scales leave the loop at once.
  for (const size_t a : named.alternatives) {
    if (read.covariate) break;
    if (!input || !changeable.Enters(*input, a)) {
      Fail(engine, Message::ChoiceEffectsNotInUtility,
           "The requested attribute does not appear in the selected utility");
    }
  }
  // For a covariate that no utility reads, the 0 is a filler: EffectOfItem turns to the covariate
  // before it looks at the input.
  read.input = input.value_or(0);
  read.alternatives = named.alternatives;
  const std::vector<UtilityTerm>& terms = fitted.model.utilities.terms;
  // True where the utility of the alternative has the variable and a different term under the same
  // coefficient, as x and z in b*x + b*z.
  const auto in_sum = [&](size_t a) {
    return std::ranges::any_of(terms, [&](const UtilityTerm& own) {
      return own.alternative == a && own.term.is_variable() && own.term.variable == *variable &&
             std::ranges::any_of(terms, [&](const UtilityTerm& other) {
               return &other != &own && other.alternative == a &&
                      other.coefficient == own.coefficient && !(other.term == own.term);
             });
    });
  };
  read.component = !read.covariate && std::ranges::all_of(read.alternatives, in_sum);
  const std::string_view rest = Trim(item.substr(close + 1));
  if (rest.starts_with('=')) {
    const std::string keep = UpperCaseText(Trim(rest.substr(1)));
    // One column can hold the effects of one alternative, so a longer list gets the message and
    // the item goes on without being kept.
    if (read.alternatives.size() > 1) {
      engine.out().WriteOutputLine("Can only save one column of elasticities in a variable.");
    } else if (!keep.empty()) {
      // This has to be asked before the next line, after which the lookup would find the variable
      // that was just created.
      read.new_keep = !LookupVariable(engine, keep);
      read.keep = GetOrCreateVariable(engine, keep);
    }
  }
  return read;
}

}  // namespace

std::string Padded(std::string_view text, size_t width) {
  std::string shown(text.substr(0, std::min(text.size(), width)));
  shown.resize(width, ' ');
  return shown;
}

std::string_view KindName(EffectKind kind) {
  return kind == EffectKind::Elasticity ? "Elasticity" : "Derivative";
}

std::vector<EffectItem> ReadItems(Engine& engine, const PredictedChoiceModel& fitted,
                                  const ChangeableData& changeable, const std::string& text) {
  if (!text.starts_with(':')) {
    Fail(engine, Message::ChoiceEffectsNoList,
         "Expected to find ; LIST : name_x ( choices ). Not found.");
  }
  std::vector<EffectItem> items;
  size_t start = 1;
  size_t entries = 0;
  // The limit counts alternatives, not items, and is tested before an item is read: one begun at
  // 99 entries is taken whole, and the text after it is left unread.
  while (start < text.size() && entries < kMostEffectEntries) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(
        ReadItem(engine, fitted, changeable, std::string_view(text).substr(start, end - start)));
    entries += items.back().alternatives.size();
    start = end + 1;
  }
  // Reached when nothing follows the colon.
  if (items.empty()) {
    Fail(engine, Message::ChoiceEffectsNotInUtility,
         "The requested attribute does not appear in the selected utility");
  }
  return items;
}

}  // namespace rorode
