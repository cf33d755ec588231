/*
 * Works out where each block's parameters stand in one flat vector, and carries values and names
 * from layout to layout. No offset is stored: a block starts at the sum of the sizes of the blocks
 * before it, counted afresh in each lookup, so a block can be resized or moved without updating
 * anything else. Unnamed blocks take up room in that count but are not found by role. Where a role
 * repeats, blocks are paired by their place among those of the same role.
 */
#include "criteria/parameter_layout.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace rorode {

size_t ParameterLayout::size() const {
  size_t total = 0;
  for (const ParameterBlock& block : blocks) total += block.parameters.size();
  return total;
}

// Gives the first block in the role: after an Index block of 3, a Scale block of 1 is found at {3,
// 1}. Asking for Unnamed gives nothing, even if such blocks are there.
std::optional<ParameterRange> ParameterLayout::find(BlockRole role) const {
  size_t first = 0;
  for (const ParameterBlock& block : blocks) {
    if (block.role == role && role != BlockRole::Unnamed) {
      return ParameterRange{first, block.parameters.size()};
    }
    first += block.parameters.size();
  }
  return std::nullopt;
}

ParameterRange ParameterLayout::range(BlockRole role) const {
  const std::optional<ParameterRange> found = find(role);
  if (!found) throw std::logic_error("The model has no block of parameters in this role");
  return *found;
}

// The reference points into `blocks`, so it lasts only until that vector changes or the layout
// goes.
const ParameterBlock& ParameterLayout::block(BlockRole role) const {
  const auto found = std::ranges::find_if(blocks, [role](const ParameterBlock& block) {
    return block.role == role && role != BlockRole::Unnamed;
  });
  if (found == blocks.end())
    throw std::logic_error("The model has no block of parameters in this role");
  return *found;
}

std::vector<ParameterRange> ParameterLayout::ranges(BlockRole role) const {
  std::vector<ParameterRange> found;
  size_t first = 0;
  for (const ParameterBlock& block : blocks) {
    if (block.role == role && role != BlockRole::Unnamed) {
      found.push_back({first, block.parameters.size()});
    }
    first += block.parameters.size();
  }
  return found;
}

namespace {

// How many blocks of each block's role come before it.
std::vector<size_t> PlacesInRole(const ParameterLayout& layout) {
  std::map<BlockRole, size_t> seen;
  std::vector<size_t> places;
  // A new role starts at 0 and the count is read before it is raised: Index, Equation, Equation,
  // Scale give 0, 0, 1, 0.
  for (const ParameterBlock& block : layout.blocks) places.push_back(seen[block.role]++);
  return places;
}

}  // namespace

Vector PlacedByRole(const ParameterLayout& layout, const ParameterLayout& from, VectorView values) {
  Vector placed(layout.size());
  const std::vector<size_t> places = PlacesInRole(layout);
  size_t first = 0;
  for (size_t k = 0; k < layout.blocks.size(); ++k) {
    const ParameterBlock& block = layout.blocks[k];
    const size_t count = block.parameters.size();
    const std::vector<ParameterRange> sources = from.ranges(block.role);
    // A block keeps its zeros if `from` has too few blocks in its role, and so does an Unnamed
    // block, for which `ranges` finds nothing.
    if (places[k] < sources.size()) {
      const ParameterRange& source = sources[places[k]];
      // A block of 5 with a source of 3 fills its first 3 places; a block of 2 takes the first 2
      // of those 3.
      const VectorView taken = source.of(values).first(std::min(count, source.count));
      std::ranges::copy(taken, placed.begin() + static_cast<std::ptrdiff_t>(first));
    }
    first += count;
  }
  return placed;
}

Vector PlacedByRole(const ParameterLayout& layout, std::initializer_list<RoleValues> values) {
  Vector placed(layout.size());
  for (const auto& [role, given] : values) {
    // Throws if the layout lacks the role. If the role repeats, this is the first block, so later
    // ones cannot be filled this way.
    const ParameterRange range = layout.range(role);
    if (given.size() > range.count) throw std::logic_error("More values than the block holds");
    std::ranges::copy(given, placed.begin() + static_cast<std::ptrdiff_t>(range.first));
  }
  return placed;
}

std::vector<std::string> ParameterLayout::names() const {
  std::vector<std::string> names;
  for (const ParameterBlock& block : blocks) {
    for (const ParameterName& parameter : block.parameters) names.push_back(parameter.name);
  }
  return names;
}

ParameterLayout Leading(ParameterLayout layout, size_t count) {
  size_t left = count;
  // `left` is spent block by block, so the result depends on visiting them in order. Blocks of 3,
  // 2 and 4 with a count of 4 become 3 and 1, and the third goes, as does any empty block.
  std::erase_if(layout.blocks, [&](ParameterBlock& block) {
    const size_t kept = std::min(left, block.parameters.size());
    block.parameters.resize(kept);
    left -= kept;
    return kept == 0;
  });
  // Blocks of 3 and 2 with a count of 7 gain a block of 2 blank names, so the result has exactly
  // `count` parameters.
  if (left > 0) layout.blocks.push_back({.parameters = std::vector<ParameterName>(left)});
  return layout;
}

ParameterLayout Named(ParameterLayout layout,
                      const std::function<ParameterBlock(BlockRole role)>& name) {
  // A lambda of two arguments fits only the other overload, so this does not call itself.
  return Named(std::move(layout), [&](BlockRole role, size_t) { return name(role); });
}

ParameterLayout Named(ParameterLayout layout,
                      const std::function<ParameterBlock(BlockRole role, size_t nth)>& name) {
  // Empty blocks are counted here though they are skipped below, so an empty Equation still raises
  // the `nth` of the next.
  const std::vector<size_t> places = PlacesInRole(layout);
  for (size_t k = 0; k < layout.blocks.size(); ++k) {
    ParameterBlock& block = layout.blocks[k];
    if (block.parameters.empty()) continue;
    ParameterBlock given = name(block.role, places[k]);
    if (given.parameters.size() != block.parameters.size()) {
      throw std::logic_error("The names of a block of parameters do not fit it");
    }
    // The role of the given block is ignored; the layout's own stays.
    block.heading = std::move(given.heading);
    block.parameters = std::move(given.parameters);
  }
  return layout;
}

ParameterBlock WithRole(BlockRole role, ParameterBlock block) {
  block.role = role;
  return block;
}

}  // namespace rorode
