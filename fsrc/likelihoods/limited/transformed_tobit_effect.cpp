#include "likelihoods/limited/transformed_tobit_effect.h"

#include <limits>
#include <memory>
#include <vector>

#include "likelihoods/limited/normal_terms.h"

namespace rorode {
namespace {

enum Index { kMean, kLogScale, kTheta };
// ln f is a function of the mean and ln s at each point, and of theta only through the transformed
// outcome and its Jacobian, which stay the same from point to point.
using Number = Dual<2>;
using InTheta = Dual<1>;

// The transformed outcomes of the last rows at the last theta, with their slopes in theta, which
// the points of a random effect take again and again.
struct TransformedRows : UnitModel::Workspace {
  Block rows;
  double theta = std::numeric_limits<double>::quiet_NaN();
  std::vector<TransformedOutcome<InTheta>> values;
};

}  // namespace

TransformedTobitRows::TransformedTobitRows(Series y, SeriesList x, SeriesList w)
    : y_(std::move(y)),
      indexes_{LinearIndex(std::move(x)), LinearIndex(std::move(w)), LinearIndex::Scalar()} {}

std::unique_ptr<UnitModel::Workspace> TransformedTobitRows::MakeWorkspace() const {
  return std::make_unique<TransformedRows>();
}

double TransformedTobitRows::LogLikelihood(IndexBatch& batch, double /*effect*/,
                                           Workspace* workspace) const {
  const Block rows = batch.observations();
  const Matrix& at = batch.indexes();
  const double theta = at(kTheta, 0);
  TransformedRows own;
  auto* kept = dynamic_cast<TransformedRows*>(workspace);
  if (kept == nullptr) kept = &own;
  if (kept->rows.begin != rows.begin || kept->rows.end != rows.end || !(kept->theta == theta)) {
    kept->rows = rows;
    kept->theta = theta;
    kept->values.assign(rows.size(), {});
    const InTheta variable = InTheta::Variable(theta, 0);
    for (size_t t = 0; t < rows.size(); ++t) {
      const double y = y_[rows.begin + t];
      if (y > 0) kept->values[t] = TransformOutcome(y, variable);
    }
  }
  Matrix& first = batch.first();
  double log_likelihood = 0;
  for (size_t t = 0; t < rows.size(); ++t) {
    const TransformedOutcome<InTheta>& g = kept->values[t];
    const Number mean = Number::Variable(at(kMean, t), kMean);
    const Number log_scale = Number::Variable(at(kLogScale, t), kLogScale);
    const Number held = Clamp(log_scale, -kLargestLogScale, kLargestLogScale);
    const Number row = TransformedTobitLogDensity(
        y_[rows.begin + t], {Number(g.value.value), Number(g.log_jacobian.value)}, mean, Exp(held),
        held);
    first(kMean, t) = row.first[kMean];
    first(kLogScale, t) = row.first[kLogScale];
    // The transformed outcome enters ln f as the mean does, with the opposite sign.
    first(kTheta, t) = -row.first[kMean] * g.value.first[0] + g.log_jacobian.first[0];
    log_likelihood += row.value;
  }
  return log_likelihood;
}

}  // namespace rorode
