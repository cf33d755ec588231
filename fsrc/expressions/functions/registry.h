// The one table of functions. A name may have several entries, for different languages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "expressions/language/formula.h"

namespace rorode {

class CalcCall;
class CreateCompiler;
class RandomGenerator;

// A set of languages. Conditions have no functions.
using Languages = unsigned;
inline constexpr Languages kInCreate = 1;
inline constexpr Languages kInCalc = 2;
inline constexpr Languages kInUserFunctions = 4;
inline constexpr Languages kInFormulas = kInCreate | kInUserFunctions;
inline constexpr Languages kEverywhere = kInFormulas | kInCalc;

using RandomFunction = Outcome (*)(const Arguments&, RandomGenerator&);
// A function of CALC that takes variables or matrices, or that prints.
using CalcFunction = double (*)(const CalcCall&);
// A function of CREATE that takes names, or knows its place in the sample. It compiles its own
// call.
using CreateFunction = Register (*)(CreateCompiler&, const Node& call);

// What CALC demands of an argument before it calls a function.
enum class Check : std::uint8_t {
  None,
  Positive,
  NonNegative,
  NonZero,
  AtLeastOne,
  DegreesOfFreedom,  // at least one, and whole
  Probability,       // inside (0, 1)
  Correlation,       // inside (-1, 1)
  Moderate,          // at most 70 in size
  PositiveModerate,
};

// CALC ignores arguments beyond the most.
struct Arity {
  constexpr Arity(std::size_t exactly) : least(exactly), most(exactly) {}
  constexpr Arity(std::size_t from, std::size_t to) : least(from), most(to) {}

  bool Admits(std::size_t count) const { return count >= least && count <= most; }

  std::size_t least;
  std::size_t most;
};

// Whether CREATE takes the first two arguments from the first two members of a namelist.
enum class LeadingNamelist : std::uint8_t { No, Allowed, Required };

struct Function {
  std::string_view name;
  Languages languages;
  std::variant<ScalarFunction, RandomFunction, CalcFunction, CreateFunction> body;
  Arity arity = 1;
  std::array<Check, 3> checks{};
  LeadingNamelist leading_namelist = LeadingNamelist::No;
  // Of a function of one argument: its derivative, which differentiates a formula exactly.
  ScalarFunction slope = nullptr;
};

// Null if the language has no function of that name.
const Function* FindFunction(std::string_view name, Languages language);

// The sections of the table, each in the file of its functions.
std::span<const Function> ElementaryFunctions();
std::span<const Function> ContinuousDistributionFunctions();
std::span<const Function> DiscreteDistributionFunctions();
std::span<const Function> RandomFunctions();
std::span<const Function> CalcSampleFunctions();
std::span<const Function> CalcRegressionFunctions();
std::span<const Function> CalcMatrixFunctions();
std::span<const Function> CalcMeanTests();
std::span<const Function> CalcDistributionTests();
std::span<const Function> CalcDistributionCharts();
std::span<const Function> CalcFinancialFunctions();
std::span<const Function> MultivariateNormalFunctions();
std::span<const Function> CreateRowFunctions();
std::span<const Function> CreateSampleFunctions();

}  // namespace rorode
