#include "builder/commands/commands.h"
#include "builder/pages/histogram_pages.h"

namespace rorode::builder {
namespace {

class CCommandHISTOGRAM : public CCommand {
 public:
  CCommandHISTOGRAM() : CCommand("HISTOGRAM", "histogram") { SetPages({&main_, &options_}); }

  std::string GetCommandText() const override {
    return "HISTOGRAM;Rhs=" + main_.variable.Text() + BinsText() + '$';
  }

 private:
  std::string BinsText() const {
    using enum CCB_HISTOGRAM_Options_Page::Type;
    switch (options_.type.selected()) {
      case kCount:
        return ";Int=" + options_.count.Text();
      case kLimits:
        return ";Limits=" + options_.limits.Text();
      case kCountInInterval:
        return ";Int=" + options_.count.Text() + ";Limits=" + options_.interval.Text();
      case kWidth:
        return ";Width=" + options_.width.Text();
      case kProportion:
        return ";Bin=" + options_.proportion.Text();
      default:
        return "";
    }
  }

  CCB_HISTOGRAM_Page main_;
  CCB_HISTOGRAM_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandHISTOGRAM() { return std::make_unique<CCommandHISTOGRAM>(); }

}  // namespace rorode::builder
