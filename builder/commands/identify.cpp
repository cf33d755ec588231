/*
 * Writes one of two commands from a single page, IDENTIFY or SPECTRAL.
 */
#include "builder/commands/commands.h"
#include "builder/pages/identify_pages.h"

namespace rorode::builder {
namespace {

class CCommandIDENTIFY : public CCommand {
 public:
  CCommandIDENTIFY() : CCommand("IDENTIFY/SPECTRAL", "identify") { SetPages({&main_}); }

  std::string GetCommandText() const override {
    const std::string series = ";Rhs=" + main_.variable.Text();
    // The choice also decides which settings count: SPECTRAL takes the truncation and the window,
    // IDENTIFY the lags and `burg`, and the other pair is left out.
    if (main_.spectral.checked()) {
      return "SPECTRAL" + series + main_.truncate.Text() + main_.WindowText() + '$';
    }
    return "IDENTIFY" + series + ";Pds=" + main_.lags.Text() + main_.burg.Text() + '$';
  }

 private:
  CCB_IDENTIFY_Page main_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandIDENTIFY() { return std::make_unique<CCommandIDENTIFY>(); }

}  // namespace rorode::builder
