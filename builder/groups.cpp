/*
 * Assembles the recurring groups of controls: constructors lay the controls out and link them with
 * enabling rules, and the Written methods join their texts into pieces of a command. Several
 * pieces make sense only behind another one, so the rules and the order of joining belong together
 * and must be changed together. EditedList leaves the editing of one item to EditItem, which
 * EquationList answers by running an equation dialog.
 */
#include "builder/groups.h"

#include <algorithm>

#include "builder/dialogs/equation_dialog.h"

namespace rorode::builder {

Weight::Weight() : Panel(Layout::Row) {
  Add(variable, no_scaling);
  // The switch's text ",N" continues the weight's own, as in ;Wts=w,N, so it has no meaning
  // without a variable.
  no_scaling.EnabledWhen(variable);
}

StandardMainPage::StandardMainPage() : CCBPage("Main") {
  Add(Labelled("Dependent variable:", dependent), independents, weight);
  CheckFirst({&dependent, &weight});
}

// The weight's text is not included here.
std::string StandardMainPage::VariablesText() const {
  return ";Lhs=" + dependent.Text() + ";Rhs=" + independents.Text();
}

PanelPeriods::PanelPeriods(std::string fixed_caption, std::string varying_caption)
    : Panel(Layout::Grid), kind({std::move(fixed_caption), std::move(varying_caption)}) {
  Add(Row(kind[kFixed], count), Row(kind[kVarying], indicator));
  count.EnabledWhen(kind.Is(kFixed));
  indicator.EnabledWhen(kind.Is(kVarying));
  RequirePeriods(count, kind.Is(kFixed));
}

std::string PanelPeriods::Written() const { return ";Pds=" + count.Text() + indicator.Text(); }

// The rule passes when the count is not needed or is at least 1, so 0 and negative counts are
// refused. It keeps a reference to `count`, which must live as long as the rule is used.
void RequirePeriods(Integer& count, Rule needed) {
  count.Require(
      !needed || [&count] { return count.value() >= 1; }, PleaseSpecify("number of periods"));
}

PartialEffects::PartialEffects() {
  Add(display, Indented(Grid(strata, labels)));
  strata.EnabledWhen(display);
  labels.EnabledWhen(strata);
}

// The opening parenthesis is the keyword of `labels`, so the closing one is added under the same
// condition; otherwise ;Margin=strata would end in a stray parenthesis.
std::string PartialEffects::Written() const {
  return display.Text() + strata.Text() + When(labels, labels.Text() + ')');
}

DataFill::DataFill() : Panel(Layout::Row) { Add("Data fill:", rows[0], rows[1]); }

PredictionsAndResiduals::PredictionsAndResiduals() {
  Add(list, Grid(predictions, residuals), fill);
}

Limits::Limits(std::string lower_label, std::string upper_label) : Panel(Layout::Row) {
  Add(Labelled(std::move(lower_label), lower), Labelled(std::move(upper_label), upper));
}

LimitPoints::LimitPoints(std::string label) {
  Add(Row(Labelled(std::move(label), side), Labelled("Limit point:", limit), tails));
  limit.EnabledWhen(!side.Is(kBothTails));
  tails.EnabledWhen(side.Is(kBothTails));
}

// A limit of zero is the engine's own.
std::string LimitPoints::Written() const {
  // The side comes last so that ;Upper follows its limit, as in ;Limit=10;Upper. With Above and a
  // limit of 0, only ;Upper is written.
  return Keyed(";Limits=", tails) +
         When([this] { return limit.value() != 0; }, Keyed(";Limit=", limit)) + side.Text();
}

EditedList::EditedList(std::string keyword, const Captions& captions)
    : add(captions.add, [this](ui::DialogWindow& window) { AddItem(window); }),
      remove(captions.remove, [this](auto&) { DeleteSelectedListItems(items); }),
      edit(captions.edit, [this](ui::DialogWindow& window) { EditSelectedItem(window); }),
      keyword_(std::move(keyword)) {
  Add(items, Row(add, remove, edit));
  items.OnDoubleClick(edit);
}

// Numbers come from the present rows, counted from 1, so removing the first of three equations
// turns Eq2 and Eq3 into Eq1 and Eq2.
std::string EditedList::Written() const {
  std::string text;
  for (size_t i = 0; i < items.items().size(); ++i) {
    text += keyword_ + std::to_string(i + 1) + '=' + items.items()[i].text;
  }
  return text;
}

void EditedList::AddItem(ui::DialogWindow& window) {
  const std::optional<std::string> item = EditItem(window, "");
  if (!item) return;
  items.Append(*item);
  // Nothing stays selected after an addition, so Edit has no effect until a row is picked.
  for (size_t i = 0; i < items.items().size(); ++i) items.Select(i, false);
}

void EditedList::EditSelectedItem(ui::DialogWindow& window) {
  const auto& all = items.items();
  const auto first =
      std::find_if(all.begin(), all.end(), [](const ListBox::Item& item) { return item.selected; });
  if (first == all.end()) return;
  const size_t index = first - all.begin();
  if (const std::optional<std::string> item = EditItem(window, first->text)) {
    items.SetItemText(index, *item);
  }
}

EquationList::EquationList() : EditedList(";Eq", {"Add Eqn...", "Remove Eqn", "Edit Eqn..."}) {
  set_caption("Equations:");
}

// Each edit builds a new dialog from the item's text and the names last passed to Offer.
// Cancelling returns nothing, which leaves the list as it was.
std::optional<std::string> EquationList::EditItem(ui::DialogWindow& window, std::string_view item) {
  CEquationDlg dialog(item, names_);
  if (!dialog.Edit(window)) return std::nullopt;
  return dialog.GetEquationText();
}

// Both copy lists are constructed from `available`, so that member has to stay declared before
// `first` and `second`.
TwoEquationsPage::TwoEquationsPage(const Captions& captions)
    : CCBPage("Main"),
      dependent(captions.two_dependents ? "eqn1 dependent variable" : "dependent variable"),
      second_dependent("eqn2 dependent variable"),
      first(captions.first, "eqn1 independent variable", available),
      second(captions.second, "eqn2 independent variable", available) {
  if (captions.two_dependents) {
    Add(Row(Group("Equation 1:", Labelled("Dependent variable:", dependent), first),
            Group("Equation 2:", Labelled("Dependent variable:", second_dependent), second),
            available),
        weight);
  } else {
    Add(Labelled("Dependent variable:", dependent),
        Group("Independent variables:", Row(first, second, available)), weight);
    // In this layout the control is never added to the page, yet CheckFirst and Written still
    // refer to it; the rule keeps it hidden for good.
    second_dependent.VisibleWhen(ui::Never());
  }
  CheckFirst({&dependent, &second_dependent, &weight});
}

std::string TwoEquationsPage::Written() const {
  return ";Lhs=" + dependent.Text() + Keyed(",", second_dependent) + ";Rh1=" + first.Text() +
         ";Rh2=" + second.Text() + weight.Text();
}

}  // namespace rorode::builder
