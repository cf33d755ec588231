// The fitted values, residuals and probabilities of the count models.
#pragma once

#include "count_survival/counts/count_fit.h"

namespace rorode {

// Where a model's variables come from, in the order of its parameters.
struct CountTerms {
  TermList rhs;
  DerivedRegressors derived;
  TermList others;
  std::optional<Term> indicator;
};

// ;List, ;Keep, ;Res and ;Prob. They describe the count before any censoring or truncation.
void ListCountPredictions(Engine& engine, const ModelOptions& options, const CountFit& fitted,
                          const CountTerms& terms);

// The same for a model whose ;List has a layout of its own.
struct ListedCount {
  size_t observation = 0;
  VectorView variables;
  CountCase observed;
  double mean = 0;
  double probability = 0;
};
struct OwnCountListing {
  std::vector<std::string> headings;
  std::function<std::string(const ListedCount&)> line;
};
void ListCountPredictions(Engine& engine, const ModelOptions& options, const CountFit& fitted,
                          const CountTerms& terms, const OwnCountListing& listing);

}  // namespace rorode
