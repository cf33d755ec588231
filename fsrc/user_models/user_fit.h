// What the fits of the user's functions share: the table's names, the title, the covariance.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/options/general_options.h"
#include "criteria/parameter_map.h"
#include "estimation/results/estimates_table.h"
#include "expressions/user_functions/user_functions.h"

namespace rorode {

class Engine;
class ReportLines;
struct MomentWeights;

std::vector<ParameterName> ParameterNames(const UserFunctionSpecification& specification);

// The parameters that ;Fix=list (or ;Fix=ALL, or ;Fix alone) holds at their start values.
struct FixedParameters {
  ParameterMap map;
  std::vector<bool> fixed;
  bool all = false;
};
FixedParameters ReadFixedParameters(Engine& engine, const OptionText& fix,
                                    const UserFunctionSpecification& specification,
                                    VectorView start);

// The free parameters' block of a matrix of all of them, and back, with zeros for the fixed.
SymmetricMatrix FreeBlock(const SymmetricMatrix& full, const std::vector<bool>& fixed);
SymmetricMatrix Expanded(const SymmetricMatrix& free, const std::vector<bool>& fixed);
Vector FreeParameters(VectorView b, const std::vector<bool>& fixed);

// The framed title of the estimation, before its iterations.
void PrintTitle(Engine& engine, std::string_view title);

// Keeps EXITCODE 2 and fails if the matrix is singular but for rounding: a column that the others
// explain to within kSingularTolerance, whatever the units, as where a search has run onto a flat
// stretch (a rate run off to an asymptote, two terms that have become one) and stopped there. Its
// inverse would give standard errors of 1e8 and more to a point that is no estimate.
SymmetricMatrix InvertOrFail(Engine& engine, const SymmetricMatrix& a);

// The box of a GMM fit: its lags, its criterion, the moments and, for a system, the test of the
// moments that the parameters leave over.
struct GmmSummary {
  bool has_lhs = false;
  double criterion = 0;                  // e'Z W Z'e
  std::optional<double> sum_of_squares;  // of one equation; a system shows none
  size_t moments = 0;
  size_t parameters = 0;
  size_t observations = 0;
  bool tests_moments = false;
};
ReportLines GmmBox(const MomentWeights& gmm, const GmmSummary& summary);

}  // namespace rorode
