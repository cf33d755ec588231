// The stochastic frontier with random parameters, and its true random effects form (a random
// constant): the frontier's own density mixed over the random coefficients, its start from an
// earlier FRONTIER, its variance parameters as the table shows them, and each observation's
// inefficiency given the data of its firm.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "count_survival/frontier/frontier_model.h"
#include "criteria/density.h"
#include "criteria/mixed_likelihood.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct MixedFrontier {
  // Half normal, exponential, Rayleigh, or truncated with the mean d'z(i) of ;Rh2 (or mu); the half
  // normal and the truncated form with variances that vary with ;Hfu and ;Hfv.
  FrontierForm form = FrontierForm::HalfNormal;
  double sign = 1;
  TermList mean;              // of the truncated forms, ONE last
  size_t mean_variables = 0;  // not counting ONE
  // Of the heteroscedastic forms: the half normal's lists of ln su^2 and ln sv^2, ONE first; the
  // truncated form's of ln su and ln sv beside their constants, without ONE; the exponential's of
  // ln theta and ln sv, and the Rayleigh's of ln su and ln sv, likewise.
  TermList u_variance;
  TermList v_variance;
  bool true_random_effects = false;  // ;TRE, or ;RE: the constant alone is random
  // ;CSN, or ONE(s): the constant is f(i) - S a(i), a normal f(i) and a half normal a(i), both of
  // the firm, the long-run parts beside the short-run v and u (the half normal form only).
  bool closed_skew_normal = false;
  // Its lists of ;Hfv and ;Hfu, without ONE, which move the long-run parts of the firm in place of
  // v and u: theta_f(i) = theta_f exp(g'h(i)) and theta_a(i) = theta_a exp(d'w(i)), at the firm's
  // first row.
  TermList long_run_f;
  TermList long_run_a;

  // Of the model-name table, 40 characters at most.
  std::string_view title() const;
  // Of the results' title, 8 characters.
  std::string_view kind_name() const;
  bool heteroscedastic() const {
    return form == FrontierForm::Heteroscedastic || form == FrontierForm::HeteroscedasticTruncated;
  }
  // The exponential's and the Rayleigh's lists of ;Hfu and ;Hfv, beside their constants.
  bool has_variance_lists() const {
    return !heteroscedastic() && (!u_variance.empty() || !v_variance.empty());
  }
  // The variables of the density's own parameters: the mean's, then those of u and of v.
  TermList variables() const;
  size_t own_parameters() const;
};

// The form of the command, or error 1140 for a form that has no random parameters here.
MixedFrontier ReadMixedFrontier(Engine& engine, const ModelOptions& options);
// The closed skew normal of the half normal form: the lists of its heteroscedastic form become
// those of the long-run parts; any other form ends with error 1140.
void MakeClosedSkewNormal(Engine& engine, MixedFrontier& frontier);

// The frontier's density in the coefficients of x, then its own parameters: lambda and sigma of the
// half normal, theta and sv of the exponential, ln sv and ln su of the Rayleigh, d, lambda and
// 1/sigma of the truncated form, whose mean is z'd sigma lambda; the coefficients of ln sv^2 and of
// ln su^2 of the heteroscedastic half normal; the mean's d, ln su, ln sv and the coefficients of
// the lists of the heteroscedastic truncated form. `variables` are those of variables().
std::shared_ptr<const Density> MixedFrontierDensity(const MixedFrontier& frontier, Series y,
                                                    SeriesList x, const SeriesList& variables);

// The start of the pooled frontier from the estimates of an earlier FRONTIER command: its B for the
// coefficients (`order` gives the place in B of each coefficient of x) and its SIGMAU and SIGMAV;
// the truncated form's B of ;Par, with its mean, lambda and sigma; the heteroscedastic forms' whole
// B where it has their parameters, or else their constants of SIGMAU and SIGMAV.
Vector MixedFrontierStart(Engine& engine, const MixedFrontier& frontier,
                          std::span<const size_t> order);

