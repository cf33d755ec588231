/*
 * Evaluates the log likelihood and score of a mixed logit in which latent attention scales some
 * coefficients and also explains the individual's answers. What no draw affects is prepared once
 * per individual. Then, at each point of the draws, the coefficients are formed, the logits of the
 * situations are added up in logarithms, and the derivatives are carried back through the same
 * steps. The points are mixed at the end. The posterior and the listing of coefficients reuse the
 * same preparation and forming, so they agree with the likelihood.
 */
#include "tarnex/attendance_mixed_logit.h"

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

// The exponential is taken of -|x|, so it cannot exceed 1. At x = 800 the result is about 0 and 0,
// where exp(800) would overflow; at x = -800 it is -800 and 1.
LogisticTerm Logistic(double x) {
  if (x >= 0) {
    const double e = std::exp(-x);
    return {-std::log1p(e), e / (1 + e)};
  }
  const double e = std::exp(x);
  return {x - std::log1p(e), 1 / (1 + e)};
}

}  // namespace

void AttentionAtPoint::Form(const RandomParameters& random, VectorView b, size_t at, VectorView w,
                            VectorView answers, VectorView z, std::span<double> beta) {
  Form(random, b, at, w, answers, z);
  Scale(random, beta);
}

// A loading of 0 leaves the coefficient as it is and one of -0.693 halves it; the sign is kept.
// Items that share a coefficient multiply their scales. Form must have run first, since it fills
// `loading`.
void AttentionAtPoint::Scale(const RandomParameters& random, std::span<double> beta) const {
  const Attendance& attendance = *random.attendance;
  for (size_t j = 0; j < attendance.items.size(); ++j) {
    beta[attendance.items[j].coefficient] *= std::exp(loading[j]);
  }
}

// The parameters of item j are numbered: 0 for the loading lambda, 1 to nz for the covariates of
// the latent variable, nz + 1 for the constant of the answer and nz + 2 for its slope in the
// latent variable. The chain methods depend on this numbering. The state is reset here because one
// object serves many points.
void AttentionAtPoint::Form(const RandomParameters& random, VectorView b, size_t at, VectorView w,
                            VectorView answers, VectorView z) {
  const Attendance& attendance = *random.attendance;
  const size_t n = attendance.items.size();
  const size_t nz = attendance.covariates.size();
  latent.resize(n);
  loading.resize(n);
  answer_slope.resize(n);
  log_answers = 0;
  for (size_t j = 0; j < n; ++j) {
    latent[j] = w[j];
    for (size_t v = 0; v < nz; ++v) {
      latent[j] += b[at + random.attendance_parameter(j, 1 + v)] * z[v];
    }
    // Each situation's answer weighs 1/T: with a share f of them yes, f ln Lambda(x) + (1 - f)
    // ln Lambda(-x), whose slope in x is f (1 - Lambda(x)) - (1 - f) (1 - Lambda(-x)).
    const double yes = answers[j];
    const double x = b[at + random.attendance_parameter(j, nz + 1)] +
                     b[at + random.attendance_parameter(j, nz + 2)] * latent[j];
    answer_slope[j] = 0;
    // At x = 0 with a share of 0.75, the logarithm comes to -0.693 and the slope to 0.75 * 0.5 -
    // 0.25 * 0.5 = 0.25. A side without a share is skipped.
    if (yes > 0) {
      const LogisticTerm answer = Logistic(x);
      log_answers += yes * answer.log_probability;
      answer_slope[j] += yes * answer.complement;
    }
    if (yes < 1) {
      const LogisticTerm answer = Logistic(-x);
      log_answers += (1 - yes) * answer.log_probability;
      answer_slope[j] -= (1 - yes) * answer.complement;
    }
    loading[j] = b[at + random.attendance_parameter(j, 0)] * latent[j];
  }
}

// Adds to `score` and changes `g`: on entry it is the derivative in the scaled coefficients, on
// return in the unscaled ones. A second call at the same point would apply the scales and add the
// scores twice.
void AttentionAtPoint::Chain(const RandomParameters& random, VectorView b, size_t at, VectorView z,
                             std::span<const double> beta, std::span<double> g,
                             std::span<double> score) const {
  ChainCoefficients(random, b, at, z, beta, g, score);
  ChainAnswers(random, b, at, z, score);
}

