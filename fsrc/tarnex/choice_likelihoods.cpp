/*
 * Builds the likelihoods of a command in the order in which their starts depend on each other. The
 * multinomial logit is always made first; a nested model then gets a tree fit and a model of
 * random terms a second likelihood, both started from the logit. The shared state is the
 * RestrictedStart, which the constructor's steps may change before the next one reads it.
 */
#include "tarnex/choice_likelihoods.h"

#include <utility>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/discrete_choice_options.h"
#include "estimation/maximum_likelihood.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_start.h"
#include "tarnex/error_form_fit.h"
#include "tarnex/generalized_nested_logit_fit.h"
#include "tarnex/maximum_entropy.h"
#include "tarnex/nested_logit_fit.h"

namespace rorode {
namespace {

// The iteration limit of the multinomial logit that a tree starts from.
constexpr size_t kLogitIterationsBeforeTree = 50;

}  // namespace

// The logit likelihood is built on `*logit_model_`, so the model must stay declared before it in
// the class; `error_model_` and `error_` follow the same order.
ChoiceLikelihoods::ChoiceLikelihoods(Engine& engine, const ModelOptions& options,
                                     const ChoiceModel& model, const ChoiceSample& sample,
                                     const FitRequest& request, const Vector& support,
                                     RestrictedStart& start)
    : logit_model_(LogitModel(options, sample, support)),
      logit_(sample.data, *logit_model_, Units::Groups(sample.units, kSituationsPerThread),
             UtilityFormOf(options, model.utilities)) {
  const bool simulation_only = options.discrete_choice->use.has_value();
  // Comes before TreeFit, which reads `start`. A run that only simulates searches for nothing and
  // leaves the start as given.
  if (!simulation_only) StartAtHeldLambdas(engine, logit_, model.utilities, request, start);
  if (model.nested) full_ = TreeFit(engine, options, model, sample, request, start);
  // The heteroscedastic and probit models follow the coefficients of the utilities with the
  // parameters of their random terms, and start from the multinomial logit too.
  if (model.form != ErrorForm::Logit) {
    error_model_ = ErrorModel(options, model.form, sample);
    if (!simulation_only) {
      StartFromTheLogit(engine, logit_, model.utilities.coefficients.size(), start);
    }
    // The random terms get their own grouping of the units, with a different number of situations
    // per thread from the logit.
    error_.emplace(sample.data, *error_model_,
                   Units::Groups(sample.units, kSimulatedSituationsPerThread),
                   UtilityFormOf(options, model.utilities));
  }
}

std::unique_ptr<SituationModel> ChoiceLikelihoods::LogitModel(const ModelOptions& options,
                                                              const ChoiceSample& sample,
                                                              const Vector& support) {
  // `support` matters only to the entropy form; the plain logit ignores it.
  if (options.choice->entropy) return std::make_unique<EntropySituations>(sample.data, support);
  return std::make_unique<LogitSituations>(sample.data);
}

std::unique_ptr<FullModelFit> ChoiceLikelihoods::TreeFit(
    Engine& engine, const ModelOptions& options, const ChoiceModel& model,
    const ChoiceSample& sample, const FitRequest& request, const RestrictedStart& start) const {
  std::optional<Fit> first;
  // The logit is fitted only when its estimates are needed: not for a simulation, a second step or
  // a start that was given. In those cases `first` stays empty and the coefficients come from
  // `start.values`.
  if (!options.discrete_choice->use && !model.second_step && !start.given) {
    // Fitted whatever the iteration limit of the tree, so that ;Maxit=0 shows the tree there.
    FitRequest logit_request = request;
    // The limit is set on a copy, so the tree keeps the iteration limit of the request.
    logit_request.settings.maximum_iterations = kLogitIterationsBeforeTree;
    first = FitQuietly(engine, logit_, start, logit_request);
    if (!first) {
      Fail(engine, Message::ChoiceFitFailed, "Failure estimating DISCRETE CHOICE model.");
    }
  }
  // Refers to the values inside `first` or `start` without a copy, so `first` has to live until
  // the fits below are built.
  const Vector& coefficients = first ? first->estimates : start.values;
  Units situations = Units::Groups(sample.units, kSituationsPerThread);
  // A generalized model returns here, and neither the held first step nor the start with the
  // nests' attributes applies to it.
  if (model.generalized) {
    return std::make_unique<GeneralizedNestedLogitFit>(engine, options, model.tree, model.choices,
                                                       model.utilities, sample, start, coefficients,
                                                       std::move(situations));
  }
  std::unique_ptr<FirstStepOfTree> held;
  if (model.second_step) {
    // Groups the units anew because `situations` is moved into the tree's fit below.
    held = HeldFirstStep(engine, sample, model.tree, coefficients.size(),
                         Units::Groups(sample.units, kSituationsPerThread));
  }
  auto tree =
      std::make_unique<NestedLogitFit>(engine, options, model.tree, model.utilities, sample, start,
                                       coefficients, std::move(situations), std::move(held));
  // Runs only after a logit fitted here, under the same limit of 50 iterations; given starts are
  // not searched further.
  if (first) {
    FitRequest logit_request = request;
    logit_request.settings.maximum_iterations = kLogitIterationsBeforeTree;
    tree->StartWithTheNestsAttributes(engine, logit_request);
  }
  return tree;
}

}  // namespace rorode
