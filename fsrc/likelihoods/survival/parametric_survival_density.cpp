/*
 * Evaluates one spell's log likelihood under a parametric duration model with optional split
 * population, scale function, heterogeneity and truncation, and under two models with probit
 * selection. Each LogDensity reads the observation's data and hands Differentiate a lambda in dual
 * numbers, whose arguments follow the order of the linear indexes given to the base class. That
 * order, the lambdas and the positions read by Check must therefore change together.
 */
#include "likelihoods/survival/parametric_survival_density.h"

#include <cmath>
#include <limits>

namespace rorode {
namespace {

// The first three places are kept even when split or variance is empty. Without heterogeneity a
// plain form has four indexes, the generalized gamma five and the generalized F six, matching the
// counts given to Differentiate.
std::vector<LinearIndex> SurvivalIndexes(SurvivalForm form, SeriesList x, SeriesList split,
                                         SeriesList variance, bool heterogeneity) {
  std::vector<LinearIndex> indexes{std::move(x), std::move(split), std::move(variance)};
  if (heterogeneity) indexes.push_back(LinearIndex::Scalar());
  if (form == SurvivalForm::GeneralizedF) {
    indexes.push_back(LinearIndex::Scalar());
    indexes.push_back(LinearIndex::Scalar());
  }
  indexes.push_back(LinearIndex::Scalar());
  if (form == SurvivalForm::GeneralizedGamma) indexes.push_back(LinearIndex::Scalar());
  return indexes;
}

// ln(S(a) - S(b)) from ln S(a) and ln S(b).
template <DualNumber D>
D LogDifference(const D& log_a, const D& log_b) {
  // Only the ratio S(b) / S(a) is exponentiated, so two tiny survivals do not underflow. It needs
  // S(b) < S(a): 0.5 and 0.2 give ln 0.5 + ln(1 - 0.4) = ln 0.3.
  return log_a + Log1p(-Exp(log_b - log_a));
}

}  // namespace

// split is copied into the base, not moved, because split_ reads it afterwards.
ParametricSurvivalDensity::ParametricSurvivalDensity(SurvivalForm form, SurvivalSpells spells,
                                                     SeriesList x, SeriesList split,
                                                     SeriesList variance, bool heterogeneity,
                                                     LinkCdf split_link)
    : Density(SurvivalIndexes(form, std::move(x), split, std::move(variance), heterogeneity)),
      form_(form),
      spells_(std::move(spells)),
      split_(!split.empty()),
      heterogeneity_(heterogeneity),
      split_link_(split_link) {}

size_t ParametricSurvivalDensity::ShapeCount() const {
  // sigma, with theta, m1 and m2 before it or the generalized gamma's shape after it
  if (form_ == SurvivalForm::GeneralizedF) return 3;
  return 1 + (heterogeneity_ || form_ == SurvivalForm::GeneralizedGamma ? 1 : 0);
}

void ParametricSurvivalDensity::Check(VectorView b) const {
  // The shapes are the tail of b: for a Weibull with heterogeneity, the last two, theta and sigma.
  for (size_t j = b.size() - ShapeCount(); j < b.size(); ++j) RequirePositiveScale(b[j]);
}

double ParametricSurvivalDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double t = spells_.durations[i];
  const bool ended = spells_.has_ended(i);
  const auto formula = [&](auto xb, auto zd, auto wg, auto sigma, const auto& shapes) {
    using D = decltype(xb);
    const D scale = sigma * Exp(wg);
    const auto log_survival = [&](double duration) {
      return LogSurvivalAt(form_, duration, xb, scale, shapes);
    };
    DurationTerms<D> terms = DurationTermsAt(form_, t, xb, scale, shapes);
    // The population that never fails holds a mass at infinity.
    D log_p(0);
    // ln(1 - P (1 - S)), the survival of the whole population: P = 0.8 and S = 0.5 give ln 0.6. It
    // sees log_p by reference, so log_p must be set before the first call.
    const auto mixed = [&](const D& log_s) {
      if (!split_) return log_s;
      return Log1p(-Exp(log_p) * -Expm1(log_s));
    };
    if (split_) {
      log_p = LogCdf(split_link_, zd);
      terms.log_density += log_p;
      terms.log_survival = mixed(terms.log_survival);
    }
    if (!spells_.is_truncated()) return ended ? terms.log_density : terms.log_survival;

    const double lower = spells_.lower[i];
    const double upper = spells_.upper[i];
    // S(0) = 1, and skipping the call also avoids taking ln 0.
    const D log_lower = lower > 0 ? mixed(log_survival(lower)) : D(0);
    const bool bounded = upper < std::numeric_limits<double>::infinity();
    // With an infinite upper limit S(upper) is 0, so this value goes unused and the window's
    // probability is S(lower).
    const D log_upper = bounded ? mixed(log_survival(upper)) : D(0);
    const D log_within = bounded ? LogDifference(log_lower, log_upper) : log_lower;
    if (ended) return terms.log_density - log_within;
    // A censored spell ends between t and the upper limit: with S = 0.9, 0.5 and 0.1 at lower, t
    // and upper, its likelihood is 0.4 / 0.8 = 0.5.
    const D log_beyond =
        bounded ? LogDifference(terms.log_survival, log_upper) : terms.log_survival;
    return log_beyond - log_within;
  };
  if (heterogeneity_) {
    return Differentiate<5>(at, [&](auto xb, auto zd, auto wg, auto theta, auto sigma) {
      return formula(xb, zd, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &theta});
    });
  }
  if (form_ == SurvivalForm::GeneralizedGamma) {
    // The shape k follows sigma here, and travels as theta because the survival laws read the
    // generalized gamma's shape from there.
    return Differentiate<5>(at, [&](auto xb, auto zd, auto wg, auto sigma, auto k) {
      return formula(xb, zd, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &k});
    });
  }
  if (form_ == SurvivalForm::GeneralizedF) {
    return Differentiate<6>(at, [&](auto xb, auto zd, auto wg, auto m1, auto m2, auto sigma) {
      return formula(xb, zd, wg, sigma, SurvivalShapes<decltype(xb)>{.m1 = &m1, .m2 = &m2});
    });
  }
  return Differentiate<4>(at, [&](auto xb, auto zd, auto wg, auto sigma) {
    return formula(xb, zd, wg, sigma, SurvivalShapes<decltype(xb)>{});
  });
}

}  // namespace rorode

