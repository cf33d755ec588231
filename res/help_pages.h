// The pages of docs/commands, compiled into the program.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace rorode {

struct HelpPage {
  std::string_view topic;  // the name of the file, without ".md"
  std::string_view markdown;
};

// In alphabetical order.
std::span<const HelpPage> HelpPages();

std::optional<HelpPage> FindHelpPage(std::string_view topic);

// The page of a command as a user names it: its verb or the first four or more letters of it, in
// either case ("REGRESS", "regr", "2sls").
std::optional<HelpPage> FindCommandPage(std::string_view word);

}  // namespace rorode
