// The effects of one specification over the sample, or at its means, at one setting of its range,
// group and scenario: the sums of the effects of the observations and of their gradients.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "common/handles.h"
#include "numerics/matrix.h"
#include "user_models/effect_functions.h"
#include "user_models/effects_specification.h"

namespace rorode {

class Engine;

// The observations named for missing values, over a command.
inline constexpr size_t kMostMissingReports = 5;
// An average over less weight than this is not computed.
inline constexpr double kLeastWeights = 0.5;

// Computes the effects of one specification at one setting of its range, group and scenario.
class EffectsPass {
 public:
  // `missing_reports` counts the observations named for missing values, over the command.
  EffectsPass(Engine& engine, const EffectFunction& function, const EffectsData& data,
              const std::vector<Setting>& settings, bool average, size_t& missing_reports)
      : engine_(engine),
        function_(function),
        data_(data),
        settings_(settings),
        average_(average),
        missing_reports_(missing_reports) {}

  // Where the first argument's variable is read: the place among the values.
  std::optional<size_t> PlaceOf(std::optional<VariableId> variable) const {
    return PlaceAmong(function_.reads(), variable);
  }

  // A value that a row sets: the value, or with `times` the value times that of the data column
  // (an interaction of a category's dummy with a variable).
  struct Fixed {
    std::optional<size_t> place;
    double value = 0;
    std::optional<size_t> times;        // the column among the data
    std::optional<size_t> times_place;  // and among the function's values, if it reads it
  };

  // An observation's effect and its standard error.
  using KeptEffect = std::pair<size_t, std::pair<double, double>>;

  // The effect summed over the observations of positive weight (with `group`, of those whose W
  // takes its value), at parameters b; with `gradients`, the gradient too, and with `kept`, each
  // observation's effect and standard error.
  struct Result {
    double sum = 0;
    double squares = 0;
    double weights = 0;
    Vector gradient;
    size_t observations = 0;
    // The first few observations at which X or W is missing, which are named.
    std::vector<size_t> missing;
    std::vector<KeptEffect> kept;

    // The sums of the observations that follow these.
    Result& operator+=(const Result& later) {
      sum += later.sum;
      squares += later.squares;
      weights += later.weights;
      for (size_t p = 0; p < gradient.size(); ++p) gradient[p] += later.gradient[p];
      observations += later.observations;
      for (const size_t i : later.missing) {
        if (missing.size() <= kMostMissingReports) missing.push_back(i);
      }
      kept.insert(kept.end(), later.kept.begin(), later.kept.end());
      return *this;
    }
  };

  // The observations are shared out among the threads in blocks that do not depend on their
  // number, each block with its own evaluator, and the blocks' sums are added in order: the
  // figures are the same to the last bit on any number of threads.
  Result Run(const EffectSpecification& spec, VectorView b, const std::vector<Fixed>& fixed,
             std::optional<std::pair<size_t, double>> group, bool gradients,
             std::vector<KeptEffect>* kept);

 private:
  static std::optional<size_t> PlaceAmong(const std::vector<VariableId>& reads,
                                          std::optional<VariableId> variable) {
    if (!variable) return std::nullopt;
    const auto found = std::ranges::find(reads, *variable);
    if (found == reads.end()) return std::nullopt;
    return static_cast<size_t>(found - reads.begin());
  }

  // One thread's evaluation: its own copy of the function and of the values of an observation.
  class Worker;

  // The first few observations at which X or W is missing are named; the others at which the
  // function cannot be computed are left out.
  void ReportMissing(const std::vector<size_t>& missing);

  Engine& engine_;
  const EffectFunction& function_;
  const EffectsData& data_;
  const std::vector<Setting>& settings_;
  bool average_;
  size_t& missing_reports_;
};

}  // namespace rorode
