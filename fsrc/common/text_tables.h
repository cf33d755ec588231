// The texts of ROSTER and DEFINE. Each is an engine.table<...>().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rorode {

// Lines of text for plots; those with values stand in descending order of them.
struct RosterTable {
  static constexpr std::size_t kCapacity = 50;
  struct Entry {
    std::string text;
    std::optional<double> value;
  };
  std::vector<Entry> entries;
};

// Descriptions of variables, which descriptive statistics print beside them.
class DefinedNameTable {
 public:
  static constexpr std::size_t kCapacity = 1000;
  static constexpr std::size_t kDescriptionLength = 64;
  struct Entry {
    std::string name;
    std::string description;
  };

  // Adds or replaces a description; false if the table is full.
  bool Define(std::string_view name, std::string_view description);
  std::optional<std::string_view> FindDefinedName(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace rorode
