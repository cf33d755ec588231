/*
 * Builds one command for two estimators, and the klein_spady box on the main page decides between
 * them. The constructor ties the options to that box, so GetCommandText can join every piece
 * without testing which estimator is chosen.
 */
#include <initializer_list>

#include "builder/commands/commands.h"
#include "builder/pages/mscore_pages.h"

namespace rorode::builder {
namespace {

class CCommandMSCORE : public TwoPageCommand<CCB_MSCORE_Page, CCB_MSCORE_Options_Page> {
 public:
  CCommandMSCORE() : TwoPageCommand("MSCORE/Klein&Spady", "mscore") {
    // The kept probabilities are those of the semiparametric model.
    options_.probabilities.EnabledWhen(main_.klein_spady);
    // Those of maximum score, which the semiparametric estimator ignores.
    const std::initializer_list<ui::Control*> maximum_score = {
        &options_.quantile, &options_.bootstraps, &options_.ties, &options_.endgame};
    for (ui::Control* control : maximum_score) control->EnabledWhen(!main_.klein_spady);
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    // The parentheses are needed because + binds tighter than ?:. With the box ticked the command
    // begins with SEMIPARAMETRIC, and quantile, bootstraps, ties and endgame, being disabled,
    // write nothing.
    return (main_.klein_spady.checked() ? "SEMIPARAMETRIC" : "MSCORE") +
           main_.normal_kernel.Text() + ";Lhs=" + main_.dependent.Text() +
           ";Rhs=" + main_.independents.Text() + o.quantile.Text() + o.bootstraps.Text() +
           o.ties.Text() + o.endgame.Text() + o.fitted.Text() + o.probabilities.Text() +
           main_.effects.Text() + main_.smoothing.Text() + o.estimates.GetOptionText() +
           o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandMSCORE() { return std::make_unique<CCommandMSCORE>(); }

}  // namespace rorode::builder
