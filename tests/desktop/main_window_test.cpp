/*
 * Works the main window together with the real engine: commands go into the editor, a menu action
 * starts them, and the results are read back from the output window. A run goes on after the
 * action returns, so WaitForEnd processes events until the runner is idle, and only then is the
 * output complete. Dialogs are answered by functions queued beforehand, while plots and matrices
 * are looked up as children of the window.
 */
#include "desktop/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTableWidget>
#include <QTextBrowser>

#include "common/plot_description.h"
#include "qt_test.h"
#include "windows/command_pane.h"
#include "windows/output_window.h"

namespace rorode {
namespace {

using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// The least squares line through these is y = 2.2 + 0.6 x.
constexpr char kFivePoints[] = "READ;Nobs=5;Nvar=2;Names=x,y$\n1 2\n2 4\n3 5\n4 4\n5 5\n";

class MainWindowTest : public QtTest {
 protected:
  MainWindowTest() { window->show(); }

  // The text must include the ampersand of the shortcut. An unknown one throws, which Google Test
  // reports as a failure of the test.
  QAction& Action(const QString& text) {
    for (QAction* action : window->findChildren<QAction*>()) {
      if (action->text() == text) return *action;
    }
    throw std::runtime_error("no action " + text.toStdString());
  }

  void WaitForEnd() {
    WaitUntil([this] { return !window->host().runner().IsRunning(); });
  }
  void Run(const QString& commands) {
    window->commands().setPlainText(commands);
    Action("Run &All").trigger();
    WaitForEnd();
  }
  std::string Output() { return window->output().Text().toStdString(); }

  // Makes y the dependent variable, and ONE and x the others.
  static void FillMainPage(QWidget& dialog) {
    // Three parents up from the button is the whole page; this depends on how the layout nests its
    // widgets.
    QWidget* page = Button(dialog, "<<").parentWidget()->parentWidget()->parentWidget();
    page->findChild<QComboBox*>()->setEditText("y");
    // Row 0 is ONE, so row 1 is X.
    page->findChildren<QListWidget*>()[1]->item(1)->setSelected(true);
    Button(dialog, "<<").click();
  }

  // Made after the base class has created the QApplication and destroyed before it goes, as
  // widgets require. A pointer lets a test destroy the window or build a second one.
  std::unique_ptr<CMainFrame> window = std::make_unique<CMainFrame>();
};

TEST_F(MainWindowTest, RegressFromTheModelMenu) {
  Run(kFivePoints);
  OnDialog([this](QWidget& dialog) {
    FillMainPage(dialog);
    // Help opens without blocking the dialog, so the lines after this click run at once and the
    // model can be run with the page still open.
    Button(dialog, "?").click();
    EXPECT_THAT(dialog.findChild<QTextBrowser*>()->toPlainText().toStdString(), HasSubstr(";Lhs="));
    Photograph(*dialog.findChild<QDialog*>(), "Help");
    Button(dialog, "Run").click();
  });
  Action("&Regression...").trigger();
  EXPECT_THAT(Output(), HasSubstr("|-> REGRESS;Lhs=y;Rhs=ONE,X$"));
  // The means are 3 and 4 and the slope is 6 / 10, so the constant is 4 - 0.6 * 3 = 2.2.
  EXPECT_THAT(Output(), ContainsRegex("Constant\\| +2\\.20000"));
  EXPECT_THAT(Output(), ContainsRegex("X +\\| +0\\.60000"));
}

// The wizard's text takes the place of the selection in the command bar.
TEST_F(MainWindowTest, InsertsACommandFromTheWizard) {
  Run(kFivePoints);
  QLineEdit* bar = nullptr;
  for (auto* edit : window->findChildren<QLineEdit*>()) {
    if (!edit->placeholderText().isEmpty()) bar = edit;
  }
  bar->setText("old; Title=mine");
  // Selects "old", so that "; Title=mine" has to survive the insertion.
  bar->setSelection(0, 3);
  OnDialog([](QWidget& catalogue) {
    const auto lists = catalogue.findChildren<QListWidget*>();
    lists[0]->findItems("Model Commands", Qt::MatchExactly)[0]->setSelected(true);
    lists[1]->findItems("IDENTIFY/SPECTRAL", Qt::MatchExactly)[0]->setSelected(true);
    Photograph(catalogue, "Insert Command");
    Button(catalogue, "Next >").click();
  });
  OnDialog([](QWidget& pages) {
    pages.findChild<QComboBox*>()->setEditText("y");
    Photograph(pages, "Insert Command pages");
    Button(pages, "Next >").click();
  });
  OnDialog([](QWidget& text) {
    Photograph(text, "Insert Command text");
    Button(text, "Finish").click();
  });
  Action("&Command...").trigger();
  EXPECT_EQ(bar->text(), "IDENTIFY;Rhs=y;Pds=0$; Title=mine");
  // Just behind the inserted text, whose length up to and including the dollar sign is 21.
  EXPECT_EQ(bar->cursorPosition(), 21);
  // The next time the wizard opens where it was left.
  OnDialog([](QWidget& catalogue) {
    const auto chosen = catalogue.findChildren<QListWidget*>()[1]->selectedItems();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0]->text(), "IDENTIFY/SPECTRAL");
    Button(catalogue, "Cancel").click();
  });
  Action("&Command...").trigger();
  EXPECT_EQ(bar->text(), "IDENTIFY;Rhs=y;Pds=0$; Title=mine");
}

