// The current sample: the data rows that commands work on, in order.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/handles.h"

namespace rorode {

class Engine;

// A value that is cheap to copy. `for (size_t row : sample)` visits its rows, and sample[i] is the
// row of observation i. The rows ascend unless the sample was drawn.
class Sample {
 public:
  Sample() = default;
  static Sample Range(std::size_t first, std::size_t count);
  // `rows` ascend and do not repeat.
  static Sample OfRows(std::vector<std::size_t> rows);
  // Rows drawn at random from `base`, in any order and perhaps repeated. A draw of whole panel
  // groups gives their sizes, in order.
  static Sample Drawn(const Sample& base, std::vector<std::size_t> rows,
                      std::vector<std::size_t> group_sizes = {});

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t operator[](std::size_t observation) const {
    return rows_ ? (*rows_)[observation] : first_ + observation;
  }
  bool is_range() const { return rows_ == nullptr; }
  // One more than the highest row.
  std::size_t row_limit() const;
  bool Contains(std::size_t row) const;

  bool is_drawn() const { return draw_ != nullptr; }
  // What a drawn sample was drawn from; any other sample is its own base.
  const Sample& base() const;
  // Empty unless panel groups were drawn.
  const std::vector<std::size_t>& drawn_group_sizes() const;

  // The observations whose row passes the test. A drawn sample stays drawn.
  template <class Test>
  Sample Where(Test keeps_row) const {
    std::vector<bool> keep(size_);
    for (std::size_t i = 0; i < size_; ++i) keep[i] = keeps_row((*this)[i]);
    return Keeping(keep);
  }
  // The observations i for which keep[i] is true, or not 0.
  Sample Keeping(const std::vector<bool>& keep) const;
  Sample Keeping(std::span<const unsigned char> keep) const;

  class Iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = std::size_t;
    using iterator_category = std::forward_iterator_tag;
    using pointer = void;
    using reference = std::size_t;

    Iterator() = default;
    Iterator(const Sample* sample, std::size_t i) : sample_(sample), i_(i) {}
    std::size_t operator*() const { return (*sample_)[i_]; }
    Iterator& operator++() { return ++i_, *this; }
    Iterator operator++(int) { return {sample_, i_++}; }
    bool operator==(const Iterator&) const = default;

   private:
    const Sample* sample_ = nullptr;
    std::size_t i_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size_}; }

 private:
  struct Draw;

  template <class Keep>
  Sample KeepingOf(const Keep& keep) const;

  std::size_t first_ = 0;
  std::size_t size_ = 0;
  std::shared_ptr<const std::vector<std::size_t>> rows_;  // none for a range
  std::shared_ptr<const Draw> draw_;
};

// Puts the current sample back at the end of the scope.
class [[nodiscard]] SampleGuard {
 public:
  explicit SampleGuard(Engine& engine);
  // Also makes `sample` the current one until then.
  SampleGuard(Engine& engine, Sample sample);
  SampleGuard(const SampleGuard&) = delete;
  SampleGuard& operator=(const SampleGuard&) = delete;
  ~SampleGuard();

  const Sample& saved() const { return saved_; }

 private:
  Sample& current_;
  Sample saved_;
};

// The variable that SKIP keeps. Its small letters put it out of the reach of commands.
inline constexpr std::string_view kSampleVariable = "sample";

// Sets the variable `name` to 1 in the rows of `sample` and to `outside` in the other rows that
// hold data. It is made if need be; with no room for it, nothing is done.
std::optional<VariableId> MarkSample(Engine& engine, std::string_view name, const Sample& sample,
                                     double outside = 0.0);

// Brings the variable of SKIP into line with the current sample. For commands that set the sample.
void ResetSampleVariable(Engine& engine);

}  // namespace rorode
