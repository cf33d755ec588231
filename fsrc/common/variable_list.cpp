/*
 * Turns the text of a list into terms, plain variables, places in a table of names, or labels.
 * ListExpander cuts the list at the commas outside brackets and tries each item against one form
 * after another until one accepts it. A refusal is thrown as a ListError: Reporting shows its
 * messages and abandons the command, while Quietly returns nothing. Computed terms are also
 * entered in the engine's InteractionTable, which outlives the expander, so even a quiet attempt
 * can add to it.
 */
#include "common/variable_list.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

using Kind = Term::Kind;

// What is wrong with a list: the messages to show, unless the caller only wanted to know.
struct ListError {
  std::vector<NameObjection> messages;
};

[[noreturn]] void Refuse(Message message, std::string text) {
  throw ListError{{{message, std::move(text)}}};
}

// Gives two messages, the reason and then the item, of which at most 13 characters are quoted.
[[noreturn]] void RefuseItem(std::string_view item, Message reason = Message::NameNotInTable) {
  throw ListError{
      {{reason, std::string(MessageText(reason))},
       {Message::VariableListItemRefused,
        "Variable list: The unidentifiable string is " + std::string(item.substr(0, 13))}}};
}

// AbandonCommand is relied on not to come back, since there is no value to return after it.
template <class Expand>
auto Reporting(Engine& engine, Expand expand) {
  try {
    return expand();
  } catch (const ListError& error) {
    for (const auto& [message, text] : error.messages) ReportNumberedMessage(engine, message, text);
    AbandonCommand();
  }
}

// Quiet about ListError alone; anything else that is thrown passes through to the caller.
template <class Expand>
auto Quietly(Expand expand) -> std::optional<decltype(expand())> {
  try {
    return expand();
  } catch (const ListError&) {
    return std::nullopt;
  }
}

// "A,,B" gives two items, and a list of nothing but commas is refused. "GMN(X,Y),Z" also gives
// two, as the bracketed comma does not cut.
std::vector<std::string_view> Items(std::string_view list) {
  std::vector<std::string_view> items = SplitOutsideBrackets(list, ',');
  std::erase(items, "");
  if (items.empty()) RefuseItem(list);
  return items;
}

// A star in the middle, as in X*Y, is left for AddInteraction to read as a product.
bool IsWildcard(std::string_view item) { return item.starts_with('*') || item.ends_with('*'); }

// "*", "AB*" or "*AB".
bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  // An entry without a name would otherwise match "*", whose prefix is empty.
  if (name.empty()) return false;
  return pattern.ends_with('*') ? name.starts_with(pattern.substr(0, pattern.size() - 1))
                                : name.ends_with(pattern.substr(1));
}

// The text between the brackets of "NAME(...)".
std::optional<std::string_view> Argument(std::string_view item, std::string_view function) {
  // An empty `function` accepts bare brackets, which is how AddInteraction reads "(X)".
  if (!item.starts_with(function)) return std::nullopt;
  item.remove_prefix(function.size());
  if (!item.starts_with('(') || !item.ends_with(')')) return std::nullopt;
  return item.substr(1, item.size() - 2);
}

// Serves for one list only: Expand moves terms_ out when it is done.
class ListExpander {
 public:
  // A choice model counts as a listing, which lifts the length limit and permits name ranges.
  ListExpander(Engine& engine, const ListRules& rules)
      : engine_(engine),
        data_(engine.data()),
        table_(engine.table<InteractionTable>()),
        rules_(rules),
        listing_(rules.listing || rules.choice_model) {}

  TermList Expand(std::string_view list) {
    for (const std::string_view item : Items(list)) {
      AddItem(item);
      // Tested after each item and not after each term, so one wildcard may overshoot the limit
      // before it is refused.
      if (!listing_ && terms_.size() > kMaxListLength) {
        throw ListError{
            {{Message::VariableListInvalid, "Var list in command is > 150. Too large for models."},
             {Message::VariableListTooLong, "Only DSTAT and WRITE;list... may exceed 150 vars."}}};
      }
    }
    // The marker is taken out however it got in, by wildcard or by name. This follows the length
    // check, so it counts towards the 150. Only the plain variable equals Term(*marker); a shift
    // of it would stay.
    if (const auto marker = data_.Find(kSampleVariable)) std::erase(terms_, Term(*marker));
    return std::move(terms_);
  }

