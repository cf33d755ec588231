// The three forms of SURVIVAL, each a command object of its own.
#include "builder/commands/commands.h"
#include "builder/pages/survival_pages.h"

namespace rorode::builder {
namespace {

// The parametric form has three pages, so it holds them itself, and its constructor can set rules
// that reach from the model page to the options page.
class CCommandSURVIVAL_P : public CCommand {
 public:
  CCommandSURVIVAL_P() : CCommand("SURVIVAL MODEL (Parametric)", "survival") {
    SetPages({&main_, &model_, &options_});
    // These two follow the same rule and the scale another. When the model chosen does not allow
    // them they are disabled, and so drop out of the command.
    options_.split.EnabledWhen(model_.Truncatable());
    options_.logit.EnabledWhen(model_.Truncatable());
    options_.scale.EnabledWhen(model_.ScaleVaries());
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    // Keyed drops the keyword together with an empty value: a scale that writes "X1" gives
    // ";Hfn=X1", and a disabled one gives nothing.
    return "SURVIVAL" + main_.durations.Text() + ";Rhs=" + main_.independents.Text() +
           main_.weight.Text() + model_.Text() + o.list.Text() + o.plot.Text() +
           o.integrated_hazard.Text() + o.hazard.Text() + o.fill.Text() + Keyed(";Rh2=", o.split) +
           o.logit.Text() + Keyed(";Hfn=", o.scale) + o.estimates.GetOptionText() +
           o.estimation.Text() + '$';
  }

 private:
  CCB_SURVIVAL_P_Page main_;
  CCB_SURVIVAL_P_Model_Page model_;
  CCB_SURVIVAL_P_Options_Page options_;
};

// The semiparametric form keeps the regressors but takes no weight and has no model page.
class CCommandSURVIVAL_S : public TwoPageCommand<CCB_SURVIVAL_S_Page, CCB_SURVIVAL_S_Options_Page> {
 public:
  CCommandSURVIVAL_S() : TwoPageCommand("SURVIVAL MODEL (Semiparametric)", "survival") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    // The verb is the same in all three forms, so only the specifications after it tell them
    // apart.
    return "SURVIVAL" + main_.durations.Text() + ";Rhs=" + main_.independents.Text() +
           main_.covariate.Text() + main_.stratify.Text() + o.plot.Text() +
           o.integrated_hazard.Text() + o.survival.Text() + o.estimates.GetOptionText() +
           o.estimation.Text() + '$';
  }
};

// The nonparametric form writes no ";Rhs=" and no estimation settings: its main page gives just
// the durations and the strata.
class CCommandSURVIVAL_N : public TwoPageCommand<CCB_SURVIVAL_N_Page, CCB_SURVIVAL_N_Options_Page> {
 public:
  CCommandSURVIVAL_N() : TwoPageCommand("SURVIVAL MODEL (Nonparametric)", "survival") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "SURVIVAL" + main_.durations.Text() + main_.stratify.Text() + o.list.Text() +
           o.plot.Text() + o.intervals.Text() + o.integrated_hazard.Text() + o.hazard.Text() +
           o.times.Text() + '$';
  }
};

}  // namespace

// Each call makes a new object with pages of its own, so settings are not shared between two
// commands of the same form.
std::unique_ptr<CCommand> MakeCommandSURVIVAL_P() { return std::make_unique<CCommandSURVIVAL_P>(); }
std::unique_ptr<CCommand> MakeCommandSURVIVAL_S() { return std::make_unique<CCommandSURVIVAL_S>(); }
std::unique_ptr<CCommand> MakeCommandSURVIVAL_N() { return std::make_unique<CCommandSURVIVAL_N>(); }

}  // namespace rorode::builder
