/*
 * Both functions work on one situation's block of rows, and MinusRegret can supply the utility
 * that ChosenLogitProbability exponentiates.
 */
#include "support/logit_probability.h"

#include <cmath>

namespace rorode {

double ChosenLogitProbability(const Vector& chosen, size_t first, size_t count,
                              const std::function<double(size_t)>& utility) {
  double sum = 0;
  double of_chosen = 0;
  for (size_t j = first; j < first + count; ++j) {
    const double e = std::exp(utility(j));
    sum += e;
    // With no row marked 1 the result is 0.
    if (chosen[j] == 1) of_chosen = e;
  }
  return of_chosen / sum;
}

double MinusRegret(const Vector& x1, const Vector& x2, size_t first, size_t count, size_t j,
                   double b1, double b2) {
  double regret = 0;
  for (size_t other = first; other < first + count; ++other) {
    // Row j against itself would add ln(1 + exp(0)) = ln 2 for each attribute.
    if (other == j) continue;
    regret += std::log1p(std::exp(b1 * (x1[other] - x1[j]))) +
              std::log1p(std::exp(b2 * (x2[other] - x2[j])));
  }
  return -regret;
}

}  // namespace rorode
