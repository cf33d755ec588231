/*
 * Drives the model dialogs as a user would and checks the command text that comes out, with no
 * engine behind them. The fixture is itself the CommandRunner given to each CModelDlg, so pressing
 * Run ends in its RunCommandsAndWait, which keeps the text in last_run. Forms are filled either
 * through their own objects, found with ui::FindAll, or through the Qt widgets that QtDialogWindow
 * makes of them. Answers to modal dialogs are queued before the action that opens them, because
 * that action returns only after the dialog has closed.
 */
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "builder/groups.h"
#include "builder/model_dialog.h"
#include "builder/model_menu.h"
#include "qt_test.h"
#include "ui_qt/dialog_window.h"

namespace rorode::builder {
namespace {

class FormViewTest : public QtTest, protected CommandRunner {
 protected:
  KnownNames GetKnownNames() const override {
    return {{"INCOME", "AGE", "EDUC", "X1", "X"}, {"OMEGA"}, {}, two_indicator_selection};
  }
  // False reports a run without errors, after which the dialog closes, as the end of the probit
  // test expects.
  bool RunCommandsAndWait(const std::string& text) override {
    last_run = text;
    return false;
  }
  void StopCommands() override {}

  // Builds the command of one menu entry after another until the name matches. The tests use the
  // result at once, so the name must be one from the menu.
  static std::unique_ptr<CCommand> Make(const std::string& name) {
    for (const ModelMenuEntry& entry : ModelMenu()) {
      if (auto command = entry.make(); command->GetName() == name) return command;
    }
    return nullptr;
  }

  static void ExpectToFit(Dialog& dialog, const std::string& name) {
    ui::QtDialogWindow window(dialog, nullptr);
    window.show();
    EXPECT_LE(window.sizeHint().width(), 1024) << name;
    EXPECT_LE(window.sizeHint().height(), 660) << name << " leaves no room for a title bar";
    // A slash in a command's name would be taken for a folder in the picture's path.
    Photograph(window, QString::fromStdString(name).replace('/', ' '));
  }

