#include "res/help_pages.h"

namespace rorode {
namespace {

constexpr HelpPage kHelpPages[] = {
#include "help_pages.inc"
};

}  // namespace

std::span<const HelpPage> HelpPages() { return kHelpPages; }

std::optional<HelpPage> FindHelpPage(std::string_view topic) {
  for (const HelpPage& page : kHelpPages) {
    if (page.topic == topic) return page;
  }
  return std::nullopt;
}

}  // namespace rorode
