// A text that changes whenever any field of a plain struct does, at any depth.
#pragma once

#include <boost/preprocessor/repetition/enum_params.hpp>
#include <boost/preprocessor/repetition/repeat_from_to.hpp>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/term.h"

namespace rorode {

// Writes values one after another into a single text, a space after each, so that two objects can
// be compared by comparing strings. Add picks a way to write each value by its type, and
// containers, optionals and plain structs lead back through AddAll to their own elements or
// fields.
class Fingerprint {
 public:
  template <class... Values>
  static std::string Of(const Values&... values) {
    Fingerprint print;
    print.AddAll(values...);
    return print.text_.str();
  }

 private:
  struct Anything {
    template <class T>
    operator T() const;
  };

  // As many fields as the struct takes initializers.
  template <class T, class... Initializers>
  static constexpr size_t CountFields() {
    // Adds one initializer at a time until T refuses: a struct of two ints takes one and two but
    // not three, which gives 2.
    if constexpr (requires { T{Initializers{}..., Anything{}}; }) {
      return CountFields<T, Initializers..., Anything>();
    } else {
      return sizeof...(Initializers);
    }
  }

  template <class... Values>
  void AddAll(const Values&... values) {
    ((Add(values), text_ << ' '), ...);
  }

  void Add(const Term& term) { AddAll(term.kind, term.variable); }

  template <class T>
  void Add(const T& value) {
    if constexpr (std::is_enum_v<T>) {
      text_ << static_cast<long>(value);
    } else if constexpr (requires { text_ << value; }) {
      text_ << value;
    } else if constexpr (requires { value.has_value(); }) {
      // An empty optional adds no '+', which tells it from one that holds a value.
      if (value) AddAll('+', *value);
    } else if constexpr (requires { value.begin(); }) {
      for (const auto& element : value) AddAll(element);
    } else if constexpr (requires { *value; }) {
      Add(*value);
    } else if constexpr (std::is_aggregate_v<T>) {
      AddFields(value);
    }
  }

  template <class T>
  void AddFields(const T& value) {
#define RORODE_FIELDS(z, count, unused)                       \
  if constexpr (CountFields<T>() == count) {                  \
    const auto& [BOOST_PP_ENUM_PARAMS(count, field)] = value; \
    AddAll(BOOST_PP_ENUM_PARAMS(count, field));               \
  }
    // Tries counts 1 to 99; only the matching branch is instantiated, since a binding with another
    // number of names would not compile.
    BOOST_PP_REPEAT_FROM_TO(1, 100, RORODE_FIELDS, )
#undef RORODE_FIELDS
  }

  std::ostringstream text_;
};

}  // namespace rorode
