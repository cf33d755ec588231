// The simulated likelihood of RPMIN, RPMAX and RPNLSQ: of each group, the mean over the draws of
// the product over its rows of the user's function, or of the regression's normal density. It is
// the user's function as a model of a group's rows whose parameters are one constant index each,
// mixed over the draws of its random parameters.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "criteria/mixed_likelihood.h"
#include "estimation/criteria/criterion.h"
#include "estimation/criteria/series.h"
#include "estimation/gather_sample.h"
#include "expressions/user_functions/function_evaluator.h"
#include "numerics/random/draws.h"
#include "user_models/random_parameters_specification.h"

namespace rorode::random_parameters {

struct RandomData {
  EstimationSample sample;
  SeriesList variables;      // that the function reads
  SeriesList heterogeneity;  // at the first row of each group
  // RPNLSQ: the place of sigma, the last parameter; the dependent variable is lhs.
  std::optional<size_t> regression_scale;
};

class UserFunctionRows;

// sign times the simulated ln L, in the parameters of the layout: -1 for RPMAX and RPNLSQ, +1 for
// RPMIN, which minimises it. Its curvature is the sum of the outer products of the groups' scores.
class RandomParametersCriterion : public Criterion {
 public:
  RandomParametersCriterion(const UserFunctions& functions, const RandomData& data,
                            const RandomLayout& layout, Draws draws, double sign);
  ~RandomParametersCriterion() override;

  CriterionValue Evaluate(VectorView theta, Curvature wanted) const override;

  // Of the regression: the sum over the rows of the square of the mean over the draws of y - f.
  double MeanResidualSquares(VectorView theta) const;

 private:
  const RandomData& data_;
  std::shared_ptr<const UserFunctionRows> rows_;
  std::shared_ptr<const MixedLikelihood> mixed_;
  std::vector<size_t> places_;  // of each parameter of the mixture in the layout
  std::shared_ptr<const Likelihood> likelihood_;
  double sign_;
};

}  // namespace rorode::random_parameters
