/*
 * Computes the simulated log likelihood and score of individuals whose random coefficients follow
 * first-order autoregressions over their rows. The constructor lays out the parameter vector; At
 * rearranges it for the density and returns a function that runs UnitLogLikelihood over a tile.
 * There the parts that no draw moves are computed once, then MixUnit is handed PlaceCoefficients,
 * which writes the mixed index at a point, and AddPointScores, which carries the index slopes back
 * to the parameters. These two share Scratch, so a point's scores must be formed before the next
 * point is placed.
 */
#include "panel_mixtures/random_parameters/autocorrelated_likelihood.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>

namespace rorode {
namespace {

// A simulated unit costs as much as a few hundred observations.
constexpr size_t kGrain = 4;

// The parameters beyond the density's own: a spread, a rho and the mean shifts of each random
// coefficient, the l(j, m) below the diagonal, and the cell effects. The means are not counted,
// being coefficients of the density already. Two correlated coefficients with one shifter and no
// cells give 2 * 3 + 1 = 7.
size_t MixingParameterCount(const AutocorrelatedMixing& mixing) {
  const size_t r = mixing.coefficients.size();
  return r * (2 + mixing.mean_shifters.size()) + (mixing.correlated ? r * (r - 1) / 2 : 0) +
         mixing.cell_effects.size();
}

}  // namespace

// The base class is built first, so it reads the density and the mixing before they are moved
// from. rows_ is made from the member density_, which must therefore stay declared ahead of it.
AutocorrelatedLikelihood::AutocorrelatedLikelihood(const EstimationSample& sample,
                                                   std::shared_ptr<const Density> density,
                                                   AutocorrelatedMixing mixing, Draws draws)
    : Likelihood(Units::Groups(sample, kGrain),
                 density->parameter_count() + MixingParameterCount(mixing)),
      density_(std::move(density)),
      rows_(SumOverRows(density_)),
      mixing_(std::move(mixing)),
      draws_(std::move(draws)) {
  const std::vector<LinearIndex>& indexes = density_->indexes();
  if (mixing_.index >= indexes.size() || indexes[mixing_.index].is_scalar()) {
    throw std::invalid_argument("The mixed index is not one of the density's regressions");
  }
  // Offsets into b, which must agree with MixingParameterCount. With 5 coefficients, 2 of them
  // random and correlated, one shifter, one cell effect and 2 other parameters, the spreads start
  // at 5, l at 7, the shifts at 8, the cell effect at 10, rho at 11 and the others at 13, 15 in
  // all.
  coefficients_ = indexes[mixing_.index].parameter_count();
  own_ = density_->parameter_count() - coefficients_;
  own_before_ = ParameterCount(std::span(indexes).first(mixing_.index));
  is_random_.assign(coefficients_, false);
  for (const AutocorrelatedCoefficient& c : mixing_.coefficients) is_random_[c.regressor] = true;
  const size_t r = mixing_.coefficients.size();
  first_cholesky_ = coefficients_ + r;
  first_shift_ = first_cholesky_ + (mixing_.correlated ? r * (r - 1) / 2 : 0);
  first_cell_effect_ = first_shift_ + r * mixing_.mean_shifters.size();
  first_rho_ = first_cell_effect_ + mixing_.cell_effects.size();
  first_own_ = first_rho_ + r;
  // The longest individual sets the need: 10 periods of 2 coefficients take 20 dimensions, and a
  // shorter one uses the leading ones.
  const size_t periods = sample.groups.largest_size();
  if (!draws_.covers(units().size()) || draws_.dimensions() < periods * r) {
    throw std::invalid_argument("The draws do not cover the periods of the individuals");
  }
  // A cell number is itself a dimension of the effect's draws, so rows with the same cell share a
  // draw. The number of points must match because one p reads both sets of draws.
  for (const Mixing::CellEffect& effect : mixing_.cell_effects) {
    if (effect.cells.size() != sample.size() || !effect.draws.covers(units().size()) ||
        effect.draws.points() != draws_.points() ||
        !std::ranges::all_of(effect.cells,
                             [&](size_t cell) { return cell < effect.draws.dimensions(); })) {
      throw std::invalid_argument("The draws do not cover the cells of the individuals");
    }
  }
}

// What a unit needs at its points, kept from unit to unit of a tile.
struct AutocorrelatedLikelihood::Scratch {
  UnitPoints points;
  Matrix scores;       // d ln L(i | p) / d b, a row for each point
  Vector centre;       // the means with their shifts, the same in every period
  Vector fixed_index;  // of each row, the part of the first index that no draw moves
  // A row for each of the unit's rows at the current point, a column for each coefficient: the
  // term v, d v / d rho, the coefficient's value, d b / d a and d b / d (mean + shift).
  Matrix v, dv, value, slope, of_centre;
  std::vector<AutoregressiveTerm> terms;
  std::unique_ptr<UnitModel::Workspace> workspace;  // the model's own
};

TileFunction AutocorrelatedLikelihood::At(VectorView b) const {
  const size_t r = mixing_.coefficients.size();
  // Checked before any unit is evaluated, since the first period's term divides by sqrt(1 -
  // rho^2).
  for (size_t j = 0; j < r; ++j) RequireCorrelation(b[first_rho_ + j]);
  // The density's parameters in its own order.
  Vector model;
  // The others that precede the mixed index in the density come first, then its coefficients, then
  // the rest. If the mixed index is second and the first has 3 parameters, own_before_ is 3.
  for (size_t m = 0; m < own_before_; ++m) model.push_back(b[first_own_ + m]);
  model.insert(model.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(coefficients_));
  for (size_t m = own_before_; m < own_; ++m) model.push_back(b[first_own_ + m]);
  density_->Check(model);
  // The function keeps `this` and a view of b, so both must outlive it. Scratch is made afresh in
  // each call, so tiles share no working state.
  return [this, b, model = std::move(model)](Tile& tile) {
    Scratch scratch{.workspace = rows_->MakeWorkspace()};
    EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, model, unit, scratch); })(tile);
  };
}

