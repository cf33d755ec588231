/*
 * Hands out the lines of a text held in memory or of a file one by one, as strings of their own,
 * whatever kind of line is expected.
 */
#include "kernel/command_source.h"

#include "common/text.h"

namespace rorode {

std::optional<std::string> TextSource::NextLine(Expecting) {
  if (next_ >= text_.size()) return std::nullopt;
  std::string_view line = Before(std::string_view(text_).substr(next_), '\n');
  // Counted before a '\r' is dropped: in "A\r\nB" the first line is 2 long, so next_ becomes 3,
  // where B stands.
  next_ += line.size() + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

std::optional<std::string> FileSource::NextLine(Expecting) {
  const std::optional<std::string_view> line = reader_.Next();
  return line ? std::optional(std::string(*line)) : std::nullopt;
}

}  // namespace rorode
