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
  std::string model_name;  // 8 characters, for the table that compares points.
  // The lines of the box above each table, of up to 41 characters.
  std::vector<std::string> description{"Partial derivatives of E[y] = F[*]  with",
                                       "respect to the vector of characteristics"};
  // Whether a plain ;Margin gives the average over the sample, and not the effects at the means.
  bool averages = false;
  // Whether the effect of a 0/1 variable is a difference.
  bool marks_dummies = true;

  // What the box adds for effects at a point (nothing if empty); the layout takes the point's
  // name.
  std::string at_means = "They are computed at the means of the Xs";
  std::string point_layout = "('Observations used for means are ',A8)";
  std::string heading;  // Above the rows of a table.
  // If there is one, a variable that is in several indexes gets the sum of its effects under it.
  std::string totals_heading;
  bool shows_elasticities = false;  // At a point, in the place of the standard errors.
  size_t fewest_points_compared = 3;
  std::string kept_matrix;  // If there is one, it keeps the last table's effects in a row.
};

// Whether ;Margin's effects are worked out in this pass. A pass of a replicated run that is not
// shown works them out only where they are combined over imputations, and should print nothing.
bool WantsPartialEffects(Engine& engine, const ModelOptions& options);

// Does nothing without ;Margin. Otherwise a table for each point that SetUpPartialEffects gives.
// The fit is in the parameters that the prediction takes.
void ReportPartialEffects(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const IndexPrediction& prediction,
                          const Fit& fit, const EffectsReport& report);

// ;Margin of a mixture of the model, at the means of the data and of the model's parameters: the
// means of the random parameters, or the parameters of the classes averaged over their prior
// probabilities, which `fit` holds with their covariance. The box gives E[y] and dE/d(x'b) there;
// the table the derivatives with their elasticities.
void ReportEffectsAtMixtureMeans(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& sample, const IndexPrediction& prediction,
                                 const Fit& fit, std::string model_name, bool latent_classes);

}  // namespace rorode
