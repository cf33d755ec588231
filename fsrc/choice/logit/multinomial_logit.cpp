// The multinomial and the sequential logit, for three or more outcomes or their proportions.

#include "choice/logit/logit_forms.h"
#include "common/model_options.h"
#include "criteria/index_likelihood.h"

namespace rorode {

// The choice between multinomial and sequential is made in the density; apart from the title, the
// steps here are the same for both.
void EstimateMultinomialLogit(Engine& engine, const ModelOptions& options, const LogitData& data) {
  const IndexLikelihood likelihood(data.sample, OutcomeDensity(options, data));
  const Fit fit = FitLogit(engine, options, data, likelihood,
                           LogitStartValues(engine, options, data), FitRequest::From(options));

  const ModelSummary summary = AgainstConstants(
      options, data,
      IsSequential(options) ? "Sequential Multinomial Logit Model" : "Multinomial Logit Model");
  ReportAndStore(engine, options, LogitReport(engine, options, data, fit, summary));
  // The likelihood that was maximized serves again, so the kept terms come from the same
  // probabilities as the estimates.
  KeepSelectivityTerms(engine, options, data, likelihood, fit.estimates);
  ReportAfterLogit(engine, options, data, fit);
}

}  // namespace rorode