double AutocorrelatedLikelihood::UnitLogLikelihood(VectorView b, VectorView model, Unit& unit,
                                                   Scratch& scratch) const {
  const std::vector<LinearIndex>& indexes = density_->indexes();
  const size_t mixed = mixing_.index;
  const SeriesList& x = indexes[mixed].regressors();
  const std::vector<AutocorrelatedCoefficient>& random = mixing_.coefficients;
  const SeriesList& shifters = mixing_.mean_shifters;
  const size_t r = random.size();
  const Block rows = units().observations(unit.number);
  const size_t count = rows.size();
  IndexBatch batch(indexes, model, rows);

  Vector& centre = scratch.centre;
  centre.resize(r);
  for (size_t j = 0; j < r; ++j) {
    centre[j] = b[random[j].regressor];
    for (size_t h = 0; h < shifters.size(); ++h) {
      centre[j] += b[MeanShift(j, h)] * shifters[h][rows.begin];
    }
  }
  // What stays at every point: x'b of the coefficients that are not random, summed first as at
  // each point, and the other indexes.
  scratch.fixed_index.resize(count);
  for (size_t t = 0; t < count; ++t) {
    double index = 0;
    for (size_t c = 0; c < coefficients_; ++c) {
      if (!is_random_[c]) index += x[c][rows.begin + t] * b[c];
    }
    scratch.fixed_index[t] = index;
  }
  // `first` passes over the other indexes alone, because the mixed one has no parameters in this
  // last block of b. AddPointScores walks the block in the same way.
  for (size_t m = 0, first = first_own_; m < indexes.size(); ++m) {
    if (m == mixed) continue;
    const std::span<double> index = batch.indexes().row(m);
    for (size_t t = 0; t < count; ++t) {
      double other = 0;
      if (indexes[m].is_scalar()) {
        other = b[first];
      } else {
        size_t place = first;
        for (const Series& z : indexes[m].regressors()) other += z[rows.begin + t] * b[place++];
      }
      index[t] = other;
    }
    first += indexes[m].parameter_count();
  }

  // A matrix of the right shape keeps its old contents. That does no harm to the matrices by row,
  // which are overwritten at each point before they are read.
  const auto resize = [](Matrix& matrix, size_t rows, size_t columns) {
    if (matrix.rows() != rows || matrix.columns() != columns) matrix = Matrix(rows, columns);
  };
  for (Matrix* of_rows :
       {&scratch.v, &scratch.dv, &scratch.value, &scratch.slope, &scratch.of_centre}) {
    resize(*of_rows, count, r);
  }
  resize(scratch.scores, draws_.points(), parameter_count());
  // AddPointScores accumulates into these rows, so the scores of the previous unit must be
  // cleared.
  std::ranges::fill(scratch.scores.elements(), 0.0);
  scratch.terms.resize(r);

  const double log_likelihood = MixUnit(
      *rows_, batch, draws_.log_weights(), scratch.workspace.get(), scratch.points,
      [&](size_t p) { PlaceCoefficients(b, unit.number, p, batch, scratch); },
      [](size_t) { return 0.0; },
      [&](size_t p, VectorView slopes) {
        AddPointScores(b, unit.number, p, batch, slopes, scratch);
      });
  // The derivative of the log of a weighted sum over points is the mean of the points' scores,
  // weighted by each point's share of the unit's likelihood.
  AddPosteriorMean(
      scratch.points.terms, [&](size_t p) { return VectorView(scratch.scores.row(p)); },
      unit.score);
  return log_likelihood;
}

