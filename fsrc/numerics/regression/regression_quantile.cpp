#include "numerics/regression/regression_quantile.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr double kTolerance = 3.7e-11;  // The machine's precision to the power 2/3.
constexpr size_t kMostStepsPerUnknown = 50;

// An unknown of the linear program: the positive or the negative part of a coefficient or of a
// residual. The other part is its mirror image, and is not stored.
struct Unknown {
  bool is_coefficient = false;
  size_t number = 0;
  double sign = 1;
};

// A positive residual costs 2t and a negative one 2(1 - t), so that the marginal costs of the two
// parts of a residual always add to -2.
class Tableau {
 public:
  Tableau(Columns x, VectorView y, double quantile) : values_(ToVector(y)), costs_(x.size()) {
    for (size_t i = 0; i < y.size(); ++i) rows_.push_back({false, i});
    for (size_t j = 0; j < x.size(); ++j) {
      columns_.push_back({true, j});
      entries_.push_back(ToVector(x[j]));
      units_.push_back(LargestMagnitude(x[j]));
      costs_[j] = 2 * quantile * Sum(x[j]);
    }
    for (size_t i = 0; i < y.size(); ++i) {
      if (y[i] < 0) MirrorRow(i);
    }
  }

  // Brings the regressor of the largest marginal cost into the basis, or sets it aside as dependent
  // on those there. False when none is left.
  bool EnterRegressor() {
    std::optional<size_t> in;
    for (size_t j = 0; j < columns_.size(); ++j) {
      if (columns_[j].is_coefficient && (!in || std::abs(costs_[j]) > std::abs(costs_[*in])))
        in = j;
    }
    if (!in) return false;
    if (costs_[*in] < 0) MirrorColumn(*in);
    if (!Exchange(*in, kTolerance * units_[columns_[*in].number])) {
      columns_.erase(columns_.begin() + *in);
      entries_.erase(entries_.begin() + *in);
      costs_.erase(costs_.begin() + *in);
    }
    return true;
  }

  // The column whose residual, on one side or the other, lowers the criterion fastest.
  std::optional<size_t> BestColumn() const {
    std::optional<size_t> best;
    double largest = kTolerance;
    for (size_t j = 0; j < costs_.size(); ++j) {
      if (const double gain = Gain(j); gain > largest) best = j, largest = gain;
    }
    return best;
  }

  bool EnterResidual(size_t in) {
    if (costs_[in] < 0) {
      MirrorColumn(in);
      costs_[in] -= 2;
    }
    return Exchange(in, kTolerance);
  }

  RegressionQuantile Solution(Columns x, VectorView y) const {
    RegressionQuantile fit{Vector(x.size())};
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].is_coefficient) continue;
      fit.coefficients[rows_[i].number] = rows_[i].sign * values_[i];
      fit.basis.push_back(rows_[i].number);
    }
    std::ranges::sort(fit.basis);
    fit.residuals = Residuals(y, x, fit.coefficients);
    for (const Unknown& column : columns_) fit.residuals[column.number] = 0;
    return fit;
  }

 private:
  double Gain(size_t j) const { return std::max(costs_[j], -costs_[j] - 2); }

  void MirrorRow(size_t i) {
    for (size_t j = 0; j < entries_.size(); ++j) {
      costs_[j] -= 2 * entries_[j][i];
      entries_[j][i] = -entries_[j][i];
    }
    values_[i] = -values_[i];
    rows_[i].sign = -rows_[i].sign;
  }

  void MirrorColumn(size_t j) {
    Scale(entries_[j], -1);
    costs_[j] = -costs_[j];
    columns_[j].sign = -columns_[j].sign;
  }

  // Moves along the column, through every residual's change of sign that still lowers the
  // criterion, and pivots on the next. False if there is none.
  bool Exchange(size_t in, double tolerance) {
    const Vector& column = entries_[in];
    std::vector<std::pair<double, size_t>> crossings;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (column[i] > tolerance && !rows_[i].is_coefficient) {
        crossings.emplace_back(values_[i] / column[i], i);
      }
    }
    std::ranges::make_heap(crossings, std::greater());
    for (; !crossings.empty(); crossings.pop_back()) {
      std::ranges::pop_heap(crossings, std::greater());
      const size_t out = crossings.back().second;
      if (costs_[in] - 2 * column[out] <= tolerance) return Pivot(out, in), true;
      MirrorRow(out);
    }
    return false;
  }

  void Pivot(size_t out, size_t in) {
    Vector& column = entries_[in];
    const double pivot = column[out];
    const auto eliminate = [&](Vector& other) {
      const double factor = other[out] / pivot;
      AddScaled(other, -factor, column);
      return other[out] = factor;
    };
    eliminate(values_);
    for (size_t j = 0; j < entries_.size(); ++j) {
      if (j != in) costs_[j] -= costs_[in] * eliminate(entries_[j]);
    }
    Scale(column, -1 / pivot);
    column[out] = 1 / pivot;
    costs_[in] /= -pivot;
    std::swap(rows_[out], columns_[in]);
  }

  std::vector<Unknown> rows_;  // The basis.
  std::vector<Unknown> columns_;
  std::vector<Vector> entries_;  // By column.
  Vector values_;
  Vector costs_;
  Vector units_;  // The size of each regressor, so that the tolerance does not depend on its scale.
};

}  // namespace

std::optional<RegressionQuantile> SolveRegressionQuantile(
    Columns x, VectorView y, double quantile, const std::function<void()>& before_step) {
  Tableau tableau(x, y, quantile);
  while (tableau.EnterRegressor()) before_step();
  for (size_t step = 0; step < kMostStepsPerUnknown * (y.size() + x.size()); ++step) {
    const std::optional<size_t> in = tableau.BestColumn();
    if (!in) return tableau.Solution(x, y);
    before_step();
    if (!tableau.EnterResidual(*in)) break;
  }
  return std::nullopt;
}

}  // namespace rorode
