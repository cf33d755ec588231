// Gauss-Newton iterations of least squares and of quadratic forms in moments, with
// Levenberg-Marquardt damping wherever a full step would raise the criterion.
#pragma once

#include "criteria/criterion.h"

namespace rorode {

class Engine;
struct EstimationSettings;

enum class GaussNewtonEnding { Converged, IterationLimit, Failed };

struct GaussNewtonResult {
  GaussNewtonEnding ending = GaussNewtonEnding::Failed;
  Vector b;
  size_t iterations = 0;
};

// The criterion's curvature of the outer product is that of Gauss and Newton. Failed means that the
// function could not be computed at the start, or that no step lowers the criterion far from its
// minimum.
GaussNewtonResult RunGaussNewton(Engine& engine, const Criterion& criterion, Vector b,
                                 const EstimationSettings& settings);

}  // namespace rorode
