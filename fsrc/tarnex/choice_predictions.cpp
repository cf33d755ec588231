/*
 * Builds the named outputs that a choice model gives for each data row, such as the probability,
 * the utility and the predicted alternative, and turns a fitted model into a record and back.
 * PredictSituations wraps a likelihood in functions of the parameters that compute when called,
 * while LogitAtIndividualCoefficients works out its values at once, since its coefficients are
 * already fixed. StoreSituations flattens layout, attributes and model into plain numbers.
 * ChoiceSituationPredictions checks such numbers, rebuilds data, model and likelihood in one
 * shared StoredModel and ends in PredictSituations again. Its checks come before the model is
 * built, because TreeOfRecord and the layout use the numbers as indices.
 */
#include "tarnex/choice_predictions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "likelihoods/situations/extreme_value_situations.h"
#include "likelihoods/situations/generalized_nested_logit.h"
#include "likelihoods/situations/nested_logit.h"
#include "likelihoods/situations/probit_situations.h"
#include "tarnex/choice_sample.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// Of each row of the situations: P(j | its branch) and the inclusive values of its branch, of its
// limb (1 when the tree has one branch) and of its trunk (1 when the tree has one limb).
struct BranchValuesOfRows {
  Vector conditional;
  Vector inclusive;
  Vector limb;
  Vector trunk;
};

// The utilities are formed once for the whole sample; the tree then fills the four vectors one
// situation at a time, through views of that situation's rows. The vectors are as long as the
// layout has rows, so the results line up with the data rows.
BranchValuesOfRows BranchValues(const SituationLikelihood& likelihood,
                                const NestedLogitSituations& tree, VectorView b) {
  const Vector utilities = likelihood.RowUtilities(b);
  const ChoiceLayout& layout = likelihood.data().layout;
  const size_t n = layout.row_count();
  BranchValuesOfRows values{Vector(n), Vector(n), Vector(n), Vector(n)};
  // Gives a view into the vector and not a copy, so what the tree writes lands in the result.
  const auto rows_of = [](Vector& v, Block rows) {
    return std::span(v).subspan(rows.begin, rows.size());
  };
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    // The tree reads its own parameters, which follow the coefficients of the attributes in b:
    // with 5 attribute columns and 8 parameters it gets the last 3.
    const SituationPoint point{.situation = s,
                               .rows = rows,
                               .utility = VectorView(utilities).subspan(rows.begin, rows.size()),
                               .parameters = b.subspan(likelihood.data().attributes.columns())};
    tree.BranchValues(point, {.conditional = rows_of(values.conditional, rows),
                              .branch = rows_of(values.inclusive, rows),
                              .limb = rows_of(values.limb, rows),
                              .trunk = rows_of(values.trunk, rows)});
  }
  const auto count = [&](TreeLevel level) {
    return std::ranges::count(tree.tree().nests, level, &ChoiceNest::level);
  };
  // This must follow the loop, which writes the limb and trunk values of the tree as it stands;
  // with fewer than two nests at the level they are replaced by 1.
  if (count(TreeLevel::Branch) < 2) std::ranges::fill(values.limb, 1.0);
  if (count(TreeLevel::Limb) < 2) std::ranges::fill(values.trunk, 1.0);
  return values;
}

// The inclusive value of the one branch, ln sum exp(U), on each row of a situation.
Vector InclusiveValues(const ChoiceLayout& layout, const Vector& v) {
  // The largest utility is taken out before exponentiating, so no exponent is above 0 and the sum
  // cannot overflow. Two utilities of 1000 give a sum of 2 and a value of 1000 + ln 2, about
  // 1000.69, where exp(1000) would be infinite. A situation needs at least one row, as the largest
  // is read from its range.
  Vector values(v.size());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    const double largest = *std::max_element(v.begin() + static_cast<ptrdiff_t>(rows.begin),
                                             v.begin() + static_cast<ptrdiff_t>(rows.end));
    double sum = 0;
    for (size_t r = rows.begin; r < rows.end; ++r) sum += std::exp(v[r] - largest);
    for (size_t r = rows.begin; r < rows.end; ++r) values[r] = largest + std::log(sum);
  }
  return values;
}

