/*
 * Turns the estimates of a latent class choice model into values kept for individuals and for data
 * rows, and supplies the predictor's step to other situation values. ResultsOfIndividuals comes
 * first: its posterior matrix weights the class forms in PredictionsOfClassForms and is what
 * KeepClassProbabilities stores through KeepOfIndividuals. CheckedClassProbabilityNames and
 * KeptCoefficients check what the user listed before anything is stored under those names.
 * Throughout, the sample's layout nests rows in situations and situations in individuals, each as
 * a half-open block, and sample.rows takes a layout row to its row of the data.
 */
#include "tarnex/latent_class_choice_results.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/sample.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "likelihoods/situations/choice_situations.h"
#include "numerics/linear_algebra.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_results.h"
#include "tarnex/latent_class_choice_start.h"
#include "tarnex/nested_logit_fit.h"
namespace rorode {
namespace {

// The rows of the data of each individual's situations.
EstimationSample RowsOfIndividual(const ChoiceSample& sample, size_t individual) {
  const ChoiceLayout& layout = sample.data.layout;
  const Block situations = layout.individuals[individual];
  EstimationSample rows;
  // The situations of an individual are adjacent, and so are their rows, so one run from the first
  // situation's begin to the last one's end covers them. Situations with rows [9,12) and [12,15)
  // give layout rows 9 to 14. The individual must have at least one situation, since
  // situations.end - 1 is read.
  for (size_t r = layout.situations[situations.begin].begin;
       r < layout.situations[situations.end - 1].end; ++r) {
    rows.rows.push_back(sample.rows[r]);
  }
  return rows;
}
}  // namespace

// Computes each class's coefficients once, as they depend on b and not on the individual, then
// adds them up with the individual's posterior as weights. With posteriors 0.25 and 0.75 and class
// coefficients 2 and 4, the individual's coefficient is 0.5 + 3 = 3.5. The sums build on the
// coefficient matrix starting at zero.
IndividualResults ResultsOfIndividuals(const LatentClassChoiceLikelihood& likelihood, VectorView b,
                                       size_t individuals) {
  const size_t classes = likelihood.classes();
  const size_t k = likelihood.coefficient_count();
  IndividualResults results{.posterior = Matrix(individuals, classes),
                            .coefficients = Matrix(individuals, k)};
  std::vector<Vector> class_coefficients;
  for (size_t c = 0; c < classes; ++c) {
    class_coefficients.push_back(likelihood.ClassCoefficients(b, c));
  }
  for (size_t i = 0; i < individuals; ++i) {
    const Vector posterior = likelihood.Posterior(b, i);
    for (size_t c = 0; c < classes; ++c) {
      results.posterior(i, c) = posterior[c];
      for (size_t a = 0; a < k; ++a) {
        results.coefficients(i, a) += posterior[c] * class_coefficients[c][a];
      }
    }
  }
  return results;
}

// What ;Prob=, ;Utility=, ;IVB= and ;Cprob= keep of each row when some classes minimise regret, or
// the classes are trees: of each form of the classes, random utility and random regret, its own
// probability, utility and inclusive value at the mean of its classes' parameters over the
// individual's posterior, the two forms weighted by their posterior probabilities. Of one form
// alone, that form at the individual's posterior parameters; of a tree, with P(j|branch) and the
// inclusive value of the row's branch.
SituationPredictions PredictionsOfClassForms(const ChoiceSample& sample,
                                             const LatentClassChoiceLikelihood& likelihood,
                                             VectorView b, const IndividualResults& results,
                                             const std::vector<Matrix>& shifts) {
  // A utility is bounded before it is exponentiated.
  constexpr double kLargest = 100;
  const ChoiceLayout& layout = sample.data.layout;
  const size_t rows = layout.row_count();
  const size_t k = likelihood.coefficient_count();
  const size_t attributes = sample.data.attributes.columns();
  // The model of class 0 decides for all the classes whether they are handled as trees; a null
  // pointer here means that they are not.
  const auto* tree = dynamic_cast<const NestedLogitSituations*>(&likelihood.of_class(0).model());
  Vector probability(rows);
  Vector utility(rows);
  Vector inclusive(rows);
  Vector conditional(tree ? rows : 0);
  Vector at(k);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    for (const bool regret : {false, true}) {
      double weight = 0;
      std::ranges::fill(at, 0.0);
      const SituationLikelihood* form = nullptr;
      for (size_t c = 0; c < likelihood.classes(); ++c) {
        if (likelihood.is_regret_class(c) != regret) continue;
        form = &likelihood.of_class(c);
        const double tau = results.posterior(i, c);
        weight += tau;
        Vector own = likelihood.ClassCoefficients(b, c);
        // The individual's shift goes in before the weighting, so that the mean is taken over the
        // shifted coefficients of each class.
        if (!shifts.empty()) AddScaled(own, 1.0, shifts[c].row(i));
        AddScaled(at, tau, own);
      }
      // Skips a form that no class has, or whose classes have no posterior weight for this
      // individual; the negated test also catches a NaN weight. Without it the next line could
      // divide by zero.
      if (!form || !(weight > 0)) continue;
      // Turns the weighted sum into a mean over this form's classes alone: posteriors 0.2 and 0.3
      // make weight 0.5, so the classes count 0.4 and 0.6.
      Scale(at, 1 / weight);
      for (size_t s = layout.individuals[i].begin; s < layout.individuals[i].end; ++s) {
        const Block own = layout.situations[s];
        const Vector parameters = likelihood.WithHeld(at);
        Vector u = form->SituationUtilities(s, parameters);
        // The bounded values are also the ones that U(j) keeps, so a utility of 130 is kept as 100
        // before the weighting.
        for (double& value : u) value = std::clamp(value, -kLargest, kLargest);
        Vector p(own.size());
        // The model takes only the parameters that follow the attribute coefficients, hence the
        // subspan past the first `attributes` entries.
        const SituationPoint point{.situation = s,
                                   .rows = own,
                                   .situations = {s, s + 1},
                                   .utility = u,
                                   .parameters = VectorView(parameters).subspan(attributes)};
        form->model().Probabilities(point, p);
        Vector branch(own.size());
        if (tree) {
          Vector within(own.size());
          Vector limb(own.size());
          Vector trunk(own.size());
          tree->BranchValues(
              point, {.conditional = within, .branch = branch, .limb = limb, .trunk = trunk});
          for (size_t r = own.begin; r < own.end; ++r) {
            conditional[r] += weight * within[r - own.begin];
          }
        } else {
          // The log of the sum of exponentials, with the largest utility taken out so that the
          // largest term is exp(0) = 1. Two utilities of 1 give 1 + log(2), about 1.693. Every row
          // of the situation receives this same value.
          const double largest = std::ranges::max(u);
          double sum = 0;
          for (const double value : u) sum += std::exp(value - largest);
          std::ranges::fill(branch, largest + std::log(sum));
        }
        for (size_t r = own.begin; r < own.end; ++r) {
          // Adds rather than assigns, because the other form may contribute to the same row:
          // weights 0.6 and 0.4 with probabilities 0.5 and 0.25 give 0.3 + 0.1 = 0.4.
          probability[r] += weight * p[r - own.begin];
          utility[r] += weight * u[r - own.begin];
          inclusive[r] += weight * branch[r - own.begin];
        }
      }
    }
  }
  SituationPredictions predictions{.rows = sample.rows};
  const auto add = [&](std::string name, Vector values) {
    // Each output holds its own finished values and ignores the argument it is called with, so a
    // later call returns what was computed here.
    predictions.outputs.push_back(
        {std::move(name), [values = std::move(values)](VectorView) { return values; }});
  };
  // Must come before the probabilities are moved into their output, which leaves nothing to
  // predict from.
  Vector choice = PredictedAlternatives(layout, probability);
  add("P(j)", std::move(probability));
  add("U(j)", std::move(utility));
  add("Choice", std::move(choice));
  add("IV(branch)", std::move(inclusive));
  if (tree) add("P(j|branch)", std::move(conditional));
  return predictions;
}

