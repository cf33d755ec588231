// Restrictions on a model's parameters, as the map b = offset + T'f from the free parameters f.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "criteria/criterion.h"

namespace rorode {

// What becomes of one parameter. Those with the same label are equal; one without a label is fixed.
struct ParameterRule {
  std::string label;
  double fixed_value = 0;
};

class ParameterMap {
 public:
  // No restrictions.
  explicit ParameterMap(size_t count) : offset_(count) {}
  explicit ParameterMap(std::span<const ParameterRule> rules);
  // Rb = q. Fails unless the rows of R are linearly independent.
  static std::optional<ParameterMap> Linear(const Matrix& r, VectorView q);
  // A map made by Linear, with one parameter fixed as well, unless Rb = q already determines it.
  ParameterMap Fixing(size_t parameter, double value) const;

  size_t full_count() const { return offset_.size(); }
  size_t free_count() const { return basis_ ? basis_->rows() : full_count(); }

  Vector ExpandFreeParameters(VectorView free) const;
  // Fixed parameters get rows and columns of zeros.
  SymmetricMatrix ExpandCovariance(const SymmetricMatrix& free) const;

  // Equal parameters take the value of the first; linear restrictions the nearest point.
  Vector ReduceToFreeParameters(VectorView full) const;
  CriterionValue ReduceDerivatives(CriterionValue full) const;
  SymmetricMatrix ReduceCurvature(SymmetricMatrix full) const;

 private:
  Vector offset_;
  std::optional<Matrix> basis_;  // T, with a row for each free parameter
  Matrix reduction_;             // f = reduction * b
};

// A criterion as a function of the free parameters.
class RestrictedCriterion : public Criterion {
 public:
  RestrictedCriterion(const Criterion& full, const ParameterMap& map) : full_(full), map_(map) {}

  CriterionValue Evaluate(VectorView free, Curvature wanted) const override {
    return map_.ReduceDerivatives(full_.Evaluate(map_.ExpandFreeParameters(free), wanted));
  }
  CriterionValue EvaluateAtLikelyEstimate(VectorView free, Curvature wanted,
                                          SymmetricMatrix* outer_product) const override {
    CriterionValue value =
        full_.EvaluateAtLikelyEstimate(map_.ExpandFreeParameters(free), wanted, outer_product);
    if (outer_product && !outer_product->empty()) {
      *outer_product = map_.ReduceCurvature(std::move(*outer_product));
    }
    return map_.ReduceDerivatives(std::move(value));
  }

 private:
  const Criterion& full_;
  const ParameterMap& map_;
};

}  // namespace rorode
