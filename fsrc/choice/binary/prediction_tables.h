// The outcomes that a choice model predicts, against those observed.
#pragma once

#include <span>
#include <string_view>

#include "criteria/index_prediction.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;

// The 2 x 2 tables of predictions and of probabilities, and the rates of success and failure.
void ReportPredictionCrosstab(Engine& engine, VectorView outcome, VectorView probability,
                              double threshold);

// The box of fit measures (binary_choice_checks.h) and the tables above, from one pass over the
// rows that makes the probabilities of each block at b as it goes.
void ReportFitAndPredictionCrosstab(Engine& engine, std::string_view heading, VectorView outcome,
                                    const IndexPrediction& probability, VectorView b,
                                    size_t parameters, double threshold);

// The first of those tables, for a rule that predicts 0 or 1 and has no probabilities.
void ReportRuleCrosstab(Engine& engine, VectorView outcome, VectorView predicted);

// For the outcomes 0 to `outcome_count` - 1. Nothing is shown for more than twelve.
void ReportPredictedFrequencies(Engine& engine, VectorView outcome,
                                std::span<const size_t> predicted, size_t outcome_count);

}  // namespace rorode
