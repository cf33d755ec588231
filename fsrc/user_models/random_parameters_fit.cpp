#include "user_models/random_parameters_fit.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/run_control.h"
#include "expressions/user_functions/function_evaluator.h"
#include "numerics/linear_algebra.h"

namespace rorode::random_parameters {

// The regression's scale is that of the residuals at the start values, with the spreads at 0;
// returns their sum of squares.
double AddRegressionScale(Engine& engine, const UserFunctions& functions, RandomData& data,
                          RandomSpecification& specification) {
  const RandomLayout& layout = specification.layout;
  FunctionEvaluator evaluator(functions);
  Vector point(
      specification.start.begin(),
      specification.start.begin() + static_cast<std::ptrdiff_t>(layout.function_parameters));
  for (size_t k = 0; k < layout.random(); ++k) {
    if (layout.spreads[k] == Spread::Lognormal) point[k] = std::exp(point[k]);
  }
  evaluator.SetParameters(point);
  double squares = 0;
  Vector row(data.variables.size());
  for (size_t i = 0; i < data.sample.size(); ++i) {
    for (size_t v = 0; v < row.size(); ++v) row[v] = data.variables[v][i];
    const Outcome f =
        evaluator.EvaluateFunction(row, {.observation = i, .row = data.sample.rows[i]});
    if (!f.ok()) {
      Fail(engine, Message::StartValuesUnusable, "Cannot compute RPNLSQ-RHS at start values",
           ExitStatus::SingularCovariance);
    }
    squares += std::pow(data.sample.y()[i] - f.value, 2);
  }
  // The scale of the disturbances is estimated with the rest; it starts from the standard error
  // of the residuals at the start values.
  const double degrees = static_cast<double>(data.sample.size()) -
                         static_cast<double>(ParameterMap(specification.rules).free_count());
  data.regression_scale = specification.labels.size();
  specification.labels.push_back("Sigma");
  specification.start.push_back(std::sqrt(squares / std::max(degrees, 1.0)));
  specification.rules.push_back({"Sigma"});
  return squares;
}

// A spread is reported positive. Turning over the draw that it scales leaves the likelihood as it
// is, and with correlations changes the sign of that draw's coefficients in the later parameters,
// the column of the triangle below the spread, so that the covariance L L' stays as it was.
void MakeSpreadsPositive(const RandomLayout& layout, Vector& theta, SymmetricMatrix& covariance) {
  for (size_t k = 0; k < layout.random(); ++k) {
    if (theta[layout.spread(k)] >= 0 || layout.spreads[k] == Spread::OneSided) continue;
    std::vector<size_t> column = {layout.spread(k)};
    if (layout.correlated) {
      for (size_t m = k + 1; m < layout.random(); ++m) column.push_back(layout.correlation(m, k));
    }
    for (const size_t p : column) {
      theta[p] = -theta[p];
      for (size_t q = 0; q < theta.size(); ++q) {
        if (std::ranges::find(column, q) == column.end()) covariance(p, q) = -covariance(p, q);
      }
    }
  }
}

// With correlations, the standard deviation of each random parameter, sqrt of the sum of its row
// of L squared, follows, with its variance by the delta method.
std::vector<ParameterName> AddStandardDeviations(const RandomSpecification& specification,
                                                 Vector& theta, SymmetricMatrix& covariance) {
  const RandomLayout& layout = specification.layout;
  std::vector<ParameterName> deviations;
  if (layout.correlated && layout.random() > 0) {
    const size_t n = theta.size();
    const size_t kr = layout.random();
    Vector extended = theta;
    SymmetricMatrix wider(n + kr);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j <= i; ++j) wider(i, j) = covariance(i, j);
    }
    for (size_t k = 0; k < kr; ++k) {
      std::vector<size_t> row = {layout.spread(k)};
      for (size_t j = 0; j < k; ++j) row.push_back(layout.correlation(k, j));
      double squares = 0;
      for (const size_t p : row) squares += theta[p] * theta[p];
      const double deviation = std::sqrt(squares);
      Vector g(n);
      if (deviation > 0) {
        for (const size_t p : row) g[p] = std::abs(theta[p]) / deviation;
      }
      extended.push_back(deviation);
      wider(n + k, n + k) = QuadraticForm(covariance, g);
      const std::string name = "sd" + specification.labels[k].substr(0, 6);
      deviations.push_back({name, name});
    }
    theta = std::move(extended);
    covariance = std::move(wider);
  }
  return deviations;
}

}  // namespace rorode::random_parameters
