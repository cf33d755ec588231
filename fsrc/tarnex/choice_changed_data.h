// The data of a choice model's situations with some variables changed, read again as the model
// read them: the scenarios and the effects of the steps after a fit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "likelihoods/situations/choice_situations.h"
#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;

class ChangeableData {
 public:
  // Fails, with its message, where the sample cannot be read again (a term is a group mean, or
  // the data changed since they were read). `step` names what needs it.
  ChangeableData(Engine& engine, const ChoiceSample& sample, std::string_view step);

  // The variables that the utilities read, and their values at each row of the layout.
  const std::vector<VariableId>& variables() const { return variables_; }
  const std::vector<Vector>& values() const { return values_; }
  std::optional<size_t> IndexOf(VariableId variable) const;
  // Whether a term of the utility of the alternative reads the variable of `index`.
  bool Enters(size_t index, size_t alternative) const;

  // The coefficients, each with its factor, of the terms by which the variable of `index` enters
  // the utility of the alternative as it stands; none if a term reads it otherwise (its logarithm,
  // a product, a transform).
  struct LinearEntry {
    size_t coefficient = 0;
    double factor = 1;
  };
  std::optional<std::vector<LinearEntry>> LinearEntries(size_t index, size_t alternative) const;

  // The sample's data with the attributes read from `values`, which are in the order of
  // variables(); nothing if a value cannot be read (the logarithm of one that is not positive).
  std::optional<ChoiceData> DataWith(const std::vector<Vector>& values) const;

  // Whether the model reads the variable of `index` once of each situation: in a term of the
  // utility of a nest, or as a covariate of the scales, of the class probabilities or of the
  // random parameters.
  bool ReadOnce(size_t index) const;
  // Those values of each situation read again from `values` (at the rows of the layout). A
  // covariate is read at the situation's first data row, which takes its changed value where it is
  // a row of the layout. None if a value cannot be read.
  std::optional<SituationValues> SituationValuesWith(const std::vector<Vector>& values) const;

 private:
  const ChoiceSample& sample_;
  const ChoiceReading* reading_ = nullptr;
  std::vector<VariableId> variables_;
  std::vector<Vector> values_;
  // Of each input, its value at the first data row of each situation; and of each situation the
  // row of the layout at that data row, if there is one.
  std::vector<Vector> first_values_;
  std::vector<std::optional<size_t>> first_layout_rows_;
};

// The data of a choice among the alternatives that `listed` marks: the rows of the others are left
// out of every situation. A situation that holds none of them keeps its first row, so that each
// individual keeps its situations (and a mixed model the draws of each); its probabilities are not
// among the listed. `rows` receives the row of `data` of each row kept.
ChoiceData AmongAlternatives(const ChoiceData& data, const std::vector<bool>& listed,
                             std::vector<size_t>& rows);

// The data whose situation s holds the rows of situation source[s] of `data`, in their order;
// `rows` receives the row of `data` of each row.
ChoiceData WithRowsOfSituations(const ChoiceData& data, const std::vector<size_t>& source,
                                std::vector<size_t>& rows);

// The alternatives that a list of names gives, "AUTO,BUS", from 0; the first unknown name if
// there is one.
struct NamedAlternatives {
  std::vector<size_t> alternatives;
  std::optional<std::string> unknown;
};
NamedAlternatives FindAlternatives(const ChoiceSet& choices, std::string_view names);

}  // namespace rorode