 private:
  void AddItem(std::string_view item) {
    // An exact variable name wins over every other reading of the item.
    if (const auto variable = data_.Find(item)) return terms_.push_back(*variable);
    if (data_.variable_count() == 0) {
      Refuse(Message::VariableListInvalid,
             "No variables exist yet; unable to find variables in list.");
    }
    // The order matters where an item fits several forms. GMN( and EXPAND( contain a bracket, and
    // "AB*" a star, so they must be tried before AddInteraction, which would claim them. Each
    // function returns true once it has dealt with the item, returns false with no term added, or
    // throws.
    const bool known = AddDerivedFunction(item) || AddWildcard(item) || AddNamelist(item) ||
                       AddExpansion(item) || AddNameRange(item) || AddShift(item) ||
                       AddInteraction(item);
    // The last resort: LookupVariable may still know the word, and if it does not, the item is
    // refused.
    if (!known) terms_.push_back(Variable(item, item));
  }

  // `word` is the part to look up; `item` is the whole text around it, which the message quotes.
  VariableId Variable(std::string_view word, std::string_view item) {
    const std::optional<VariableId> variable = LookupVariable(engine_, word);
    if (!variable) RefuseItem(item);
    return *variable;
  }

  // "LIST", or "LIST." for all but its last member.
  std::optional<TermList> NamelistMembers(std::string_view word) {
    const bool drop_last = word.ends_with('.');
    // drop_last counts as 1 in the subtraction, so "LIST." is looked up as "LIST".
    const auto list =
        LookupName(engine_, engine_.namelists(), word.substr(0, word.size() - drop_last));
    if (!list) return std::nullopt;
    // A copy, so that dropping or erasing members leaves the stored namelist as it was.
    TermList members = engine_.namelists()[*list];
    if (drop_last && !members.empty()) members.pop_back();
    return members;
  }

  // One variable, or the variables of a namelist.
  std::vector<VariableId> Variables(std::string_view word, std::string_view item) {
    // Here a namelist comes before a variable of the same name, the reverse of AddItem.
    const std::optional<TermList> members = NamelistMembers(word);
    if (!members) return {Variable(word, item)};
    std::vector<VariableId> variables;
    for (const Term& member : *members) {
      // An operand must be a plain variable, so a namelist that holds a computed term cannot be
      // used inside another term.
      if (!member.is_variable()) RefuseItem(item);
      variables.push_back(member.variable);
    }
    return variables;
  }

  // GMN(list), and LOG(list) where it is not a constructed term.
  bool AddDerivedFunction(std::string_view item) {
    using enum ListRules::Interactions;
    const auto means = Argument(item, "GMN");
    // Where interactions are allowed, LOG(X) is left to AddInteraction, which makes it a Kind::Log
    // term: missing, and not 0, where X is not positive.
    const auto logs = rules_.interactions == Refused ? Argument(item, "LOG") : std::nullopt;
    if (!means && !logs) return false;

    const Kind kind = means && !rules_.choice_model ? Kind::GroupMean : Kind::LogOrZero;
    if (kind == Kind::GroupMean && !CurrentPanel(engine_)) {
      Refuse(Message::GroupMeanNeedsPanel,
             "Found GMN(variable). You must SETPANEL first to use this.");
    }
    // Only GMN can get here, because `logs` is empty unless interactions are refused.
    if (rules_.interactions == InNamelist) {
      Refuse(Message::VariableListItemRefused,
             "Cannot store panel group means in namelists. Use CREATE.");
    }
    // Items kept the bracketed commas, so one item can name several variables: GMN(X,LIST) gives a
    // term for X and one for each member of LIST.
    for (const std::string_view word : Split(means ? *means : *logs, ',')) {
      for (Term term : Variables(word, item)) {
        term.kind = kind;
        AddDerived(term, item);
      }
    }
    return true;
  }

  bool AddWildcard(std::string_view item) {
    if (!IsWildcard(item)) return false;
    const size_t before = terms_.size();
    for (const VariableId variable : data_.ids()) {
      if (MatchesWildcard(data_.name(variable), item)) terms_.push_back(variable);
    }
    // A wildcard without a match is refused like an unknown name.
    if (terms_.size() == before) RefuseItem(item);
    return true;
  }

