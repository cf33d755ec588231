// The tables of option rules, one for each file, and the handlers that several of them share.
#pragma once

#include "kernel/options/option.h"

namespace rorode {

// The keys that have a meaning of their own on some commands. These are tried first.
OptionRules RegressionRules();
OptionRules ChoiceRules();
OptionRules CountRules();
OptionRules LimitedRules();
OptionRules FrontierRules();
OptionRules UserModelRules();
OptionRules PartialsRules();
OptionRules DiscreteChoiceRules();
OptionRules DescriptiveRules();
OptionRules PlotRules();

// The keys of all commands.
OptionRules VariableRules();
OptionRules PanelRules();
OptionRules MixtureRules();
OptionRules ControlRules();

// ;Limits=list and the options that are written like it.
std::vector<Limit> ReadLimitList(const Option& option);
void ReadLimits(const Option& option);
void ReadPeriods(const Option& option);

void ReadWeights(const Option& option);
void ReadSecondList(const Option& option);
void ReadOutputLevel(const Option& option);
void ReadModelType(const Option& option);
void ReadGroupSizes(const Option& option);
void ReadRandomParameters(const Option& option);
void ReadSmoothing(const Option& option);
TermList ReadHeterogeneityList(const Option& option);
double ReadCorrelationValue(const Option& option);
// ;Prior, as against ;Print.
bool NamesPrior(const Option& option);
// Lets VARB cover the parameters that have these numbers.
void KeepCovariancesOf(std::span<const double> numbers, ModelOptions& options);

template <auto field>
void KeepHeterogeneityList(const Option& option) {
  if (option.has_value()) FieldOf(option.options, field) = ReadHeterogeneityList(option);
}

// The n of ;EQn= and ;FNn=, from 1 to `most`.
size_t ReadEquationNumber(const Option& option, size_t most);
inline constexpr size_t kMaxEquations = 20;

// The commands that keep no log-likelihood for each observation.
inline constexpr ModelSet kModelsWithoutLikelihood = [] {
  using enum ModelCode;
  return ModelSet{Plot,
                  Dstat,
                  Namelist,
                  Sure,
                  Histogram,
                  Crosstab,
                  Sort,
                  Identify,
                  NonparametricRegression,
                  MaximumScore,
                  MatrixPlot,
                  Tscs,
                  FunctionPlot,
                  Wald,
                  ScatterMatrixPlot,
                  FunctionIntegral,
                  NonlinearSure,
                  Spectral,
                  Kernel,
                  ReviewTables,
                  Classify,
                  Tables,
                  BinaryChoiceAnalysis,
                  Match,
                  Lowess,
                  Solve,
                  Partials,
                  Decompose};
}();

inline constexpr Refusal kBadShapeValue{
    Message::OptionValueRefused, "DSP=value (Negbin) or ;THETA=value (Box-Cox). Not positive."};
inline constexpr Refusal kUnknownEffectsVariable{Message::SpecificationRefused,
                                                 "Did not find variable in ;EPA or ;DFE=variable"};
inline constexpr Refusal kBadMillsRatioName{
    Message::OptionVariableRefused, "Could not construct appropriate name for IMR variable"};

// Marks a model as one with latent classes, whose probabilities so far are constants.
void UseLatentClasses(ModelOptions& options);

// Fails unless every text of a plot that the command mentions has its "=text".
void CheckPlotTextOptions(Engine& engine, const ModelOptions& options);

}  // namespace rorode
