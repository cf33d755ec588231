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
    if (chosen[j] == 1) of_chosen = e;
  }
  return of_chosen / sum;
}

}  // namespace rorode
