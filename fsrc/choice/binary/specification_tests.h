// Tests of a fitted binary choice model.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "criteria/estimation_sample.h"
#include "estimation/results/test_result.h"
#include "numerics/probability/links.h"

namespace rorode {

// Hosmer and Lemeshow (1980): shares of ones against mean probabilities, in ten groups of equal
// size. Nothing for fewer than 20 or more than 200,000 observations, or without degrees of freedom.
std::optional<ChiSquaredTest> HosmerLemeshowTest(VectorView outcome, VectorView probability);
// Adds its lines to the notes of a results box.
void AddHosmerLemeshowNotes(std::vector<std::string>& notes, VectorView outcome,
                            VectorView probability);

// The LM test of a pooled model against a random effect in the sample's groups, by the outer
// product of the groups' scores. Nothing if that is singular.
std::optional<ChiSquaredTest> RandomEffectsLmTest(const EstimationSample& sample, LinkCdf link,
                                                  VectorView b);

}  // namespace rorode
