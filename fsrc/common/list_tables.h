// Named lists: of variables (NAMELIST) and of labels (LABELS).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "common/named_table.h"
#include "common/term.h"

namespace rorode {

template <class Id, class List>
class ListTable : public NamedTable<Id, List> {
 public:
  static constexpr std::size_t kCapacity = 25;

  const List& operator[](Id id) const { return this->stored(id); }
  bool is_full() const { return this->size() >= kCapacity; }

  // Creates or replaces a list. The caller has checked its name and the room.
  Id Set(std::string_view name, List members) {
    const auto id = this->Find(name);
    if (!id) return this->Append(name, std::move(members));
    this->stored(*id) = std::move(members);
    return *id;
  }
};

class NamelistTable : public ListTable<NamelistId, TermList> {
 public:
  static constexpr std::size_t kMaxMembers = 150;

  // During EXECUTE;:name=list, what ":name" stands for in this pass.
  struct LoopVariable {
    std::string name;
    VariableId variable;
  };
  std::optional<LoopVariable> loop_variable;
};

class LabelListTable : public ListTable<LabelListId, std::vector<std::string>> {
 public:
  static constexpr std::size_t kMaxMembers = 300;
  // The first list, "LSTMODEL", is the program's own: the labels of the last model's parameters.
  static constexpr LabelListId kLastModel{0};

  LabelListTable();

  // Label i stands for element i of B wherever a number may stand: "B_INCOME".
  const std::vector<std::string>& parameter_labels() const { return (*this)[kLastModel]; }
  void set_parameter_labels(std::vector<std::string> labels) {
    stored(kLastModel) = std::move(labels);
  }
};

// "B_INCOME" for the prefix "B" and the variable INCOMES: prefix, "_" and name, cut to 8
// characters.
std::vector<std::string> MakeParameterNames(const DataAreaState& data, const TermList& terms,
                                            std::string_view prefix);

}  // namespace rorode
