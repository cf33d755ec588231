/*
 * Turns an optional FOR[name=value] at the head of a command's text into a narrowed copy of the
 * current sample, and hands back the text after it. Without the prefix the text returns untouched
 * and there is no sample. A malformed prefix or too few matching rows ends the command through
 * Fail, so a caller that gets a result can use it.
 */
#include "common/for_prefix.h"

#include <cmath>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"

namespace rorode {

ForPrefix ParseForPrefix(Engine& engine, std::string_view text) {
  if (!text.starts_with("FOR[")) return {std::nullopt, text};
  const std::optional<size_t> close = FindClosingBracket(text, 3);
  if (!close) Fail(engine, Message::PrefixNotClosed);
  // In "FOR[A=2];X" the bracket closes at 7, so this takes the 3 characters "A=2".
  const std::string_view inside = text.substr(4, *close - 4);
  const std::string_view name = Before(inside, '=');
  const std::string_view wanted = After(inside, '=');

  const bool is_tag = name.starts_with('[');
  const auto variable = is_tag ? FindTagSet(engine, name) : LookupVariable(engine, name);
  const std::optional<double> value =
      is_tag ? PackNameToNumber(wanted) : std::optional<double>(ResolveInteger(engine, wanted));
  if (!variable || !value || wanted.empty()) Fail(engine, Message::PrefixNotClosed);

  const ColumnView column = engine.data().column(*variable);
  // Truncation is toward zero: 2.7 matches 2, and -0.5 matches 0.
  Sample sample =
      engine.sample().Where([&](size_t row) { return std::trunc(column[row]) == *value; });
  if (sample.size() <= 2) {
    const std::string shown =
        is_tag ? LeftJustifyText(wanted, 8) : format::Text("(I4)", static_cast<int>(*value));
    Fail(engine, Message::SpecificationRefused,
         format::Text("('FOR[',A8,'=',A,'] has insufficient observations.')", name, shown));
  }
  text.remove_prefix(*close + 1);
  if (text.starts_with(';')) text.remove_prefix(1);
  return {std::move(sample), text};
}

}  // namespace rorode