  // LIST, LIST., LIST~X and LIST~:k.
  bool AddNamelist(std::string_view item) {
    std::optional<TermList> members = NamelistMembers(Before(item, '~'));
    if (!members) return false;
    if (Contains(item, "~")) {
      // The exclusion comes before the test for deleted variables, so LIST~:k can leave out the
      // very member whose variable is gone. ExcludedMember returns only places inside the list,
      // which erase needs.
      members->erase(members->begin() + ExcludedMember(*members, After(item, '~')));
    }
    for (const Term& member : *members) {
      // A namelist may still hold terms whose variables have been deleted; one such member refuses
      // the whole item.
      if (!TermExists(data_, member)) RefuseItem(item);
      terms_.push_back(member);
    }
    return true;
  }

  size_t ExcludedMember(const TermList& members, std::string_view word) {
    // The size stands for "not found", so a bad number and an absent name meet the same refusal at
    // the end. With 3 members, ~:1 gives 0, ~:3 gives 2, and ~:4 gives 3, which is refused.
    size_t place = members.size();
    if (word.starts_with(':')) {
      const int k = ResolveInteger(engine_, word.substr(1)).value_or(0);
      if (k >= 1) place = k - 1;
    } else if (const auto variable = LookupVariable(engine_, word)) {
      // The search is for a plain variable, so a computed member can be left out by its number
      // only.
      place = std::ranges::find(members, Term(*variable)) - members.begin();
    }
    if (place >= members.size()) {
      Refuse(Message::VariableListInvalid,
             "XNAME~:#. # is < 0 or > number of variables in list XNAME");
    }
    return place;
  }

  bool AddExpansion(std::string_view item) {
    if (!item.starts_with("EXPAND(") && !item.starts_with('#')) return false;
    if (!rules_.expand)
      Refuse(Message::VariableListInvalid, "EXPAND(name) is not a valid form in this context.");
    const auto& lists = engine_.table<ExpandTable>().lists;
    // The terms were stored beforehand under the exact text of the item, brackets included;
    // nothing is worked out here.
    const auto list = std::ranges::find(lists, item, &ExpandTable::List::item);
    if (list == lists.end()) RefuseItem(item);
    terms_.insert(terms_.end(), list->listed.begin(), list->listed.end());
    return true;
  }

  // X:1-20, for those of X1 to X20 that exist.
  bool AddNameRange(std::string_view item) {
    const std::string_view range = After(item, ':');
    const auto low = ParseDigitString(Before(range, '-'));
    const auto high = ParseDigitString(After(range, '-'));
    // A bound above 999 does not raise an error here; the item goes on to the remaining forms.
    if (!listing_ || !low || !high || *low > 999 || *high > 999) return false;
    if (*high < *low)
      Refuse(Message::VariableListItemRefused, "Name range given, values are not low-high");
    // Gaps are passed over: with X1 and X3 alone, X:1-4 gives those two. Numbers are written
    // without leading zeros, so X01 is not found. A range that finds nothing still counts as dealt
    // with.
    for (int i = *low; i <= *high; ++i) {
      const auto variable = data_.Find(std::string(Before(item, ':')) + std::to_string(i));
      if (variable) terms_.push_back(*variable);
    }
    return true;
  }

  // X[-1], X[+1] or X[1].
  bool AddShift(std::string_view item) {
    if (!rules_.lags || !item.ends_with(']') || item.starts_with('[')) return false;
    std::string_view digits = Before(After(item, '['), ']');
    // The sign is taken off first because ParseDigitString accepts digits alone. "-1" gives -1,
    // while "+1" and "1" both give 1.
    const int sign = digits.starts_with('-') ? -1 : 1;
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    const std::optional<int> distance = ParseDigitString(digits);
    // Two digits at most, so X[-12] passes and X[-123] is refused. This also keeps the suffix
    // short enough for TermName.
    if (!distance || digits.size() > 2 || After(item, ']') != "") RefuseItem(item);

    Term term = Variable(Before(item, '['), item);
    term.kind = Kind::Shift;
    term.shift = sign * *distance;
    AddDerived(term, item);
    return true;
  }

