// The nested logit: the alternatives in branches, the branches in limbs and the limbs in trunks,
// each nest with an inclusive value parameter and attributes of its own (McFadden, 1978).
//
// A nest's utility is a function of the inclusive value I = ln sum exp(W) over its members:
//
//   form        branch                        limb                       trunk
//   default     tau I + alpha'z               sigma I + gamma'y          phi I + theta'w
//   RU1         tau (I + alpha'z)             sigma (I + gamma'y)        phi I + theta'w
//   RU2         sigma (I / tau + alpha'z)     I / sigma + gamma'y        phi I + theta'w
//
// and in RU2 the utilities of the alternatives are multiplied by their branch's tau. ln P of an
// alternative is the sum over the nests of its path of W(member) - I(nest). One recursion over the
// tree gives it with its exact first and second derivatives, for every level and every form.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "likelihoods/situations/situation_model.h"

namespace rorode {

enum class TreeForm { Default, RandomUtility1, RandomUtility2 };
enum class TreeLevel { Branch, Limb, Trunk };

struct ChoiceNest {
  TreeLevel level = TreeLevel::Branch;
  std::optional<size_t> parent;  // the nest that holds it; none for a trunk
  size_t scale = 0;              // its inclusive value parameter, among the model's own
};

// A parameter of the model's own times an attribute of a nest, whose value in each situation is a
// column of NestedLogitData::values. A covariate of the nest's scale enters it as
// tau exp(delta'w), the covariance heterogeneity of the nest (Bhat, 1997).
struct NestAttribute {
  size_t nest = 0;
  size_t parameter = 0;
  bool of_scale = false;
};

struct NestedLogitData {
  std::vector<ChoiceNest> nests;  // each after the nest that holds it
  std::vector<size_t> branch;     // the nest of each alternative
  std::vector<NestAttribute> attributes;
  Matrix values;               // a row for each situation, a column for each attribute
  size_t parameter_count = 0;  // the model's own: scales and attribute coefficients
  TreeForm form = TreeForm::Default;
  // The choice among the nests alone, without that within each branch: the second step of the
  // two-step estimator.
  bool nests_only = false;
};

// Spans over the rows of one situation, each empty when it is not wanted.
struct NestValuesOfRows {
  std::span<double> conditional;  // P(j | its branch)
  std::span<double> branch;       // inclusive values of the nests that hold the row
  std::span<double> limb;
  std::span<double> trunk;
};

class NestedLogitSituations : public SituationModel {
 public:
  // Individual choices, counts or shares; a choice-based sample weights the choosers of each
  // alternative.
  NestedLogitSituations(const ChoiceData& data, NestedLogitData tree);

  size_t parameter_count() const override { return tree_.parameter_count; }
  // An inclusive value parameter outside [0.01, 100] is not tried.
  void Check(VectorView parameters) const override;
  double LogProbability(SituationPoint& point) const override;
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override;
  std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const override {
    return std::make_unique<NestedLogitSituations>(data, tree_);
  }

  // Of each row: P(j | its branch), the inclusive value ln sum exp(W) of its branch over the
  // alternatives present (in RU2 their utilities times the branch's parameter), and those of its
  // limb and its trunk over the members present.
  void BranchValues(const SituationPoint& point, const NestValuesOfRows& values) const;

  const NestedLogitData& tree() const { return tree_; }

 private:
  struct Pass;
  void Values(const SituationPoint& point, std::span<double> probabilities,
              const NestValuesOfRows& values) const;

  const ChoiceData& data_;
  NestedLogitData tree_;
  std::vector<std::vector<size_t>> child_nests_;    // of each nest, and of the top last
  std::vector<std::vector<size_t>> alternatives_;   // of each branch
  std::vector<std::vector<size_t>> attributes_of_;  // of each nest
  std::vector<std::vector<size_t>> scale_terms_of_;
};

}  // namespace rorode
