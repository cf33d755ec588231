// The lines that the report of a choice model shows below the statistics of its box.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "criteria/fit.h"
#include "estimation/results/model_report.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_tree.h"

namespace rorode {

struct ModelOptions;

// Two levels for branches alone, three with limbs, four with trunks.
int TreeLevels(const ChoiceTree& tree);

// The notes below the box, and the pseudo R-squared of a tree's fit table, which PSEUDOR2 keeps.
struct FitNotes {
  std::vector<std::string> lines;
  std::optional<double> pseudo_r_squared;
};

// The lines below the box's statistics: the fit against the constants, the data and the covariance.
// A tree, fitted from `start_log_likelihood`, has a fit table of its own.
FitNotes FitLines(const ModelOptions& options, const ChoiceSample& sample, const ChoiceSet& choices,
                  const UtilitySpecification& utilities, const ChoiceBaseline& baseline,
                  const Fit& fit, std::optional<double> kept_constants,
                  std::optional<double> start_log_likelihood);

// What the kept table holds of the fit beside the estimates: Log-L, and R2nocoef and R2consts
// against the constants of an earlier fit where one was kept; and PSEUDOR2 where the notes give it.
void KeepFitStatistics(ModelReport& report, double log_likelihood, const ChoiceBaseline& baseline,
                       std::optional<double> kept_constants, const FitNotes& notes);

}  // namespace rorode
