// What the statements of one MATRIX command share, and a call of one of its functions.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/sample.h"
#include "common/term.h"
#include "numerics/matrix.h"

namespace rorode::matrix {

// The variables of an XCOR, which label its table.
struct CorrelatedVariables {
  Matrix correlations;
  TermList rows;
  TermList columns;
};

struct Context {
  Engine& engine;
  Sample sample;  // the current one, narrowed by FOR[...]
  bool has_for_prefix = false;

  // Of the statement in hand.
  std::optional<MatrixId> target;
  bool has_matrix_target = false;  // also when the matrix is new
  std::optional<CorrelatedVariables> correlated;
  int nesting = 0;
};

// A function that reads its own arguments: the text between its parentheses.
struct Function {
  std::string_view name;
  Matrix (*compute)(Context& context, std::string_view arguments);
};
using FunctionTable = std::span<const Function>;

// The members of a namelist, or a variable as a list of one.
std::optional<TermList> FindNamelist(Engine& engine, std::string_view word);
std::optional<TermList> FindNamelistOrVariable(Engine& engine, std::string_view word);
// Null when the word names no matrix.
const Matrix* FindMatrix(Engine& engine, std::string_view word);

}  // namespace rorode::matrix
