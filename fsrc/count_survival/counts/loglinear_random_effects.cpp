// LOGLINEAR;Panel;Random effects: a normally distributed effect for each group, by quadrature.

#include "count_survival/counts/loglinear_steps.h"

#include "common/messages.h"
#include "common/model_options.h"
#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/model_setup.h"
#include "format/format.h"

namespace rorode::loglinear {

Fit FitWithRandomEffect(Engine& engine, const ModelOptions& options, const Problem& problem,
                        const SizeDistributionDensity& density, const RestrictedStart& free,
                        std::vector<std::string>& notes) {
  if (problem.family != SizeFamily::Exponential && problem.family != SizeFamily::Geometric &&
      problem.family != SizeFamily::Binomial) {
    FailNotAvailable(engine, "A random effect in this LOGLINEAR model");
  }
  // First without the effect, then with it, from a small standard deviation.
  const std::optional<Fit> pooled =
      FitQuietly(engine, IndexLikelihood(problem.sample, density), free);
  Vector values = pooled ? pooled->estimates : free.values;
  values.push_back(problem.family == SizeFamily::Binomial ? 0.1 : 1e-5);
  RestrictedStart with_effect(values);
  notes.push_back(format::Text("('Random effects model based on',I6,' indivs.')",
                               problem.sample.groups.size()));
  return FitByMaximumLikelihood(
      engine, FitRequest::From(options), problem.sample,
      MixedLikelihood(problem.sample, density, Draws::Quadrature(NormalRule(options))),
      with_effect);
}

}  // namespace rorode::loglinear