namespace rorode {

double SelectedSurvivalDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const bool selected = selected_[i] > 0.5;
  return Differentiate<3>(at, [&](auto xb, auto zg, auto sigma) {
    using D = decltype(xb);
    // Since 1 - Phi(a) = Phi(-a), turning the sign gives the probability of not being selected.
    // Such an observation returns before its duration is read.
    const D log_selection = LogCdf(LinkCdf::Normal, selected ? zg : -zg);
    if (!selected) return log_selection;
    const DurationTerms<D> terms =
        DurationTermsAt(form_, spells_.durations[i], xb, sigma, SurvivalShapes<D>{});
    return log_selection + (spells_.has_ended(i) ? terms.log_density : terms.log_survival);
  });
}

void SelectedSurvivalOfDrawDensity::Check(VectorView b) const {
  // sigma comes straight after the coefficients of x: with three covariates it is b[3].
  RequirePositiveScale(b[indexes().front().parameter_count()]);
}

double SelectedSurvivalOfDrawDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const bool selected = selected_[i] > 0.5;
  const double w = at.effect();
  return Differentiate<4>(at, [&](auto xb, auto sigma, auto zg, auto c) {
    using D = decltype(xb);
    // The root undoes the variance that c w adds: averaged over a standard normal w, the selection
    // probability is again Phi(z'g). With c = 0.75 the root is 1.25 and the correlation 0.6.
    const D index = Sqrt(1 + c * c) * zg + c * w;
    const D log_selection = LogCdf(LinkCdf::Normal, selected ? index : -index);
    if (!selected) return log_selection;
    const DurationTerms<D> terms =
        DurationTermsAt(form_, spells_.durations[i], xb, sigma, SurvivalShapes<D>{});
    return log_selection + (spells_.has_ended(i) ? terms.log_density : terms.log_survival);
  });
}

}  // namespace rorode
