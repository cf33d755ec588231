#include "builder/commands/commands.h"
#include "builder/pages/regress_pages.h"

namespace rorode::builder {
namespace {

class CCommandREGRESS : public CCommand {
 public:
  CCommandREGRESS() : CCommand("REGRESS", "regress") { SetPages({&main_, &options_, &output_}); }

  std::string GetCommandText() const override {
    // Beside ;Ar1, the parser takes ;MLE for a choice of algorithm.
    return "REGRESS" + main_.VariablesText() + main_.weight.Text() +
           When(!corrects_autocorrelation(), main_.also_mle.Text()) +
           When(main_.lad, ";Alg=LAD;Nbt=" + main_.replications.Text()) +
           When(main_.garch || main_.garch_in_mean, GarchText()) + options_.restrictions.Text() +
           RobustText() + ModelTypeText() + output_.Text() + '$';
  }

 private:
  using enum CCB_REGRESS_Options_Page::ModelType;
  using enum CCB_REGRESS_Options_Page::PanelModel;
  using enum CCB_REGRESS_Options_Page::Robust;

  Rule panel_effects() const {
    return options_.type.Is(kPanel) && !options_.panel_model.Is(kRandomCoefficients);
  }

  Rule corrects_autocorrelation() const {
    return (options_.type.Is(kStandard) && options_.autocorrelation.correction) ||
           (panel_effects() && options_.effects.autocorrelation);
  }

  std::string GarchText() const {
    const auto& keep = main_.keep_variances;
    return ";Model=GARCH(" + main_.p.Text() + ',' + main_.q.Text() +
           When(main_.garch_in_mean, ",1") + ')' +
           (keep.value.blank() ? When(keep, ";Cvar=COND_VAR") : keep.Text());
  }

  std::string RobustText() const {
    const auto& robust = options_.robust;
    if (!options_.lags.enabled()) return robust.Text();
    if (options_.type.selected() != kPanel) return robust.Text() + ";Pds=" + options_.lags.Text();
    // In a panel ;Pds is the size of the groups, and there is no Phillips-Perron test.
    return When(robust.value.Is(kNeweyWest), ";Lags=" + options_.lags.Text());
  }

  std::string ModelTypeText() const {
    switch (options_.type.selected()) {
      case kStandard:
        return When(options_.analyze_omitted, ";Rh2=" + options_.omitted.Text()) +
               options_.autocorrelation.Text();
      case kStepwise:
        return ";Alg=Step" + When(options_.force, ";Rh2=" + options_.forced.Text());
      default:
        return ";Panel" + options_.strata.Text() +
               When(options_.fixed_periods, ";Pds=" + options_.periods.Text()) +
               options_.panel_model.Text() +
               (panel_effects().holds() ? options_.effects.Text() : options_.coefficients.Text());
    }
  }

  CCB_REGRESS_Page main_;
  CCB_REGRESS_Options_Page options_;
  CCB_REGRESS_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandREGRESS() { return std::make_unique<CCommandREGRESS>(); }

}  // namespace rorode::builder
