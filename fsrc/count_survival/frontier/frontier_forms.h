// The cross-section and panel forms of the stochastic frontier: for each, its likelihood, its
// start, the map from the parameters of the search to those of the table, and a description of the
// fit.
#pragma once

#include "count_survival/frontier/frontier_model.h"

namespace rorode {

// The fit of the problem's form from the least squares stage, as the command asks for it or as
// `request` does.
FrontierResult FitCrossSectionFrontier(Engine& engine, const ModelOptions& options,
                                       const FrontierProblem& problem);
FrontierResult FitCrossSectionFrontier(Engine& engine, const ModelOptions& options,
                                       const FrontierProblem& problem, const FitRequest& request);

// The fit of the panel form, starting from the pooled fit of the same problem.
FrontierResult FitPanelFrontier(Engine& engine, const ModelOptions& options,
                                const FrontierProblem& problem, const FrontierResult& pooled);

// The lines of a panel fit's box: the firms it was fitted to, and those it skipped.
std::vector<std::string> PanelLines(const FrontierProblem& problem);

// The start of a half normal or truncated form: b with the constant shifted by E[u], and the
// variances of u and v from the moments of the residuals.
struct MomentStart {
  Vector coefficients;
  double sigma_u2 = 0;
  double sigma_v2 = 0;
};
MomentStart HalfNormalStart(const FrontierProblem& problem);

// The parameters of the exponential or gamma form: b, theta, P of the gamma, sv, and the
// heterogeneity of theta and of sv.
ParameterLayout ExponentialLayout(const FrontierProblem& problem, bool gamma);

// The start of the exponential or gamma form: b with the constant shifted by E[u], theta from the
// third moment of the residuals, P = 1 and sv.
Vector ExponentialStart(const FrontierProblem& problem, bool gamma);

// Where the random parameters and the latent classes of a frontier start: the estimates of an
// earlier FRONTIER command. Its B, which must hold at least `coefficients` values (error 682
// otherwise).
VectorView EarlierFrontierEstimates(Engine& engine, size_t coefficients);
// Its SIGMAU and SIGMAV, both positive (error 682 otherwise).
struct EarlierFrontierScales {
  double su = 0;
  double sv = 0;
};
EarlierFrontierScales EarlierFrontierScalesOf(Engine& engine);
// Its B of the truncated form with ;Par: b, the `means` coefficients of the mean of u, lambda and
// sigma, with lambda and sigma positive (error 682 otherwise).
VectorView EarlierTruncatedFrontierEstimates(Engine& engine, size_t coefficients, size_t means);

// The time-decay panel frontier fitted without classes, which its latent classes start from: its
// lists and its estimates in the parameters of its search, b, d, gamma, sigma^2, then eta or the
// coefficients of ;Hfu. Kept until RESET; empty estimates before any such fit.
struct EarlierTimeDecayFrontier {
  TermList rhs;
  TermList mean;
  TermList decay;
  Vector estimates;
};
// Those estimates, of a fit whose lists are these (error 682 otherwise).
VectorView EarlierTimeDecayFrontierEstimates(Engine& engine, const TermList& rhs,
                                             const FrontierSpec& spec);

}  // namespace rorode
