/*
 * Computes the log likelihood and score of a Poisson panel whose groups each belong to one of
 * several latent classes. At turns the prior weights into probabilities once and shares them among
 * the groups; a group then sums its observations' log probabilities class by class, mixes the
 * classes by their priors and weights each class's score by its posterior. Posterior reruns that
 * pass for one group and reads the class probabilities back out of the score.
 */
#include "likelihoods/counts/support_point_likelihood.h"

#include "criteria/mixed_likelihood.h"
#include "likelihoods/counts/count_laws.h"

namespace rorode {
namespace {

// With its derivatives in the index of the mean and in that of the split.
Dual<2> LogProbability(const SupportPointModel& model, VectorView b, size_t i, size_t c) {
  const Dual<2> poisson = LogPoisson(model.y[i], Dual<2>::Variable(model.LogMean(b, i, c), 0));
  if (model.split.empty()) return poisson;
  const double split = IndexOf(model.split, b.subspan(model.first_of_split()), i);
  // The minus sign is applied after the variable is made, so first[1] is already the derivative in
  // the split's own index and the score needs no change of sign.
  return WithExtraZeros(model.y[i], poisson, model.link, -Dual<2>::Variable(split, 1));
}

void AddObservation(std::span<double> score, double slope, const SeriesList& x, size_t i) {
  for (size_t j = 0; j < x.size(); ++j) score[j] += slope * x[j][i];
}

}  // namespace

double SupportPointModel::LogMean(VectorView b, size_t i, size_t c) const {
  return IndexOf(common, b, i) + IndexOf(specific, b.subspan(first_of_class(c)), i) +
         (log_exposure.empty() ? 0 : log_exposure[i]);
}

Vector SupportPointModel::Priors(VectorView b) const {
  // Adding a constant to all the stored logarithms changes nothing: 0 and ln 3 give 0.25 and 0.75,
  // as do 1 and 1 + ln 3.
  Vector priors = ToVector(b.subspan(first_prior(), classes));
  NormalizeLogTerms(priors);
  return priors;
}

SupportPointLikelihood::SupportPointLikelihood(const EstimationSample& sample,
                                               SupportPointModel model)
    : Likelihood(Units::Groups(sample), model.first_of_split() + model.split.size()),
      model_(std::move(model)) {}

TileFunction SupportPointLikelihood::At(VectorView b) const {
  return EachUnit([this, b, priors = model_.Priors(b)](Unit& group) {
    return GroupLogLikelihood(b, priors, group);
  });
}

// The score is the mean, over the posterior of the classes, of the score given the class.
double SupportPointLikelihood::GroupLogLikelihood(VectorView b, VectorView priors,
                                                  Unit& group) const {
  const Block rows = units().observations(group.number);
  Vector posterior(model_.classes);
  Matrix scores(model_.classes, b.size());
  for (size_t c = 0; c < model_.classes; ++c) {
    const std::span<double> score = scores.row(c);
    posterior[c] = std::log(priors[c]);
    for (size_t i = rows.begin; i < rows.end; ++i) {
      const Dual<2> term = LogProbability(model_, b, i, c);
      posterior[c] += term.value;
      AddObservation(score, term.first[0], model_.common, i);
      AddObservation(score.subspan(model_.first_of_class(c)), term.first[0], model_.specific, i);
      AddObservation(score.subspan(model_.first_of_split()), term.first[1], model_.split, i);
    }
  }
  const double log_likelihood = NormalizeLogTerms(posterior);
  for (size_t c = 0; c < model_.classes; ++c) {
    // A class whose posterior is 0 is left out, since its score may not be finite and 0 times
    // infinity would spoil the sum.
    if (posterior[c] > 0) AddScaled(group.score, posterior[c], scores.row(c));
    // These entries sum to 0 over the classes: posteriors 0.6 and 0.4 with priors 0.25 and 0.75
    // give 0.35 and -0.35.
    group.score[model_.first_prior() + c] = posterior[c] - priors[c];
  }
  return log_likelihood;
}

// The score of a class's prior is its posterior less its prior probability.
Vector SupportPointLikelihood::Posterior(VectorView b, size_t group) const {
  const Vector priors = model_.Priors(b);
  Unit unit{.number = group, .score = Vector(b.size())};
  GroupLogLikelihood(b, priors, unit);
  return priors + VectorView(unit.score).subspan(model_.first_prior(), model_.classes);
}

double SupportPointLikelihood::Probability(VectorView b, size_t observation, size_t c) const {
  return std::exp(LogProbability(model_, b, observation, c).value);
}

}  // namespace rorode
