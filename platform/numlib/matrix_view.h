// A matrix as this layer takes it.
#pragma once

#include <cstddef>
#include <span>

namespace rorode::numlib {

struct MatrixView {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::span<const double> elements;  // row by row
};

}  // namespace rorode::numlib
