/*
 * Numbers the nests of a choice tree and lays out the tree's parameters in one flat list: the
 * coefficients of the nests' attributes by level, then the inclusive value parameters, then the
 * covariates of the scales. AddScaleCovariates adds its terms to the utilities, which
 * ParseTreeParameters reads afterwards to build the list and the nested logit's indexes into it.
 * StartAfterLogit puts the list behind the logit's coefficients and turns fixings and ties into
 * rules. Since nests, attributes and ties refer to parameters by position, the order of the list
 * must be kept.
 */
#include "tarnex/tree_parameters.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "tarnex/choice_start.h"
#include "tarnex/error_structure.h"

namespace rorode {
namespace {

// At 1 the allocations of the generalised nested logit do not move its likelihood, which is then
// the multinomial logit's, so its search starts away from there.
constexpr double kGeneralizedStart = 2;

TreeForm FormOf(int normalization) {
  // RU3 is RU2 with the branch parameters reported as their reciprocals.
  if (normalization == 1) return TreeForm::RandomUtility1;
  // Both 2 and 3 lead here, while zero or a negative number leaves the default form.
  if (normalization >= 2) return TreeForm::RandomUtility2;
  return TreeForm::Default;
}

// The nests as the model numbers them (trunks, limbs, branches, each after the nest that holds
// it), with their names and the parameter of each among the model's own.
struct Numbered {
  std::vector<std::string> names;                         // of each nest
  std::array<std::vector<size_t>, kTreeLevels> by_level;  // nests of each level, in tree order
};

// Nests are added from the top down, so a parent has a smaller index than the nests in it. A trunk
// with two limbs of two branches gives trunk 0, limb 1, branches 2 and 3, limb 4, branches 5 and
// 6. The names run parallel to model.nests, and by_level holds indexes into both.
Numbered NumberNests(const ChoiceTree& tree, NestedLogitData& model) {
  Numbered numbered;
  const auto add = [&](TreeLevel level, std::optional<size_t> parent, const std::string& name) {
    model.nests.push_back({.level = level, .parent = parent});
    numbered.names.push_back(name);
    numbered.by_level[static_cast<size_t>(level)].push_back(model.nests.size() - 1);
    return model.nests.size() - 1;
  };
  // The alternatives are counted first because model.branch is indexed by the number of the
  // alternative, which need not follow the order of the tree. The numbers in the tree must
  // therefore run from 0 without gaps.
  size_t alternatives = 0;
  for (const auto& trunk : tree.trunks) {
    for (const auto& limb : trunk.limbs) {
      for (const auto& branch : limb.branches) alternatives += branch.alternatives.size();
    }
  }
  model.branch.assign(alternatives, 0);
  for (const auto& trunk : tree.trunks) {
    const size_t t = add(TreeLevel::Trunk, std::nullopt, trunk.name);
    for (const auto& limb : trunk.limbs) {
      const size_t l = add(TreeLevel::Limb, t, limb.name);
      for (const auto& branch : limb.branches) {
        const size_t b = add(TreeLevel::Branch, l, branch.name);
        for (const size_t j : branch.alternatives) model.branch[j] = b;
      }
    }
  }
  return numbered;
}

// Gives nothing for an unknown label: k is then the number of labels, which the test against the
// estimates turns away as long as there are no more estimates than labels.
std::optional<double> PreviousEstimate(Engine& engine, const std::string& label) {
  const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
  const auto found = std::ranges::find(previous.labels, label);
  const auto k = static_cast<size_t>(found - previous.labels.begin());
  if (k < previous.estimates.size()) return previous.estimates[k];
  return std::nullopt;
}

// ;IVSET:(names)=value/(names)=[value]/...: each set is one parameter, started or fixed at the
// value; "()" or "[]" take the estimate of the set's first member in the previous model.
void ReadInclusiveValueSets(Engine& engine, std::string_view text, const Numbered& numbered,
                            TreeParameters& tree) {
  // The command's names are in capitals, and so may be the default names, such as Lmb[1:2].
  const auto find = [&](std::string_view name) -> std::optional<size_t> {
    const std::string key = UpperCaseText(name);
    // If nests share a name, the first in the numbering is taken, so a trunk comes before the
    // limbs and branches inside it.
    const auto found = std::ranges::find_if(
        numbered.names, [&](const std::string& own) { return UpperCaseText(own) == key; });
    if (found == numbered.names.end()) return std::nullopt;
    const ChoiceNest& nest = tree.model.nests[found - numbered.names.begin()];
    // The nests of the generalised nested logit are its branches.
    if (tree.generalized && nest.level != TreeLevel::Branch) return std::nullopt;
    // What is returned is the place of the nest's parameter in the list, not the number of the
    // nest, so the scales must have been assigned before the sets are read.
    return nest.scale;
  };
  const auto fixed = [&](size_t scale) { return tree.parameters[scale].fixed.has_value(); };
  for (const ParameterSet& set : ParseParameterSets(engine, text, find, fixed)) {
    TreeParameter& first = tree.parameters[set.members.front()];
    // The start is settled before the fixing, which copies it: a set in square brackets without a
    // value is fixed at the previous estimate, or at 1 when there is none.
    if (set.from_previous_model) first.start = PreviousEstimate(engine, first.label).value_or(1.0);
    if (set.value) first.start = *set.value;
    if (set.fixed) first.fixed = first.start;
    for (size_t m = 1; m < set.members.size(); ++m) {
      TreeParameter& member = tree.parameters[set.members[m]];
      // The other members take over the start and the fixing of the first, even where the shape of
      // the tree had fixed them, so that the whole set agrees.
      member.start = first.start;
      member.fixed = first.fixed;
      member.same_as = set.members.front();
    }
  }
}

}  // namespace

// Must run before ParseTreeParameters, which finds the covariates among the nest terms. Without a
// list it changes nothing; ONE is dropped from the list, and a list of nothing else ends the
// command.
void AddScaleCovariates(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                        UtilitySpecification& utilities) {
  const TermList& given = options.heterogeneity.variance;
  if (given.empty()) return;
  TermList covariates;
  for (const Term& term : given) {
    if (!term.is_one()) covariates.push_back(term);
  }
  if (covariates.empty()) {
    Fail(engine, Message::ChoiceNoHeterogeneityCovariates,
         "Covariance heterogeneity model needs nonconstant variables.");
  }
  if (tree.trunks.size() > 1 || tree.trunks.front().limbs.size() > 1) {
    Fail(engine, Message::ChoiceHeterogeneityNotTwoLevels,
         "Covariance heterogeneity model is only for 2 level models. ");
  }
  const std::vector<ChoiceTree::Branch>& branches = tree.trunks.front().limbs.front().branches;
  if (branches.size() < 2) {
    Fail(engine, Message::ChoiceHeterogeneityNotTwoLevels,
         "Covariance heterogeneity model needs 2 or more branches.   ");
  }
  for (size_t b = 0; b < branches.size(); ++b) {
    for (size_t c = 0; c < covariates.size(); ++c) {
      // The coefficient is the number of the covariate, so the branches share it: 3 branches and 2
      // covariates give 6 terms but 2 coefficients. With one limb in the tree, b is also the
      // branch's place within its level.
      utilities.nest_terms.push_back({.level = TreeLevel::Branch,
                                      .nest = b,
                                      .coefficient = c,
                                      .term = covariates[c],
                                      .alternatives = branches[b].alternatives,
                                      .of_scale = true});
    }
  }
}

RestrictedStart StartAfterLogit(Engine& engine, const ModelOptions& options,
                                const UtilitySpecification& utilities,
                                const RestrictedStart& logit_start, const Vector& logit,
                                const std::vector<TreeParameter>& parameters,
                                const std::vector<size_t>& shown_last) {
  const Vector& given = utilities.start_of_own_parameters;
  Vector values = logit;
  // Given values are used as a whole or not at all: one value for each parameter replaces the
  // starts, and another count leaves the parameters' own starts.
  const bool all_given = given.size() == parameters.size();
  for (size_t j = 0; j < parameters.size(); ++j) {
    values.push_back(all_given ? given[j] : parameters[j].start);
  }
  RestrictedStart start(std::move(values));
  if (RestrictsTheTree(options, logit_start.values.size())) {
    // A list that covers the tree is read again over the longer vector, and the specifications of
    // the utilities come after it so that they prevail. Without such a list the logit's rules
    // carry over unchanged, at the same places.
    HoldAsListed(engine, options, start.values.size(), shown_last, logit_start.given, start);
    HoldAsSpecified(utilities.coefficients, start);
  } else {
    for (size_t k = 0; k < logit.size(); ++k) start.rules[k] = logit_start.rules[k];
  }
  // The tree's own fixings and ties are applied last, over what a list said. The fixing is tested
  // first, so the members of a fixed set are each fixed at the common value. A tie copies the rule
  // of an earlier parameter, which is final by then: after 5 coefficients, a parameter 2 tied to 0
  // copies rule 5 into rule 7.
  for (size_t j = 0; j < parameters.size(); ++j) {
    const TreeParameter& p = parameters[j];
    const size_t at = logit.size() + j;
    if (p.fixed) {
      start.Fix(at, *p.fixed);
    } else if (p.same_as) {
      start.rules[at] = start.rules[logit.size() + *p.same_as];
    }
  }
  return start;
}

TreeParameters ParseTreeParameters(Engine& engine, const ModelOptions& options,
                                   const ChoiceTree& tree, const UtilitySpecification& utilities) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  TreeParameters result;
  NestedLogitData& model = result.model;
  model.form = FormOf(choice.normalization);
  const Numbered numbered = NumberNests(tree, model);

