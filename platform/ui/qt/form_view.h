// The widgets of a form. They pass on what the user does, and show what the form then holds.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "ui/dialog.h"

class QButtonGroup;
class QLayout;
class QWidget;

namespace rorode::ui {

class Selection;

class FormView final : private ControlVisitor {
 public:
  explicit FormView(DialogWindow& window) : window_(window) {}

  // The caller gives the widget a parent, and calls Refresh before showing it.
  QWidget* Build(Control& control);
  void Refresh();
  // Null for a control that is not in this view.
  QWidget* WidgetOf(const Control* control) const;

 private:
  struct Binding {
    const Control* control;
    QWidget* widget;
    std::function<void()> show_value;
  };

  void Visit(CheckBox& box) override;
  void Visit(ComboBox& combo) override;
  void Visit(CTabCtrlEx& tabs) override;
  void Visit(DropDown& list) override;
  void Visit(Label& label) override;
  void Visit(ListBox& list) override;
  void Visit(Panel& panel) override;
  void Visit(PushButton& button) override;
  void Visit(RadioButton& button) override;
  void Visit(Separator& separator) override;
  void Visit(TextField& field) override;

  void Bind(const Control& control, QWidget* widget, std::function<void()> show_value = {});
  // Makes a change that the user asked for, unless the signal came from Refresh.
  void Change(const std::function<void()>& change);
  QLayout* BuildBox(const Panel& panel);
  QLayout* BuildGrid(const Panel& panel);

  DialogWindow& window_;
  std::vector<Binding> bindings_;
  std::map<const Selection*, QButtonGroup*> radio_groups_;
  bool refreshing_ = false;
};

}  // namespace rorode::ui
