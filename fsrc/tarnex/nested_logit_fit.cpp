/*
 * Sets up a nested logit for the fit and puts its results in the form of the report, whether it is
 * fitted in one step or as the second of two. With a FirstStepOfTree the coefficients of that step
 * are held at its estimates and only the choice among the nests is fitted. The fitted order is the
 * utility coefficients (betas_ of them), the attributes of the tree's levels, the inclusive value
 * parameters and last their covariates. ShowInItsForm takes a fit from that order and form to the
 * shown one, and AsFitted takes shown values back. The free functions give log likelihoods without
 * coefficients and rebuild the first step from stored matrices.
 */
#include "tarnex/nested_logit_fit.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "criteria/likelihood_sums.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/two_step.h"
#include "format/format.h"

namespace rorode {
namespace {

// The normalization whose branch parameters are fitted as the inverse of what is shown; AsFitted
// and ShowInItsForm convert between the two.
constexpr int kThirdForm = 3;

// Column c of the model's values is column columns[c] of `values`, so with columns {2, 0} the
// model's first column is the third one given. The order has to match the one in which the model
// refers to its values.
NestedLogitData WithValues(NestedLogitData model, const Matrix& values,
                           const std::vector<size_t>& columns) {
  model.values = Matrix(values.rows(), columns.size());
  for (size_t s = 0; s < values.rows(); ++s) {
    for (size_t c = 0; c < columns.size(); ++c) model.values(s, c) = values(s, columns[c]);
  }
  return model;
}

// The second step: the choice among the nests alone, one parameter for the branches unless
// ;IVSET: says otherwise.
TreeParameters ForStep(TreeParameters tree, bool second_step, bool sets_given) {
  if (!second_step) return tree;
  tree.model.nests_only = true;
  // The first branch parameter that is not fixed leads, and later free ones are tied to it. With
  // branch parameters at 4 (fixed), 5, 6 and 7, parameter 4 keeps its value, 5 leads, and 6 and 7
  // get same_as = 5. Limbs and trunks are left as they were.
  std::optional<size_t> first;
  for (const ChoiceNest& nest : tree.model.nests) {
    if (nest.level != TreeLevel::Branch || sets_given) continue;
    TreeParameter& p = tree.parameters[nest.scale];
    if (p.fixed) continue;
    if (first) {
      p.same_as = *first;
    } else {
      first = nest.scale;
    }
  }
  return tree;
}

// The first step's coefficients must lead the parameter vector, as estimate k goes to place k.
// Each is both set and fixed, so the second step cannot move it.
RestrictedStart SecondStepStart(RestrictedStart start, const FirstStepOfTree* first_step) {
  if (!first_step) return start;
  for (size_t k = 0; k < first_step->estimates.size(); ++k) {
    start.values[k] = first_step->estimates[k];
    start.Fix(k, first_step->estimates[k]);
  }
  return start;
}

// An empty series stands for a weight of 1 for each unit.
double Weight(const Series& weights, size_t i) { return weights.empty() ? 1.0 : weights[i]; }

// Branches are numbered from 0 through the whole tree, without a restart at a limb or trunk: limbs
// of 2 and 1 branches give 0, 1 and 2. The tree has to list every alternative, since the entries
// start at 0, which is also the first branch.
std::vector<size_t> BranchOfEachAlternative(const ChoiceTree& tree, size_t alternatives) {
  std::vector<size_t> branch_of(alternatives);
  size_t branch = 0;
  for (const auto& trunk : tree.trunks) {
    for (const auto& limb : trunk.limbs) {
      for (const auto& b : limb.branches) {
        for (const size_t j : b.alternatives) branch_of[j] = branch;
        ++branch;
      }
    }
  }
  return branch_of;
}

}  // namespace

// Takes each branch with an alternative in the situation as equally likely, so a situation adds -w
// ln(number of such branches), whichever was chosen. Five rows spread over 2 branches with weight
// 1 add -ln 2 = -0.693.
double NoCoefficientsAmongBranches(const ChoiceSample& sample, const ChoiceTree& tree) {
  const ChoiceLayout& layout = sample.data.layout;
  const std::vector<size_t> branch_of = BranchOfEachAlternative(tree, layout.alternative_count);
  double log_likelihood = 0;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    std::vector<size_t> present;
    for (size_t r = layout.situations[s].begin; r < layout.situations[s].end; ++r) {
      const size_t b = branch_of[layout.alternative[r]];
      if (std::ranges::find(present, b) == present.end()) present.push_back(b);
    }
    log_likelihood -= sample.units.weight(s) * std::log(static_cast<double>(present.size()));
  }
  return log_likelihood;
}

