/*
 * Builds the columns row by row from sines of t squared, with no random generator, then hands each
 * to SetVariable. They have equal lengths, so the sample is the same 60 rows whichever comes last.
 */
#include "support/regression_session.h"

#include <cmath>
#include <map>

namespace rorode {

RegressionSession::RegressionSession() {
  std::map<std::string, Vector> columns;
  double walk = 0;
  for (double t = 1; t <= 60; ++t) {
    const auto noise = [t](double frequency) { return std::sin(frequency * t * t); };
    const double x1 = noise(0.7), z1 = noise(1.9), z2 = noise(2.3), u = noise(3.1);
    const double x2 = z1 + 0.5 * z2 + 0.5 * u + noise(4.3);
    // t is a double, so t / 3 keeps its fraction: rows 1 to 3 give 1, rows 4 to 6 give 2.
    const double effects = std::sin(2 * std::ceil(t / 3)) + 1.5 * std::sin(5 * std::ceil(t / 12));
    const double y = 1 + x1 - 0.5 * x2 + u * (1.5 + x1) + effects;
    // W is advanced inside the list, once a row, and includes the row's own u.
    const std::pair<const char*, double> row[] = {{"Y", y},         {"X1", x1},   {"X2", x2},
                                                  {"Z1", z1},       {"Z2", z2},   {"T", t},
                                                  {"W", walk += u}, {"D", u > 0}, {"NOTD", u <= 0}};
    for (const auto& [name, value] : row) columns[name].push_back(value);
  }
  for (auto& [name, values] : columns) SetVariable(name, std::move(values));
}

}  // namespace rorode
