#include "user_models/random_parameters_likelihood.h"

#include <algorithm>
#include <cmath>

#include "criteria/likelihood_sums.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"

namespace rorode::random_parameters {
namespace {
constexpr double kLargestValue = 1e20;

}  // namespace

// ln F of each row of a group, or ln of phi((y - f)/s)/s for a regression, at the parameters that
// its indexes hold: one for each of the function's parameters, then sigma.
class UserFunctionRows : public UnitModel {
 public:
  UserFunctionRows(const UserFunctions& functions, const RandomData& data,
                   size_t function_parameters)
      : functions_(functions), data_(data), function_parameters_(function_parameters) {
    indexes_.assign(function_parameters + (data.regression_scale ? 1 : 0), LinearIndex::Scalar());
  }

  const std::vector<LinearIndex>& indexes() const override { return indexes_; }
  void Check(VectorView b) const override {
    if (data_.regression_scale) RequirePositiveScale(b[function_parameters_]);
  }

  std::unique_ptr<Workspace> MakeWorkspace() const override {
    return std::make_unique<Work>(*this);
  }

  double LogLikelihood(IndexBatch& batch, double /*effect*/, Workspace* workspace) const override {
    Work& work = static_cast<Work&>(*workspace);
    Place(work, batch);
    double total = 0;
    Matrix& first = batch.first();
    for (size_t t = 0; t < batch.size(); ++t) {
      total += std::log(RowDensity(work, batch.observations().begin + t));
      for (size_t p = 0; p < function_parameters_; ++p) first(p, t) = work.gradient[p];
      if (data_.regression_scale) first(function_parameters_, t) = work.scale_score;
    }
    return total;
  }

  // Adds y - f of each row of the batch, divided by `points`, to `residuals`.
  void AddResiduals(IndexBatch& batch, double points, std::span<double> residuals,
                    Workspace& workspace) const {
    Work& work = static_cast<Work&>(workspace);
    Place(work, batch);
    for (size_t t = 0; t < batch.size(); ++t) {
      const size_t i = batch.observations().begin + t;
      const Outcome f = Evaluate(work, i);
      if (!f.ok()) throw NotComputable{Obstacle::Undefined};
      residuals[t] += (data_.sample.y()[i] - f.value) / points;
    }
  }

 private:
  // What one thread needs to evaluate the function.
  struct Work : Workspace {
    explicit Work(const UserFunctionRows& owner)
        : evaluator(owner.functions_),
          point(owner.function_parameters_),
          gradient(owner.function_parameters_),
          row(owner.data_.variables.size()) {}
    FunctionEvaluator evaluator;
    Vector point;
    Vector gradient;
    Vector row;
    double scale = 1;
    double scale_score = 0;  // d ln F / d sigma of the last row
  };

  // The function's parameters, and the regression's scale, are those of the group's first row.
  void Place(Work& work, IndexBatch& batch) const {
    for (size_t p = 0; p < function_parameters_; ++p) work.point[p] = batch.indexes()(p, 0);
    if (data_.regression_scale) work.scale = batch.indexes()(function_parameters_, 0);
    work.evaluator.SetParameters(work.point);
  }

  Outcome Evaluate(Work& work, size_t i) const {
    for (size_t v = 0; v < work.row.size(); ++v) work.row[v] = data_.variables[v][i];
    return work.evaluator.EvaluateFunction(work.row,
                                           {.observation = i, .row = data_.sample.rows[i]});
  }

