/*
 * Drives the builder's dialogs, pages and lists from code and compares the command text they
 * write. A button is pressed with a FakeWindow. When the press opens a dialog, the window hands it
 * to the test's in_dialog callback, which presses and types as a user would and returns true for
 * OK or false for Cancel. FakeRunner does the same for running commands: it records the text, then
 * calls during_run, so a test can act while the run is still going on. Both callbacks have to be
 * set before the press that reaches them, and the recorded events and texts show in which order
 * things happened.
 */
#include <gmock/gmock.h>

#include "builder/dialogs/equation_dialog.h"
#include "builder/dialogs/option_dialogs.h"
#include "builder/dialogs/tree_dialog.h"
#include "builder/insert_command.h"
#include "builder/model_dialog.h"
#include "builder/pages/crosstab_pages.h"
#include "builder/pages/function_parts.h"
#include "form_filler.h"
#include "res/help_pages.h"

namespace rorode::builder {
namespace {

using testing::ElementsAre;

// A window in which the test acts for the user.
struct FakeWindow : ui::DialogWindow {
  bool RunModal(Dialog& dialog) override { return in_dialog(dialog); }
  void Refuse(const ui::Refusal& refusal) override { events.push_back(refusal.message); }
  void ShowHelp() override {}
  void Refresh() override {}
  void CloseAccepted() override { events.push_back("accepted"); }
  void CloseCancelled() override { events.push_back("cancelled"); }

  // Stays empty until a test sets it, and calling an empty std::function throws, so a dialog that
  // opens unexpectedly makes the test fail. It can be replaced between presses to play a different
  // user.
  std::function<bool(Dialog&)> in_dialog;
  std::vector<std::string> events;
};

struct FakeRunner : CommandRunner {
  KnownNames GetKnownNames() const override { return SampleNames(); }
  bool RunCommandsAndWait(const std::string& text) override {
    texts.push_back(text);
    // The text is recorded before the callback runs, so a "stop" sent during the run comes after
    // its command in texts.
    return during_run();
  }
  void StopCommands() override { texts.push_back("stop"); }

