/*
 * Cuts the one-line command text into lines, taking pieces off the front until the rest fits.
 */
#include "builder/command.h"

#include <string_view>

namespace rorode::builder {

std::string CCommand::WrapCommandText(size_t width) const {
  const std::string text = GetCommandText();
  std::string wrapped;
  std::string_view rest = text;
  while (rest.size() > width) {
    const size_t separator = rest.find_last_of(";,=", width);
    // A separator at 0 opens this line already; cutting there would remove nothing and the loop
    // would not end.
    const bool breaks = separator != std::string_view::npos && separator > 0;
    const size_t length = breaks ? separator : width;
    wrapped += rest.substr(0, length);
    if (breaks) wrapped += "\r\n";
    rest.remove_prefix(length);
  }
  return wrapped += rest;
}

}  // namespace rorode::builder
