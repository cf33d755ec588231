#include "criteria/latent_class_likelihood.h"

#include <cmath>

#include "numerics/linear_algebra.h"

namespace rorode {

LatentClassLikelihood::LatentClassLikelihood(const EstimationSample& sample,
                                             std::shared_ptr<const UnitModel> model, size_t classes,
                                             SeriesList class_variables)
    : Likelihood(Units::Groups(sample),
                 classes * (ParameterCount(model->indexes()) + class_variables.size())),
      model_(std::move(model)),
      classes_(classes),
      block_(ParameterCount(model_->indexes())),
      class_variables_(std::move(class_variables)) {}

TileFunction LatentClassLikelihood::At(VectorView b) const {
  for (size_t j = 0; j < classes_; ++j) model_->Check(b.subspan(j * block_, block_));
  return [this, b](Tile& tile) {
    const std::unique_ptr<UnitModel::Workspace> workspace = model_->MakeWorkspace();
    EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, workspace.get(), nullptr); })(
        tile);
  };
}

Vector LatentClassLikelihood::LogPriors(VectorView b, size_t first_row) const {
  const VectorView theta = b.subspan(classes_ * block_);
  Vector log_priors(classes_);
  for (size_t j = 0; j < classes_; ++j) {
    for (size_t v = 0; v < class_variables_.size(); ++v) {
      log_priors[j] += theta[j * class_variables_.size() + v] * class_variables_[v][first_row];
    }
  }
  Vector shares = log_priors;
  const double log_sum = NormalizeLogTerms(shares);
  for (double& log_prior : log_priors) log_prior -= log_sum;
  return log_priors;
}

Vector LatentClassLikelihood::Priors(VectorView b, size_t unit) const {
  Vector priors = LogPriors(b, units().observations(unit).begin);
  for (double& prior : priors) prior = std::exp(prior);
  return priors;
}

Vector LatentClassLikelihood::Posterior(VectorView b, size_t number) const {
  Unit unit{.number = number, .score = Vector(parameter_count())};
  Vector posterior;
  UnitLogLikelihood(b, unit, model_->MakeWorkspace().get(), &posterior);
  return posterior;
}

double LatentClassLikelihood::UnitLogLikelihood(VectorView b, Unit& unit,
                                                UnitModel::Workspace* workspace,
                                                Vector* kept) const {
  const Block rows = units().observations(unit.number);
  const size_t variables = class_variables_.size();
  const Vector log_priors = LogPriors(b, rows.begin);
  Vector posterior(classes_);
  Matrix scores(classes_, block_);
  Vector residuals(classes_);
  const bool wants_second = !unit.hessian.packed().empty();
  std::vector<SymmetricMatrix> class_hessians(wants_second ? classes_ : 0, SymmetricMatrix(block_));
  for (size_t j = 0; j < classes_; ++j) {
    IndexBatch batch(model_->indexes(), b.subspan(j * block_, block_), rows);
    posterior[j] =
        log_priors[j] + (wants_second ? model_->LogLikelihoodWithSecond(batch, 0, workspace)
                                      : model_->LogLikelihood(batch, 0, workspace));
    for (size_t m = 0, parameter = 0; m < model_->indexes().size(); ++m) {
      for (const VectorView x : batch.regressors(m)) {
        scores(j, parameter++) = Dot(batch.first().row(m), x);
      }
    }
    if (wants_second) AddIndexHessian(batch, {}, class_hessians[j]);
    residuals[j] = Sum(batch.first().row(0));
  }
  const double log_likelihood = NormalizeLogTerms(posterior);
  for (size_t j = 0; j < classes_; ++j) {
    // The derivatives in a class that has no weight may be infinite.
    if (posterior[j] > 0) {
      AddScaled(std::span(unit.score).subspan(j * block_, block_), posterior[j], scores.row(j));
      unit.residual += posterior[j] * residuals[j];
    }
    const double prior = std::exp(log_priors[j]);
    for (size_t v = 0; v < variables; ++v) {
      unit.score[classes_ * block_ + j * variables + v] =
          (posterior[j] - prior) * class_variables_[v][rows.begin];
    }
  }
  if (wants_second) {
    AddUnitHessian(log_priors, posterior, scores, class_hessians, rows.begin, unit.hessian);
  }
  if (kept) *kept = std::move(posterior);
  return log_likelihood;
}

void LatentClassLikelihood::AddUnitHessian(const Vector& log_priors, const Vector& posterior,
                                           const Matrix& scores,
                                           const std::vector<SymmetricMatrix>& class_hessians,
                                           size_t first_row, SymmetricMatrix& hessian) const {
  const size_t variables = class_variables_.size();
  const size_t first_theta = classes_ * block_;
  Vector z(variables);
  for (size_t v = 0; v < variables; ++v) z[v] = class_variables_[v][first_row];
  const auto is = [](size_t j, size_t k) { return j == k ? 1.0 : 0.0; };
  for (size_t j = 0; j < classes_; ++j) {
    // The derivatives in a class that has no weight may be infinite, and enter with none.
    const double p = posterior[j];
    if (!(p > 0)) continue;
    const VectorView g = scores.row(j);
    for (size_t r = 0; r < block_; ++r) {
      for (size_t c = 0; c <= r; ++c) {
        hessian(j * block_ + r, j * block_ + c) += p * (class_hessians[j](r, c) + g[r] * g[c]);
      }
    }
    for (size_t k = 0; k <= j; ++k) {
      if (!(posterior[k] > 0)) continue;
      const VectorView h = scores.row(k);
      for (size_t r = 0; r < block_; ++r) {
        for (size_t c = 0; c < (k == j ? r + 1 : block_); ++c) {
          hessian(j * block_ + r, k * block_ + c) -= p * posterior[k] * g[r] * h[c];
        }
      }
    }
    for (size_t k = 0; k < classes_; ++k) {
      const double weight = p * (is(j, k) - posterior[k]);
      for (size_t v = 0; v < variables; ++v) {
        for (size_t r = 0; r < block_; ++r) {
          hessian(first_theta + k * variables + v, j * block_ + r) += weight * g[r] * z[v];
        }
      }
    }
  }
  for (size_t j = 0; j < classes_; ++j) {
    const double prior_j = std::exp(log_priors[j]);
    for (size_t k = 0; k <= j; ++k) {
      const double prior_k = std::exp(log_priors[k]);
      const double weight =
          posterior[j] * (is(j, k) - posterior[k]) - prior_j * (is(j, k) - prior_k);
      for (size_t v = 0; v < variables; ++v) {
        for (size_t u = 0; u < (k == j ? v + 1 : variables); ++u) {
          hessian(first_theta + j * variables + v, first_theta + k * variables + u) +=
              weight * z[v] * z[u];
        }
      }
    }
  }
}

}  // namespace rorode
