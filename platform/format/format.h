// Output through format strings such as "('Mean = ',F12.5,2X,A8)", interpreted at run time.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rorode::format {

// A format that cannot be parsed, or a value that its descriptor cannot take.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One item of an output list. A text is not owned.
using Value = std::variant<std::int64_t, double, std::string_view>;

// The records (lines) that `layout` makes of the values: at least one.
//
// Aw pads a shorter text on the right, as a name in a field of that width is padded, and cuts a
// longer one. An integer may be written with F, E, D or G, and a whole real with I. A number below
// 1 has its leading zero where that fits, and one that rounds to zero has no minus sign. The last
// record keeps the blanks of a closing nX, so that texts can be joined.
std::vector<std::string> WriteRecords(std::string_view layout, std::span<const Value> values);

// The same with a layout that was parsed once (format/layout.h).
class Layout;
std::vector<std::string> WriteRecords(const Layout& layout, std::span<const Value> values);

// Adds a number, a text, or every element of a range of them to an output list.
template <class Item>
void Append(std::vector<Value>& values, const Item& item) {
  if constexpr (std::same_as<Item, char>) {
    values.emplace_back(std::string_view(&item, 1));
  } else if constexpr (std::integral<Item>) {
    values.emplace_back(static_cast<std::int64_t>(item));
  } else if constexpr (std::floating_point<Item>) {
    values.emplace_back(static_cast<double>(item));
  } else if constexpr (std::convertible_to<const Item&, std::string_view>) {
    values.emplace_back(std::string_view(item));
  } else if constexpr (std::same_as<Item, Value>) {
    values.push_back(item);
  } else {
    for (const auto& element : item) Append(values, element);
  }
}

template <class... Items>
std::vector<std::string> Records(std::string_view layout, const Items&... items) {
  std::vector<Value> values;
  (Append(values, items), ...);
  return WriteRecords(layout, values);
}

// The first record: Text("(F8.3)", 1.5) is "   1.500".
template <class... Items>
std::string Text(std::string_view layout, const Items&... items) {
  return std::move(Records(layout, items...).front());
}

}  // namespace rorode::format
