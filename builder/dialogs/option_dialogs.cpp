/*
 * Builds the shared option dialogs by laying out their controls and tying some of them to flags
 * that the owner of a dialog can set. The rules read a flag through `this` each time they run, so
 * a flag changed after construction still counts.
 */
#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {
namespace {

// Row of Broyden in Algorithms(), counted from zero: DFP is 0, BHHH 1, Broyden 2. Reordering that
// list without changing this number would preselect another method.
constexpr size_t kBroyden = 2;

std::vector<Alternative> Algorithms() {
  return {{"DFP", "DFP"},
          {"BHHH", "BHHH"},
          {"Broyden", "BFGS"},
          {"Newton", "Newton"},
          {"Steepest Descent", "SteDes"}};
}

std::vector<Alternative> OutputLevels() {
  return {{"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}};
}

}  // namespace

COptimizationPage::COptimizationPage()
    : Dialog("Optimization"),
      algorithm_("Use alternate algorithm:", ";Alg=", Algorithms()),
      output_level_("Technical output level:", ";Output=", OutputLevels()) {
  Add(Grid(algorithm_, start_values_),
      Row(Group("Set convergence values:", Grid(function_, parameters_, gradient_), permanently_),
          Group("Set num. quadrature points:", Grid(hermite_, laguerre_))),
      Group("Iterations", Grid(iterations_, output_level_)));
  AddHelpButton();
  algorithm_.value.Select(kBroyden);
  start_values_.EnabledWhen([this] { return start_values_allowed_; });
  // Only DEFAULTS changes the criteria for later commands.
  permanently_.EnabledWhen(ui::Never());
}

CHypothesisTestsPage::CHypothesisTestsPage() : Dialog("Hypothesis Tests") {
  Add(Grid(test_, lagrange_multiplier_, fixed_, general_));
  AddHelpButton();
  fixed_.EnabledWhen([this] { return fixed_allowed_; });
}

CModelEstimatesDlg::CModelEstimatesDlg() : Dialog("Model Estimates") {
  Add(covariance_, ancillary_, Grid(table_, cluster_));
}

// The ancillary switch is written before the covariance one, though the controls are added the
// other way round: with both on, the text starts ;Parameters;PrintVC.
std::string CModelEstimatesDlg::Written() const {
  return ancillary_.Text() + covariance_.Text() + table_.Text() + cluster_.Text();
}

}  // namespace rorode::builder