  // The table holds a term once however often it is used, so repeats take no room, while the list
  // receives every occurrence. With 40 entries, a further different term is refused.
  void AddDerived(const Term& term, std::string_view item) {
    if (std::ranges::count(table_.derived, term) == 0) {
      if (table_.derived.size() == InteractionTable::kMaxDerived) {
        RefuseItem(item, Message::NoRoomForVariable);
      }
      table_.derived.push_back(term);
    }
    terms_.push_back(term);
  }

  // LOG(X), (X), X^p, X*Y, X/Y, X*Y^p and X/Y^p, where X may be a namelist.
  bool AddInteraction(std::string_view item) {
    if (item.find_first_of("*/^(") == item.npos) return false;
    if (rules_.interactions == ListRules::Interactions::Refused) {
      Refuse(Message::VariableListItemRefused, "Interaction Effects not allowed in this context");
    }
    Term term;
    // The power is cut off first and the operator next. X*Y^1.5 starts as a Power of 15 tenths
    // with "X*Y" left over; the star then makes it a Product with second = Y and leaves "X". The
    // power thus applies to Y alone.
    std::string_view first = Before(item, '^');
    if (Contains(item, "^")) {
      term.kind = Kind::Power;
      term.power_tenths = PowerInTenths(item);
    }
    if (const size_t mark = first.find_first_of("*/"); mark != first.npos) {
      term.kind = first[mark] == '*' ? Kind::Product : Kind::Ratio;
      term.second = Variable(first.substr(mark + 1), item);
      first = first.substr(0, mark);
    }
    // Neither a power nor an operator was found, so the bracket must mean a logarithm: (X) is the
    // same as LOG(X). Any other word before the bracket leaves `first` empty.
    if (term.is_variable()) {
      term.kind = Kind::Log;
      first = Argument(item, item.starts_with('(') ? "" : "LOG").value_or("");
    }
    // LIST*Y gives one term for each member of LIST, and each takes its own number.
    for (const VariableId variable : Variables(first, item)) {
      term.variable = variable;
      terms_.push_back(Numbered(term));
    }
    return true;
  }

  // Whole tenths let equal powers compare equal. 1.5 gives 15; 0.25 gives 2.5, which is not whole
  // and is refused. The range is 0.1 to 9.9, and an unreadable power counts as 0, which falls
  // outside it. The 1e-9 allows for decimals that binary cannot hold exactly.
  static int PowerInTenths(std::string_view item) {
    const double tenths = 10.0 * ParseNumber(After(item, '^')).value_or(0.0);
    const double whole = std::round(tenths);
    if (whole < 1 || whole > 99 || std::abs(tenths - whole) > 1e-9) RefuseItem(item);
    return static_cast<int>(whole);
  }

  Term Numbered(Term term) {
    term.in_namelist = rules_.interactions == ListRules::Interactions::InNamelist;
    TermList& known = term.in_namelist ? table_.in_namelists : table_.in_command;
    // A repeated term keeps its first number and hence its name. The search precedes the limits,
    // so a full table still serves the terms it knows.
    if (const auto same = std::ranges::find(known, term); same != known.end()) return *same;
    if (term.in_namelist && known.size() >= InteractionTable::kMaxInNamelists) {
      Refuse(Message::VariableListItemRefused,
             "> 50 interactions in namelist table. Table overflow. Use DELETE");
    }
    if (!term.in_namelist && known.size() >= InteractionTable::kMaxInCommand) {
      Refuse(Message::VariableListItemRefused,
             "> 20 interactions in command - too complex. Table overflow.");
    }
    term.number = static_cast<int>(known.size()) + 1;
    return known.emplace_back(term);
  }

  Engine& engine_;
  const DataAreaState& data_;
  InteractionTable& table_;
  ListRules rules_;
  bool listing_;
  TermList terms_;
};

