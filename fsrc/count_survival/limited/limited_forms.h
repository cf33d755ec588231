// The estimators that TOBIT, TRUNCATION, GROUPED and LOGNORMAL choose among, and what they share.
#pragma once

#include <string_view>

#include "common/options/general_options.h"
#include "count_survival/limited/limits.h"
#include "estimation/least_squares_fit.h"
#include "estimation/results/model_report.h"
#include "likelihoods/limited/two_equation_tobits.h"

namespace rorode {

struct LimitedProblem {
  // Without the observations that truncation removes: the likelihood has no term for them, so
  // they count in neither N nor the information criteria.
  EstimationSample sample;
  double nonlimit_observations = 0;
  Limits limits;
  LimitedOutcome outcome;
  LeastSquaresFit least_squares;
};

// Checks the data against the limits, and fits and shows the least squares regression, under
// `start_title` or, when it is empty, the model's own title.
LimitedProblem SetUpLimitedProblem(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample,
                                   std::string_view start_title = {});

// Whether the limits are those of the double hurdle and IHS forms, whose outcome is censored at 0
// from below: none given, or ;Limit=0 alone.
bool CensoredAtZeroFromBelow(const LimitOptions& limits);

// The variables of ;Het.
TermList VarianceVariables(const ModelOptions& options);

// The thresholds or the cells, for the results box.
std::vector<std::string> DescribeLimits(Engine& engine, const LimitedProblem& problem);

// The block of the coefficients of x, followed by `after_index`.
ParameterLayout LimitedLayout(const EstimationSample& sample,
                              std::vector<ParameterBlock> after_index = {});

// That of the regression: the coefficients, the g of a standard deviation sigma exp(z'g) if there
// are variables z, and sigma.
ParameterLayout LimitedRegressionLayout(const EstimationSample& sample, const SeriesList& z);

// The least squares coefficients and s, in the blocks of the coefficients and the scale; 0 for the
// rest.
Vector StartFromLeastSquares(const LimitedProblem& problem, const ParameterLayout& layout);

// With the layout, by default LimitedLayout's, and S from the block of the disturbance's scale, if
// there is one. An empty title is the usual one.
ModelReport LimitedReport(Engine& engine, const ModelOptions& options,
                          const LimitedProblem& problem, const Fit& fit, ModelSummary summary,
                          std::vector<ParameterBlock> after_index = {});
ModelReport LimitedReport(Engine& engine, const ModelOptions& options,
                          const LimitedProblem& problem, const Fit& fit, ModelSummary summary,
                          ParameterLayout layout);

Fit EstimateLimitedRegression(Engine& engine, const ModelOptions& options,
                              const LimitedProblem& problem);
// The model with no variance function, as a step on the way to another: a short search from its
// own start, whose results are only shown.
Fit FitPooledLimitedRegression(Engine& engine, const ModelOptions& options,
                               const LimitedProblem& problem);
void EstimateRandomEffectsTobit(Engine& engine, const ModelOptions& options,
                                const EstimationSample& panel);
void EstimateJointTobit(Engine& engine, const ModelOptions& options,
                        const EstimationSample& sample);
void EstimateDoubleHurdle(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample);
// The equations of the double hurdle and IHS tobits, and where their parameters stand: b, sigma,
// the variance function's, the hurdle's, rho and gamma.
HurdleEquations GatherHurdleEquations(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample);
ParameterLayout DoubleHurdleLayout(const EstimationSample& sample,
                                   const HurdleEquations& equations);
void EstimateLognormal(Engine& engine, const ModelOptions& options, const EstimationSample& sample);

}  // namespace rorode
