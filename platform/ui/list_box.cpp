/*
 * Carries names between lists by their selection marks, and between a list and one comma-separated
 * text. The selection lives in the items themselves, so deleting or restoring items takes their
 * marks along.
 */
#include "ui/list_box.h"

#include <algorithm>

#include "ui/text.h"

namespace rorode::ui {

bool ListBox::Holds(std::string_view text) const {
  return std::any_of(items_.begin(), items_.end(),
                     [text](const Item& item) { return SameInAnyCase(item.text, text); });
}

std::optional<size_t> ListBox::selected() const {
  const auto first =
      std::find_if(items_.begin(), items_.end(), [](const Item& item) { return item.selected; });
  if (first == items_.end()) return std::nullopt;
  return first - items_.begin();
}

std::string ListBox::Written() const { return JoinListItems(*this); }

std::function<void()> ListBox::Remember() {
  return [this, items = items_] { items_ = items; };
}

void MoveSelectedListItems(ListBox& source, ListBox& target) {
  for (const auto& [text, selected] : source.items()) {
    if (selected) target.Append(text);
  }
  // Deleting comes last, since the marks tell which items to carry over.
  DeleteSelectedListItems(source);
}

void CopySelectedListItems(const ListBox& source, ListBox& target) {
  for (const auto& [text, selected] : source.items()) {
    // The target is searched again for each item, so "age" and "AGE" selected together add only
    // the first.
    if (selected && !target.Holds(text)) target.Append(text);
  }
}

void DeleteSelectedListItems(ListBox& list) {
  std::erase_if(list.items_, [](const ListBox::Item& item) { return item.selected; });
}

std::string JoinListItems(const ListBox& list) {
  std::string joined;
  for (const ListBox::Item& item : list.items()) joined += item.text + ',';
  // Each item brought a comma, so "a,b," loses its last one. An empty list has none to lose.
  if (!joined.empty()) joined.pop_back();
  return joined;
}

void AppendListItems(ListBox& list, std::string_view joined) {
  while (!joined.empty()) {
    // Without a further comma find gives npos, which is cut to the rest of the text. "a,,b" yields
    // an empty item in the middle, but "a," yields just "a".
    const size_t length = std::min(joined.find(','), joined.size());
    list.Append(std::string(joined.substr(0, length)));
    joined.remove_prefix(std::min(length + 1, joined.size()));
  }
}

}  // namespace rorode::ui
