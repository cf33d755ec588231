// The values of a column that a reader writes whole, row by row.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>

#include "numerics/matrix.h"

namespace rorode {

// Growing it writes nothing, so that each page is first written where the row is read. Its room is
// a block of its own, or a run of one mapping that it shares with the other columns of a wide file
// (format::TakeRunsOnLargePages).
class ReadColumn {
 public:
  using value_type = double;

  ReadColumn() = default;
  ReadColumn(std::size_t count, double value) { resize(count, value); }
  ReadColumn(std::initializer_list<double> values);
  // Takes the vector's room as its own.
  explicit ReadColumn(UnsetVector values);
  ReadColumn(const ReadColumn& other);
  ReadColumn& operator=(const ReadColumn& other);
  ReadColumn(ReadColumn&& other) noexcept;
  ReadColumn& operator=(ReadColumn&& other) noexcept;
  ~ReadColumn() = default;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  double* data() { return values_; }
  const double* data() const { return values_; }
  double* begin() { return values_; }
  double* end() { return values_ + size_; }
  const double* begin() const { return values_; }
  const double* end() const { return values_ + size_; }
  double& operator[](std::size_t i) { return values_[i]; }
  double operator[](std::size_t i) const { return values_[i]; }

  void reserve(std::size_t count);
  // The rows added hold nothing until they are written.
  void resize(std::size_t count);
  void resize(std::size_t count, double value);
  void push_back(double value);

  // Moves the values to the room that `room` points to and owns, which holds `count` values, at
  // least size().
  void MoveTo(std::shared_ptr<void> room, std::size_t count);

  // The pages that lie wholly within the room beyond size() go back to the system, where a large
  // page took them in with the rows before. The room is kept, and reads as zeros.
  void GiveBackRoomUnused();

  // What owns the values, which lets go of them when the last copy of it goes.
  const std::shared_ptr<void>& owner() const { return owner_; }

 private:
  void Grow(std::size_t count);

  std::shared_ptr<void> owner_;
  double* values_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace rorode
