// The steps in which the random parameters are read (ReadRandomParameters): the ;Fcn= list and its
// laws, the correlations and shifters, the scale and willingness to pay, ;Attendance and the error
// components, and the start values. Only the files of the reading include this.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "tarnex/choice_set.h"
#include "tarnex/random_parameters.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

namespace random_steps {

// The fault of ;ECM=, by its number.
inline constexpr Message kComponentListFault{1065};

[[noreturn]] void FailSpecification(Engine& engine, std::string_view text);

// The first characters of a label, without blanks.
std::string Head(std::string_view label, size_t count);

// "(A4,':',A3)", or "(A3,I1,':',A3)" with the first digit that makes it new.
std::string UniqueLabel(std::string_view first, std::string_view second,
                        const std::vector<std::string>& used);

// A parameter after the coefficients, its label taken, held at 0 if `fixed`.
void AddParameter(RandomParameters& spec, std::vector<std::string>& used, std::string label,
                  bool fixed);

// One entry of ;Fcn=, read from `at`: the coefficient, its law and what the entry says of it.
struct Entry {
  size_t coefficient = 0;
  RandomParameter parameter;
  std::optional<double> fixed_mean;
  std::string mean_pattern;    // #dddd: a 0 fixes that shift of the mean at 0
  std::string spread_pattern;  // !dddd: the ;Hfr variables of its spread; "!" alone none
  bool spread_pattern_given = false;
  bool square = false;  // label[...]: the mean has no shifts
  // label(*type): the scale of the willingness to pay space form, of law N, T, O or C (none).
  std::optional<char> wtp_space;
};

// The coefficient that a name stands for: a label, or an alternative, whose constant it is.
std::optional<size_t> CoefficientNamed(std::string_view name, const ChoiceSet& choices,
                                       const UtilitySpecification& utilities);

// The alternative whose constant coefficient `k` is.
size_t AlternativeOfConstant(const UtilitySpecification& utilities, size_t k);

// The random effects logit's own ;Fcn=: the constant of each alternative that has one, of normal
// law. It needs a full set of them.
std::string RandomEffectsText(Engine& engine, const ChoiceSet& choices,
                              const UtilitySpecification& utilities);

// The entries of ;Fcn=, each coefficient once.
std::vector<Entry> ReadFunctionList(Engine& engine, std::string_view text, const ChoiceSet& choices,
                                    const UtilitySpecification& utilities,
                                    const RandomParameters& spec);

// The random coefficients moved to the front, in the order of their entries, with their laws.
void PlaceRandomParameters(std::vector<Entry>& entries, UtilitySpecification& utilities,
                           RandomParameters& spec);

// ;Cor and ;AR1: whether the random parameters are correlated and wander over the periods.
void SetCorrelationAndWandering(Engine& engine, const ModelOptions& options,
                                RandomParameters& spec);

// The shifts of the means (;RPL=) and the spreads.
void AddMeansAndSpreads(Engine& engine, const ChoiceSet& choices,
                        const UtilitySpecification& utilities, const std::vector<Entry>& entries,
                        RandomParameters& spec, std::vector<std::string>& used);

// The correlations of ;Cor[=list] and the autocorrelations of ;AR1[=list].
void AddCorrelations(Engine& engine, const ModelOptions& options,
                     const UtilitySpecification& utilities, RandomParameters& spec,
                     std::vector<std::string>& used);

// The coefficients of the ;Hfr variables in the spreads.
void AddSpreadShifts(Engine& engine, const UtilitySpecification& utilities,
                     const std::vector<Entry>& entries, RandomParameters& spec,
                     std::vector<std::string>& used);

// The limit on the draws of the centred scale.
void CheckCentredDraws(Engine& engine, const ModelOptions& options);

// The parameters of the scale of the generalised mixed logit and the coefficients it leaves alone.
void AddScale(Engine& engine, const ModelOptions& options, const UtilitySpecification& utilities,
              RandomParameters& spec, std::vector<std::string>& used);

// ;WTP=spec/spec/...: the ratios of coefficients.
std::vector<WtpRatio> ReadWtpRatios(Engine& engine, std::string_view text, const ChoiceSet& choices,
                                    const UtilitySpecification& utilities);

// ;Attendance=..., where the model has it.
void AddAttendance(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                   const UtilitySpecification& utilities, RandomParameters& spec,
                   std::vector<std::string>& used);

// ;ECM= and ;Hfe: the error components and the shifts of their deviations.
void AddErrorComponents(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                        RandomParameters& spec, std::vector<std::string>& used);

// ;Sdv= and ;Sde=: the start values, fixings and ties of the spreads and the deviations.
void ApplyStartValues(Engine& engine, const ModelOptions& options, RandomParameters& spec);

}  // namespace random_steps
}  // namespace rorode
