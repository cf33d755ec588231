/*
 * Holds a column's values in one block whose owner is type-erased, so that a plain array, a vector
 * or a run of a shared mapping can stand behind the same pointer. Growth goes through Grow,
 * reserve and MoveTo, and MoveTo is where values change rooms. Pointers into the column hold only
 * until then.
 */
#include "common/read_column.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "format/pages.h"

namespace rorode {

ReadColumn::ReadColumn(std::initializer_list<double> values) {
  reserve(values.size());
  std::ranges::copy(values, values_);
  size_ = values.size();
}

ReadColumn::ReadColumn(UnsetVector values) : size_(values.size()), capacity_(values.capacity()) {
  // Moving a vector hands over its buffer, so the pointer is taken from the moved one. The
  // shared_ptr still destroys it as an UnsetVector after its type is erased to void.
  auto kept = std::make_shared<UnsetVector>(std::move(values));
  values_ = kept->data();
  owner_ = std::move(kept);
}

ReadColumn::ReadColumn(const ReadColumn& other) {
  // Room is made for the rows alone; the spare capacity of the other column is not copied.
  reserve(other.size_);
  std::copy(other.begin(), other.end(), values_);
  size_ = other.size_;
}

ReadColumn& ReadColumn::operator=(const ReadColumn& other) {
  if (this != &other) *this = ReadColumn(other);
  return *this;
}

ReadColumn::ReadColumn(ReadColumn&& other) noexcept
    : owner_(std::move(other.owner_)),
      values_(std::exchange(other.values_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ReadColumn& ReadColumn::operator=(ReadColumn&& other) noexcept {
  owner_ = std::move(other.owner_);
  values_ = std::exchange(other.values_, nullptr);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

void ReadColumn::reserve(std::size_t count) {
  if (count <= capacity_) return;
  // Left unset, as the values are written after.
  const std::shared_ptr<double[]> room(new double[count]);
  MoveTo(room, count);
}

void ReadColumn::MoveTo(std::shared_ptr<void> room, std::size_t count) {
  assert(count >= size_);
  double* const values = static_cast<double*>(room.get());
  // The copy comes before owner_ is replaced, as that may free the old room.
  std::copy(begin(), end(), values);
  owner_ = std::move(room);
  values_ = values;
  capacity_ = count;
}

// As a vector grows: to twice its size at least, so that a column pushed row by row is copied
// only a few times.
void ReadColumn::Grow(std::size_t count) {
  // A full column of 100 rows that gets one more asks for max(101, 200) = 200.
  if (count > capacity_) reserve(std::max(count, 2 * size_));
}

void ReadColumn::resize(std::size_t count) {
  Grow(count);
  size_ = count;
}

void ReadColumn::resize(std::size_t count, double value) {
  Grow(count);
  if (count > size_) std::fill(values_ + size_, values_ + count, value);
  size_ = count;
}

void ReadColumn::GiveBackRoomUnused() {
  format::GiveBackPages(values_ + size_, (capacity_ - size_) * sizeof(double));
}

void ReadColumn::push_back(double value) {
  Grow(size_ + 1);
  values_[size_++] = value;
}

}  // namespace rorode
