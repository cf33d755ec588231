#include "tarnex/attendance_mixed_logit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "criteria/mixed_likelihood.h"
#include "tarnex/mixed_logit_likelihood.h"

namespace rorode {
namespace {

// A simulated individual costs as much as a few hundred situations.
constexpr size_t kGrain = 4;

// ln Lambda(x) and 1 - Lambda(x), computed without overflow.
struct LogisticTerm {
  double log_probability = 0;
  double complement = 0;
};

LogisticTerm Logistic(double x) {
  if (x >= 0) {
    const double e = std::exp(-x);
    return {-std::log1p(e), e / (1 + e)};
  }
  const double e = std::exp(x);
  return {x - std::log1p(e), 1 / (1 + e)};
}

}  // namespace

AttendanceMixedLogit::AttendanceMixedLogit(const EstimationSample& individuals,
                                           const ChoiceData& data, const RandomParameters& random,
                                           size_t coefficients, IndividualAttendanceValues values,
                                           Draws draws)
    : Likelihood(Units::Groups(individuals, kGrain), coefficients + random.parameters.size()),
      data_(data),
      logit_(data),
      random_(random),
      coefficients_(coefficients),
      values_(std::move(values)),
      draws_(std::move(draws)) {
  if (!random_.attendance || random_.scale || random_.autocorrelated || !random_.skewed().empty()) {
    throw std::invalid_argument("The attendance model is of the plain mixed logit");
  }
  if (data_.attributes.columns() != coefficients_ + random_.components.size()) {
    throw std::invalid_argument("The data do not carry the error components");
  }
  const size_t dimensions =
      random_.count() + random_.components.size() + random_.attendance->items.size();
  if (!draws_.covers(data_.layout.individuals.size()) || draws_.dimensions() < dimensions) {
    throw std::invalid_argument("The draws do not cover the individuals");
  }
}

TileFunction AttendanceMixedLogit::At(VectorView b) const {
  return EachUnit([this, b](Unit& unit) { return UnitLogLikelihood(b, unit); });
}

double AttendanceMixedLogit::UnitLogLikelihood(VectorView b, Unit& unit) const {
  const ChoiceLayout& layout = data_.layout;
  const Matrix& x = data_.attributes;
  const size_t i = unit.number;
  const size_t r = random_.count();
  const size_t e = random_.components.size();
  const Attendance& attendance = *random_.attendance;
  const size_t n = attendance.items.size();
  const size_t nz = attendance.covariates.size();
  const size_t h = random_.mean_shifters.size();
  const size_t g = random_.spread_shifters.size();
  const size_t q = random_.component_shifters.size();
  const size_t points = draws_.points();
  const size_t at = coefficients_;  // the first parameter of `random_`
  const Block situations = layout.individuals[i];
  if (situations.size() == 0) return 0;

  // What does not vary over the draws: the shifted means, the factors of the spreads and the
  // deviations of the components, and the means of the latent attentions.
  Vector mean(r), spread_factor(r, 1.0), deviation(e), deviation_factor(e, 1.0);
  for (size_t k = 0; k < r; ++k) {
    mean[k] = b[k];
    for (size_t m = 0; m < h; ++m) {
      mean[k] += b[at + random_.mean_shift(k, m)] * values_.mean_shifters(i, m);
    }
    double shift = 0;
    for (size_t m = 0; m < g; ++m) {
      shift += b[at + random_.spread_shift(k, m)] * values_.spread_shifters(i, m);
    }
    if (g > 0) spread_factor[k] = std::exp(shift);
    spread_factor[k] *= random_.random[k].spread_factor.value_or(1.0);
  }
  for (size_t c = 0; c < e; ++c) {
    double shift = 0;
    for (size_t m = 0; m < q; ++m) {
      shift += b[at + random_.component_shift(c, m)] * values_.component_shifters(i, m);
    }
    if (q > 0) deviation_factor[c] = std::exp(shift);
    deviation[c] = b[at + random_.component(c)] * deviation_factor[c];
  }
  Vector attention_mean(n), sign(n);
  for (size_t j = 0; j < n; ++j) {
    for (size_t v = 0; v < nz; ++v) {
      attention_mean[j] +=
          b[at + random_.attendance_parameter(j, 1 + v)] * values_.covariates(i, v);
    }
    sign[j] = values_.answers(i, j) > 0 ? 1.0 : -1.0;
  }

  Vector log_terms(points);
  Matrix scores(points, parameter_count());
  Vector value(r), slope(r), random_part(r), beta(coefficients_), along(coefficients_);
  Vector latent(n), loading(n), complement(n), component(e), component_slope(e);
  Vector coefficient(coefficients_ + e);
  SituationRoom room;
  for (size_t p = 0; p < points; ++p) {
    std::span<double> score = scores.row(p);
    // The coefficients at the point.
    for (size_t k = 0; k < r; ++k) {
      const RandomParameter& parameter = random_.random[k];
      const double v = draws_.terms(i, k)[p];
      if (parameter.law.form == CoefficientForm::Scaled) {
        value[k] = v * mean[k];
        slope[k] = v;
        random_part[k] = 0;
        continue;
      }
      double part = b[at + random_.spread(k)] * v;
      for (size_t m = 0; random_.correlated && m < k; ++m) {
        part += b[at + random_.cholesky(k, m)] * draws_.terms(i, m)[p];
      }
      random_part[k] = spread_factor[k] * part;
      const CoefficientValue formed = FormCoefficient(parameter.law.form, mean[k] + random_part[k]);
      value[k] = formed.value;
      slope[k] = formed.slope;
    }
    for (size_t k = 0; k < coefficients_; ++k) beta[k] = k < r ? value[k] : b[k];
    double log_answers = 0;
    for (size_t j = 0; j < n; ++j) {
      const double lambda = b[at + random_.attendance_parameter(j, 0)];
      const double a = b[at + random_.attendance_parameter(j, nz + 1)];
      const double slope_of_l = b[at + random_.attendance_parameter(j, nz + 2)];
      latent[j] = draws_.terms(i, r + e + j)[p] + attention_mean[j];
      loading[j] = lambda * latent[j];
      const LogisticTerm answer = Logistic(sign[j] * (a + slope_of_l * latent[j]));
      log_answers += answer.log_probability;
      complement[j] = answer.complement;
      beta[attendance.items[j].coefficient] *= std::exp(loading[j]);
    }
    for (size_t c = 0; c < e; ++c) component[c] = deviation[c] * draws_.terms(i, r + c)[p];
    std::copy(beta.begin(), beta.end(), coefficient.begin());
    std::copy(component.begin(), component.end(),
              coefficient.begin() + static_cast<ptrdiff_t>(coefficients_));

    // The logit of each situation, with d ln P / d beta gathered over them in `along`.
    double log_l = log_answers;
    along.assign(coefficients_, 0.0);
    component_slope.assign(e, 0.0);
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const Block rows = layout.situations[s];
      if (rows.size() == 0) continue;
      log_l += SituationLogitAt(logit_, data_, s, coefficient, room);
      const std::vector<double>& gradient = room.gradient;
      for (size_t row = rows.begin; row < rows.end; ++row) {
        const double d = gradient[row - rows.begin];
        if (d == 0) continue;
        for (size_t c = 0; c < coefficients_; ++c) along[c] += d * x(row, c);
        for (size_t c = 0; c < e; ++c) component_slope[c] += d * x(row, coefficients_ + c);
      }
    }

    // The attention items: d ln L / d beta* of the attended coefficient, times beta* for the
    // derivative in its exponent lambda l.
    for (size_t j = 0; j < n; ++j) {
      const size_t k = attendance.items[j].coefficient;
      const double exponent = along[k] * beta[k];
      const double lambda = b[at + random_.attendance_parameter(j, 0)];
      const double slope_of_l = b[at + random_.attendance_parameter(j, nz + 2)];
      const double answer = complement[j] * sign[j];
      score[at + random_.attendance_parameter(j, 0)] += exponent * latent[j];
      for (size_t v = 0; v < nz; ++v) {
        score[at + random_.attendance_parameter(j, 1 + v)] +=
            (exponent * lambda + answer * slope_of_l) * values_.covariates(i, v);
      }
      score[at + random_.attendance_parameter(j, nz + 1)] += answer;
      score[at + random_.attendance_parameter(j, nz + 2)] += answer * latent[j];
    }
    // d beta* / d beta: the attended coefficients carry their scales.
    for (size_t j = 0; j < n; ++j) along[attendance.items[j].coefficient] *= std::exp(loading[j]);
    for (size_t c = r; c < coefficients_; ++c) score[c] += along[c];
    for (size_t k = 0; k < r; ++k) {
      const double d = along[k] * slope[k];
      score[k] += d;
      for (size_t m = 0; m < h; ++m) {
        score[at + random_.mean_shift(k, m)] += d * values_.mean_shifters(i, m);
      }
      if (random_.random[k].law.form == CoefficientForm::Scaled) continue;
      score[at + random_.spread(k)] += d * spread_factor[k] * draws_.terms(i, k)[p];
      for (size_t m = 0; random_.correlated && m < k; ++m) {
        score[at + random_.cholesky(k, m)] += d * spread_factor[k] * draws_.terms(i, m)[p];
      }
      for (size_t m = 0; m < g; ++m) {
        score[at + random_.spread_shift(k, m)] +=
            d * random_part[k] * values_.spread_shifters(i, m);
      }
    }
    for (size_t c = 0; c < e; ++c) {
      const double d = component_slope[c] * draws_.terms(i, r + c)[p];
      score[at + random_.component(c)] += d * deviation_factor[c];
      for (size_t m = 0; m < q; ++m) {
        score[at + random_.component_shift(c, m)] +=
            d * deviation[c] * values_.component_shifters(i, m);
      }
    }
    log_terms[p] = draws_.log_weights()[p] + log_l;
  }
  return MixOverPoints(
      log_terms, [&](size_t p) { return VectorView(scores.row(p)); }, unit.score);
}

}  // namespace rorode
