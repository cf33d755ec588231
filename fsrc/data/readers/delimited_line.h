// Cutting a line of text data into its items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rorode {

// A CSV, TSV or semicolon file has one delimiter, and every field between two of them is an item.
// Free format has none: commas, tabs and blanks all part items, and "$" ends the line.
struct Dialect {
  std::optional<char> delimiter;

  // Semicolon files have decimal commas.
  char point() const { return delimiter == ';' ? ',' : '.'; }
};

struct LineItems {
  std::vector<std::string> items;  // trimmed, without their quotes
  bool blanks_only = false;        // nothing but blanks parted them
  bool open_quote = false;         // the last field goes on in the next line

  // Whether an item after the first `count` holds anything. A delimiter that closes the line, as
  // some programs write one after every line, gives an empty item.
  bool HoldsMoreThan(std::size_t count) const;
};

// Commas inside quotes are dropped, so that "1,234" is a number, unless they are decimal commas.
LineItems SplitDelimitedLine(std::string_view line, Dialect dialect);

// Whether a line of names shows a file with semicolons between its fields.
bool DetectSemicolonDelimiters(std::string_view names);

bool IsEndOfDataLine(std::string_view line);

}  // namespace rorode
