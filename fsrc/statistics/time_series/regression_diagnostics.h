// Looking at a fitted linear regression: its residuals, and the stability of its coefficients.
#pragma once

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// ;Plot or ;Plot(variable), with lines at zero and at two standard deviations either side.
void PlotRegressionResiduals(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, VectorView coefficients,
                             const SymmetricMatrix& covariance, double s);

// The CUSUM and CUSUM of squares tests of Brown, Durbin and Evans (1975), with their plot.
void ComputeCusumTests(Engine& engine, const ModelOptions& options, const EstimationSample& sample);

}  // namespace rorode
