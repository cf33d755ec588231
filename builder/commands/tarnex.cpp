/*
 * Builds a TARNEX command from three pages: the model on the first, its options and tree on the
 * second, and the results wanted on the third.
 */
#include "builder/commands/commands.h"
#include "builder/pages/tarnex_pages.h"

namespace rorode::builder {
namespace {

class CCommandTARNEX : public CCommand {
 public:
  CCommandTARNEX() : CCommand("TARNEX", "tarnex") { SetPages({&main_, &options_, &output_}); }

  std::string GetCommandText() const override {
    const auto& o = options_;
    const auto& out = output_;
    // The order of the text is not that of the pages: the tree and the optimization settings
    // belong to the options page but are written after all the output pieces.
    return "TARNEX" + main_.Text() + o.labels.Text() + o.lists.Text() + o.utility.Text() +
           o.ivset.Text() + o.lagrange_multiplier.Text() + out.display.Text() +
           out.show_tree.Text() + out.effects.Text() + out.branch_ivs.Text() + out.limb_ivs.Text() +
           out.trunk_ivs.Text() + out.probabilities.Text() + out.branch_probabilities.Text() +
           out.utilities.Text() + out.table.Text() + o.tree.GetTreeText() +
           o.optimization.GetOptionText() + '$';
  }

 private:
  CCB_TARNEX_Page main_;
  CCB_TARNEX_Options_Page options_;
  CCB_TARNEX_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTARNEX() { return std::make_unique<CCommandTARNEX>(); }

}  // namespace rorode::builder
