// Simulated moments of the inefficiency in the normal-gamma stochastic frontier (Greene, 2003).
#pragma once

#include "numerics/matrix.h"

namespace rorode {

struct GammaFrontierPoint {
  double residual;
  double sign;   // +1 for a production frontier, -1 for a cost frontier
  double shape;  // P
  double theta;
  double sigma;  // of the noise
};

// q is normal with the mean -(sign * residual + sigma² theta) and the standard deviation sigma, and
// is truncated to q > 0.
struct SimulatedMoments {
  double moment = 0.0;       // h = E[q^(P - 1)]
  double next_moment = 0.0;  // E[q^P]
  // The slopes of ln h.
  double shape_slope = 0.0;
  double residual_slope = 0.0;
  double sigma_slope = 0.0;
  double theta_slope = 0.0;
};

SimulatedMoments AverageOverSimulationDraws(const GammaFrontierPoint& point, VectorView uniforms);

}  // namespace rorode
