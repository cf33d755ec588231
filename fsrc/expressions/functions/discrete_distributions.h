// Probabilities of counts that several functions need.
#pragma once

namespace rorode {

// ln of the number of ways to choose k of n.
double LogChoose(double n, double k);

// Needs 0 <= successes <= trials and 0 < p < 1.
double BinomialProbability(double successes, double trials, double p);

}  // namespace rorode
