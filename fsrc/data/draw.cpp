/*
 * Replaces the current sample by a random draw from its base sample, either of single observations
 * or of whole panel groups. RunDrawCommand goes back to the base sample, reads the group sizes and
 * the count, checks them, and hands them to DrawObservations or DrawGroups. Both rest on
 * DrawIndexes, which picks positions from 0 to the population less 1; the callers turn these into
 * rows of the base. The generator is the engine's own, so each draw moves on the random sequence
 * that later users of it see.
 */
#include "data/draw.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/panel.h"
#include "format/format.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// kMaxDrawn limits the observations of a result, whether drawn singly or in groups. kMaxGroups
// limits both the groups asked for and the groups found in the base.
constexpr std::size_t kMaxDrawn = 100'000;
constexpr std::size_t kMaxGroups = 50'000;
constexpr std::size_t kMaxBase = 780'000;
constexpr std::size_t kMaxPanelBase = 400'000;

// Each attempt takes one uniform draw.
std::vector<std::size_t> DrawIndexes(std::size_t population, std::size_t count,
                                     Replacement replacement, RandomGenerator& generator) {
  const bool distinct = replacement == Replacement::Without;
  // Without replacement the loop below could never end if more were wanted than exist. With
  // replacement only an empty population is impossible, and a count of 0 passes in either case.
  if (count > population && (distinct || population == 0)) {
    throw std::logic_error("too few to draw from");
  }
  std::vector<std::size_t> indexes;
  // Has one flag for each member of the population, and stays empty with replacement, where it is
  // never read.
  std::vector<bool> taken(distinct ? population : 0);
  while (indexes.size() < count) {
    // With a population of 5, a uniform draw of 0.5 gives 2.5 and so index 2. The minimum keeps
    // the index in range should the product round up to 5.
    const auto index = std::min(
        static_cast<std::size_t>(generator.DrawUniform() * static_cast<double>(population)),
        population - 1);
    // A repeat is thrown away and drawn again, so the number of uniform draws used without
    // replacement varies, and grows as the count nears the population.
    if (distinct && taken[index]) continue;
    if (distinct) taken[index] = true;
    indexes.push_back(index);
  }
  return indexes;
}

// The word is tried as an integer, the common size of all groups, and only then as a variable that
// holds the sizes. The groups are counted over engine.sample(), so the caller must have put the
// base sample in force first.
std::vector<std::size_t> ReadGroupSizes(Engine& engine, std::string_view word) {
  if (engine.sample().size() > kMaxPanelBase) {
    Fail(engine, Message::PanelSpecificationRefused,
         "Base sample for panel/bootstrap must be < 400,000");
  }
  constexpr std::string_view kNonpositive = "Counter for panel group sizes is nonpositive.";
  Grouping grouping;
  if (const std::optional<int> size = ResolveInteger(engine, word)) {
    if (*size < 1) Fail(engine, Message::PanelSpecificationRefused, kNonpositive);
    grouping.size = static_cast<std::size_t>(*size);
  } else if (!(grouping.variable = LookupVariable(engine, word))) {
    Fail(engine, Message::PanelSpecificationRefused, "DRAW ; PDS=spec. Could not identify spec.");
  }
  PanelGroups groups = CheckPanelGroupCounts(engine.data(), engine.sample(), grouping);
  if (groups.fault == PanelFault::NonpositiveSize)
    Fail(engine, Message::PanelSpecificationRefused, kNonpositive);
  if (groups.fault)
    Fail(engine, Message::PanelSpecificationRefused,
         "Sum of counts is > full sample. Check variable.");
  if (groups.sizes.size() > kMaxGroups) {
    Fail(engine, Message::PanelSpecificationRefused,
         "Bootstrap sample is > 50000 groups. Must exit.");
  }
  return std::move(groups.sizes);
}