  std::function<bool()> during_run;
  std::vector<std::string> texts;
};

// Gives WrapCommandText a text chosen by the test, with no pages or controls to build it from.
struct FixedCommand : CCommand {
  explicit FixedCommand(std::string text) : CCommand("", ""), text(std::move(text)) {}
  std::string GetCommandText() const override { return text; }
  std::string text;
};

TEST(Command, WrapsBeforeSeparators) {
  // The width is 10. "REGRESS;Lhs" would take 11 characters, so the break comes before ";", while
  // ";Lhs=y;Rhs" takes exactly 10 and stays whole. A piece with no separator inside it runs past
  // the width, and a separator that starts the text gets no break before it.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"0123456789", "0123456789"},
      {"REGRESS;Lhs=y;Rhs=one,x$", "REGRESS\r\n;Lhs=y;Rhs\r\n=one,x$"},
      {";no_separator_at_all,then_one$", ";no_separator_at_all\r\n,then_one$"}};
  for (const auto& [text, wrapped] : cases) {
    EXPECT_EQ(FixedCommand(text).WrapCommandText(10), wrapped);
  }
}

// The deepest nodes stand in (), their parents in [] and theirs in {}.
TEST(TreeDialog, WritesTheBracketsOfEachLevel) {
  using Nodes = std::vector<CCB_TARNEX_Tree_Page::Node>;
  // Each node is its level and its name, listed parent before children. The brackets depend on the
  // depth of the whole tree: with four levels, level 4 stands in (), level 3 in [] and level 2 in
  // {}. A node on a higher level without children stays bare, like c beside B1(x,y) or A before
  // B(x).
  const std::pair<Nodes, const char*> cases[] = {
      {{}, ""},
      {{{1, "A"}, {2, "x"}, {2, "y"}, {1, "B"}, {2, "z"}}, ";Tree=A(x,y),B(z)"},
      {{{1, "x"}, {1, "y"}, {1, "z"}}, ";Tree=x,y,z"},
      {{{1, "L1"},
        {2, "B1"},
        {3, "x"},
        {3, "y"},
        {2, "B2"},
        {3, "z"},
        {1, "L2"},
        {2, "B3"},
        {3, "w"}},
       ";Tree=L1[B1(x,y),B2(z)],L2[B3(w)]"},
      {{{1, "T1"}, {2, "L1"}, {3, "B1"}, {4, "x"}, {4, "y"}}, ";Tree=T1{L1[B1(x,y)]}"},
      {{{1, "L1"}, {2, "B1"}, {3, "x"}, {3, "y"}, {2, "c"}}, ";Tree=L1[B1(x,y),c]"},
      {{{1, "A"}, {1, "B"}, {2, "x"}}, ";Tree=A,B(x)"}};
  for (const auto& [nodes, text] : cases) EXPECT_EQ(TreeText(nodes), text);
}

TEST(TreeDialog, GrowsTheTreeFromItsButtons) {
  CCB_TARNEX_Tree_Page dialog;
  ListBox& tree = *ui::FindAll<ListBox>(dialog)[0];
  ui::TextField& name = *ui::FindAll<ui::TextField>(dialog)[0];
  FakeWindow window;
  const auto press = [&](const std::string& caption, const std::string& typed = "") {
    // Set on each press, so a name left from the press before is cleared and the dialog falls back
    // on its own default name.
    name.set_text(typed);
    for (PushButton* button : ui::FindAll<PushButton>(dialog)) {
      // A button that is out of use is passed over silently, as a user could not press it.
      if (button->caption() == caption && button->in_use()) button->Press(window);
    }
  };
  const auto select = [&](size_t index) {
    // Visits every row, so that exactly one is left selected.
    for (size_t i = 0; i < tree.items().size(); ++i) tree.Select(i, i == index);
  };
  window.in_dialog = [&](Dialog&) {
    // The tree is empty here, so the first child becomes a top node. Each new node is then the one
    // the next press works on: x goes under A, and y beside x.
    press("Add Child Node", "A");
    press("Add Child Node", "x");
    press("Add Sibling Node", "y");
    select(0);
    press("Add Sibling Node", "B");
    // With no name typed, a child is called "New node". A sibling added on the top level further
    // down is called "Enter name".
    press("Add Child Node");
    return true;
  };
  EXPECT_TRUE(dialog.Edit(window));
  EXPECT_EQ(dialog.GetTreeText(), ";Tree=A(x,y),B(New node)");
  // Cancel puts back the tree of the last OK.
  window.in_dialog = [&](Dialog&) {
    select(0);
    press("Remove Node");
    // Removing A takes its children x and y along. The change shows in the text while the dialog
    // is still open, and only the false returned below undoes it.
    EXPECT_EQ(dialog.GetTreeText(), ";Tree=B(New node)");
    return false;
  };
  EXPECT_FALSE(dialog.Edit(window));
  EXPECT_EQ(dialog.GetTreeText(), ";Tree=A(x,y),B(New node)");
  window.in_dialog = [&](Dialog&) {
    select(1);
    press("Rename Node", "x1");
    // The rows are now A, x1, y, B, New node. Adding c and d below row 4 reaches level 4, the
    // deepest allowed, so "too deep" leaves no trace in the text.
    select(4);
    press("Add Child Node", "c");
    press("Add Child Node", "d");
    press("Add Child Node", "too deep");
    // The new sibling of B goes after everything below B, not straight after its row.
    select(3);
    press("Add Sibling Node");
    return true;
  };
  EXPECT_TRUE(dialog.Edit(window));
  EXPECT_EQ(dialog.GetTreeText(), ";Tree=A{x1,y},B{New node[c(d)]},Enter name");
}

TEST(Form, NumbersReadBackExactly) {
  // The text is as short as it can be while still giving the same double: 0.1 needs one digit, but
  // the sum 0.1 + 0.2 needs seventeen.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},       {0.1, "0.1"},         {1e-6, "1e-06"},
      {1e6, "1e+06"}, {1234567, "1234567"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(ui::ExactNumberText(value), text);
}

TEST(Form, ListsMoveAndCopyTheirSelection) {
  FakeWindow window;
  VariablePicker picker("", "variable", Constant::Preselected);
  OfferNames(picker, SampleNames());
  // ONE is already selected by Constant::Preselected, so this adds X to the selection, and both
  // are copied and moved below.
  picker.available.Select(2);

  VariableCopies copies("", "variable", picker.available);
  AppendListItems(copies.picked, "x,,z");
  copies.add.Press(window);
  // X is not copied because x is already in the list, whatever its case. The empty item is kept,
  // as it holds a place between two commas.
  EXPECT_EQ(copies.Text(), "x,,z,ONE");

  picker.add.Press(window);
  // Nothing is selected among the picked names after the move, so this removes nothing.
  picker.remove.Press(window);
  EXPECT_EQ(picker.Text(), "ONE,X");
  picker.picked.Select(0);
  picker.picked.double_click()->Press(window);
  // A name moved back goes to the end of the list, not to its old place.
  EXPECT_EQ(JoinListItems(picker.available), "Y,Z,W,G,T,D,ONE");

  AvailableVariables without_constant(Constant::LeftOut);
  without_constant.Offer({{"Y"}});
  EXPECT_EQ(JoinListItems(without_constant), "Y");
}

TEST(Form, EquationOffersWhatItLacks) {
  CEquationDlg dialog("y,one,x", SampleNames());
  // Names are matched without regard to case, yet the equation keeps the spelling and order it was
  // given.
  EXPECT_EQ(JoinListItems(*ui::FindAll<AvailableVariables>(dialog)[0]), "Z,W,G,T,D");
  EXPECT_EQ(dialog.GetEquationText(), "y,one,x");
  EXPECT_EQ(CEquationDlg("", {}).Check()->message, "Please specify at least one variable.");
}

TEST(Form, OnlyOkKeepsTheSettingsOfADialog) {
  COptimizationPage optimization;
  FakeWindow window;
  // The accepted pass comes first, so the cancelled one has settings to go back to. The second
  // pass changes two controls, and neither change may reach the option text.
  for (const bool accept : {true, false}) {
    window.in_dialog = [accept](Dialog& dialog) {
      ui::FindAll<CheckBox>(dialog)[accept ? 0 : 1]->set_checked(true);
      ui::FindAll<ui::DropDown>(dialog)[0]->Select(accept ? 3 : 0);
      return accept;
    };
    optimization.button.Press(window);
    EXPECT_EQ(optimization.GetOptionText(), ";Alg=Newton");
  }
}

// What a disabled or hidden control holds, directly or through its panel or its dialog's button, is
// kept but not written.
TEST(Form, OnlyControlsInUseWriteTheirText) {
  CheckBox governs("governs");
  Switch hidden("hidden", ";H");
  Switch within("within", ";W", ";Unticked");
  RadioChoice side{{"Left", ""}, {"Right", ";R"}};
  CModelEstimatesDlg estimates;
  Panel form;
  // The order of adding is the order of the text. Disabling the row reaches all that stands in it,
  // including the dialog behind estimates.button.
  form.Add(governs, Row(within, side[0], side[1], estimates.button).EnabledWhen(governs), hidden);
  hidden.VisibleWhen(governs);
  // Set while governs is still unticked, to show that the values outlast the time out of use and
  // are written once it is ticked.
  hidden.set_checked(true);
  side.Select(1);
  ui::FindAll<CheckBox>(estimates)[0]->set_checked(true);
  EXPECT_EQ(form.Text(), "");
  EXPECT_EQ(estimates.GetOptionText(), "");
  governs.set_checked(true);
  EXPECT_EQ(form.Text(), ";Unticked;PrintVC;H");
  // The radio buttons stand in the form, but their text comes from the choice that groups them, so
  // ;R is missing from the form's text above.
  EXPECT_EQ(side.Text(), ";R");
  within.set_checked(true);
  EXPECT_EQ(form.Text(), ";W;PrintVC;H");
}

TEST(ModelDialog, ChecksThePageInFrontAndClosesOnlyAfterAGoodRun) {
  const auto command = ModelMenu().front().make();
  FakeRunner runner;
  FakeWindow window;
  CModelDlg dialog(*command, runner);
  PushButton& stop = *ui::FindAll<PushButton>(dialog.buttons())[2];

  // True means that the change of page was refused, so page 0 stays in front.
  EXPECT_TRUE(dialog.tabs().SetActivePage(1));
  EXPECT_EQ(dialog.tabs().active_page(), 0u);
  // The check refuses the empty page before the runner is reached; during_run is still empty here.
  // The press of stop after it sends nothing, as no run is going on.
  dialog.ok_button().Press(window);
  stop.Press(window);

  ui::FindAll<VariablePicker>(dialog)[0]->add.Press(window);
  EXPECT_FALSE(dialog.tabs().SetActivePage(1));
  runner.during_run = [&] {
    // While a run is going on, OK and Cancel do nothing and only stop gets through. If OK started
    // another run here, during_run would call itself without end.
    dialog.ok_button().Press(window);
    dialog.cancel_button().Press(window);
    stop.Press(window);
    return true;
  };
  dialog.ok_button().Press(window);
  // No "accepted" follows the first run, which was stopped and returned true, so the dialog is
  // still open for the second one.
  EXPECT_THAT(window.events, ElementsAre("Please specify at least one variable."));
  EXPECT_THAT(runner.texts, ElementsAre("DSTAT;Rhs=ONE$", "stop"));

  // False from the runner is what lets the dialog close as accepted.
  runner.during_run = [] { return false; };
  dialog.ok_button().Press(window);
  EXPECT_EQ(window.events.back(), "accepted");
}

// Equations are numbered by their place in the list, whatever was added or removed before.
TEST(InsertCommand, EveryModelCommandOfTheCatalogueHasItsPages) {
  const CommandObjects objects;
  // The model commands are the last category of the catalogue. The checks below go both ways, so a
  // new command needs an entry there as well as an object, and the count has to follow.
  const auto models = CommandCatalogue().back().entries;
  EXPECT_EQ(models.size(), 48u);
  for (const CatalogueEntry& entry : models)
    EXPECT_NE(objects.Find(entry.keyword), nullptr) << entry.keyword;
  for (const auto& command : objects.all()) {
    EXPECT_TRUE(std::ranges::any_of(models, [&](const CatalogueEntry& entry) {
      return entry.keyword == command->GetName();
    })) << command->GetName();
  }
}

// A model command goes on to its pages; any other is inserted as its keyword.
TEST(InsertCommand, TheCatalogueOffersNextOrFinish) {
  CCommandBuilderPage catalogue(SampleNames());
  EXPECT_EQ(catalogue.categories().selected(), 0u);
  EXPECT_EQ(catalogue.keyword(), "2SLS");
  EXPECT_TRUE(catalogue.next().in_use());
  EXPECT_FALSE(catalogue.ok_button().in_use());

  // Leaves only the matching row selected, then calls the list's callback itself, once the
  // selection is complete.
  const auto choose = [&catalogue](ListBox& list, const std::string& text) {
    for (size_t i = 0; i < list.items().size(); ++i) list.Select(i, list.items()[i].text == text);
    if (list.selection_changed()) list.selection_changed()();
  };
  choose(catalogue.categories(), "Creating Variables");
  EXPECT_EQ(JoinListItems(catalogue.commands()), "CREATE,RECODE,SORT");
  // Choosing a category also chooses its first command, here CREATE, with no click in the second
  // list.
  EXPECT_EQ(catalogue.help_topic(), "create");
  FakeWindow window;
  catalogue.commands().double_click()->Press(window);
  EXPECT_EQ(catalogue.text(), "CREATE");
  choose(catalogue.categories(), "Labelling Output");
  choose(catalogue.commands(), "TEXT");
  EXPECT_EQ(catalogue.help_topic(), "");
  EXPECT_TRUE(catalogue.ok_button().in_use());
  // Both places count from 0: TEXT is the second command of its category.
  EXPECT_EQ(catalogue.choice().category, 8u);
  EXPECT_EQ(catalogue.choice().command, 1u);

  // This starting place gives an empty command list, and with no command chosen there is nothing
  // to go on to or to insert.
  CCommandBuilderPage lost(SampleNames(), {11, 0});
  EXPECT_TRUE(lost.commands().items().empty());
  EXPECT_FALSE(lost.next().in_use() || lost.ok_button().in_use());
}

// "?" opens the page of the manual on the chosen command wherever the manual has one.
TEST(InsertCommand, EveryCommandWithAPageOfTheManualOffersHelp) {
  const CommandObjects objects;
  for (const CatalogueCategory& category : CommandCatalogue()) {
    for (const CatalogueEntry& entry : category.entries) {
      const std::string topic = objects.HelpTopic(entry.keyword);
      // An empty topic is allowed and means that the command has no page, as for TEXT and FAST
      // below.
      if (!topic.empty()) {
        EXPECT_TRUE(FindHelpPage(topic)) << entry.keyword << ": " << topic;
      }
    }
  }
  const std::pair<const char*, const char*> cases[] = {
      {"APPEND", "read"},       {"ROWS", "read"},     {"DELETE", "recode"},  {"LIST", "write"},
      {"DOFOR", "execute"},     {"ENDDO", "execute"}, {"LABEL", "execute"},  {"GOTO", "execute"},
      {"REJECT", "sample"},     {"DRAW", "sample"},   {"PERIOD", "dates"},   {"STRING", "rename"},
      {"STOP", "session"},      {"SKIP", "session"},  {"NOSKIP", "session"}, {"TYPE", "session"},
      {"CROSSTAB", "crosstab"}, {"TEXT", ""},         {"FAST", ""}};
  for (const auto& [keyword, topic] : cases)
    EXPECT_EQ(objects.HelpTopic(keyword), topic) << keyword;
}

TEST(InsertCommand, APageRefusesNextAndTheTextComesBackOnOneLine) {
  // Opens with a category but no command, so the loop makes the only selection.
  CCommandBuilderPage catalogue(SampleNames(), {0, std::nullopt});
  for (size_t i = 0; i < catalogue.commands().items().size(); ++i) {
    catalogue.commands().Select(i, catalogue.commands().items()[i].text == "IDENTIFY/SPECTRAL");
  }
  ASSERT_NE(catalogue.chosen(), nullptr);
  FakeWindow window;
  std::string shown;
  int backs = 1;
  // One callback serves two dialogs, and calls itself through the window: pressing OK on the pages
  // opens the text dialog before that press returns. The cast to a reference throws if any other
  // dialog turns up.
  window.in_dialog = [&](Dialog& dialog) {
    if (auto* pages = dynamic_cast<CCommandBuilder1Page*>(&dialog)) {
      pages->ok_button().Press(window);  // no variable yet
      ui::FindAll<NameCombo>(pages->tabs())[0]->set_text("Y");
      ui::FindAll<Integer>(pages->tabs())[0]->set_text("12");
      pages->ok_button().Press(window);  // back from the text
      pages->ok_button().Press(window);
      return window.events.back() == "accepted";
    }
    auto& text = dynamic_cast<CCommandBuilder2Page&>(dialog);
    shown = text.field().text();
    // Goes back on the first opening only: backs is 1 then and 0 on the second.
    if (backs-- > 0) {
      for (PushButton* button : ui::FindAll<PushButton>(text.buttons())) {
        if (button->caption() == "< Back") button->Press(window);
      }
      return false;
    }
    text.field().set_text("IDENTIFY;Rhs=Y;\nPds=12$");
    text.ok_button().Press(window);
    return true;
  };
  catalogue.next().Press(window);
  EXPECT_EQ(shown, "IDENTIFY;Rhs=Y;Pds=12$");
  // The refusal comes from the empty page and "cancelled" from going back. The last OK then closes
  // the text, the pages and the catalogue in turn, each with its own "accepted".
  EXPECT_THAT(window.events, ElementsAre("Please specify a variable.", "cancelled", "accepted",
                                         "accepted", "accepted"));
  EXPECT_EQ(catalogue.text(), "IDENTIFY;Rhs=Y;Pds=12$");
  EXPECT_EQ(GetSingleLineText("A\r\n;B"), "A;B");
}

// "Add" puts in a label, to be typed where it stands, and unselects the others.
TEST(Form, LabelsAreAddedAndRemoved) {
  LabelList list("Label rows:");
  FakeWindow window;
  list.remove.Press(window);  // none selected
  list.add.Press(window);
  // The request names the row whose text is to be typed and is gone once taken. Two adds without a
  // take leave only the later row, which is why 2 is followed by nothing below.
  EXPECT_EQ(list.labels.TakeEditRequest(), 0u);
  list.labels.SetItemText(0, "North");
  list.labels.Select(0);
  list.add.Press(window);
  list.add.Press(window);
  EXPECT_THAT(list.labels.items(), ElementsAre(ListBox::Item{"North"}, ListBox::Item{"Unnamed"},
                                               ListBox::Item{"Unnamed"}));
  EXPECT_EQ(list.labels.TakeEditRequest(), 2u);
  EXPECT_EQ(list.labels.TakeEditRequest(), std::nullopt);
  list.labels.Select(1);
  // Only row 1 goes. North was selected before the last adds and would go too if adding did not
  // unselect it.
  list.remove.Press(window);
  EXPECT_EQ(list.Text(), "North,Unnamed");
}

TEST(Form, EquationsAreAddedEditedAndRemoved) {
  EquationList system;
  OfferNames(system, SampleNames());
  FakeWindow window;
  // Picks the variables of this position in the list of the dialog.
  const auto pick = [&window](std::vector<size_t> rows, bool accept = true) {
    // The callback runs at a later press, after pick has returned, so it holds rows and accept by
    // value.
    window.in_dialog = [&window, rows, accept](Dialog& dialog) {
      auto& picker = *ui::FindAll<VariablePicker>(dialog)[0];
      for (const size_t row : rows) picker.available.Select(row);
      picker.add.Press(window);
      return accept;
    };
  };
  pick({0, 2});
  system.add.Press(window);
  pick({3});
  system.add.Press(window);
  pick({1}, false);
  system.add.Press(window);
  EXPECT_EQ(system.Text(), ";Eq1=ONE,X;Eq2=Z");
  system.edit.Press(window);  // none selected
  system.items.Select(1);
  // The dialog opens on the equation Z, so row 0 of what it still offers is ONE, which goes after
  // Z.
  pick({0});
  system.items.double_click()->Press(window);
  EXPECT_EQ(system.Text(), ";Eq1=ONE,X;Eq2=Z,ONE");
  // Select adds to the selection, so row 1 has to be unselected to leave row 0 as the only one
  // removed.
  system.items.Select(1, false);
  system.items.Select(0);
  system.remove.Press(window);
  EXPECT_EQ(system.Text(), ";Eq1=Z,ONE");
}

TEST(Form, FunctionsAreAddedEditedAndRemoved) {
  FunctionList list;
  FakeWindow window;
  const auto type = [&window](std::string function, bool accept = true) {
    window.in_dialog = [function, accept](Dialog& dialog) {
      ui::FindAll<ui::TextField>(dialog)[0]->set_text(function);
      return accept;
    };
  };
  type("b1-b2");
  list.add.Press(window);
  type("b1*b2");
  list.add.Press(window);
  type("b3", false);
  list.add.Press(window);
  EXPECT_EQ(list.Text(), ";Fn1=b1-b2;Fn2=b1*b2");
  // Fails the test if edit opens a dialog while no row is selected.
  window.in_dialog = [](Dialog&) {
    ADD_FAILURE() << "nothing was selected";
    return true;
  };
  list.edit.Press(window);
  list.items.Select(0);
  list.items.Select(1);
  type("Exp(b1)");
  list.items.double_click()->Press(window);  // the first of those selected
  EXPECT_EQ(list.Text(), ";Fn1=Exp(b1);Fn2=b1*b2");
  // Both rows are still selected after the edit, so both are removed at once.
  list.remove.Press(window);
  EXPECT_EQ(list.Text(), "");
  EXPECT_EQ(list.Check()->message, "Please specify at least one function.");
}

// A check of the whole command brings forward the page that it refuses.
TEST(ModelDialog, ChecksTheCommandAtRun) {
  FormFiller form("SURE");
  FakeRunner runner;
  FakeWindow window;
  CModelDlg dialog(form.command(), runner);
  // Fills the page's list directly, without adding an equation. That is enough to leave the page,
  // but not for the check of the whole command at OK, which goes back to page 0 and runs nothing.
  ui::FindAll<ListBox>(form.command().GetPage(0))[0]->Append("Y");
  EXPECT_FALSE(dialog.tabs().SetActivePage(1));
  dialog.ok_button().Press(window);
  EXPECT_THAT(window.events, ElementsAre("Please specify at least one equation."));
  EXPECT_EQ(dialog.tabs().active_page(), 0u);
  EXPECT_THAT(runner.texts, ElementsAre());
}

}  // namespace
}  // namespace rorode::builder
