/*
 * Finds help pages in a table compiled into the program. FindCommandPage tries the exact topic,
 * then a shared beginning, then the commands named in a title, and the first match in table order
 * wins, so looser rules come last.
 */
#include "res/help_pages.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace rorode {
namespace {

constexpr HelpPage kHelpPages[] = {
#include "help_pages.inc"
};

std::string_view TitleOf(std::string_view markdown) {
  const std::string_view line = markdown.substr(0, markdown.find('\n'));
  // Without a heading on its first line a page has no title, and so matches no verb.
  return line.starts_with("# ") ? line.substr(2) : std::string_view();
}

// Whether a name of a title begins with the four letters of a verb, given in lower case.
bool NamesVerb(std::string_view title, std::string_view verb) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  while (!title.empty()) {
    // For the last name find gives npos, which min cuts to the length left.
    const size_t comma = std::min(title.find(','), title.size());
    std::string_view name = title.substr(0, comma);
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    if (name.size() >= verb.size() &&
        std::ranges::equal(name.substr(0, verb.size()), verb, {}, lower)) {
      return true;
    }
    title.remove_prefix(std::min(comma + 1, title.size()));
  }
  return false;
}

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
  // A shorter word must be a topic exactly, or it would match too many pages.
  if (wanted.size() < kShortestPrefix) return std::nullopt;
  for (const HelpPage& page : kHelpPages) {
    // Both "regr" and "regression" find a topic "regress".
    if (page.topic.starts_with(wanted) || (page.topic.size() >= kShortestPrefix &&
                                           std::string_view(wanted).starts_with(page.topic))) {
      return page;
    }
  }
  // A page that tells of several commands names them in its title: "# PROC, EXECUTE, DOFOR".
  for (const HelpPage& page : kHelpPages) {
    // For "dofor", "dofo" is looked for at the start of each name.
    if (NamesVerb(TitleOf(page.markdown), std::string_view(wanted).substr(0, kShortestPrefix))) {
      return page;
    }
  }
  return std::nullopt;
}

}  // namespace rorode