// Takes the nodes present as equally likely at each level of the tree. The probability of an
// alternative is then 1 over the product of the trunks present, the limbs in its trunk, the
// branches in its limb and the alternatives in its branch.
double NoCoefficientsOfTree(const ChoiceSample& sample, const ChoiceTree& tree) {
  // The trunk, limb and branch of each alternative, the limbs and branches numbered through the
  // tree, with the trunk of each limb and the limb of each branch.
  const ChoiceLayout& layout = sample.data.layout;
  struct Path {
    size_t trunk = 0;
    size_t limb = 0;
    size_t branch = 0;
  };
  std::vector<Path> path_of(layout.alternative_count);
  std::vector<size_t> trunk_of_limb;
  std::vector<size_t> limb_of_branch;
  for (size_t t = 0; t < tree.trunks.size(); ++t) {
    for (const ChoiceTree::Limb& limb : tree.trunks[t].limbs) {
      for (const ChoiceTree::Branch& branch : limb.branches) {
        for (const size_t j : branch.alternatives) {
          // The sizes are the numbers of the current limb and branch, because each is pushed only
          // after its contents have been visited. Pushing earlier would shift the numbers by one.
          path_of[j] = {t, trunk_of_limb.size(), limb_of_branch.size()};
        }
        limb_of_branch.push_back(trunk_of_limb.size());
      }
      trunk_of_limb.push_back(t);
    }
  }
  const std::span<const double> amounts = AmountsOf(sample.data.responses);
  // The nodes present in a situation: the alternatives of each branch, the branches of each limb
  // present, the limbs of each trunk present, and the trunks present.
  std::vector<double> in_branch(limb_of_branch.size());
  std::vector<double> in_limb(trunk_of_limb.size());
  std::vector<double> in_trunk(tree.trunks.size());
  double log_likelihood = 0;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    // The counts are of one situation; the vectors are kept between situations only for their
    // storage.
    std::ranges::fill(in_branch, 0.0);
    std::ranges::fill(in_limb, 0.0);
    std::ranges::fill(in_trunk, 0.0);
    double trunks = 0;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const Path& path = path_of[layout.alternative[r]];
      // A node counts towards its parent only when its first row arrives. Take one trunk with a
      // limb of branches {1, 2} and {3} and a limb of branch {4}, all present: alternative 2
      // raises its branch to 2 and stops there. The limbs end at 2 and 1 branches, the trunk at 2
      // limbs. Alternative 1 then has probability 1 / (1 * 2 * 2 * 2) = 1/8, and alternative 4 has
      // 1/2.
      if (in_branch[path.branch]++ > 0) continue;
      if (in_limb[path.limb]++ > 0) continue;
      if (in_trunk[path.trunk]++ == 0) ++trunks;
    }
    const double w = sample.units.weight(s);
    for (size_t r = rows.begin; r < rows.end; ++r) {
      // Without amounts nothing counts as chosen and the sum stays 0. Otherwise an amount
      // multiplies the term, so several chosen rows of a situation each add their part.
      const double chosen = amounts.empty() ? 0.0 : amounts[r];
      if (chosen == 0) continue;
      const Path& path = path_of[layout.alternative[r]];
      log_likelihood -=
          w * chosen *
          std::log(trunks * in_trunk[path.trunk] * in_limb[path.limb] * in_branch[path.branch]);
    }
  }
  return log_likelihood;
}

