// MINIMIZE and MAXIMIZE: the same pages, each command with its own.
#include "builder/commands/commands.h"
#include "builder/pages/minmaximise_pages.h"

namespace rorode::builder {
namespace {

class CCommandMINMAXIMISE
    : public TwoPageCommand<CCB_MINMAXIMISE_Page, CCB_MINMAXIMISE_Options_Page> {
 public:
  // The verb is also the command's name; its page of the manual is named after it.
  CCommandMINMAXIMISE(std::string verb, std::string help_topic)
      : TwoPageCommand(verb, std::move(help_topic)), verb_(std::move(verb)) {}

  std::string GetCommandText() const override {
    return verb_ + main_.Text() + options_.Text() + '$';
  }

 private:
  std::string verb_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandMINIMIZE() {
  return std::make_unique<CCommandMINMAXIMISE>("MINIMIZE", "minimize");
}

std::unique_ptr<CCommand> MakeCommandMAXIMIZE() {
  return std::make_unique<CCommandMINMAXIMISE>("MAXIMIZE", "maximize");
}

}  // namespace rorode::builder
