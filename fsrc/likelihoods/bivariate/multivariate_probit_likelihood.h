// The likelihood of several probit equations with correlated errors, simulated by GHK.
#pragma once

#include "criteria/likelihood.h"
#include "criteria/parameter_layout.h"

namespace rorode {

class GhkSimulator;

struct ProbitSystem {
  SeriesList outcomes;
  std::vector<SeriesList> regressors;
  // The other outcomes are seen only where the last is 1.
  bool last_selects = false;
  // If given, each observation passes through this many equations in turn: it succeeds in all but
  // the last of them, whose outcome is then read. Every count is from 1 to size().
  Series stages;

  size_t size() const { return outcomes.size(); }

  bool IsSelected(size_t i) const { return !last_selects || outcomes.back()[i] >= 0.5; }
  // The equations whose outcomes observation i shows.
  Block EquationsOf(size_t i) const;

  // The coefficients of each equation in turn, a block of the role Equation each, and then the
  // correlations r21, r31, r32, r41, ...
  ParameterLayout layout() const;
  VectorView CoefficientsOf(size_t equation, VectorView b) const;
  SymmetricMatrix Correlations(VectorView b) const;
};

class MultivariateProbitLikelihood : public Likelihood {
 public:
  MultivariateProbitLikelihood(const EstimationSample& sample, ProbitSystem system, size_t draws);

  TileFunction At(VectorView b) const override;

 private:
  double LogProbability(VectorView b, const GhkSimulator& simulator, const Matrix& factor_slopes,
                        Unit& unit) const;

  ProbitSystem system_;
  std::vector<ParameterRange> equations_;
  ParameterRange correlations_;
  size_t draws_;
};

}  // namespace rorode
