// Linear hypotheses Rb = q on a model's parameters: ;Test:, ;CLS: and ;CML:.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/results/test_result.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;

enum class Relation { Equal, AtLeast, AtMost };

// Restrictions that hold, or are tested, jointly.
struct LinearRestrictions {
  Matrix r;
  Vector q;
  std::vector<Relation> relations;
  std::string text;  // As the command gave them.

  size_t size() const { return q.size(); }
  bool has_inequality() const;
};

// Reads "B(2)+2*B(3)=1,X4-X5>=0|LIST=0": commas join restrictions and "|" separates groups.
// `names` has an entry for each parameter: for a coefficient, the name of its variable.
std::vector<LinearRestrictions> ParseTestSpecification(Engine& engine, std::string_view text,
                                                       std::span<const std::string> names);

// The same for restrictions that are to be imposed, which make one group.
LinearRestrictions ParseRestrictions(Engine& engine, std::string_view text,
                                     std::span<const std::string> names);

// (Rb - q)'(RVR')^-1 (Rb - q). Nothing if RVR' is singular.
std::optional<ChiSquaredTest> WaldTest(const LinearRestrictions& restrictions, VectorView b,
                                       const SymmetricMatrix& v);

struct RestrictedEstimates {
  Vector estimates;            // b - VR'(RVR')^-1 (Rb - q)
  SymmetricMatrix covariance;  // V - VR'(RVR')^-1 RV, exactly 0 for a parameter that is fixed
  Vector multipliers;          // (RVR')^-1 (Rb - q)
  ChiSquaredTest wald;
};

// The point nearest to b, in the metric of V, that meets the restrictions as equalities. Fails if
// RVR' is singular.
RestrictedEstimates ImposeRestrictions(Engine& engine, const LinearRestrictions& restrictions,
                                       VectorView b, const SymmetricMatrix& v);

// Prints a Wald test for each group of the text. One that is in error is reported and left out.
void PrintRestrictionTests(Engine& engine, std::string_view text,
                           std::span<const std::string> names, VectorView b,
                           const SymmetricMatrix& v);

}  // namespace rorode
