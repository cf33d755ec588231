/*
 * Computes predictions from linear indexes, and the average partial effects of their regressors.
 * Predictions go tile by tile, and a formula that holds a density's mean is recognised by its type
 * and given whole tiles. AverageEffects builds a TileEffects for each tile, which adds effects and
 * their gradients to one matrix, then divides by the total weight and applies the delta method.
 * EffectsAtPoint takes the same path with a sample of one observation.
 */
#include "criteria/index_prediction.h"

#include <algorithm>
#include <cmath>

#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kTileSize = 512;

// The mean of a density as a formula, which a prediction for each observation hands whole tiles.
struct DensityMean {
  std::shared_ptr<const Density> density;
  double operator()(DensityPoint& at) const { return density->Mean(at); }
};

// The prediction of each observation of the batch into `values`, with its derivatives in the
// batch; a density's mean by whole tiles.
void EvaluateWithDerivatives(const IndexPrediction& prediction, IndexBatch& batch,
                             std::span<double> values, bool wants_second) {
  // The target is null unless the formula holds exactly a DensityMean; a mean wrapped in another
  // callable goes through Evaluate.
  if (const DensityMean* const mean = prediction.formula.target<DensityMean>()) {
    return mean->density->MeansWithDerivatives(batch, values, wants_second);
  }
  batch.Evaluate(prediction.formula, values, wants_second);
}

// Adds the effects of one tile of observations to a matrix with a row for each variable: its
// gradient in the parameters, and last the effect itself.
class TileEffects {
 public:
  TileEffects(const IndexPrediction& prediction, VectorView b, Block tile, VectorView weights)
      : prediction_(prediction),
        b_(b),
        weights_(weights.empty() ? Vector(tile.size(), 1.0) : ToVector(RowsOf(weights, tile))),
        batch_(prediction.indexes, b, tile),
        values_(tile.size()) {
    // Second derivatives are needed because the gradient of a slope is itself made of them.
    EvaluateWithDerivatives(prediction, batch_, values_, true);
  }

  void AddTo(Matrix& sums, const std::vector<bool>& dummies) {
    size_t variable = 0;
    for (size_t m = 0; m < prediction_.indexes.size(); ++m) {
      // A scalar index has no variable, so the row counter stays where it is and the rows keep the
      // order of variables().
      if (prediction_.indexes[m].is_scalar()) continue;
      // The derivative in x_k is b_k times the slope in the index.
      const double slope = LongDot(weights_, batch_.first().row(m));
      const Vector slope_gradient = Gradient([&](size_t n) { return batch_.second(m, n); });
      for (size_t k = 0; k < batch_.regressors(m).size(); ++k, ++variable) {
        const std::span<double> row = sums.row(variable);
        const size_t parameter = batch_.first_parameter(m) + k;
        if (!dummies.empty() && dummies[variable]) {
          // Both vectors hold the gradient and then the sum, so one difference fills the whole
          // row, effect included.
          AddScaled(row, 1, WithDummyAt(1, m, k) - WithDummyAt(0, m, k));
        } else {
          // The product rule on b_k times the slope: with b_k = 2 and a slope of 0.25 the effect
          // is 0.5, and its gradient is 2 times the slope's gradient, plus 0.25 at b_k itself.
          AddScaled(row.first(b_.size()), b_[parameter], slope_gradient);
          row[parameter] += slope;
          row.back() += b_[parameter] * slope;
        }
      }
    }
  }

 private:
  // The chain rule, from the derivatives in the indexes.
  template <class InIndex>
  Vector Gradient(InIndex in_index) const {
    Vector gradient(b_.size());
    for (size_t n = 0; n < prediction_.indexes.size(); ++n) {
      // The batch's regressors are already cut to the tile, so the rows count from 0.
      AddColumnProducts(std::span(gradient).subspan(batch_.first_parameter(n)),
                        batch_.regressors(n), {0, weights_.size()},
                        ElementProduct(weights_, in_index(n)));
    }
    return gradient;
  }

  // The gradient of the predictions, then their sum, with regressor k of index m set to `value`.
  Vector WithDummyAt(double value, size_t m, size_t k) {
    const size_t parameter = batch_.first_parameter(m) + k;
    // A copy, since AddTo still reads the derivatives at the observed values from batch_ for later
    // variables. values_ is overwritten, but nothing needs its first contents by then.
    IndexBatch changed = batch_;
    for (size_t t = 0; t < values_.size(); ++t) {
      // Only the change in x_k moves the index: with b_k = 0.5 and an observed 1, setting 0 lowers
      // it by 0.5.
      changed.indexes()(m, t) += b_[parameter] * (value - batch_.regressors(m)[k][t]);
    }
    EvaluateWithDerivatives(prediction_, changed, values_, false);
    Vector result = Gradient([&](size_t n) { return changed.first().row(n); });
    // Gradient used the observed x_k for this parameter. The regressor is now `value` in each row,
    // so the entry is replaced, and is 0 for the value 0.
    result[parameter] = value * LongDot(weights_, changed.first().row(m));
    result.push_back(LongDot(weights_, values_));
    return result;
  }