// F1 in the command editor opens the page of the command on the cursor's line.
TEST_F(MainWindowTest, HelpOpensThePageOfTheCommandAtTheCursor) {
  // The second line is indented and its command shortened, and it must still lead to the page of
  // REGRESS rather than that of CALC.
  window->commands().setPlainText("CALC;a=1$\n  Regr;Lhs=y;Rhs=one,x$");
  window->commands().moveCursor(QTextCursor::End);
  window->commands().setFocus();
  QApplication::processEvents();
  Action("&Commands").trigger();
  std::string shown;
  // The help window is not modal, so no queued answer meets it; it is found here by its browser
  // and closed.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* browser = top->findChild<QTextBrowser*>()) {
      shown = browser->toPlainText().toStdString();
      top->close();
    }
  }
  EXPECT_THAT(shown, HasSubstr("Fits a linear regression by least squares"));
}

TEST_F(MainWindowTest, TheModelDialogStaysOpenAfterAnError) {
  Run(kFivePoints);
  // The probit must fail because y runs from 2 to 5 and is no 0/1 variable.
  OnDialog([this](QWidget& dialog) {
    FillMainPage(dialog);
    // Queued from within the outer answer, just before the click that raises the error. While the
    // box is up the run still counts as going on: Stop is enabled and the dialog refuses to close.
    // Cancel can be clicked afterwards only because the dialog stayed open.
    OnDialog([&dialog](QWidget& error) {
      EXPECT_TRUE(Button(dialog, "Stop").isEnabled());
      EXPECT_FALSE(dialog.close());
      error.close();
    });
    Button(dialog, "Run").click();
    Button(dialog, "Cancel").click();
  });
  Action("&Probit...").trigger();
  EXPECT_THAT(Output(), HasSubstr("Error"));
}

TEST_F(MainWindowTest, RunsTheLineTheSelectionOrTheCommandBar) {
  window->commands().setPlainText("CALC;a=1$\nCALC;b=2$\nCALC;\nc=3$\nCALC;d=4$");
  Action("Run &Line or Selection").trigger();
  // Checked before any events are processed, while the run still counts as going on.
  EXPECT_FALSE(Action("&Regression...").isEnabled());
  WaitForEnd();
  EXPECT_TRUE(Action("&Regression...").isEnabled());

  QTextCursor cursor = window->commands().textCursor();
  // Running a line has moved the cursor to the next one, b=2. This step goes on to the third line,
  // and two blocks more select "CALC;" and "c=3$". Neither b nor d may show up in the output.
  cursor.movePosition(QTextCursor::NextBlock);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 2);
  window->commands().setTextCursor(cursor);
  Action("Run &Line or Selection").trigger();
  WaitForEnd();

  auto* bar = window->findChild<QLineEdit*>();
  bar->setText("CALC;e=5$");
  emit bar->returnPressed();
  WaitForEnd();
  EXPECT_THAT(Output(), EndsWith("|-> CALC;a=1$\n|-> CALC;\n    c=3$\n|-> CALC;e=5$\n"));
}

