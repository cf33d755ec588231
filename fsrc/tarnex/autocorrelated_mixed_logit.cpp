/*
 * Computes the simulated log likelihood of an individual and its derivatives by walking, for each
 * point of its draws, through its situations in order. The filtered terms of the random
 * coefficients pass from one situation to the next, so the situations cannot be reordered or
 * evaluated apart. Each point gathers its log probabilities in log_terms and its derivatives in
 * its own row of scores, and the points are mixed at the end.
 */
#include "tarnex/autocorrelated_mixed_logit.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "criteria/criterion.h"
#include "tarnex/attendance_mixed_logit.h"

namespace rorode {
namespace {

// A simulated individual costs as much as a few hundred situations.
constexpr size_t kGrain = 4;

}  // namespace

AutocorrelatedMixedLogit::AutocorrelatedMixedLogit(
    const EstimationSample& individuals, std::shared_ptr<const SituationLikelihood> situations,
    const RandomParameters& random, size_t coefficients, SeriesList shifters, Draws draws,
    std::span<const IgnoredInSituation> ignored, AttendanceOfIndividuals attendance)
    : Likelihood(Units::Groups(individuals, kGrain), coefficients + random.parameters.size()),
      situations_(std::move(situations)),
      data_(situations_->data()),
      random_(random),
      coefficients_(coefficients),
      skew_of_(random.count()),
      shifters_(std::move(shifters)),
      periods_(data_.layout.individuals.largest_size()),
      draws_(std::move(draws)),
      attendance_(std::move(attendance)) {
  if (!random_.spread_shifters.empty() || !random_.component_shifters.empty() || random_.scale) {
    throw std::invalid_argument("Autocorrelated random parameters take no shifted spreads");
  }
  if (data_.attributes.columns() != coefficients_ + random_.components.size() ||
      situations_->parameter_count() != data_.attributes.columns()) {
    throw std::invalid_argument("The data do not carry the error components");
  }
  const size_t r = random_.count();
  for (const IgnoredInSituation& cell : ignored) {
    // Cells of coefficients that are not random are dropped, as these have no term to reset. The
    // table is allocated at the first cell that stays, so an empty table means that nothing was
    // ignored.
    if (cell.coefficient >= r) continue;
    if (ignored_.empty()) ignored_.resize(data_.layout.situation_count() * r);
    ignored_[cell.situation * r + cell.coefficient] = 1;
  }
  const std::vector<size_t> skewed = random_.skewed();
  for (size_t j = 0; j < skewed.size(); ++j) skew_of_[skewed[j]] = j;
  if (!draws_.covers(data_.layout.individuals.size()) ||
      draws_.dimensions() < Dimensions(random_, periods_)) {
    throw std::invalid_argument("The draws do not cover the situations of the individuals");
  }
}

TileFunction AutocorrelatedMixedLogit::At(VectorView b) const {
  // The first term divides by sqrt(1 - rho^2), which is 0 at rho = 1 or -1, so the correlations
  // are checked before the units are evaluated.
  for (size_t k = 0; k < random_.count(); ++k) {
    RequireCorrelation(b[coefficients_ + random_.autocorrelation(k)]);
  }
  return EachUnit([this, b](Unit& unit) { return UnitLogLikelihood(b, unit); });
}

double AutocorrelatedMixedLogit::UnitLogLikelihood(VectorView b, Unit& unit) const {
  const ChoiceLayout& layout = data_.layout;
  const size_t columns = data_.attributes.columns();
  const size_t r = random_.count();
  const size_t h = shifters_.size();
  const size_t e = random_.components.size();
  const size_t per_situation = r + random_.skewed().size();
  const size_t points = draws_.points();
  const size_t at = coefficients_;  // the first parameter of `random_`
  const Block situations = layout.individuals[unit.number];
  if (situations.size() == 0) return 0;
  const size_t leader = layout.situations[situations.begin].begin;
  const auto spread = [&](size_t k, size_t m) {
    return k == m ? b[at + random_.spread(k)] : b[at + random_.cholesky(k, m)];
  };
  const auto spread_place = [&](size_t k, size_t m) {
    return at + (k == m ? random_.spread(k) : random_.cholesky(k, m));
  };
  // Of random coefficient k, the terms m <= k that enter it: its own, and with ;Cor those before.
  const auto first_term = [&](size_t k) { return random_.correlated ? size_t{0} : k; };

  // The means of the random coefficients, shifted by the individual's values.
  Vector mean(r);
  for (size_t k = 0; k < r; ++k) {
    mean[k] = b[k];
    for (size_t m = 0; m < h; ++m) {
      mean[k] += b[at + random_.mean_shift(k, m)] * shifters_[m][leader];
    }
  }
  const size_t items = random_.attendance ? random_.attendance->items.size() : 0;
  // Counted from periods_ and not from the individual's own situations. With 2 random
  // coefficients, 1 of them skew normal, 5 periods and 1 component, a situation takes 3
  // dimensions, the component is dimension 15 and the attention starts at 16, also for an
  // individual of 3 situations, which leaves 9 to 14 unread.
  const size_t first_attention = periods_ * per_situation + e;
  Vector log_terms(points);
  Matrix scores(points, parameter_count());
  Vector value(r), slope(r), w(r), component(e), component_draw(e), attention_draw(items);
  // filtered[k * r + m]: term m of random coefficient k, filtered by rho(k).
  std::vector<AutoregressiveTerm> filtered(r * r);
  std::vector<double> skew_term(r);
  Vector coefficient(columns), along(columns);
  AttentionAtPoint attention;
  SituationLikelihood::Work work;
  for (size_t p = 0; p < points; ++p) {
    double log_l = 0;
    std::span<double> score = scores.row(p);
    for (size_t c = 0; c < e; ++c) {
      component_draw[c] = draws_.terms(unit.number, periods_ * per_situation + c)[p];
      component[c] = b[at + random_.component(c)] * component_draw[c];
    }
    if (items > 0) {
      for (size_t j = 0; j < items; ++j) {
        attention_draw[j] = draws_.terms(unit.number, first_attention + j)[p];
      }
      // Outside the loop over situations, so that the answers and their derivatives count once for
      // a point; the scaling of the coefficients waits for the values of each situation.
      attention.Form(random_, b, at, attention_draw, attendance_.answers.row(unit.number),
                     attendance_.covariates.row(unit.number));
      log_l += attention.log_answers;
      attention.ChainAnswers(random_, b, at, attendance_.covariates.row(unit.number), score);
    }
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const size_t t = s - situations.begin;
      for (size_t k = 0; k < r; ++k) w[k] = draws_.terms(unit.number, t * per_situation + k)[p];
      for (size_t k = 0; k < r; ++k) {
        const RandomParameter& parameter = random_.random[k];
        if (parameter.law.form == CoefficientForm::Scaled) {
          // The term multiplies the mean: there is no spread to wander.
          value[k] = w[k] * mean[k];
          slope[k] = w[k];
          continue;
        }
        const double rho = b[at + random_.autocorrelation(k)];
        const bool ignored = !ignored_.empty() && ignored_[s * r + k] != 0;
        double linear = mean[k];
        for (size_t m = first_term(k); m <= k; ++m) {
          AutoregressiveTerm& term = filtered[k * r + m];
          if (ignored) {
            // The next situation has t > 0, so it builds on this zero and gets the fresh term
            // alone, without the stationary start.
            term = {};
          } else {
            // Filtering the terms one by one gives the same sum as filtering e(k, t), and keeps
            // what the derivatives by each spread need. At t = 0 the term starts anew, so nothing
            // passes from the previous point. With rho = 0.5 and draws 1 and 2 it is 1 /
            // sqrt(0.75) = 1.155 and then 0.5 * 1.155 + 2 = 2.577.
            term.Advance(t == 0, rho, w[m]);
          }
          linear += spread(k, m) * term.value;
        }
        skew_term[k] = 0;
        if (const std::optional<size_t> j = skew_of_[k]) {
          skew_term[k] = std::abs(draws_.terms(unit.number, t * per_situation + r + *j)[p]);
          linear += b[at + random_.skewness(*j)] * skew_term[k];
        }
        const CoefficientValue formed = FormCoefficient(parameter.law.form, linear);
        value[k] = formed.value;
        slope[k] = formed.slope;
      }
      // Comes after the terms have advanced, so an empty situation still counts as a period for
      // the autocorrelation.
      if (layout.situations[s].size() == 0) continue;
      for (size_t c = 0; c < columns; ++c) {
        coefficient[c] = c < r ? value[c] : c < coefficients_ ? b[c] : component[c - coefficients_];
      }
      if (items > 0) attention.Scale(random_, std::span(coefficient).first(coefficients_));
      // d ln P / d each coefficient of the situation.
      std::ranges::fill(along, 0.0);
      log_l += situations_->SituationLogLikelihood(s, coefficient, along, work);
      if (items > 0) {
        // Turns along into derivatives by the unscaled coefficients, so it has to come before the
        // sums below read along.
        attention.ChainCoefficients(random_, b, at, attendance_.covariates.row(unit.number),
                                    std::span(coefficient).first(coefficients_),
                                    std::span(along).first(coefficients_), score);
      }
      for (size_t c = r; c < coefficients_; ++c) score[c] += along[c];
      for (size_t c = 0; c < e; ++c) {
        score[at + random_.component(c)] += along[coefficients_ + c] * component_draw[c];
      }
      for (size_t k = 0; k < r; ++k) {
        // The derivative by the argument of the form, which moves one for one with the mean. For a
        // scaled coefficient the slope is the draw, so the same lines serve its mean and shifts,
        // and the rest is skipped.
        const double of_k = along[k] * slope[k];
        score[k] += of_k;
        for (size_t m = 0; m < h; ++m) {
          score[at + random_.mean_shift(k, m)] += of_k * shifters_[m][leader];
        }
        if (random_.random[k].law.form == CoefficientForm::Scaled) continue;
        double rho_slope = 0;
        for (size_t m = first_term(k); m <= k; ++m) {
          const AutoregressiveTerm& term = filtered[k * r + m];
          score[spread_place(k, m)] += of_k * term.value;
          rho_slope += spread(k, m) * term.slope;
        }
        score[at + random_.autocorrelation(k)] += of_k * rho_slope;
        if (const std::optional<size_t> j = skew_of_[k]) {
          score[at + random_.skewness(*j)] += of_k * skew_term[k];
        }
      }
    }
    log_terms[p] = draws_.log_weights()[p] + log_l;
  }
  // The likelihood is the sum of exp(log_terms), so the derivative of its log is the mean of the
  // rows of scores, weighted by each point's share in that sum.
  return MixOverPoints(
      log_terms, [&](size_t p) { return VectorView(scores.row(p)); }, unit.score);
}

}  // namespace rorode
