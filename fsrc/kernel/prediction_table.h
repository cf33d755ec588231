// The recipe of every family's predictions, by the kind of model, for a fitted model that a project
// file brings back.
#pragma once

#include <span>

#include "estimation/fitted_model.h"

namespace rorode {

std::span<const RecipeEntry> PredictionRecipeTable();

// Gives the engine the table. The kernel does this when a run starts and after RESET.
void InstallPredictionRecipes(Engine& engine);

}  // namespace rorode
