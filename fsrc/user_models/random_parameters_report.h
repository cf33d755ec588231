// What RPMIN, RPMAX and RPNLSQ show besides the table of estimates: the regression's statistics,
// the blocks of the table, and the matrices of the random parameters.
#pragma once

#include <string>
#include <vector>

#include "estimation/gather_sample.h"
#include "estimation/results/model_report.h"
#include "user_models/random_parameters_likelihood.h"
#include "user_models/random_parameters_specification.h"

namespace rorode {

class Engine;

namespace random_parameters {

// -n/2 (ln(SSR/n) + 1 + ln 2 pi)
double NormalLikelihood(double n, double squares);

double TotalSquares(const EstimationSample& sample);

// The regression's statistics at the start values and at the estimates.
std::vector<std::string> RegressionNotes(const EstimationSample& sample, double start_squares,
                                         double estimated_squares, double log_likelihood,
                                         size_t parameters, size_t individuals);

// The shifts of the random parameters' means, and with correlations their correlation matrix.
void ShowRandomParameterMatrices(Engine& engine, const RandomSpecification& specification,
                                 VectorView theta, const RandomData& data);

// The headed blocks of the table of estimates.
std::vector<ParameterBlock> Blocks(const RandomSpecification& specification);

// The banner of simulated estimation, below the box.
void AddSimulationBanner(ModelReport& report, size_t random, const DrawPlan& plan);

}  // namespace random_parameters
}  // namespace rorode
