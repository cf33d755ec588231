// Generalized least squares for equations that are observed together, from their cross products.
#pragma once

#include <optional>

#include "criteria/series.h"
#include "numerics/parallel.h"

namespace rorode {

struct SystemEquation {
  Series y;
  SeriesList x;
};

struct SystemEstimates {
  Vector coefficients;  // Equation after equation.
  SymmetricMatrix covariance;
};

class StackedSystem {
 public:
  explicit StackedSystem(std::span<const SystemEquation> equations, VectorView weights = {});

  // The places of an equation's coefficients.
  Block block(size_t equation) const { return blocks_[equation]; }

  // Given the inverse of the disturbances' covariance. The identity gives least squares for each
  // equation. Nothing if the regressors are collinear.
  std::optional<SystemEstimates> Solve(const SymmetricMatrix& inverse_sigma) const;

 private:
  std::vector<Block> blocks_;
  std::vector<size_t> equation_of_;  // Of each coefficient.
  SymmetricMatrix moments_;          // Of all the regressors.
  Matrix cross_moments_;             // Of those with each dependent variable.
};

}  // namespace rorode
