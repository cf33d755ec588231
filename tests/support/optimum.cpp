#include "support/optimum.h"

#include <gtest/gtest.h>

namespace rorode {

void ExpectNoBetterMove(const Vector& b, double logl,
                        const std::function<double(const Vector&)>& log_likelihood,
                        const std::vector<size_t>& along, std::initializer_list<double> steps) {
  for (const size_t k : along) {
    for (const double step : steps) {
      Vector moved = b;
      moved[k] += step;
      EXPECT_LT(log_likelihood(moved), logl) << "parameter " << k << ", step " << step;
    }
  }
}

void ExpectNoBetterMove(const Vector& b, double logl,
                        const std::function<double(const Vector&)>& log_likelihood) {
  std::vector<size_t> every(b.size());
  for (size_t k = 0; k < every.size(); ++k) every[k] = k;
  ExpectNoBetterMove(b, logl, log_likelihood, every);
}

}  // namespace rorode
