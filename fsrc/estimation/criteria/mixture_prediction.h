// What a mixture predicts: the prediction of its model averaged over the mixing distribution, as a
// function of all the parameters of the mixed likelihood, so that its effects have delta-method
// covariances like any other.
#pragma once

#include "criteria/index_prediction.h"
#include "criteria/mixed_likelihood.h"

namespace rorode {

// E over v of prediction(indexes + s v), over the points of `points` (a quadrature rule, or the
// draws of one unit) for effects that enter indexes of the model (random coefficients without a
// regressor, of the linear form, uncorrelated and without shifters). The parameters are those of
// the prediction and then the loadings, as in the MixedLikelihood of the same mixing.
IndexPrediction AverageOverPoints(IndexPrediction prediction, const Draws& points,
                                  const Mixing& mixing);

// sum over j of pi(j | z) prediction(b(j)): the parameters are J blocks of the prediction's, then J
// blocks of coefficients of the class variables, as in the LatentClassLikelihood.
IndexPrediction AverageOverClasses(IndexPrediction prediction, size_t classes,
                                   SeriesList class_variables);

}  // namespace rorode
