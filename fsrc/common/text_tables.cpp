/*
 * Keeps descriptions in the order in which their names were first defined, and finds them by a
 * linear search that respects letter case.
 */
#include "common/text_tables.h"

#include <algorithm>

namespace rorode {

bool DefinedNameTable::Define(std::string_view name, std::string_view description) {
  auto entry = std::ranges::find(entries_, name, &Entry::name);
  if (entry == entries_.end()) {
    // Only a new name needs room; a full table still accepts another text for a known one.
    if (entries_.size() == kCapacity) return false;
    entry = entries_.insert(entry, {std::string(name)});
  }
  entry->description = description.substr(0, kDescriptionLength);
  return true;
}

std::optional<std::string_view> DefinedNameTable::FindDefinedName(std::string_view name) const {
  const auto entry = std::ranges::find(entries_, name, &Entry::name);
  if (entry == entries_.end()) return std::nullopt;
  // The view points into the entry, so a later Define can invalidate it.
  return entry->description;
}

}  // namespace rorode
