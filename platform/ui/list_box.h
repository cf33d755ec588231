// A list of names, any of which can be selected, and the ways of carrying them between lists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/control.h"

namespace rorode::ui {

class PushButton;

class ListBox : public Control {
 public:
  struct Item {
    std::string text;
    bool selected = false;
    bool operator==(const Item&) const = default;
  };

  const std::vector<Item>& items() const { return items_; }
  // In any case.
  bool Holds(std::string_view text) const;

  void Append(std::string text) { items_.push_back({std::move(text)}); }
  void Select(size_t index, bool selected = true) { items_[index].selected = selected; }
  void SetItemText(size_t index, std::string text) { items_[index].text = std::move(text); }

  // The button that a double click on an item presses, if any.
  PushButton* double_click() const { return double_click_; }
  void OnDoubleClick(PushButton& button) { double_click_ = &button; }

  // One item at a time may be selected.
  bool single_selection() const { return single_selection_; }
  void set_single_selection(bool single) { single_selection_ = single; }
  // What follows a change of the selection by the user.
  const std::function<void()>& selection_changed() const { return selection_changed_; }
  void OnSelectionChange(std::function<void()> action) { selection_changed_ = std::move(action); }
  // The first selected item, if any.
  std::optional<size_t> selected() const;

  // The user may change the text of an item where it stands. A text left empty changes nothing.
  bool editable() const { return editable_; }
  void set_editable(bool editable) { editable_ = editable; }
  // Opens the item for editing where it stands, when the list is next shown.
  void EditItem(size_t index) { edit_request_ = index; }
  std::optional<size_t> TakeEditRequest() { return std::exchange(edit_request_, std::nullopt); }

  std::function<void()> Remember() override;
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 protected:
  // The items with commas between them.
  std::string Written() const override;

 private:
  friend void DeleteSelectedListItems(ListBox& list);

  std::vector<Item> items_;
  PushButton* double_click_ = nullptr;
  bool single_selection_ = false;
  std::function<void()> selection_changed_;
  bool editable_ = false;
  std::optional<size_t> edit_request_;
};

// The items arrive at the end of the target, in their order and not selected.
void MoveSelectedListItems(ListBox& source, ListBox& target);
// Leaves out those that the target holds already.
void CopySelectedListItems(const ListBox& source, ListBox& target);
void DeleteSelectedListItems(ListBox& list);

// The items as one text with commas between them, and back.
std::string JoinListItems(const ListBox& list);
void AppendListItems(ListBox& list, std::string_view joined);

}  // namespace rorode::ui