// An empty list passes, so callers that need an entry test for that themselves.
bool Below(const std::vector<size_t>& values, size_t bound) {
  return std::ranges::all_of(values, [bound](size_t v) { return v < bound; });
}

// Reads the parallel lists of the record by index without checking them, so IsWholeTree has to
// have accepted the record first. The values are moved into the tree.
NestedLogitData TreeOfRecord(const StoredChoiceTree& stored, Matrix values) {
  NestedLogitData tree{.branch = stored.branches,
                       .values = std::move(values),
                       .parameter_count = stored.parameter_count,
                       .form = static_cast<TreeForm>(stored.form),
                       .nests_only = stored.nests_only};
  for (size_t n = 0; n < stored.nest_levels.size(); ++n) {
    // The record keeps a parent one higher than its index, with 0 for a nest that has none: a
    // stored 3 is nest 2.
    const size_t parent = stored.nest_parents[n];
    tree.nests.push_back({.level = static_cast<TreeLevel>(stored.nest_levels[n]),
                          .parent = parent == 0 ? std::nullopt : std::optional(parent - 1),
                          .scale = stored.nest_scales[n]});
  }
  for (size_t a = 0; a < stored.attribute_nests.size(); ++a) {
    tree.attributes.push_back({.nest = stored.attribute_nests[a],
                               .parameter = stored.attribute_parameters[a],
                               .of_scale = stored.attribute_of_scale[a]});
  }
  return tree;
}

// Whether the numbers of a record describe a tree that the model can walk: each nest after the
// one that holds it, a branch for each alternative, parameters and attributes in range, and the
// values of the attributes in each situation.
bool IsWholeTree(const StoredChoiceTree& tree, const Matrix& values, size_t alternatives,
                 size_t situations) {
  const size_t nests = tree.nest_levels.size();
  const size_t attributes = tree.attribute_nests.size();
  // The lengths are compared first, so that the later loops can index one list by the position in
  // another. The bounds then cover the numbers that are used as indices or cast to an enumeration.
  if (tree.nest_parents.size() != nests || tree.nest_scales.size() != nests ||
      tree.branches.size() != alternatives || tree.attribute_parameters.size() != attributes ||
      tree.attribute_of_scale.size() != attributes || tree.form > 2 ||
      !Below(tree.nest_levels, kTreeLevels) || !Below(tree.nest_scales, tree.parameter_count) ||
      !Below(tree.attribute_parameters, tree.parameter_count) ||
      !Below(tree.attribute_nests, nests) || !Below(tree.branches, nests)) {
    return false;
  }
  // A tree without attributes reads no values, so the shape of the matrix is then left open.
  if (attributes > 0 && (values.rows() != situations || values.columns() != attributes)) {
    return false;
  }
  for (size_t n = 0; n < nests; ++n) {
    // With the parent stored one higher, this asks that it comes before the nest itself. Nest 2
    // may store 0, 1 or 2, for none, nest 0 or nest 1; a 3 would make it its own parent. The rule
    // also excludes cycles.
    if (tree.nest_parents[n] > n) return false;
  }
  for (const size_t branch : tree.branches) {
    // An alternative hangs from a nest of the lowest level, stored as 0. The index is in range
    // because the branches were checked against the number of nests above.
    if (tree.nest_levels[branch] != 0) return false;
  }
  return true;
}

// The most draws times dimensions of a simulated probit that a record may ask for.
constexpr size_t kMostStoredUniforms = 50'000'000;

