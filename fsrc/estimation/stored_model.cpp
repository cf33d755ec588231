#include "estimation/stored_model.h"

#include "common/engine.h"
#include "common/run_control.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The samples are independent, so the variance of the difference is the sum of the two.
std::optional<ChiSquaredTest> TestEqualParameters(const StoredModel& first,
                                                  const StoredModel& second) {
  if (first.parameters.size() != second.parameters.size()) return std::nullopt;
  const auto variance = Cholesky::Of(first.covariance + second.covariance);
  if (!variance) return std::nullopt;
  return ChiSquaredTest{SumOfSquares(variance->SolveLower(first.parameters - second.parameters)),
                        first.parameters.size()};
}

void KeepSubsampleModel(StoredModelSetup& setup, size_t pass) {
  if (pass == 0) {
    setup.subsample_models = {};
    setup.subsample_test.reset();
  }
  setup.subsample_models.at(pass) = setup.model;
  if (pass == 1 && setup.subsample_models[0]) {
    setup.subsample_test = TestEqualParameters(*setup.subsample_models[0], *setup.model);
  }
}

}  // namespace

void StoreModelForPartials(Engine& engine, StoredModel model) {
  StoredModelSetup& setup = engine.table<StoredModelSetup>();
  setup.model = std::move(model);
  const std::optional<SubsampleLoopState>& loop = engine.run().subsample_loop;
  if (loop && loop->subsamples == 2) KeepSubsampleModel(setup, loop->pass);
}

void ClearStoredModel(Engine& engine) { engine.table<StoredModelSetup>().model.reset(); }

}  // namespace rorode
