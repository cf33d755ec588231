// LOGLINEAR;Panel;Random effects: a normally distributed effect for each group, by quadrature.

#include "count_survival/counts/loglinear_steps.h"

#include <memory>
#include <optional>

#include "common/messages.h"
#include "common/model_options.h"
#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_mixture.h"
#include "estimation/model_setup.h"
#include "format/format.h"

namespace rorode::loglinear {

bool HasRandomEffectForm(SizeFamily family) {
  // Least squares has no likelihood to mix, and the beta's effect would stand in one of its two
  // shapes only.
  return family != SizeFamily::Lognormal && family != SizeFamily::ExponentialMean &&
         family != SizeFamily::Beta;
}

Fit FitWithRandomEffect(Engine& engine, const ModelOptions& options, const Problem& problem,
                        const SizeDistributionDensity& density, const RestrictedStart& free,
                        std::vector<std::string>& notes) {
  notes.push_back(format::Text("('Random effects model based on',I6,' indivs.')",
                               problem.sample.groups.size()));
  // First without the effect, then with it, from a small standard deviation.
  const size_t sigma = problem.layout().range(BlockRole::Heterogeneity).first;
  std::optional<Fit> pooled;
  MixtureFit mixture = EstimateMixture(
      engine, FitRequest::From(options), problem.sample,
      {.pooled =
           [&] {
             pooled = FitQuietly(engine, IndexLikelihood(problem.sample, density), free);
             return pooled.value_or(Fit{});
           },
       .mixture =
           [&](const Fit&) {
             return MixedModel::Of(std::make_shared<MixedLikelihood>(
                 problem.sample, density, Draws::Quadrature(NormalRule(options))));
           },
       .start =
           [&](const Fit&) {
             // The pooled fit in its blocks, and a small standard deviation.
             const ParameterLayout layout = problem.layout();
             Vector values = PlacedByRole(layout, Leading(layout, sigma),
                                          pooled ? pooled->estimates : free.values);
             values[sigma] = problem.family == SizeFamily::Binomial ? 0.1 : 1e-5;
             return RestrictedStart(values);
           },
       .least_spread = 0,
       .search = std::nullopt,
       // The covariance: the inverse outer product of the groups' scores.
       .information = Curvature::OuterProduct,
       .report = [](const MixtureFit&) {}});
  // With ;Maxit=0 the start is what was asked for.
  const bool searched = options.settings.maximum_iterations > 0;
  if (searched && TakeNegligibleSpreadAtZero(mixture, sigma)) {
    notes.push_back("NOTE:Estimate of sigma is < .001.Set to 0");
    notes.push_back("Covariance is that of the model without it.");
  }
  return std::move(mixture.fit);
}

}  // namespace rorode::loglinear
