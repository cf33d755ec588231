// Moment matrices of panel data, whose groups are consecutive observations.
#pragma once

#include <string_view>

#include "matrix/language/context.h"

namespace rorode::matrix {

// X'[1]Z, the moments about the means, and X'[se,g]Z. There g is a group size or a variable of
// group sizes; the sign s asks for moments within groups (-), between them (+) or about the means
// (*); and with a residual e the result is the sum over the groups of (X'e)(e'Z).
Matrix ComputePanelMoments(const Context& context, const TermList& left, std::string_view middle,
                           const TermList& right);

// XTXP and XTXI, over the groups of SETPANEL.
FunctionTable PanelFunctions();

}  // namespace rorode::matrix
