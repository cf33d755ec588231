#include "choice/maximum_score/score_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "numerics/linear_algebra.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

using std::numbers::pi;

constexpr double kTolerance = 1e-10;
constexpr double kShortestSquaredLength = 0.001;
constexpr size_t kMostTies = 1000;

int Sign(double value) { return (value > 0) - (value < 0); }

// As the angle t passes this one, the score of b cos(t) + d sin(t) changes by `jump`.
struct Crossing {
  double angle = 0;
  Score jump = 0;
};

// Of an observation with x'b = a and x'd = e. The angle lies in [0, pi).
Crossing CrossingOf(double a, double e, Score weight) {
  if (std::abs(a) <= kTolerance) return {0, weight * (Sign(e) - Sign(a))};
  return {std::atan2(std::abs(a), -Sign(a) * e), -2 * Sign(a) * weight};
}

// The half circle from b, cut into the arcs on which the score is constant.
class HalfCircle {
 public:
  HalfCircle(const ScoreData& data, VectorView a, VectorView e) {
    std::vector<Crossing> crossings(data.size());
    for (size_t i = 0; i < data.size(); ++i) crossings[i] = CrossingOf(a[i], e[i], data.weights[i]);
    std::ranges::sort(crossings, {}, &Crossing::angle);
    Score change = 0;
    for (const Crossing& crossing : crossings) {
      if (starts_.empty() || crossing.angle - starts_.back() > kTolerance) {
        starts_.push_back(crossing.angle);
        changes_.emplace_back();
      }
      changes_.back() = change += crossing.jump;
    }
  }

  size_t size() const { return starts_.size(); }
  double low(size_t arc) const { return starts_[arc]; }
  double high(size_t arc) const { return arc + 1 < size() ? starts_[arc + 1] : starts_[0] + pi; }
  Score change(size_t arc) const { return changes_[arc]; }

  // The middle of the best arc of the whole circle, if that improves on `score`. Opposite points
  // have opposite scores, so the worst arc of this half faces the best of the other.
  std::optional<double> BestAngle(Score score) const {
    const auto best = std::ranges::max_element(changes_);
    const auto worst = std::ranges::min_element(changes_);
    const Score reversed_gain = -2 * score - *worst;
    if (std::max(*best, reversed_gain) <= 0) return std::nullopt;
    const bool reversed = reversed_gain > *best;
    const auto arc = static_cast<size_t>((reversed ? worst : best) - changes_.begin());
    return (low(arc) + high(arc)) / 2 + (reversed ? pi : 0);
  }

 private:
  Vector starts_;
  std::vector<Score> changes_;
};

Vector Rotated(VectorView from, VectorView towards, double angle) {
  return std::cos(angle) * from + std::sin(angle) * towards;
}

class Search {
 public:
  Search(const ScoreData& data, Vector start, const ScoreSearchSettings& settings,
         RandomGenerator& random)
      : data_(data), settings_(settings), random_(random), indexes_(data.x * start) {
    run_.b = std::move(start);
    run_.score = run_.start_score = data.ScoreOf(indexes_);
  }

  // With two regressors the first line search has seen the whole circle, so its gain does not put
  // off the end game.
  ScoreRun Run(const std::function<void(const ScoreRun&)>& on_iteration) && {
    on_iteration(run_);
    bool in_end_game = false;
    while (run_.iterations < kMostScoreIterations &&
           run_.end_game_iterations < settings_.end_game_iterations) {
      ++run_.iterations;
      run_.end_game_iterations += in_end_game;
      in_end_game = !MaximumScoreSearch() || run_.b.size() <= 2;
      if (!in_end_game) run_.end_game_iterations = 0;
      on_iteration(run_);
    }
    return std::move(run_);
  }

 private:
  Vector RandomDirection() {
    Vector direction(run_.b.size());
    do {
      for (double& element : direction) element = 2 * random_.DrawMrg32k3aUniform() - 1;
    } while (SumOfSquares(direction) < kShortestSquaredLength);
    return Normalized(std::move(direction));
  }

