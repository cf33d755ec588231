// The distributions of test statistics, and the gamma, beta and count distributions.
#pragma once

#include <optional>

namespace rorode {

// ---- Test statistics. A p-value is 1 for a statistic <= 0 or fewer than one degree of freedom.

double FPValue(double f, double numerator_df, double denominator_df);
double ChiSquaredPValue(double df, double x);
// P(|T| > |t|)
double StudentTPValue(double t, double df);

// Uses the whole part of df.
double StudentTCdf(double t, double df);
double StudentTPdf(double t, double df);
double ChiSquaredCdf(double x, double df);
// 0 for x <= 0 or df < 1.
double ChiSquaredPdf(double x, double df);

// The value below which lies the probability p; 0 unless 0 < p < 1 and the rest are positive.
double StudentTQuantile(double p, double df);
double ChiSquaredQuantile(double p, double df);
double FQuantile(double p, double numerator_df, double denominator_df);
double GammaQuantile(double p, double shape);
double BetaQuantile(double p, double a, double b);

// ---- Gamma. Each fails unless its arguments are positive, and p is below 1.

// ln of rate^shape x^(shape - 1) e^(-rate x) / Γ(shape)
std::optional<double> LogGammaDensity(double x, double rate, double shape);
// Also fails where the logarithm is beyond ±100.
std::optional<double> GammaDensity(double x, double rate, double shape);
std::optional<double> GammaCdf(double x, double scale, double shape);
std::optional<double> InverseGammaCdf(double p, double scale, double shape);

// ---- Beta. 0 unless 0 < x < 1 and both shapes are positive.

double BetaPdf(double x, double a, double b);

// ---- Counts.

// The chance of so many successes in so many trials. Needs 0 <= successes <= trials and
// 0 < p < 1; neither count need be whole.
double BinomialProbability(double successes, double trials, double p);

// A Poisson count's probability and both tails, with their slopes in the mean.
struct PoissonPoint {
  double probability;
  double at_most;
  double at_least;
  double probability_slope;
  double at_most_slope;
  double at_least_slope;
};
// Needs count >= 0 and mean > 0. A count below 1 is taken as 0.
std::optional<PoissonPoint> PoissonProbabilities(double count, double mean);

// The count has the variance mean + mean² / theta. Each needs count >= 0, mean > 0 and theta > 0,
// all finite.
std::optional<double> NegativeBinomialProbability(double count, double mean, double theta);
std::optional<double> NegativeBinomialCdf(double count, double mean, double theta);

}  // namespace rorode