// Places count from 0 and follow the order of the items; a name that is listed twice gives its
// place twice.
std::vector<size_t> FindNames(Engine& engine, std::string_view list,
                              const std::vector<std::string>& names) {
  if (names.empty())
    Refuse(Message::VariableListInvalid,
           "No variables exist yet; unable to find variables in list.");
  std::vector<size_t> places;
  for (const std::string_view item : Items(list)) {
    const size_t before = places.size();
    if (IsWildcard(item)) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (MatchesWildcard(names[i], item)) places.push_back(i);
      }
    } else if (const auto name = SpellName(engine, item)) {
      const auto found = std::ranges::find(names, *name);
      if (found != names.end()) places.push_back(found - names.begin());
    }
    // Covers both branches: no place was added, so either the wildcard matched nothing or the name
    // is unknown.
    if (places.size() == before) RefuseItem(item);
  }
  return places;
}

// What one item of a list of labels stands for.
std::vector<std::string> Labels(Engine& engine, std::string_view item, size_t room) {
  // 3_B gives B1, B2 and B3. Where the part before "_" is not a count of at least 1, or exceeds
  // the room left, the item is read as a name instead.
  const int count = Contains(item, "_") ? ResolveInteger(engine, Before(item, '_')).value_or(0) : 0;
  if (count >= 1 && static_cast<size_t>(count) <= room) {
    std::vector<std::string> numbered;
    for (int i = 1; i <= count; ++i) {
      const std::string digits = std::to_string(i);
      // Two places are kept for the digits even below 10, so the stem stays the same from 1 to 99:
      // with 8 characters, 10_QUANTITY runs from QUANTI1 to QUANTI10.
      const size_t stem = kNameLength - std::max<size_t>(digits.size(), 2);
      numbered.push_back(std::string(After(item, '_').substr(0, stem)) + digits);
    }
    return numbered;
  }
  // Labels keep their letter case in many commands; the names of lists are in capitals.
  const std::string name = UpperCaseText(ShortName(item));
  // Label lists are searched before namelists, so a name found in both gives the labels.
  if (const auto list = engine.label_lists().Find(name)) return engine.label_lists()[*list];
  if (const auto list = engine.namelists().Find(name)) {
    return TermNames(engine.data(), engine.namelists()[*list]);
  }
  return {ShortName(item)};
}

}  // namespace

TermList ExpandVariableList(Engine& engine, std::string_view list, const ListRules& rules) {
  return Reporting(engine, [&] { return ListExpander(engine, rules).Expand(list); });
}

std::optional<TermList> TryExpandVariableList(Engine& engine, std::string_view list,
                                              const ListRules& rules) {
  return Quietly([&] { return ListExpander(engine, rules).Expand(list); });
}

std::vector<VariableId> ExpandPlainVariables(Engine& engine, std::string_view list,
                                             const ListRules& rules) {
  return Reporting(engine, [&] {
    std::vector<VariableId> variables;
    for (const Term& term : ListExpander(engine, rules).Expand(list)) {
      // Tested after the expansion, so a computed term that came out of a namelist is refused too.
      // The typed item is no longer at hand, so the message shows the formula.
      if (!term.is_variable()) RefuseItem(TermFormula(engine.data(), term));
      variables.push_back(term.variable);
    }
    return variables;
  });
}

std::vector<size_t> ExpandNameList(Engine& engine, std::string_view list,
                                   const std::vector<std::string>& names) {
  return Reporting(engine, [&] { return FindNames(engine, list, names); });
}

std::optional<std::vector<size_t>> TryExpandNameList(Engine& engine, std::string_view list,
                                                     const std::vector<std::string>& names) {
  return Quietly([&] { return FindNames(engine, list, names); });
}

std::vector<std::string> ReadListFromCommand(Engine& engine, std::string_view list,
                                             size_t capacity) {
  // The caller may pass the rest of a command: the list stops at the first ";", "]" or ")", or
  // else at the end.
  list = list.substr(0, list.find_first_of(";])"));
  std::vector<std::string> labels;
  // A leading comma means no labels at all, but empty pieces further on are not dropped as they
  // are in Items.
  if (list.empty() || list.starts_with(',')) return labels;
  for (const std::string_view item : Split(list, ',')) {
    for (std::string& label : Labels(engine, Trim(item), capacity - labels.size())) {
      // Labels heeds the room only for numbered labels, so a longer stored list is cut here. As
      // this test precedes each addition, the subtraction above cannot go below zero.
      if (labels.size() == capacity) return labels;
      labels.push_back(std::move(label));
    }
  }
  return labels;
}

}  // namespace rorode
