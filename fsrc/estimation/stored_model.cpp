/*
 * Keeps the last estimated model in the engine's table, from which later commands fetch it.
 * Storing replaces the model and, in a loop over two subsamples, also files a copy under the
 * number of the pass and tests the two subsamples against each other. Fetching first checks that
 * the variables of the model still exist, and drops the model if one is gone.
 */
#include "estimation/stored_model.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/run_control.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The samples are independent, so the variance of the difference is the sum of the two.
std::optional<ChiSquaredTest> TestEqualParameters(const StoredModel& first,
                                                  const StoredModel& second) {
  // Models with different numbers of parameters cannot be compared term by term, so there is no
  // test.
  if (first.parameters.size() != second.parameters.size()) return std::nullopt;
  // There is no factor, and so no test, if the summed covariance is not positive definite.
  const auto variance = Cholesky::Of(first.covariance + second.covariance);
  if (!variance) return std::nullopt;
  // With V = LL', the sum of squares of the solution of Lz = d is d'V^-1 d, the Wald statistic,
  // found without inverting V.
  return ChiSquaredTest{SumOfSquares(variance->SolveLower(first.parameters - second.parameters)),
                        first.parameters.size()};
}

// The probabilities of misreporting need three thresholds that are positive and well apart.
bool HasUsableThresholds(const StoredModel& model) {
  constexpr double kLeastGap = 0.01;
  // The thresholds come after the coefficients of the three indexes.
  const size_t first = model.index.size() + model.second_index.size() + model.third_index.size();
  if (model.parameters.size() < first + 3) return false;
  const VectorView mu = VectorView(model.parameters).subspan(first);
  // Thresholds 0.5, 0.505 and 1.2 fail, for the first gap is only 0.005.
  return mu[0] > 0 && mu[1] - mu[0] > kLeastGap && mu[2] - mu[1] > kLeastGap;
}

void KeepSubsampleModel(StoredModelSetup& setup, size_t pass) {
  // The first pass clears what an earlier loop left, so that its models are not tested against the
  // new ones.
  if (pass == 0) {
    setup.subsample_models = {};
    setup.subsample_test.reset();
  }
  // There is room for passes 0 to 2; at() throws for a higher one.
  setup.subsample_models.at(pass) = setup.model;
  // The first pass may have stored nothing, if its model was refused.
  if (pass == 1 && setup.subsample_models[0]) {
    setup.subsample_test = TestEqualParameters(*setup.subsample_models[0], *setup.model);
  }
}

// Gathers the variables that FindStoredModel checks. An optional part that is not set gives a
// default Term, which goes through the same check as the others.
TermList TermsOf(const StoredModel& model) {
  TermList terms{model.outcome,
                 model.second_outcome,
                 model.exposure.value_or(Term()),
                 model.trials.value_or(Term()),
                 model.lower_limit.value_or(StoredLimit()).variable,
                 model.upper_limit.value_or(StoredLimit()).variable};
  const auto add = [&](const TermList& list) {
    terms.insert(terms.end(), list.begin(), list.end());
  };
  for (const TermList* list : {&model.index, &model.second_index, &model.third_index,
                               &model.first_variance, &model.second_variance}) {
    add(*list);
  }
  if (model.held_equation) {
    add(model.held_equation->regressors);
    add(model.held_equation->second_regressors);
  }
  return terms;
}

}  // namespace

void StoreModelForPartials(Engine& engine, StoredModel model) {
  StoredModelSetup& setup = engine.table<StoredModelSetup>();
  if (model.kind == PredictionKind::MisreportedHealth && !HasUsableThresholds(model)) {
    // The model before is dropped too, so that it is not taken for the result of this estimation.
    setup.model.reset();
    return ReportNumberedMessage(engine, Message::HealthModelBadThresholds);
  }
  setup.model = std::move(model);
  const std::optional<SubsampleLoopState>& loop = engine.run().subsample_loop;
  if (loop && loop->subsamples == 2) KeepSubsampleModel(setup, loop->pass);
}

// The pointer is to the model in the engine's table itself, so it must not be kept past the next
// store or clear.
const StoredModel* FindStoredModel(Engine& engine) {
  std::optional<StoredModel>& model = engine.table<StoredModelSetup>().model;
  const auto exists = [&](const Term& term) { return TermExists(engine.data(), term); };
  if (model && !std::ranges::all_of(TermsOf(*model), exists)) {
    model.reset();
    ReportNumberedMessage(engine, 794,
                          "Interaction variable no longer exists. Last model is unuseable.");
  }
  return model ? &*model : nullptr;
}

// The subsample models and their test stay, so that clearing between the passes of a loop does not
// lose the first one.
void ClearStoredModel(Engine& engine) { engine.table<StoredModelSetup>().model.reset(); }

}  // namespace rorode
