/*
 * Serves two commands with one class: the factories pass in the verb, and the rest of the text is
 * built the same way for both.
 */
#include "builder/commands/commands.h"
#include "builder/pages/two_tobit_pages.h"

namespace rorode::builder {
namespace {

// NTOBIT and BTOBIT: the same pages, each with its verb.
class CCommandTwoTobit : public TwoPageCommand<CCB_NTOBIT_Page, CCB_NTOBIT_Options_Page> {
 public:
  // The base and verb_ each need the verb, so it is taken by reference and not moved from. The
  // help topic is "btobit" for both.
  explicit CCommandTwoTobit(const std::string& verb)
      : TwoPageCommand(verb, "btobit"), verb_(verb) {}

  std::string GetCommandText() const override {
    return verb_ + main_.Text() + options_.estimates.GetOptionText() + options_.estimation.Text() +
           '$';
  }

 private:
  std::string verb_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandNTOBIT() {
  return std::make_unique<CCommandTwoTobit>("NTOBIT");
}
std::unique_ptr<CCommand> MakeCommandBTOBIT() {
  return std::make_unique<CCommandTwoTobit>("BTOBIT");
}

}  // namespace rorode::builder
