// A session with 200 observations that R reproduces from the same formulas.
#pragma once

#include <gmock/gmock.h>

#include <cmath>
#include <map>

#include "numerics/probability/normal.h"
#include "support/session.h"

namespace rorode {

// X and E are normal noise. G takes 3 values, W 4 and K 2; M is Y without its first five values. A
// is an ARMAX series, LEV its sum, and R has a GARCH disturbance. C is constant and Z all missing.
class DescribedSession : public Session {
 public:
  DescribedSession() {
    std::map<std::string, Vector> columns;
    double a = 0, level = 0, last_e = 0, h = 1, shock = 0;
    for (int t = 1; t <= 200; ++t) {
      const auto noise = [t](double frequency) {
        const double v = 1000 * std::sin(t * frequency);
        return InverseNormalCdf(0.001 + 0.998 * (v - std::floor(v)));
      };
      const double x = noise(1.1), e = noise(2.3), g = 1 + t % 3, y = 1 + x + e + g;
      a = 0.6 * a + 0.5 * x + e + 0.4 * std::exchange(last_e, e);
      h = 0.2 + 0.5 * h + 0.35 * shock * shock;
      shock = std::sqrt(h) * e;
      const std::pair<const char*, double> row[] = {{"X", x},
                                                    {"E", e},
                                                    {"G", g},
                                                    {"Y", y},
                                                    {"W", 1 + t % 4},
                                                    {"K", x + e > 0},
                                                    {"A", a},
                                                    {"LEV", level += a},
                                                    {"R", 1 + 0.5 * x + shock},
                                                    {"M", t > 5 ? y : -999},
                                                    {"C", 3},
                                                    {"Z", -999}};
      for (const auto& [name, value] : row) columns[name].push_back(value);
    }
    for (auto& [name, values] : columns) SetVariable(name, std::move(values));
  }

  Vector Row(std::string_view matrix, size_t row) {
    const Matrix values = NamedMatrix(matrix);
    return {values.row(row).begin(), values.row(row).end()};
  }
};

inline auto Near(const Vector& expected, double tolerance = 1e-7) {
  return testing::Pointwise(testing::DoubleNear(tolerance), expected);
}

}  // namespace rorode