// Whether the other models' numbers fit the situations: a rule of the integral, nests for each
// alternative, a characteristic or covariates of each situation (`values`), a simulator as wide as
// the largest probability.
bool IsWholeModel(const StoredChoiceSituations& stored, const ChoiceLayout& layout,
                  const Matrix& values) {
  const size_t situations = layout.situation_count();
  if (const std::optional<StoredExtremeValue>& model = stored.extreme_value) {
    // A rule of integration pairs each node with a weight. Scale covariates may be absent, but
    // when there are some they need one row for each situation.
    if (model->nodes.empty() || model->nodes.size() != model->weights.size() ||
        (values.columns() > 0 && values.rows() != situations)) {
      return false;
    }
  }
  if (const std::optional<StoredGeneralizedNests>& model = stored.generalized) {
    // An alternative must belong to at least one nest, and the optional characteristic is a single
    // column with a value for each situation.
    if (model->nests_of.size() != layout.alternative_count ||
        !std::ranges::all_of(model->nests_of,
                             [&](const std::vector<size_t>& nests) {
                               return !nests.empty() && Below(nests, model->nest_count);
                             }) ||
        (values.columns() > 1 || (values.columns() == 1 && values.rows() != situations))) {
      return false;
    }
  }
  if (const std::optional<StoredProbit>& model = stored.probit) {
    // Starts at 1, so that a record accepted below has at least one dimension and the division by
    // it is defined.
    size_t widest = 1;
    const GroupLayout& units = model->panel ? layout.individuals : layout.situations;
    for (size_t i = 0; i < units.size(); ++i) {
      // The unit of one probability is an individual's run of situations in a panel, and otherwise
      // a single situation, written as a block of length one so that both cases share the
      // arithmetic below.
      const Block own = model->panel ? units[i] : Block{i, i + 1};
      const size_t rows = layout.situations[own.end - 1].end - layout.situations[own.begin].begin;
      // Each situation takes one dimension less than it has rows. An individual with 3 situations
      // of 4 rows needs 12 - 3 = 9 dimensions; without a panel one such situation needs 3.
      widest = std::max(widest, rows - own.size());
    }
    // The limit is tested by dividing, since the product of two numbers from a record could
    // overflow. With 50,000 dimensions the quotient is 1000, so 1000 draws pass and 1001 do not.
    // The test of the dimensions stands before the division and keeps a zero from reaching it.
    if (model->draws == 0 || model->dimensions < widest ||
        model->draws > kMostStoredUniforms / model->dimensions) {
      return false;
    }
  }
  return true;
}

// The situations of a record as the models see them, with the model of one situation and the
// likelihood that forms their utilities.
struct StoredModel {
  // Members are destroyed in reverse order, so the likelihood goes before the model and the data
  // it was built from. Keep the data first and the likelihood last.
  ChoiceData data;
  std::unique_ptr<SituationModel> model;
  std::optional<SituationLikelihood> likelihood;
};

}  // namespace

// Works on whole situations: the number of the most probable alternative is written to all rows of
// the situation, not just to the row that wins.
Vector PredictedAlternatives(const ChoiceLayout& layout, const Vector& probabilities) {
  Vector predicted(probabilities.size());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    size_t best = rows.begin;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      // The strict comparison leaves a tie with the earliest row.
      if (probabilities[r] > probabilities[best]) best = r;
    }
    // Alternatives are indexed from 0 and shown from 1. Probabilities 0.2, 0.5 and 0.3 on
    // alternatives with indices 0, 2 and 3 put a 3 on each of the three rows.
    const auto number = static_cast<double>(layout.alternative[best] + 1);
    for (size_t r = rows.begin; r < rows.end; ++r) predicted[r] = number;
  }
  return predicted;
}