// Keeps, of each situation, the rows in the branch of the chosen alternative, and returns with
// them the place of each kept row in `data`. With rows 0 to 3 in branches 0, 0, 1, 1 and row 2
// chosen, rows 2 and 3 are kept. The responses must hold Choices, or std::get throws.
ChoicesWithinBranches ChoicesWithinTheChosenBranch(const ChoiceData& data, const ChoiceTree& tree) {
  const std::vector<size_t> branch_of =
      BranchOfEachAlternative(tree, data.layout.alternative_count);
  const Vector& chosen = std::get<Choices>(data.responses).chosen;
  ChoiceData within;
  // The count of alternatives is not reduced, so the alternative numbers copied below keep their
  // meaning.
  within.layout.alternative_count = data.layout.alternative_count;
  within.alternative_weights = data.alternative_weights;
  within.largest_regret = data.largest_regret;
  std::vector<size_t> rows;
  std::vector<size_t> sizes;
  for (size_t s = 0; s < data.layout.situation_count(); ++s) {
    const Block block = data.layout.situations[s];
    // Stays empty where no row is chosen. An empty optional differs from every branch number, so
    // the test below then drops all rows of the situation.
    std::optional<size_t> chosen_branch;
    for (size_t r = block.begin; r < block.end; ++r) {
      if (chosen[r] > 0) chosen_branch = branch_of[data.layout.alternative[r]];
    }
    size_t size = 0;
    for (size_t r = block.begin; r < block.end; ++r) {
      if (branch_of[data.layout.alternative[r]] != chosen_branch) continue;
      rows.push_back(r);
      ++size;
    }
    // A size is stored even when it is 0, so that situation s here remains situation s of `data`
    // and the layout of the individuals can be copied unchanged.
    sizes.push_back(size);
  }
  within.layout.situations = GroupLayout::OfSizes(sizes);
  within.layout.individuals = data.layout.individuals;
  within.attributes = Matrix(rows.size(), data.attributes.columns());
  Vector kept(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    within.layout.alternative.push_back(data.layout.alternative[rows[i]]);
    for (size_t k = 0; k < data.attributes.columns(); ++k) {
      within.attributes(i, k) = data.attributes(rows[i], k);
    }
    kept[i] = chosen[rows[i]];
  }
  within.responses = Choices{std::move(kept)};
  return {std::move(within), std::move(rows)};
}

// Rebuilds the first step from the matrices B and VARB as they now stand, so they must still be
// those of the first step. Only their sizes can be checked here.
std::unique_ptr<FirstStepOfTree> HeldFirstStep(Engine& engine, const ChoiceSample& sample,
                                               const ChoiceTree& tree, size_t coefficients,
                                               Units units) {
  const auto held = [&](std::string_view name) -> const Matrix* {
    const std::optional<MatrixId> id = LookupName(engine, engine.matrices(), name);
    return id ? &engine.matrices()[*id] : nullptr;
  };
  const Matrix* b = held("B");
  const Matrix* v = held("VARB");
  // Larger matrices pass, and their leading `coefficients` elements are used. Fail must not
  // return, as b and v are dereferenced below.
  if (!b || !v || b->size() < coefficients || v->rows() < coefficients ||
      v->columns() < coefficients) {
    Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
  }
  auto step = std::make_unique<FirstStepOfTree>();
  step->estimates.assign(b->elements().begin(),
                         b->elements().begin() + static_cast<ptrdiff_t>(coefficients));
  step->covariance = SymmetricMatrix(coefficients);
  for (size_t i = 0; i < coefficients; ++i) {
    // Only the lower triangle of VARB is read; the covariance is symmetric.
    for (size_t j = 0; j <= i; ++j) step->covariance(i, j) = (*v)(i, j);
  }
  // The data must be in place before the model and the likelihood, which are both built from it.
  step->data = ChoicesWithinTheChosenBranch(sample.data, tree).data;
  step->model = std::make_unique<LogitSituations>(step->data);
  step->likelihood =
      std::make_unique<SituationLikelihood>(step->data, *step->model, std::move(units));
  return step;
}

