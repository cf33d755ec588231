#include "tarnex/autocorrelated_mixed_logit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "criteria/criterion.h"

namespace rorode {
namespace {

// A simulated individual costs as much as a few hundred situations.
constexpr size_t kGrain = 4;

}  // namespace

AutocorrelatedMixedLogit::AutocorrelatedMixedLogit(const EstimationSample& individuals,
                                                   const ChoiceData& data,
                                                   std::vector<CoefficientForm> forms,
                                                   SeriesList shifters, Draws draws)
    : Likelihood(Units::Groups(individuals, kGrain),
                 data.attributes.columns() + forms.size() * (shifters.size() + 2)),
      data_(data),
      logit_(data),
      forms_(std::move(forms)),
      shifters_(std::move(shifters)),
      draws_(std::move(draws)) {
  const size_t periods = data_.layout.individuals.largest_size();
  if (!draws_.covers(data_.layout.individuals.size()) ||
      draws_.dimensions() < periods * forms_.size()) {
    throw std::invalid_argument("The draws do not cover the situations of the individuals");
  }
}

TileFunction AutocorrelatedMixedLogit::At(VectorView b) const {
  const size_t r = forms_.size();
  const size_t rho = data_.attributes.columns() + r * (shifters_.size() + 1);
  for (size_t k = 0; k < r; ++k) RequireCorrelation(b[rho + k]);
  return EachUnit([this, b](Unit& unit) { return UnitLogLikelihood(b, unit); });
}

double AutocorrelatedMixedLogit::UnitLogLikelihood(VectorView b, Unit& unit) const {
  const ChoiceLayout& layout = data_.layout;
  const Matrix& x = data_.attributes;
  const size_t columns = x.columns();
  const size_t r = forms_.size();
  const size_t h = shifters_.size();
  const size_t first_spread = columns + r * h;
  const size_t first_rho = first_spread + r;
  const size_t points = draws_.points();
  const Block situations = layout.individuals[unit.number];
  if (situations.size() == 0) return 0;
  const size_t leader = layout.situations[situations.begin].begin;

  // The means of the random coefficients, shifted by the individual's values.
  Vector mean(r);
  for (size_t k = 0; k < r; ++k) {
    mean[k] = b[k];
    for (size_t m = 0; m < h; ++m) mean[k] += b[columns + k * h + m] * shifters_[m][leader];
  }
  Vector log_terms(points);
  Matrix scores(points, parameter_count());
  Vector value(r), slope(r);
  std::vector<AutoregressiveTerm> v(r);
  std::vector<double> utility, gradient, work;
  std::vector<size_t> order;
  for (size_t p = 0; p < points; ++p) {
    double log_l = 0;
    std::span<double> score = scores.row(p);
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const size_t t = s - situations.begin;
      for (size_t k = 0; k < r; ++k) {
        const double w = draws_.terms(unit.number, t * r + k)[p];
        if (forms_[k] == CoefficientForm::Scaled) {
          // The term multiplies the mean: there is no spread to wander.
          value[k] = w * mean[k];
          slope[k] = w;
          continue;
        }
        v[k].Advance(t == 0, b[first_rho + k], w);
        const CoefficientValue formed =
            FormCoefficient(forms_[k], mean[k] + b[first_spread + k] * v[k].value);
        value[k] = formed.value;
        slope[k] = formed.slope;
      }
      const Block rows = layout.situations[s];
      if (rows.size() == 0) continue;
      utility.assign(rows.size(), 0.0);
      gradient.assign(rows.size(), 0.0);
      for (size_t row = rows.begin; row < rows.end; ++row) {
        double u = 0;
        for (size_t c = 0; c < columns; ++c) u += x(row, c) * (c < r ? value[c] : b[c]);
        utility[row - rows.begin] = u;
      }
      SituationPoint point{.situation = s,
                           .rows = rows,
                           .situations = {s, s + 1},
                           .utility = utility,
                           .gradient = gradient,
                           .work = &work,
                           .order = &order};
      log_l += logit_.LogProbability(point);
      for (size_t row = rows.begin; row < rows.end; ++row) {
        const double g = gradient[row - rows.begin];
        if (g == 0) continue;
        for (size_t c = r; c < columns; ++c) score[c] += g * x(row, c);
        for (size_t k = 0; k < r; ++k) {
          const double along = g * x(row, k) * slope[k];
          score[k] += along;
          for (size_t m = 0; m < h; ++m) score[columns + k * h + m] += along * shifters_[m][leader];
          if (forms_[k] == CoefficientForm::Scaled) continue;
          score[first_spread + k] += along * v[k].value;
          score[first_rho + k] += along * b[first_spread + k] * v[k].slope;
        }
      }
    }
    log_terms[p] = draws_.log_weights()[p] + log_l;
  }
  return MixOverPoints(
      log_terms, [&](size_t p) { return VectorView(scores.row(p)); }, unit.score);
}

}  // namespace rorode
