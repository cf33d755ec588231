// The table of model commands from which the Model menu is made.
#pragma once

#include <memory>
#include <span>

#include "builder/command.h"

namespace rorode::builder {

// An "&" in a text marks the letter that chooses it from the keyboard.
struct ModelMenuEntry {
  const char* submenu;
  const char* text;
  std::unique_ptr<CCommand> (*make)();
};

// In the order of the menu; the entries of a submenu are together.
std::span<const ModelMenuEntry> ModelMenu();

}  // namespace rorode::builder
