// The outcomes that a choice model predicts, against those observed.
#pragma once

#include <span>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// The 2 x 2 tables of predictions and of probabilities, and the rates of success and failure.
void ReportPredictionCrosstab(Engine& engine, VectorView outcome, VectorView probability,
                              double threshold);

// The first of those tables, for a rule that predicts 0 or 1 and has no probabilities.
void ReportRuleCrosstab(Engine& engine, VectorView outcome, VectorView predicted);

// For the outcomes 0 to `outcome_count` - 1. Nothing is shown for more than twelve.
void ReportPredictedFrequencies(Engine& engine, VectorView outcome,
                                std::span<const size_t> predicted, size_t outcome_count);

}  // namespace rorode
