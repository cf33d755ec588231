/*
 * Turns the options of a choice command into one ChoiceModel. The choice set is read first, the
 * tree over it next, the utilities over both, and the parameters of the random terms last, since
 * each step takes the results of the earlier ones. Between the steps, combinations that cannot be
 * fitted together are refused once the parts they depend on have been read.
 */
#include "tarnex/choice_model.h"

#include <utility>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "tarnex/choice_refusals.h"
#include "tarnex/choice_sample.h"
#include "tarnex/error_form_fit.h"
#include "tarnex/latent_class_mixed_logit.h"
#include "tarnex/tree_parameters.h"

namespace rorode {

// The choice set, the tree and the model, and what of them cannot be fitted together.
ChoiceModel ReadChoiceModel(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  ChoiceSet choices = ParseChoicesSpecification(
      engine, choice.choices, options.variables.lhs.size(), LargestChoiceSetSize(engine, options));
  const bool generalized = options.mixture->generalized_nested;
  ChoiceTree tree = ParseTreeSpecification(engine, choice.tree, choices, generalized);
  const bool first_step = choice.conditional;
  // The conditional step wins when both are asked for, so at most one of the two flags is true.
  const bool second_step = choice.sequential && !first_step;
  // With one branch there is no choice among nests to part from the choice within them.
  if ((first_step || second_step) && (tree.branch_count() < 2 || generalized)) {
    FailNotAvailable(engine, "The two-step estimator of a tree of one branch or of GNLOGIT");
  }
  // A first step is not nested even if its tree has several branches. With three branches,
  // conditional gives false and sequential alone gives true; a generalized model is nested
  // whatever its branch count.
  const bool nested = (tree.branch_count() > 1 && !first_step) || generalized;
  const ErrorForm form = ErrorFormOf(options);
  RefuseConflictingForms(engine, options, form, choices, tree);
  RefuseConflictsOfOneRow(engine, options, choices);
  UtilitySpecification utilities = ParseUtilities(engine, options, choices, tree);
  if (nested) RefuseNestedFormsNotBuilt(engine, options);
  // Ranks are the logit of one level, of the alternatives alone and without population shares.
  if ((choice.ranks || choice.best_worst) &&
      (!utilities.nest_terms.empty() || choice.inclusive_values ||
       !choices.population_shares.empty())) {
    Fail(engine, Message::ChoiceRanksInTree,
         "RANK data can only be used for 1 level (nonested) models");
  }
  // This has to wait for ParseUtilities, since only the parsed utilities tell whether a transform
  // is present.
  if (utilities.has_box_cox() && (generalized || first_step || second_step ||
                                  choice.random_regret || options.choice->entropy)) {
    FailNotAvailable(engine, IsBoxCoxLogit(options)
                                 ? "The Box-Cox logit in this form of the model"
                                 : "The Box-Cox transformation BCX() in this form of the model");
  }
  if (generalized && !utilities.nest_terms.empty()) {
    FailNotAvailable(engine, "Attributes of the nests of a generalised nested logit");
  }
  // ;Hfn moves the parameters of a tree's branches, which a logit of one branch has none of: its
  // checks refuse it there rather than fit the logit without it.
  const bool one_level_logit = form == ErrorForm::Logit && !choice.ranks && !choice.best_worst;
  // one_level_logit looks at the form and not at the tree, so the first step of a two-step fit has
  // to be ruled out separately.
  if ((nested || (one_level_logit && !first_step)) && !generalized && !IsBoxCoxLogit(options)) {
    AddScaleCovariates(engine, options, tree, utilities);
  }
  TermList scale_covariates = ScaleCovariatesOf(options, form);
  std::vector<ChoiceCoefficient> error_parameters =
      ErrorParameters(engine, options, form, choices, utilities.omitted, scale_covariates);
  std::optional<RandomParameters> random;
  if (IsMixedLogit(options) || IsLatentClassMixedLogit(options)) {
    random = ReadRandomParameters(engine, options, choices, utilities);
    // The random parameters' own list replaces the one from ErrorParameters. It is copied, not
    // moved, because random goes into the result as well and keeps its list.
    error_parameters = random->parameters;
  }
  return {.choices = std::move(choices),
          .tree = std::move(tree),
          .generalized = generalized,
          .first_step = first_step,
          .second_step = second_step,
          .nested = nested,
          .form = form,
          .utilities = std::move(utilities),
          .scale_covariates = std::move(scale_covariates),
          .error_parameters = std::move(error_parameters),
          .random = std::move(random)};
}

}  // namespace rorode
