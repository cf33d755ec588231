// Changes a setting until the end of the scope.
#pragma once

#include <type_traits>
#include <utility>

namespace rorode {

// const ScopedValue quiet(engine.run().warnings_off, true);
template <class T>
class [[nodiscard]] ScopedValue {
 public:
  ScopedValue(T& setting, std::type_identity_t<T> value)
      : setting_(setting), saved_(std::exchange(setting, std::move(value))) {}
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  ~ScopedValue() { setting_ = std::move(saved_); }

 private:
  T& setting_;
  T saved_;
};

}  // namespace rorode