// Only the first option with an equals sign, other than PDS=, is looked at, and it has to be the
// N. A count of 0 is accepted and left to the caller.
std::size_t ReadCount(Engine& engine, std::string_view text, std::size_t most) {
  const std::vector<std::string_view> options = SplitSpecifications(text);
  const auto option = std::ranges::find_if(options, [](std::string_view specification) {
    return Contains(specification, "=") && !specification.starts_with("PDS=");
  });
  const std::optional<int> count = option != options.end() && Before(*option, '=').ends_with('N')
                                       ? ResolveInteger(engine, After(*option, '='))
                                       : std::nullopt;
  if (!count)
    Fail(engine, Message::DrawBadCount, "Expected DRAW;N=number$ (;REP optional). Check syntax.");
  if (*count < 0 || static_cast<std::size_t>(*count) > most) {
    Fail(engine, Message::DrawBadCount, "Invalid N for DRAW, < 0 or > 100000 (50000 for panel)");
  }
  return static_cast<std::size_t>(*count);
}

}  // namespace

// The indexes are positions in the base, not rows of the data. If the base holds rows 10, 20 and
// 30, index 2 becomes row 30.
Sample DrawObservations(const Sample& base, std::size_t count, Replacement replacement,
                        RandomGenerator& generator) {
  std::vector<std::size_t> rows = DrawIndexes(base.size(), count, replacement, generator);
  for (std::size_t& row : rows) row = base[row];
  return Sample::Drawn(base, std::move(rows));
}

// The sizes must follow the order of the base and may not sum to more than its length, since the
// rows are read from it without a check.
std::optional<Sample> DrawGroups(const Sample& base, std::span<const std::size_t> group_sizes,
                                 std::size_t count, Replacement replacement,
                                 RandomGenerator& generator, std::size_t max_observations) {
  std::vector<std::size_t> starts(group_sizes.size());
  // Sizes 3, 2 and 4 give starts 0, 3 and 5, so group 1 is positions 3 and 4 of the base.
  std::exclusive_scan(group_sizes.begin(), group_sizes.end(), starts.begin(), std::size_t{0});
  std::vector<std::size_t> rows;
  std::vector<std::size_t> sizes;
  // All the groups are drawn before the first is copied, so the generator has moved on by the full
  // count even when the result turns out too long. A group drawn twice is entered twice, each time
  // with its own size.
  for (const std::size_t group : DrawIndexes(group_sizes.size(), count, replacement, generator)) {
    sizes.push_back(group_sizes[group]);
    if (rows.size() + sizes.back() > max_observations) return std::nullopt;
    for (std::size_t t = 0; t < sizes.back(); ++t) rows.push_back(base[starts[group] + t]);
  }
  return Sample::Drawn(base, std::move(rows), std::move(sizes));
}

void RunDrawCommand(Engine& engine, const Command& command) {
  // Held by value, because the next line overwrites the sample it was taken from. From then on a
  // refused command leaves the base sample in force, not the earlier draw.
  const Sample base = engine.sample().base();
  engine.sample() = base;
  const std::optional<std::string_view> panel = FindOptionValue(command.text, "PDS=");
  const auto sizes = panel ? ReadGroupSizes(engine, *panel) : std::vector<std::size_t>();
  const std::size_t count = ReadCount(engine, command.text, panel ? kMaxGroups : kMaxDrawn);
  // N=0 thus means a return to the base sample, with no random numbers used.
  if (count == 0) return;

  const auto replacement =
      HasOption(command.text, "REP") ? Replacement::With : Replacement::Without;
  const std::size_t population = panel ? sizes.size() : base.size();
  if (population == 0) Fail(engine, Message::SampleEmpty);
  // Stricter than DrawIndexes, which would accept a count equal to the population.
  if (replacement == Replacement::Without && count >= population) {
    Fail(engine, Message::PanelSpecificationRefused,
         format::Text("('Cannot sample',I6,' from ',I6,' without replacement.')", count,
                      population));
  }
  if (base.size() > kMaxBase)
    Fail(engine, Message::PanelSpecificationRefused,
         "Maximum current sample for bootstrap is 780,000.");

  RandomGenerator& generator = engine.table<RandomGenerator>();
  // Only DrawGroups can come back with nothing; the other branch is within the limit because
  // ReadCount has checked its count.
  const std::optional<Sample> drawn =
      panel ? DrawGroups(base, sizes, count, replacement, generator, kMaxDrawn)
            : DrawObservations(base, count, replacement, generator);
  if (!drawn)
    Fail(engine, Message::PanelSpecificationRefused,
         "Bootstrap sample exceeds 100,000 obs. Must exit.");
  engine.sample() = *drawn;
}

}  // namespace rorode
