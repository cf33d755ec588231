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

}  // namespace rorode
