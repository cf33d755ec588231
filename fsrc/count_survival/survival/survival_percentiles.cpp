/*
 * Writes two heading lines and one row of times; as the columns are survival probabilities, the
 * times fall from left to right.
 */
#include "count_survival/survival/survival_percentiles.h"

namespace rorode {

void AddSurvivalPercentiles(ReportLines& box, const SurvivalLaw& law) {
  box.AddText("Percentiles  of  survival  distribution");
  box.AddText("Survival         .25          .50         .75            .95");
  box.AddLine("('Time',F16.2,F13.2,F12.2,F15.2)", law.Quantile(0.25), law.Quantile(0.5),
              law.Quantile(0.75), law.Quantile(0.95));
}

}  // namespace rorode
