// What MSCORE has found, and its report.
#pragma once

#include "choice/maximum_score/score_search.h"
#include "common/report_lines.h"
#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct ScoreSettings {
  double quantile = 0.5;
  size_t replications = 0;
  ScoreSearchSettings search;
  Vector given_start;  // Of unit length. Empty without ;Start.
};

// A score as a mean over the observations, and on a scale from 0 to 1.
struct ScoreScale {
  explicit ScoreScale(const ScoreData& data);

  double Raw(Score score) const { return static_cast<double>(score) / total_units_; }
  double Normalized(Score score) const {
    return (static_cast<double>(score) / total_weight_ + 1) / 2;
  }

 private:
  double total_units_;
  double total_weight_ = 0;
};

// The deviations of the bootstrap estimates from the estimate.
struct ScoreBootstrap {
  SymmetricMatrix mean_squared_error;
  double root_mean_square_angle = 0;
  double mean_angle = 0;
  size_t unfinished = 0;
};

// A box that is still open below its title.
ReportLines ScoreTitleBox(size_t indent, size_t width);

void ReportMaximumScoreResults(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, const ScoreData& data,
                               const ScoreSettings& settings, const ScoreRun& run,
                               const ScoreBootstrap& bootstrap);

}  // namespace rorode
