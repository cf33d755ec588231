// The generalised nested logit (Wen and Koppelman, 2001): an alternative belongs to one or more
// nests with allocation weights that add up to 1,
//
//   P(j) = sum over the nests b of j of P(j | b) P(b),
//   P(j | b) = (a_jb e^V_j)^l_b / S_b,   S_b = sum over the members k of (a_kb e^V_k)^l_b,
//   P(b) = S_b^(1/l_b) / sum over the nests c of S_c^(1/l_c),
//
// the weights a_jb a logit over the nests of j of a constant plus a coefficient times a
// characteristic of the situation. The alternatives absent from a situation, and nests with none
// present, take no part in it.
#pragma once

#include <vector>

#include "likelihoods/situations/situation_model.h"

namespace rorode {

struct GeneralizedNestedLogitData {
  size_t nest_count = 0;
  std::vector<std::vector<size_t>> nests_of;  // of each alternative, in order
  // With a characteristic, a second block of allocation parameters multiplies its value in each
  // situation.
  bool characteristic = false;
  Vector characteristic_values;  // of each situation

  // The model's own parameters: l_b of each nest, then an allocation constant for each
  // alternative and nest of it, then as many coefficients of the characteristic.
  size_t allocation_count() const;
  size_t parameter_count() const;
  // Of the m-th nest of alternative j.
  size_t allocation(size_t j, size_t m) const;
};

class GeneralizedNestedLogitSituations : public SituationModel {
 public:
  // Individual choices, counts or shares; a choice-based sample weights the choosers of each
  // alternative.
  GeneralizedNestedLogitSituations(const ChoiceData& data, GeneralizedNestedLogitData nests);

  size_t parameter_count() const override { return nests_.parameter_count(); }
  // A nest parameter outside [0.01, 100] is not tried.
  void Check(VectorView parameters) const override;
  double LogProbability(SituationPoint& point) const override;
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override;
  std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const override {
    return std::make_unique<GeneralizedNestedLogitSituations>(data, nests_);
  }

  // The allocation weights of each alternative's nests at a value of the characteristic.
  std::vector<Vector> Weights(VectorView parameters, double characteristic) const;

  const GeneralizedNestedLogitData& nests() const { return nests_; }

 private:
  struct Situation;
  double Evaluate(const Situation& situation, VectorView utility, VectorView parameters,
                  std::span<double> gradient, std::span<double> probabilities) const;

  const ChoiceData& data_;
  GeneralizedNestedLogitData nests_;
  std::vector<size_t> offset_;  // of each alternative's allocations
};

}  // namespace rorode