// Members are initialised in the order of their declaration, whatever the order of this list.
// parameters_ has to come before model_ and start_, model_ before likelihood_, and start_ before
// first_step_, because start_ reads the pointer that first_step_ moves from.
NestedLogitFit::NestedLogitFit(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                               const UtilitySpecification& utilities, const ChoiceSample& sample,
                               const RestrictedStart& start, const Vector& logit, Units units,
                               std::unique_ptr<FirstStepOfTree> first_step)
    : parameters_(ForStep(ParseTreeParameters(engine, options, tree, utilities),
                          first_step != nullptr,
                          options.discrete_choice->inclusive_values.has_value())),
      model_(sample.data,
             WithValues(parameters_.model, sample.nest_values, parameters_.value_columns)),
      likelihood_(sample.data, model_, std::move(units),
                  utilities.has_box_cox() ? UtilityForm::BoxCox : UtilityForm::Linear),
      start_(
          SecondStepStart(StartAfterLogit(engine, options, utilities, start, logit,
                                          parameters_.parameters, utilities.box_cox_parameters()),
                          first_step.get())),
      betas_(logit.size()),
      normalization_(options.discrete_choice->normalization),
      box_cox_logit_(!utilities.box_cox_lambdas.empty()),
      box_cox_parameters_(utilities.box_cox_parameters()),
      first_step_(std::move(first_step)) {}

// The first that applies wins: a second step is named so even with Box-Cox terms or covariates.
std::string NestedLogitFit::title() const {
  if (first_step_) return "Second step estimates of nested logit model";
  if (box_cox_logit_) return "Box-Cox Nested Logit Model";
  return parameters_.scale_covariate_count > 0 ? "Covariance Heterogeneity Model"
                                               : "FIML Nested Multinomial Logit Model";
}

// Unlike the title, the short name does not tell a second step apart.
std::string NestedLogitFit::short_name() const {
  if (box_cox_logit_) return "B-CLogit";
  return parameters_.scale_covariate_count > 0 ? "CovHetro" : "NstdLogt";
}

std::vector<ParameterBlock> NestedLogitFit::Blocks() const {
  static constexpr const char* kLevelHeadings[] = {"Attributes of Branch Choice Equations (alpha)",
                                                   "Attributes of Limb Choice Equations (gamma)",
                                                   "Attributes of Trunk Choice Equations (theta)"};
  const bool heterogeneous = parameters_.scale_covariate_count > 0;
  std::vector<ParameterBlock> blocks;
  // Runs once through the tree's parameters over all the blocks. With counts {2, 1, 0} and 7
  // parameters, one of them a covariate, places 0 and 1 are of branches, 2 of limbs, 3 to 5
  // inclusive values and 6 the covariate.
  size_t at = 0;
  for (size_t level = 0; level < kTreeLevels; ++level) {
    if (parameters_.counts[level] == 0) continue;
    ParameterBlock block{heterogeneous ? "Attributes of Branch Choice Equation"
                                       : kLevelHeadings[level]};
    for (size_t k = 0; k < parameters_.counts[level]; ++k, ++at) {
      block.parameters.push_back({parameters_.parameters[at].label});
    }
    blocks.push_back(std::move(block));
  }
  // Each later test overwrites the heading, so covariates in the inclusive value parameters take
  // precedence over the normalization.
  const char* heading = "IV parameters, tau(b|l,r),sigma(l|r),phi(r)";
  if (normalization_ == 1) heading = "IV parameters, RU1 form = lambda(b|l),gamma(l) ";
  if (normalization_ == 2) heading = "IV parameters, RU2 form = mu(b|l),gamma(l) ";
  if (normalization_ == kThirdForm) heading = "IV parameters, RU3 form, lambda(j|i),theta(i) ";
  if (heterogeneous) heading = "Inclusive Value Parameters";
  const size_t covariates = parameters_.parameters.size() - parameters_.scale_covariate_count;
  ParameterBlock block{heading};
  for (; at < covariates; ++at) block.parameters.push_back({parameters_.parameters[at].label});
  blocks.push_back(std::move(block));
  if (heterogeneous) {
    ParameterBlock scale{"Covariates in Inclusive Value Parameters"};
    for (; at < parameters_.parameters.size(); ++at) {
      scale.parameters.push_back({parameters_.parameters[at].label});
    }
    blocks.push_back(std::move(scale));
  }
  return blocks;
}

