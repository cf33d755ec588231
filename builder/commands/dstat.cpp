/*
 * Writes the DSTAT command for the object that the catalogue calls "DSTATS".
 */
#include "builder/commands/commands.h"
#include "builder/pages/dstat_pages.h"

namespace rorode::builder {
namespace {

class CCommandDSTAT : public TwoPageCommand<CCB_DSTAT_Page, CCB_DSTAT_Options_Page> {
 public:
  CCommandDSTAT() : TwoPageCommand("DSTATS", "dstat") {}

  std::string GetCommandText() const override {
    return "DSTAT;Rhs=" + main_.variables.Text() + options_.strata.Text() + options_.weight.Text() +
           MatricesText() + options_.quantiles.Text() + options_.normal_plot.Text() +
           options_.box_plots.Text() + options_.moments.Text() + options_.autocorrelation.Text() +
           '$';
  }

 private:
  // The covariances and the correlations are settled together. With both on, the single
  // ";Output=3" replaces their own texts; otherwise the two texts are joined, in that order.
  std::string MatricesText() const {
    if (options_.covariances.on() && options_.correlations.on()) return ";Output=3";
    return options_.covariances.Text() + options_.correlations.Text();
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandDSTAT() { return std::make_unique<CCommandDSTAT>(); }

}  // namespace rorode::builder
