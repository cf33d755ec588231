// Probabilities of counts that several functions need.
#pragma once

namespace rorode {

// ln of the number of ways to choose k of n.
double LogChoose(double n, double k);

}  // namespace rorode
