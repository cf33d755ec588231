// Every command of the language, by category, with a line on what it does.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "builder/command.h"

namespace rorode::builder {

struct CatalogueEntry {
  const char* keyword;
  const char* description;
};

struct CatalogueCategory {
  const char* name;
  std::span<const CatalogueEntry> entries;
};

// The categories in the order of the list; the last holds the model commands, each by the name of
// its command object.
std::span<const CatalogueCategory> CommandCatalogue();

// The name of the list's first row, which shows the entries of every category.
inline constexpr const char* kAllCategories = "All";

// One command object of each model command, found by its name.
class CommandObjects {
 public:
  CommandObjects();

  // Null for a command that has no dialog.
  CCommand* Find(const std::string& name) const;
  // The page of the manual on the command; empty if there is none.
  std::string HelpTopic(const std::string& keyword) const;

  std::span<const std::unique_ptr<CCommand>> all() const { return commands_; }

 private:
  std::vector<std::unique_ptr<CCommand>> commands_;
};

}  // namespace rorode::builder
