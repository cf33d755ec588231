/*
 * Builds the tree of a form: items wrap controls, and adding them to a panel links both ways. The
 * panel lists its members for checks and text, and each member points back to the panel for its
 * rules.
 */
#include "ui/panel.h"

namespace rorode::ui {

Item::Item(const char* label) : Item(std::make_shared<Label>(label)) {}

// The rule goes to the control itself, so the item returned carries it too and calls can be
// chained.
Item Item::EnabledWhen(Rule rule) const {
  control_->EnabledWhen(std::move(rule));
  return *this;
}

Item Item::VisibleWhen(Rule rule) const {
  control_->VisibleWhen(std::move(rule));
  return *this;
}

void Panel::AddItems(std::initializer_list<Item> items) {
  for (const Item& item : items) {
    // enabled() and visible() climb by this link. There is one per control, so the panel that
    // added it last governs it.
    item.control().panel_ = this;
    items_.push_back(item);
  }
}

void Panel::AddFirst(Control& member) {
  member.panel_ = this;
  // The order of items is that of parts(), so this member is also checked and written first.
  items_.insert(items_.begin(), Item(member));
}

std::optional<std::string> Panel::caption() const {
  if (!caption_) return std::nullopt;
  return caption_();
}

void Panel::set_caption(std::string caption) {
  caption_ = [caption = std::move(caption)] { return caption; };
}

std::vector<Control*> Panel::parts() const {
  std::vector<Control*> controls;
  for (const Item& item : items_) controls.push_back(&item.control());
  return controls;
}

Item MakePanel(Panel::Layout layout, std::initializer_list<Item> items,
               std::optional<std::string> caption) {
  auto panel = std::make_shared<Panel>(layout);
  panel->AddItems(items);
  if (caption) panel->set_caption(std::move(*caption));
  return Item(std::move(panel));
}

Item Labelled(std::string label, Control& control) {
  // The label greys out with its control but does not hide with it. The rule keeps a reference, so
  // the control must outlive the row.
  return Row(Item(label.c_str()).EnabledWhen([&control] { return control.enabled(); }), control);
}

Item Line() { return Item(std::make_shared<Separator>()); }

}  // namespace rorode::ui
