// Options of the random-parameters and latent-class forms of a model.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class MixtureKind { None, RandomParameters, LatentClass };

struct MixtureOptions {
  MixtureKind kind = MixtureKind::None;  // ;RPM  ;RPL  ;LCM  ;GNL  ;DCE, and their verbs
  OptionText distributions;              // ;Fcn=name(type),...
  OptionText correlation;                // ;Cor  ;Cor=pattern
  OptionText standard_deviations;        // ;SDV=list
  OptionText random_effects;             // ;REM  ;REM=list
  bool ar1 = false;                      // ;AR1
  bool fixed_management = false;         // ;MGT  ;MGT=name
  TermList variance_covariates;          // ;Hfr=list
  // ;RPM=list  ;RPL=list  ;REM=list (LOGIT): the variables that shift the means of the random
  // parameters; of BLPLOGIT, the variables whose parameters are random.
  TermList random_parameter_list;

  size_t classes = 2;                  // ;Pts=n  ;Nclasses=n
  TermList class_covariates;           // ;LCM=list  ;DCEVM=list, behind ONE
  bool generalized_nested = false;     // ;GNL; GNLOGIT
  bool choice_experiment = false;      // ;DCEVM
  bool random_within_classes = false;  // ;LCRP; LCRPLOGIT
  bool scaled_classes = false;         // ;SLCL; SLCLOGIT
  TermList parameter_variables;        // ;Par=namelist
  OptionText kept_parameters;          // ;Par=namelist(names): the text from the "("
  TermList probability_variables;      // ;Classp=namelist
};

}  // namespace rorode
