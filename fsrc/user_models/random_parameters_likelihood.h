// The simulated likelihood of RPMIN, RPMAX and RPNLSQ: of each group, the mean over the draws of
// the product over its rows of the user's function, or of the regression's normal density.
#pragma once

#include <optional>

#include "estimation/criteria/criterion.h"
#include "estimation/criteria/series.h"
#include "estimation/gather_sample.h"
#include "expressions/user_functions/function_evaluator.h"
#include "numerics/parallel.h"
#include "numerics/random/draws.h"
#include "user_models/random_parameters_specification.h"

namespace rorode::random_parameters {
// ---- The simulated likelihood of a group: the mean over the draws of the product over its rows.

struct RandomData {
  EstimationSample sample;
  SeriesList variables;      // that the function reads
  SeriesList heterogeneity;  // at the first row of each group
  // RPNLSQ: the place of sigma, the last parameter; the dependent variable is lhs.
  std::optional<size_t> regression_scale;
};

class RandomParametersUserCriterion : public Criterion {
 public:
  RandomParametersUserCriterion(const UserFunctions& functions, const RandomData& data,
                                const RandomLayout& layout, const Draws& draws, double sign)
      : functions_(functions),
        data_(data),
        layout_(layout),
        draws_(draws),
        points_(draws.points()),
        sign_(sign) {}

  struct GroupValue {
    double log_likelihood = 0;
    Vector score;
  };

  // Of the regression: the sum over the rows of the square of the mean over the draws of y - f.
  double MeanResidualSquares(VectorView theta) const;

  CriterionValue Evaluate(VectorView theta, Curvature wanted) const override;

 private:
  struct Work;

  double RowDensity(Work& work, size_t i) const;
  Vector MeansOfGroup(VectorView theta, Block rows) const;
  void PlaceDraw(Work& work, VectorView theta, const Vector& mean, size_t r) const;
  void FillDraws(Work& work, size_t g) const;
  GroupValue Group(Work& work, VectorView theta, size_t g) const;
  const UserFunctions& functions_;
  const RandomData& data_;
  const RandomLayout& layout_;
  const Draws& draws_;
  size_t points_;
  double sign_;
};

}  // namespace rorode::random_parameters
