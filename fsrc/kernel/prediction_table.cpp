#include "kernel/prediction_table.h"

#include "choice/binary/binary_model.h"
#include "common/engine.h"

namespace rorode {
namespace {

using enum PredictionKind;

constexpr RecipeEntry kRecipes[] = {
    // Binary choice
    {Probit, BinaryChoicePredictions},
    {RandomEffectsProbit, BinaryChoicePredictions},
    {ComplementaryLogLog, BinaryChoicePredictions},
    {Gompertz, BinaryChoicePredictions},
    {HeteroscedasticProbit, BinaryChoicePredictions},
    {Logit, BinaryChoicePredictions},
    {HeteroscedasticLogit, BinaryChoicePredictions},
    {Arctangent, BinaryChoicePredictions},
};

}  // namespace

std::span<const RecipeEntry> PredictionRecipeTable() { return kRecipes; }

void InstallPredictionRecipes(Engine& engine) {
  engine.table<PredictionRecipes>().entries = PredictionRecipeTable();
}

}  // namespace rorode
