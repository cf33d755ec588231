#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "criteria/likelihood_sums.h"
#include "likelihoods/situations/nested_logit.h"
#include "numerics/linear_algebra.h"
#include "tarnex/latent_class_choice.h"
#include "tarnex/latent_class_mixed_logit.h"

namespace rorode {
namespace {

constexpr double kLargestIndex = 100;

// The logit of the class probabilities of an individual with characteristics z: the indexes
// are bounded, as the utilities are.
Vector PriorsOf(VectorView theta, VectorView z, size_t classes) {
  Vector shares(classes);
  for (size_t c = 0; c < classes; ++c) {
    shares[c] =
        std::clamp(Dot(theta.subspan(c * z.size(), z.size()), z), -kLargestIndex, kLargestIndex);
  }
  NormalizeLogTerms(shares);
  return shares;
}

// The ln L and the score of each unit of `units` in each class, from the tile functions of the
// class's model at the parameters of each class.
struct ClassTerms {
  std::vector<Vector> log_likelihoods;  // of each class, a term for each unit
  std::vector<Matrix> scores;           // of each class, a row for each parameter of its model
};

ClassTerms TermsOfClasses(const std::vector<TileFunction>& classes, Block units, size_t block) {
  const size_t n = units.size();
  const Vector ones(n, 1.0);
  Vector residual(n);
  ClassTerms terms;
  for (const TileFunction& fill : classes) {
    Vector& log_likelihood = terms.log_likelihoods.emplace_back(n);
    Matrix& scores = terms.scores.emplace_back(block, n);
    Tile tile{
        .units = units, .weights = ones, .log_likelihood = log_likelihood, .residual = residual};
    for (size_t j = 0; j < block; ++j) tile.scores.push_back(scores.row(j));
    fill(tile);
  }
  return terms;
}

// A class in which the individual's choices have no probability has no weight.
double JointTerm(double prior, double log_likelihood) {
  const double joint = std::log(prior) + log_likelihood;
  return std::isnan(joint) ? -std::numeric_limits<double>::infinity() : joint;
}

// The classes' models at b, each at its own block; the blocks live as long as the functions.
struct ClassFunctions {
  std::shared_ptr<const std::vector<Vector>> blocks;
  std::vector<TileFunction> fills;
};

ClassFunctions ClassFunctionsAt(const LatentClassMixedLogitLikelihood& likelihood, VectorView b) {
  const size_t block = likelihood.block();
  auto blocks = std::make_shared<std::vector<Vector>>();
  for (size_t c = 0; c < likelihood.classes(); ++c) {
    blocks->push_back(ToVector(b.subspan(c * block, block)));
  }
  ClassFunctions functions{.blocks = blocks};
  for (size_t c = 0; c < likelihood.classes(); ++c) {
    functions.fills.push_back(likelihood.of_class(c).At((*blocks)[c]));
  }
  return functions;
}

}  // namespace

LatentClassChoiceLikelihood::LatentClassChoiceLikelihood(const SituationLikelihood& utility,
                                                         const SituationLikelihood* regret,
                                                         Matrix membership,
                                                         ClassStructure structure, Vector held,
                                                         std::optional<size_t> held_at)
    : Likelihood(utility.units(), structure.classes * (utility.parameter_count() - held.size() +
                                                       membership.columns() + structure.scaled)),
      utility_(utility),
      regret_(regret ? regret : &utility),
      membership_(std::move(membership)),
      structure_(structure),
      held_(std::move(held)),
      coefficients_(utility.parameter_count() - held_.size()),
      held_at_(held_at.value_or(coefficients_)),
      own_(coefficients_ + structure.scaled) {
  // The model's own parameters that are coefficients of the attributes of its nests are tastes too.
  const size_t attributes = utility.data().attributes.columns();
  scaled_.assign(coefficients_, false);
  for (size_t k = 0; k < std::min(attributes, coefficients_); ++k) scaled_[k] = true;
  if (const auto* tree = dynamic_cast<const NestedLogitSituations*>(&utility.model())) {
    for (const NestAttribute& attribute : tree->tree().attributes) {
      const size_t k = attributes + attribute.parameter;
      if (!attribute.of_scale && k < held_at_) scaled_[k] = true;
    }
  }
  places_.first_theta = first_membership();
  for (size_t c = 0; c < classes(); ++c) {
    for (size_t k = 0; k < coefficients_; ++k) places_.parameters.push_back(c * coefficients_ + k);
    if (structure_.scaled) places_.parameters.push_back(first_scale() + c);
  }
}

Vector LatentClassChoiceLikelihood::ClassCoefficients(VectorView b, size_t c) const {
  Vector coefficients = ToVector(b.subspan(c * coefficients_, coefficients_));
  if (structure_.scaled) {
    const double scale = std::exp(b[first_scale() + c]);
    for (size_t k = 0; k < coefficients_; ++k) {
      if (scaled_[k]) coefficients[k] *= scale;
    }
  }
  return coefficients;
}

Vector LatentClassChoiceLikelihood::WithHeld(VectorView own) const {
  Vector parameters = ToVector(own);
  parameters.insert(parameters.begin() + static_cast<std::ptrdiff_t>(held_at_), held_.begin(),
                    held_.end());
  return parameters;
}

Vector LatentClassChoiceLikelihood::Priors(VectorView b, size_t individual) const {
  return PriorsAt(b, membership_.row(individual));
}

Vector LatentClassChoiceLikelihood::PriorsAt(VectorView b, VectorView z) const {
  return PriorsOf(b.subspan(first_membership(), classes() * characteristic_count()), z, classes());
}

Vector LatentClassChoiceLikelihood::Posterior(VectorView b, size_t individual) const {
  Unit unit{.number = individual, .score = Vector(parameter_count())};
  SituationLikelihood::Work work;
  Vector posterior;
  UnitLogLikelihood(b, unit, work, &posterior);
  return posterior;
}

TileFunction LatentClassChoiceLikelihood::At(VectorView b) const {
  // Each class's model bounds its own parameters: the inclusive values of a tree's, as the nested
  // logit does.
  for (size_t c = 0; c < classes(); ++c) of_class(c).Check(ModelParametersOf(b, c));
  return [this, b](Tile& tile) {
    SituationLikelihood::Work work;
    EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, work, nullptr); })(tile);
  };
}

