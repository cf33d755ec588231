// The partial effects of the count models: a block for each equation, and then the whole effects of
// the variables that stand in two.
#pragma once

#include "count_survival/counts/count_fit.h"

namespace rorode {

// Where a table's effects are taken, and the expected count there.
struct EffectsPlace {
  std::string label;
  bool averaged = false;
  double mean = 0;
  double scale = 0;  // d E[y] / d x'b
};

struct CountEffectsLayout {
  bool averages = true;  // Unless ;Means or ;Margin=name asks for points.
  bool marks_dummies = true;
  bool moves_dummies_together = false;  // Each row of a dummy has its whole effect.
  std::string first_heading;
  std::string second_heading;
  std::string combined_heading = "Combined effect of two terms";
  size_t box_width = 46;
  std::function<std::vector<std::string>(const EffectsPlace&)> box;
};

// That of the models without normal heterogeneity.
CountEffectsLayout UsualEffects(const CountData& data, const CountModel& model);

// Does nothing without ;Margin.
void ReportCountEffects(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                        const CountFit& fitted, const CountEffectsLayout& layout);

// The same for a mean of exp(x'b + s), where b is the first of the estimates and s a function of
// them all. They are taken at the means.
void ReportShiftedEffects(Engine& engine, const ModelOptions& options, const CountData& data,
                          const Fit& fit, const std::function<double(VectorView)>& shift);

// E[y] for each observation.
Vector ExpectedCounts(const CountFit& fitted);

// The derivatives in each of the model's variables at their means, and E[y] there.
struct EffectsAtMeans {
  DerivedEstimates effects;
  double mean = 0;
};
EffectsAtMeans DerivativesAtMeans(const EstimationSample& sample, const CountFit& fitted);

}  // namespace rorode
