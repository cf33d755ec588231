// The data of a choice model, gathered once: a dense layout of the situations that can be used,
// the attributes that multiply each coefficient, the responses, weights and clusters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/term.h"
#include "criteria/estimation_sample.h"
#include "estimation/fitted_model.h"
#include "likelihoods/situations/choice_situations.h"
#include "tarnex/choice_messages.h"
#include "tarnex/choice_set.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// A coefficient whose attribute the individual ignored, -888, in a situation used.
struct IgnoredInSituation {
  size_t situation = 0;
  size_t coefficient = 0;
};

struct SkippedSituation {
  size_t number = 0;  // from 1
  size_t row = 0;     // the data row of its first alternative, from 1
  SkipReason reason = SkipReason::None;
  std::vector<size_t> rows;  // its data rows, from 0
};

// How the attributes of the situations are read from the data, which a fitted model keeps to read
// them again: the variables that the utilities' terms read, and the terms; and how the values of
// each situation are read, a column for each term of the nests (ChoiceSample::nest_values) and then
// for each variable of its first row (ChoiceSample::situation_covariates).
struct ChoiceReading {
  TermList inputs;
  StoredUtilityTerms terms;
  StoredSituationValues situation_values;
  size_t nest_term_count = 0;
};

// The values that a model reads once of each situation, a row for each: those of the terms of the
// utilities of the nests and those of its covariates (ChoiceSample::nest_values and
// situation_covariates).
struct SituationValues {
  Matrix nests;
  Matrix covariates;
};

struct ChoiceSample {
  ChoiceData data;
  // An observation for each situation that is used, standing at its first data row, with its
  // weight, its individual as a group and its cluster.
  EstimationSample units;
  std::vector<size_t> rows;    // the data row of each row of the layout
  size_t situation_count = 0;  // those skipped too
  std::vector<SkippedSituation> skipped;
  // For each coefficient, the situations in which an attribute it multiplies was -888, ignored.
  std::vector<size_t> ignored;
  // Each coefficient so ignored in a situation used, in the order of the situations.
  std::vector<IgnoredInSituation> ignored_attributes;
  // The value of each term of the utilities of the nests (UtilitySpecification::nest_terms) in
  // each situation used.
  Matrix nest_values;
  // The variables that a model reads of each situation, at its first row: a row for each situation.
  Matrix situation_covariates;
  // None where a term is a group mean, which is of the sample, or where the data were changed after
  // they were read.
  std::optional<ChoiceReading> reading;
  std::string response_name;
  bool one_row = false;
  bool variable_sets = false;  // a choice-set size variable is given
  bool weighted = false;

  size_t used() const { return data.layout.situation_count(); }
};

// ;SCALE(list)[choices]=...: the listed variables times a factor, in the rows of the listed
// alternatives (all when none are listed).
struct DataScaling {
  std::vector<VariableId> variables;
  std::vector<bool> alternatives;  // empty: all
  double factor = 1;
};

// Walks the current sample once. Rows of alternatives left out of the choice set or out of the test
// of IIA are not present; a situation that cannot be used is skipped for its first reason. None
// usable ends the command.
ChoiceSample GatherChoiceSample(Engine& engine, const ModelOptions& options,
                                const ChoiceSet& choices, const UtilitySpecification& utilities,
                                const DataScaling& scaling = {},
                                const TermList& situation_covariates = {});

// The values of the columns of `sample.situation_covariates` from `first` on at the first situation
// of each individual: a row for each individual.
Matrix ValuesOfIndividuals(const ChoiceSample& sample, size_t first, size_t count);
// Those of `covariates`, values of the situations of `layout` as situation_covariates.
Matrix ValuesOfIndividuals(const ChoiceLayout& layout, const Matrix& covariates, size_t first,
                           size_t count);

// The attributes of the rows of a layout, and the untransformed values of its Box-Cox terms (a
// column for each, in the order of the terms), read again as GatherChoiceSample read them: `inputs`
// are the series of the variables that the terms read, at each row of the layout (and after those,
// at other rows that ReadSituationValuesAgain reads). None if a value
// cannot be read now (a missing value, the logarithm of one that is not positive) or the numbers of
// the terms do not fit.
struct ReadAttributes {
  Matrix attributes;
  Matrix box_cox;
};
std::optional<ReadAttributes> ReadAttributesAgain(const StoredUtilityTerms& terms,
                                                  const ChoiceLayout& layout,
                                                  const SeriesList& inputs);

// The values of each situation of a layout, a column for each of `values`, read again as
// GatherChoiceSample read them: `inputs` are the series of the variables that they read, at each
// row of the layout and then at the first data row of each situation. None if a value cannot be
// read now or the numbers do not fit.
std::optional<Matrix> ReadSituationValuesAgain(const StoredSituationValues& values,
                                               const ChoiceLayout& layout, const SeriesList& inputs,
                                               double missing_code);

// The largest value of the choice-set size variable (the second ;Lhs variable) in the sample.
std::optional<double> LargestChoiceSetSize(Engine& engine, const ModelOptions& options);

// The coefficients whose attributes some individuals ignored.
void ReportIgnoredAttributes(Engine& engine, const UtilitySpecification& utilities,
                             const ChoiceSample& sample);

// The box and the lines of ;CheckData, or the warning that situations were skipped.
void ReportSkippedSituations(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample);

// Rank data run 1, 2, ... with ties only at the largest rank; best and worst are one 1 and one code
// of 2 or more. A situation that breaks the rule ends the command.
void CheckRanks(Engine& engine, const ChoiceSample& sample);

}  // namespace rorode
