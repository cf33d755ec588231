/*
 * Joins the settings of the ARMAX dialog's two pages into one command.
 */
#include "builder/commands/commands.h"
#include "builder/pages/armax_pages.h"

namespace rorode::builder {
namespace {

class CCommandARMAX : public TwoPageCommand<CCB_ARMAX_Page, CCB_ARMAX_Options_Page> {
 public:
  CCommandARMAX() : TwoPageCommand("ARMAX", "armax") {}

  // Variables and orders come from the main page and the rest from the options page. The closing
  // "$" has to stay last, as it ends the command.
  std::string GetCommandText() const override {
    const auto& o = options_;
    return "ARMAX" + main_.VariablesText() + main_.OrdersText() + o.ForecastText() +
           o.iterations.Text() + o.test.Text() + o.list.Text() + o.plot.Text() +
           o.predictions.Text() + o.residuals.Text() + o.estimates.GetOptionText() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandARMAX() { return std::make_unique<CCommandARMAX>(); }

}  // namespace rorode::builder
