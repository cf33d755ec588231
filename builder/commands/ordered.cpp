/*
 * Builds an ORDERED command from three pages, where the kind of data chosen on the main page
 * decides whether a censoring variable can be given.
 */
#include "builder/commands/commands.h"
#include "builder/pages/ordered_pages.h"

namespace rorode::builder {
namespace {

class CCommandORDEREDPROBABILITY : public CCommand {
 public:
  CCommandORDEREDPROBABILITY() : CCommand("ORDERED", "ordered") {
    SetPages({&main_, &options_, &output_});
    // With proportions the engine would take the censoring variable for one more of them.
    options_.censor.EnabledWhen(main_.data_kind.Is(CCB_ORDEREDPROBABILITY_Page::kIndividual));
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    // The censoring text is passed into VariablesText instead of being appended, so the main page
    // places it among the variables. While the control is disabled the argument is empty, and the
    // variables stand alone.
    return "ORDERED" + main_.VariablesText(o.censor.Text()) + main_.weight.Text() + o.model.Text() +
           o.strata.Text() + o.selection.Text() + o.hazard.Text() + o.endpoints.Text() +
           o.heteroscedastic.Text() + o.variance_variables.Text() + o.periods.Text() +
           output_.effects.Text() + o.estimation.Text() + output_.dialogs.Text() + '$';
  }

 private:
  CCB_ORDEREDPROBABILITY_Page main_;
  CCB_ORDEREDPROBABILITY_Options_Page options_;
  CCB_ORDEREDPROBABILITY_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandORDEREDPROBABILITY() {
  return std::make_unique<CCommandORDEREDPROBABILITY>();
}

}  // namespace rorode::builder
