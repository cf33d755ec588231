/*
 * Adds up a likelihood over its units and hands out its terms, residuals and scores. A point goes
 * once through Likelihood::At, and the tile function that comes back is shared by the threads,
 * whose blocks FillTiles cuts into tiles. Sum gathers the weighted totals by way of AddTile and
 * turns the sign of ln L at the end, while the functions that give a value for each unit copy it
 * from the tiles unweighted. What outlasts a call is the kept terms, which an evaluation leaves
 * and TakeTermsAt removes.
 */
#include "criteria/likelihood_sums.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The most units in a tile: a block of 2000 is cut into tiles of 768, 768 and 464.
constexpr size_t kTileSize = 768;

// Fills the tiles of a block one after another, in one buffer, and shows each to `use`. The terms
// of ln L go to `terms` in place of the buffer, where that is not empty.
// The scores of each unit are left out where `gradient` is given, if the model can add its tiles'
// sum there itself.
template <class Use>
void FillTiles(const Likelihood& likelihood, const TileFunction& fill, Block block,
               SymmetricMatrix* hessian, std::span<double> terms, std::span<double> gradient,
               Use use) {
  const size_t parameters = likelihood.parameter_count();
  const size_t capacity = std::min(kTileSize, block.size());
  const VectorView weights = likelihood.units().weights().values();
  const Vector ones(capacity, 1.0);
  // One row for each parameter's scores, then one for ln L and one for the residuals. It is not
  // cleared between tiles, so a fill function must write whatever is read after it.
  Matrix buffer(parameters + 2, capacity);
  Tile tile{.scores = std::vector<std::span<double>>(parameters), .hessian = hessian};
  for (size_t begin = block.begin; begin < block.end; begin += capacity) {
    const size_t size = std::min(capacity, block.end - begin);
    tile.units = {begin, begin + size};
    tile.weights = weights.empty() ? VectorView(ones).first(size) : weights.subspan(begin, size);
    tile.weighted = !weights.empty();
    // Set anew for each tile: the last may be shorter, and the fill function may have changed the
    // spans of the one before.
    for (size_t j = 0; j < parameters; ++j) tile.scores[j] = buffer.row(j).first(size);
    tile.log_likelihood =
        terms.empty() ? buffer.row(parameters).first(size) : terms.subspan(begin, size);
    tile.residual = buffer.row(parameters + 1).first(size);
    tile.gradient = gradient;
    // Reset, because the same Tile serves the whole block and an old flag would make AddTile skip
    // this tile's scores.
    tile.gradient_added = false;
    fill(tile);
    use(tile);
  }
}

template <class Visit>
void VisitTiles(const Likelihood& likelihood, VectorView b, Visit visit) {
  const TileFunction fill = likelihood.At(b);
  ParallelBlocks(
      likelihood.units().size(),
      [&](Block block) { FillTiles(likelihood, fill, block, nullptr, {}, {}, visit); },
      likelihood.units().grain());
}

// One row of every tile, one term for each unit.
Vector TermsAt(const Likelihood& likelihood, VectorView b, std::span<double> Tile::*row) {
  Vector terms(likelihood.units().size());
  VisitTiles(likelihood, b,
             [&](const Tile& tile) { std::ranges::copy(tile.*row, &terms[tile.units.begin]); });
  return terms;
}

// The outer product of the scores goes to `outer_product`, if it is given. Unweighted units take
// their scores as they are, in place of a copy of them times 1.
void AddTile(const Tile& tile, SymmetricMatrix* outer_product, LikelihoodSums& sums) {
  sums.log_likelihood += LongDot(tile.weights, tile.log_likelihood);
  // A model that has added its tile's sum wrote it straight into the gradient; adding the scores
  // too would count them twice.
  for (size_t j = 0; j < tile.scores.size() && !tile.gradient_added; ++j) {
    sums.gradient[j] += LongDot(tile.weights, tile.scores[j]);
  }
  if (outer_product) {
    const std::vector<VectorView> scores(tile.scores.begin(), tile.scores.end());
    AddCrossProducts(*outer_product, scores, {0, tile.units.size()},
                     tile.weighted ? tile.weights : VectorView());
  }
}

}  // namespace

CriterionValue NegativeLogLikelihood::Evaluate(VectorView parameters, Curvature wanted) const {
  return Evaluate(parameters, wanted, {});
}

CriterionValue NegativeLogLikelihood::Evaluate(VectorView parameters, Curvature wanted,
                                               std::span<double> terms) const {
  return Sum(parameters, wanted, terms, nullptr, false);
}

CriterionValue NegativeLogLikelihood::EvaluateAtLikelyEstimate(
    VectorView parameters, Curvature wanted, SymmetricMatrix* outer_product) const {
  // Without a Hessian the curvature is itself the outer product, so none is summed beside it and
  // the caller gets an empty matrix back.
  const bool both = outer_product && wanted == Curvature::Hessian && likelihood_.has_hessian();
  if (outer_product) *outer_product = SymmetricMatrix(both ? likelihood_.parameter_count() : 0);
  return Sum(parameters, wanted, {}, both ? outer_product : nullptr, true);
}

