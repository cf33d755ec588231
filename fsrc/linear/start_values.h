// The simple fits from which other models start: least squares, and one equation by Newton's
// method. Each is of the sample's y on its x; see EstimationSample::WithEquation and Select.
#pragma once

#include <string>

#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "estimation/least_squares_fit.h"

namespace rorode {

struct ModelOptions;

// The box and the table of a preliminary regression, as ;OLS shows them.
void PrintLeastSquares(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       const LeastSquaresFit& fit, std::string title);

enum class EquationFamily {
  Poisson,
  Logit,
  Probit,
  ComplementaryLogLog,
  Exponential,
  Binomial,
  Power,
  Geometric,
  Rayleigh,
  FractionalProbit,
  Linear,
};

struct SingleEquation {
  EquationFamily family = EquationFamily::Poisson;
  Series size;  // The exposure of a Poisson model, if any, or the trials of a binomial one.
};

// 1 where y is above the threshold and 0 elsewhere: the outcome of an auxiliary binary equation.
Series IndicatorAbove(const Series& y, double threshold);

// Prints nothing and heeds no option. Observations with missing values are left out. Ends the
// command, with the reason, if the equation cannot be fitted.
Fit FitSingleEquationModel(Engine& engine, const EstimationSample& sample,
                           const SingleEquation& equation);

// The same, and shows the results as start values.
Fit FitAndPrintSingleEquation(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, const SingleEquation& equation);

// ln L of the same family with only a constant.
double ConstantOnlyLogLikelihood(Engine& engine, const EstimationSample& sample,
                                 const SingleEquation& equation);

}  // namespace rorode
