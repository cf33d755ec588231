/*
 * Turns a random parameter's distribution into the law of its draws and the form of its
 * coefficient, and builds the likelihood in which those draws change from period to period.
 * AutocorrelatedModel takes the coefficient's form from FormOf but the terms' laws from the plan
 * it is given, so the plan must begin with one term for each random coefficient, in the
 * specification's order. The terms and the coefficients then meet in one AutocorrelatedLikelihood.
 */
#include "panel_mixtures/random_parameters/coefficient_draws.h"

#include <utility>

#include "panel_mixtures/random_parameters/autocorrelated_likelihood.h"

namespace rorode {

DrawForm FormOf(const RandomParameter& parameter) {
  // The tie is tested before the distribution, which it overrides. In the cases below a field that
  // is left out keeps its default in DrawForm.
  if (parameter.spread_tied_to_mean) {
    // mean (1 + t): from 0 to twice the mean, with its peak at the mean.
    return {TermLaw::Triangular, CoefficientForm::Scaled, 1, 1, false};
  }
  switch (parameter.distribution) {
    case RandomDistribution::Normal:
      return {};
    case RandomDistribution::Lognormal:
      return {.form = CoefficientForm::Exponential};
    case RandomDistribution::Uniform:
      return {.law = TermLaw::Uniform};
    case RandomDistribution::Triangular:
      return {.law = TermLaw::Triangular};
    case RandomDistribution::HalfNormal:
      return {.law = TermLaw::HalfNormal, .sign = -1, .symmetric = false};
    case RandomDistribution::CentredExponential:
      return {.law = TermLaw::CentredExponentialOfNormal, .symmetric = false};
    case RandomDistribution::LogInverseGaussian:
      return {.law = TermLaw::LogInverseGaussian, .symmetric = false};
    case RandomDistribution::LogGamma:
      return {.law = TermLaw::LogExponential, .symmetric = false};
    case RandomDistribution::Logistic:
      return {.law = TermLaw::Logistic};
    case RandomDistribution::Rayleigh:
      return {.law = TermLaw::Rayleigh, .sign = -1, .symmetric = false};
  }
  return {};
}

std::shared_ptr<const Likelihood> AutocorrelatedModel(
    const RandomParameterSpecification& specification, const EstimationSample& sample,
    std::shared_ptr<const Density> density, const DrawPlan& plan, const SeriesList& shifters,
    std::vector<Mixing::CellEffect> cell_effects, size_t index) {
  DrawPlan periods = plan;
  periods.terms.clear();
  // The terms run period by period: coefficient r in period t is term t * random_count + r, so 2
  // coefficients over 3 periods give 6 terms. The longest group sets the number of periods.
  for (size_t t = 0; t < sample.groups.largest_size(); ++t) {
    for (size_t r = 0; r < specification.random_count(); ++r) {
      DrawTerm term = plan.terms[r];
      if (specification.random[r].spread_tied_to_mean) term.shift = 0;
      periods.terms.push_back(term);
    }
  }
  AutocorrelatedMixing mixing{.index = index,
                              .correlated = specification.correlated,
                              .mean_shifters = shifters,
                              .cell_effects = std::move(cell_effects),
                              .same_effect = specification.same_effect};
  for (size_t r = 0; r < specification.random_count(); ++r) {
    mixing.coefficients.push_back(
        {.regressor = specification.mean(r), .form = FormOf(specification.random[r]).form});
  }
  return std::make_shared<const AutocorrelatedLikelihood>(
      sample, std::move(density), std::move(mixing), Draws::Make(periods, sample.groups.size()));
}

}  // namespace rorode
