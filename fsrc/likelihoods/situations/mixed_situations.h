// The choice situations of an individual as the unit of a mixture (criteria/mixed_likelihood.h):
// ln L as a function of the utility of each row and of the model's own parameters, so that the
// mixed logit is the logit of one situation under draws of the coefficients, and a tree, the
// heteroscedastic model or the probit mix the same way with their scales and correlations.
#pragma once

#include "criteria/estimation_sample.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/situations/situation_model.h"

namespace rorode {

// The indexes are the utility x'b of each row, over the attributes of the rows, and then each of
// the model's own parameters (SituationModel::parameter_count) as an index of one parameter, so
// that the parameters are those of a SituationLikelihood in its order and a random coefficient may
// stand on a scale as on an attribute. The mixture's effect, if any, is not part of a utility.
class ChoiceUnitModel : public UnitModel {
 public:
  ChoiceUnitModel(const ChoiceData& data, const SituationModel& model);

  const std::vector<LinearIndex>& indexes() const override { return indexes_; }
  std::unique_ptr<Workspace> MakeWorkspace() const override;
  void Check(VectorView b) const override;
  double LogLikelihood(IndexBatch& batch, double effect, Workspace* workspace) const override;

 private:
  const ChoiceData& data_;
  const SituationModel& model_;
  std::vector<LinearIndex> indexes_;
  std::vector<size_t> situation_of_row_;
};

// The rows of the layout as the observations of a mixture, the individuals as its groups, with
// the weight of each individual's first situation on its rows.
EstimationSample RowsOfIndividuals(const ChoiceData& data, const Vector& situation_weights = {});

}  // namespace rorode
