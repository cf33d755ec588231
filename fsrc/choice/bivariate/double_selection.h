// SELECT after BIVARIATE;Hold: a regression on a sample that two probit rules have selected.
#pragma once

#include "estimation/fitted_model.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The recipe of BivariateSelection: E[y | x, the two choices at the values that select] =
// x'b + t(a) lambda(a) + t(b) lambda(b), where lambda is the slope of ln P(the two choices) in each
// probit's index, at the held bivariate probit's coefficients. It predicts the rows whose two
// choices take those values, and no others.
Predictions BivariateSelectionPredictions(const ModelRecord& record, const SeriesList& inputs);

// The held equation must be a bivariate probit.
void EstimateProbitSelectionModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
