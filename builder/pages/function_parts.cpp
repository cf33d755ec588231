#include "builder/pages/function_parts.h"

#include <string_view>

namespace rorode::builder {
namespace {

// The dialog in which one function of a list is typed.
class CFunctionDlg : public Dialog {
 public:
  explicit CFunctionDlg(std::string_view function) : Dialog("Function") {
    function_.set_text(std::string(function));
    Add(Labelled("Function:", function_));
  }

  const std::string& GetFunctionText() const { return function_.text(); }

 private:
  FreeText function_{"function"};
};

}  // namespace

Parameters::Parameters(std::string start_label) : Panel(Layout::Grid) {
  Add(Labelled("Parameter names:", names), Labelled(std::move(start_label), start));
}

FunctionOfParameters::FunctionOfParameters() { Add(Labelled("Function:", function), parameters); }

RobustEstimator::RobustEstimator() : Panel(Layout::Grid) {
  Add(Labelled("Robust estimator:", kind), Labelled("Number of periods:", periods));
  periods.EnabledWhen(kind.Is(kNeweyWest));
}

InstrumentalCriterion::InstrumentalCriterion(std::string label, std::string own)
    : estimator({{std::move(own), ""}, {"Nonlinear two stage least squares", ""}, {"GMM", ""}}) {
  Add(Group("Model", Labelled(std::move(label), estimator), robust), instruments);
  robust.EnabledWhen(estimator.Is(kGmm));
  instruments.EnabledWhen(!estimator.Is(kOwn));
}

FixedParameters::FixedParameters() {
  Add(Row(fix, names), Indented(all));
  all.EnabledWhen(fix);
  names.EnabledWhen(fix && !all);
}

FunctionList::FunctionList()
    : add("Add Fcn.", [this](ui::DialogWindow& window) { AddFunction(window); }),
      remove("Remove Fcn.", [this](auto&) { DeleteSelectedListItems(functions); }),
      edit("Edit Fcn.", [this](ui::DialogWindow& window) { EditFunction(window); }) {
  set_caption("Functions");
  Add(functions, Row(add, remove, edit));
  functions.OnDoubleClick(edit);
  DDV_ListNotEmpty(functions, "function");
}

std::string FunctionList::Written() const {
  std::string text;
  for (size_t i = 0; i < functions.items().size(); ++i) {
    text += ";Fn" + std::to_string(i + 1) + '=' + functions.items()[i].text;
  }
  return text;
}

void FunctionList::AddFunction(ui::DialogWindow& window) {
  CFunctionDlg dialog("");
  if (!dialog.Edit(window)) return;
  functions.Append(dialog.GetFunctionText());
  for (size_t i = 0; i < functions.items().size(); ++i) functions.Select(i, false);
}

void FunctionList::EditFunction(ui::DialogWindow& window) {
  const auto& items = functions.items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].selected) continue;
    CFunctionDlg dialog(items[i].text);
    if (dialog.Edit(window)) functions.SetItemText(i, dialog.GetFunctionText());
    return;
  }
}

PointsInRange::PointsInRange() {
  Add(Labelled("Num. of points:", points), Group("Range of values:", range));
  points.Require([this] { return points.value() >= 1; }, PleaseSpecify("number of points"));
  range.Require([this] { return range.lower.value() < range.upper.value(); },
                "The upper limit of the range must lie above the lower.");
}

}  // namespace rorode::builder