CriterionValue NegativeLogLikelihood::Sum(VectorView parameters, Curvature wanted,
                                          std::span<double> terms, SymmetricMatrix* outer_product,
                                          bool keeps) const {
  assert(terms.empty() || terms.size() == likelihood_.units().size());
  const size_t count = likelihood_.parameter_count();
  assert(parameters.size() == count);
  const bool hessian = wanted == Curvature::Hessian && likelihood_.has_hessian();
  // Also true where a Hessian is wanted but the likelihood has none.
  const bool outer_product_alone = wanted != Curvature::None && !hessian;
  // The scores of each unit are made where an outer product is summed, and the gradient from them.
  const bool scores = outer_product_alone || outer_product != nullptr;
  const TileFunction fill = likelihood_.At(parameters);
  // Terms that the caller asks for take precedence, and what was kept before then stays untouched.
  const bool keeping = terms.empty() && kept_ && (keeps || !kept_->at_likely_estimate_only);
  if (keeping) {
    // Cleared before the first term is overwritten: if a tile throws, half-written terms must not
    // pass for those of the earlier point.
    kept_->parameters.clear();
    kept_->terms.resize(likelihood_.units().size());
    terms = kept_->terms;
  }

  const LikelihoodSums sums = ParallelSum(
      likelihood_.units().size(),
      LikelihoodSums{0, Vector(count), SymmetricMatrix(wanted == Curvature::None ? 0 : count),
                     SymmetricMatrix(outer_product ? count : 0)},
      [&](Block block, LikelihoodSums& sum) {
        SymmetricMatrix* const products = outer_product_alone ? &sum.matrix
                                          : outer_product     ? &sum.outer_product
                                                              : nullptr;
        FillTiles(likelihood_, fill, block, hessian ? &sum.matrix : nullptr, terms,
                  scores ? std::span<double>() : std::span<double>(sum.gradient),
                  [&](const Tile& tile) { AddTile(tile, products, sum); });
      },
      likelihood_.units().grain());
  // Set only once the pass has written every term.
  if (keeping) kept_->parameters = ToVector(parameters);
  if (outer_product) *outer_product = sums.outer_product;
  // The Hessian changes sign with ln L; the outer product does not, as it already stands for minus
  // the Hessian.
  return {-sums.log_likelihood, -sums.gradient, hessian ? -sums.matrix : sums.matrix};
}

std::optional<Vector> NegativeLogLikelihood::TakeTermsAt(VectorView parameters) const {
  // Taken out whether or not the parameters match, so a second call finds nothing.
  std::optional<KeptTerms> kept = std::exchange(kept_, std::nullopt);
  const auto same_bits = [](double a, double b) {
    // Bits are compared, so 0.0 and -0.0 count as different points.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  if (!kept || !std::ranges::equal(kept->parameters, parameters, same_bits)) return std::nullopt;
  return std::move(kept->terms);
}

double LogLikelihoodAt(const Likelihood& likelihood, VectorView b) {
  return -NegativeLogLikelihood(likelihood).Evaluate(b, Curvature::None).value;
}

Vector LogLikelihoodTermsAt(const Likelihood& likelihood, VectorView b) {
  return TermsAt(likelihood, b, &Tile::log_likelihood);
}

Vector GeneralizedResidualsAt(const Likelihood& likelihood, VectorView b) {
  return TermsAt(likelihood, b, &Tile::residual);
}

SeriesList ScoresAt(const Likelihood& likelihood, VectorView b) {
  std::vector<Vector> columns(likelihood.parameter_count());
  for (Vector& column : columns) column.resize(likelihood.units().size());
  VisitTiles(likelihood, b, [&](const Tile& tile) {
    for (size_t j = 0; j < columns.size(); ++j) {
      std::ranges::copy(tile.scores[j], &columns[j][tile.units.begin]);
    }
  });
  SeriesList scores;
  for (Vector& column : columns) scores.emplace_back("", std::move(column));
  return scores;
}

SymmetricMatrix NumericalHessian(const Criterion& criterion, VectorView b, VectorView steps) {
  Matrix hessian(b.size(), b.size());
  for (size_t j = 0; j < b.size(); ++j) {
    const auto gradient_at = [&](double shift) {
      Vector point = ToVector(b);
      point[j] += shift;
      return criterion.Evaluate(point, Curvature::None).gradient;
    };
    // Each parameter costs two evaluations, and its step must not be 0. A gradient element of 6.2
    // above and 5.8 below, with a step of 0.1, gives 0.4 / 0.2 = 2.
    SetColumn(hessian, j, (gradient_at(steps[j]) - gradient_at(-steps[j])) / (2 * steps[j]));
  }
  // Rounding and truncation leave the two estimates of a cross derivative slightly unequal, so the
  // matrix is made symmetric.
  return SymmetricPart(hessian);
}

}  // namespace rorode
