// The bootstrap and the jackknife of a result that a procedure computes (Efron and Tibshirani,
// 1993).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"
#include "common/matrix_table.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "estimation/fitted_model.h"
#include "estimation/replication/last_estimates.h"
#include "numerics/matrix.h"

namespace rorode {

struct BootstrapSettings {
  std::string result = "B";  // a vector or a scalar
  bool jackknife = false;
  std::size_t replications = 50;
  std::optional<std::size_t> draws;  // by default, as many as there are
  // If there are any, whole groups of consecutive observations are drawn or left out.
  std::vector<std::size_t> group_sizes;

  // The commands are one model: all that it stores (;Keep, ;Res) is to be the full sample's.
  bool is_single_model = false;
  bool corrects_bias = false;
  bool histogram = false;
  std::vector<std::string> labels;
};

// Reads ;Panel, ;Cluster, ;Pds= or ;Group=. False for any other specification.
bool ReadResamplingGroups(Engine& engine, std::string_view specification,
                          BootstrapSettings& settings);

class Resampling {
 public:
  // Draws from the current sample, or from what it was drawn from.
  Resampling(Engine& engine, const BootstrapSettings& settings);
  Resampling(Engine& engine, const BootstrapSettings& settings, Sample base);

  // The first pass is on the full sample, and each of the others on a replicate.
  std::size_t passes() const { return replications_ + 1; }
  // Runs `commands` on the sample of the pass, keeps their result, and returns what they return.
  bool RunPass(std::size_t pass, const std::function<bool()>& commands);
  // After the last pass: shows and stores the covariance or the distribution of the result.
  void Report();

  // The sample of replicate `number`, from 0: a jackknife's leaves out that unit, and a
  // bootstrap's is drawn afresh at each call.
  Sample Replicate(std::size_t number) const;

 private:
  // What the full sample gave, to be put back over what the last replicate left.
  struct FullSample {
    Vector result;
    std::vector<std::pair<ScalarId, double>> scalars;
    Matrix b;
    Matrix varb;
    std::optional<FittedModel> model;
    LastEstimates estimates;
    std::optional<DataAreaState> data;
    std::optional<MatrixTable> matrices;
  };

  std::size_t units() const;
  std::string_view method() const { return settings_.jackknife ? "jackknife" : "bootstrap"; }
  Vector ReadResult() const;
  void KeepFullSample();
  void RestoreFullSample();

  void ReportVector();
  void ReportScalar();
  void WriteBox(const std::vector<std::string>& lines) const;
  std::string SampleSizeLine() const;
  EstimatesTable Table(Vector estimates, SymmetricMatrix covariance) const;
  void StoreReplicates() const;

  Engine& engine_;
  const BootstrapSettings& settings_;
  Sample base_;
  std::size_t replications_;
  bool is_scalar_ = false;
  FullSample full_;
  std::vector<Vector> replicates_;
};

}  // namespace rorode
