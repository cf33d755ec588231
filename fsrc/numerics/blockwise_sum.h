// The sum of a column as ParallelSum adds it, for a pass of another purpose over the same rows to
// take as it goes.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

#include "numerics/parallel.h"

namespace rorode {

// The sum of `count` values by the blocks of ParallelSum with the default grain: each block row
// after row, and then the blocks' sums in order. Its pieces may come on any thread and in any order
// of the blocks, each piece after the part of its block added so far: the total is the same to the
// last bit as that of a loop over each block.
class BlockwiseSum {
 public:
  explicit BlockwiseSum(std::size_t count)
      : blocks_(CutIntoBlocks(count)), sums_(blocks_.size(), 0.0) {}

  // values[0], values[1], ... are those of the rows of `piece`, which lies within one block. Pieces
  // of different blocks may be added at once.
  void Add(Block piece, const double* values) {
    const std::size_t block = piece.begin / blocks_.front().size();
    assert(piece.begin >= blocks_[block].begin && piece.end <= blocks_[block].end);
    double sum = sums_[block];
    for (std::size_t i = 0; i < piece.size(); ++i) sum += values[i];
    sums_[block] = sum;
  }

  double Total() const {
    double total = 0.0;
    for (const double sum : sums_) total += sum;
    return total;
  }

  // The same sum of a whole column, in a pass of its own.
  static double Of(const double* values, std::size_t count) {
    BlockwiseSum sum(count);
    ParallelBlocks(count, [&](Block block) { sum.Add(block, values + block.begin); });
    return sum.Total();
  }

 private:
  std::vector<Block> blocks_;
  std::vector<double> sums_;
};

}  // namespace rorode