// Each class's ln L, score and Hessian in its coefficients; with scales, in its coefficients
// and the logarithm of its scale s, by the chain rule from those in the scaled coefficients
// beta = s b: d/db = s g, d/d ln s = s b'g, and the second derivatives s^2 H, s g + s^2 H b and
// s b'g + s^2 b'H b, over the coefficients that the scale multiplies; of one that it does not
// (an inclusive value parameter), d/db = g and d2/db d ln s = (H beta).
double LatentClassChoiceLikelihood::UnitLogLikelihood(VectorView b, Unit& unit,
                                                      SituationLikelihood::Work& work,
                                                      Vector* posterior) const {
  const size_t k = coefficients_;
  const bool wants_second = !unit.hessian.packed().empty();
  const Vector priors = Priors(b, unit.number);
  ClassContributions terms{.joint = Vector(classes()),
                           .scores = Matrix(classes(), own_),
                           .hessians = std::vector<SymmetricMatrix>(wants_second ? classes() : 0,
                                                                    SymmetricMatrix(own_))};
  const size_t of_model = k + held_.size();
  Vector score(of_model);
  SymmetricMatrix hessian(wants_second ? of_model : 0);
  for (size_t c = 0; c < classes(); ++c) {
    const Vector beta = ModelParametersOf(b, c);
    std::ranges::fill(score, 0.0);
    std::ranges::fill(hessian.packed(), 0.0);
    const double log_likelihood = of_class(c).UnitLogLikelihood(
        unit.number, beta, score, wants_second ? &hessian : nullptr, work);
    terms.joint[c] = JointTerm(priors[c], log_likelihood);
    const double scale = structure_.scaled ? std::exp(b[first_scale() + c]) : 1.0;
    // The slope of each coefficient of the model in the class's own.
    const auto factor = [&](size_t a) { return scaled_[a] ? scale : 1.0; };
    double in_scale = 0;  // beta'g over the scaled coefficients
    // The class's own parameter a is the model's OfModel(a).
    const auto g = [&](size_t a) { return score[OfModel(a)]; };
    const auto x = [&](size_t a) { return beta[OfModel(a)]; };
    const auto h = [&](size_t r, size_t s) { return hessian(OfModel(r), OfModel(s)); };
    for (size_t a = 0; a < k; ++a) {
      terms.scores(c, a) = factor(a) * g(a);
      if (scaled_[a]) in_scale += x(a) * g(a);
    }
    if (structure_.scaled) terms.scores(c, k) = in_scale;
    if (!wants_second) continue;
    SymmetricMatrix& own = terms.hessians[c];
    for (size_t r = 0; r < k; ++r) {
      for (size_t s = 0; s <= r; ++s) own(r, s) = factor(r) * factor(s) * h(r, s);
    }
    if (!structure_.scaled) continue;
    // H beta over the scaled coefficients, = s H b there.
    Vector h_beta(k);
    for (size_t r = 0; r < k; ++r) {
      for (size_t s = 0; s < k; ++s) {
        if (scaled_[s]) h_beta[r] += h(r, s) * x(s);
      }
    }
    double curvature = in_scale;
    for (size_t r = 0; r < k; ++r) {
      own(k, r) = (scaled_[r] ? terms.scores(c, r) : 0.0) + factor(r) * h_beta[r];
      if (scaled_[r]) curvature += x(r) * h_beta[r];
    }
    own(k, k) = curvature;
  }
  const double log_likelihood =
      MixClasses(terms, priors, membership_.row(unit.number), places_, unit);
  if (posterior) *posterior = std::move(terms.joint);
  return log_likelihood;
}