// `beta` must hold the scaled coefficients. The scores of the items are finished before `g` is
// rescaled: with two items on one coefficient, rescaling within the first loop would spoil the
// derivative for the second.
void AttentionAtPoint::ChainCoefficients(const RandomParameters& random, VectorView b, size_t at,
                                         VectorView z, std::span<const double> beta,
                                         std::span<double> g, std::span<double> score) const {
  const Attendance& attendance = *random.attendance;
  const size_t n = attendance.items.size();
  const size_t nz = attendance.covariates.size();
  // d ln L / d beta* of the attended coefficient, times beta* for the derivative in its exponent
  // lambda l.
  for (size_t j = 0; j < n; ++j) {
    const size_t k = attendance.items[j].coefficient;
    const double exponent = g[k] * beta[k];
    const double lambda = b[at + random.attendance_parameter(j, 0)];
    score[at + random.attendance_parameter(j, 0)] += exponent * latent[j];
    for (size_t v = 0; v < nz; ++v) {
      score[at + random.attendance_parameter(j, 1 + v)] += exponent * lambda * z[v];
    }
  }
  // d beta* / d beta: the attended coefficients carry their scales.
  for (size_t j = 0; j < n; ++j) g[attendance.items[j].coefficient] *= std::exp(loading[j]);
}

// The covariates reach the answers through the latent variable, hence the extra factor of its
// slope. `answer_slope` must come from a Form at the same point.
void AttentionAtPoint::ChainAnswers(const RandomParameters& random, VectorView b, size_t at,
                                    VectorView z, std::span<double> score) const {
  const Attendance& attendance = *random.attendance;
  const size_t nz = attendance.covariates.size();
  for (size_t j = 0; j < attendance.items.size(); ++j) {
    const double slope_of_l = b[at + random.attendance_parameter(j, nz + 2)];
    const double answer = answer_slope[j];
    for (size_t v = 0; v < nz; ++v) {
      score[at + random.attendance_parameter(j, 1 + v)] += answer * slope_of_l * z[v];
    }
    score[at + random.attendance_parameter(j, nz + 1)] += answer;
    score[at + random.attendance_parameter(j, nz + 2)] += answer * latent[j];
  }
}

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
  if (!random_.attendance || random_.scale || !random_.skewed().empty()) {
    throw std::invalid_argument("The attendance model is of the plain mixed logit");
  }
  if (data_.attributes.columns() != coefficients_ + random_.components.size()) {
    throw std::invalid_argument("The data do not carry the error components");
  }
  // The draws are laid out as random coefficients, then error components, then attention items:
  // with 3, 2 and 1 of them, the attention item uses dimension 5.
  const size_t dimensions =
      random_.count() + random_.components.size() + random_.attendance->items.size();
  if (!draws_.covers(data_.layout.individuals.size()) || draws_.dimensions() < dimensions) {
    throw std::invalid_argument("The draws do not cover the individuals");
  }
}

TileFunction AttendanceMixedLogit::At(VectorView b) const {
  return EachUnit([this, b](Unit& unit) { return UnitLogLikelihood(b, unit); });
}

// Fills what stays the same over the points of individual i, so the shifters are summed once and
// not again at each point. The vectors are assigned anew, so nothing is carried over from an
// earlier use of `own`.
void AttendanceMixedLogit::Prepare(VectorView b, size_t i, Individual& own) const {
  const size_t r = random_.count();
  const size_t e = random_.components.size();
  const size_t h = random_.mean_shifters.size();
  const size_t g = random_.spread_shifters.size();
  const size_t q = random_.component_shifters.size();
  const size_t at = coefficients_;  // the first parameter of `random_`
  own.mean.assign(r, 0.0);
  own.spread_factor.assign(r, 1.0);
  own.deviation.assign(e, 0.0);
  own.deviation_factor.assign(e, 1.0);
  for (size_t k = 0; k < r; ++k) {
    own.mean[k] = b[k];
    for (size_t m = 0; m < h; ++m) {
      own.mean[k] += b[at + random_.mean_shift(k, m)] * values_.mean_shifters(i, m);
    }
    double shift = 0;
    for (size_t m = 0; m < g; ++m) {
      shift += b[at + random_.spread_shift(k, m)] * values_.spread_shifters(i, m);
    }
    // The exponential keeps the factor positive: a shift of 0.693 doubles the spread, and without
    // shifters the factor stays 1. A factor given for the parameter itself multiplies on top.
    if (g > 0) own.spread_factor[k] = std::exp(shift);
    own.spread_factor[k] *= random_.random[k].spread_factor.value_or(1.0);
  }
  for (size_t c = 0; c < e; ++c) {
    double shift = 0;
    for (size_t m = 0; m < q; ++m) {
      shift += b[at + random_.component_shift(c, m)] * values_.component_shifters(i, m);
    }
    if (q > 0) own.deviation_factor[c] = std::exp(shift);
    own.deviation[c] = b[at + random_.component(c)] * own.deviation_factor[c];
  }
}

