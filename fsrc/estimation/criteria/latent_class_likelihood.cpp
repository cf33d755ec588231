/*
 * Evaluates a mixture of models one unit at a time. At spreads the parameters into a vector for
 * each class, and UnitLogLikelihood then computes the unit's priors, runs each class's model over
 * the unit's rows and hands the terms to MixClasses. That turns them into the log-likelihood,
 * score and Hessian, and leaves the posterior probabilities in place of the joint terms. Posterior
 * takes the same path for a single unit and keeps those probabilities.
 */
#include "criteria/latent_class_likelihood.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numerics/linear_algebra.h"

namespace rorode {

// All the classes point to one model and differ only in their parameters.
LatentClassLikelihood::LatentClassLikelihood(const EstimationSample& sample,
                                             std::shared_ptr<const UnitModel> model, size_t classes,
                                             SeriesList class_variables, ClassLayout layout)
    : LatentClassLikelihood(sample, std::vector(classes, std::move(model)),
                            std::move(class_variables), layout) {}

LatentClassLikelihood::LatentClassLikelihood(
    const EstimationSample& sample, std::vector<std::shared_ptr<const UnitModel>> class_models,
    SeriesList class_variables, ClassLayout layout)
    : Likelihood(Units::Groups(sample),
                 [&] {
                   // Two classes of a model with 5 parameters, 1 leading and 1 trailing, and 2
                   // class variables have 2 + 2 * (3 + 2) = 12 parameters. There must be at least
                   // one model, as the first gives the count.
                   const size_t classes = class_models.size();
                   const size_t count = ParameterCount(class_models.front()->indexes());
                   // The counts are unsigned, so count - shared would wrap around without this
                   // check.
                   if (layout.leading + layout.trailing > count) {
                     throw std::invalid_argument("The classes share more parameters than exist");
                   }
                   const size_t shared = layout.leading + layout.trailing;
                   return shared + classes * (count - shared + class_variables.size());
                 }()),
      models_(std::move(class_models)),
      classes_(models_.size()),
      layout_(layout),
      model_parameters_(ParameterCount(models_.front()->indexes())),
      block_(model_parameters_ - layout.leading - layout.trailing),
      class_variables_(std::move(class_variables)) {
  places_.first_theta = first_class_coefficient();
  for (size_t j = 0; j < classes_; ++j) {
    // Place uses one parameter count and one block size for all the classes.
    if (ParameterCount(models_[j]->indexes()) != model_parameters_) {
      throw std::invalid_argument("The models of the classes have other parameters");
    }
    for (size_t k = 0; k < model_parameters_; ++k) places_.parameters.push_back(Place(j, k));
  }
}

bool LatentClassLikelihood::has_hessian() const {
  return std::ranges::all_of(models_, [](const auto& model) { return model->has_hessian(); });
}

LatentClassLikelihood::Workspaces LatentClassLikelihood::MakeWorkspaces() const {
  Workspaces workspaces;
  for (const auto& model : models_) workspaces.push_back(model->MakeWorkspace());
  return workspaces;
}

// In the example of 12 parameters above, the leading one stands at 0, the classes' blocks at 1 to
// 3 and 4 to 6, theta at 7 to 10 and the trailing one at 11.
size_t LatentClassLikelihood::Place(size_t j, size_t k) const {
  if (k < layout_.leading) return k;
  if (k < layout_.leading + block_) return first_of_class(j) + (k - layout_.leading);
  return first_class_coefficient() + classes_ * class_variables_.size() +
         (k - layout_.leading - block_);
}

Vector LatentClassLikelihood::ClassParameters(VectorView b, size_t j) const {
  Vector parameters(model_parameters_);
  for (size_t k = 0; k < model_parameters_; ++k) parameters[k] = b[Place(j, k)];
  return parameters;
}

TileFunction LatentClassLikelihood::At(VectorView b) const {
  std::vector<Vector> class_parameters;
  for (size_t j = 0; j < classes_; ++j) {
    class_parameters.push_back(ClassParameters(b, j));
    models_[j]->Check(class_parameters.back());
  }
  // The class parameters move into the function, but b stays a view, so its storage must live as
  // long as the function.
  return [this, b, class_parameters = std::move(class_parameters)](Tile& tile) {
    // Made anew in each call, so that no two tiles share a workspace.
    const Workspaces workspaces = MakeWorkspaces();
    EachUnit([&](Unit& unit) {
      return UnitLogLikelihood(b, class_parameters, unit, workspaces, nullptr);
    })(tile);
  };
}

LatentClassLikelihood::UnitPriors LatentClassLikelihood::PriorsAt(VectorView b,
                                                                  size_t first_row) const {
  const VectorView theta = b.subspan(first_class_coefficient());
  constexpr double kLargestIndex = 30;
  UnitPriors priors{
      .shares = Vector(classes_), .logs = Vector(classes_), .held = std::vector<bool>(classes_)};
  for (size_t j = 0; j < classes_; ++j) {
    double& index = priors.shares[j];
    for (size_t v = 0; v < class_variables_.size(); ++v) {
      index += theta[j * class_variables_.size() + v] * class_variables_[v][first_row];
    }
    // Marked before the clamp, which would hide it: an index of 45 enters as 30 and is held.
    priors.held[j] = std::abs(index) > kLargestIndex;
    index = std::clamp(index, -kLargestIndex, kLargestIndex);
  }
  // Turns the indexes into shares in place. Finite indexes now differ by 60 at most, so each share
  // stays above zero and its logarithm is finite.
  NormalizeLogTerms(priors.shares);
  for (size_t j = 0; j < classes_; ++j) priors.logs[j] = std::log(priors.shares[j]);
  return priors;
}

Vector LatentClassLikelihood::Priors(VectorView b, size_t unit) const {
  return PriorsAt(b, units().observations(unit).begin).shares;
}

Vector LatentClassLikelihood::Posterior(VectorView b, size_t number) const {
  std::vector<Vector> class_parameters;
  for (size_t j = 0; j < classes_; ++j) class_parameters.push_back(ClassParameters(b, j));
  // The score needs its full size because MixClasses writes to it; the Hessian stays empty, which
  // turns second derivatives off.
  Unit unit{.number = number, .score = Vector(parameter_count())};
  Vector posterior;
  UnitLogLikelihood(b, class_parameters, unit, MakeWorkspaces(), &posterior);
  return posterior;
}

double LatentClassLikelihood::UnitLogLikelihood(VectorView b,
                                                const std::vector<Vector>& class_parameters,
                                                Unit& unit, const Workspaces& workspaces,
                                                Vector* kept) const {
  const Block rows = units().observations(unit.number);
  const size_t variables = class_variables_.size();
  const UnitPriors priors = PriorsAt(b, rows.begin);
  const bool wants_second = !unit.hessian.packed().empty();
  ClassContributions terms{.joint = Vector(classes_),
                           .scores = Matrix(classes_, model_parameters_),
                           .hessians = std::vector<SymmetricMatrix>(
                               wants_second ? classes_ : 0, SymmetricMatrix(model_parameters_))};
  Vector residuals(classes_);
  for (size_t j = 0; j < classes_; ++j) {
    const UnitModel& model = *models_[j];
    IndexBatch batch(model.indexes(), class_parameters[j], rows);
    // The log prior goes in as the weight, so the result is already the joint term of the class.
    terms.joint[j] =
        model.WeightedLogLikelihood(priors.logs[j], batch, 0, wants_second, workspaces[j].get());
    for (size_t m = 0, parameter = 0; m < model.indexes().size(); ++m) {
      for (const VectorView x : batch.regressors(m)) {
        terms.scores(j, parameter++) = Dot(batch.first().row(m), x);
      }
    }
    if (wants_second) AddIndexHessian(batch, {}, terms.hessians[j]);
    residuals[j] = Sum(batch.first().row(0));
  }
  Vector z(variables);
  for (size_t v = 0; v < variables; ++v) z[v] = class_variables_[v][rows.begin];
  // From here on terms.joint holds posterior probabilities, which the residual and `kept` below
  // rely on.
  const double log_likelihood = MixClasses(terms, priors.shares, z, places_, unit);
  for (size_t j = 0; j < classes_; ++j) {
    // A clamped index does not move with its theta, so the derivatives that MixClasses gave it are
    // cleared, across all columns of the Hessian.
    if (!priors.held[j]) continue;
    for (size_t v = 0; v < variables; ++v) {
      const size_t place = places_.first_theta + j * variables + v;
      unit.score[place] = 0;
      if (!wants_second) continue;
      for (size_t c = 0; c < unit.score.size(); ++c) unit.hessian(place, c) = 0;
    }
  }
  for (size_t j = 0; j < classes_; ++j) {
    // The test keeps a residual that is not finite in a class without weight from making the sum
    // NaN.
    if (terms.joint[j] > 0) unit.residual += terms.joint[j] * residuals[j];
  }
  if (kept) *kept = std::move(terms.joint);
  return log_likelihood;
}

// The unit's score and Hessian must come in as zeros, since class terms are added to them and the
// outer product of the score is taken from the totals.
double MixClasses(ClassContributions& terms, VectorView priors, VectorView z,
                  const ClassPlaces& places, Unit& unit) {
  const size_t classes = terms.joint.size();
  const size_t own = terms.scores.columns();
  const size_t variables = z.size();
  const size_t first_theta = places.first_theta;
  const auto place = [&](size_t j, size_t k) { return places.parameters[j * own + k]; };
  Vector& posterior = terms.joint;
  // Joint terms ln 0.02 and ln 0.06 return ln 0.08 and become 0.25 and 0.75. With priors of 0.5
  // and z = 2, the theta scores are then -0.5 and 0.5.
  const double log_likelihood = NormalizeLogTerms(posterior);
  for (size_t j = 0; j < classes; ++j) {
    // The derivatives in a class that has no weight may be infinite.
    if (posterior[j] > 0) {
      // Added, not assigned, because a shared parameter has the same place in several classes.
      for (size_t k = 0; k < own; ++k) unit.score[place(j, k)] += posterior[j] * terms.scores(j, k);
    }
    for (size_t v = 0; v < variables; ++v) {
      unit.score[first_theta + j * variables + v] = (posterior[j] - priors[j]) * z[v];
    }
  }
  if (unit.hessian.packed().empty()) return log_likelihood;
  const size_t n = unit.score.size();
  SymmetricMatrix& hessian = unit.hessian;
  const auto is = [](size_t j, size_t k) { return j == k ? 1.0 : 0.0; };
  Vector gradient(n);
  for (size_t j = 0; j < classes; ++j) {
    // The derivatives in a class that has no weight may be infinite, and enter with none.
    const double p = posterior[j];
    if (!(p > 0)) continue;
    // Clears the block of the class before, which this class does not overwrite.
    std::ranges::fill(gradient, 0.0);
    for (size_t k = 0; k < own; ++k) gradient[place(j, k)] = terms.scores(j, k);
    for (size_t l = 0; l < classes; ++l) {
      for (size_t v = 0; v < variables; ++v) {
        // The derivative of the log prior of class j in theta of class l.
        gradient[first_theta + l * variables + v] = (is(j, l) - priors[l]) * z[v];
      }
    }
    for (size_t r = 0; r < own; ++r) {
      // Place grows with k, so c <= r stays in the lower triangle of the mixture's Hessian too.
      for (size_t c = 0; c <= r; ++c)
        hessian(place(j, r), place(j, c)) += p * terms.hessians[j](r, c);
    }
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c <= r; ++c) hessian(r, c) += p * gradient[r] * gradient[c];
    }
  }
  for (size_t r = 0; r < n; ++r) {
    // Done once, after the sum over the classes.
    for (size_t c = 0; c <= r; ++c) hessian(r, c) -= unit.score[r] * unit.score[c];
  }
  for (size_t j = 0; j < classes; ++j) {
    for (size_t k = 0; k <= j; ++k) {
      // With two priors of 0.5 this is 0.25 within a class and -0.25 between the two.
      const double weight = priors[j] * (is(j, k) - priors[k]);
      for (size_t v = 0; v < variables; ++v) {
        // A block on the diagonal is taken up to u = v, so that no symmetric pair is subtracted
        // twice; a block below it is taken whole.
        for (size_t u = 0; u < (k == j ? v + 1 : variables); ++u) {
          hessian(first_theta + j * variables + v, first_theta + k * variables + u) -=
              weight * z[v] * z[u];
        }
      }
    }
  }
  return log_likelihood;
}

}  // namespace rorode
