// The fit of the heteroscedastic extreme value and probit models: the parameters of their random
// terms after the coefficients of the utilities, their model of a situation and their start.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "common/variable_list.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/error_structure.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// A simulated probability is worth a thread in fewer situations.
inline constexpr size_t kSimulatedSituationsPerThread = 16;

// ;HFN without ONE: the variables of each situation that move the scales of the heteroscedastic
// extreme value model.
TermList ScaleCovariatesOf(const ModelOptions& options, ErrorForm form);

// The parameters of the random terms of the form, none for the logit.
std::vector<ChoiceCoefficient> ErrorParameters(Engine& engine, const ModelOptions& options,
                                               ErrorForm form, const ChoiceSet& choices,
                                               std::span<const size_t> omitted,
                                               const TermList& scale_covariates);

// The model of a situation of the heteroscedastic extreme value or probit form.
std::unique_ptr<SituationModel> ErrorModel(const ModelOptions& options, ErrorForm form,
                                           const ChoiceSample& sample);

// The heteroscedastic and probit models start from the coefficients of the multinomial logit,
// fitted quietly, unless the command gives the start values.
void StartFromTheLogit(Engine& engine, const SituationLikelihood& logit, size_t coefficients,
                       RestrictedStart& start);

// The J x J covariance of the probit's random terms at the estimates.
Matrix ProbitCovarianceMatrix(VectorView parameters, size_t alternatives);

}  // namespace rorode
