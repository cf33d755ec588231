// Data of choices among alternatives: the rows of a situation are the alternatives present in it,
// and an individual holds consecutive situations.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "criteria/group_layout.h"
#include "numerics/matrix.h"

namespace rorode {

struct ChoiceLayout {
  GroupLayout situations;             // the rows of each situation
  GroupLayout individuals;            // the situations of each individual
  std::vector<uint16_t> alternative;  // of each row, from 0
  size_t alternative_count = 0;

  size_t situation_count() const { return situations.size(); }
  size_t row_count() const { return alternative.size(); }
  // The number of alternatives present in a situation.
  size_t present(size_t situation) const { return situations[situation].size(); }
};

// What was observed of each row. Individual choices, counts and shares are amounts of choosers.
struct Choices {
  Vector chosen;  // 1 for the alternative chosen, else 0
};
struct Counts {
  Vector counts;  // whole numbers of choosers
};
struct Shares {
  Vector shares;  // proportions, which add up to 1 in a situation
};
// Rank 1 is the best. The alternatives that share the largest rank of a situation are a last group,
// whose order is not observed.
struct Ranks {
  Vector ranks;
};
enum class BestWorstSequence { Simultaneous, BestFirst, WorstFirst };
// 1 for the best alternative, 2 or more for the worst, 0 for the others.
struct BestWorst {
  Vector codes;
  BestWorstSequence sequence = BestWorstSequence::Simultaneous;
};
using Responses = std::variant<Choices, Counts, Shares, Ranks, BestWorst>;

// The amount of choosers of each row, for the kinds that have one.
std::span<const double> AmountsOf(const Responses& responses);
bool IsIndividualChoice(const Responses& responses);

// A situation as the models see it: the utility of each of its rows.
struct ChoiceData {
  ChoiceLayout layout;
  Matrix attributes;  // a row for each row of the layout, a column for each coefficient
  // Of UtilityForm::BoxCox: the terms that enter by their Box-Cox transform (x^lambda - 1) /
  // lambda, with a coefficient, whose attribute is of zeros, as lambda. Each adds its transformed
  // value to its coefficient's attribute, which holds the sum of the cell's other terms.
  struct BoxCoxTerms {
    std::vector<size_t> coefficient;    // of each term
    std::vector<size_t> lambda;         // the coefficient that is each term's lambda
    std::vector<uint16_t> alternative;  // whose utility the term is in
    Matrix values;                      // untransformed: a row for each row, a column for each term
  } box_cox;
  Responses responses;
  // Population share over sample share of each alternative (choice-based samples); empty: none.
  Vector alternative_weights;
  // Of UtilityForm::RandomRegret: minus the regret of a row is held at -largest_regret at least,
  // the largest utility of ;Umax, where it no longer moves with the coefficients.
  double largest_regret = HUGE_VAL;
};

}  // namespace rorode
