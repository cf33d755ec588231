// Gauss-Newton iterations of least squares and of quadratic forms in moments, with
// Levenberg-Marquardt damping wherever a full step would raise the criterion.
#pragma once

#include <functional>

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

// Of least squares: the second derivative of the residuals along a direction v, carried through
// their derivatives, J'r''(v); empty where it cannot be computed. A damped step then adds the
// geodesic acceleration that it implies (Transtrum and Sethna), and so follows a curved valley of
// the sum of squares in fewer iterations.
using ResidualCurvature = std::function<Vector(VectorView b, VectorView v)>;

// The criterion's curvature of the outer product is that of Gauss and Newton. Failed means that the
// function could not be computed at the start, or that no step lowers the criterion far from its
// minimum.
GaussNewtonResult RunGaussNewton(Engine& engine, const Criterion& criterion, Vector b,
                                 const EstimationSettings& settings,
                                 const ResidualCurvature& residual_curvature = {});

}  // namespace rorode
