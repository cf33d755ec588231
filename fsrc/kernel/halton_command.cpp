/*
 * Carries the settings over from one HALTON command to the next, changing just what the command
 * names.
 */
#include "kernel/halton_command.h"

#include "common/engine.h"
#include "common/halton_settings.h"
#include "common/messages.h"
#include "common/scanning.h"

namespace rorode {
namespace {

size_t CountOr(size_t present, Engine& engine, std::string_view text, std::string_view keyword) {
  if (!HasOption(text, keyword)) return present;
  const std::optional<std::string_view> word = FindOptionValue(text, keyword);
  const std::optional<int> count = word ? ResolveInteger(engine, *word) : std::nullopt;
  // A keyword without a readable number is refused, and so is a negative number. The cast below
  // relies on Fail not returning.
  if (!count || *count < 0) {
    Fail(engine, Message::SpecificationRefused,
         "Neg. or Bad value in BURNIN=# or SKIP=# in HALTON command.");
  }
  return static_cast<size_t>(*count);
}

}  // namespace

void RunHaltonCommand(Engine& engine, const Command& command) {
  const std::string_view text = command.text;
  HaltonSettings& settings = engine.table<HaltonSettings>();
  // The new settings are built in full before the assignment, so a refused count leaves the old
  // ones whole. NORE and NOCO win over REPO and COMM.
  settings = {.report = (settings.report || HasOption(text, "REPO")) && !HasOption(text, "NORE"),
              .common_draws =
                  (settings.common_draws || HasOption(text, "COMM")) && !HasOption(text, "NOCO"),
              .burn_in = CountOr(settings.burn_in, engine, text, "BURN"),
              .skip = CountOr(settings.skip, engine, text, "SKIP")};
}

}  // namespace rorode
