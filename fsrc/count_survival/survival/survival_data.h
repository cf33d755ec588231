// What every form of SURVIVAL reads first: the durations, and whether each spell ended.
#pragma once

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct DurationSample {
  EstimationSample sample;
  Series durations;  // the first left-hand variable
  Series status;     // the second: 1 when the spell ended, 0 when it was censored; or empty

  bool has_ended(size_t i) const { return status.empty() || status[i] > 0.5; }
  std::string status_name() const { return status.empty() ? "ONE" : status.name(); }
};

// Refuses a status that is missing, unless the spells are not all observed.
DurationSample GatherDurations(Engine& engine, const ModelOptions& options,
                               bool all_observed = true);

// Refuses a duration that is missing or negative, or not positive when it must be.
void RequireDurations(Engine& engine, const Series& durations, bool positive);

// The Gompertz model's start values from a life table: the least squares line of ln h on the
// midpoints of the intervals whose hazard is positive.
struct GompertzStart {
  size_t count = 0;
  double log_hazard = 0, midpoint = 0, cross = 0, midpoint_squares = 0;
};

// Fits the Gompertz hazard P exp(LAMBDA t) to one stratum's spells, prints it with its
// percentiles and keeps it. Its log-likelihood, unless the fit failed.
std::optional<double> FitLifeTableGompertz(Engine& engine, const ModelOptions& options,
                                           const std::vector<double>& durations,
                                           const std::vector<char>& ended,
                                           const GompertzStart& start);

}  // namespace rorode
