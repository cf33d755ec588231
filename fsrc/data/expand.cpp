/*
 * Turns each EXPAND(x) or #x item of a list into columns of dummies, one for each category of x
 * and each factor it is multiplied by. An Expansion reads and checks one item, enters it in the
 * ExpandTable, and MakeDummies then fills in that last entry. The table is shared by all items of
 * a command: MarkOf counts over it to enforce the limits and to choose distinct names. It also
 * records every column created, which is how SubstituteExpandLists later knows what to delete.
 */
#include "data/expand.h"

#include <algorithm>
#include <set>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr std::size_t kMaxDummySets = 10;
constexpr std::string_view kInteractionMarks = "|-.%~!@^&";
constexpr int kHighestCategory = 149;
constexpr int kFirstYear = 1921;
constexpr int kLastYear = 2020;

// What the dummies are multiplied by: a variable, or the members of a namelist.
std::vector<VariableId> ReadFactors(Engine& engine, std::string_view item) {
  // The factor One stands for no interaction, and MarkOf and DummyName treat it so.
  if (!Contains(item, "*")) return {VariableId::One};
  std::string_view word = item.substr(item.rfind('*') + 1);
  if (const auto variable = LookupVariable(engine, word)) return {*variable};
  // A full stop after a namelist leaves out its last member. The limit of 9 is tested before that
  // member is dropped, so a list of 10 is refused even with the stop.
  const bool drop_last = word.ends_with('.');
  word.remove_suffix(drop_last);
  const std::optional<NamelistId> list = LookupName(engine, engine.namelists(), word);
  if (!list || !std::ranges::all_of(engine.namelists()[*list], &Term::is_variable)) {
    Fail(engine, Message::ExpandBadList, "Unidentified interaction variable in list");
  }
  std::vector<VariableId> factors;
  for (const Term& member : engine.namelists()[*list]) factors.push_back(member.variable);
  if (factors.size() > kInteractionMarks.size()) {
    Fail(engine, Message::ExpandBadList, "Interaction with too many variables. Max is 9");
  }
  if (drop_last && !factors.empty()) factors.pop_back();
  return factors;
}

class Expansion {
 public:
  // The name and values must be set before FindCategories, which uses both. The entry is added
  // last, so an item refused here leaves nothing in the table.
  Expansion(Engine& engine, std::string_view item)
      : engine_(engine), data_(engine.data()), lists_(engine.table<ExpandTable>().lists) {
    factors_ = ReadFactors(engine, item);
    // Both #REGION*X and EXPAND(REGION)*X give REGION.
    const std::string_view word =
        item.starts_with('#') ? Before(item.substr(1), '*') : Before(After(item, '('), ')');
    const std::optional<VariableId> source = LookupVariable(engine, word);
    if (!source) {
      Fail(engine, Message::ExpandBadList,
           format::Text("('Unidentified variable name in Expand(name) is ',A8)", word));
    }
    name_ = data_.name(*source);
    values_ = data_.Gather(*source, engine.sample());
    FindCategories();
    lists_.push_back({.item = std::string(item), .source = *source});
  }

  // Must follow the constructor directly, as it works on the last entry of the table.
  void MakeDummies() {
    ExpandTable::List& list = lists_.back();
    for (const VariableId factor : factors_) {
      RequireRoom();
      const std::optional<char> mark = MarkOf(list.source, factor);
      const SharedColumn scale = data_.Gather(factor, engine_.sample());
      // Categories 1, 3 and 4 are made in the order 3, 4, 1; the base 1 is created but not listed.
      // If every value is missing there are no categories, and the loop does not run.
      for (std::size_t k = 1; k <= categories_.size(); ++k) {  // the base category comes last
        const int category = categories_[k % categories_.size()];
        // Recorded as soon as it exists, so that a later failure still leaves the column where
        // SubstituteExpandLists will find it.
        list.created.push_back(data_.Add(DummyName(category, mark)));
        data_.Scatter(list.created.back(), engine_.sample(), Dummy(category, scale));
        if (k < categories_.size()) list.listed.push_back(list.created.back());
      }
      // Entered only now, because MarkOf refuses a factor already in the list and counts those
      // there to pick the next mark.
      list.factors.push_back(factor);
    }
  }

 private:
  bool is_year() const { return name_ == "YEAR"; }

  // Values 3, 1, 3, 4 give categories 1, 3, 4. The set removes repeats and sorts, and MakeDummies
  // relies on the lowest coming first. Missing values form no category.
  void FindCategories() {
    std::set<int> found;
    for (const double value : values_) {
      if (data_.IsMissingValue(value)) continue;
      const double whole = std::round(value);
      if (std::abs(value - whole) > 1e-6) {
        Fail(engine_, Message::ExpandBadCategory,
             "Variable in EXPAND(name) must be coded as integers.");
      }
      if (is_year() && (whole < kFirstYear || whole > kLastYear)) {
        Fail(engine_, Message::ExpandBadCategory, "Variable YEAR in EXPAND is not 1921 to 2020");
      }
      if (!is_year() && (whole < 0 || whole > kHighestCategory)) {
        Fail(engine_, Message::ExpandBadCategory,
             "Variable in EXPAND is not an integer from 0 to 99.");
      }
      found.insert(static_cast<int>(whole));
    }
    categories_.assign(found.begin(), found.end());
  }

