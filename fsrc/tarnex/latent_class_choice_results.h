// What the latent class logit keeps at its estimates: the posterior class probabilities and the
// coefficients of each individual, the predictions of each row, and the predictor of the steps
// after the fit.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/term.h"
#include "estimation/fitted_model.h"
#include "numerics/matrix.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_sample.h"
#include "tarnex/latent_class_choice.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What is kept of each individual at the estimates: the posterior class probabilities and the
// coefficients that they weight, and what follows of each situation at those coefficients.
struct IndividualResults {
  Matrix posterior;     // an individual a row
  Matrix coefficients;  // sum over c of P(c | i) b(c)
};

IndividualResults ResultsOfIndividuals(const LatentClassChoiceLikelihood& likelihood, VectorView b,
                                       size_t individuals);

// What ;Prob=, ;Utility=, ;IVB= and ;Cprob= keep of each row when some classes minimise regret, or
// the classes are trees: of each form of the classes, random utility and random regret, its own
// probability, utility and inclusive value at the mean of its classes' parameters over the
// individual's posterior, the two forms weighted by their posterior probabilities. Of one form
// alone, that form at the individual's posterior parameters; of a tree, with P(j|branch) and the
// inclusive value of the row's branch. `shifts`, where not empty, holds of each class the shifts of
// its coefficients of each individual, a row each (the shifts of the means of random parameters).
SituationPredictions PredictionsOfClassForms(const ChoiceSample& sample,
                                             const LatentClassChoiceLikelihood& likelihood,
                                             VectorView b, const IndividualResults& results,
                                             const std::vector<Matrix>& shifts = {});

// What the steps after the fit take of the latent class logit: the probabilities of each situation
// are those of the classes, weighted by the posterior probabilities of the classes given the
// choice observed in that situation. An effect holds the posterior of the data as observed: the
// change moves the probabilities within each class. A scenario takes the posterior at its changed
// attributes, the probability of the observed choice of each class being that of the scenario.
class LatentClassPredictor : public ChoicePredictor {
 public:
  // The probability of each row of `data` in each class at b, where the classes' coefficients
  // differ over the individuals.
  using ClassRowProbabilities =
      std::function<std::vector<Vector>(const ChoiceData& data, VectorView b)>;

  // Those at the values of the situations `covariates` (as ChoiceSample::situation_covariates).
  using ClassRowProbabilitiesAt = std::function<ClassRowProbabilities(const Matrix& covariates)>;

  // `nest_columns` are those of the classes' trees, as SituationPredictor takes them.
  LatentClassPredictor(const ChoiceSample& sample, const LatentClassChoiceLikelihood& likelihood,
                       ClassRowProbabilities of_individuals = {},
                       std::vector<size_t> nest_columns = {})
      : sample_(sample),
        likelihood_(likelihood),
        of_individuals_(std::move(of_individuals)),
        nest_columns_(std::move(nest_columns)) {}
  LatentClassPredictor(const ChoiceSample& sample, const LatentClassChoiceLikelihood& likelihood,
                       ClassRowProbabilitiesAt of_individuals_at)
      : sample_(sample),
        likelihood_(likelihood),
        of_individuals_(of_individuals_at(sample.situation_covariates)),
        of_individuals_at_(std::move(of_individuals_at)) {}

  Vector RowProbabilities(const ChoiceData& data, VectorView b) const override {
    return Mixture(data.layout, ClassProbabilities(data, b), ObservedPosteriors(b));
  }

  // Among fewer alternatives, the probabilities of each class among them; a choice outside them
  // tells nothing of the class, whose probability is then the prior.
  Vector ScenarioProbabilities(const ChoiceData& data, VectorView b,
                               const std::vector<bool>& listed) const override {
    const std::span<const double> amounts = AmountsOf(data.responses);
    const bool all = std::ranges::find(listed, false) == listed.end();
    // At the data as observed, and of the responses that have no amounts, the fit's posterior.
    if ((all && &data == &sample_.data) || amounts.empty()) return RowProbabilities(data, b);
    std::vector<Vector> of_class = ClassProbabilities(data, b);
    const ChoiceLayout& layout = data.layout;
    if (!all) {
      for (Vector& p : of_class) {
        for (size_t s = 0; s < layout.situation_count(); ++s) {
          const Block rows = layout.situations[s];
          double sum = 0;
          for (size_t r = rows.begin; r < rows.end; ++r) {
            if (!listed[layout.alternative[r]]) p[r] = 0;
            sum += p[r];
          }
          if (!(sum > 0)) continue;
          for (size_t r = rows.begin; r < rows.end; ++r) p[r] /= sum;
        }
      }
    }
    Matrix log_terms(layout.situation_count(), of_class.size());
    for (size_t c = 0; c < of_class.size(); ++c) {
      for (size_t s = 0; s < layout.situation_count(); ++s) {
        double term = 0;
        const Block rows = layout.situations[s];
        for (size_t r = rows.begin; r < rows.end; ++r) {
          if (amounts[r] > 0) term += amounts[r] * std::log(of_class[c][r]);
        }
        log_terms(s, c) = term;
      }
    }
    return Mixture(layout, of_class, Posteriors(layout, std::move(log_terms), b));
  }

  // At other characteristics of the individuals, those that the class probabilities read, and at
  // other values of the nests of the classes' trees (their attributes and the covariates of their
  // scales); none where the classes' own coefficients are of the individuals and do not follow
  // those values.
  std::shared_ptr<const ChoicePredictor> WithSituationValues(
      const SituationValues& values) const override;

