// The search for the direction b that maximises the score, the sum of w_i sgn(x_i'b), by exact
// line searches along great circles in random directions (Manski and Thompson, 1986).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class RandomGenerator;

inline constexpr size_t kMostScoreIterations = 500;

// Weights are in thousandths, so that scores are exact.
using Score = std::int64_t;
inline constexpr double kScoreUnit = 1000;

struct ScoreData {
  Matrix x;                    // A row for each observation.
  std::vector<Score> weights;  // Positive for the ones and negative for the zeros.

  size_t size() const { return weights.size(); }
  Score ScoreOf(VectorView indexes) const;
};

// An arc b cos(t) + d sin(t) on which the score is that of the estimate b.
struct TiedInterval {
  double low = 0;  // Negative for the arc through b itself.
  double high = 0;
  Vector direction;
  std::vector<bool> signature;  // Which observations are classified correctly on it.
};

struct ScoreSearchSettings {
  // The search ends after this many iterations without a gain.
  size_t end_game_iterations = 100;
  bool records_ties = false;
};

struct ScoreRun {
  Vector b;
  Score start_score = 0;
  Score score = 0;
  size_t iterations = 0;
  size_t end_game_iterations = 0;
  std::vector<TiedInterval> ties;
  bool ties_overflowed = false;
};

// The vector at unit length, unless it is next to zero.
Vector Normalized(Vector v);

// The scores of the regressors, each taken alone, as a direction.
Vector NormalizeScoreDirection(const ScoreData& data);

// `on_iteration` sees the run at its start and after each iteration, and may throw.
ScoreRun RunMaximumScoreIterations(const ScoreData& data, Vector start,
                                   const ScoreSearchSettings& settings, RandomGenerator& random,
                                   const std::function<void(const ScoreRun&)>& on_iteration);

}  // namespace rorode
