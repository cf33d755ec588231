/*
 * Checks a maximum from outside the estimator: the given function is evaluated at the estimates,
 * then at points one step away along one parameter at a time. Failures are non-fatal, so one run
 * reports each move that does better.
 */
#include "support/optimum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace rorode {
namespace {

std::vector<size_t> EveryParameter(const Vector& b) {
  std::vector<size_t> every(b.size());
  std::iota(every.begin(), every.end(), size_t{0});
  return every;
}

}  // namespace

void ExpectNoBetterMove(const Vector& b, double logl,
                        const std::function<double(const Vector&)>& log_likelihood,
                        const std::vector<size_t>& along, std::initializer_list<double> steps) {
  for (const size_t k : along) {
    for (const double step : steps) {
      // A fresh copy for each step, so that moves do not add up.
      Vector moved = b;
      moved[k] += step;
      // Strictly below: a direction in which the function is flat fails too.
      EXPECT_LT(log_likelihood(moved), logl) << "parameter " << k << ", step " << step;
    }
  }
}

void ExpectNoBetterMove(const Vector& b, double logl,
                        const std::function<double(const Vector&)>& log_likelihood) {
  ExpectNoBetterMove(b, logl, log_likelihood, EveryParameter(b));
}

void ExpectTheMaximum(const Vector& b, double logl,
                      const std::function<double(const Vector&)>& log_likelihood,
                      const std::vector<size_t>& along, std::initializer_list<double> steps) {
  // The tolerance is relative: a logl of -1200 allows a difference of 1.2e-5.
  EXPECT_NEAR(logl, log_likelihood(b), 1e-8 * std::abs(logl)) << "at the estimates";
  ExpectNoBetterMove(b, logl, log_likelihood, along.empty() ? EveryParameter(b) : along, steps);
}

}  // namespace rorode