// Stores one value of each individual on all the rows of its situations, 0 on the other rows of
// the sample and missing on those of the situations skipped.
void KeepOfIndividuals(Engine& engine, const ChoiceSample& sample, VariableId variable,
                       const std::function<double(size_t)>& value) {
  // Clearing comes first, as it covers the whole sample; the store below then overwrites just the
  // rows gathered from the individuals.
  ClearKeptVariable(engine, sample, variable);
  EstimationSample rows;
  Vector values;
  for (size_t i = 0; i < sample.data.layout.individuals.size(); ++i) {
    const EstimationSample own = RowsOfIndividual(sample, i);
    rows.rows.insert(rows.rows.end(), own.rows.begin(), own.rows.end());
    // Growing the vector fills only the new entries, so earlier individuals keep theirs: going
    // from 6 to 10 rows writes value(i) four times.
    values.resize(rows.rows.size(), value(i));
  }
  StoreSeries(engine, rows, variable, values);
}

// ;Classp=names: the posterior probability of each class, and the most likely class after them;
// one name takes the most likely class alone.
void KeepClassProbabilities(Engine& engine, const TermList& names, const ChoiceSample& sample,
                            const IndividualResults& results) {
  const size_t classes = results.posterior.columns();
  const auto most_likely = [&](size_t i) {
    const VectorView p = results.posterior.row(i);
    // Classes are numbered from 1 here. In a tie the first class wins: posteriors 0.4, 0.4 and 0.2
    // give 1.
    return static_cast<double>(std::ranges::max_element(p) - p.begin() + 1);
  };
  for (size_t v = 0; v < names.size(); ++v) {
    const VariableId variable = names[v].variable;
    // With three classes and four names, names 0 to 2 take the posteriors and name 3 the most
    // likely class. More than classes + 1 names would read past the posterior's columns;
    // CheckedClassProbabilityNames rules that out.
    if (names.size() == 1 || v == classes) {
      KeepOfIndividuals(engine, sample, variable, most_likely);
    } else {
      KeepOfIndividuals(engine, sample, variable,
                        [&](size_t i) { return results.posterior(i, v); });
    }
  }
}

