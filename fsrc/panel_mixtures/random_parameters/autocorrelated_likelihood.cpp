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

size_t MixingParameterCount(const AutocorrelatedMixing& mixing) {
  const size_t r = mixing.coefficients.size();
  return r * (2 + mixing.mean_shifters.size()) + (mixing.correlated ? r * (r - 1) / 2 : 0) +
         mixing.cell_effects.size();
}

}  // namespace

AutocorrelatedLikelihood::AutocorrelatedLikelihood(const EstimationSample& sample,
                                                   std::shared_ptr<const Density> density,
                                                   AutocorrelatedMixing mixing, Draws draws)
    : Likelihood(Units::Groups(sample, kGrain),
                 density->parameter_count() + MixingParameterCount(mixing)),
      density_(std::move(density)),
      mixing_(std::move(mixing)),
      draws_(std::move(draws)) {
  const std::vector<LinearIndex>& indexes = density_->indexes();
  if (mixing_.index >= indexes.size() || indexes[mixing_.index].is_scalar()) {
    throw std::invalid_argument("The mixed index is not one of the density's regressions");
  }
  coefficients_ = indexes[mixing_.index].parameter_count();
  own_ = density_->parameter_count() - coefficients_;
  own_before_ = ParameterCount(std::span(indexes).first(mixing_.index));
  const size_t r = mixing_.coefficients.size();
  first_cholesky_ = coefficients_ + r;
  first_shift_ = first_cholesky_ + (mixing_.correlated ? r * (r - 1) / 2 : 0);
  first_cell_effect_ = first_shift_ + r * mixing_.mean_shifters.size();
  first_rho_ = first_cell_effect_ + mixing_.cell_effects.size();
  first_own_ = first_rho_ + r;
  const size_t periods = sample.groups.largest_size();
  if (!draws_.covers(units().size()) || draws_.dimensions() < periods * r) {
    throw std::invalid_argument("The draws do not cover the periods of the individuals");
  }
  for (const Mixing::CellEffect& effect : mixing_.cell_effects) {
    if (effect.cells.size() != sample.size() || !effect.draws.covers(units().size()) ||
        effect.draws.points() != draws_.points() ||
        !std::ranges::all_of(effect.cells,
                             [&](size_t cell) { return cell < effect.draws.dimensions(); })) {
      throw std::invalid_argument("The draws do not cover the cells of the individuals");
    }
  }
}

TileFunction AutocorrelatedLikelihood::At(VectorView b) const {
  const size_t r = mixing_.coefficients.size();
  for (size_t j = 0; j < r; ++j) RequireCorrelation(b[first_rho_ + j]);
  // The density's parameters in its own order.
  Vector model;
  for (size_t m = 0; m < own_before_; ++m) model.push_back(b[first_own_ + m]);
  model.insert(model.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(coefficients_));
  for (size_t m = own_before_; m < own_; ++m) model.push_back(b[first_own_ + m]);
  density_->Check(model);
  return EachUnit([this, b](Unit& unit) { return UnitLogLikelihood(b, unit); });
}

