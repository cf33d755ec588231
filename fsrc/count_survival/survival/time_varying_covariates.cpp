#include "count_survival/survival/time_varying_covariates.h"

#include "common/messages.h"

namespace rorode {

std::vector<TimeVaryingCovariate> ParseTimeVaryingCovariates(
    Engine& engine, const std::vector<std::string>& texts) {
  if (!texts.empty()) FailNotAvailable(engine, "A covariate that varies with time (;TVC)");
  return {};
}

TimeVaryingValues TimeVaryingEvaluator(Engine&, const EstimationSample&,
                                       const std::vector<TimeVaryingCovariate>&) {
  return {};
}

void ListTimeVaryingCovariates(ReportLines&, const std::vector<std::string>&) {}

}  // namespace rorode
