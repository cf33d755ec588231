/*
 * Builds a SELECTION command from the variables on the main page and the estimator, its rules and
 * the results on the options page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/selection_pages.h"

namespace rorode::builder {
namespace {

class CCommandSELECTION : public TwoPageCommand<CCB_SELECTION_Page, CCB_SELECTION_Options_Page> {
 public:
  CCommandSELECTION() : TwoPageCommand("SELECTION", "select") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    // Some option groups give their piece through GetOptionText and others through Text; both
    // kinds are simply joined in this order.
    return "SELECTION;Lhs=" + main_.dependent.Text() + o.control.Text() +
           ";Rhs=" + main_.independents.Text() + main_.weight.Text() + o.estimator.Text() +
           o.one_rule.Text() + o.two_rules.Text() + o.tobit.Text() +
           o.optimization.GetOptionText() + o.treatment.Text() + o.effects.Text() +
           o.estimates.GetOptionText() + o.fitted.GetOptionText() + o.tests.GetOptionText() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandSELECTION() { return std::make_unique<CCommandSELECTION>(); }

}  // namespace rorode::builder
