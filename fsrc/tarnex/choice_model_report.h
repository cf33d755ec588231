// The report of a fitted choice model: its box with the fit table and notes, the estimates with
// their headings and the tables after them, and what it keeps.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "criteria/fit.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_likelihoods.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/data_scaling.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The fit, its covariance corrected once, and the line that the box shows of the correction.
struct ChoiceFit {
  Fit fit;
  std::optional<std::string> sandwich;
};

// The box, the fit table and its notes, the estimates with their headings and the tables after
// them, and what the model keeps: B and VARB, its labels, its fitted model, which predicts by the
// likelihoods that it keeps, and what it keeps of each row.
void ReportTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                    const ChoiceSample& sample, const ChoiceBaseline& baseline,
                    std::shared_ptr<const ChoiceLikelihoods> likelihoods, ChoiceFit fitted,
                    const RestrictedStart& start, const std::optional<ScalingGrid>& grid,
                    bool simulated, std::optional<double> kept_constants, const Vector& support);

}  // namespace rorode
