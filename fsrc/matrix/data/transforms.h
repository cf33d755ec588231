// The functions that rewrite the variables of a namelist: XMLT, INDX, XDEV, XSTD, XORN and PCOM.
#pragma once

#include <optional>
#include <string_view>

#include "matrix/data/moments.h"
#include "matrix/language/context.h"

namespace rorode::matrix {

// The new values of the variables over the current sample. Nothing has been stored yet.
struct Transformed {
  DataColumns values;
  // Of PCOM: each eigenvector with its share of the variation, above the eigenvalues and their sum.
  std::optional<Matrix> components;
};

struct Transform {
  std::string_view name;
  bool needs_arguments;
  Transformed (*compute)(Context& context, const DataColumns& x, std::string_view arguments);
};

// The transform that an expression calls; null if it calls none.
const Transform* FindTransform(std::string_view expression);

}  // namespace rorode::matrix