// ;Classp=names: as many as the classes, one more, or one; ONE is none of them.
TermList CheckedClassProbabilityNames(Engine& engine, const ModelOptions& options, size_t classes) {
  TermList names = options.mixture->probability_variables;
  if (names.empty()) return names;
  if (names.size() != classes && names.size() != classes + 1 && names.size() != 1) {
    ReportNumberedMessage(engine, Message::ChoiceClassProbabilityList,
                          "Wrong number of variables given in ;CLASSP=list.");
    // An empty list makes KeepClassProbabilities store nothing, so a wrong list costs the saved
    // variables and not the estimates.
    return {};
  }
  bool one = false;
  // Goes through the whole list, so each ONE in it gets its message; a single one is enough to
  // drop all the names.
  for (const Term& term : names) {
    if (term.is_one()) {
      ReportNumberedMessage(engine, Message::ChoiceClassProbabilityList,
                            ";CLASSP=list contains ONE. Cannot save P(j|i) in ONE.");
      one = true;
    }
  }
  return one ? TermList{} : names;
}

// ;Par=names(coefficients): which coefficient each variable receives; without the list, the
// first ones in order.
std::vector<size_t> KeptCoefficients(Engine& engine, const ModelOptions& options,
                                     const UtilitySpecification& utilities) {
  const MixtureOptions& mixture = *options.mixture;
  const size_t count = mixture.parameter_variables.size();
  std::vector<size_t> kept;
  if (!mixture.kept_parameters) {
    // May return fewer entries than there are variables: five variables and three coefficients
    // give 0, 1, 2.
    for (size_t k = 0; k < std::min(count, utilities.coefficients.size()); ++k) kept.push_back(k);
    return kept;
  }
  constexpr size_t kLongestList = 301;
  const std::string& text = *mixture.kept_parameters;
  const size_t close = text.find(')');
  // The text must open with a parenthesis and close within the limit, which leaves at most 300
  // characters between the two. What follows the first closing parenthesis is not read.
  if (text.empty() || text.front() != '(' || close == std::string::npos || close > kLongestList) {
    Fail(engine, Message::ChoiceKeptParameterList, ";PAR=namelist(lclist). Error in lclist.");
  }
  // For "(price, time)" the closing parenthesis is at 12, so 11 characters are split into "price"
  // and " time"; the blank is trimmed in the comparison.
  for (const std::string_view name : Split(std::string_view(text).substr(1, close - 1), ',')) {
    // Case does not matter, and of equal labels the first is taken. A name given twice is accepted
    // and yields the same index twice.
    const auto found = std::ranges::find_if(utilities.coefficients, [&](const auto& c) {
      return UpperCaseText(c.label) == UpperCaseText(Trim(name));
    });
    if (found == utilities.coefficients.end()) {
      Fail(engine, Message::ChoiceKeptParameterList,
           ";PAR=namelist(lclist). Unknown name in lclist");
    }
    kept.push_back(static_cast<size_t>(found - utilities.coefficients.begin()));
  }
  // Checked after the names, so an unknown name is reported ahead of a wrong length.
  if (kept.size() != count) {
    Fail(engine, Message::ChoiceKeptParameterList,
         ";PAR=namelist(lclist).Lists must be same length.");
  }
  return kept;
}
std::shared_ptr<const ChoicePredictor> LatentClassPredictor::WithSituationValues(
    const SituationValues& values) const {
  const ChoiceLayout& layout = sample_.data.layout;
  const size_t count = likelihood_.characteristic_count() - 1;
  // Row probabilities that were given without a way to rebuild them at other covariates cannot
  // follow the change, so there is no predictor to return. The covariates also need a row for each
  // situation and at least `count` columns.
  if ((of_individuals_ && !of_individuals_at_) ||
      values.covariates.rows() != layout.situation_count() || values.covariates.columns() < count) {
    return nullptr;
  }
  // The new predictor refers to the same sample and likelihood, which must outlive it as well.
  auto changed = std::make_shared<LatentClassPredictor>(sample_, likelihood_,
                                                        ClassRowProbabilities{}, nest_columns_);
  // Once this is set, Posteriors takes its priors from these characteristics instead of those of
  // the fit.
  changed->membership_ = CharacteristicsOfIndividuals(layout, values.covariates, count);
  if (of_individuals_) {
    changed->of_individuals_ = of_individuals_at_(values.covariates);
    // Handed on so that the changed predictor can itself be moved to further values.
    changed->of_individuals_at_ = of_individuals_at_;
  }
  // At the nests of the fit the list stays empty, and ClassProbabilities then uses the
  // likelihood's own classes. Otherwise it needs an entry for every class, in class order, because
  // it is indexed by class; one class that cannot follow therefore ends the whole change.
  if (!(values.nests == sample_.nest_values)) {
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      std::shared_ptr<const ChoicePredictor> of_class =
          SituationPredictor(likelihood_.of_class(c), nest_columns_).WithSituationValues(values);
      if (!of_class) return nullptr;
      changed->changed_classes_.push_back(std::move(of_class));
    }
  }
  return changed;
}

}  // namespace rorode
