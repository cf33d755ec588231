// The steps in which a choice sample is gathered (GatherChoiceSample): the observed columns, the
// terms of the utilities set up, the situations read, and the units laid out. Only the files of
// the gathering include this.
#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/data_area.h"
#include "common/term.h"
#include "numerics/matrix.h"
#include "numerics/shared_column.h"
#include "tarnex/choice_sample.h"

namespace rorode::choice_steps {

enum class Kind { Choices, Counts, Shares, Ranks, BestWorst };

// A utility term with its columns found.
struct ResolvedTerm {
  size_t coefficient = 0;
  Term::Kind kind = Term::Kind::Variable;
  std::optional<SharedColumn> x;  // none for ONE
  std::optional<SharedColumn> z;
  double x_factor = 1;  // of a scaled variable
  double z_factor = 1;
  std::optional<size_t> box_cox;  // the number of a BCX(x) term, whose x is kept apart
};

// ---- The responses: what was observed of each row, and what tells the situations apart.

struct ObservedColumns {
  SharedColumn response;
  std::optional<SharedColumn> size;      // the rows of each situation: the second ;Lhs variable
  std::optional<SharedColumn> identity;  // the alternative of each row: the third, unless ONE
  std::optional<SharedColumn> weights;
  Kind kind = Kind::Choices;
};

// The ;Lhs variables and the weights over the current sample, and the kind of the responses: the
// one that the options name, else what the values of a long layout show.
ObservedColumns GatherObserved(Engine& engine, const ModelOptions& options, bool one_row);

// ---- Setting up the terms: the columns of the utilities' terms, and how a fitted model reads
// them again.

// The terms of each alternative's utility and of the nests, with their columns found, and the
// covariates of each situation.
struct ChoiceTerms {
  std::vector<std::vector<ResolvedTerm>> of_alternative;
  std::vector<ResolvedTerm> of_nests;      // in the order of UtilitySpecification::nest_terms
  std::vector<SharedColumn> of_situation;  // the covariates read at each situation's first row
  std::vector<bool> absent;                // left out of the choice set or of the test of IIA
  size_t box_cox_count = 0;
  // What a fitted model keeps to read the terms and the values of each situation again (all but
  // the situations' first rows, which the layout gives), unless a term is a group mean.
  ChoiceReading reading;
  bool readable = true;
};

// Each term's columns found once, its factor of ;SCALE and its number among the Box-Cox terms.
ChoiceTerms SetUpTerms(Engine& engine, const ChoiceSet& choices,
                       const UtilitySpecification& utilities, const DataScaling& scaling,
                       const TermList& situation_covariates);

// A term's value at a sample position, or the reason that it has none.
std::variant<double, SkipReason> TermValue(MissingValue missing, const ResolvedTerm& term,
                                           size_t position);

// -888 marks an attribute that the individual ignored: its coefficient counts for nothing in the
// situation, whose rows' attributes are a row of k for each. Returns the coefficients so ignored.
std::vector<size_t> ZeroIgnoredAttributes(std::span<double> attributes, size_t k);

// ---- Reading the situations: the rows of each, checked, and the values of those that can be used.

// The rows of the situations that can be used, as the layout holds them.
struct SituationRows {
  std::vector<size_t> sizes;           // the rows of each situation
  std::vector<uint16_t> alternatives;  // of each row
  Vector responses;                    // of each row
  Vector attributes;                   // of each row, a value for each coefficient
  Vector box_cox;                      // of each row, the untransformed x of each BCX(x) term
};

// The situations that can be used, and those skipped.
struct SituationsRead {
  SituationRows rows;
  std::vector<size_t> data_rows;  // of each row
  Vector nest_values;             // of each situation, a value for each term of the nests
  Vector situation_values;        // of each situation, a value for each covariate
  std::vector<size_t> ignored;    // situations in which each coefficient's attribute was ignored
  std::vector<IgnoredInSituation> ignored_attributes;  // in the order of the situations
  std::vector<size_t> first_positions;  // the sample position of each situation's first row
  Vector weights;                       // of each situation; 1 unweighted
  size_t situation_count = 0;           // those skipped too
  std::vector<SkippedSituation> skipped;
};

// Walks the current sample once, a situation at a time.
SituationsRead ReadSituations(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                              const UtilitySpecification& utilities,
                              const ObservedColumns& observed, const ChoiceTerms& terms);

}  // namespace rorode::choice_steps
