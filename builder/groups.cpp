#include "builder/groups.h"

namespace rorode::builder {

Weight::Weight() : Panel(Layout::Row) {
  Add(variable, no_scaling);
  no_scaling.EnabledWhen(variable);
}

StandardMainPage::StandardMainPage() : CCBPage("Main") {
  Add(Labelled("Dependent variable:", dependent), independents, weight);
}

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

void RequirePeriods(Integer& count, Rule needed) {
  count.Require(
      !needed || [&count] { return count.value() >= 1; }, PleaseSpecify("number of periods"));
}

PartialEffects::PartialEffects() {
  Add(display, Indented(Grid(strata, labels)));
  strata.EnabledWhen(display);
  labels.EnabledWhen(strata);
}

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

}  // namespace rorode::builder
