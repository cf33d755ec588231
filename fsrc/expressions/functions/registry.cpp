/*
 * Finds a function's entry by a linear search through the sections of the table, matching both the
 * name and the language.
 */
#include "expressions/functions/registry.h"

namespace rorode {

const Function* FindFunction(std::string_view name, Languages language) {
  for (const std::span<const Function> section : {
           ElementaryFunctions(),
           ContinuousDistributionFunctions(),
           DiscreteDistributionFunctions(),
           RandomFunctions(),
           CalcSampleFunctions(),
           CalcRegressionFunctions(),
           CalcMatrixFunctions(),
           CalcMeanTests(),
           CalcDistributionTests(),
           CalcDistributionCharts(),
           CalcFinancialFunctions(),
           MultivariateNormalFunctions(),
           CreateRowFunctions(),
           CreateSampleFunctions(),
       }) {
    for (const Function& function : section) {
      // The first match wins, so entries of one name should not share a language. The pointer
      // leads into the section's own table, not a copy.
      if (function.name == name && (function.languages & language) != 0) return &function;
    }
  }
  return nullptr;
}

}  // namespace rorode
