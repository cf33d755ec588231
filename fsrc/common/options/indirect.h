// A value kept on the heap, so that its owner's header needs only the name of its type.
#pragma once

#include <memory>

namespace rorode {

// Copies as a value does and passes constness on. The owner defines its special members where T is
// complete.
template <class T>
class Indirect {
 public:
  Indirect() : value_(std::make_unique<T>()) {}
  Indirect(const Indirect& other) : value_(std::make_unique<T>(*other)) {}
  Indirect& operator=(const Indirect& other) {
    *value_ = *other;
    return *this;
  }
  ~Indirect() = default;

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace rorode