  // The attributes of the nests: alphas, gammas, thetas.
  std::array<size_t, kTreeLevels> offset{};
  // The offsets turn a coefficient's number within its level into a place in the list. With 2
  // coefficients of branches and 3 of limbs they are 0, 2 and 5, so the second of the limbs is
  // parameter 3.
  for (size_t level = 0; level < kTreeLevels; ++level) {
    offset[level] = result.parameters.size();
    result.counts[level] = utilities.nest_coefficients[level].size();
    for (const ChoiceCoefficient& c : utilities.nest_coefficients[level]) {
      result.parameters.push_back({.label = c.label, .start = c.start, .fixed = c.fixed});
    }
  }
  result.attribute_count = result.parameters.size();
  for (size_t t = 0; t < utilities.nest_terms.size(); ++t) {
    const NestUtilityTerm& term = utilities.nest_terms[t];
    // Terms of the scales wait for the last loop, because their parameters come after the
    // inclusive value parameters.
    if (term.of_scale) continue;
    const auto level = static_cast<size_t>(term.level);
    model.attributes.push_back({.nest = numbered.by_level[level][term.nest],
                                .parameter = offset[level] + term.coefficient});
    // Grows together with model.attributes, so entry i names the column of values for attribute i,
    // although some terms are skipped.
    result.value_columns.push_back(t);
  }