// Forms the random coefficients from their draws, lets the attention scale them, and then appends
// the error components, which it does not scale. `slope` is the derivative of a coefficient before
// that scaling; Chain accounts for the rest.
void AttendanceMixedLogit::FormPoint(VectorView b, size_t i, const Individual& own, size_t p,
                                     Point& point) const {
  const size_t r = random_.count();
  const size_t e = random_.components.size();
  const size_t n = random_.attendance->items.size();
  const size_t at = coefficients_;
  point.value.resize(r);
  point.slope.resize(r);
  point.random_part.resize(r);
  point.coefficients.resize(coefficients_ + e);
  for (size_t k = 0; k < r; ++k) {
    const RandomParameter& parameter = random_.random[k];
    const double v = draws_.terms(i, k)[p];
    // A scaled coefficient is its draw times its mean, so the slope is the draw, and there are no
    // spread or Cholesky terms. The score skips those terms likewise.
    if (parameter.law.form == CoefficientForm::Scaled) {
      point.value[k] = v * own.mean[k];
      point.slope[k] = v;
      point.random_part[k] = 0;
      continue;
    }
    // ;Hfr moves the term of the spread, not the Cholesky terms.
    point.random_part[k] = own.spread_factor[k] * (b[at + random_.spread(k)] * v);
    // Kept apart from `random_part`, which must exclude the Cholesky terms because the score uses
    // it as the derivative in the exponent of the spread factor.
    double part = point.random_part[k];
    for (size_t m = 0; random_.correlated && m < k; ++m) {
      part += b[at + random_.cholesky(k, m)] * draws_.terms(i, m)[p];
    }
    const CoefficientValue formed = FormCoefficient(parameter.law.form, own.mean[k] + part);
    point.value[k] = formed.value;
    point.slope[k] = formed.slope;
  }
  std::span<double> beta = point.coefficients;
  for (size_t k = 0; k < coefficients_; ++k) beta[k] = k < r ? point.value[k] : b[k];
  Vector w(n);
  for (size_t j = 0; j < n; ++j) w[j] = draws_.terms(i, r + e + j)[p];
  point.attention.Form(random_, b, at, w, values_.answers.row(i), values_.covariates.row(i),
                       beta.first(coefficients_));
  for (size_t c = 0; c < e; ++c) {
    beta[coefficients_ + c] = own.deviation[c] * draws_.terms(i, r + c)[p];
  }
}

// Works in logarithms because a product over many situations would vanish: 0.2 to the power 500 is
// below the smallest double. Each point starts from the logarithm of the answers, so they bear on
// the posterior together with the choices.
Vector AttendanceMixedLogit::Posterior(VectorView b, size_t unit) const {
  const Block situations = data_.layout.individuals[unit];
  Individual own;
  Prepare(b, unit, own);
  Point point;
  SituationRoom room;
  Vector log_terms(draws_.points());
  for (size_t p = 0; p < log_terms.size(); ++p) {
    FormPoint(b, unit, own, p, point);
    double log_l = point.attention.log_answers;
    for (size_t s = situations.begin; s < situations.end; ++s) {
      if (data_.layout.situations[s].size() > 0) {
        log_l += SituationLogitAt(logit_, data_, s, point.coefficients, room);
      }
    }
    log_terms[p] = draws_.log_weights()[p] + log_l;
  }
  NormalizeLogTerms(log_terms);
  return log_terms;
}

// One column per point: the coefficients after the attention has scaled them, then the error
// components. The posterior weights are not applied here.
Matrix AttendanceMixedLogit::CoefficientsAtPoints(VectorView b, size_t unit) const {
  Individual own;
  Prepare(b, unit, own);
  Point point;
  Matrix values(coefficients_ + random_.components.size(), draws_.points());
  for (size_t p = 0; p < draws_.points(); ++p) {
    FormPoint(b, unit, own, p, point);
    for (size_t k = 0; k < values.rows(); ++k) values(k, p) = point.coefficients[k];
  }
  return values;
}

