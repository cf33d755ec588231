// The steps of RPMIN, RPMAX and RPNLSQ around the optimization: the regression's scale before,
// and after it the spreads made positive and the standard deviations of correlated parameters.
#pragma once

#include <vector>

#include "estimation/results/estimates_table.h"
#include "user_models/random_parameters_likelihood.h"
#include "user_models/random_parameters_specification.h"

namespace rorode {

class Engine;

namespace random_parameters {

// RPNLSQ: adds Sigma to the specification, started from the residuals at the start values, and
// returns their sum of squares.
double AddRegressionScale(Engine& engine, const UserFunctions& functions, RandomData& data,
                          RandomSpecification& specification);

// A spread is reported positive; with correlations, the coefficients of its draw in the later
// parameters (its column of the triangle) change sign too.
void MakeSpreadsPositive(const RandomLayout& layout, Vector& theta, SymmetricMatrix& covariance);

// With correlations, appends the standard deviation of each random parameter and its variance.
std::vector<ParameterName> AddStandardDeviations(const RandomSpecification& specification,
                                                 Vector& theta, SymmetricMatrix& covariance);

}  // namespace random_parameters
}  // namespace rorode
