// Compiles the right sides of the statements of one CREATE command.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/term.h"
#include "expressions/language/formula.h"
#include "expressions/language/frame.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct Function;

// Where the pass is. Both count from 1.
struct Position {
  double row;
  double observation;
};

// The arguments of QFR, MVN and MVD.
struct ListAndSquare {
  std::vector<Register> members;
  const Matrix* matrix;
};

class CreateCompiler : public FormulaCompiler {
 public:
  // Variables that are made after this have no values until the pass.
  CreateCompiler(Engine& engine, Frame& frame);

  // Reports what is wrong with the text, and then fails.
  Formula CompileRightSide(std::string_view text);

  // ---- For the functions that compile their own calls.

  Engine& engine() const { return engine_; }

  // What an argument names; nothing, or null, if it is anything else.
  std::optional<VariableId> FindVariableWithData(const Node& argument) const;
  const TermList* FindNamelist(const Node& argument) const;
  const Matrix* FindMatrix(const Node& argument) const;

  Register EmitTerm(const Term& term) { return NoteDataRead(frame_.OfTerm(term)); }
  std::vector<Register> EmitTerms(const TermList& terms);
  // Nothing unless the call's arguments are a namelist and a matrix. Fails if their sizes differ.
  std::optional<ListAndSquare> EmitListAndSquare(const Node& call);
  // Gives this fault in every row.
  Register EmitFault(Fault fault);
  // A function of the call's arguments and of where the pass is.
  Register EmitOfPosition(const Node& call,
                          std::function<Outcome(const Arguments&, Position)> function);
  // Reads values that have been computed for the observations of the sample.
  Register EmitComputed(VectorView values);

 private:
  Register EmitWord(std::string_view word) override;
  Register EmitCall(const Node& call) override;

  Register EmitShifted(std::string_view word);
  Register EmitListProduct(std::string_view word);
  std::vector<Register> EmitListOperand(std::string_view name);
  Register EmitFunctionCall(const Function& function, const Node& call);
  std::optional<std::vector<Register>> EmitArguments(const Function& function, const Node& call);
  bool IsList(const Node& argument) const;
  // Error 768, and a line that names the word that is unknown, if there is one.
  [[noreturn]] void FailToBreakDown(std::string_view unknown = {}) const;

  Engine& engine_;
  Frame& frame_;
  std::vector<VariableId> with_data_;
  size_t subexpressions_ = 0;
};

}  // namespace rorode
