/*
 * Lays out the panels shared by the pages for user-written functions and sets the rules for which
 * of their controls are open and which input is accepted. The option text is put together in the
 * header from the same controls, so the rules here also decide what can appear in it. Lists of
 * functions are edited through a small local dialog, one function at a time.
 */
#include "builder/pages/function_parts.h"

#include <string_view>

namespace rorode::builder {
namespace {

// The dialog in which one function of a list is typed.
class CFunctionDlg : public Dialog {
 public:
  // The text is copied into the field, so typing leaves the caller's item untouched.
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

// White's entry carries ;Pds=0 itself and Newey-West's is empty, so `periods` is open only for the
// latter; 4 periods then give ;Pds=4 and the key appears once.
RobustEstimator::RobustEstimator() : Panel(Layout::Grid) {
  Add(Labelled("Robust estimator:", kind), Labelled("Number of periods:", periods));
  periods.EnabledWhen(kind.Is(kNeweyWest));
}

// All three entries have empty texts: the choice shows in the command only through the instruments
// and the ;Pds= that it opens.
InstrumentalCriterion::InstrumentalCriterion(std::string label, std::string own)
    : estimator({{std::move(own), ""}, {"Nonlinear two stage least squares", ""}, {"GMM", ""}}) {
  Add(Group("Model", Labelled(std::move(label), estimator), robust), instruments);
  robust.EnabledWhen(estimator.Is(kGmm));
  instruments.EnabledWhen(!estimator.Is(kOwn));
}

// Ticking `all` closes the list of names, so ;FixAll and ;Fix= are not asked for together.
FixedParameters::FixedParameters() {
  Add(Row(fix, names), Indented(all));
  all.EnabledWhen(fix);
  names.EnabledWhen(fix && !all);
}

FunctionList::FunctionList() : EditedList(";Fn", {"Add Fcn.", "Remove Fcn.", "Edit Fcn."}) {
  set_caption("Functions");
  DDV_ListNotEmpty(items, "function");
}

// An empty result means that the dialog was not confirmed. Otherwise the text is copied out before
// the dialog is destroyed.
std::optional<std::string> FunctionList::EditItem(ui::DialogWindow& window, std::string_view item) {
  CFunctionDlg dialog(item);
  if (!dialog.Edit(window)) return std::nullopt;
  return dialog.GetFunctionText();
}

PointsInRange::PointsInRange() {
  Add(Labelled("Num. of points:", points), Group("Range of values:", range));
  points.Require([this] { return points.value() >= 1; }, PleaseSpecify("number of points"));
  // The comparison is strict, so a range from 2 to 2 is refused.
  range.Require([this] { return range.lower.value() < range.upper.value(); },
                "The upper limit of the range must lie above the lower.");
}

}  // namespace rorode::builder
