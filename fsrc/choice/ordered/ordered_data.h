// The dependent variable of an ordered model: its checks, its frequencies, and start values.
#pragma once

#include <string>

#include "common/report_lines.h"
#include "criteria/estimation_sample.h"
#include "estimation/results/results_box.h"
#include "likelihoods/ordered/thresholds.h"

namespace rorode {

struct OrderedData {
  OrderedOutcome outcome;
  Vector counts;  // Of each outcome, unweighted.
  RestrictedModel constants_only;
  Vector start_slopes;
  Vector start_thresholds;
};

// One ;Lhs variable is the outcome, a second its censoring indicator, and more are the shares of
// the outcomes. Ends the command if they, or the regressors, allow no model. Serves ;OLS.
OrderedData ScanOrderedData(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, LinkCdf link);

// The free thresholds of the model of a constant alone.
Vector StartThresholds(VectorView counts, LinkCdf link);

// The outcome that the sample's ;Lhs variables describe, unchecked.
OrderedOutcome OutcomeOf(const EstimationSample& sample, size_t outcomes);

void AddCensoringNotes(std::vector<std::string>& notes, const OrderedOutcome& outcome);

ReportLines CellFrequencyTable(const std::string& dependent, VectorView counts);

}  // namespace rorode
