// The road of a mixture: random effects, random parameters and latent classes are a mixing
// distribution over a model that exists already, and are fitted after it.
//
//   EstimateMixture(engine, FitRequest::From(options), sample,
//                   {.pooled = [&] { return EstimatePooled(engine, options, sample); },
//                    .mixture = [&](const Fit&) { return MixedModel{mixed, {k}}; },
//                    .start = [&](const Fit& pooled) { return Concatenate(pooled.estimates, ...);
//                    }, .report = [&](const MixtureFit& fitted) { ReportAndStore(...); }});
//
// The pooled fit comes first; the mixture starts from it, with its spreads away from zero, where
// the likelihood is stationary; it is fitted by BFGS unless the model or the user says otherwise;
// the spreads, whose common sign the likelihood does not see, are turned so that the last is
// positive; and the family reports from its layout, with a fitted model that predicts what the
// mixture predicts (criteria/mixture_prediction.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "estimation/fit_request.h"

namespace rorode {

class Engine;
class MixedLikelihood;
struct ModelOptions;

struct MixtureFit {
  Fit pooled;             // the model without its mixture
  RestrictedStart start;  // of the mixture
  Fit fit;                // with it, in the parameters of the mixed likelihood
};

// The mixed likelihood, and where the spreads of its mixing distribution stand among its
// parameters.
struct MixedModel {
  std::shared_ptr<const Likelihood> likelihood;
  std::vector<size_t> spreads;

  // The spreads of a mixed likelihood are the loadings of its random coefficients.
  static MixedModel Of(std::shared_ptr<const MixedLikelihood> likelihood);
};

struct MixtureRecipe {
  // The model without the mixture, fitted and reported as the family does.
  std::function<Fit()> pooled;
  // The mixture, which may depend on the pooled fit (its thresholds, its outcome).
  std::function<MixedModel(const Fit& pooled)> mixture;
  // The start from the pooled estimates, with ;Start and ;Rst.
  std::function<RestrictedStart(const Fit& pooled)> start;
  // A spread that would start nearer to zero than this starts there, unless it is fixed.
  double least_spread = 0.01;
  // Turning the signs of all the spreads together leaves the likelihood as it is.
  bool spreads_have_a_free_sign = true;
  // The search, unless the user chose one; none keeps the request's.
  std::optional<SearchMethod> search = SearchMethod::Bfgs;
  // The matrix whose inverse is the covariance, if the model has one of its own.
  std::optional<Curvature> information;
  // A fit of the family's own (within bounds, or in another order of the parameters), if it has
  // one; else by maximum likelihood with the request.
  std::function<Fit(const Likelihood&, const RestrictedStart&, const FitRequest&)> fit;
  // The report, from the layout; the fitted model; and what follows (effects, listings).
  std::function<void(const MixtureFit&)> report;
};

MixtureFit EstimateMixture(Engine& engine, FitRequest request, const EstimationSample& sample,
                           const MixtureRecipe& recipe);

// The start moved away from zero in the spreads, as EstimateMixture does.
void StartAwayFromZero(RestrictedStart& start, std::span<const size_t> spreads, double least);

// The fit with the signs of the spreads turned, if need be, so that the last is positive.
Fit WithPositiveSpreads(Fit fit, std::span<const size_t> spreads);

// A standard deviation below which a spread is taken at its bound, 0.
inline constexpr double kNegligibleSpread = 0.001;

// At a spread of 0 each group's score in it vanishes, so that the outer product of the scores knows
// nothing of it there: its inverse gives the spread a standard error without bound, and the other
// parameters errors that hang on where the search stopped. A free spread that ends below
// kNegligibleSpread is therefore set to 0, where the mixture is the model without it: it is shown
// fixed, and the parameters before it take the covariance of that model, `pooled`, unless
// restrictions tie them or the covariance is a sandwich, whose own block is that model's sandwich
// over the groups. Whether it was.
bool TakeNegligibleSpreadAtZero(MixtureFit& mixture, size_t spread);

// ;Par=namelist(list): for each variable of the namelist, the place among `names` (matched in
// capitals) of the parameter that it keeps, the parameter of the same place in the list; without a
// list the first parameters in turn, at most `most_in_turn`. Refuses a list that does not read, has
// a name that is not a variable, is not as long as the namelist or names what `names` lacks
// (message 803).
std::vector<size_t> KeptParameterPlaces(Engine& engine, const ModelOptions& options,
                                        std::span<const std::string> names, size_t most_in_turn);

}  // namespace rorode
