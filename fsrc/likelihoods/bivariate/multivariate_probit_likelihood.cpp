/*
 * Gives each observation's log probability under correlated probit equations, with its score, by
 * simulating the chance of an orthant of normal errors. At does once per parameter vector the work
 * that all observations share: the simulator built from R, and the slopes of its Cholesky factor.
 * LogProbability then runs for each unit, picks the equations that it shows and writes its score.
 * Correlations, FactorSlopes and the score all rely on the order r21, r31, r32 of the layout.
 */
#include "likelihoods/bivariate/multivariate_probit_likelihood.h"

#include <algorithm>
#include <cmath>

#include "numerics/factorization.h"
#include "numerics/probability/multivariate_normal.h"

namespace rorode {
namespace {

constexpr size_t kGrain = 32;
constexpr double kSmallestProbability = 1e-38;

// A row for each correlation: the derivative of the packed Cholesky factor L of R. It is L times
// the lower triangle of L⁻¹ dR L⁻¹', with the diagonal halved (Murray 2016).
Matrix FactorSlopes(const Matrix& factor) {
  const size_t order = factor.rows();
  const Matrix inverse = InvertLowerTriangular(factor);
  Matrix slopes(order * (order - 1) / 2, SymmetricMatrix::PackedSize(order));
  for (size_t k = 1, row = 0; k < order; ++k) {
    for (size_t l = 0; l < k; ++l) {
      Matrix lower(order, order);
      for (size_t i = 0; i < order; ++i) {
        for (size_t j = 0; j <= i; ++j) {
          // dR has a 1 at (k, l) and at (l, k), hence two products. They are equal on the
          // diagonal, so leaving one out halves it. For two equations with r = 0.6, L has the rows
          // (1, 0) and (0.6, 0.8), and its slopes come out as 0, 1 and -0.75.
          lower(i, j) = inverse(i, k) * inverse(j, l) + (j < i ? inverse(i, l) * inverse(j, k) : 0);
        }
      }
      const SymmetricMatrix slope = SymmetricMatrix::FromLowerTriangle(factor * lower);
      std::ranges::copy(slope.packed(), slopes.row(row++).begin());
    }
  }
  return slopes;
}

}  // namespace

Block ProbitSystem::EquationsOf(size_t i) const {
  // Selection goes before stages. Of three equations, an unselected observation shows {2, 3}, the
  // last alone; a selected one with 2 stages shows {0, 2}.
  if (!IsSelected(i)) return {size() - 1, size()};
  return {0, stages.empty() ? size() : static_cast<size_t>(stages[i])};
}

ParameterLayout ProbitSystem::layout() const {
  ParameterLayout layout;
  for (const SeriesList& x : regressors) {
    layout.blocks.push_back(
        {.parameters = std::vector<ParameterName>(x.size()), .role = BlockRole::Equation});
  }
  layout.blocks.push_back({.parameters = std::vector<ParameterName>(size() * (size() - 1) / 2),
                           .role = BlockRole::Correlation});
  return layout;
}

VectorView ProbitSystem::CoefficientsOf(size_t equation, VectorView b) const {
  return layout().ranges(BlockRole::Equation)[equation].of(b);
}

SymmetricMatrix ProbitSystem::Correlations(VectorView b) const {
  const VectorView r = layout().range(BlockRole::Correlation).of(b);
  SymmetricMatrix correlations = SymmetricMatrix::Identity(size());
  for (size_t k = 1, next = 0; k < size(); ++k) {
    for (size_t l = 0; l < k; ++l) correlations(k, l) = r[next++];
  }
  return correlations;
}

MultivariateProbitLikelihood::MultivariateProbitLikelihood(const EstimationSample& sample,
                                                           ProbitSystem system, size_t draws)
    : Likelihood(Units::Observations(sample, kGrain), system.layout().size()),
      system_(std::move(system)),
      equations_(system_.layout().ranges(BlockRole::Equation)),
      correlations_(system_.layout().range(BlockRole::Correlation)),
      draws_(draws) {}

TileFunction MultivariateProbitLikelihood::At(VectorView b) const {
  std::optional<GhkSimulator> simulator =
      GhkSimulator::For(system_.Correlations(b), draws_, RandomGenerator());
  if (!simulator) throw NotComputable{Obstacle::CorrelationOutOfRange};
  Matrix slopes = FactorSlopes(simulator->factor());
  // The function holds b as a view, so the parameters must outlive it.
  return EachUnit([this, b, simulator = std::move(*simulator), slopes = std::move(slopes)](
                      Unit& unit) { return LogProbability(b, simulator, slopes, unit); });
}

double MultivariateProbitLikelihood::LogProbability(VectorView b, const GhkSimulator& simulator,
                                                    const Matrix& factor_slopes, Unit& unit) const {
  const size_t i = unit.number;
  const Block equations = system_.EquationsOf(i);
  Vector indexes;
  Vector sides;
  for (size_t m = equations.begin; m < equations.end; ++m) {
    // With 3 stages the first two equations get the side +1 unread, and only the third looks at
    // its outcome.
    const bool passed = !system_.stages.empty() && m + 1 < equations.end;
    indexes.push_back(IndexOf(system_.regressors[m], equations_[m].of(b), i));
    sides.push_back(passed || system_.outcomes[m][i] >= 0.5 ? 1 : -1);
  }

  // A single equation has the same distribution wherever it stands, and no slope in correlations.
  const GhkSimulator::Orthant orthant = simulator.OrthantWithSlopes(indexes, sides, i);
  // Written with a negation so that a NaN is refused too, before the division and the logarithm.
  if (!(orthant.probability > kSmallestProbability)) throw NotComputable{};

  for (size_t m = 0; m < system_.size(); ++m) {
    const bool enters = m >= equations.begin && m < equations.end;
    // The simulator counts from the first equation shown, hence the shift by begin. Equations that
    // are not shown get an explicit 0.
    const double slope = enters ? orthant.limit_slopes[m - equations.begin] : 0;
    const SeriesList& x = system_.regressors[m];
    for (size_t k = 0; k < x.size(); ++k) unit.score[equations_[m].first + k] = slope * x[k][i];
  }
  for (size_t r = 0; r < correlations_.count; ++r) {
    // By the chain rule through L. Up to here the score holds slopes of the probability; the
    // scaling turns them into slopes of its logarithm.
    unit.score[correlations_.first + r] = Dot(factor_slopes.row(r), orthant.factor_slopes.packed());
  }
  Scale(unit.score, 1 / orthant.probability);
  return std::log(orthant.probability);
}

}  // namespace rorode