// Row i of the coefficients belongs to individual i of the layout and serves all of that
// individual's situations. With a form, its utilities are used in place of the product of
// attributes and coefficients; a null form means the linear utility.
SituationPredictions LogitAtIndividualCoefficients(const ChoiceSample& sample,
                                                   const Matrix& coefficients,
                                                   const SituationLikelihood* form) {
  // A utility is bounded before it is exponentiated.
  constexpr double kLargestIndex = 100;
  const ChoiceLayout& layout = sample.data.layout;
  const Matrix& x = sample.data.attributes;
  const size_t rows = layout.row_count();
  // The logit of each situation at the individual's coefficients.
  const LogitSituations logit(sample.data);
  Vector probability(rows);
  Vector utility(rows);
  Vector choice(rows);
  Vector inclusive(rows);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    const VectorView beta = coefficients.row(i);
    for (size_t s = layout.individuals[i].begin; s < layout.individuals[i].end; ++s) {
      const Block own = layout.situations[s];
      // These utilities are of one situation and start at 0, hence the subtraction of own.begin
      // where they are read, while the other vectors are indexed by the row of the sample.
      const Vector of_form = form ? form->SituationUtilities(s, beta) : Vector();
      for (size_t r = own.begin; r < own.end; ++r) {
        const double index = form ? of_form[r - own.begin] : Dot(x.row(r), beta);
        // The bounded value is what the probability, the choice, the inclusive value and the U(j)
        // output use from here on. Utilities of 120 and 150 both become 100, and the earlier row
        // is then the predicted one.
        utility[r] = std::clamp(index, -kLargestIndex, kLargestIndex);
      }
      // No parameters are passed on, because the utilities already hold the individual's
      // coefficients.
      const SituationPoint point{.situation = s,
                                 .rows = own,
                                 .situations = {s, s + 1},
                                 .utility = VectorView(utility).subspan(own.begin, own.size())};
      logit.Probabilities(point, std::span(probability).subspan(own.begin, own.size()));
      size_t best = own.begin;
      double largest = -HUGE_VAL;
      for (size_t r = own.begin; r < own.end; ++r) {
        largest = std::max(largest, utility[r]);
        // Ranks by utility, which in a logit gives the same order as the probabilities; a tie
        // keeps the earlier row.
        if (utility[r] > utility[best]) best = r;
      }
      double sum = 0;
      // The same shift by the largest utility as in InclusiveValues, done here so that the
      // situation is finished in one pass.
      for (size_t r = own.begin; r < own.end; ++r) sum += std::exp(utility[r] - largest);
      for (size_t r = own.begin; r < own.end; ++r) {
        inclusive[r] = largest + std::log(sum);
        choice[r] = static_cast<double>(layout.alternative[best] + 1);
      }
    }
  }
  SituationPredictions predictions{.rows = sample.rows};
  // The outputs have the signature of those that depend on parameters, but these ignore the
  // argument and return a copy of the values, so they can be called more than once.
  const auto add = [&](std::string name, Vector values) {
    predictions.outputs.push_back(
        {std::move(name), [values = std::move(values)](VectorView) { return values; }});
  };
  add("P(j)", std::move(probability));
  add("U(j)", std::move(utility));
  add("Choice", std::move(choice));
  add("IV(branch)", std::move(inclusive));
  return predictions;
}

// Nothing is computed here. Each output holds a copy of `owner`, which has to keep the likelihood,
// its data and its model alive, since the functions reach them by pointer and reference and may be
// called long after this returns. The owner's type is erased, so any holder will do. The row
// numbers have to be in the order of the likelihood's rows.
SituationPredictions PredictSituations(std::shared_ptr<const void> owner,
                                       const SituationLikelihood& likelihood,
                                       std::vector<size_t> rows) {
  const ChoiceLayout& layout = likelihood.data().layout;
  const SituationModel& model = likelihood.model();
  const auto* tree = dynamic_cast<const NestedLogitSituations*>(&model);
  // The probabilities of one branch whose sum of exponentials has an inclusive value: not the
  // heteroscedastic, probit or generalised nested ones.
  const bool logit = dynamic_cast<const LogitSituations*>(&model) ||
                     dynamic_cast<const EntropySituations*>(&model);
  SituationPredictions predictions{.rows = std::move(rows),
                                   .parameter_count = likelihood.parameter_count()};
  const auto add = [&](std::string name, std::function<Vector(VectorView)> values) {
    predictions.outputs.push_back({std::move(name), std::move(values)});
  };
  const SituationLikelihood* of = &likelihood;
  add("P(j)", [owner, of](VectorView b) { return of->RowProbabilities(b); });
  add("U(j)", [owner, of](VectorView b) { return of->RowUtilities(b); });
  // The layout is captured by reference, but it refers to the likelihood's data and not to a
  // local, so it lasts as long as the owner keeps the likelihood.
  add("Choice", [owner, of, &layout](VectorView b) {
    return PredictedAlternatives(layout, of->RowProbabilities(b));
  });
  if (tree) {
    // Makes an output from one field of BranchValuesOfRows. A call walks the tree at the
    // parameters it is given and moves that one vector out of the temporary result, so no values
    // are shared between outputs.
    const auto part = [owner, of, tree](Vector BranchValuesOfRows::*member) {
      return [owner, of, tree, member](VectorView b) {
        return std::move(BranchValues(*of, *tree, b).*member);
      };
    };
    add("P(j|branch)", part(&BranchValuesOfRows::conditional));
    add("IV(branch)", part(&BranchValuesOfRows::inclusive));
    add("IV(limb)", part(&BranchValuesOfRows::limb));
    add("IV(trunk)", part(&BranchValuesOfRows::trunk));
  } else if (logit) {
    add("IV(branch)", [owner, of, &layout](VectorView b) {
      return InclusiveValues(layout, of->RowUtilities(b));
    });
  }
  return predictions;
}