// Improves the start by fitting first the plain logit with the nests' attributes in it. The fit
// works on a copy, so start_ keeps its own inclusive value parameters and fixed values.
void NestedLogitFit::StartWithTheNestsAttributes(Engine& engine, const FitRequest& request) {
  if (parameters_.attribute_count == 0) return;
  // The inclusive value parameters at 1 and their covariates' coefficients at 0, whatever their
  // own start, make the tree that logit.
  RestrictedStart held = start_;
  const size_t covariates = held.values.size() - parameters_.scale_covariate_count;
  // With betas_ = 3, 2 attributes and 8 values of which the last is a covariate, places 5 and 6
  // are held at 1 and place 7 at 0.
  for (size_t k = betas_ + parameters_.attribute_count; k < held.values.size(); ++k) {
    held.values[k] = k < covariates ? 1.0 : 0.0;
    held.Fix(k, held.values[k]);
  }
  const std::optional<Fit> fit = FitQuietly(engine, likelihood_, held, request);
  // This fit only serves the start: without a result the old start stands.
  if (!fit) return;
  for (size_t k = 0; k < betas_ + parameters_.attribute_count; ++k) {
    if (!start_.is_fixed(k)) start_.values[k] = fit->estimates[k];
  }
}

std::vector<std::string> NestedLogitFit::CovariateNotes() const {
  if (parameters_.scale_covariate_count == 0) return {};
  return {"Variable IV parameters are denoted s_..."};
}

std::vector<std::string> NestedLogitFit::LevelNotes() const {
  static constexpr const char* kLevels[] = {"branch", "limb  ", "trunk "};
  std::vector<std::string> notes;
  size_t at = 0;
  for (size_t level = 0; level < kTreeLevels; ++level) {
    if (parameters_.counts[level] == 0) continue;
    notes.push_back(format::Text("('Coefs. for ',A6,' level begin with ',A8)", kLevels[level],
                                 parameters_.parameters[at].label));
    // Moves to the first parameter of the next level, the one its note names: counts {2, 0, 1}
    // give notes for places 0 and 2.
    at += parameters_.counts[level];
  }
  return notes;
}

// Entry i is the fitted place of the parameter shown at i. Box-Cox parameters go last and the
// others keep their order: with 5 parameters and a Box-Cox one at 1, the order is 0, 2, 3, 4, 1.
std::vector<size_t> NestedLogitFit::ShownOrder() const {
  std::vector<size_t> order;
  const auto transformed = [&](size_t k) {
    return std::ranges::find(box_cox_parameters_, k) != box_cox_parameters_.end();
  };
  for (size_t k = 0; k < start_.values.size(); ++k) {
    if (!transformed(k)) order.push_back(k);
  }
  order.insert(order.end(), box_cox_parameters_.begin(), box_cox_parameters_.end());
  return order;
}

// Undoes ShowInItsForm for a vector of values, with its steps in reverse: the order first, then
// the inverses, because betas_ + nest.scale is a place in the fitted order.
Vector NestedLogitFit::AsFitted(Vector shown) const {
  if (!box_cox_parameters_.empty()) {
    const std::vector<size_t> order = ShownOrder();
    Vector fitted(shown.size());
    // With the order 0, 2, 3, 4, 1, the last shown value goes back to place 1.
    for (size_t i = 0; i < order.size(); ++i) fitted[order[i]] = shown[i];
    shown = std::move(fitted);
  }
  if (normalization_ != kThirdForm) return shown;
  for (const ChoiceNest& nest : parameters_.model.nests) {
    if (nest.level == TreeLevel::Branch)
      shown[betas_ + nest.scale] = 1 / shown[betas_ + nest.scale];
  }
  return shown;
}

