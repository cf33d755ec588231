// Where controls go: rows, columns, grids and framed groups. There are no positions or sizes.
//
//   Add(Group("GARCH models", garch, Row(keep_variance, variance_name)));
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"

namespace rorode::ui {

// Plain text: no character in it is markup or a shortcut. It may follow the form.
class Label : public Control {
 public:
  explicit Label(std::string text) : text_([text = std::move(text)] { return text; }) {}
  explicit Label(std::function<std::string()> text) : text_(std::move(text)) {}

  std::string text() const { return text_(); }
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  std::function<std::string()> text_;
};

// A horizontal line.
class Separator : public Control {
 public:
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
};

// What a panel holds: a control that is a member of the form, or a label or an inner panel that
// is made on the spot and then belongs to the panel.
class Item {
 public:
  Item(Control& member) : control_(&member) {}
  Item(const char* label);
  explicit Item(std::shared_ptr<Control> owned) : control_(owned.get()), owned_(std::move(owned)) {}

  Item EnabledWhen(Rule rule) const;
  Item VisibleWhen(Rule rule) const;

  Control& control() const { return *control_; }

 private:
  Control* control_;
  std::shared_ptr<Control> owned_;
};

class Panel : public Control {
 public:
  enum class Layout {
    Column,
    Indented,  // a column set in under the control that governs it
    Row,
    Grid,     // a column of rows, whose cells line up
    Buttons,  // a row at the right edge
  };

  explicit Panel(Layout layout = Layout::Column) : layout_(layout) {}

  template <class... Items>
  void Add(Items&&... items) {
    AddItems({Item(std::forward<Items>(items))...});
  }
  void AddItems(std::initializer_list<Item> items);
  // Before those added so far.
  void AddFirst(Control& member);

  Layout layout() const { return layout_; }

  // A panel with a caption, even an empty one, is drawn in a frame.
  std::optional<std::string> caption() const;
  void set_caption(std::string caption);
  void set_caption(std::function<std::string()> caption) { caption_ = std::move(caption); }

  std::vector<Control*> parts() const override;
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  Layout layout_;
  std::function<std::string()> caption_;
  std::vector<Item> items_;
};

Item MakePanel(Panel::Layout layout, std::initializer_list<Item> items,
               std::optional<std::string> caption = std::nullopt);

template <class... Items>
Item Row(Items&&... items) {
  return MakePanel(Panel::Layout::Row, {Item(items)...});
}

template <class... Items>
Item Column(Items&&... items) {
  return MakePanel(Panel::Layout::Column, {Item(items)...});
}

template <class... Items>
Item Indented(Items&&... items) {
  return MakePanel(Panel::Layout::Indented, {Item(items)...});
}

template <class... Items>
Item Grid(Items&&... rows) {
  return MakePanel(Panel::Layout::Grid, {Item(rows)...});
}

template <class... Items>
Item Group(std::string caption, Items&&... items) {
  return MakePanel(Panel::Layout::Column, {Item(items)...}, std::move(caption));
}

// A row of a label and its control, which are greyed together.
Item Labelled(std::string label, Control& control);

Item Line();

}  // namespace rorode::ui
