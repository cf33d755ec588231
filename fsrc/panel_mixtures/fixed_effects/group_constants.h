// Maximum likelihood with a free constant for every group of a panel, by Newton's method in which
// the constants are concentrated out group by group: each step solves for the common parameters
// with the Hessian of the concentrated likelihood, then moves each constant by its own two
// derivatives (Greene, 2004). The work of a step is linear in the groups, and no matrix of their
// order is formed.
#pragma once

#include <functional>
#include <vector>

#include "criteria/density.h"
#include "criteria/group_layout.h"
#include "numerics/matrix.h"
#include "numerics/optimization/exit_status.h"

namespace rorode {

// A group's constant is added to one of the density's indexes, which has no constant of its own:
// x'b, or another, such as the mean of a frontier's inefficiency. The density must have second
// derivatives.
struct GroupConstantsProblem {
  const Density& density;
  const GroupLayout& groups;
  // False for a group whose constant cannot be estimated (its outcome never varies): it takes no
  // part in the likelihood.
  const std::vector<bool>& estimable;
  VectorView weights;  // of the observations; empty for none
  // True for a common parameter that is held at its start value: a coefficient of a first step.
  // Its rows of the covariance are zero. Empty for none.
  std::vector<bool> held = {};
  size_t constant_index = 0;  // the index that the constants are added to
};

struct GroupConstantsSettings {
  size_t maximum_iterations = 100;
  double gradient_tolerance = 1e-6;   // of the Newton decrement, constants included
  double function_tolerance = 1e-9;   // of |dF / F|
  double parameter_tolerance = 1e-9;  // of the largest change of a parameter or a constant
  // Asked before every iteration: true ends the fit as stopped.
  std::function<bool()> stop_requested;
  // Asked before every iteration with the common parameters: false ends the fit as not computable
  // there, for a model whose likelihood is not to be taken beyond some values.
  std::function<bool(VectorView)> acceptable;
  // Told of every iteration: its number, ln L and the decrement.
  std::function<void(size_t, double, double)> show_iteration;
};

struct GroupConstantsFit {
  Vector common;     // the density's parameters
  Vector constants;  // one a group; those of groups that are not estimable are left as they came
  double log_likelihood = 0;
  double start_log_likelihood = 0;
  // The inverse of minus the concentrated Hessian, which is the block of the common parameters in
  // the inverse of the whole information matrix. Empty if it is singular.
  SymmetricMatrix covariance;
  // The sum over the groups of the outer products of their concentrated scores.
  SymmetricMatrix group_scores;
  size_t groups_used = 0;  // estimable, with a curvature in the constant
  size_t iterations = 0;
  ExitStatus exit = ExitStatus::Converged;
};

GroupConstantsFit FitGroupConstants(const GroupConstantsProblem& problem, Vector common,
                                    Vector constants, const GroupConstantsSettings& settings);

// ln L alone at these values: for a prediction or a check.
double GroupConstantsLogLikelihood(const GroupConstantsProblem& problem, VectorView common,
                                   VectorView constants);

}  // namespace rorode
