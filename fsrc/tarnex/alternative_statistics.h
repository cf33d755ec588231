// ;Describe and ;Crosstab of a fitted choice model: for each alternative, the attributes that its
// coefficients multiply, described over the situations in which it was present and over those in
// which it was chosen; and the actual choices against those the model predicts.
#pragma once

#include "numerics/matrix.h"

namespace rorode {

class ChoicePredictor;
class Engine;
struct ChoiceModel;
struct ChoiceSample;
struct ModelOptions;

// `estimates` are the parameters of `predictor`, which begin with the coefficients of the
// utilities (of the first class, in a model of classes).
void ReportAlternativeStatistics(Engine& engine, const ModelOptions& options,
                                 const ChoiceModel& model, const ChoiceSample& sample,
                                 const ChoicePredictor& predictor, VectorView estimates);

}  // namespace rorode