// The density's own parameters as the table shows them: sigma and lambda, theta sv and sv, su and
// sv, or the truncated form's mean coefficients, sigma and lambda.
Vector ReportedVariances(const MixedFrontier& frontier, VectorView own);
// The inverse: the density's parameters of the reported ones.
Vector WorkingVariances(const MixedFrontier& frontier, VectorView reported);
// Those of the kept model's density, which is the FRONTIER command's own: the exponential's theta
// in the place of theta sv.
Vector StoredVariances(const MixedFrontier& frontier, VectorView reported);
// Of each of the density's own parameters, the reported parameter whose place it takes: sigma and
// lambda change places, and su and sv.
std::vector<size_t> ReportedPlaces(const MixedFrontier& frontier, size_t own);
std::vector<ParameterBlock> VarianceBlocks(const MixedFrontier& frontier,
                                           const SeriesList& variables);

// su and sv of the reported variance parameters; those of the heteroscedastic forms the roots of
// the variances averaged over the rows of `variables`.
struct FrontierScales {
  double su = 0;
  double sv = 0;
  bool averaged = false;
};
FrontierScales ScalesOf(const MixedFrontier& frontier, VectorView reported,
                        const SeriesList& variables);

// The standard deviations of the long-run f(i) and a(i) of the closed skew normal.
struct LongRunScales {
  double theta_f = 0;
  double theta_a = 0;
  // Of the heteroscedastic form, theta_a(i) and theta_f(i) averaged over the rows.
  std::optional<double> average_theta_a;
  std::optional<double> average_theta_f;
};

// scale exp(g'h(i)) of each group, h at its first row.
Vector GroupScales(const GroupLayout& groups, const SeriesList& h, VectorView g, double scale);
// Their mean over the rows of the groups.
double MeanOverRows(const GroupLayout& groups, VectorView of_groups);

// The lines of the box below the model's name.
std::vector<std::string> MixedFrontierNotes(const FrontierScales& scales,
                                            const std::optional<LongRunScales>& long_run);

// The scalars: SIGMAU, SIGMAV, and LMDA or THETA; THETA_AI and THETA_FI of the closed skew normal.
ResultScalars MixedFrontierScalars(const MixedFrontier& frontier, VectorView reported,
                                   const FrontierScales& scales,
                                   const std::optional<LongRunScales>& long_run);

// E[exp(-a(i)) | e(i)] first, then E[exp(-u(i,t)) | e(i)] of each period, of a closed skew normal
// firm whose residuals y - x'b are e(i): its w = (a, u(1), ..., u(T)), given e, is normal with mean
// mu and covariance Delta truncated at 0, whose moments are ratios of normal orthant probabilities.
// A value that cannot be computed is NaN; nothing if the residuals' covariance is singular.
std::optional<Vector> ClosedSkewNormalEfficiency(VectorView residuals,
                                                 const FrontierScales& short_run,
                                                 const LongRunScales& long_run, double sign);

// E[u(i,t) | the data of firm i] = sum over the points r of P(r | i) E[u(i,t) | e(i,t,r)], the
// E[u|e] of the form, of each row; `b` is in the parameters of `mixed`, which mixes `density`.
Vector FrontierInefficiencies(const EstimationSample& sample, const MixedLikelihood& mixed,
                              const Density& density, VectorView b);

// ;Eff keeps E[u|.], ;Techeff (or ;Costeff) the efficiency exp(-E[u|.]).
bool WantsFrontierEfficiencies(Engine& engine, const ModelOptions& options);
void KeepFrontierEfficiencies(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, VectorView inefficiency);

// Of each row E[exp(-u(i,t)) | e(i)], and of each group E[exp(-a(i)) | e(i)], from the residuals
// y - x'b of the rows; NaN where it cannot be computed.
struct LongAndShortRun {
  Vector short_run;
  Vector long_run;
};
// `theta_f` and `theta_a` hold each group's own where the spreads of f(i) and a(i) differ among
// the groups.
LongAndShortRun ClosedSkewNormalEfficiencies(const GroupLayout& groups, VectorView residuals,
                                             const FrontierScales& short_run,
                                             const LongRunScales& long_run, double sign,
                                             VectorView theta_f = {}, VectorView theta_a = {});

// Into EFF_SR and EFF_LR, each group's long-run efficiency on each of its rows.
void KeepLongAndShortRunEfficiencies(Engine& engine, const EstimationSample& sample,
                                     const LongAndShortRun& efficiencies);

}  // namespace rorode
