// The nested logit as a choice model: its tree's parameters after the coefficients of the
// alternatives, its likelihood over the situations and its start at the multinomial logit.
#pragma once

#include <memory>
#include <vector>

#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/nested_logit.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/full_model_fit.h"
#include "tarnex/tree_parameters.h"

namespace rorode {

class Engine;
struct FitRequest;
struct ModelOptions;

// The two-step nested logit (;Conditional, then ;Sequential): the first step is the logit of the
// choice among the alternatives of the chosen branch; the second fits the choice among the nests
// with the coefficients of the alternatives held at the first step's estimates, one inclusive
// value parameter for the branches, and the covariance of Murphy and Topel (1985).
struct FirstStepOfTree {
  Vector estimates;            // the matrix B of the first step
  SymmetricMatrix covariance;  // its VARB
  ChoiceData data;             // the rows of the chosen branch of each situation
  std::unique_ptr<LogitSituations> model;
  std::unique_ptr<SituationLikelihood> likelihood;
};

// The rows of the branch of the alternative chosen in each situation; a situation of one such row
// adds nothing. `rows` are the rows of the given layout that they are.
struct ChoicesWithinBranches {
  ChoiceData data;
  std::vector<size_t> rows;
};
ChoicesWithinBranches ChoicesWithinTheChosenBranch(const ChoiceData& data, const ChoiceTree& tree);

// ln L of the choice among the branches with every branch present equally likely.
double NoCoefficientsAmongBranches(const ChoiceSample& sample, const ChoiceTree& tree);

// ln L of the tree with every node present equally likely at each of its levels: among the trunks,
// the limbs of the trunk, the branches of the limb and the alternatives of the branch, counting
// only those present in the situation.
double NoCoefficientsOfTree(const ChoiceSample& sample, const ChoiceTree& tree);

// The first step that a ;Sequential fit reads from B and VARB, over the same units. B and VARB of
// another model end the command.
std::unique_ptr<FirstStepOfTree> HeldFirstStep(Engine& engine, const ChoiceSample& sample,
                                               const ChoiceTree& tree, size_t coefficients,
                                               Units units);

class NestedLogitFit : public FullModelFit {
 public:
  // `logit` holds the estimates of the multinomial logit, fitted from `start`, whose fixed values
  // and equal labels the coefficients keep. With a first step the fit is its second.
  NestedLogitFit(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                 const UtilitySpecification& utilities, const ChoiceSample& sample,
                 const RestrictedStart& start, const Vector& logit, Units units,
                 std::unique_ptr<FirstStepOfTree> first_step = nullptr);
  NestedLogitFit(const NestedLogitFit&) = delete;
  NestedLogitFit& operator=(const NestedLogitFit&) = delete;

  const SituationLikelihood& likelihood() const override { return likelihood_; }
  const RestrictedStart& start() const override { return start_; }
  // The multinomial logit that the tree starts from estimates the coefficients of the nests'
  // attributes too: the tree with its inclusive value parameters held at 1.
  void StartWithTheNestsAttributes(Engine& engine, const FitRequest& request);
  std::string title() const override;
  std::string short_name() const override;
  // The attributes of each level, then the inclusive value parameters.
  std::vector<ParameterBlock> Blocks() const override;
  std::vector<std::string> LevelNotes() const override;
  std::vector<std::string> CovariateNotes() const override;
  std::vector<size_t> NestValueColumns() const override { return parameters_.value_columns; }
  // RU3 is fitted as RU2 and shows the reciprocals of the branch parameters; a second step has the
  // covariance corrected for the first; the lambdas of Box-Cox transforms come last.
  void ShowInItsForm(Fit& fit) const override;
  // RU3's branch parameters back from their reciprocals.
  Vector AsFitted(Vector shown) const override;

 private:
  TreeParameters parameters_;
  NestedLogitSituations model_;
  SituationLikelihood likelihood_;
  RestrictedStart start_;
  size_t betas_ = 0;
  // The parameters in the order that the report shows: the lambdas of Box-Cox transforms, among
  // the coefficients as fitted, after the tree's parameters.
  std::vector<size_t> ShownOrder() const;

  int normalization_ = 0;
  bool box_cox_logit_ = false;  // BCLOGIT, with a lambda for each attribute of ;BCL
  std::vector<size_t> box_cox_parameters_;
  std::unique_ptr<FirstStepOfTree> first_step_;
};

}  // namespace rorode