  // Of logit classes, the probabilities among fewer alternatives are those among all made to add
  // up to 1; the regrets and the nests depend on every alternative present.
  bool TakesListedAlternatives() const override {
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      if (likelihood_.is_regret_class(c) ||
          dynamic_cast<const NestedLogitSituations*>(&likelihood_.of_class(c).model())) {
        return false;
      }
    }
    return true;
  }

 private:
  // The probability of each row of `data` in each class.
  std::vector<Vector> ClassProbabilities(const ChoiceData& data, VectorView b) const {
    if (of_individuals_) return of_individuals_(data, b);
    std::vector<Vector> of_class;
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      const Vector own = likelihood_.ModelParametersOf(b, c);
      of_class.push_back(
          changed_classes_.empty()
              ? SituationPredictor(likelihood_.of_class(c)).RowProbabilities(data, own)
              : changed_classes_[c]->RowProbabilities(data, own));
    }
    return of_class;
  }

  static Vector Mixture(const ChoiceLayout& layout, const std::vector<Vector>& of_class,
                        const Matrix& posterior) {
    Vector probabilities(layout.row_count());
    for (size_t c = 0; c < of_class.size(); ++c) {
      for (size_t s = 0; s < layout.situation_count(); ++s) {
        const Block rows = layout.situations[s];
        for (size_t r = rows.begin; r < rows.end; ++r) {
          probabilities[r] += posterior(s, c) * of_class[c][r];
        }
      }
    }
    return probabilities;
  }

  // Of each situation of the sample, P(c | its choice) = pi(c) P(choice | c) / sum over classes.
  Matrix ObservedPosteriors(VectorView b) const {
    const ChoiceLayout& layout = sample_.data.layout;
    Matrix log_terms(layout.situation_count(), likelihood_.classes());
    const std::span<const double> amounts = AmountsOf(sample_.data.responses);
    if (of_individuals_ && !amounts.empty()) {
      const std::vector<Vector> of_class = of_individuals_(sample_.data, b);
      for (size_t c = 0; c < of_class.size(); ++c) {
        for (size_t s = 0; s < layout.situation_count(); ++s) {
          double term = 0;
          const Block rows = layout.situations[s];
          for (size_t r = rows.begin; r < rows.end; ++r) {
            if (amounts[r] > 0) term += amounts[r] * std::log(of_class[c][r]);
          }
          log_terms(s, c) = term;
        }
      }
      return Posteriors(layout, std::move(log_terms), b);
    }
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      const Vector log_likelihoods =
          likelihood_.of_class(c).SituationLogLikelihoods(likelihood_.ModelParametersOf(b, c));
      for (size_t s = 0; s < layout.situation_count(); ++s) log_terms(s, c) = log_likelihoods[s];
    }
    return Posteriors(layout, std::move(log_terms), b);
  }

  // The posterior of each situation from the log probability of its choice in each class.
  Matrix Posteriors(const ChoiceLayout& layout, Matrix posterior, VectorView b) const {
    // The probability of a choice is taken to be at least this.
    const double kLeastLogProbability = std::log(1e-300);
    const size_t classes = likelihood_.classes();
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      for (size_t c = 0; c < classes; ++c) {
        const double term = posterior(s, c);
        posterior(s, c) =
            std::isnan(term) ? kLeastLogProbability : std::max(term, kLeastLogProbability);
      }
    }
    for (size_t i = 0; i < layout.individuals.size(); ++i) {
      const Vector priors =
          membership_ ? likelihood_.PriorsAt(b, membership_->row(i)) : likelihood_.Priors(b, i);
      for (size_t s = layout.individuals[i].begin; s < layout.individuals[i].end; ++s) {
        const std::span<double> terms = posterior.row(s);
        for (size_t c = 0; c < classes; ++c) terms[c] += std::log(priors[c]);
        NormalizeLogTerms(terms);
      }
    }
    return posterior;
  }

  const ChoiceSample& sample_;
  const LatentClassChoiceLikelihood& likelihood_;
  ClassRowProbabilities of_individuals_;
  ClassRowProbabilitiesAt of_individuals_at_;
  std::vector<size_t> nest_columns_;
  // The characteristics of each individual where they are not those of the fit.
  std::optional<Matrix> membership_;
  // Of each class, its model at values of the nests that are not those of the fit.
  std::vector<std::shared_ptr<const ChoicePredictor>> changed_classes_;
};

// Stores one value of each individual on all the rows of its situations, 0 on the other rows of
// the sample and missing on those of the situations skipped.
void KeepOfIndividuals(Engine& engine, const ChoiceSample& sample, VariableId variable,
                       const std::function<double(size_t)>& value);

// ;Classp=names: the posterior probability of each class, and the most likely class after them;
// one name takes the most likely class alone.
void KeepClassProbabilities(Engine& engine, const TermList& names, const ChoiceSample& sample,
                            const IndividualResults& results);

// ;Classp=names: as many as the classes, one more, or one; ONE is none of them.
TermList CheckedClassProbabilityNames(Engine& engine, const ModelOptions& options, size_t classes);

// ;Par=names(coefficients): which coefficient each variable receives; without the list, the
// first ones in order.
std::vector<size_t> KeptCoefficients(Engine& engine, const ModelOptions& options,
                                     const UtilitySpecification& utilities);

}  // namespace rorode
