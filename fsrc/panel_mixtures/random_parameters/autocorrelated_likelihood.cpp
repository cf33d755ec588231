#include "panel_mixtures/random_parameters/autocorrelated_likelihood.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace rorode {
namespace {

// A simulated unit costs as much as a few hundred observations.
constexpr size_t kGrain = 4;

}  // namespace

AutocorrelatedLikelihood::AutocorrelatedLikelihood(const EstimationSample& sample,
                                                   std::shared_ptr<const Density> density,
                                                   std::vector<AutocorrelatedCoefficient> random,
                                                   Draws draws)
    : Likelihood(Units::Groups(sample, kGrain), density->parameter_count() + 2 * random.size()),
      density_(std::move(density)),
      random_(std::move(random)),
      draws_(std::move(draws)),
      coefficients_(density_->indexes().front().parameter_count()),
      own_(density_->parameter_count() - coefficients_) {
  const size_t periods = sample.groups.largest_size();
  if (!draws_.covers(units().size()) || draws_.dimensions() < periods * random_.size()) {
    throw std::invalid_argument("The draws do not cover the periods of the individuals");
  }
}

TileFunction AutocorrelatedLikelihood::At(VectorView b) const {
  const size_t r = random_.size();
  for (size_t j = 0; j < r; ++j) RequireCorrelation(b[coefficients_ + r + j]);
  Vector model(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(coefficients_));
  for (size_t m = 0; m < own_; ++m) model.push_back(b[coefficients_ + 2 * r + m]);
  density_->Check(model);
  return EachUnit([this, b](Unit& unit) { return UnitLogLikelihood(b, unit); });
}

double AutocorrelatedLikelihood::UnitLogLikelihood(VectorView b, Unit& unit) const {
  const std::vector<LinearIndex>& indexes = density_->indexes();
  const SeriesList& x = indexes.front().regressors();
  const size_t r = random_.size();
  const size_t k = coefficients_;
  const size_t points = draws_.points();
  const size_t parameters = parameter_count();
  const Block rows = units().observations(unit.number);

  // Where each of the density's parameters stands among ours.
  const auto own_place = [&](size_t m) { return k + 2 * r + m; };
  std::vector<bool> random(k, false);
  for (const AutocorrelatedCoefficient& c : random_) random[c.regressor] = true;

  Vector log_terms(points);
  Matrix scores(points, parameters);
  Vector value(r), slope(r);
  std::vector<AutoregressiveTerm> v(r);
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
        v[j].Advance(t == 0, b[k + r + j], draws_.terms(unit.number, t * r + j)[p]);
        const CoefficientValue formed =
            FormCoefficient(random_[j].form, b[random_[j].regressor] + b[k + j] * v[j].value);
        value[j] = formed.value;
        slope[j] = formed.slope;
      }
      double index = 0;
      for (size_t c = 0; c < k; ++c) {
        if (!random[c]) index += x[c][row] * b[c];
      }
      for (size_t j = 0; j < r; ++j) index += x[random_[j].regressor][row] * value[j];
      point.index(0) = index;
      for (size_t m = 1, place = 0; m < indexes.size(); ++m) {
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
      const double g = point.first(0);
      for (size_t c = 0; c < k; ++c) {
        if (!random[c]) score[c] += g * x[c][row];
      }
      for (size_t j = 0; j < r; ++j) {
        const double along = g * x[random_[j].regressor][row] * slope[j];
        score[random_[j].regressor] += along;
        score[k + j] += along * v[j].value;
        score[k + r + j] += along * b[k + j] * v[j].slope;
      }
      for (size_t m = 1, place = 0; m < indexes.size(); ++m) {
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
  const double log_likelihood = NormalizeLogTerms(log_terms);
  for (size_t p = 0; p < points; ++p) {
    for (size_t j = 0; j < parameters; ++j) unit.score[j] += log_terms[p] * scores(p, j);
  }
  return log_likelihood;
}

}  // namespace rorode