double AttendanceMixedLogit::UnitLogLikelihood(VectorView b, Unit& unit) const {
  const ChoiceLayout& layout = data_.layout;
  const Matrix& x = data_.attributes;
  const size_t i = unit.number;
  const size_t r = random_.count();
  const size_t e = random_.components.size();
  const size_t h = random_.mean_shifters.size();
  const size_t g = random_.spread_shifters.size();
  const size_t q = random_.component_shifters.size();
  const size_t points = draws_.points();
  const size_t at = coefficients_;  // the first parameter of `random_`
  const Block situations = layout.individuals[i];
  // An individual without situations contributes 0 and leaves the score untouched.
  if (situations.size() == 0) return 0;
  Individual own;
  Prepare(b, i, own);
  Vector log_terms(points);
  // One row of derivatives per point, which must start at zero because the steps below add to it.
  // The rows are kept until the end, when the logarithms of the other points are known too.
  Matrix scores(points, parameter_count());
  Vector along(coefficients_), component_slope(e);
  Point point;
  SituationRoom room;
  for (size_t p = 0; p < points; ++p) {
    std::span<double> score = scores.row(p);
    FormPoint(b, i, own, p, point);
    const std::span<const double> beta = point.coefficients;

    // The logit of each situation, with d ln P / d beta gathered over them in `along`.
    double log_l = point.attention.log_answers;
    along.assign(coefficients_, 0.0);
    component_slope.assign(e, 0.0);
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const Block rows = layout.situations[s];
      if (rows.size() == 0) continue;
      // This call fills `room.gradient`, which the loop below reads, so it must come first.
      log_l += SituationLogitAt(logit_, data_, s, point.coefficients, room);
      const std::vector<double>& gradient = room.gradient;
      for (size_t row = rows.begin; row < rows.end; ++row) {
        const double d = gradient[row - rows.begin];
        if (d == 0) continue;
        for (size_t c = 0; c < coefficients_; ++c) along[c] += d * x(row, c);
        for (size_t c = 0; c < e; ++c) component_slope[c] += d * x(row, coefficients_ + c);
      }
    }

    // Must run before `along` enters the score below, since it turns the derivative in the scaled
    // coefficients into that in the unscaled ones.
    point.attention.Chain(random_, b, at, values_.covariates.row(i), beta.first(coefficients_),
                          along, score);
    for (size_t c = r; c < coefficients_; ++c) score[c] += along[c];
    for (size_t k = 0; k < r; ++k) {
      const double d = along[k] * point.slope[k];
      score[k] += d;
      for (size_t m = 0; m < h; ++m) {
        score[at + random_.mean_shift(k, m)] += d * values_.mean_shifters(i, m);
      }
      if (random_.random[k].law.form == CoefficientForm::Scaled) continue;
      // The random part is the spread times its factor times the draw, so the derivative in the
      // spread keeps the factor. The Cholesky terms have no factor, in step with FormPoint.
      score[at + random_.spread(k)] += d * own.spread_factor[k] * draws_.terms(i, k)[p];
      for (size_t m = 0; random_.correlated && m < k; ++m) {
        score[at + random_.cholesky(k, m)] += d * draws_.terms(i, m)[p];
      }
      for (size_t m = 0; m < g; ++m) {
        score[at + random_.spread_shift(k, m)] +=
            d * point.random_part[k] * values_.spread_shifters(i, m);
      }
    }
    for (size_t c = 0; c < e; ++c) {
      const double d = component_slope[c] * draws_.terms(i, r + c)[p];
      // A component is its parameter times the factor times the draw: the derivative in the
      // parameter keeps the factor, and that in a shifter keeps the whole deviation.
      score[at + random_.component(c)] += d * own.deviation_factor[c];
      for (size_t m = 0; m < q; ++m) {
        score[at + random_.component_shift(c, m)] +=
            d * own.deviation[c] * values_.component_shifters(i, m);
      }
    }
    log_terms[p] = draws_.log_weights()[p] + log_l;
  }
  return MixOverPoints(
      log_terms, [&](size_t p) { return VectorView(scores.row(p)); }, unit.score);
}

}  // namespace rorode
