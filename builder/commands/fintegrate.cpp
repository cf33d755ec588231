// FINTEGRATE and FPLOT, each of one page.
#include "builder/commands/commands.h"
#include "builder/pages/fintegrate_pages.h"

namespace rorode::builder {
namespace {

template <class Page>
class OnePageCommand : public CCommand {
 public:
  // The verb is also the command's name, so it is used twice. The base class is built first and
  // must get a copy: if the string were moved there, verb_ could not rely on its contents.
  OnePageCommand(std::string verb, std::string help_topic)
      : CCommand(verb, std::move(help_topic)), verb_(std::move(verb)) {
    SetPages({&page_});
  }

  std::string GetCommandText() const override { return verb_ + page_.Text() + '$'; }

 private:
  std::string verb_;
  Page page_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandFINTEGRATE() {
  return std::make_unique<OnePageCommand<CCB_FINTEGRATE_Page>>("FINTEGRATE", "fint");
}

// Only the page type, the verb and the topic differ from FINTEGRATE.
std::unique_ptr<CCommand> MakeCommandFPLOT() {
  return std::make_unique<OnePageCommand<CCB_FPLOT_Page>>("FPLOT", "fplot");
}

}  // namespace rorode::builder
