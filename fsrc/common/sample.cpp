/*
 * Represents the current sample as a range or as a shared, unchanging list of rows, with the base
 * and group sizes added when it was drawn. Filtering makes a new sample and goes back to a range
 * where the rows allow it. The guard and the marker functions at the end tie a sample to the
 * engine: one restores it, the others write it into a data column.
 */
#include "common/sample.h"

#include <algorithm>
#include <numeric>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/run_control.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

const std::vector<size_t> kNoGroups;

// The sizes of the groups once the observations that are not kept have gone.
template <class Keep>
std::vector<size_t> RemainingGroupSizes(const std::vector<size_t>& sizes, const Keep& keep) {
  std::vector<size_t> remaining;
  auto group = keep.begin();
  for (const size_t size : sizes) {
    if (const size_t kept = std::count_if(group, group + size, [](bool k) { return k; })) {
      remaining.push_back(kept);
    }
    group += size;
  }
  return remaining;
}

}  // namespace

struct Sample::Draw {
  Sample base;
  std::vector<size_t> group_sizes;
};

Sample Sample::Range(size_t first, size_t count) {
  Sample sample;
  sample.first_ = first;
  sample.size_ = count;
  return sample;
}

Sample Sample::OfRows(std::vector<size_t> rows) {
  if (rows.empty()) return {};
  // Rows 4, 5, 6 span 6 - 4 + 1 = 3, their own number, so they need no list. This relies on
  // ascending rows without repeats.
  if (rows.back() - rows.front() + 1 == rows.size()) return Range(rows.front(), rows.size());
  Sample sample;
  sample.size_ = rows.size();
  sample.rows_ = std::make_shared<const std::vector<size_t>>(std::move(rows));
  return sample;
}

Sample Sample::Drawn(const Sample& base, std::vector<size_t> rows,
                     std::vector<size_t> group_sizes) {
  Sample sample;
  sample.size_ = rows.size();
  sample.rows_ = std::make_shared<const std::vector<size_t>>(std::move(rows));
  // A draw from a drawn sample records the undrawn one beneath it, so base() is never itself a
  // draw.
  sample.draw_ = std::make_shared<const Draw>(Draw{base.base(), std::move(group_sizes)});
  return sample;
}

size_t Sample::row_limit() const {
  if (empty()) return 0;
  // Drawn rows come in any order, so the last need not be the highest.
  return 1 + (is_drawn() ? std::ranges::max(*rows_) : (*this)[size_ - 1]);
}

bool Sample::Contains(size_t row) const {
  // The first test keeps the unsigned subtraction from wrapping.
  if (is_range()) return row >= first_ && row - first_ < size_;
  if (is_drawn()) return std::ranges::find(*rows_, row) != rows_->end();
  return std::ranges::binary_search(*rows_, row);
}

const Sample& Sample::base() const { return draw_ ? draw_->base : *this; }

const std::vector<size_t>& Sample::drawn_group_sizes() const {
  return draw_ ? draw_->group_sizes : kNoGroups;
}

template <class Keep>
Sample Sample::KeepingOf(const Keep& keep) const {
  // Each block of observations is counted, and then copied to its place, on all cores.
  const std::vector<Block> blocks = CutIntoBlocks(size_, kCheapGrain);
  // Each block's count goes one place up, so that the running sum turns counts 3, 0, 2 into 0, 3,
  // 3, 5: where each block starts, and the total last. The blocks write to separate places and
  // need no lock.
  std::vector<size_t> starts(blocks.size() + 1);
  ParallelFor(blocks.size(), [&](size_t b) {
    starts[b + 1] = std::count_if(keep.begin() + blocks[b].begin, keep.begin() + blocks[b].end,
                                  [](bool k) { return k; });
  });
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  if (starts.back() == size_) return *this;
  std::vector<size_t> rows(starts.back());
  ParallelFor(blocks.size(), [&](size_t b) {
    size_t to = starts[b];
    for (size_t i = blocks[b].begin; i < blocks[b].end; ++i) {
      if (keep[i]) rows[to++] = (*this)[i];
    }
  });
  // Drawn rows may repeat or be out of order, which OfRows does not allow.
  if (!is_drawn()) return OfRows(std::move(rows));
  return Drawn(base(), std::move(rows), RemainingGroupSizes(draw_->group_sizes, keep));
}

Sample Sample::Keeping(const std::vector<bool>& keep) const { return KeepingOf(keep); }

Sample Sample::Keeping(std::span<const unsigned char> keep) const { return KeepingOf(keep); }

SampleGuard::SampleGuard(Engine& engine) : current_(engine.sample()), saved_(current_) {}

// The other constructor saves the old sample first, before it is replaced here.
SampleGuard::SampleGuard(Engine& engine, Sample sample) : SampleGuard(engine) {
  current_ = std::move(sample);
}

SampleGuard::~SampleGuard() { current_ = std::move(saved_); }

std::optional<VariableId> MarkSample(Engine& engine, std::string_view name, const Sample& sample,
                                     double outside) {
  const std::optional<VariableId> marker = FindOrAddVariable(engine, name);
  if (!marker) return std::nullopt;
  // A marker is no data: it must not move the place where APPEND goes on.
  DataAreaState& data = engine.data();
  const size_t filled_rows = data.filled_rows();
  const size_t rows = std::max(filled_rows, sample.row_limit());
  // No row of the sample lies beyond rows, so a range of that length starts at row 0 and covers
  // them all. An empty sample is all zeros only if outside is 0.
  if (sample.is_range() && (sample.size() == rows || (sample.empty() && outside == 0.0))) {
    data.SetIndicator(*marker, rows, !sample.empty());
  } else {
    Vector marks(rows, outside);
    // A row drawn more than once is simply marked again.
    for (const size_t row : sample) marks[row] = 1.0;
    data.SetColumn(*marker, std::move(marks));
  }
  data.set_filled_rows(filled_rows);
  return marker;
}

void ResetSampleVariable(Engine& engine) {
  if (engine.run().skip_missing) MarkSample(engine, kSampleVariable, engine.sample());
}

}  // namespace rorode
