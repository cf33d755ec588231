// Robust covariance matrices V M V, for least squares and for likelihoods alike.
//
// The score of observation i is e_i x_i. For least squares V = (X'WX)^-1, x holds the regressors
// and e the weighted residuals. For a likelihood x holds the scores and e the weights. An empty e
// stands for ones.
#pragma once

#include "criteria/group_layout.h"
#include "criteria/series.h"

namespace rorode {

SymmetricMatrix Sandwich(const SymmetricMatrix& bread, const SymmetricMatrix& meat);

// White (1980): the sum of e_i^2 x_i x_i'.
SymmetricMatrix WhiteMeat(const SeriesList& x, VectorView e);

// Newey and West (1987): adds the autocovariances of the scores with weights 1 - l / (lags + 1).
SymmetricMatrix NeweyWestMeat(const SeriesList& x, VectorView e, size_t lags);

// The outer product of the clusters' total scores, centred within strata, times n/(n - 1) for a
// stratum of n clusters, its population factor, and (N - 1)/(N - K) unless that is turned off.
SymmetricMatrix ClusterMeat(const SeriesList& x, VectorView e, const ClusterLayout& clusters,
                            bool sample_size_correction = true);

}  // namespace rorode
