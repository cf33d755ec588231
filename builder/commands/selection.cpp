#include "builder/commands/commands.h"
#include "builder/pages/selection_pages.h"

namespace rorode::builder {
namespace {

class CCommandSELECTION : public CCommand {
 public:
  CCommandSELECTION() : CCommand("SELECTION", "select") { SetPages({&main_, &options_}); }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "SELECTION;Lhs=" + main_.dependent.Text() + o.control.Text() +
           ";Rhs=" + main_.independents.Text() + main_.weight.Text() + o.estimator.Text() +
           o.one_rule.Text() + o.two_rules.Text() + o.tobit.Text() +
           o.optimization.GetOptionText() + o.treatment.Text() + o.effects.Text() +
           o.estimates.GetOptionText() + o.fitted.GetOptionText() + o.tests.GetOptionText() + '$';
  }

 private:
  CCB_SELECTION_Page main_;
  CCB_SELECTION_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandSELECTION() { return std::make_unique<CCommandSELECTION>(); }

}  // namespace rorode::builder
