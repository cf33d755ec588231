/*
 * Sets up the label table's own list and builds parameter labels from a model's terms.
 */
#include "common/list_tables.h"

#include "common/names.h"

namespace rorode {

// Must be the first list added, since kLastModel is handle 0.
LabelListTable::LabelListTable() { Set("LSTMODEL", {"None Yet"}); }

std::vector<std::string> MakeParameterNames(const DataAreaState& data, const TermList& terms,
                                            std::string_view prefix) {
  std::vector<std::string> labels;
  for (const Term& term : terms) {
    labels.push_back(ShortName(std::string(prefix) + '_' + TermName(data, term)));
  }
  return labels;
}

}  // namespace rorode
