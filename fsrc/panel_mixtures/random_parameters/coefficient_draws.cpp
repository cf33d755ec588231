#include "panel_mixtures/random_parameters/coefficient_draws.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "choice/binary/binary_model.h"
#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/text.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/limited/limited_model.h"
#include "count_survival/limited/limits.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "criteria/index_prediction.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "linear/linear_predictions.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/random_parameters/autocorrelated_likelihood.h"
#include "panel_mixtures/random_parameters/mixed_frontier.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"
#include "panel_mixtures/random_parameters/row_predictions.h"

namespace rorode {

DrawForm FormOf(const RandomParameter& parameter) {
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
    std::vector<Mixing::CellEffect> cell_effects) {
  DrawPlan periods = plan;
  periods.terms.clear();
  for (size_t t = 0; t < sample.groups.largest_size(); ++t) {
    for (size_t r = 0; r < specification.random_count(); ++r) {
      DrawTerm term = plan.terms[r];
      if (specification.random[r].spread_tied_to_mean) term.shift = 0;
      periods.terms.push_back(term);
    }
  }
  AutocorrelatedMixing mixing{.correlated = specification.correlated,
                              .mean_shifters = shifters,
                              .cell_effects = std::move(cell_effects)};
  for (size_t r = 0; r < specification.random_count(); ++r) {
    mixing.coefficients.push_back(
        {.regressor = specification.mean(r), .form = FormOf(specification.random[r]).form});
  }
  return std::make_shared<const AutocorrelatedLikelihood>(
      sample, std::move(density), std::move(mixing), Draws::Make(periods, sample.groups.size()));
}

}  // namespace rorode
