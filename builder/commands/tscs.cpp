#include "builder/commands/commands.h"
#include "builder/pages/tscs_pages.h"

namespace rorode::builder {
namespace {

class CCommandTSCS : public CCommand {
 public:
  CCommandTSCS() : CCommand("TSCS", "tscs") { SetPages({&main_, &options_}); }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "TSCS" + main_.VariablesText() + ";Pds=" + main_.periods.Text() + main_.weight.Text() +
           o.autocorrelation.Text() + o.maximum_likelihood.Text() + o.corrected_errors.Text() +
           o.SpecificModelText() + o.labels.Text() + o.restrictions.Text() + o.matrix.Text() +
           o.fitted.GetOptionText() + '$';
  }

 private:
  CCB_TSCS_Page main_;
  CCB_TSCS_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTSCS() { return std::make_unique<CCommandTSCS>(); }

}  // namespace rorode::builder
