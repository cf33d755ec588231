/*
 * Writes the HISTOGRAM command: one variable and the settings of its bins.
 */
#include "builder/commands/commands.h"
#include "builder/pages/histogram_pages.h"

namespace rorode::builder {
namespace {

class CCommandHISTOGRAM : public TwoPageCommand<CCB_HISTOGRAM_Page, CCB_HISTOGRAM_Options_Page> {
 public:
  CCommandHISTOGRAM() : TwoPageCommand("HISTOGRAM", "histogram") {}

  std::string GetCommandText() const override {
    return "HISTOGRAM;Rhs=" + main_.variable.Text() + BinsText() + '$';
  }

 private:
  // Only the settings of the chosen type are enabled.
  std::string BinsText() const {
    const auto& o = options_;
    // The limits and the interval share the key ";Limits=", so at most one of them may be enabled
    // at a time, or the key would come twice.
    return Keyed(";Int=", o.count) + Keyed(";Limits=", o.limits) + Keyed(";Limits=", o.interval) +
           Keyed(";Width=", o.width) + Keyed(";Bin=", o.proportion);
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandHISTOGRAM() { return std::make_unique<CCommandHISTOGRAM>(); }

}  // namespace rorode::builder