void AutocorrelatedLikelihood::PlaceCoefficients(VectorView b, size_t unit, size_t p,
                                                 IndexBatch& batch, Scratch& scratch) const {
  const SeriesList& x = density_->indexes()[mixing_.index].regressors();
  const std::vector<AutocorrelatedCoefficient>& random = mixing_.coefficients;
  const size_t r = random.size();
  const Block rows = batch.observations();
  const Vector& centre = scratch.centre;
  const std::span<double> mixed_index = batch.indexes().row(mixing_.index);
  // The position of a row within its unit serves as its period, and the terms carry v from one row
  // to the next, so the rows must be visited in order.
  for (size_t t = 0; t < rows.size(); ++t) {
    const size_t row = rows.begin + t;
    const std::span<double> v = scratch.v.row(t);
    const std::span<double> value = scratch.value.row(t);
    const std::span<double> slope = scratch.slope.row(t);
    const std::span<double> of_centre = scratch.of_centre.row(t);
    for (size_t j = 0; j < r; ++j) {
      // With r = 2, coefficient 1 in period 3 reads dimension 7; with a common effect both
      // coefficients read 6.
      const size_t dimension = t * r + (mixing_.same_effect ? 0 : j);
      AutoregressiveTerm& term = scratch.terms[j];
      // At t = 0 the term starts anew, which drops the state left by the previous point or unit.
      term.Advance(t == 0, b[first_rho_ + j], draws_.terms(unit, dimension)[p]);
      v[j] = term.value;
      scratch.dv(t, j) = term.slope;
    }
    for (size_t j = 0; j < r; ++j) {
      // The shifted mean multiplies 1 + v: a mean of 2 and v of 0.25 give 2.5, with derivative
      // 1.25 by the mean. The coefficient's spread and its own row of l(j, m) are not read, and
      // their scores stay zero.
      if (random[j].form == CoefficientForm::Scaled) {
        value[j] = centre[j] * (1 + v[j]);
        slope[j] = 1;
        of_centre[j] = 1 + v[j];
        continue;
      }
      // A mean of 1, spread 0.5 with v(j) = 2, and l = 0.3 with v(m) = -1 give 1 + 1 - 0.3 = 1.7,
      // to which the form is then applied.
      double linear = centre[j] + b[coefficients_ + j] * v[j];
      for (size_t m = 0; mixing_.correlated && m < j; ++m) linear += b[Cholesky(j, m)] * v[m];
      const CoefficientValue formed = FormCoefficient(random[j].form, linear);
      value[j] = formed.value;
      slope[j] = formed.slope;
      of_centre[j] = formed.slope;
    }
    double index = scratch.fixed_index[t];
    for (size_t j = 0; j < r; ++j) index += x[random[j].regressor][row] * value[j];
    for (size_t e = 0; e < mixing_.cell_effects.size(); ++e) {
      const Mixing::CellEffect& effect = mixing_.cell_effects[e];
      index += b[first_cell_effect_ + e] * effect.draws.terms(unit, effect.cells[row])[p];
    }
    mixed_index[t] = index;
  }
}