  const IndexPrediction& prediction_;
  VectorView b_;
  Vector weights_;
  IndexBatch batch_;
  Vector values_;
};

}  // namespace

SeriesList IndexPrediction::variables() const {
  SeriesList all;
  for (const LinearIndex& index : indexes) all = Joined(std::move(all), index.regressors());
  return all;
}

Vector IndexPrediction::ForEachObservation(VectorView b) const {
  const SeriesList x = variables();
  // Without variables no series gives the length, and `rows` does.
  Vector values(x.empty() ? rows : x.front().size());
  ParallelBlocks(values.size(), [&](Block block) {
    ForObservations(b, block, std::span(values).subspan(block.begin, block.size()));
  });
  return values;
}

void IndexPrediction::ForObservations(VectorView b, Block rows, std::span<double> values) const {
  const DensityMean* const mean = formula.target<DensityMean>();
  ForEachTile(rows, kTileSize, [&](Block tile) {
    IndexBatch batch(indexes, b, tile);
    // The values start at the block's first row: in a block from 1000, a tile from 1512 is written
    // from 512 on.
    const std::span<double> tile_values = values.subspan(tile.begin - rows.begin, tile.size());
    if (mean) return mean->density->Means(batch, tile_values);
    batch.Evaluate(formula, tile_values, false);
  });
}

double IndexPrediction::AtPoint(VectorView b, VectorView point) const {
  return PointPrediction(*this).At(b, point);
}

PointPrediction::PointPrediction(const IndexPrediction& prediction)
    : prediction_(prediction), point_(prediction.indexes.size(), 0, false) {}

// Each index takes its parameters from the front of b and its values from the front of the point.
// With an index of two regressors and then a scalar one, the point has two values and the scalar
// reads the third parameter.
double PointPrediction::At(VectorView b, VectorView point, size_t observation) {
  point_.MoveTo(observation);
  for (size_t m = 0; m < prediction_.indexes.size(); ++m) {
    const LinearIndex& index = prediction_.indexes[m];
    const size_t count = index.regressors().size();
    point_.index(m) = index.is_scalar() ? b.front() : Dot(b.first(count), point.first(count));
    b = b.subspan(index.parameter_count());
    point = point.subspan(count);
  }
  return prediction_.formula(point_.Clear());
}

IndexPrediction LinearIndexPrediction(SeriesList x, double shift) {
  return {{std::move(x)}, [shift](DensityPoint& at) {
            at.first() = 1;
            return at.index() + shift;
          }};
}

IndexPrediction MeanOf(std::shared_ptr<const Density> density) {
  // The indexes are copied first, since the next line moves the pointer away.
  std::vector<LinearIndex> indexes = density->indexes();
  return {std::move(indexes), DensityMean{std::move(density)}};
}

IndexPrediction ForOnePoint(IndexPrediction prediction, VectorView point) {
  size_t variable = 0;
  for (LinearIndex& index : prediction.indexes) {
    if (index.is_scalar()) continue;
    SeriesList values = index.regressors();
    // The counter runs on through all the indexes, so the point must have a value for each of
    // variables(), in that order.
    for (Series& value : values) value = Series(value.name(), Vector{point[variable++]});
    index = LinearIndex(std::move(values));
  }
  return prediction;
}

std::vector<bool> MarkDummyVariables(const SeriesList& variables) {
  const auto is_zero = [](double x) { return std::abs(x) <= 1e-9; };
  const auto is_one = [&](double x) { return is_zero(x - 1); };
  std::vector<bool> dummies;
  for (const Series& x : variables) {
    // A column of zeros alone is marked as a dummy, a column of ones is not, and a single 0.5 or
    // NaN rules a variable out.
    dummies.push_back(std::ranges::all_of(x, [&](double v) { return is_zero(v) || is_one(v); }) &&
                      !std::ranges::all_of(x, is_one));
  }
  return dummies;
}

DerivedEstimates AverageEffects(const IndexPrediction& prediction, VectorView b,
                                const SymmetricMatrix& covariance, const std::vector<bool>& dummies,
                                VectorView weights) {
  const SeriesList variables = prediction.variables();
  if (variables.empty()) return {};
  const size_t n = variables.front().size();
  const Matrix sums =
      ParallelSum(n, Matrix(variables.size(), b.size() + 1), [&](Block block, Matrix& sum) {
        ForEachTile(block, kTileSize, [&](Block tile) {
          TileEffects(prediction, b, tile, weights).AddTo(sum, dummies);
        });
      });
  const Matrix means = sums / (weights.empty() ? static_cast<double>(n) : Sum(weights));
  // The leading columns are the Jacobian that the delta method needs.
  return {means.column(b.size()),
          DeltaCovariance(SubMatrix(means, 0, 0, means.rows(), b.size()), covariance)};
}

DerivedEstimates EffectsAtPoint(const IndexPrediction& prediction, VectorView b,
                                const SymmetricMatrix& covariance, const std::vector<bool>& dummies,
                                VectorView point) {
  // The dummies should be marked on the full sample: in a series of one value, 0 would pass for a
  // dummy and 1 for a constant.
  return AverageEffects(ForOnePoint(prediction, point), b, covariance, dummies);
}

}  // namespace rorode
