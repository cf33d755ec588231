#include "builder/commands/commands.h"
#include "builder/pages/regress_pages.h"

namespace rorode::builder {
namespace {

class CCommandREGRESS : public CCommand {
 public:
  CCommandREGRESS() : CCommand("REGRESS", "regress") {
    SetPages({&main_, &options_, &output_});
    // Beside ;Ar1, the parser takes ;MLE for a choice of algorithm.
    main_.also_mle.EnabledWhen(
        !(options_.autocorrelation.correction || options_.effects.autocorrelation));
  }

  std::string GetCommandText() const override {
    return "REGRESS" + main_.VariablesText() + main_.weight.Text() + main_.also_mle.Text() +
           main_.lad.Text() + main_.replications.Text() + When(main_.garch_model(), GarchText()) +
           options_.restrictions.Text() + RobustText() + ModelTypeText() + output_.Text() + '$';
  }

 private:
  using enum CCB_REGRESS_Options_Page::Robust;

  std::string GarchText() const {
    const auto& keep = main_.keep_variances;
    return ";Model=GARCH(" + main_.p.Text() + ',' + main_.q.Text() +
           When(main_.garch_in_mean, ",1") + ')' +
           (keep.value.blank() ? When(keep, ";Cvar=COND_VAR") : keep.Text());
  }

  // In a panel ;Pds is the size of the groups, and there is no Phillips-Perron test.
  std::string RobustText() const {
    const auto& robust = options_.robust;
    if (!options_.type.Is(CCB_REGRESS_Options_Page::kPanel).holds()) {
      return robust.Text() + Keyed(";Pds=", options_.lags);
    }
    return When(!robust.value.Is(kPhillipsPerron), robust.Text() + Keyed(";Lags=", options_.lags));
  }

  // Only the settings of the chosen type are enabled.
  std::string ModelTypeText() const {
    const auto& o = options_;
    return o.type.Text() + Keyed(";Rh2=", o.omitted) + o.autocorrelation.button.Text() +
           Keyed(";Rh2=", o.forced) + o.strata.Text() + Keyed(";Pds=", o.periods) +
           o.panel_model.Text() + o.effects.button.Text() + o.coefficients.button.Text();
  }

  CCB_REGRESS_Page main_;
  CCB_REGRESS_Options_Page options_;
  CCB_REGRESS_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandREGRESS() { return std::make_unique<CCommandREGRESS>(); }

}  // namespace rorode::builder
