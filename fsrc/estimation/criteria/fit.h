// The result of an estimation, before anything is printed or stored.
#pragma once

#include <optional>

#include "criteria/group_layout.h"
#include "numerics/matrix.h"
#include "numerics/optimization/exit_status.h"

namespace rorode {

struct Fit {
  // Every parameter of the model, also the fixed ones, whose rows of the covariance are zero.
  Vector estimates;
  // Final: whatever sandwich, cluster or two-step correction was asked for has been made.
  SymmetricMatrix covariance;
  size_t free_count = 0;

  double log_likelihood = 0;
  double start_log_likelihood = 0;
  ExitStatus exit = ExitStatus::Converged;
  size_t iterations = 0;
  // g'Vg at the start values, when no iterations were asked for (;Maxit=0).
  std::optional<double> lm_statistic;
  // The corrections that the covariance has had.
  bool robust = false;
  bool two_step = false;
  // The Hessian had no inverse, and the covariance is the inverse of the outer product (BHHH).
  bool outer_product_fallback = false;
  std::optional<ClusterSummary> clusters;

  bool is_fixed(size_t parameter) const { return covariance(parameter, parameter) == 0; }
};

}  // namespace rorode
