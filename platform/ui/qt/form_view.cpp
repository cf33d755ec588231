/*
 * Turns a tree of controls into Qt widgets and keeps the two in step. Build sends a control to its
 * Visit method, which makes the widget, connects its signals and records a binding; containers
 * build their parts first. A signal goes through Change, which alters the form and then refreshes
 * every binding, because one control's rules may depend on another. While Refresh writes to the
 * widgets, refreshing_ is set, so that the signals this causes are not taken for input. The
 * lambdas hold references to the controls, which must outlive the widgets' signals.
 */
#include "ui_qt/form_view.h"

#include <algorithm>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTabWidget>

#include "ui/fields.h"
#include "ui/list_box.h"
#include "ui/tabs.h"

namespace rorode::ui {
namespace {

// Sizes are in digits and lines of the font.
constexpr int kShortFieldDigits = 12;
constexpr int kLongFieldDigits = 28;
constexpr int kComboDigits = 10;
constexpr int kListDigits = 18;
constexpr int kWidestListDigits = 30;
constexpr int kListLines = 8;
constexpr int kSmallButtonDigits = 5;
constexpr int kIndentDigits = 3;
constexpr int kRowSpacing = 10;  // pixels
constexpr size_t kSmallButtonCaption = 2;
constexpr size_t kLongestUnwrappedLabel = 80;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// In a caption, Qt takes a single "&" for a shortcut.
QString Caption(const std::string& text) { return Text(text).replace("&", "&&"); }

QStringList Texts(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list.append(Text(text));
  return list;
}

int Digits(const QWidget* widget, int count) {
  return count * widget->fontMetrics().horizontalAdvance('0');
}

class NameList : public QListWidget {
 public:
  NameList(bool editable, bool single) : editable_(editable) {
    setSelectionMode(single ? SingleSelection : ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(editable ? DoubleClicked | EditKeyPressed : NoEditTriggers);
  }

  // Wide enough for the items that it holds at first, within bounds.
  QSize sizeHint() const override {
    // Room for the scroll bar is included from the start, so that it does not cover the text when
    // the list outgrows its height.
    const int items =
        sizeHintForColumn(0) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    return {std::clamp(items, Digits(this, kListDigits), Digits(this, kWidestListDigits)),
            kListLines * fontMetrics().lineSpacing()};
  }

  std::vector<ListBox::Item> Items() const {
    std::vector<ListBox::Item> items;
    for (int i = 0; i < count(); ++i) {
      items.push_back({item(i)->text().toStdString(), item(i)->isSelected()});
    }
    return items;
  }

  // Leaves alone the rows that are right, so that a long list keeps its place.
  void Show(const std::vector<ListBox::Item>& items) {
    // Without this, each refresh would rewrite the list, even after a change to some other
    // control.
    if (items == Items()) return;
    const int size = static_cast<int>(items.size());
    // Each pass drops rows until the wanted text stands at row i, or adds it at the end. From A,
    // B, C to A, C, row 1 loses B and finds C already there. From A, C to A, B, C, row 1 loses C,
    // and then B and C are added.
    for (int i = 0; i < size; ++i) {
      while (i < count() && item(i)->text() != Text(items[i].text)) delete takeItem(i);
      if (i == count()) addItem(Text(items[i].text));
      if (editable_) item(i)->setFlags(item(i)->flags() | Qt::ItemIsEditable);
    }
    while (count() > size) delete takeItem(size);
    // Rows are selected by index, so this waits until none will move any more.
    for (int i = 0; i < size; ++i) item(i)->setSelected(items[i].selected);
    updateGeometry();
  }

 private:
  bool editable_;
};

// For a container the layout is asked, since that is what knows whether something inside can use
// the room.
Qt::Orientations Expands(const QWidget* widget) {
  return widget->layout() ? widget->layout()->expandingDirections()
                          : widget->sizePolicy().expandingDirections();
}

// Frames and lines take the whole width; anything else that has no use for room stays at the left.
Qt::Alignment AlignmentOf(const QWidget* widget) {
  // A derived class counts too: QLabel, QListWidget and QPlainTextEdit are all QFrames, so they
  // fill the width as well.
  const bool fills = Expands(widget) & Qt::Horizontal || widget->inherits("QGroupBox") ||
                     widget->inherits("QFrame");
  return fills ? Qt::Alignment() : Qt::AlignLeft;
}

}  // namespace

QWidget* FormView::Build(Control& control) {
  control.Accept(*this);
  // A container binds itself after its parts, so the last binding is that of the control just
  // visited. A Visit that did not end in Bind would make this return the wrong widget.
  return bindings_.back().widget;
}

void FormView::Refresh() {
  // The rollback puts the old value back on leaving, by whatever way.
  const QScopedValueRollback refreshing(refreshing_, true);
  for (const auto& [control, widget, show_value] : bindings_) {
    if (show_value) show_value();
    widget->setEnabled(control->enabled());
    // A tab widget shows and hides its pages itself.
    if (!dynamic_cast<const CTabPageEx*>(control)) widget->setVisible(control->visible());
  }
}

QWidget* FormView::WidgetOf(const Control* control) const {
  for (const Binding& binding : bindings_) {
    if (binding.control == control) return binding.widget;
  }
  return nullptr;
}

void FormView::Bind(const Control& control, QWidget* widget, std::function<void()> show_value) {
  bindings_.push_back({&control, widget, std::move(show_value)});
}

void FormView::Change(const std::function<void()>& change) {
  // Setting a widget's value during a refresh sends the same signal as a user's edit; passing it
  // on would change the form and start another refresh within this one.
  if (refreshing_) return;
  change();
  Refresh();
}

void FormView::Visit(CheckBox& box) {
  auto* widget = new QCheckBox(Caption(box.caption()));
  QObject::connect(widget, &QCheckBox::toggled,
                   [this, &box](bool checked) { Change([&] { box.set_checked(checked); }); });
  Bind(box, widget, [&box, widget] { widget->setChecked(box.checked()); });
}

void FormView::Visit(RadioButton& button) {
  auto* widget = new QRadioButton(Caption(button.caption()));
  // One button group per Selection, wherever its buttons stand: those in different panels still
  // exclude each other, and two choices within one panel stay apart. The slot is null at first,
  // and the group then belongs to the first button.
  QButtonGroup*& group = radio_groups_[&button.group()];
  if (!group) group = new QButtonGroup(widget);
  group->addButton(widget);
  QObject::connect(widget, &QRadioButton::toggled, [this, &button](bool checked) {
    // A choice sends two signals, one from the button that goes off and one from the button that
    // goes on. Just the second is a choice.
    if (checked) Change([&] { button.Choose(); });
  });
  // Qt ignores setChecked(false) on the checked button of an exclusive group; that one goes off
  // when the new one is checked.
  Bind(button, widget, [&button, widget] { widget->setChecked(button.checked()); });
}

void FormView::Visit(PushButton& button) {
  auto* widget = new QPushButton(Caption(button.caption()));
  // In a dialog, Qt makes push buttons auto-default, and Enter would then press the one in focus
  // instead of the OK button.
  widget->setAutoDefault(false);
  // A caption such as ">>" gets the narrow width, while "OK", just as short, begins with a letter
  // and keeps its own.
  if (button.caption().size() <= kSmallButtonCaption && !std::isalpha(button.caption()[0])) {
    widget->setFixedWidth(Digits(widget, kSmallButtonDigits));
  }
  QObject::connect(widget, &QPushButton::clicked,
                   [this, &button] { Change([&] { button.Press(window_); }); });
  Bind(button, widget);
}

void FormView::Visit(TextField& field) {
  if (field.width() == TextField::Width::Lines) {
    auto* widget = new QPlainTextEdit;
    widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QObject::connect(widget, &QPlainTextEdit::textChanged, [this, &field, widget] {
      Change([&] { field.set_text(widget->toPlainText().toStdString()); });
    });
    Bind(field, widget, [&field, widget] {
      // Writing the text again after each keystroke would send the cursor back to the start, so it
      // is written just when it differs.
      if (widget->toPlainText() != Text(field.text())) widget->setPlainText(Text(field.text()));
    });
    return;
  }
  auto* widget = new QLineEdit;
  if (field.max_length()) widget->setMaxLength(static_cast<int>(*field.max_length()));
  if (field.width() == TextField::Width::Short) {
    widget->setFixedWidth(Digits(widget, kShortFieldDigits));
    // The fixed policy also keeps the field from counting as one that expands, so AlignmentOf puts
    // it at the left.
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  } else {
    widget->setMinimumWidth(Digits(widget, kLongFieldDigits));
  }
  QObject::connect(widget, &QLineEdit::textChanged, [this, &field](const QString& text) {
    Change([&] { field.set_text(text.toStdString()); });
  });
  Bind(field, widget, [&field, widget] {
    if (widget->text() != Text(field.text())) widget->setText(Text(field.text()));
  });
}

void FormView::Visit(ComboBox& combo) {
  auto* widget = new QComboBox;
  widget->setEditable(true);
  // Enter in the field must not add what was typed to the list of choices.
  widget->setInsertPolicy(QComboBox::NoInsert);
  widget->setMinimumContentsLength(kComboDigits);
  // No completer: completing in the field would turn a typed X into X1, and a popup of
  // completions would take the first click after typing, such as the one on Run.
  widget->setCompleter(nullptr);
  widget->addItems(Texts(combo.items()));
  // Adding items makes the first one current. Clearing that before the signal is connected keeps
  // it from reaching the form as typed text.
  widget->setCurrentIndex(-1);
  QObject::connect(widget, &QComboBox::editTextChanged, [this, &combo](const QString& text) {
    Change([&] { combo.set_text(text.toStdString()); });
  });
  Bind(combo, widget, [&combo, widget] {
    if (widget->currentText() != Text(combo.text())) widget->setEditText(Text(combo.text()));
  });
}

void FormView::Visit(DropDown& list) {
  auto* widget = new QComboBox;
  widget->addItems(Texts(list.captions()));
  QObject::connect(widget, &QComboBox::currentIndexChanged, [this, &list](int index) {
    // Qt gives -1 when no item is current, and that is no choice.
    if (index >= 0) Change([&] { list.Select(index); });
  });
  Bind(list, widget,
       [&list, widget] { widget->setCurrentIndex(static_cast<int>(list.selected())); });
}

void FormView::Visit(ListBox& list) {
  auto* widget = new NameList(list.editable(), list.single_selection());
  QObject::connect(widget, &QListWidget::itemSelectionChanged, widget, [this, &list, widget] {
    Change([&] {
      // The signal does not tell which rows changed, so the state of each is passed on before the
      // form's own handler runs.
      for (int i = 0; i < widget->count(); ++i) list.Select(i, widget->item(i)->isSelected());
      if (list.selection_changed()) list.selection_changed()();
    });
  });
  QObject::connect(widget, &QListWidget::doubleClicked, [this, &list] {
    if (list.double_click()) Change([&] { list.double_click()->Press(window_); });
  });
  // The item's editor is still at work, so the list is shown afresh after it.
  QObject::connect(widget, &QListWidget::itemChanged, [this, &list, widget](QListWidgetItem* item) {
    // This has to be asked here: by the time the queued call runs, refreshing_ has been reset, and
    // a change made by Refresh would pass for the user's.
    if (refreshing_) return;
    const std::string text = item->text().toStdString();
    // Text and row are copied, because the item may be gone when the queued call runs. For the
    // same reason the row is checked again there. An empty name is not stored, and the refresh
    // after it brings back the old one.
    const size_t row = widget->row(item);
    QMetaObject::invokeMethod(
        widget,
        [this, &list, text, row] {
          Change([&] {
            if (!text.empty() && row < list.items().size()) list.SetItemText(row, text);
          });
        },
        Qt::QueuedConnection);
  });
  Bind(list, widget, [&list, widget] {
    widget->Show(list.items());
    // The rows are shown first, so that a row just added to the form has an item to edit.
    if (const auto row = list.TakeEditRequest(); row && *row < list.items().size()) {
      widget->setFocus();
      widget->editItem(widget->item(static_cast<int>(*row)));
    }
  });
}

void FormView::Visit(Label& label) {
  auto* widget = new QLabel(Text(label.text()));
  widget->setTextFormat(Qt::PlainText);
  // Wrapping is settled here once, by the text the label has when it is built.
  widget->setWordWrap(label.text().size() > kLongestUnwrappedLabel);
  Bind(label, widget, [&label, widget] {
    if (widget->text() != Text(label.text())) widget->setText(Text(label.text()));
  });
}

void FormView::Visit(Separator& separator) {
  auto* widget = new QFrame;
  widget->setFrameStyle(QFrame::HLine | static_cast<int>(QFrame::Sunken));
  Bind(separator, widget);
}

void FormView::Visit(CTabCtrlEx& tabs) {
  auto* widget = new QTabWidget;
  for (size_t i = 0; i < tabs.GetPageCount(); ++i) {
    QWidget* page = Build(tabs.GetPage(i));
    // Visit(Panel&) set the margins to zero for a panel without a caption; a page gets the style's
    // margins back.
    page->layout()->unsetContentsMargins();
    widget->addTab(page, Caption(tabs.GetPage(i).GetCaption()));
  }
  QObject::connect(widget, &QTabWidget::currentChanged, [this, &tabs](int index) {
    // The refusal is shown after Change has refreshed the tabs. If page 0 fails its check when the
    // user clicks page 1, the active page stays 0, Refresh brings its tab back to the front, and
    // then the message appears over it.
    std::optional<Refusal> refusal;
    if (index >= 0) Change([&] { refusal = tabs.SetActivePage(index); });
    if (refusal) window_.Refuse(*refusal);
  });
  Bind(tabs, widget,
       [&tabs, widget] { widget->setCurrentIndex(static_cast<int>(tabs.active_page())); });
}

void FormView::Visit(Panel& panel) {
  QLayout* layout = panel.layout() == Panel::Layout::Grid ? BuildGrid(panel) : BuildBox(panel);
  if (panel.caption()) {
    auto* frame = new QGroupBox;
    frame->setLayout(layout);
    Bind(panel, frame, [&panel, frame] { frame->setTitle(Caption(*panel.caption())); });
    return;
  }
  auto* widget = new QWidget;
  const bool indented = panel.layout() == Panel::Layout::Indented;
  // With no margins, the parts of nested panels line up with those around them.
  layout->setContentsMargins(indented ? Digits(widget, kIndentDigits) : 0, 0, 0, 0);
  widget->setLayout(layout);
  Bind(panel, widget);
}

QLayout* FormView::BuildBox(const Panel& panel) {
  const bool buttons = panel.layout() == Panel::Layout::Buttons;
  const bool across = buttons || panel.layout() == Panel::Layout::Row;
  auto* layout = new QBoxLayout(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (across) layout->setSpacing(kRowSpacing);
  // The stretch comes before the buttons and pushes them to the right edge.
  if (buttons) layout->addStretch();
  for (Control* part : panel.parts()) {
    QWidget* widget = Build(*part);
    layout->addWidget(widget, 0, across ? Qt::Alignment() : AlignmentOf(widget));
  }
  layout->setAlignment(across ? Qt::AlignLeft : Qt::AlignTop);
  return layout;
}

// The rows have no widgets of their own. Their cells follow the rows' rules through the form.
QLayout* FormView::BuildGrid(const Panel& panel) {
  auto* layout = new QGridLayout;
  int row = 0;
  for (Control* part : panel.parts()) {
    // The cells go straight into the grid so that columns line up across rows, which leaves
    // WidgetOf null for the row itself.
    const auto* cells = dynamic_cast<const Panel*>(part);
    if (cells && cells->layout() == Panel::Layout::Row) {
      int column = 0;
      for (Control* cell : cells->parts()) {
        QWidget* widget = Build(*cell);
        layout->addWidget(widget, row, column++, AlignmentOf(widget));
      }
    } else {
      // A part that is no row spans from the first column to the last.
      layout->addWidget(Build(*part), row, 0, 1, -1);
    }
    ++row;
  }
  layout->setAlignment(Qt::AlignLeft);
  return layout;
}

}  // namespace rorode::ui
