// Bivariate copulas. Each fails unless u and v lie strictly between 0 and 1.
#pragma once

#include <optional>

namespace rorode {

// uv (1 + θ (1 - u)(1 - v))
std::optional<double> FgmCopula(double u, double v, double theta);
// (u^θ + v^θ - 1)^(1/θ), and 0 where the base is negative.
std::optional<double> ClaytonCopula(double u, double v, double theta);
// ln(1 + (e^θu - 1)(e^θv - 1) / (e^θ - 1)) / θ
std::optional<double> FrankCopula(double u, double v, double theta);
std::optional<double> GaussianCopula(double u, double v, double r);

}  // namespace rorode
