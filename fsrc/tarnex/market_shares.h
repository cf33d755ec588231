// BLPLOGIT: the random-parameters logit of the market shares of products (Berry, Levinsohn and
// Pakes, 1995), by GMM with instruments for the unobserved quality of each product.
#pragma once

#include "estimation/fitted_model.h"
#include "numerics/matrix.h"
#include "numerics/parallel.h"

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateMarketShareModel(Engine& engine, const ModelOptions& options);

// The shares of the products of a market, rows `market` of the attributes (those of fixed
// coefficients, then the random ones): the means over the draws of exp(u) / (1 + sum exp(u)), with
// u = xi + x'b + sum over the random attributes of s(k) v(r, k) x(k), theta holding b (the fixed
// coefficients and the means) and then s. With their Jacobian in xi, the mean of diag(P) - P P',
// if it is wanted.
struct MarketPrediction {
  Vector shares;
  SymmetricMatrix jacobian;
};
MarketPrediction PredictMarket(VectorView theta, const Matrix& attributes, const Matrix& draws,
                               Block market, VectorView quality, bool wants_jacobian);

// The recipe of the kind MarketShares: "P(j)", the share of each product, its quality held at the
// estimate's.
Predictions MarketSharePredictions(const ModelRecord& record, const SeriesList& inputs);

}  // namespace rorode