TEST_F(MainWindowTest, AFloodOfOutputCanBePausedStoppedOrClosedOn) {
  std::string commands;
  for (int i = 0; i < 50'000; ++i) commands += "CALC;List;a=1$\n";
  // Waiting for 1000 blocks makes sure that the run is well under way. Clearing first makes the
  // count start afresh for the second flood, and LAST would be printed only by a run that got to
  // its end.
  const auto flood = [&] {
    Action("&Clear Output").trigger();
    window->host().runner().RunCommands(commands + "CALC;List;last=1$");
    WaitUntil([this] { return window->output().blockCount() > 1000; });
  };
  flood();
  Action("&Pause").trigger();
  // Stopping has to work on a paused run and lift the pause as well.
  Action("&Stop").trigger();
  WaitForEnd();
  EXPECT_FALSE(Action("&Pause").isChecked());
  EXPECT_THAT(Output(), Not(HasSubstr("LAST")));

  flood();
  // The second flood is not stopped first: closing and destroying the window must cope with an
  // engine still at work.
  EXPECT_TRUE(window->close());
  window.reset();
}

TEST_F(MainWindowTest, AnswersTheEngine) {
  // DEBUG makes the engine ask before each command: Yes lets the first one run, No ends the run
  // before the second.
  OnMessage("Do you want to continue?", QMessageBox::Yes);
  OnMessage("Do you want to continue?", QMessageBox::No);
  Run("DEBUG\nCALC;List;first=1$\nCALC;List;second=2$");
  EXPECT_THAT(Output(), HasSubstr("FIRST"));
  EXPECT_THAT(Output(), Not(HasSubstr("SECOND")));

  for (const char* button : {"OK", "Cancel"}) {
    OnDialog([button](QWidget& dialog) {
      Photograph(dialog, "Value");
      // insert() can leave the old value standing around the 5, so only a part of the answer is
      // compared.
      dialog.findChild<QLineEdit*>()->insert("5");
      Button(dialog, button).click();
    });
  }
  const ValueDialog request{"Scalar", "RHO", " 0.2 ",
                            "Enter a value and press OK to reset the scalar and reenter the "
                            "procedure, or Cancel to exit."};
  EXPECT_THAT(window->host().AskForValue(request), testing::Optional(HasSubstr("5")));
  EXPECT_EQ(window->host().AskForValue(request), std::nullopt);
}

TEST_F(MainWindowTest, ShowsAPlotInAWindow) {
  const PlotSeries series{"Y", {1, 2, 3, 4, 5}, {2, 4, 5, 4, 5}, SeriesStyle::LineAndPoints};
  // The title holds characters that XML reserves; unescaped, they would make the SVG invalid.
  window->host().SendPlot(
      {.title = "R&D <1950>", .y_axis = {"Y"}, .series = {series}, .grid = true});
  auto* plot = window->findChild<QSvgWidget*>();
  ASSERT_TRUE(plot);
  EXPECT_TRUE(plot->renderer()->isValid());
  Photograph(*plot->window(), "Plot");
}

TEST_F(MainWindowTest, ShowsAMatrixTooLargeForTheOutputInAWindow) {
  Run("MATRIX;m=Iden(6);m(2,1)=0.125$\nMATRIX;List;m=m$");
  auto* table = window->findChild<QTableWidget*>();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->window()->windowTitle(), "Matrix M");
  ASSERT_EQ(table->rowCount(), 6);
  ASSERT_EQ(table->columnCount(), 6);
  EXPECT_EQ(table->item(0, 0)->text(), "1");
  // The engine counts from 1 and the table from 0, so m(2,1) is item (1, 0). The zero at (0, 1)
  // shows that the matrix is not transposed.
  EXPECT_EQ(table->item(1, 0)->text(), "0.125");
  EXPECT_EQ(table->item(0, 1)->text(), "0");
  EXPECT_EQ(table->verticalHeaderItem(5)->text(), "6");
  Photograph(*table->window(), "Matrix");
}

TEST_F(MainWindowTest, AsksBeforeLosingEditsAndKeepsItsSettings) {
  QFile file(folder.filePath("work.vsc"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The byte e9 is an accented e in Latin-1 but not valid UTF-8 here. Saving must write it as
  // UTF-8 and turn the CR LF into LF.
  file.write("? caf\xe9\r\n");
  file.close();
  window->commands().OpenFile(file.fileName());
  window->commands().insertPlainText("CALC;a=1$\n");
  Action("&Bring output window to front").trigger();

  // Discard alone loses nothing: the other file cannot be opened, so the edited work.vsc stays and
  // is asked about again on closing.
  OnMessage("Save changes to work.vsc?", QMessageBox::Discard);
  OnMessage("Cannot open");
  window->commands().OpenFile(folder.filePath("absent.vsc"));
  OnMessage("Save changes to work.vsc?", QMessageBox::Cancel);
  EXPECT_FALSE(window->close());
  OnMessage("Save changes to work.vsc?", QMessageBox::Save);
  EXPECT_TRUE(window->close());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), "CALC;a=1$\n? caf\xc3\xa9\n");

  // The new window is built before the assignment destroys the old one, so closing must already
  // have stored the settings.
  window = std::make_unique<CMainFrame>();
  EXPECT_FALSE(Action("&Bring output window to front").isChecked());
}

}  // namespace
}  // namespace rorode
