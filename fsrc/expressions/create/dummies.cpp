// EXPAND(x): a dummy variable for each category of x, and a namelist of them.
#include <cmath>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/text.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"

namespace rorode {
namespace {

constexpr size_t kMostCategories = 100;
// Six letters between two underscores make a namelist name of at most eight characters, the width
// the report prints.
constexpr size_t kStemLength = 6;

// One indicator to create. The frequency counts the current sample and can be zero in a
// replication pass.
struct Dummy {
  size_t category;
  size_t frequency;
  std::string name;
};

// A label list stands for its members.
std::vector<std::string> ReadNames(Engine& engine, std::string_view list) {
  std::vector<std::string> names;
  // An empty list, or one that starts with -999, means that no names were given, and the default
  // names apply.
  if (list.empty() || list.starts_with("-999")) return names;
  for (const std::string_view word : Split(list, ',')) {
    if (const auto labels = LookupName(engine, engine.label_lists(), word)) {
      const std::vector<std::string>& members = engine.label_lists()[*labels];
      names.insert(names.end(), members.begin(), members.end());
    } else {
      names.push_back(ShortName(word));
    }
  }
  return names;
}

// Element k is the frequency of category k; the last is that of the largest.
std::vector<size_t> CountCategories(Engine& engine, VectorView values) {
  // Slot 0 is never counted; it lets the category serve as the index. An empty sample returns this
  // one slot, which the caller later refuses as having no category.
  std::vector<size_t> frequencies(1);
  for (const double value : values) {
    const double category = std::round(value);
    // Values within a millionth of an integer count as that integer: 2.0000005 is category 2,
    // while 2.5 fails the command.
    if (std::abs(value - category) > 1e-6 || category < 1.0 || category > kMostCategories) {
      Fail(engine, Message::ExpandBadCategory,
           "Variable in EXPAND is not an integer from 1 to 100.");
    }
    const auto k = static_cast<size_t>(category);
    // Grows just far enough for the category at hand: the values 1, 3, 3 give the frequencies 0,
    // 1, 0, 2.
    frequencies.resize(std::max(frequencies.size(), k + 1));
    ++frequencies[k];
  }
  return frequencies;
}

// The passes of a replication keep the empty categories, so that all have the same variables.
std::vector<Dummy> ChooseDummies(Engine& engine, std::string_view variable,
                                 std::span<const size_t> frequencies,
                                 std::span<const std::string> names) {
  std::vector<Dummy> dummies;
  size_t new_variables = 0;
  for (size_t k = 1; k < frequencies.size(); ++k) {
    if (frequencies[k] == 0 && !engine.run().IsReplicatePass()) continue;
    // Given names go to the categories kept, in order, not to the category numbers: with
    // categories 1 and 3 and the names LOW and HIGH, category 3 becomes HIGH. When the names run
    // out, the rest are numbered from the variable's name.
    const std::string name =
        dummies.size() < names.size() ? names[dummies.size()] : NumberedName(variable, k, 2);
    // Such a dummy would overwrite the variable being expanded.
    if (name == variable) Fail(engine, Message::NameConflict);
    // A name that already exists is reused and needs no further column.
    new_variables += !engine.data().Find(name);
    dummies.push_back({k, frequencies[k], name});
  }
  const DataAreaState& data = engine.data();
  // Room is checked for all the dummies together, before the first column is created.
  if (!data.HasRoomFor(new_variables)) {
    Fail(engine, Message::ExpandSetupRefused,
         format::Text("('EXPAND for ',A8,' needs',I3,' variables. Only',I3,' available.')",
                      variable, new_variables, data.column_capacity() - data.variable_count()));
  }
  return dummies;
}

void ReportDummies(Output& out, std::string_view variable, std::string_view list, size_t largest,
                   const std::vector<Dummy>& dummies, bool drops_last) {
  out.Line("(A8,' was expanded as ',A8,'.')", variable, list);
  out.Line("('Largest value =',I4,'.',I4,' New variables were created.')", largest, dummies.size());
  out.WriteOutputLine("Category");
  for (const Dummy& dummy : dummies) {
    out.Line("(I3,2X,'New variable = ',A8,4X,'Frequency=',I8)", dummy.category, dummy.name,
             dummy.frequency);
  }
  if (drops_last) {
    out.WriteOutputLine("Note, the last category was not expanded. You may use");
    out.WriteOutputLine("this namelist as is in a regression with a constant.");
  } else {
    out.WriteOutputLine("Note, this is a complete set of dummy variables.  If");
    out.WriteOutputLine("you use this set in a regression, drop the constant.");
  }
}

}  // namespace

void ExpandIntoDummies(Engine& engine, std::string_view text) {
  std::string_view word = Before(text, ')');
  // "EXPAND(X,0)" asks for the set without its highest category; the two characters must go before
  // the variable is looked up.
  const bool drops_last = word.ends_with(",0");
  if (drops_last) word.remove_suffix(2);
  const std::string_view naming = After(text, ')');
  const std::optional<VariableId> variable = LookupVariable(engine, word);
  // The closing bracket needs a test of its own, because without it `naming` is empty and would
  // look like a valid command with no names.
  if (!variable || !Contains(text, ")") || !(naming.empty() || naming.starts_with('='))) {
    Fail(engine, Message::ExpandBadList, "Cannot identify variable in EXPAND function.)");
  }
  // A copy, since the name is still needed after new columns have been added.
  const std::string name = engine.data().name(*variable);
  const SharedColumn values = GatherTerm(engine, *variable);
  std::vector<size_t> frequencies = CountCategories(engine, values);
  // Taken before the last category is dropped, so that the report still gives the largest value in
  // the data.
  const size_t largest = frequencies.size() - 1;
  // With category 1 alone nothing remains, and the command fails below.
  if (drops_last) frequencies.pop_back();

  // A single name is the namelist's; several are the dummies'.
  std::vector<std::string> names = ReadNames(engine, After(naming, '='));
  // "EXPAND(INCOME)=INC" names the list INC and numbers the dummies from INCOME. With no name or
  // several, the list is called _INCOME_.
  const std::string list = names.size() == 1 ? names[0] : '_' + name.substr(0, kStemLength) + '_';
  if (names.size() == 1) names.clear();
  const std::vector<Dummy> dummies = ChooseDummies(engine, name, frequencies, names);
  if (dummies.empty())
    Fail(engine, Message::ExpandBadCategory, "Variable in EXPAND has no category to expand.");

  TermList members;
  for (const Dummy& dummy : dummies) {
    engine.run().ThrowIfStopped();
    Vector indicator(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // Rounds as CountCategories does, so that the ones in this column agree with the reported
      // frequency. An observation in a dropped category is zero in every dummy.
      indicator[i] = std::round(values[i]) == static_cast<double>(dummy.category);
    }
    members.push_back(CreateTarget(engine, dummy.name));
    engine.data().Scatter(members.back().variable, engine.sample(), indicator);
  }
  // The columns exist by now, but the failure throws, and RunFormOrChangeNothing then puts the
  // data area back.
  if (!HasRoomForNamelist(engine, list)) {
    Fail(engine, Message::ExpandNamelistTableFull,
         "You already have 25 namelists defined. Cannot EXPAND.");
  }
  StoreNamelist(engine, list, std::move(members));
  // The guard needs a name to last to the end of the function; a temporary would end the silence
  // before the report.
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  ReportDummies(engine.out(), name, list, largest, dummies, drops_last);
}

}  // namespace rorode