// Applies the chain rule row by row: the slope by the index, times the regressor, times the
// derivative of the coefficient by the parameter. It relies on v, dv, slope and of_centre as
// PlaceCoefficients left them for this same p.
void AutocorrelatedLikelihood::AddPointScores(VectorView b, size_t unit, size_t p,
                                              const IndexBatch& batch, VectorView slopes,
                                              Scratch& scratch) const {
  const std::vector<LinearIndex>& indexes = density_->indexes();
  const size_t mixed = mixing_.index;
  const SeriesList& x = indexes[mixed].regressors();
  const std::vector<AutocorrelatedCoefficient>& random = mixing_.coefficients;
  const SeriesList& shifters = mixing_.mean_shifters;
  const std::vector<Mixing::CellEffect>& cells = mixing_.cell_effects;
  const size_t r = random.size();
  const size_t k = coefficients_;
  const Block rows = batch.observations();
  const size_t count = rows.size();
  const Vector& centre = scratch.centre;
  const std::span<double> score = scratch.scores.row(p);
  for (size_t t = 0; t < count; ++t) {
    const size_t row = rows.begin + t;
    const VectorView v = scratch.v.row(t);
    const VectorView dv = scratch.dv.row(t);
    // The slopes lie index by index, a value for each row: with 4 rows, row 2 of index 1 is at 6.
    const double g = slopes[mixed * count + t];
    for (size_t c = 0; c < k; ++c) {
      // Random coefficients are left to the loop below, which scores their means; adding them here
      // too would count them twice.
      if (!is_random_[c]) score[c] += g * x[c][row];
    }
    for (size_t e = 0; e < cells.size(); ++e) {
      const Mixing::CellEffect& effect = cells[e];
      score[first_cell_effect_ + e] += g * effect.draws.terms(unit, effect.cells[row])[p];
    }
    for (size_t j = 0; j < r; ++j) {
      const double along = g * x[random[j].regressor][row];
      const double by_centre = along * scratch.of_centre(t, j);
      score[random[j].regressor] += by_centre;
      for (size_t h = 0; h < shifters.size(); ++h) {
        score[MeanShift(j, h)] += by_centre * shifters[h][rows.begin];
      }
      if (random[j].form == CoefficientForm::Scaled) {
        score[first_rho_ + j] += along * centre[j] * dv[j];
        continue;
      }
      const double by_linear = along * scratch.slope(t, j);
      score[k + j] += by_linear * v[j];
      // rho(j) acts through v(j), which the spread multiplies, hence the factor s(j) dv(j).
      score[first_rho_ + j] += by_linear * b[k + j] * dv[j];
      for (size_t m = 0; mixing_.correlated && m < j; ++m) {
        score[Cholesky(j, m)] += by_linear * v[m];
        // v(m) also enters coefficient j through l(j, m), so rho(m) gathers a further part from
        // each later coefficient that loads on it.
        score[first_rho_ + m] += by_linear * b[Cholesky(j, m)] * dv[m];
      }
    }
    for (size_t m = 0, place = first_own_; m < indexes.size(); ++m) {
      if (m == mixed) continue;
      const double along = slopes[m * count + t];
      if (indexes[m].is_scalar()) {
        // A scalar index is its parameter, so the slope passes to it unchanged.
        score[place++] += along;
        continue;
      }
      for (const Series& z : indexes[m].regressors()) score[place++] += along * z[row];
    }
  }
}

}  // namespace rorode
