// The base of the tables of variables, scalars, matrices and lists: named values in an order.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rorode {

template <class Id, class Value>
class NamedTable {
 public:
  std::size_t size() const { return order_.size(); }
  // In the order in which users see them.
  std::span<const Id> ids() const { return order_; }

  bool Contains(Id id) const { return Slot(id) < entries_.size() && entries_[Slot(id)]; }
  const std::string& name(Id id) const { return entry(id).name; }

  // The first with exactly this name, so a LOCAL name hides the user's. Names that a user typed go
  // through LookupName, which also knows the indexed forms.
  std::optional<Id> Find(std::string_view name) const {
    for (const Id id : order_) {
      if (entry(id).name == name) return id;
    }
    return std::nullopt;
  }

  // The place of `id` in ids().
  std::size_t position(Id id) const {
    std::size_t place = 0;
    while (order_.at(place) != id) ++place;
    return place;
  }

  void Rename(Id id, std::string_view name) { entry(id).name = name; }

  void SwapPlaces(Id a, Id b) { std::swap(order_[position(a)], order_[position(b)]); }

  void Remove(Id id) {
    order_.erase(order_.begin() + position(id));
    entries_[Slot(id)].reset();
  }

 protected:
  Id InsertAt(std::size_t place, std::string_view name, Value value) {
    const Id id{static_cast<std::underlying_type_t<Id>>(entries_.size())};
    entries_.emplace_back(Entry{std::string(name), std::move(value)});
    order_.insert(order_.begin() + place, id);
    return id;
  }
  Id Append(std::string_view name, Value value) { return InsertAt(size(), name, std::move(value)); }

  Value& stored(Id id) { return entry(id).value; }
  const Value& stored(Id id) const { return entry(id).value; }

 private:
  struct Entry {
    std::string name;
    Value value;
  };

  static std::size_t Slot(Id id) { return static_cast<std::size_t>(id); }
  Entry& entry(Id id) { return entries_.at(Slot(id)).value(); }
  const Entry& entry(Id id) const { return entries_.at(Slot(id)).value(); }

  std::deque<std::optional<Entry>> entries_;  // by handle; a deque, so that references stay valid
  std::vector<Id> order_;
};

}  // namespace rorode
