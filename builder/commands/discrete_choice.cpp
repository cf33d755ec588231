/*
 * Writes the DISCRETECHOICE command from three pages, held and listed here because TwoPageCommand
 * takes two.
 */
#include "builder/commands/commands.h"
#include "builder/pages/discrete_choice_pages.h"

namespace rorode::builder {
namespace {

class CCommandDISCRETECHOICE : public CCommand {
 public:
  // The help topic is "tarnex", so help is found under that page and not under the command's own
  // name.
  CCommandDISCRETECHOICE() : CCommand("DISCRETE CHOICE", "tarnex") {
    SetPages({&main_, &options_, &output_});
  }

  // The text does not follow the pages: the tree and the estimation settings belong to the options
  // page but come after all the output settings.
  std::string GetCommandText() const override {
    const auto& o = options_;
    const auto& out = output_;
    return "DISCRETECHOICE" + main_.Text() + o.model.Text() + o.sequential.Text() +
           o.conditional.Text() + o.labels.Text() + o.lists.Text() + o.utility.Text() +
           out.display.Text() + out.effects.Text() + out.branch_ivs.Text() +
           out.probabilities.Text() + out.branch_probabilities.Text() + out.utilities.Text() +
           out.table.Text() + o.tree.GetTreeText() + o.estimation.Text() + '$';
  }

 private:
  CCB_DISCRETE_Page main_;
  CCB_DISCRETE_Options_Page options_;
  CCB_DISCRETE_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandDISCRETECHOICE() {
  return std::make_unique<CCommandDISCRETECHOICE>();
}

}  // namespace rorode::builder
