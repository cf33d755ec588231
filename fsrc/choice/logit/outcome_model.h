// The probabilities of a fitted multinomial or sequential logit, and the reports that they give.
#pragma once

#include <functional>

#include "choice/logit/logit_data.h"
#include "criteria/fit.h"

namespace rorode {

class OutcomeModel {
 public:
  // Takes a block of coefficients for each outcome but the first from the head of b.
  OutcomeModel(const ModelOptions& options, const LogitData& data, VectorView b);

  size_t outcome_count() const { return coefficients_.rows() + 1; }

  // Writes into `p`, which has a place for each outcome.
  void FillProbabilities(VectorView x, std::span<double> p) const;
  Vector Probabilities(VectorView x) const;
  // d ln P(j) / d x, with a row for each outcome j, where the probabilities are `p`.
  Matrix LogSlopes(VectorView x, VectorView p) const;

  // Calls visit(i, x, p) for the observations of a block, with their regressors and probabilities.
  template <class Visit>
  void ForEachObservation(const SeriesList& regressors, Block block, Visit visit) const {
    Vector x(regressors.size());
    Vector p(outcome_count());
    for (size_t i = block.begin; i < block.end; ++i) {
      for (size_t k = 0; k < x.size(); ++k) x[k] = regressors[k][i];
      FillProbabilities(x, p);
      visit(i, x, p);
    }
  }

 private:
  bool sequential_;
  Matrix coefficients_;
};

// The first of the outcomes that have the largest probability.
size_t LikeliestOutcome(VectorView p);

// Serves ;List, ;Keep=, ;Res= and ;Prob=, which keeps the probability of the observed outcome.
void ListLikeliestOutcomes(Engine& engine, const ModelOptions& options,
                           const std::function<Vector(VectorView x)>& probabilities);

// Serves ;Margin, and keeps PARTIALS and ELAST_ML. The fit has the coefficients and nothing else.
void ReportOutcomeEffects(Engine& engine, const ModelOptions& options, const LogitData& data,
                          const Fit& fit);

// Those effects, the table of predictions, the listing, and a variable for each probability.
void ReportOutcomeModel(Engine& engine, const ModelOptions& options, const LogitData& data,
                        const Fit& fit);

}  // namespace rorode
