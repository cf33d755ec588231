// The parameters of a choice model's random terms, which follow the coefficients of its utilities:
// the scales of the heteroscedastic extreme value model and the standard deviations and
// correlations of the multinomial probit, with the lists that start, fix or tie them (;SDV=, ;COR=,
// ;EQC=, ;IVSET:).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/term.h"
#include "likelihoods/situations/probit_situations.h"
#include "tarnex/choice_set.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The random terms of the model: the logit's, or those of the heteroscedastic extreme value model
// or of the multinomial probit, whose parameters follow the coefficients of the utilities.
enum class ErrorForm { Logit, ExtremeValue, Probit };

// The Box-Cox logit sets aside the probit and the heteroscedastic forms, and ;Hfn.
ErrorForm ErrorFormOf(const ModelOptions& options);

// One group of ;IVSET:(names)=value/...: its members share one parameter, which starts at the
// value, or is fixed at it when it is written in brackets.
struct ParameterSet {
  std::vector<size_t> members;  // ascending
  std::optional<double> value;
  bool fixed = false;
  bool from_previous_model = false;  // "()" or "[]": the estimate of the first member's label
};

// Reads ;IVSET:. `find` gives the parameter that a name stands for, and `fixed` whether it is
// fixed already, which a set may not name. A value may be a number or a scalar. A fault ends the
// command.
std::vector<ParameterSet> ParseParameterSets(
    Engine& engine, std::string_view text,
    const std::function<std::optional<size_t>(std::string_view)>& find,
    const std::function<bool(size_t)>& fixed = {});

// The parameters that stand for sets take the label of their first member, so that the fit makes
// them one; a set's value starts or fixes them all.
void ApplyParameterSets(Engine& engine, const std::vector<ParameterSet>& sets,
                        std::vector<ChoiceCoefficient>& parameters);

// theta of each alternative, "s_" and its name, the last fixed at 1; then a coefficient of each
// variable of `scale_covariates`, which moves all scales of a situation.
// The alternatives left out of the choice set or of the test of IIA (`omitted`) take no part:
// their parameters are fixed, and the normalisation falls on the last alternative that does.
std::vector<ChoiceCoefficient> ExtremeValueScales(Engine& engine, const ModelOptions& options,
                                                  const ChoiceSet& choices,
                                                  std::span<const size_t> omitted,
                                                  const TermList& scale_covariates);

// ;AR1=list for the rhos of a block: each item fixes a value v, starts it at (v), or is a label
// that ties those that share it; one item serves the whole block. A fault ends the command.
void ApplyAutocorrelationList(Engine& engine, std::string_view text,
                              std::span<ChoiceCoefficient> block);

// ;SDV=list for the spreads of the random parameters, ;SDE=list for the standard deviations of the
// error components: each item fixes a value v (0 or more), starts it at (v), or is a label that
// ties those that share it; one item serves the whole block. A fault ends the command.
void ApplyDeviationList(Engine& engine, std::string_view text, std::span<ChoiceCoefficient> block);

// On a panel (;Pds) the probit has an effect that lasts (;REM, or without ;AR1) and
// autocorrelation (;AR1).
std::optional<ProbitPanel> ProbitPanelOf(const ModelOptions& options);

// s of each alternative, "s[name]", the last two fixed at 1; the correlations "rA,B" of each
// alternative B with those before it, those of the last alternative fixed at 0. On a panel the
// deviations of the lasting effect "c[name]" (the last fixed at 0) and its correlations "cA,B"
// (fixed at 0), then the autocorrelations "ar[name]" (the last fixed at 0); ;REM=, ;RCR= and ;AR1=
// start or fix them as ;SDV= and ;COR= do the others.
std::vector<ChoiceCoefficient> ProbitCovariance(Engine& engine, const ModelOptions& options,
                                                const ChoiceSet& choices,
                                                std::span<const size_t> omitted);

}  // namespace rorode