  // The inclusive value parameters: branches, limbs, trunks; the generalised nested logit's
  // branches alone.
  result.generalized = options.mixture->generalized_nested;
  for (const size_t level : {0, 1, 2}) {
    if (result.generalized && level > 0) break;
    for (const size_t nest : numbered.by_level[level]) {
      // The scale is the place that the next push_back fills. The label is cut to 8 characters,
      // while the full name stays in `numbered` for matching the sets.
      model.nests[nest].scale = result.parameters.size();
      result.parameters.push_back({.label = numbered.names[nest].substr(0, 8),
                                   .start = result.generalized ? kGeneralizedStart : 1.0});
    }
  }
  const auto fix = [&](size_t nest) { result.parameters[model.nests[nest].scale].fixed = 1.0; };
  // Each step down is taken when the nest above holds a single member: one trunk fixes the trunk,
  // one limb the limb, one branch the branch. With two limbs the trunk alone is fixed.
  if (tree.trunks.size() == 1 && !result.generalized) {
    fix(numbered.by_level[2].front());
    const ChoiceTree::Trunk& trunk = tree.trunks.front();
    if (trunk.limbs.size() == 1) {
      fix(numbered.by_level[1].front());
      const ChoiceTree::Limb& limb = trunk.limbs.front();
      if (limb.branches.size() == 1) {
        fix(numbered.by_level[0].front());
      } else if (model.form == TreeForm::RandomUtility2) {
        for (size_t b = 0; b < limb.branches.size(); ++b) {
          if (limb.branches[b].alternatives.size() == 1) fix(numbered.by_level[0][b]);
        }
      }
    }
  }
  // Read after the defaults, so that a set can replace a fixing that comes from the shape of the
  // tree, and before the covariates, which ask whether a branch is fixed.
  if (choice.inclusive_values) {
    ReadInclusiveValueSets(engine, *choice.inclusive_values, numbered, result);
  }
  // Covariance heterogeneity: the covariates of the scales of the branches whose parameter is
  // free, after the tree's parameters.
  const size_t first_covariate = result.parameters.size();
  for (size_t t = 0; t < utilities.nest_terms.size(); ++t) {
    const NestUtilityTerm& term = utilities.nest_terms[t];
    if (!term.of_scale) continue;
    // A coefficient numbered as the count of covariates so far is met for the first time and gets
    // its parameter. With 2 covariates the first branch adds both; for the second branch,
    // coefficient 0 no longer equals the count of 2 and the existing parameter is used. This needs
    // the terms in the order in which AddScaleCovariates adds them.
    if (term.coefficient + first_covariate == result.parameters.size()) {
      result.parameters.push_back(
          {.label = "s_" + TermName(engine.data(), term.term).substr(0, 6)});
      ++result.scale_covariate_count;
    }
    const size_t nest = numbered.by_level[0][term.nest];
    // The test stands after the parameter is added, so a fixed first branch does not upset the
    // numbering of the covariates for the branches that follow.
    if (result.parameters[model.nests[nest].scale].fixed) continue;
    model.attributes.push_back(
        {.nest = nest, .parameter = first_covariate + term.coefficient, .of_scale = true});
    result.value_columns.push_back(t);
  }
  // Counts the whole list, with fixed and tied parameters included.
  model.parameter_count = result.parameters.size();
  return result;
}

}  // namespace rorode
