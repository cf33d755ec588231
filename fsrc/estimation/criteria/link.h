// The distributions F of latent errors, by which an index t gives the probability F(t): the one
// home of the links, with no cut-offs, accurate in both tails.
#pragma once

#include <span>

#include "numerics/probability/links.h"

namespace rorode {

// A function's value and its first two derivatives at a point.
struct Derivatives {
  double value = 0;
  double first = 0;
  double second = 0;
};

// F(t), the density f(t), and f'(t).
Derivatives Cdf(LinkCdf link, double t);
// 1 - F(t), computed without cancellation.
Derivatives Complement(LinkCdf link, double t);

Derivatives LogCdf(LinkCdf link, double t);
Derivatives LogComplement(LinkCdf link, double t);

// y ln F(t) + (1 - y) ln(1 - F(t)), for an outcome or a share y.
Derivatives LogBernoulli(LinkCdf link, double y, double t);

// Whether the functions of blocks, below, take the link.
bool HasBlockForm(LinkCdf link);
// LogBernoulli for each pair of an outcome or share y and an index t, whole blocks at once, into
// spans of t's size: within a few units in the last place of the function of one pair, and the
// same to the last bit on every processor and in any block.
void LogBernoulli(LinkCdf link, std::span<const double> y, std::span<const double> t,
                  std::span<double> value, std::span<double> first, std::span<double> second);
// LogBernoulli of one pair by the function of blocks, to the last bit as in a block.
Derivatives LogBernoulliAsInBlocks(LinkCdf link, double y, double t);
// F(t) and the density f(t) for each index t in the same way.
void Cdf(LinkCdf link, std::span<const double> t, std::span<double> value,
         std::span<double> density);
// f'(t) of the links of blocks, from t, F(t) and f(t).
inline double CdfSlope(LinkCdf link, double t, double cdf, double density) {
  return link == LinkCdf::Normal ? -t * density : (1.0 - 2.0 * cdf) * density;
}
// Cdf of one index by the function of blocks, with f'(t), to the last bit as in a block.
Derivatives CdfAsInBlocks(LinkCdf link, double t);

// The t at which F(t) = p, for 0 < p < 1.
double LinkQuantile(LinkCdf link, double p);

}  // namespace rorode