  // Asked once for each factor, before any of its columns is added. The minimum in the message
  // keeps the unsigned subtraction from wrapping below zero.
  void RequireRoom() const {
    if (data_.HasRoomFor(categories_.size())) return;
    Fail(engine_, Message::ExpandSetupRefused,
         format::Text(
             "('EXPAND for ',A8,' needs',I3,' variables. Only',I3,' available.')", name_,
             categories_.size(),
             data_.column_capacity() - std::min(data_.variable_count(), data_.column_capacity())));
  }

  // The character that tells the interactions of one variable apart; none without interaction.
  std::optional<char> MarkOf(VariableId source, VariableId factor) const {
    // Sets are counted over all variables, interactions only for this source. After #R, #R*X and
    // #R*Z, two interactions are counted, so a further factor of R gets the third mark.
    std::size_t sets = 0;
    std::size_t interactions = 0;
    for (const ExpandTable::List& list : lists_) {
      sets += list.factors.size();
      if (list.source != source) continue;
      if (std::ranges::count(list.factors, factor) > 0) {
        Fail(engine_, Message::ExpandSetupRefused,
             factor == VariableId::One ? "This #variable spec. appears more than once in command."
                                       : "This #var*var pair is already in the command.");
      }
      interactions += list.factors.size() - std::ranges::count(list.factors, VariableId::One);
    }
    // Also keeps the index into the marks below within range.
    if (factor != VariableId::One && interactions == kInteractionMarks.size()) {
      Fail(engine_, Message::ExpandSetupRefused, "Limit of 9 pairs of #var * xvariable exceeded.");
    }
    if (sets == kMaxDummySets) {
      Fail(engine_, Message::ExpandNamelistTableFull,
           "You already have 10 EXPAND lists defined. Cannot EXPAND.");
    }
    if (factor == VariableId::One) return std::nullopt;
    return kInteractionMarks[interactions];
  }

  std::string DummyName(int category, std::optional<char> mark) const {
    if (!mark) {
      return is_year() ? "Year" + std::to_string(category) : FormatCategoryLabel(name_, category);
    }
    // The years allowed span exactly 100, so two digits still tell them apart.
    const int shown = is_year() ? category % 100 : category;
    // REGION with category 3 and mark | becomes REGIO03|, and with category 120 REGI120|. The name
    // gives up a letter to keep within 8 characters.
    return SqueezeBlanks(
        format::Text(shown < 100 ? "(A5,I2.2,A1)" : "(A4,I3,A1)", name_, shown, *mark));
  }

  Vector Dummy(int category, const SharedColumn& scale) const {
    Vector dummy(values_.size());
    for (std::size_t i = 0; i < dummy.size(); ++i) {
      // A row is missing if either the category or the factor is. Otherwise the row takes the
      // factor's value in its own category, so a factor of 2.5 gives 2.5 there.
      if (data_.IsMissingValue(values_[i]) || data_.IsMissingValue(scale[i])) {
        dummy[i] = data_.missing().code;
      } else if (std::abs(values_[i] - category) < 0.5) {
        dummy[i] = scale[i];
      }
    }
    return dummy;
  }

  Engine& engine_;
  DataAreaState& data_;
  std::vector<ExpandTable::List>& lists_;
  std::string name_;
  SharedColumn values_;
  std::vector<VariableId> factors_;
  std::vector<int> categories_;
};

}  // namespace

// Other items of the list are passed over without complaint.
void ExpandCategoricalVariable(Engine& engine, std::string_view list) {
  for (const std::string_view item : SplitOutsideBrackets(list, ',')) {
    if (item.starts_with("EXPAND(") || item.starts_with('#')) Expansion(engine, item).MakeDummies();
  }
}

void SubstituteExpandLists(Engine& engine) {
  // The table is emptied before the columns are deleted, which also frees the sets and marks for
  // the next command.
  for (const ExpandTable::List& list : std::exchange(engine.table<ExpandTable>().lists, {})) {
    SweepNameTables(engine, list.created);
  }
}

// The name is cut, never the number: REGION with 12 gives REGIO=12.
std::string FormatCategoryLabel(std::string_view name, int value) {
  const std::string suffix = "=" + std::to_string(value);
  return std::string(name.substr(0, kNameLength - std::min(suffix.size(), kNameLength))) + suffix;
}

}  // namespace rorode
