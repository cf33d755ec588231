// What the logit models for panels share.
#pragma once

#include <string_view>

#include "choice/logit/logit_forms.h"

namespace rorode {

// The longest groups for which the distribution of sums is shown.
inline constexpr size_t kMostPeriodsTabulated = 48;

// Ends the command if the periods and regressors are too many.
void CheckPanelWorkspace(Engine& engine, const ModelOptions& options);

// The first lines of the box that describes a panel.
void AddPanelHeading(ReportLines& box, Engine& engine, const ModelOptions& options,
                     std::string_view outcome, size_t individuals);

// How many individuals have each number of ones.
void AddDistributionOfSums(ReportLines& box, std::span<const size_t> sums, bool with_percentages);

// The table of predictions and the listing of a binary model. ;Keep= and ;Prob= get, in each row,
// the probability of the group's whole sequence of outcomes.
void ReportPanelPredictions(Engine& engine, const ModelOptions& options, const LogitData& data,
                            const BinaryModel& model, const Likelihood& likelihood, VectorView b);

}  // namespace rorode