  // The value of the function's density at row i: F, or for a regression phi((y - f)/s)/s; and
  // d ln F / d point into `gradient`.
  double RowDensity(Work& work, size_t i) const {
    const auto value_at = [&]() -> double {
      const Outcome outcome = Evaluate(work, i);
      if (!outcome.ok()) throw NotComputable{Obstacle::Other, "User function cannot be computed."};
      return outcome.value;
    };
    const double f = value_at();
    if (functions_.differentiable()) {
      work.evaluator.Gradient(work.gradient);
    } else {
      for (size_t p = 0; p < function_parameters_; ++p) {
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

  const UserFunctions& functions_;
  const RandomData& data_;
  size_t function_parameters_;
  std::vector<LinearIndex> indexes_;
};

namespace {

// Each random parameter is the coefficient of its function parameter's index, lognormal as the
// exponential of its linear part, with the heterogeneity shifting its mean.
Mixing MixingOf(const RandomLayout& layout, const RandomData& data) {
  Mixing mixing{.correlated = layout.correlated, .mean_shifters = data.heterogeneity};
  for (size_t k = 0; k < layout.random(); ++k) {
    mixing.coefficients.push_back({.index = k,
                                   .regressor = 0,
                                   .dimension = k,
                                   .form = layout.spreads[k] == Spread::Lognormal
                                               ? CoefficientForm::Exponential
                                               : CoefficientForm::Linear});
  }
  return mixing;
}

// The mixture's parameters are the function's, sigma, the spreads, the correlations and the shifts
// of the means; the layout's are the function's, the shifts, the spreads, the correlations and
// sigma.
std::vector<size_t> PlacesInLayout(const RandomLayout& layout, bool regression) {
  std::vector<size_t> places;
  for (size_t p = 0; p < layout.function_parameters; ++p) places.push_back(p);
  if (regression) places.push_back(layout.size());
  for (size_t k = 0; k < layout.random(); ++k) places.push_back(layout.spread(k));
  for (size_t k = 1; layout.correlated && k < layout.random(); ++k) {
    for (size_t j = 0; j < k; ++j) places.push_back(layout.correlation(k, j));
  }
  for (size_t k = 0; k < layout.random(); ++k) {
    for (size_t l = 0; l < layout.heterogeneity; ++l) places.push_back(layout.shift(k, l));
  }
  return places;
}

// The groups count alike, whatever the sample's weights.
EstimationSample Unweighted(EstimationSample sample) {
  sample.weights = {};
  return sample;
}

}  // namespace

RandomParametersCriterion::RandomParametersCriterion(const UserFunctions& functions,
                                                     const RandomData& data,
                                                     const RandomLayout& layout, Draws draws,
                                                     double sign)
    : data_(data),
      rows_(std::make_shared<const UserFunctionRows>(functions, data, layout.function_parameters)),
      mixed_(std::make_shared<const MixedLikelihood>(Unweighted(data.sample), rows_,
                                                     std::move(draws), MixingOf(layout, data))),
      places_(PlacesInLayout(layout, data.regression_scale.has_value())),
      likelihood_(std::make_shared<const ReorderedLikelihood>(mixed_, places_)),
      sign_(sign) {}

RandomParametersCriterion::~RandomParametersCriterion() = default;

CriterionValue RandomParametersCriterion::Evaluate(VectorView theta, Curvature wanted) const {
  CriterionValue at = NegativeLogLikelihood(*likelihood_).Evaluate(theta, wanted);
  if (sign_ > 0) {
    at.value = -at.value;
    at.gradient *= -1.0;
  }
  return at;
}

double RandomParametersCriterion::MeanResidualSquares(VectorView theta) const {
  const Vector inner = Gather(theta, places_);
  const auto points = static_cast<double>(mixed_->draws().points());
  return ParallelSum(
      data_.sample.groups.size(), 0.0,
      [&](Block block, double& sum) {
        const std::unique_ptr<UnitModel::Workspace> work = rows_->MakeWorkspace();
        for (size_t g = block.begin; g < block.end; ++g) {
          Vector residuals(data_.sample.groups[g].size());
          mixed_->EachPoint(inner, g, [&](IndexBatch& batch, size_t) {
            rows_->AddResiduals(batch, points, residuals, *work);
          });
          sum += SumOfSquares(residuals);
        }
      },
      16);
}

}  // namespace rorode::random_parameters
