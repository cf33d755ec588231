// The report of the mixed logit: the title of its box, the blocks of its table, its notes and the
// tables after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/model_options.h"
#include "criteria/parameter_layout.h"
#include "numerics/matrix.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/mixed_logit_likelihood.h"
#include "tarnex/random_parameters.h"

namespace rorode {

class Engine;

// The blocks of the table, with the labels of the parameters.
// `regret_form` names the form of the headings where it is not the model's own (the utility
// classes beside regret classes of a latent class model).
ParameterLayout LayoutOf(Engine& engine, const ChoiceModel& model,
                         std::optional<bool> regret_form = std::nullopt);

// The notes of the box after its fit table: the draws, the panel and the covariance, whose
// Hessian gave way to the outer product of the scores where it was not positive definite
// (`outer_product_fallback`), without the sandwich of ;Robust.
void AddNotes(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
              const RandomParameters& random, const MixedLogit& mixed, bool outer_product_fallback,
              std::vector<std::string>& notes);

// What the report says of the kept ratios, after the table.
void ReportSavedWtp(Engine& engine, const RandomParameters& random, size_t individuals);

// After the table: the matrix of the shifts of the means, "Delta_RP", and the correlations of the
// random parameters, from V = L L'.
void ShowMatricesOfTheMixture(Engine& engine, const ChoiceModel& model, VectorView estimates);

// Which alternatives carry which error component.
void ReportErrorComponents(Engine& engine, const ChoiceSet& choices,
                           const RandomParameters& random);

// The title of the box of the model.
std::string_view TitleOf(const RandomParameters& random);

}  // namespace rorode
