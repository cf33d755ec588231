// Options of POISSON, NEGBIN, GAMMA and LOGLINEAR.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

// The verb, or ;Model=name. LOGLINEAR takes its family from model.code.
enum class CountForm {
  Poisson,
  NegativeBinomial,          // NEGBIN; N, NB2 and any name that has no form of its own
  NegativeBinomial1,         // NB1
  NegativeBinomialP,         // NBP
  NegativeBinomialX,         // NBX, X, R
  EndogenousStratification,  // NBE
  Gamma,                     // GAMMA; G, K, PG
  GeneralizedPoisson,        // GP, W, C, 2
  Consul,                    // GO, J: the generalized Poisson law of Consul and Jain
  GeneralizedPoissonP,       // GPP
  GeneralizedPoisson1,       // GP1
  GeneralizedPoisson2,       // GP2
  BoxCox,                    // B
  PolyaAeppli,               // P
  PoissonInverseGaussian,    // GE, NG, IG
};

struct CountOptions {
  CountForm form = CountForm::Poisson;
  std::optional<double> dispersion;          // ;Dsp=value
  std::optional<VariableId> exposure;        // ;Exposure=name
  bool limit_is_maximum = false;             // ;Maximum
  bool zero_inflation = false;               // ;ZIP  ;ZAP
  bool normal_splitting = false;             // ;ZIP=Normal
  bool hurdle = false;                       // ;Hurdle; its link is probit with ;Normal
  bool complementary_log_log = false;        // ;Cloglog
  bool no_correlation = false;               // ;NoCorr
  bool endogenous = false;                   // ;Endogenous  ;Exogenous
  bool exogenous = false;                    // ;Exogenous
  bool two_part = false;                     // ;TPM  ;TNB
  std::optional<VariableId> outcome_groups;  // ;EPA=name
  std::optional<Limit> trials;               // ;Trials=n  ;Trials=name
};

}  // namespace rorode
