// Storage that its filler writes whole, so that growing it need not write zeros first.
#pragma once

#include <memory>
#include <utility>

namespace rorode::format {

// Growing a vector with this allocator leaves the new elements for the caller to write, in place
// of writing zeros over them first. A value given to resize() or to the constructor is written as
// usual.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  template <class U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

}  // namespace rorode::format
