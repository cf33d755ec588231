// The fixed-effects frontiers of a panel that are not fitted by the road of the other forms.
#pragma once

#include "count_survival/frontier/frontier_model.h"
#include "estimation/held_equation.h"

namespace rorode {

// ;FEM;MoM: the within regression, and su and sv from the moments of its residuals.
void EstimateMomentsFrontier(Engine& engine, const ModelOptions& options);

// ;PDE: the slopes and scales by the likelihood of differences within the groups, from the pooled
// fit.
void EstimatePairwiseDifferenceFrontier(Engine& engine, const ModelOptions& options,
                                        const FrontierProblem& problem,
                                        const FrontierResult& pooled);

// What the fixed-effects frontiers keep: the half normal frontier whose constant is the mean of
// the firms' a(i), in the parameters of its cross-section density. Those are the slopes, a,
// lambda and s; or with the variables of sv(i,t) and su(i,t), which need not include ONE, the
// slopes, a and the coefficients of (ONE, z) in ln sv^2 and of (ONE, w) in ln su^2.
FittedModel FixedEffectsFrontierModel(Engine& engine, const ModelOptions& options, Fit fit,
                                      const TermList& v_variance, const TermList& u_variance,
                                      double sign);

// The held probit's indicator and regressors at each observation. In a panel the first period of a
// group decides the selection of all its periods, which take its values.
struct HeldProbitData {
  Series chosen;
  SeriesList regressors;
};
HeldProbitData GatherHeldProbit(Engine& engine, const EstimationSample& sample,
                                const HeldSelectionEquation& held);

// ;Selection: the frontier of the observations that the held probit selects, from least squares on
// them. `everyone` is the sample before the selection, whose other observations are listed as not
// selected and have no inefficiency.
void EstimateSelectionFrontier(Engine& engine, const ModelOptions& options,
                               const FrontierProblem& problem, const HeldSelectionEquation& held,
                               const EstimationSample& everyone);

// The box and table of a fitted form, what it keeps, and each unit's inefficiency; the units are
// those of `listed` when it is given.
void ReportFrontier(Engine& engine, const ModelOptions& options, const FrontierProblem& problem,
                    const FrontierResult& result, const FrontierProblem* listed = nullptr);

}  // namespace rorode
