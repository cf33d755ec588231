/*
 * Writes the BOXCOX command from two pages, and ties a setting of one page to a choice on the
 * other.
 */
#include "builder/commands/commands.h"
#include "builder/pages/boxcox_pages.h"

namespace rorode::builder {
namespace {

class CCommandBOXCOX : public TwoPageCommand<CCB_BOXCOX_Page, CCB_BOXCOX_Options_Page> {
 public:
  // The rule below spans both pages, so it is set here: the base class has built main_ and
  // options_ before this body runs.
  CCommandBOXCOX() : TwoPageCommand("BOXCOX REGRESSION", "boxcox") {
    // The grid gives the values of lambda.
    main_.lambda.EnabledWhen(!options_.method.Is(CCB_BOXCOX_Options_Page::kGridSearch));
  }

  // The right side is split over the pages: transformed variables go under Rhs, and untransformed
  // ones, from the options page, under Rh2.
  std::string GetCommandText() const override {
    const auto& o = options_;
    return "BOXCOX;Lhs=" + main_.dependent.Text() + ";Rhs=" + main_.transformed.Text() +
           Keyed(";Lambda=", main_.lambda) + Keyed(";Rh2=", o.untransformed) +
           Keyed(";Theta=", o.theta) + o.transform.Text() + o.grid.Text() + o.method.Text() +
           o.fixed.Text() + o.heteroscedastic.Text() + o.restrictions.Text() + o.effects.Text() +
           o.estimates.GetOptionText() + o.fitted.GetOptionText() + o.optimization.GetOptionText() +
           '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandBOXCOX() { return std::make_unique<CCommandBOXCOX>(); }

}  // namespace rorode::builder
