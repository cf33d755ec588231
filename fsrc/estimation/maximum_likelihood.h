// Fitting a likelihood: from start values to estimates with their final covariance.
#pragma once

#include <optional>
#include <string_view>

#include "common/message_table.h"
#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "criteria/optimizer.h"
#include "estimation/fit_request.h"
#include "estimation/restricted_start.h"

namespace rorode {

class Engine;

// The fit that the request asks for: from ;Start, ;Rst, ;CML, ;Alg, ;Maxit, the tolerances and
// ;Output, with the covariance of ;Robust, ;Choice based, ;2Step and the sample's clusters, and
// LOGL_OBS. A failure is reported and ends the command, with its exit status.
Fit FitByMaximumLikelihood(Engine& engine, const FitRequest& request,
                           const EstimationSample& sample, const Likelihood& likelihood,
                           Vector start);

// The same, for an estimator that has called ParseParameterRestrictions itself.
Fit FitByMaximumLikelihood(Engine& engine, const FitRequest& request,
                           const EstimationSample& sample, const Likelihood& likelihood,
                           const RestrictedStart& start);

// The covariance that FitByMaximumLikelihood gives where its search ends at `estimates`, as for a
// model whose estimate is known without one: the inverse of the information that the request asks
// for, with the sandwich of ;Robust or the sample's clusters. Nothing if the information has no
// inverse.
std::optional<Fit> CovarianceAt(Engine& engine, const CovarianceRequest& request,
                                const EstimationSample& sample, const Likelihood& likelihood,
                                Vector estimates);

// What stands in for a covariance whose information matrix has no inverse, as the request says: a
// failure that ends the command, or huge variances, with its messages or (singular_left_to_model)
// without them.
SymmetricMatrix StandInCovariance(Engine& engine, size_t order, const CovarianceRequest& request);

// A fit on the way to another, which prints and keeps nothing, and reads of the request only the
// search and the information matrix. Nothing if it fails.
std::optional<Fit> FitQuietly(Engine& engine, const Likelihood& likelihood,
                              const RestrictedStart& start, const FitRequest& request = {});
std::optional<Fit> FitQuietly(Engine& engine, const Likelihood& likelihood, Vector start,
                              const FitRequest& request = {});

// ;CKR=matrix: a matrix of the order of the estimates takes the place of their covariance. Any
// other leaves the estimated one, with a note. True if it was replaced.
bool ReplaceCovariance(Engine& engine, std::string_view matrix, Fit& fit);

}  // namespace rorode
