/*
 * Builds a 2SLS command from three pages, with the instruments listed after the regressors and the
 * output page's own text at the end.
 */
#include "builder/commands/commands.h"
#include "builder/pages/two_sls_pages.h"

namespace rorode::builder {
namespace {

class CCommand2SLS : public CCommand {
 public:
  CCommand2SLS() : CCommand("2SLS", "2sls") { SetPages({&main_, &options_, &output_}); }

  std::string GetCommandText() const override {
    // The main and options pages each have a correct_variance; they are separate controls, and
    // their texts stand on either side of the robust and lags pieces.
    return "2SLS;Lhs=" + main_.dependent.Text() + ";Rhs=" + main_.independents.Text() +
           ";Inst=" + main_.instruments.Text() + main_.weight.Text() +
           main_.correct_variance.Text() + options_.robust.Text() + options_.lags.Text() +
           options_.correct_variance.Text() + options_.restrictions.Text() +
           options_.autocorrelation.button.Text() + output_.Text() + '$';
  }

 private:
  CCB_2SLS_Page main_;
  CCB_2SLS_Options_Page options_;
  CCB_2SLS_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommand2SLS() { return std::make_unique<CCommand2SLS>(); }

}  // namespace rorode::builder