// Without a reading the record carries the attributes themselves; with one it carries the terms
// from which ChoiceSituationPredictions forms them again out of the data, and the matrices stay
// empty. A model of a kind not tested for here gives nothing.
std::optional<StoredChoiceSituations> StoreSituations(const SituationLikelihood& likelihood,
                                                      const std::vector<size_t>& rows,
                                                      const ChoiceReading* reading,
                                                      std::span<const size_t> nest_columns) {
  const UtilityForm form = likelihood.form();
  const SituationModel& model = likelihood.model();
  const auto* tree = dynamic_cast<const NestedLogitSituations*>(&model);
  const auto* extreme_value = dynamic_cast<const ExtremeValueSituations*>(&model);
  const auto* generalized = dynamic_cast<const GeneralizedNestedLogitSituations*>(&model);
  const auto* probit = dynamic_cast<const ProbitSituations*>(&model);
  const bool logit = dynamic_cast<const LogitSituations*>(&model) ||
                     dynamic_cast<const EntropySituations*>(&model);
  if (!(logit || tree || extreme_value || generalized || probit)) return std::nullopt;
  const ChoiceLayout& layout = likelihood.data().layout;
  StoredChoiceSituations stored{
      .rows = rows,
      .alternatives = {layout.alternative.begin(), layout.alternative.end()},
      .alternative_count = layout.alternative_count,
      .attributes = reading ? Matrix() : likelihood.data().attributes,
      .random_regret = form == UtilityForm::RandomRegret};
  // An infinite bound means no bound and is left out; the reader sets one only from a value above
  // zero.
  if (stored.random_regret && std::isfinite(likelihood.data().largest_regret)) {
    stored.largest_regret = likelihood.data().largest_regret;
  }
  if (reading) stored.utilities = reading->terms;
  for (size_t s = 0; s < layout.situation_count(); ++s) stored.sizes.push_back(layout.present(s));
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    stored.individuals.push_back(layout.individuals[i].size());
  }
  // The indices of the terms are kept in either case, while their values are dropped when the
  // reading can form them again.
  if (form == UtilityForm::BoxCox) {
    const ChoiceData::BoxCoxTerms& terms = likelihood.data().box_cox;
    stored.box_cox =
        StoredBoxCoxTerms{.coefficients = terms.coefficient,
                          .lambdas = terms.lambda,
                          .alternatives = {terms.alternative.begin(), terms.alternative.end()},
                          .values = reading ? Matrix() : terms.values};
  }
  // The columns of the reading's values of each situation that the model reads, if it reads any.
  std::vector<size_t> columns;
  // In the reading's values of situations the terms of nests come first and the covariates after
  // them. With 3 nest terms, 2 scale covariates are columns 3 and 4, and a characteristic of the
  // generalised nests is column 3.
  const size_t covariates_from = reading ? reading->nest_term_count : 0;
  if (extreme_value) {
    stored.extreme_value =
        StoredExtremeValue{.nodes = extreme_value->rule().nodes,
                           .weights = extreme_value->rule().weights,
                           .largest_utility = extreme_value->largest_utility(),
                           .scale_covariates = extreme_value->scale_covariates()};
    for (size_t c = 0; c < extreme_value->scale_covariates().columns(); ++c) {
      columns.push_back(covariates_from + c);
    }
  }
  if (generalized) {
    const GeneralizedNestedLogitData& nests = generalized->nests();
    stored.generalized = StoredGeneralizedNests{
        .nest_count = nests.nest_count,
        .nests_of = nests.nests_of,
        .characteristic_values = nests.characteristic ? nests.characteristic_values : Vector{}};
    if (nests.characteristic) columns.push_back(covariates_from);
  }
  if (probit) {
    const std::optional<ProbitPanel>& panel = probit->panel();
    // Without a panel both flags are false, as the test of the optional stops before it is read.
    stored.probit = StoredProbit{.draws = probit->draws(),
                                 .dimensions = probit->dimensions(),
                                 .panel = panel.has_value(),
                                 .effects = panel && panel->effects,
                                 .autocorrelation = panel && panel->autocorrelation};
  }
  if (tree) {
    const NestedLogitData& nested = tree->tree();
    StoredChoiceTree& kept = stored.tree.emplace();
    for (const ChoiceNest& nest : nested.nests) {
      kept.nest_levels.push_back(static_cast<size_t>(nest.level));
      // Moved up by one so that 0 is free to mean no parent; TreeOfRecord takes the one off again.
      kept.nest_parents.push_back(nest.parent ? *nest.parent + 1 : 0);
      kept.nest_scales.push_back(nest.scale);
    }
    kept.branches = nested.branch;
    for (const NestAttribute& attribute : nested.attributes) {
      kept.attribute_nests.push_back(attribute.nest);
      kept.attribute_parameters.push_back(attribute.parameter);
      kept.attribute_of_scale.push_back(attribute.of_scale);
    }
    kept.attribute_values = nested.values;
    kept.parameter_count = nested.parameter_count;
    kept.form = static_cast<size_t>(nested.form);
    kept.nests_only = nested.nests_only;
    // The columns are used only when there is one for each attribute of the nests. Otherwise none
    // are listed, and the record keeps the values copied above.
    if (nest_columns.size() == nested.attributes.size()) {
      columns.assign(nest_columns.begin(), nest_columns.end());
    }
  }
  // Where the reading gives them, the values of each situation are read again from the data.
  if (!reading || columns.empty()) return stored;
  const StoredSituationValues& all = reading->situation_values;
  StoredSituationValues& values = stored.situation_values.emplace();
  values.first_rows = all.first_rows;
  for (const size_t c : columns) {
    // A column that the reading does not have gives up the whole attempt. The copied values are
    // still in the record at this point, so it stays usable without reading them again.
    if (c >= all.forms.size()) {
      stored.situation_values.reset();
      return stored;
    }
    values.forms.push_back(all.forms[c]);
    values.first.push_back(all.first[c]);
    values.second.push_back(all.second[c]);
    values.alternatives.push_back(all.alternatives[c]);
  }
  // The copies are cleared only now that every column has been found, so the record holds either
  // the values or the way to read them, and never loses both.
  if (stored.tree) stored.tree->attribute_values = {};
  if (stored.extreme_value) stored.extreme_value->scale_covariates = {};
  if (stored.generalized) stored.generalized->characteristic_values = {};
  return stored;
}

