// A model of the family that is fitted from the multinomial logit's estimates: its likelihood and
// start, and what its report shows beyond the logit's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/situation_model.h"

namespace rorode {

class Engine;

class FullModelFit {
 public:
  virtual ~FullModelFit() = default;

  virtual const SituationLikelihood& likelihood() const = 0;
  virtual const RestrictedStart& start() const = 0;
  virtual std::string title() const = 0;
  virtual std::string short_name() const = 0;
  // The blocks of the parameters after the coefficients of the alternatives.
  virtual std::vector<ParameterBlock> Blocks() const = 0;
  // The lines of the report that say where the coefficients of each level of the tree begin.
  virtual std::vector<std::string> LevelNotes() const { return {}; }
  // The line that names the coefficients of the covariates of the inclusive value parameters.
  virtual std::vector<std::string> CovariateNotes() const { return {}; }
  // The terms of the nests (ChoiceSample::nest_values) that the model's attributes of nests read,
  // in its order.
  virtual std::vector<size_t> NestValueColumns() const { return {}; }
  // The estimates and covariance as the report shows them.
  virtual void ShowInItsForm(Fit& /*fit*/) const {}
  // The estimates as fitted, of those that the report showed and B keeps.
  virtual Vector AsFitted(Vector shown) const { return shown; }
  // Tables after the estimates, of the estimates as fitted.
  virtual void ReportAfterEstimates(Engine& /*engine*/, const Fit& /*fit*/) const {}
};

}  // namespace rorode
