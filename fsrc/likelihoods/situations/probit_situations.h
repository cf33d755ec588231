// The multinomial probit: the random terms of the alternatives are normal with covariance
// Sigma(j, m) = s_j s_m r_jm, and P(i) = P(e_j - e_i < V_i - V_j for every j present), a rectangle
// probability in one dimension fewer than the alternatives present, simulated by GHK. The uniforms
// are made once for an estimation and each situation turns them by its number, so that the
// likelihood is a smooth function of the parameters with exact derivatives.
#pragma once

#include "likelihoods/situations/situation_model.h"
#include "numerics/probability/multivariate_normal.h"

namespace rorode {

// The parameters are s of each alternative of the choice set, then the correlations r_jm for
// j = 2..J and m < j, in that order.
class ProbitSituations : public SituationModel {
 public:
  ProbitSituations(const ChoiceData& data, size_t draws);

  size_t parameter_count() const override;
  void Check(VectorView parameters) const override;
  double LogProbability(SituationPoint& point) const override;
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override;

  // A probability that the simulation puts at or below it counts as this.
  static constexpr double kSmallestProbability = 1e-30;

 private:
  struct Target;
  // P(row i) and, when wanted, its derivatives in the utilities and the parameters.
  double Probability(const SituationPoint& point, size_t i, std::span<double> utility_slopes,
                     std::span<double> parameter_slopes) const;

  const ChoiceData& data_;
  GhkSimulator::Uniforms uniforms_;
};

}  // namespace rorode