// Any mismatch in the record or in the inputs gives empty predictions and not an error. The checks
// go from the sizes to the parts that depend on them, and the model is built at the end.
Predictions ChoiceSituationPredictions(const ModelRecord& record, const SeriesList& inputs) {
  if (!record.situations) return {};
  const StoredChoiceSituations& stored = *record.situations;
  const std::optional<StoredUtilityTerms>& reading = stored.utilities;
  const size_t n = stored.rows.size();
  size_t total = 0;
  for (const size_t size : stored.sizes) total += size;
  const size_t alternatives = stored.alternative_count;
  // The alternatives are narrowed to 16 bits further down, hence the upper limit. Empty situations
  // are refused because the steps that look for a largest value read the first row of each
  // situation.
  if (n == 0 || total != n || alternatives > UINT16_MAX || stored.alternatives.size() != n ||
      (!reading && stored.attributes.rows() != n) ||
      std::ranges::count(stored.sizes, size_t{0}) > 0 ||
      !Below(stored.alternatives, alternatives)) {
    return {};
  }
  size_t individuals = 0;
  for (const size_t size : stored.individuals) individuals += size;
  // At most one of these four may be set. A record with none is rebuilt as a logit, which is also
  // how the entropy model that StoreSituations accepts comes back.
  const size_t models = static_cast<size_t>(stored.tree.has_value()) +
                        stored.extreme_value.has_value() + stored.generalized.has_value() +
                        stored.probit.has_value();
  if (models > 1 || std::ranges::count(stored.individuals, size_t{0}) > 0 ||
      (!stored.individuals.empty() && individuals != stored.sizes.size())) {
    return {};
  }
  if (const std::optional<StoredBoxCoxTerms>& terms = stored.box_cox) {
    const size_t count = terms->coefficients.size();
    // The terms refer to coefficients by number, so the range depends on where the attributes come
    // from: the reading's own count, or the columns that were kept.
    const size_t coefficients = reading ? reading->coefficient_count : stored.attributes.columns();
    const bool values_kept =
        !reading && terms->values.rows() == n && terms->values.columns() == count;
    // A reading has to flag as many of its entries as Box-Cox as the record has terms, since the
    // values read for them take the place of the kept matrix.
    const bool values_read =
        reading && std::ranges::count(reading->box_cox, true) == static_cast<std::ptrdiff_t>(count);
    if (stored.random_regret || terms->lambdas.size() != count ||
        terms->alternatives.size() != count || !(values_kept || values_read) ||
        !Below(terms->coefficients, coefficients) || !Below(terms->lambdas, coefficients) ||
        !Below(terms->alternatives, alternatives)) {
      return {};
    }
  }
  // Created on the heap before it is filled, so that the data has its final address when the model
  // and the likelihood are built from it.
  auto kept = std::make_shared<StoredModel>();
  ChoiceData& data = kept->data;
  // An empty list of individuals means that each situation stands alone, as an individual of one
  // situation.
  data.layout = {.situations = GroupLayout::OfSizes(stored.sizes),
                 .individuals = stored.individuals.empty()
                                    ? GroupLayout::Balanced(stored.sizes.size(), 1)
                                    : GroupLayout::OfSizes(stored.individuals),
                 .alternative_count = alternatives};
  for (const size_t j : stored.alternatives) {
    data.layout.alternative.push_back(static_cast<uint16_t>(j));
  }
  // The series of the inputs are of each row of the situations, and then of each situation's first
  // data row where the values of situations are read again.
  const std::optional<StoredSituationValues>& situation_values = stored.situation_values;
  // With 12 rows in 3 situations an input has 12 values, or 15 when the values of situations are
  // read again, the last 3 being those of the first data rows. A series of another length is
  // refused.
  const size_t input_rows = n + (situation_values ? stored.sizes.size() : 0);
  if (std::ranges::any_of(inputs, [&](const Series& x) { return x.size() != input_rows; }) ||
      (situation_values && !reading)) {
    return {};
  }
  std::optional<ReadAttributes> read;
  if (reading) {
    read = ReadAttributesAgain(*reading, data.layout, inputs);
    if (!read) return {};
    data.attributes = std::move(read->attributes);
  } else {
    data.attributes = stored.attributes;
  }
  if (stored.largest_regret > 0) data.largest_regret = stored.largest_regret;
  // The values of each situation that the model reads: read again, or as an older file keeps them.
  Matrix values;
  if (situation_values) {
    std::optional<Matrix> again =
        ReadSituationValuesAgain(*situation_values, data.layout, inputs, reading->missing);
    if (!again) return {};
    values = std::move(*again);
  } else if (stored.tree) {
    values = stored.tree->attribute_values;
  } else if (stored.extreme_value) {
    values = stored.extreme_value->scale_covariates;
  } else if (stored.generalized) {
    const Vector& characteristic = stored.generalized->characteristic_values;
    // A kept characteristic becomes a matrix of one column, and an absent one a matrix without
    // columns, which is how the later steps tell the two apart.
    values = Matrix(characteristic.size(), characteristic.empty() ? 0 : 1, characteristic);
  }
  // Values read again must have the shape that the model expects: a column for each attribute of
  // the nests, or one for a characteristic. The number of scale covariates is taken as it comes.
  const bool values_fit =
      !situation_values ||
      (stored.tree && values.columns() == stored.tree->attribute_nests.size()) ||
      stored.extreme_value || (stored.generalized && values.columns() == 1);
  if (!values_fit ||
      (stored.tree && !IsWholeTree(*stored.tree, values, alternatives, stored.sizes.size()))) {
    return {};
  }
  if (const std::optional<StoredBoxCoxTerms>& terms = stored.box_cox) {
    data.box_cox = {.coefficient = terms->coefficients,
                    .lambda = terms->lambdas,
                    .values = read ? std::move(read->box_cox) : terms->values};
    for (const size_t j : terms->alternatives) {
      data.box_cox.alternative.push_back(static_cast<uint16_t>(j));
    }
  }
  // Has to run before the branches below, which move the values into the model.
  if (!IsWholeModel(stored, data.layout, values)) return {};
  if (stored.tree) {
    kept->model = std::make_unique<NestedLogitSituations>(
        data, TreeOfRecord(*stored.tree, std::move(values)));
  } else if (const std::optional<StoredExtremeValue>& model = stored.extreme_value) {
    kept->model =
        std::make_unique<ExtremeValueSituations>(data, QuadratureRule{model->nodes, model->weights},
                                                 model->largest_utility, std::move(values));
  } else if (const std::optional<StoredGeneralizedNests>& model = stored.generalized) {
    const bool characteristic = values.columns() == 1;
    kept->model = std::make_unique<GeneralizedNestedLogitSituations>(
        data, GeneralizedNestedLogitData{
                  .nest_count = model->nest_count,
                  .nests_of = model->nests_of,
                  .characteristic = characteristic,
                  .characteristic_values =
                      characteristic ? Vector(values.elements().begin(), values.elements().end())
                                     : Vector{}});
  } else if (const std::optional<StoredProbit>& model = stored.probit) {
    const std::optional<ProbitPanel> panel =
        model->panel ? std::optional(ProbitPanel{model->effects, model->autocorrelation})
                     : std::nullopt;
    kept->model = std::make_unique<ProbitSituations>(data, model->draws, model->dimensions, panel);
  } else {
    kept->model = std::make_unique<LogitSituations>(data);
  }
  // The likelihood takes one unit for each situation. The row numbers are all 0, so the record
  // determines just how many there are.
  EstimationSample units;
  units.rows.resize(stored.sizes.size(), 0);
  // The two special forms cannot meet here, since a record with both Box-Cox terms and random
  // regret was turned away above.
  const UtilityForm form = stored.box_cox         ? UtilityForm::BoxCox
                           : stored.random_regret ? UtilityForm::RandomRegret
                                                  : UtilityForm::Linear;
  kept->likelihood.emplace(data, *kept->model, Units::Observations(units), form);
  Predictions predictions;
  // The shared pointer is passed as the owner, so the rebuilt data, model and likelihood live
  // until the last output that uses them is gone.
  predictions.situations = PredictSituations(kept, *kept->likelihood, stored.rows);
  return predictions;
}

}  // namespace rorode