// Changes the fit in place, so it must run once per fit. The steps cannot be swapped: the scores
// need the estimates as fitted, and the inverses need fitted places, so the new order comes last.
void NestedLogitFit::ShowInItsForm(Fit& fit) const {
  if (first_step_) {
    // C and R: the cross products of the second step's scores with its own in the held
    // coefficients, and with the first step's scores.
    const SeriesList second = ScoresAt(likelihood_, fit.estimates);
    const SeriesList first = ScoresAt(*first_step_->likelihood, first_step_->estimates);
    const Series& weights = likelihood_.units().weights();
    const size_t k = fit.estimates.size();
    const size_t held = first_step_->estimates.size();
    Matrix c(k, held);
    Matrix r(k, held);
    for (size_t i = 0; i < second.front().size(); ++i) {
      // Squared because both scores of each product are taken unweighted and each would carry the
      // weight once.
      const double w = Weight(weights, i) * Weight(weights, i);
      for (size_t a = 0; a < k; ++a) {
        // Rows of fixed parameters stay zero, those of the held coefficients among them. The
        // scores in the held coefficients are still used, as second[m] below.
        if (fit.is_fixed(a)) continue;
        for (size_t m = 0; m < held; ++m) {
          c(a, m) += w * second[a][i] * second[m][i];
          r(a, m) += w * second[a][i] * first[m][i];
        }
      }
    }
    // The held coefficients keep the first step's covariance, and their covariance with the
    // second step's estimates is -V2 (C - R) V1, so that VARB serves a test over both.
    const Matrix cross = -((fit.covariance * (c - r)) * first_step_->covariance);
    // Adds to the second step's covariance what the uncertainty of the first step's estimates
    // brings. `cross` needs the uncorrected covariance, so it has to be computed before this
    // assignment.
    fit.covariance = MurphyTopelCovariance(first_step_->covariance, fit.covariance, c, r);
    // With 3 held coefficients out of 5 parameters, rows 0 to 2 take the first step's covariance
    // and rows 3 and 4 take `cross` in columns 0 to 2. The block of rows and columns 3 and 4 keeps
    // the corrected values.
    for (size_t m = 0; m < held; ++m) {
      for (size_t n = 0; n <= m; ++n) fit.covariance(m, n) = first_step_->covariance(m, n);
      for (size_t a = held; a < k; ++a) fit.covariance(a, m) = cross(a, m);
    }
  }
  if (normalization_ == kThirdForm) {
    // b -> 1/b, whose standard error is that of b over b squared.
    Vector factor(fit.estimates.size(), 1.0);
    for (const ChoiceNest& nest : parameters_.model.nests) {
      if (nest.level != TreeLevel::Branch) continue;
      const size_t k = betas_ + nest.scale;
      const double b = fit.estimates[k];
      // The derivative of 1/b. Its sign cancels in the variance but turns over the covariances
      // with parameters that are not inverted. A b of 0.5 with standard error 0.1 is shown as 2
      // with standard error 0.1 * 4 = 0.4.
      factor[k] = -1 / (b * b);
      fit.estimates[k] = 1 / b;
    }
    for (size_t i = 0; i < factor.size(); ++i) {
      // The lower triangle alone, so that each pair is multiplied once.
      for (size_t j = 0; j <= i; ++j) fit.covariance(i, j) *= factor[i] * factor[j];
    }
  }
  if (!box_cox_parameters_.empty()) {
    const std::vector<size_t> order = ShownOrder();
    // The reordering reads from a copy, as writing in place would lose values still needed: with
    // the order 0, 2, 3, 4, 1, place 1 is overwritten before the last place asks for its old
    // value.
    const Fit fitted = fit;
    for (size_t i = 0; i < order.size(); ++i) {
      fit.estimates[i] = fitted.estimates[order[i]];
      // order[i] can be smaller than order[j], as for the Box-Cox parameters shown last, so this
      // relies on the covariance being readable on both sides of its diagonal.
      for (size_t j = 0; j <= i; ++j) fit.covariance(i, j) = fitted.covariance(order[i], order[j]);
    }
  }
}

}  // namespace rorode
