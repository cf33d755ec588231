// What a choice command asks for that cannot be fitted, or is not taken after the fit: the command
// ends, or says what it sets aside.
#pragma once

#include <string_view>

#include "tarnex/choice_set.h"
#include "tarnex/choice_tree.h"
#include "tarnex/error_structure.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The random effects logit is the mixed logit of random constants alone: it sets aside, with a
// warning each, the other forms of the errors, the latent classes, the scaled, generalised and
// Box-Cox forms, ;Scale and the test of IIA.
ModelOptions SetAsideBesideRandomEffectsLogit(Engine& engine, const ModelOptions& command);

// Within latent classes the random parameters set aside, with a warning each, the scaled logit,
// ;Scale, ;Hfr, ;Hfe, the generalised mixed logit, ;Fix, ;AR1, the probit, the heteroscedastic
// form and the error components; their draws are pseudo-random or Halton's. The classes of
// attendance have no random parameters.
ModelOptions SetAsideBesideLatentClassMixedLogit(Engine& engine, const ModelOptions& command);

// The Box-Cox logit sets aside the random parameters and their autocorrelation, the probit, the
// generalised nesting, the error components and the generalised mixed and scaled logit.
ModelOptions SetAsideBesideBoxCoxLogit(const ModelOptions& command);

// The latent class logit (RPLOGIT;LCM, GMXLOGIT;LCM) sets aside ;Fcn, ;Cor, ;RPL and ;GMX, with a
// warning each. The willingness to pay space form ;Fcn=label(*type) is a generalised mixed logit.
// The mixed logit sets aside, with a warning each: the heteroscedastic extreme value form (;Het);
// the regret form in the scaled logit;
// in the generalised mixed logit the error components and ;AR1; and ;AR1 when ;Hfr or ;Hfe
// variables shift the spreads, when each individual has one situation alone, and in NLRPLOGIT.
ModelOptions SetAsideInTheMixedLogit(Engine& engine, const ModelOptions& command);

// The plain logit, nested, heteroscedastic or of Box-Cox utilities, draws nothing, has no random
// parameters and no panel but the clusters of its robust covariance, and integrates nothing but
// its heteroscedastic form; it sets aside the options of those forms with warning 1161.
ModelOptions SetAsideBesideThePlainLogit(Engine& engine, const ModelOptions& command);

// The mixed logit of random parameters or error components: RPLOGIT, ECLOGIT, ;RPL, ;ECM.
bool IsMixedLogit(const ModelOptions& options);

// The models of the family that later versions fit; today each says so.
void RefuseModelsNotBuilt(Engine& engine, const ModelOptions& options);

// The forms of a tree model that later versions fit.
void RefuseNestedFormsNotBuilt(Engine& engine, const ModelOptions& options);

// The steps after a fit that later versions take: descriptive tables, scenarios, effects.
void WarnOfStepsNotTaken(Engine& engine, const ModelOptions& options);

// What the heteroscedastic extreme value model and the probit cannot be combined with. The last
// conflict that applies is reported.
void RefuseConflictingForms(Engine& engine, const ModelOptions& options, ErrorForm form,
                            const ChoiceSet& choices, const ChoiceTree& tree);

// What data of one row for each situation cannot be read with: the variables kept for each row of
// a situation, which that one row could not hold. The last conflict that applies is reported.
void RefuseConflictsOfOneRow(Engine& engine, const ModelOptions& options, const ChoiceSet& choices);

}  // namespace rorode
