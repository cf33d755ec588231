// What a fitted choice model keeps of each row of its data, and the labels under which it keeps
// its parameters.
#pragma once

#include <string>

#include "estimation/fitted_model.h"

namespace rorode {

class Engine;
struct ModelOptions;
struct ChoiceSample;

// Readies a variable that keeps a value of some rows of the situations: 0 on each row of the
// current sample, and missing on the rows of the situations skipped, of which the model has none.
void ClearKeptVariable(Engine& engine, const ChoiceSample& sample, VariableId variable);

// A label that is also the name of a variable would be taken for the variable.
std::string KeptLabel(Engine& engine, const std::string& label);

// ;Prob=name and ;Utility=name: the fitted probability and utility on the row of each alternative.
// A model of branches keeps P(j | branch) with ;Cprob, and the inclusive values of the branch, the
// limb and the trunk of each alternative with ;IVB, ;IVL and ;IVT; a model of one branch keeps the
// number of the predicted alternative with ;Cprob, and 1 as the inclusive value of its one limb
// and trunk; one without logit errors keeps 0 as that of its branch.
void KeepRowResults(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                    const SituationPredictions& predictions, VectorView b, bool full);

}  // namespace rorode
