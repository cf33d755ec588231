// The nonlinear utility logit as the user writes it: the labels, the functions and the utility of
// each alternative, the attributes ignored (;888:), TauScale of the scaled form, and what of the
// other kinds of the family it sets aside or refuses.
#pragma once

#include <string>
#include <vector>

#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "expressions/user_functions/user_functions.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/random_parameters.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;

// The utilities as the user wrote them: the labels with their starts and fixings, the functions
// with their names, and the function of each alternative.
struct WrittenUtilities {
  UtilitySpecification parameters;  // the labels, as the coefficients, in the order of the search
  std::vector<UserFunctionText> functions;
  std::vector<size_t> function_of;  // of each alternative
};

WrittenUtilities ReadWrittenUtilities(Engine& engine, const ModelOptions& options,
                                      const ChoiceSet& choices);

// ;888:(variable,label)/...: the parameter `label` counts as 0 in the situations where `variable`
// holds -888, the mark of an attribute that the individual ignored.
struct IgnoredAttribute {
  VariableId variable;
  size_t parameter = 0;
};

std::vector<IgnoredAttribute> ReadIgnoredAttributes(Engine& engine, const OptionText& text,
                                                    const std::vector<std::string>& labels);

// Of each situation, the parameters that its individual ignored: those of the pairs whose variable
// holds -888 (within 0.1) in a row of it.
std::vector<std::vector<size_t>> IgnoredParameters(Engine& engine, const ChoiceSample& sample,
                                                   const std::vector<IgnoredAttribute>& pairs);

// What of the mixed logit's specifications the nonlinear utilities do not take.
void RefuseWhatItDoesNotTake(Engine& engine, const RandomParameters& random);

// What belongs to the other kinds of the family, which the written utilities set aside, saying so:
// the generalised mixed and the scaled logit, the utilities of ;Rhs and ;Rh2, the scaling of
// attributes, the heteroscedasticity of ;Hfn, the alternatives left out of the test of IIA, the
// random constants, the covariances and the centring of the scale, the deviations of the probit and
// the restrictions of latent classes.
void SetAsideOtherKinds(Engine& engine, ModelOptions& options);

// TauScale, the log of tau, from ;Tau=value (held with ;Tau=[value]); a negative value is set
// aside.
void AddTauScale(Engine& engine, const StartOrFixed& given,
                 std::vector<ChoiceCoefficient>& parameters);

}  // namespace rorode
