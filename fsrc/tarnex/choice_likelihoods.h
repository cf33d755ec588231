// The likelihoods of a choice command.
#pragma once

#include <memory>
#include <optional>

#include "estimation/fit_request.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/full_model_fit.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The likelihoods of the command: the multinomial logit (or its maximum entropy form), and the
// tree or the form of random terms that is fitted from it, with their starts.
class ChoiceLikelihoods {
 public:
  ChoiceLikelihoods(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                    const ChoiceSample& sample, const FitRequest& request, const Vector& support,
                    RestrictedStart& start);
  ChoiceLikelihoods(const ChoiceLikelihoods&) = delete;
  ChoiceLikelihoods& operator=(const ChoiceLikelihoods&) = delete;

  // That of the model fitted.
  const SituationLikelihood& fitted() const {
    return full_ ? full_->likelihood() : error_ ? *error_ : logit_;
  }
  FullModelFit* full() const { return full_.get(); }
  bool of_random_terms() const { return error_.has_value(); }

 private:
  static std::unique_ptr<SituationModel> LogitModel(const ModelOptions& options,
                                                    const ChoiceSample& sample,
                                                    const Vector& support);
  // A tree starts from the multinomial logit, fitted on the way, unless ;Start= gives its
  // coefficients, or every parameter.
  std::unique_ptr<FullModelFit> TreeFit(Engine& engine, const ModelOptions& options,
                                        const ChoiceModel& model, const ChoiceSample& sample,
                                        const FitRequest& request,
                                        const RestrictedStart& start) const;

  std::unique_ptr<SituationModel> logit_model_;
  SituationLikelihood logit_;
  std::unique_ptr<FullModelFit> full_;
  std::unique_ptr<SituationModel> error_model_;
  std::optional<SituationLikelihood> error_;
};

}  // namespace rorode
