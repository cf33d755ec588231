#include "tarnex/choice_start.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/model_options.h"
#include "estimation/maximum_likelihood.h"

namespace rorode {

// The coefficients of the utilities, then the parameters of the model's random terms. Those that
// a list tied by their label are one parameter.
RestrictedStart StartOf(Engine& engine, const ModelOptions& options,
                        const UtilitySpecification& utilities, const ChoiceBaseline& baseline,
                        const std::vector<ChoiceCoefficient>& error_parameters, bool tree_follows) {
  // ;Start= gives the coefficients of the utilities, and the parameters of the random terms too
  // or they keep their own starts.
  StartRules rules = StartRules::From(options);
  // ;Start=LOGIT asks for the start without ;Start: a tree's from the multinomial logit.
  if (rules.values && rules.values->starts_with("LO")) rules.values.reset();
  Vector coefficients = LogitStartValues(utilities, baseline);
  // Of the Box-Cox logit it may give the betas alone; the lambdas are the last coefficients.
  const auto betas = static_cast<ptrdiff_t>(
      coefficients.size() -
      (utilities.start_without_lambdas ? utilities.box_cox_lambdas.size() : 0));
  const RestrictedStart given = ParseParameterRestrictions(
      engine, StartRules{.values = rules.values, .values_as_given = rules.values_as_given},
      Vector(coefficients.begin(), coefficients.begin() + betas));
  Vector values = given.values;
  values.insert(values.end(), coefficients.begin() + betas, coefficients.end());
  const std::vector<size_t> lambdas = utilities.box_cox_parameters();
  for (size_t k = 0; k < utilities.start_of_lambdas.size(); ++k) {
    values[lambdas[k]] = utilities.start_of_lambdas[k];
  }
  const Vector& own = utilities.start_of_own_parameters;
  for (size_t k = 0; k < error_parameters.size(); ++k) {
    values.push_back(own.size() == error_parameters.size() ? own[k] : error_parameters[k].start);
  }
  RestrictedStart start(std::move(values));
  start.given = given.given;
  rules.values.reset();
  const bool tree_list = tree_follows && RestrictsTheTree(options, start.values.size());
  if (tree_list) rules.restrictions.reset();
  start = WithRestrictions(engine, rules, std::move(start));
  // The multinomial logit that the tree starts from keeps what the tree's list says of the
  // coefficients.
  const size_t listed = tree_list ? RestrictionCount(*options.parameters.restrictions) : 0;
  if (listed > start.values.size()) {
    HoldAsListed(engine, options, listed, utilities.box_cox_parameters(), start.given, start);
  }
  std::vector<ChoiceCoefficient> all = utilities.coefficients;
  all.insert(all.end(), error_parameters.begin(), error_parameters.end());
  HoldAsSpecified(all, start);
  return start;
}

bool RestrictsTheTree(const ModelOptions& options, size_t coefficients) {
  const ParameterOptions& given = options.parameters;
  return given.restrictions && !given.constraints &&
         RestrictionCount(*given.restrictions) != coefficients;
}

void HoldAsListed(Engine& engine, const ModelOptions& options, size_t count,
                  const std::vector<size_t>& shown_last, bool given, RestrictedStart& start) {
  // The parameter at each place of the list.
  std::vector<size_t> order;
  for (size_t k = 0; k < count; ++k) {
    if (std::ranges::find(shown_last, k) == shown_last.end()) order.push_back(k);
  }
  order.insert(order.end(), shown_last.begin(), shown_last.end());
  Vector in_order;
  for (const size_t k : order) in_order.push_back(k < start.values.size() ? start.values[k] : 0);
  RestrictedStart listed(std::move(in_order));
  // "()" is the start value only where ;Start gave it.
  listed.given = given;
  listed =
      WithRestrictions(engine,
                       StartRules{.restrictions = options.parameters.restrictions,
                                  .restriction_scalars = options.parameters.restriction_scalars},
                       std::move(listed));
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] < start.values.size()) start.rules[order[i]] = listed.rules[i];
  }
}

void HoldAsSpecified(const std::vector<ChoiceCoefficient>& parameters, RestrictedStart& start) {
  for (size_t k = 0; k < parameters.size(); ++k) {
    const ChoiceCoefficient& parameter = parameters[k];
    if (const auto fixed = parameter.fixed) {
      start.values[k] = *fixed;
      start.Fix(k, *fixed);
    } else if (parameter.tied) {
      start.rules[k].label =
          "tied " + (parameter.tied_label.empty() ? parameter.label : parameter.tied_label);
    }
  }
}

// The Box-Cox logit starts from the logit with its lambdas held at their start, 1, where the
// transforms are the attributes less 1 (at zero coefficients its curvature in the lambdas is 0).
void StartAtHeldLambdas(Engine& engine, const SituationLikelihood& logit,
                        const UtilitySpecification& utilities, const FitRequest& request,
                        RestrictedStart& start) {
  if (utilities.box_cox_lambdas.empty() || start.given || start.constraints) return;
  RestrictedStart held = start;
  for (const size_t k : utilities.box_cox_lambdas) {
    if (!held.is_fixed(k)) held.Fix(k, held.values[k]);
  }
  const std::optional<Fit> fit = FitQuietly(engine, logit, held, request);
  if (!fit) return;
  for (size_t k = 0; k < utilities.coefficients.size(); ++k) {
    if (!start.is_fixed(k)) start.values[k] = fit->estimates[k];
  }
}

}  // namespace rorode
