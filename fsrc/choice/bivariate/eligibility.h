// Selection on two levels: only those who are eligible for a program choose whether to take part.
#pragma once

#include "criteria/series.h"

namespace rorode {

class Engine;

// Tabulates the codes (e1, e2, dA, dB). Ends the command if an eligibility is not 0 or 1, or if
// someone takes part without it.
void CheckEligibility(Engine& engine, const SeriesList& codes);

}  // namespace rorode