double AutocorrelatedLikelihood::UnitLogLikelihood(VectorView b, Unit& unit) const {
  const std::vector<LinearIndex>& indexes = density_->indexes();
  const size_t mixed = mixing_.index;
  const SeriesList& x = indexes[mixed].regressors();
  const std::vector<AutocorrelatedCoefficient>& random = mixing_.coefficients;
  const SeriesList& shifters = mixing_.mean_shifters;
  const std::vector<Mixing::CellEffect>& cells = mixing_.cell_effects;
  const size_t r = random.size();
  const size_t k = coefficients_;
  const size_t points = draws_.points();
  const size_t parameters = parameter_count();
  const Block rows = units().observations(unit.number);
  const bool correlated = mixing_.correlated;

  const auto own_place = [&](size_t m) { return first_own_ + m; };
  std::vector<bool> is_random(k, false);
  for (const AutocorrelatedCoefficient& c : random) is_random[c.regressor] = true;
  // The means with their shifts, the same in every period.
  Vector centre(r);
  for (size_t j = 0; j < r; ++j) {
    centre[j] = b[random[j].regressor];
    for (size_t h = 0; h < shifters.size(); ++h) {
      centre[j] += b[MeanShift(j, h)] * shifters[h][rows.begin];
    }
  }

  Vector log_terms(points);
  Matrix scores(points, parameters);
  // Of each coefficient: its value, d b / d a, and d b / d (mean + shift); of each term: v and
  // d v / d rho.
  Vector value(r), slope(r), of_centre(r);
  std::vector<AutoregressiveTerm> terms(r);
  Vector v(r), dv(r);
  // A point for each row, which reads the row's outcome.
  std::vector<std::unique_ptr<FreePoint>> at_row;
  for (size_t row = rows.begin; row < rows.end; ++row) {
    at_row.push_back(std::make_unique<FreePoint>(indexes.size(), row, false));
  }
  for (size_t p = 0; p < points; ++p) {
    double log_l = 0;
    std::span<double> score = scores.row(p);
    for (size_t row = rows.begin; row < rows.end; ++row) {
      const size_t t = row - rows.begin;
      FreePoint& point = *at_row[t];
      for (size_t j = 0; j < r; ++j) {
        const size_t dimension = t * r + (mixing_.same_effect ? 0 : j);
        terms[j].Advance(t == 0, b[first_rho_ + j], draws_.terms(unit.number, dimension)[p]);
        v[j] = terms[j].value;
        dv[j] = terms[j].slope;
      }
      for (size_t j = 0; j < r; ++j) {
        if (random[j].form == CoefficientForm::Scaled) {
          value[j] = centre[j] * (1 + v[j]);
          slope[j] = 1;
          of_centre[j] = 1 + v[j];
          continue;
        }
        double linear = centre[j] + b[k + j] * v[j];
        for (size_t m = 0; correlated && m < j; ++m) linear += b[Cholesky(j, m)] * v[m];
        const CoefficientValue formed = FormCoefficient(random[j].form, linear);
        value[j] = formed.value;
        slope[j] = formed.slope;
        of_centre[j] = formed.slope;
      }
      double index = 0;
      for (size_t c = 0; c < k; ++c) {
        if (!is_random[c]) index += x[c][row] * b[c];
      }
      for (size_t j = 0; j < r; ++j) index += x[random[j].regressor][row] * value[j];
      for (size_t e = 0; e < cells.size(); ++e) {
        const Mixing::CellEffect& effect = cells[e];
        index += b[first_cell_effect_ + e] * effect.draws.terms(unit.number, effect.cells[row])[p];
      }
      point.index(mixed) = index;
      for (size_t m = 0, place = 0; m < indexes.size(); ++m) {
        if (m == mixed) continue;
        double other = 0;
        if (indexes[m].is_scalar()) {
          other = b[own_place(place++)];
        } else {
          for (const Series& z : indexes[m].regressors()) other += z[row] * b[own_place(place++)];
        }
        point.index(m) = other;
      }
      DensityPoint& at = point.Clear();
      log_l += density_->LogDensity(at);
      const double g = point.first(mixed);
      for (size_t c = 0; c < k; ++c) {
        if (!is_random[c]) score[c] += g * x[c][row];
      }
      for (size_t e = 0; e < cells.size(); ++e) {
        const Mixing::CellEffect& effect = cells[e];
        score[first_cell_effect_ + e] += g * effect.draws.terms(unit.number, effect.cells[row])[p];
      }
      for (size_t j = 0; j < r; ++j) {
        const double along = g * x[random[j].regressor][row];
        const double by_centre = along * of_centre[j];
        score[random[j].regressor] += by_centre;
        for (size_t h = 0; h < shifters.size(); ++h) {
          score[MeanShift(j, h)] += by_centre * shifters[h][rows.begin];
        }
        if (random[j].form == CoefficientForm::Scaled) {
          score[first_rho_ + j] += along * centre[j] * dv[j];
          continue;
        }
        const double by_linear = along * slope[j];
        score[k + j] += by_linear * v[j];
        score[first_rho_ + j] += by_linear * b[k + j] * dv[j];
        for (size_t m = 0; correlated && m < j; ++m) {
          score[Cholesky(j, m)] += by_linear * v[m];
          score[first_rho_ + m] += by_linear * b[Cholesky(j, m)] * dv[m];
        }
      }
      for (size_t m = 0, place = 0; m < indexes.size(); ++m) {
        if (m == mixed) continue;
        if (indexes[m].is_scalar()) {
          score[own_place(place++)] += point.first(m);
          continue;
        }
        for (const Series& z : indexes[m].regressors()) {
          score[own_place(place++)] += point.first(m) * z[row];
        }
      }
    }
    log_terms[p] = draws_.log_weights()[p] + log_l;
  }
  return MixOverPoints(
      log_terms, [&](size_t p) { return VectorView(scores.row(p)); }, unit.score);
}

}  // namespace rorode
