// The test of Hausman and McFadden of independence from irrelevant alternatives.
#pragma once

#include <string>
#include <vector>

#include "criteria/fit.h"
#include "tarnex/choice_set.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;

// After a fit without the alternatives of ;IAS=, compares its estimates with those of the full
// choice set kept in BU and VU (else B and VARB). The lines for the box; nothing without ;IAS=.
std::vector<std::string> RunHausmanIiaTest(Engine& engine, const ChoiceSet& choices,
                                           const UtilitySpecification& utilities, const Fit& fit);

}  // namespace rorode
