#include "res/help_pages.h"

#include <cctype>
#include <string>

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

std::optional<HelpPage> FindCommandPage(std::string_view word) {
  constexpr size_t kShortestPrefix = 4;
  std::string wanted(word);
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const auto page = FindHelpPage(wanted)) return page;
  if (wanted.size() < kShortestPrefix) return std::nullopt;
  for (const HelpPage& page : kHelpPages) {
    if (page.topic.starts_with(wanted) || (page.topic.size() >= kShortestPrefix &&
                                           std::string_view(wanted).starts_with(page.topic))) {
      return page;
    }
  }
  return std::nullopt;
}

}  // namespace rorode