  std::string last_run;
  // Read whenever GetKnownNames is called, so a test sets it before building its dialog.
  bool two_indicator_selection = false;
};

TEST_F(FormViewTest, EveryPageAndDialogFitsASmallScreen) {
  for (const ModelMenuEntry& entry : ModelMenu()) {
    const auto command = entry.make();
    CModelDlg dialog(*command, *this);
    // A variable, or the first of the other names that a combo box offers.
    for (auto* combo : ui::FindAll<ui::ComboBox>(command->GetPage(0))) {
      const auto& items = combo->items();
      // The check for an empty list comes first because items[0] needs an element.
      combo->set_text(items.empty() || std::ranges::count(items, "INCOME") ? "INCOME" : items[0]);
    }
    // One equation, and then a variable in each list that is still empty.
    for (auto* system : ui::FindAll<EquationList>(command->GetPage(0))) {
      system->items.Append("ONE,EDUC");
    }
    for (auto* list : ui::FindAll<ListBox>(command->GetPage(0))) {
      if (list->items().empty()) list->Append("AGE");
    }
    for (auto* count : ui::FindAll<ui::IntegerField>(command->GetPage(0))) count->set_text("4");
    for (auto* text : ui::FindAll<FreeText>(command->GetPage(0))) {
      if (text->in_use() && text->text().empty()) text->set_text("B0*AGE");
    }
    for (size_t page = 0; page < command->GetPageCount(); ++page) {
      // The fields filled above are what lets the form leave its first page. ASSERT stops before a
      // page that did not open is measured.
      ASSERT_FALSE(dialog.tabs().SetActivePage(page)) << command->GetName();
      ExpectToFit(dialog, command->GetName() + ' ' + command->GetPage(page).GetCaption());
    }
    for (Dialog* inner : ui::FindAll<Dialog>(dialog.tabs())) ExpectToFit(*inner, inner->title());
  }
}

TEST_F(FormViewTest, WidgetsFollowTheFormAndTheFormFollowsThem) {
  const auto command = Make("PROBIT");
  CModelDlg dialog(*command, *this);
  ui::QtDialogWindow window(dialog, nullptr);
  window.show();
  auto* tabs = window.findChild<QTabWidget*>();
  const auto combos = tabs->widget(0)->findChildren<QComboBox*>();
  const auto lists = tabs->widget(0)->findChildren<QListWidget*>();
  EXPECT_EQ(combos[0]->currentText(), "");
  EXPECT_FALSE(combos[1]->isEnabled());

  // Queued first, because changing the tab checks the page and the message box blocks until it is
  // answered. The refusal then shows in the tab going back to 0 and the focus going to the empty
  // field.
  OnMessage("Please specify a dependent variable.");
  tabs->setCurrentIndex(1);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(window.focusWidget(), combos[0]);

  combos[0]->setEditText("income");
  // The rows are ONE, INCOME, AGE, EDUC, X1, X, so this is EDUC; ONE moves along with it. That
  // leaves INCOME, AGE, X1, X, where row 1 is AGE, and three rows remain after the double click.
  lists[1]->item(3)->setSelected(true);
  Button(window, "<<").click();
  lists[1]->item(1)->setSelected(true);
  emit lists[1]->doubleClicked({});
  EXPECT_EQ(lists[1]->count(), 3);

  tabs->setCurrentIndex(1);
  // Looked up while it can still be seen: Button finds visible buttons only, and Arctangent is
  // about to hide this one.
  QWidget& heteroscedastic = Button(window, "Use heteroscedastic model:");
  tabs->widget(1)->findChild<QComboBox*>()->setCurrentText("Arctangent");
  EXPECT_FALSE(heteroscedastic.isVisible());

  // The first round confirms Hermite and the second cancels Laguerre, so the cancelled choice must
  // leave no trace in the command.
  for (const auto& [box, way_out] : {std::pair{"Hermite:", "OK"}, {"Laguerre:", "Cancel"}}) {
    OnDialog([&](QWidget& optimization) {
      Button(optimization, box).click();
      Button(optimization, way_out).click();
    });
    Button(window, "Optimization...").click();
  }

  Button(window, "Run").click();
  EXPECT_EQ(last_run, "PROBIT;Lhs=income;Rhs=ONE,EDUC,AGE;Model=Arctangent;Hpt=0$");
  EXPECT_FALSE(window.isVisible());
}

// A label is typed where it stands; Escape, or an empty text, keeps the one it had.
TEST_F(FormViewTest, LabelsAreEditedInTheList) {
  const auto command = Make("CROSSTAB");
  CModelDlg dialog(*command, *this);
  ui::QtDialogWindow window(dialog, nullptr);
  window.show();
  auto* tabs = window.findChild<QTabWidget*>();
  const auto combos = tabs->widget(0)->findChildren<QComboBox*>();
  combos[0]->setEditText("income");
  combos[1]->setEditText("age");
  tabs->setCurrentIndex(1);
  const auto lists = tabs->widget(1)->findChildren<QListWidget*>();
  // Types into whichever list has an editor open. The events are processed at the end because Qt
  // commits the text on Return through a queued call, and the next step needs the editor closed.
  const auto type = [&lists](const QString& text, Qt::Key key) {
    QLineEdit* editor = nullptr;
    for (QListWidget* list : lists) {
      for (auto* open : list->findChildren<QLineEdit*>()) {
        if (open->isVisible()) editor = open;
      }
    }
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::processEvents();
  };
  std::vector<QPushButton*> adds;
  for (QPushButton* button : tabs->widget(1)->findChildren<QPushButton*>()) {
    if (button->text() == "Add") adds.push_back(button);
  }
  ASSERT_EQ(adds.size(), 2u);
  // The first list gets North, then Unnamed because Escape drops South; the second gets Unnamed
  // because its text is empty. A slash parts the two lists in the command.
  adds[0]->click();
  type("North", Qt::Key_Return);
  adds[0]->click();
  type("South", Qt::Key_Escape);
  adds[1]->click();
  type("", Qt::Key_Return);
  Button(window, "Total proportions:").click();
  Button(window, "Run").click();
  EXPECT_EQ(last_run, "CROSSTAB;Lhs=income;Rhs=age;Labels=North,Unnamed/Unnamed;Output=T$");
}

// No popup of completions takes the first click after a name is typed.
TEST_F(FormViewTest, TheClickAfterTypingANameIsNotLost) {
  const auto command = Make("PROBIT");
  CModelDlg dialog(*command, *this);
  ui::QtDialogWindow window(dialog, nullptr);
  window.show();
  QWidget* main = window.findChild<QTabWidget*>()->widget(0);
  main->findChildren<QListWidget*>()[1]->item(3)->setSelected(true);
  Button(window, "<<").click();
  auto* combo = main->findChild<QComboBox*>();
  combo->setFocus();
  for (const QChar c : QString("age")) {
    // The key code can be 0 because a line edit inserts the text of the event.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, c);
    QApplication::sendEvent(combo->lineEdit(), &press);
  }
  QApplication::processEvents();
  EXPECT_EQ(combo->currentText(), "age");
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  Button(window, "Run").click();
  EXPECT_EQ(last_run, "PROBIT;Lhs=age;Rhs=ONE,EDUC$");
}

// After a bivariate probit is held, SELECTION offers pairs of indicator values.
TEST_F(FormViewTest, SelectionByTwoIndicators) {
  two_indicator_selection = true;
  const auto command = Make("SELECTION");
  CModelDlg dialog(*command, *this);
  for (auto* combo : ui::FindAll<ui::ComboBox>(command->GetPage(0))) combo->set_text("INCOME");
  ui::FindAll<ListBox>(command->GetPage(0))[0]->Append("AGE");
  ASSERT_FALSE(dialog.tabs().SetActivePage(1));
  const auto rules = ui::FindAll<ui::DropDown>(command->GetPage(1));
  EXPECT_FALSE(rules[1]->in_use());
  // Two indicators with two values each make 2 x 2 = 4 pairs.
  EXPECT_EQ(rules[2]->captions().size(), 4u);
  EXPECT_TRUE(rules[2]->in_use());
  ExpectToFit(dialog, "SELECTION Options with two indicators");
}

// An equation is picked in a dialog of its own, made when it is needed.
TEST_F(FormViewTest, EquationsComeFromTheirDialog) {
  const auto command = Make("SURE");
  CModelDlg dialog(*command, *this);
  ui::QtDialogWindow window(dialog, nullptr);
  window.show();
  OnDialog([&](QWidget& equation) {
    auto* available = equation.findChildren<QListWidget*>()[1];
    // ONE stands before the five known names, so rows 0 and 5 are ONE and X.
    available->item(0)->setSelected(true);
    available->item(5)->setSelected(true);
    Button(equation, "<<").click();
    Photograph(equation, "Equation");
    Button(equation, "OK").click();
  });
  Button(window, "Add Eqn...").click();
  const auto lists = window.findChild<QTabWidget*>()->widget(0)->findChildren<QListWidget*>();
  ASSERT_EQ(lists.back()->count(), 1);
  EXPECT_EQ(lists.back()->item(0)->text().toStdString(), "ONE,X");
}

}  // namespace
}  // namespace rorode::builder
