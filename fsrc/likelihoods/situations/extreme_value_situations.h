// The heteroscedastic extreme value model (Bhat, 1995): the random term of each alternative is
// extreme value with a scale of its own, so that
//
//   P(i) = integral over x > 0 of exp(-x) prod over j != i of
//          exp(-exp(-theta_j (V_i - V_j - ln(x) / theta_i))) dx,
//
// by Gauss-Laguerre quadrature over the alternatives present. theta_j multiplies the utility
// differences: the standard deviation of alternative j's term is pi / (theta_j sqrt 6). With every
// theta 1 the model is the multinomial logit.
#pragma once

#include "likelihoods/situations/situation_model.h"
#include "numerics/quadrature.h"

namespace rorode {

// The parameters are theta of each alternative of the choice set, then the coefficients g of the
// variables z of each situation that move all its scales by the factor exp(g'z).
class ExtremeValueSituations : public SituationModel {
 public:
  // `scale_covariates` has a row for each situation; `largest_utility` bounds every difference
  // before it is exponentiated.
  ExtremeValueSituations(const ChoiceData& data, QuadratureRule rule, double largest_utility,
                         Matrix scale_covariates = {});

  size_t parameter_count() const override {
    return data_.layout.alternative_count + scale_covariates_.columns();
  }
  void Check(VectorView parameters) const override;
  double LogProbability(SituationPoint& point) const override;
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override;
  std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const override {
    return std::make_unique<ExtremeValueSituations>(data, rule_, largest_utility_,
                                                    scale_covariates_);
  }

  const QuadratureRule& rule() const { return rule_; }
  double largest_utility() const { return largest_utility_; }
  const Matrix& scale_covariates() const { return scale_covariates_; }

 private:
  // The scale of each row of the situation, and the factor of its covariates.
  double Scales(const SituationPoint& point, std::vector<double>& scales) const;
  // P of row i, with its derivatives in the utility and the scale of each row when wanted.
  double Probability(std::span<const double> utility, std::span<const double> scales, size_t i,
                     std::span<double> utility_slopes, std::span<double> scale_slopes) const;

  const ChoiceData& data_;
  QuadratureRule rule_;
  Vector log_nodes_;
  double largest_utility_;
  Matrix scale_covariates_;
};

}  // namespace rorode
