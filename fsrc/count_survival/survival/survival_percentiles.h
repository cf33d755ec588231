// The durations that a quarter, a half, three quarters and 95 percent of the spells outlive.
#pragma once

#include "common/report_lines.h"
#include "likelihoods/survival/survival_laws.h"

namespace rorode {

void AddSurvivalPercentiles(ReportLines& box, const SurvivalLaw& law);

}  // namespace rorode
