// The numbers by which a project file refers to the terms of lists and models: 1 for ONE, v + 1 for
// variable v, 940 + i for row i of the matrix of the namelists' interactions, and 1000 + i for row
// i of the matrix of all other computed terms.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/term.h"

namespace rorode {

struct ProjectImage;

class TermCodes {
 public:
  // For writing.
  TermCodes(const DataAreaState& data, TermList interactions);
  // For reading: takes the two matrices out of the image. A faulty one is taken for empty.
  TermCodes(const DataAreaState& data, ProjectImage& image);

  // 0 if one of its variables has been deleted.
  std::int32_t Encode(const Term& term);
  std::vector<std::int32_t> Encode(const TermList& terms);
  // After the last term has been encoded.
  void AddCarriers(const DataAreaState& data, ProjectImage& image) const;

  std::optional<Term> Decode(double code) const;
  std::optional<TermList> Decode(const std::vector<std::int32_t>& codes) const;
  const TermList& interactions() const { return interactions_; }

 private:
  std::int32_t Position(VariableId variable) const;
  std::optional<VariableId> VariableAt(double position) const;
  std::optional<Term> ReadInteraction(VectorView row) const;
  std::optional<Term> ReadOtherTerm(VectorView row) const;

  std::vector<VariableId> variables_;
  TermList interactions_;
  TermList others_;
};

}  // namespace rorode
