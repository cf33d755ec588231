// The multinomial probit: the random terms of the alternatives are normal with covariance
// Sigma(j, m) = s_j s_m r_jm, and P(i) = P(e_j - e_i < V_i - V_j for every j present), a rectangle
// probability in one dimension fewer than the alternatives present, simulated by GHK. The uniforms
// are made once for an estimation and each situation turns them by its number, so that the
// likelihood is a smooth function of the parameters with exact derivatives.
//
// On a panel the probability is that of an individual's whole sequence of choices. The terms of
// its situations t and u are correlated by a time-invariant effect with covariance
// C(j, m) = c_j c_m q_jm, and with autocorrelation by rho_j^|t - u| Sigma(j, m), rho_j of the
// alternative of the later situation.
#pragma once

#include "likelihoods/situations/situation_model.h"
#include "numerics/probability/multivariate_normal.h"

namespace rorode {

struct ProbitPanel {
  bool effects = false;          // the time-invariant effect C
  bool autocorrelation = false;  // rho
};

// The parameters are s of each alternative of the choice set, then the correlations r_jm for
// j = 2..J and m < j, in that order; on a panel c and q in the same order, then rho.
class ProbitSituations : public SituationModel {
 public:
  // `dimensions`: the most that a probability takes, the rows of an individual less its situations.
  ProbitSituations(const ChoiceData& data, size_t draws, size_t dimensions,
                   std::optional<ProbitPanel> panel = std::nullopt);

  size_t parameter_count() const override;
  void Check(VectorView parameters) const override;
  bool spans_individual() const override { return panel_.has_value(); }
  double LogProbability(SituationPoint& point) const override;
  // Those of each situation, divided by their sum.
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override;
  // The same draws, which depend only on their number and dimensions.
  std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const override {
    return std::make_unique<ProbitSituations>(data, draws_, dimensions_, panel_);
  }

  // The probability of a situation that the simulation puts at or below it counts as this.
  static constexpr double kSmallestProbability = 1e-30;

  size_t draws() const { return draws_; }
  size_t dimensions() const { return dimensions_; }
  const std::optional<ProbitPanel>& panel() const { return panel_; }

 private:
  // ln P that the row `chosen` of each situation of the point is chosen (a row within the point),
  // and when wanted its derivatives in the utilities and the parameters.
  double LogProbabilityOf(const SituationPoint& point, std::span<const size_t> chosen,
                          std::span<double> utility_slopes,
                          std::span<double> parameter_slopes) const;

  const ChoiceData& data_;
  std::optional<ProbitPanel> panel_;
  size_t draws_;
  size_t dimensions_;
  GhkSimulator::Uniforms uniforms_;
};

// The deviations of the lasting effect at the estimates made positive, with the correlations of
// each turned deviation turned too, which leaves C as it is. `first` is where the model's
// parameters begin; the covariance of the estimates, if any, is turned with them.
void TurnEffectDeviations(size_t alternatives, size_t first, Vector& parameters,
                          SymmetricMatrix& covariance);

}  // namespace rorode
