// The tables of ;Margin for any model that has an IndexPrediction.
#pragma once

#include <string>
#include <vector>

#include "criteria/estimation_sample.h"
#include "criteria/index_prediction.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct EffectsReport {
  std::string model_name;  // 8 characters, for the summary of three or more points.
  // The lines of the box above each table, of up to 41 characters.
  std::vector<std::string> description{"Partial derivatives of E[y] = F[*]  with",
                                       "respect to the vector of characteristics"};
  // Whether a plain ;Margin gives the average over the sample, and not the effects at the means.
  bool averages = false;
  // Whether the effect of a 0/1 variable is a difference.
  bool marks_dummies = true;
};

// Does nothing without ;Margin. Otherwise a table for each point that SetUpPartialEffects gives.
// The fit is in the parameters that the prediction takes.
void ReportPartialEffects(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const IndexPrediction& prediction,
                          const Fit& fit, const EffectsReport& report);

}  // namespace rorode
