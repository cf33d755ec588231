#include "tarnex/error_form_fit.h"

#include <algorithm>
#include <optional>

#include "common/model_options.h"
#include "estimation/maximum_likelihood.h"
#include "likelihoods/situations/extreme_value_situations.h"
#include "likelihoods/situations/probit_situations.h"
#include "numerics/quadrature.h"

namespace rorode {

// ;HFN without ONE: the variables of each situation that move the scales of the heteroscedastic
// extreme value model.
TermList ScaleCovariatesOf(const ModelOptions& options, ErrorForm form) {
  TermList covariates;
  if (form != ErrorForm::ExtremeValue) return covariates;
  for (const Term& term : options.heterogeneity.variance) {
    if (!term.is_one()) covariates.push_back(term);
  }
  return covariates;
}

std::vector<ChoiceCoefficient> ErrorParameters(Engine& engine, const ModelOptions& options,
                                               ErrorForm form, const ChoiceSet& choices,
                                               std::span<const size_t> omitted,
                                               const TermList& scale_covariates) {
  switch (form) {
    case ErrorForm::ExtremeValue:
      return ExtremeValueScales(engine, options, choices, omitted, scale_covariates);
    case ErrorForm::Probit:
      return ProbitCovariance(engine, options, choices, omitted);
    case ErrorForm::Logit:
      break;
  }
  return {};
}

std::unique_ptr<SituationModel> ErrorModel(const ModelOptions& options, ErrorForm form,
                                           const ChoiceSample& sample) {
  const EstimationSettings& settings = options.settings;
  if (form == ErrorForm::ExtremeValue) {
    return std::make_unique<ExtremeValueSituations>(
        sample.data, GaussLaguerre(LaguerreRuleSize(settings.laguerre_points)),
        settings.maximum_utility, sample.situation_covariates);
  }
  // The differences of a probability: the rows of a unit less its situations.
  const std::optional<ProbitPanel> panel = ProbitPanelOf(options);
  const ChoiceLayout& layout = sample.data.layout;
  size_t dimensions = 1;
  const auto count = [&](Block situations) {
    const size_t rows =
        layout.situations[situations.end - 1].end - layout.situations[situations.begin].begin;
    dimensions = std::max(dimensions, rows - situations.size());
  };
  if (panel) {
    for (size_t i = 0; i < layout.individuals.size(); ++i) count(layout.individuals[i]);
  } else {
    for (size_t s = 0; s < layout.situation_count(); ++s) count({s, s + 1});
  }
  return std::make_unique<ProbitSituations>(sample.data, settings.draws, dimensions, panel);
}

// The heteroscedastic and probit models start from the coefficients of the multinomial logit,
// fitted quietly, unless the command gives the start values.
void StartFromTheLogit(Engine& engine, const SituationLikelihood& logit, size_t coefficients,
                       RestrictedStart& start) {
  if (start.given || start.constraints) return;
  const auto first = [&](const auto& all) {
    return std::vector(all.begin(), all.begin() + static_cast<ptrdiff_t>(coefficients));
  };
  RestrictedStart logit_start(Vector(first(start.values)));
  logit_start.rules = first(start.rules);
  const std::optional<Fit> fit = FitQuietly(engine, logit, logit_start);
  if (!fit) return;
  std::copy_n(fit->estimates.begin(), coefficients, start.values.begin());
}

// The J x J covariance of the probit's random terms at the estimates.
Matrix ProbitCovarianceMatrix(VectorView parameters, size_t alternatives) {
  Matrix omega(alternatives, alternatives);
  for (size_t j = 0; j < alternatives; ++j) {
    omega(j, j) = parameters[j] * parameters[j];
    for (size_t m = 0; m < j; ++m) {
      omega(j, m) = omega(m, j) =
          parameters[j] * parameters[m] * parameters[alternatives + j * (j - 1) / 2 + m];
    }
  }
  return omega;
}

}  // namespace rorode