  // b, and then directions that are orthogonal to it and to each other.
  std::vector<Vector> NewBasis() {
    std::vector<Vector> basis{run_.b};
    while (basis.size() < run_.b.size()) {
      Vector direction = last_stride_.empty() ? RandomDirection() : std::exchange(last_stride_, {});
      for (const Vector& earlier : basis) AddScaled(direction, -Dot(direction, earlier), earlier);
      if (SumOfSquares(direction) > kShortestSquaredLength) basis.push_back(Normalized(direction));
    }
    return basis;
  }

  // One pass over new directions; true if it gained. Several gains show a direction to try next.
  bool MaximumScoreSearch() {
    const std::vector<Vector> basis = NewBasis();
    size_t gains = 0;
    for (size_t m = 1; m < basis.size(); ++m) {
      const Vector slopes = data_.x * basis[m];
      const HalfCircle arcs(data_, indexes_, slopes);
      const std::optional<double> angle = arcs.BestAngle(run_.score);
      if (angle && MoveIfBetter(Rotated(run_.b, basis[m], *angle))) {
        ++gains;
      } else if (settings_.records_ties && run_.end_game_iterations > 0 && gains == 0) {
        RecordTies(arcs, basis[m], slopes);
      }
    }
    if (gains >= 2) last_stride_ = Normalized(run_.b - basis.front());
    return gains > 0;
  }

  // The score is counted again, lest an arc that only rounding has opened pass for a gain.
  bool MoveIfBetter(Vector b) {
    b = Normalized(std::move(b));
    Vector indexes = data_.x * b;
    const Score score = data_.ScoreOf(indexes);
    if (score <= run_.score) return false;
    run_.b = std::move(b);
    run_.score = score;
    run_.ties.clear();
    run_.ties_overflowed = false;
    indexes_ = std::move(indexes);
    return true;
  }

  void RecordTies(const HalfCircle& arcs, const Vector& direction, VectorView slopes) {
    const size_t last = arcs.size() - 1;
    for (size_t arc = 0; arc <= last; ++arc) {
      if (arcs.change(arc) == 0) Record({arcs.low(arc), arcs.high(arc), direction}, slopes);
      if (arcs.change(arc) == -2 * run_.score && arc < last) {
        Record({arcs.low(arc) + pi, arcs.high(arc) + pi, direction}, slopes);
      }
    }
    Record({arcs.low(last) - pi, arcs.low(0), direction}, slopes);
  }

  void Record(TiedInterval interval, VectorView slopes) {
    run_.ties_overflowed = run_.ties.size() == kMostTies;
    if (run_.ties_overflowed) return;
    const Vector indexes = Rotated(indexes_, slopes, (interval.low + interval.high) / 2);
    for (size_t i = 0; i < indexes.size(); ++i) {
      interval.signature.push_back(Sign(indexes[i]) * data_.weights[i] >= 0);
    }
    run_.ties.push_back(std::move(interval));
  }

  const ScoreData& data_;
  const ScoreSearchSettings& settings_;
  RandomGenerator& random_;
  Vector indexes_;  // x'b
  Vector last_stride_;
  ScoreRun run_;
};

}  // namespace

Score ScoreData::ScoreOf(VectorView indexes) const {
  Score score = 0;
  for (size_t i = 0; i < size(); ++i) score += weights[i] * Sign(indexes[i]);
  return score;
}

Vector Normalized(Vector v) {
  const double length = Norm(v);
  if (length > kTolerance) Scale(v, 1 / length);
  return v;
}

Vector NormalizeScoreDirection(const ScoreData& data) {
  Vector scores;
  for (size_t k = 0; k < data.x.columns(); ++k) {
    scores.push_back(static_cast<double>(data.ScoreOf(data.x.column(k))));
  }
  return Normalized(std::move(scores));
}

ScoreRun RunMaximumScoreIterations(const ScoreData& data, Vector start,
                                   const ScoreSearchSettings& settings, RandomGenerator& random,
                                   const std::function<void(const ScoreRun&)>& on_iteration) {
  return Search(data, std::move(start), settings, random).Run(on_iteration);
}

}  // namespace rorode
