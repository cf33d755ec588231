// The generalised nested logit as a choice model (GNLOGIT): the branches of ;Tree are its nests,
// an alternative may stand in several, and ;GNL=variable lets the allocations move with a
// characteristic of the situation.
#pragma once

#include <string>
#include <vector>

#include "likelihoods/situations/generalized_nested_logit.h"
#include "tarnex/choice_sample.h"
#include "tarnex/full_model_fit.h"
#include "tarnex/tree_parameters.h"

namespace rorode {

struct ModelOptions;

// The characteristic of ;GNL=variable, if any, which is read on the first row of each situation.
// A list of more than one ends the command.
TermList AllocationCharacteristic(Engine& engine, const ModelOptions& options);

class GeneralizedNestedLogitFit : public FullModelFit {
 public:
  GeneralizedNestedLogitFit(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                            const ChoiceSet& choices, const UtilitySpecification& utilities,
                            const ChoiceSample& sample, const RestrictedStart& start,
                            const Vector& logit, Units units);
  GeneralizedNestedLogitFit(const GeneralizedNestedLogitFit&) = delete;
  GeneralizedNestedLogitFit& operator=(const GeneralizedNestedLogitFit&) = delete;

  const SituationLikelihood& likelihood() const override { return likelihood_; }
  const RestrictedStart& start() const override { return start_; }
  std::string title() const override { return "Generalized Nested Logit Model"; }
  std::string short_name() const override { return "GenNstLg"; }
  std::vector<ParameterBlock> Blocks() const override;
  // The allocations at the characteristic's mean, with their standard errors, and the Wald test
  // that the characteristic does not move them.
  void ReportAfterEstimates(Engine& engine, const Fit& fit) const override;

 private:
  std::vector<std::string> nest_names_;
  std::vector<std::string> alternative_names_;
  std::string characteristic_name_;
  double characteristic_mean_ = 0;
  std::vector<std::vector<size_t>> nests_of_;  // of each alternative
  size_t allocation_count_ = 0;                // of each block of allocation parameters
  std::vector<TreeParameter> parameters_;
  GeneralizedNestedLogitSituations model_;
  SituationLikelihood likelihood_;
  RestrictedStart start_;
  size_t betas_ = 0;
};

}  // namespace rorode
