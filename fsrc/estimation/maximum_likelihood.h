// Fitting a likelihood: from start values to estimates with their final covariance.
#pragma once

#include <optional>
#include <string_view>

#include "common/message_table.h"
#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "criteria/optimizer.h"
#include "estimation/restricted_start.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What is particular to a model.
struct FitRules {
  // Unless the user gave ;Alg. Newton's method becomes BHHH for a likelihood without a Hessian.
  std::optional<SearchMethod> method;
  // The matrix whose inverse is the covariance: by default the Hessian if the likelihood has one,
  // else the outer product of the scores. A Hessian that it lacks is found by differences.
  std::optional<Curvature> information;
  // A singular matrix ends the command, unless the model goes on with huge variances.
  bool tolerates_singular_information = false;
  // What a singular matrix is reported as.
  Message singular_information = Message::CovarianceSingular;
};

// Serves ;Start, ;Rst, ;CML, ;Alg, ;Maxit, the tolerances and ;Output; ;Robust, ;Choice based,
// ;Cluster and ;2Step; and LOGL_OBS. A failure is reported, sets EXITCODE and ends the command.
// To keep an option from one fit, pass a changed copy of the options.
Fit FitByMaximumLikelihood(Engine& engine, const ModelOptions& options,
                           const EstimationSample& sample, const Likelihood& likelihood,
                           Vector start, const FitRules& rules = {});

// The same, for an estimator that has called ParseParameterRestrictions itself.
Fit FitByMaximumLikelihood(Engine& engine, const ModelOptions& options,
                           const EstimationSample& sample, const Likelihood& likelihood,
                           const RestrictedStart& start, const FitRules& rules = {});

// A fit on the way to another, which heeds no option and prints and keeps nothing. By default by
// Newton's method if the likelihood has a Hessian, else by BFGS. Nothing if it fails.
std::optional<Fit> FitQuietly(Engine& engine, const Likelihood& likelihood,
                              const RestrictedStart& start, const FitRules& rules = {});
std::optional<Fit> FitQuietly(Engine& engine, const Likelihood& likelihood, Vector start,
                              const FitRules& rules = {});

// ;CKR=matrix: a matrix of the order of the estimates takes the place of their covariance. Any
// other leaves the estimated one, with a note. True if it was replaced.
bool ReplaceCovariance(Engine& engine, std::string_view matrix, Fit& fit);

}  // namespace rorode
