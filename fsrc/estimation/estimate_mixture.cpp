/*
 * Fits a mixing distribution over a simpler model and tidies its spread parameters afterwards.
 * EstimateMixture drives callbacks from a recipe: the pooled fit feeds both the mixture and its
 * start, the start is nudged off zero, the search runs, signs are settled, and only then does the
 * report see the result. The spread helpers take positions in the parameter vector, so those
 * positions must match the likelihood's own order. KeptParameterPlaces is separate, turning option
 * text into positions among parameter names.
 */
#include "estimation/estimate_mixture.h"

#include <algorithm>
#include <cctype>

#include <cmath>
#include <utility>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/mixture_options.h"
#include "common/text.h"
#include "criteria/delta_method.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/maximum_likelihood.h"
#include "numerics/linear_algebra.h"

namespace rorode {

// The loadings are read before the pointer is moved, since the moved-from pointer would be null.
MixedModel MixedModel::Of(std::shared_ptr<const MixedLikelihood> likelihood) {
  std::vector<size_t> spreads = likelihood->loadings();
  return {std::move(likelihood), std::move(spreads)};
}

void StartAwayFromZero(RestrictedStart& start, std::span<const size_t> spreads, double least) {
  for (const size_t j : spreads) {
    if (start.is_fixed(j) || std::abs(start.values[j]) >= least) continue;
    // The sign survives the move: with a least of 0.01, -0.002 becomes -0.01 and 0 becomes 0.01.
    start.values[j] = std::copysign(least, start.values[j]);
  }
}

Fit WithPositiveSpreads(Fit fit, std::span<const size_t> spreads) {
  // The last spread alone decides, and then all turn together: (0.4, -0.7) becomes (-0.4, 0.7), so
  // an earlier spread may end negative.
  if (spreads.empty() || fit.estimates[spreads.back()] >= 0) return fit;
  for (const size_t j : spreads) fit = Reparameterized(fit, j, -fit.estimates[j], -1);
  return fit;
}

bool TakeNegligibleSpreadAtZero(MixtureFit& mixture, size_t spread) {
  Fit& fit = mixture.fit;
  // Written as a negated "less than" so that a NaN estimate also leaves the fit untouched.
  if (!(std::abs(fit.estimates[spread]) < kNegligibleSpread) || mixture.start.is_fixed(spread)) {
    return false;
  }
  fit.estimates[spread] = 0;
  for (size_t j = 0; j < fit.estimates.size(); ++j) fit.covariance(spread, j) = 0;
  // A sandwich's own block is already that of the model without the spread: at 0 the bread does
  // not tie the spread to the others, and its scores vanish from the meat.
  const SymmetricMatrix& without = mixture.pooled.covariance;
  const bool sandwich = fit.robust || fit.clusters;
  // The pooled matrix fits only if its order equals the spread's index: with 3 pooled parameters,
  // the spread must be at place 3, directly after them.
  if (!sandwich && without.order() == spread && !mixture.start.is_restricted()) {
    SetBlock(fit.covariance, 0, without);
  }
  return true;
}

MixtureFit EstimateMixture(Engine& engine, FitRequest request, const EstimationSample& sample,
                           const MixtureRecipe& recipe) {
  // Without a pooled callback, the later callbacks receive an empty Fit.
  Fit pooled = recipe.pooled ? recipe.pooled() : Fit{};
  const MixedModel mixture = recipe.mixture(pooled);
  RestrictedStart start = recipe.start(pooled);
  StartAwayFromZero(start, mixture.spreads, recipe.least_spread);
  if (recipe.search) request.Prefer(*recipe.search);
  if (recipe.information) request.covariance.information = recipe.information;
  const Likelihood& likelihood = *mixture.likelihood;
  Fit fit = recipe.fit ? recipe.fit(likelihood, start, request)
                       : FitByMaximumLikelihood(engine, request, sample, likelihood, start);
  if (recipe.spreads_have_a_free_sign) fit = WithPositiveSpreads(std::move(fit), mixture.spreads);
  const MixtureFit fitted{std::move(pooled), std::move(start), std::move(fit)};
  recipe.report(fitted);
  return fitted;
}

std::vector<size_t> KeptParameterPlaces(Engine& engine, const ModelOptions& options,
                                        std::span<const std::string> names, size_t most_in_turn) {
  const TermList& variables = options.mixture->parameter_variables;
  std::vector<size_t> places;
  if (variables.empty()) return places;
  const OptionText& list = options.mixture->kept_parameters;
  if (!list) {
    for (size_t k = 0; k < std::min({variables.size(), names.size(), most_in_turn}); ++k) {
      places.push_back(k);
    }
    return places;
  }
  const auto upper = [](std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
  };
  std::string text = *list;
  if (text.empty() || text.front() != '(') {
    Fail(engine, Message::OptionListRefused, ";PAR=namelist(lclist). Error in lclist.");
  }
  // The length is the position of ")" less one for the skipped "(": "(b1,b2)" has it at 6, giving
  // 5 characters. Without ")" the rest of the text is taken.
  text =
      text.substr(1, text.find(')') == std::string::npos ? std::string::npos : text.find(')') - 1);
  std::vector<std::string> wanted;
  // After the last name, at becomes size + 1, which ends the loop; blank items are dropped, so
  // "b1,,b2" counts as two names.
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string name =
        upper(std::string(Trim(std::string_view(text).substr(at, comma - at))));
    if (!name.empty()) wanted.push_back(name);
    at = comma + 1;
  }
  for (const std::string& name : wanted) {
    if (!LookupVariable(engine, name)) {
      Fail(engine, Message::OptionListRefused, ";PAR=namelist(lclist). Unknown name in lclist");
    }
  }
  if (wanted.size() != variables.size()) {
    Fail(engine, Message::OptionListRefused, ";PAR=namelist(lclist).Lists must be same length.");
  }
  // Places follow the list's order, not that of the names: with names ONE, X1, X2, the list
  // (X2,ONE) gives 2, 0.
  for (const std::string& name : wanted) {
    const auto found =
        std::ranges::find_if(names, [&](const std::string& own) { return upper(own) == name; });
    if (found == names.end()) {
      Fail(engine, Message::OptionListRefused,
           ";PAR=nlist(lclist). Vars. in lclist must be in nlist");
    }
    places.push_back(static_cast<size_t>(found - names.begin()));
  }
  return places;
}

}  // namespace rorode