LatentClassMixedLogitLikelihood::LatentClassMixedLogitLikelihood(
    std::shared_ptr<const Likelihood> within, Matrix membership, size_t classes,
    std::shared_ptr<const Likelihood> regret, size_t regret_classes)
    : Likelihood(within->units(), classes * (within->parameter_count() + membership.columns())),
      within_(std::move(within)),
      membership_(std::move(membership)),
      classes_(classes),
      regret_(std::move(regret)),
      regret_classes_(regret_ ? regret_classes : 0) {
  places_.first_theta = first_membership();
  for (size_t j = 0; j < first_membership(); ++j) places_.parameters.push_back(j);
}

Vector LatentClassMixedLogitLikelihood::Priors(VectorView b, size_t individual) const {
  return PriorsOf(b.subspan(first_membership(), classes_ * characteristic_count()),
                  membership_.row(individual), classes_);
}

TileFunction LatentClassMixedLogitLikelihood::At(VectorView b) const {
  return [this, b, classes = ClassFunctionsAt(*this, b)](Tile& tile) {
    const ClassTerms terms = TermsOfClasses(classes.fills, tile.units, block());
    Unit unit{.score = Vector(parameter_count())};
    ClassContributions mixed{.joint = Vector(classes_), .scores = Matrix(classes_, block())};
    for (size_t t = 0; t < tile.units.size(); ++t) {
      unit.number = tile.units.begin + t;
      std::ranges::fill(unit.score, 0.0);
      const Vector priors = Priors(b, unit.number);
      for (size_t c = 0; c < classes_; ++c) {
        mixed.joint[c] = JointTerm(priors[c], terms.log_likelihoods[c][t]);
        for (size_t k = 0; k < block(); ++k) mixed.scores(c, k) = terms.scores[c](k, t);
      }
      tile.log_likelihood[t] =
          MixClasses(mixed, priors, membership_.row(unit.number), places_, unit);
      tile.residual[t] = 0;
      for (size_t j = 0; j < unit.score.size(); ++j) tile.scores[j][t] = unit.score[j];
    }
  };
}

Matrix LatentClassMixedLogitLikelihood::Posteriors(VectorView b) const {
  constexpr size_t kUnitsAtOnce = 256;
  const size_t individuals = units().size();
  Matrix posterior(individuals, classes_);
  const ClassFunctions classes = ClassFunctionsAt(*this, b);
  for (size_t begin = 0; begin < individuals; begin += kUnitsAtOnce) {
    const Block units{begin, std::min(individuals, begin + kUnitsAtOnce)};
    const ClassTerms terms = TermsOfClasses(classes.fills, units, block());
    for (size_t i = units.begin; i < units.end; ++i) {
      const Vector priors = Priors(b, i);
      const std::span<double> row = posterior.row(i);
      for (size_t c = 0; c < classes_; ++c) {
        row[c] = JointTerm(priors[c], terms.log_likelihoods[c][i - begin]);
      }
      NormalizeLogTerms(row);
    }
  }
  return posterior;
}

}  // namespace rorode
