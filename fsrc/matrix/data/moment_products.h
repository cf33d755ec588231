// Operands that may be variables, and their products X'Z, X'[w]Z and X'<w>Z.
#pragma once

#include <optional>

#include "matrix/language/context.h"

namespace rorode::matrix {

// Variables stay in the data until their values are needed, so X'X has no limit on its rows.
struct Operand {
  enum class Kind {
    Unknown,  // a word that names nothing
    Matrix,
    Scalar,    // a number or a named scalar, held as a 1 x 1 matrix
    Unit,      // "1", which in a product is a column of ones
    Variable,  // also a namelist of one member
    Namelist,
  };

  Kind kind = Kind::Unknown;
  Matrix value;
  TermList terms;

  static Operand Of(Matrix value) { return {Kind::Matrix, std::move(value)}; }
  bool is_data() const { return !terms.empty(); }
};

// Data become one row for each complete observation.
Matrix Materialise(const Context& context, const Operand& operand);

struct Middle {
  Operand operand;
  bool inverted = false;  // <w>
  bool squared = false;   // [w^2]
};

// Rows with a missing value are left out, with a warning.
Matrix MomentProduct(const Context& context, const Operand& left,
                     const std::optional<Middle>& middle, const Operand& right);

}  // namespace rorode::matrix
