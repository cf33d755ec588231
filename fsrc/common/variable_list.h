// Lists of names in commands: "ONE,X,Z*,LIST~X2,Y[-1],X*Z".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/term.h"

namespace rorode {

inline constexpr std::size_t kMaxListLength = 150;

// Which forms a list may hold beyond names, namelists and wildcards.
struct ListRules {
  enum class Interactions { Refused, InCommand, InNamelist };

  bool lags = false;  // x[-1]
  Interactions interactions = Interactions::Refused;
  bool expand = false;        // EXPAND(x), #x
  bool listing = false;       // any length, and ranges of names (X:1-20), as DSTAT and WRITE allow
  bool choice_model = false;  // as a listing, and GMN(x) means LOG(x)

  static constexpr ListRules ForModel() {
    return {.lags = true, .interactions = Interactions::InCommand, .expand = true};
  }
};

// Reports what is wrong with the list, and then fails.
TermList ExpandVariableList(Engine& engine, std::string_view list, const ListRules& rules = {});
// Returns nothing, without a word, if anything is wrong.
std::optional<TermList> TryExpandVariableList(Engine& engine, std::string_view list,
                                              const ListRules& rules = {});
// For commands that change or move variables, and so cannot take computed terms.
std::vector<VariableId> ExpandPlainVariables(Engine& engine, std::string_view list,
                                             const ListRules& rules = {});

// The same for a list of other things, with wildcards: places in `names`.
std::vector<std::size_t> ExpandNameList(Engine& engine, std::string_view list,
                                        const std::vector<std::string>& names);
std::optional<std::vector<std::size_t>> TryExpandNameList(Engine& engine, std::string_view list,
                                                          const std::vector<std::string>& names);

// The names in a table, in order: ExpandNameList(engine, text, NamesIn(engine.matrices())).
template <class Table>
std::vector<std::string> NamesIn(const Table& table) {
  std::vector<std::string> names;
  for (const auto id : table.ids()) names.push_back(table.name(id));
  return names;
}

// A list of labels, each cut to 8 characters. Label lists and namelists stand for their members,
// and "3_Y" for Y1, Y2, Y3. Labels beyond `capacity` are not read.
std::vector<std::string> ReadListFromCommand(Engine& engine, std::string_view list,
                                             std::size_t capacity = 1000);

// The dummy variables made for the EXPAND items of the last model command:
// engine.table<ExpandTable>().
struct ExpandTable {
  struct List {
    std::string item;                 // as it stands in the list: "EXPAND(REGION)", "#REGION*X"
    std::vector<VariableId> listed;   // what the item stands for
    std::vector<VariableId> created;  // those, and the dummy of the base category
    VariableId source = VariableId::One;
    std::vector<VariableId> factors;  // a set of dummies for each; ONE stands for no interaction
  };
  std::vector<List> lists;
};

}  // namespace rorode
