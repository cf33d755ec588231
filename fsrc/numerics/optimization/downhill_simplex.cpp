/*
 * Searches for a minimum by moving the vertices of a simplex downhill, comparing function values
 * only. SimplexMinimize alternates Best, which tests for the end, with Improve, which replaces the
 * worst vertex or shrinks the simplex. Both find the best and worst vertices by position, so a
 * round must end in Rank.
 */
#include "numerics/optimization/downhill_simplex.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

class Simplex {
 public:
  Simplex(const std::function<double(VectorView)>& function, const std::vector<Vector>& points)
      : function_(function) {
    for (const Vector& point : points) vertices_.push_back(Evaluate(point));
    Rank();
  }

  SimplexMinimum Best(double tolerance) const {
    const double low = vertices_.front().value;
    const double high = vertices_.back().value;
    // The 1e-10 avoids 0/0 when both values are 0. An infinite worst value makes this NaN, which
    // compares false, so the search goes on.
    const double spread = 2.0 * (high - low) / (std::abs(high) + std::abs(low) + 1e-10);
    return {vertices_.front().point, low, evaluations_, spread < tolerance};
  }

  void Improve() {
    constexpr double kReflect = -1.0;
    constexpr double kExpand = 2.0;
    constexpr double kContract = 0.5;
    const double reflected = TryMovingWorst(kReflect);
    if (reflected <= vertices_.front().value) {
      // Once the reflection is accepted it is the last vertex, so this doubles its distance on the
      // same side: with the centre at 0, 1 goes to -1, then -2.
      TryMovingWorst(kExpand);
    } else if (reflected >= vertices_[vertices_.size() - 2].value) {
      // Read after the reflection, which may already have lowered it.
      const double worst = vertices_.back().value;
      if (TryMovingWorst(kContract) >= worst) ShrinkTowardsBest();
    }
    Rank();
  }

 private:
  struct Vertex {
    Vector point;
    double value;
  };

  // A point where the function is undefined is worse than any other.
  Vertex Evaluate(Vector point) {
    ++evaluations_;
    const double value = function_(point);
    // A NaN would break the ordering that the sort needs.
    return {std::move(point), std::isnan(value) ? std::numeric_limits<double>::infinity() : value};
  }

  void Rank() {
    std::stable_sort(vertices_.begin(), vertices_.end(),
                     [](const Vertex& a, const Vertex& b) { return a.value < b.value; });
  }

  // Tries the worst vertex at `factor` times its distance from the centre of the others.
  double TryMovingWorst(double factor) {
    const size_t others = vertices_.size() - 1;
    // Builds factor * worst + (1 - factor) * centre: worst 3, centre 1 and factor -1 give -3 + 2 =
    // -1.
    Vector point = factor * vertices_.back().point;
    for (size_t i = 0; i < others; ++i) {
      AddScaled(point, (1.0 - factor) / static_cast<double>(others), vertices_[i].point);
    }
    const Vertex trial = Evaluate(std::move(point));
    if (trial.value < vertices_.back().value) vertices_.back() = trial;
    return trial.value;
  }

  void ShrinkTowardsBest() {
    for (size_t i = 1; i < vertices_.size(); ++i) {
      vertices_[i] = Evaluate(0.5 * (vertices_[i].point + vertices_.front().point));
    }
  }

  const std::function<double(VectorView)>& function_;
  std::vector<Vertex> vertices_;  // from best to worst
  size_t evaluations_ = 0;
};

}  // namespace

SimplexMinimum SimplexMinimize(const std::function<double(VectorView)>& function,
                               const std::vector<Vector>& vertices, double tolerance) {
  constexpr size_t kMostEvaluations = 5000;
  assert(vertices.size() >= 2);
  Simplex simplex(function, vertices);
  while (true) {
    SimplexMinimum best = simplex.Best(tolerance);
    // Tested between rounds only, so a round begun at 4,999 evaluations still runs to its end.
    if (best.converged || best.evaluations >= kMostEvaluations) return best;
    simplex.Improve();
  }
}

}  // namespace rorode
