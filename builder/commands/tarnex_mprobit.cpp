/*
 * Builds the TARNEX command for the models chosen on its options page, using the same verb and
 * help topic as the plain TARNEX command. The model also decides whether individual parameters can
 * be asked for on the output page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/tarnex_mprobit_pages.h"

namespace rorode::builder {
namespace {

class CCommandTARNEX_MPROBIT : public CCommand {
 public:
  CCommandTARNEX_MPROBIT() : CCommand("TARNEX (Multnomial Probit, HEV, RPL)", "tarnex") {
    SetPages({&main_, &options_, &output_});
    // The individual parameters are those of the random parameters logit.
    output_.parameters.EnabledWhen(
        options_.model.Is(CCB_TARNEX_MPROBIT_Options_Page::kRandomParameters));
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    // The "=" before mean_variables has no keyword, so the list becomes the value of whatever was
    // written last before it. A new piece that can be enabled along with it must not go in
    // between. With no list the "=" is left out too.
    return "TARNEX" + main_.Text() + o.model.Text() + o.mnp_points.Text() + o.correlation.Text() +
           o.mnp_pattern.Text() + Keyed(";Hfn=", o.heterogeneity_variables) + o.hev_pattern.Text() +
           Keyed("=", o.mean_variables) + o.rpl_points.Text() + o.correlated.Text() +
           output_.parameters.Text() + o.random_parameters.Text() + output_.display.Text() +
           output_.effects.Text() + output_.probabilities.Text() + output_.utilities.Text() +
           o.estimation.Text() + output_.estimates.GetOptionText() + '$';
  }

 private:
  CCB_TARNEX_MPROBIT_Page main_;
  CCB_TARNEX_MPROBIT_Options_Page options_;
  CCB_TARNEX_MPROBIT_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTARNEX_MPROBIT() {
  return std::make_unique<CCommandTARNEX_MPROBIT>();
}

}  // namespace rorode::builder
