#include "user_models/random_parameters_likelihood.h"

#include <algorithm>
#include <cmath>

#include "criteria/likelihood_sums.h"
#include "numerics/probability/normal.h"

namespace rorode::random_parameters {
namespace {
constexpr double kLargestValue = 1e20;

}  // namespace

struct RandomParametersUserCriterion::Work {
  explicit Work(const RandomParametersUserCriterion& owner)
      : evaluator(owner.functions_),
        draws(owner.points_, owner.layout_.random()),
        point(owner.layout_.function_parameters),
        gradient(owner.layout_.function_parameters),
        row(owner.data_.variables.size()),
        log_products(owner.points_),
        scores(owner.points_, 0) {}
  FunctionEvaluator evaluator;
  Matrix draws;  // a row for each draw, a column for each random parameter
  Vector point;
  Vector gradient;
  Vector row;
  Vector log_products;
  Matrix scores;
  double scale = 1;
  double scale_score = 0;  // d ln F / d sigma of the last row
};

double RandomParametersUserCriterion::MeanResidualSquares(VectorView theta) const {
  return ParallelSum(
      data_.sample.groups.size(), 0.0,
      [&](Block block, double& sum) {
        Work work(*this);
        for (size_t g = block.begin; g < block.end; ++g) {
          const Block rows = data_.sample.groups[g];
          FillDraws(work, g);
          const Vector mean = MeansOfGroup(theta, rows);
          Vector residuals(rows.size());
          for (size_t r = 0; r < points_; ++r) {
            PlaceDraw(work, theta, mean, r);
            for (size_t i = rows.begin; i < rows.end; ++i) {
              for (size_t v = 0; v < work.row.size(); ++v) work.row[v] = data_.variables[v][i];
              const Outcome f = work.evaluator.EvaluateFunction(
                  work.row, {.observation = i, .row = data_.sample.rows[i]});
              if (!f.ok()) throw NotComputable{Obstacle::Undefined};
              residuals[i - rows.begin] += (data_.sample.y()[i] - f.value) / points_;
            }
          }
          sum += SumOfSquares(residuals);
        }
      },
      16);
}

CriterionValue RandomParametersUserCriterion::Evaluate(VectorView theta, Curvature wanted) const {
  const size_t n = theta.size();
  const bool outer = wanted != Curvature::None;
  const LikelihoodSums total = ParallelSum(
      data_.sample.groups.size(), LikelihoodSums{0, Vector(n), SymmetricMatrix(outer ? n : 0)},
      [&](Block block, LikelihoodSums& sum) {
        Work work(*this);
        for (size_t g = block.begin; g < block.end; ++g) {
          const GroupValue group = Group(work, theta, g);
          sum.log_likelihood += group.log_likelihood;
          sum.gradient += group.score;
          if (outer) AddOuterProduct(sum.matrix, 1.0, group.score);
        }
      },
      16);
  CriterionValue at{sign_ * total.log_likelihood, sign_ * total.gradient};
  if (outer) at.curvature = total.matrix;
  return at;
}

// The value of the function's density at row i: F, or for a regression phi((y - f)/s)/s; and
// d ln F / d point into `gradient`.
double RandomParametersUserCriterion::RowDensity(Work& work, size_t i) const {
  for (size_t v = 0; v < work.row.size(); ++v) work.row[v] = data_.variables[v][i];
  const ObservationPlace place{.observation = i, .row = data_.sample.rows[i]};
  const auto value_at = [&]() -> double {
    const Outcome outcome = work.evaluator.EvaluateFunction(work.row, place);
    if (!outcome.ok()) throw NotComputable{Obstacle::Other, "User function cannot be computed."};
    return outcome.value;
  };
  const double f = value_at();
  const size_t k0 = layout_.function_parameters;
  if (functions_.differentiable()) {
    work.evaluator.Gradient(work.gradient);
  } else {
    for (size_t p = 0; p < k0; ++p) {
      const double at = work.point[p];
      const double h = std::max(1e-4 * std::abs(at), 1e-6);
      work.point[p] = at + h;
      work.evaluator.SetParameters(work.point);
      const double plus = value_at();
      work.point[p] = at - h;
      work.evaluator.SetParameters(work.point);
      const double minus = value_at();
      work.point[p] = at;
      work.evaluator.SetParameters(work.point);
      work.gradient[p] = (plus - minus) / (2 * h);
    }
  }
  if (data_.regression_scale) {
    const double s = work.scale;
    const double e = (data_.sample.y()[i] - f) / s;
    work.gradient *= e / s;
    work.scale_score = (e * e - 1) / s;
    return StandardNormalDensity(e) / s;
  }
  if (!(f > 0)) {
    throw NotComputable{Obstacle::Other, "User fn. in RPMIN/MAX is nonpositive. Using Log(.)?"};
  }
  if (f >= kLargestValue) {
    throw NotComputable{Obstacle::Other, "Numerical overflow Product of F(i,r,t) is too large.$"};
  }
  work.gradient *= 1 / f;
  return f;
}

// The means of the random parameters, shifted by the group's heterogeneity.
Vector RandomParametersUserCriterion::MeansOfGroup(VectorView theta, Block rows) const {
  Vector mean(layout_.random());
  for (size_t k = 0; k < mean.size(); ++k) {
    mean[k] = theta[k];
    for (size_t l = 0; l < layout_.heterogeneity; ++l) {
      mean[k] += theta[layout_.shift(k, l)] * data_.heterogeneity[l][rows.begin];
    }
  }
  return mean;
}

// The function's parameters at draw r.
void RandomParametersUserCriterion::PlaceDraw(Work& work, VectorView theta, const Vector& mean,
                                              size_t r) const {
  const VectorView v = work.draws.row(r);
  std::copy_n(theta.begin(), layout_.function_parameters, work.point.begin());
  for (size_t k = 0; k < layout_.random(); ++k) {
    double value = mean[k] + theta[layout_.spread(k)] * v[k];
    if (layout_.correlated) {
      for (size_t j = 0; j < k; ++j) value += theta[layout_.correlation(k, j)] * v[j];
    }
    work.point[k] = layout_.spreads[k] == Spread::Lognormal ? std::exp(value) : value;
  }
  work.evaluator.SetParameters(work.point);
}

void RandomParametersUserCriterion::FillDraws(Work& work, size_t g) const {
  for (size_t j = 0; j < layout_.random(); ++j) {
    const VectorView terms = draws_.terms(g, j);
    for (size_t r = 0; r < points_; ++r) work.draws(r, j) = terms[r];
  }
}

RandomParametersUserCriterion::GroupValue RandomParametersUserCriterion::Group(Work& work,
                                                                               VectorView theta,
                                                                               size_t g) const {
  const Block rows = data_.sample.groups[g];
  const size_t kr = layout_.random();
  const size_t k0 = layout_.function_parameters;
  FillDraws(work, g);
  if (data_.regression_scale) {
    work.scale = theta[*data_.regression_scale];
    RequirePositiveScale(work.scale);
  }
  const Vector mean = MeansOfGroup(theta, rows);
  work.scores = Matrix(points_, theta.size());
  for (size_t r = 0; r < points_; ++r) {
    const VectorView v = work.draws.row(r);
    PlaceDraw(work, theta, mean, r);
    double log_product = 0;
    const std::span<double> score = work.scores.row(r);
    for (size_t i = rows.begin; i < rows.end; ++i) {
      log_product += std::log(RowDensity(work, i));
      for (size_t p = 0; p < k0; ++p) score[p] += work.gradient[p];
      if (data_.regression_scale) score[*data_.regression_scale] += work.scale_score;
    }
    // From the function's parameters to the means, shifts, spreads and correlations.
    for (size_t k = 0; k < kr; ++k) {
      if (layout_.spreads[k] == Spread::Lognormal) score[k] *= work.point[k];
      for (size_t l = 0; l < layout_.heterogeneity; ++l) {
        score[layout_.shift(k, l)] = score[k] * data_.heterogeneity[l][rows.begin];
      }
      score[layout_.spread(k)] = score[k] * v[k];
      if (layout_.correlated) {
        for (size_t j = 0; j < k; ++j) score[layout_.correlation(k, j)] = score[k] * v[j];
      }
    }
    work.log_products[r] = log_product;
  }
  // ln of the mean of the products, and the score as the mean of the draws' scores weighted by
  // their products.
  const double largest = *std::ranges::max_element(work.log_products);
  double sum = 0;
  for (double& term : work.log_products) sum += term = std::exp(term - largest);
  GroupValue value{largest + std::log(sum / static_cast<double>(points_)), Vector(theta.size())};
  for (size_t r = 0; r < points_; ++r) {
    AddScaled(value.score, work.log_products[r] / sum, work.scores.row(r));
  }
  return value;
}

}  // namespace rorode::random_parameters
