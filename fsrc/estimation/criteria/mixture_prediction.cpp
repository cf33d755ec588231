/*
 * Both functions turn the prediction of a model into one of its mixture by wrapping its formula in
 * a new one that runs it at several sets of index values and sums the weighted results. Each
 * copies the model's index list, adds the mixture's own indexes after it and then moves the model
 * into shared constant storage held by the returned lambda. The lambdas fill a scratch FreePoint,
 * run the model there and carry its first and, if wanted, second derivatives over to the longer
 * index list by the chain rule.
 */
#include "criteria/mixture_prediction.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "numerics/linear_algebra.h"

namespace rorode {

IndexPrediction AverageOverPoints(IndexPrediction prediction, const Draws& points,
                                  const Mixing& mixing) {
  // The formula below shifts an index by loading times factor, with one factor per point for all
  // observations. A regressor, another form, correlation or shifters would break that. An empty
  // coefficient list passes and leaves a plain weighted sum over the points.
  const bool simple = !mixing.correlated && mixing.mean_shifters.empty() &&
                      mixing.spread_shifters.empty() &&
                      std::ranges::all_of(mixing.coefficients, [](const RandomCoefficient& c) {
                        return !c.regressor && c.form == CoefficientForm::Linear;
                      });
  if (!simple) throw std::logic_error("Only effects in the indexes are averaged");
  const size_t model_indexes = prediction.indexes.size();
  std::vector<LinearIndex> indexes = prediction.indexes;
  indexes.insert(indexes.end(), mixing.coefficients.size(), LinearIndex::Scalar());

  // The weight of each point, and what each loading is multiplied by there.
  const auto model = std::make_shared<const IndexPrediction>(std::move(prediction));
  Vector weights;
  // The weights are used as they come, without rescaling to a sum of one.
  for (const double log_weight : points.log_weights()) weights.push_back(std::exp(log_weight));
  Matrix factors(mixing.coefficients.size(), points.points());
  for (size_t k = 0; k < mixing.coefficients.size(); ++k) {
    const RandomCoefficient& coefficient = mixing.coefficients[k];
    for (size_t p = 0; p < points.points(); ++p) {
      factors(k, p) = coefficient.scale * points.terms(0, coefficient.dimension)[p];
    }
  }
  // A copy, since the returned formula can outlive `mixing`.
  const std::vector<RandomCoefficient> coefficients = mixing.coefficients;
  auto formula = [model, model_indexes, weights, factors, coefficients](DensityPoint& at) {
    const size_t r = coefficients.size();
    FreePoint shifted(model_indexes, at.observation(), at.wants_second());
    double value = 0;
    for (size_t p = 0; p < weights.size(); ++p) {
      // The indexes are set afresh at each point because the loadings are then added to them. With
      // a loading of 0.4 and a factor of 0.5, the coefficient's index rises by 0.2, and
      // coefficients on the same index add up.
      for (size_t m = 0; m < model_indexes; ++m) shifted.index(m) = at.index(m);
      for (size_t k = 0; k < r; ++k) {
        shifted.index(coefficients[k].index) += at.index(model_indexes + k) * factors(k, p);
      }
      const double w = weights[p];
      value += w * model->formula(shifted.Clear());
      // The place of each index of the result: the model's own, then one for each loading,
      // which moves the model's index of its coefficient by its factor.
      for (size_t m = 0; m < model_indexes; ++m) at.first(m) += w * shifted.first(m);
      for (size_t k = 0; k < r; ++k) {
        at.first(model_indexes + k) += w * shifted.first(coefficients[k].index) * factors(k, p);
      }
      if (!at.wants_second()) continue;
      for (size_t m = 0; m < model_indexes; ++m) {
        for (size_t n = 0; n <= m; ++n) at.second(m, n) += w * shifted.second(m, n);
        for (size_t k = 0; k < r; ++k) {
          at.second(m, model_indexes + k) +=
              w * shifted.second(m, coefficients[k].index) * factors(k, p);
        }
      }
      for (size_t k = 0; k < r; ++k) {
        for (size_t l = 0; l <= k; ++l) {
          at.second(model_indexes + k, model_indexes + l) +=
              w * shifted.second(coefficients[k].index, coefficients[l].index) * factors(k, p) *
              factors(l, p);
        }
      }
    }
    return value;
  };
  return {std::move(indexes), std::move(formula)};
}

IndexPrediction AverageOverClasses(IndexPrediction prediction, size_t classes,
                                   SeriesList class_variables) {
  const size_t own = prediction.indexes.size();
  std::vector<LinearIndex> indexes;
  for (size_t j = 0; j < classes; ++j) {
    indexes.insert(indexes.end(), prediction.indexes.begin(), prediction.indexes.end());
  }
  indexes.insert(indexes.end(), classes, LinearIndex(std::move(class_variables)));
  const auto model = std::make_shared<const IndexPrediction>(std::move(prediction));
  auto formula = [model, own, classes](DensityPoint& at) {
    const size_t first_class_index = classes * own;
    Vector shares(classes);
    for (size_t j = 0; j < classes; ++j) shares[j] = at.index(first_class_index + j);
    NormalizeLogTerms(shares);
    FreePoint point(own, at.observation(), at.wants_second());
    // Results are kept per class because the derivatives for the class indexes need the average
    // over all classes first.
    Vector values(classes);
    Matrix firsts(classes, own);
    std::vector<Vector> seconds(classes);
    for (size_t j = 0; j < classes; ++j) {
      for (size_t m = 0; m < own; ++m) point.index(m) = at.index(j * own + m);
      values[j] = model->formula(point.Clear());
      for (size_t m = 0; m < own; ++m) firsts(j, m) = point.first(m);
      if (!at.wants_second()) continue;
      for (size_t m = 0; m < own; ++m) {
        // Stored by rows of the lower triangle, (0,0), (1,0), (1,1) and so on, the order in which
        // `place` reads them back.
        for (size_t n = 0; n <= m; ++n) seconds[j].push_back(point.second(m, n));
      }
    }
    const double value = Dot(shares, values);
    for (size_t j = 0; j < classes; ++j) {
      for (size_t m = 0; m < own; ++m) at.first(j * own + m) = shares[j] * firsts(j, m);
      // The derivative of a share-weighted mean by a log share. Shares 0.25 and 0.75 with values 2
      // and 6 give a mean of 5 and derivatives -0.75 and 0.75, which cancel.
      at.first(first_class_index + j) = shares[j] * (values[j] - value);
    }
    if (!at.wants_second()) return value;
    const auto kronecker = [](size_t j, size_t l) { return j == l ? 1.0 : 0.0; };
    // Second derivatives between the model indexes of two different classes are zero and are not
    // written, so `at` must come with them cleared.
    for (size_t j = 0; j < classes; ++j) {
      for (size_t m = 0, place = 0; m < own; ++m) {
        for (size_t n = 0; n <= m; ++n)
          at.second(j * own + m, j * own + n) = shares[j] * seconds[j][place++];
        for (size_t l = 0; l < classes; ++l) {
          at.second(j * own + m, first_class_index + l) =
              shares[j] * firsts(j, m) * (kronecker(j, l) - shares[l]);
        }
      }
      for (size_t l = 0; l <= j; ++l) {
        // With the shares and values above, j = l = 0 gives 0.25 * (0.75 * -3 - 0.25 * -3) =
        // -0.375.
        at.second(first_class_index + j, first_class_index + l) =
            shares[j] *
            ((kronecker(j, l) - shares[l]) * (values[j] - value) - shares[l] * (values[l] - value));
      }
    }
    return value;
  };
  return {std::move(indexes), std::move(formula)};
}

}  // namespace rorode
