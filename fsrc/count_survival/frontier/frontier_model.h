// What the forms of the stochastic frontier share: the specification read from the options, the
// least squares stage, and a fitted form described so that one road reports it, estimates each
// unit's inefficiency and keeps the results.
#pragma once

#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "common/term.h"
#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "estimation/fitted_model.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/model_report.h"
#include "likelihoods/frontier/frontier_densities.h"

namespace rorode {

class Engine;
struct ModelOptions;

enum class FrontierForm {
  HalfNormal,
  Truncated,
  Exponential,
  Gamma,
  Heteroscedastic,           // the half normal with ;Het
  HeteroscedasticTruncated,  // the truncated normal with ;HFU or ;HFV
  Scaling,
  BatteseCoelliMean,  // ;Model=BC95
  Rayleigh,
};

enum class FrontierPanel { None, TimeInvariant, TimeVarying };

struct FrontierSpec {
  FrontierForm form = FrontierForm::HalfNormal;
  FrontierPanel panel = FrontierPanel::None;
  double sign = 1;                       // 1 for a production frontier, -1 for a cost frontier
  bool corrected_least_squares = false;  // ;Model=C
  bool tied_scaling = false;             // ;Model=SC: the scale of su is that of the mean
  bool local_regression = false;         // ;Model=L or ;Lowess: the frontier of LOWESS
  TermList mean;              // ;Rh2: of the truncated mean, the scaling function or the mean of u
  size_t mean_variables = 0;  // not counting an added ONE
  TermList u_variance;        // ;HFU
  TermList v_variance;        // ;HFV
  TermList decay;  // ;HFU of the time-varying panel: exp(d'z(i,t)) in place of exp(-eta(t - T))
  // ;Alpha: the decay is exp(d'w1(i,t) + alpha d'w2(i,t)), w1 and w2 the halves of the list, and
  // the search may start from the matrix WHEAT.
  bool common_alpha = false;
  std::optional<VariableId> stratum;  // ;Str=name
};

// Reads and checks the options, with the messages of a frontier that cannot be fitted.
FrontierSpec ReadFrontierSpec(Engine& engine, const ModelOptions& options);

// What a later command predicts a row's frontier of this form with, in its density's parameters.
PredictionKind StoredKindOf(FrontierForm form);

// ;Panel, or ;Pds with the periods of each firm, makes the sample a panel.
bool IsPanelFrontier(const ModelOptions& options);

// The least squares fit and the moments of its residuals.
struct LeastSquaresStage {
  Vector coefficients;
  std::optional<size_t> constant;
  double observations = 0;   // the sum of weights
  double second_moment = 0;  // m2 = e'e / N
  double third_moment = 0;   // m3, with its sign reversed if it is wrong
  double log_likelihood = 0;
  bool wrong_skewness = false;
  double y_mean = 0;
  double y_standard_deviation = 0;
};

// Residuals whose skewness is that of a frontier of the other sign, for which least squares, with
// no inefficiency, is the half normal's maximum: warning 315 and its lines.
void WarnWrongSkewness(Engine& engine, const ModelOptions& options);

// The data of a fit: the sample, and the variables of the form's lists over it.
struct FrontierProblem {
  EstimationSample sample;
  FrontierSpec spec;
  SeriesList mean;
  SeriesList u_variance;
  SeriesList v_variance;
  SeriesList decay;
  SeriesList strata;  // the dummies of the strata after the first
  LeastSquaresStage least_squares;
  size_t skipped_groups = 0;  // of the panel, whose every row misses a value

  FrontierData data() const { return {sample.y(), frontier_regressors(), spec.sign}; }
  // With residuals of the wrong skewness the half normal's likelihood is flat in lambda at 0,
  // whose variance is then huge rather than ending the command, so that its least-squares
  // solution is shown. Any other form whose covariance cannot be computed ends with message 143:
  // standard errors that stand in for none would be printed as figures.
  FitRequest Request(const ModelOptions& options) const {
    FitRequest request = FitRequest::From(options);
    request.covariance.tolerates_singular =
        least_squares.wrong_skewness && spec.form == FrontierForm::HalfNormal;
    return request;
  }
  // The regressors, then the dummies of the strata.
  SeriesList frontier_regressors() const;
  // The frontier's coefficients and the strata's constants, then the blocks of the form.
  ParameterLayout Layout(std::vector<ParameterBlock> form_blocks) const;
};

// Where the coefficients of the frontier's regressors stand: the index, and the constants of the
// strata after it.
ParameterRange FrontierCoefficients(const ParameterLayout& layout);

// What the data say of the inefficiency of a unit, an observation or a group: u given e.
struct Posterior {
  enum class Law { TruncatedNormal, Rayleigh, Given };
  Law law = Law::TruncatedNormal;
  double centre = 0;  // the mean of the normal before its truncation at 0
  double spread = 1;  // its standard deviation
  double value = 0;   // of Law::Given
  double factor = 1;  // u(i,t) = factor u(i)
};

// u normal with mean mu and variance su2 before its truncation at 0, beside normal noise of
// variance sv2, given the residual e: S e is that of a production frontier.
Posterior NormalPosterior(double signed_residual, double mu, double su2, double sv2);

double ConditionalMean(const Posterior& posterior);
// Of u, at the level 0.90, 0.95 or 0.99 (Horrace and Schmidt, 1996). Only for the truncated normal.
std::optional<std::pair<double, double>> ConditionalBounds(const Posterior& posterior,
                                                           double level);

// A unit of the efficiency estimates, and the residuals e = y - x'b of its observations.
struct UnitResiduals {
  size_t unit = 0;
  std::span<const size_t> observations;
  VectorView residuals;
};

// A fitted form in the parameters that the table shows.
struct FrontierResult {
  std::string title;
  Fit fit;
  ParameterLayout layout;  // of the parameters that the table shows
  // B leaves out the block of this role and those after it, unless it keeps all parameters.
  BlockRole first_outside_b = BlockRole::Scale;
  std::vector<std::string> notes;  // inside the box
  ResultScalars scalars;           // lmda, theta and others
  PredictionKind kind = PredictionKind::HalfNormalFrontier;
  bool keeps_all_parameters = false;  // B has the variance parameters even without ;Par
  std::function<Posterior(const UnitResiduals&)> posterior;
  // The parameters that the density takes, where they are not those of the table.
  Vector working_parameters;
  SymmetricMatrix working_covariance;
  // The held probit of a selection frontier, whose coefficients follow the working parameters.
  TermList selection_regressors;
  bool by_group = false;  // the units are the groups of the panel
  // A panel form whose working parameters are those of its kind's cross-section density, whose
  // mean x'b - S E[u] is the same, since u(i) has the same law as a cross-section's u.
  bool predicts_as_cross_section = false;
  std::function<double(size_t observation)> decay;  // u(i,t) = decay u(i)
  bool has_bounds = false;
};

// The variance of a Rayleigh u, in units of su^2.
constexpr double kRayleighVarianceShare = 2 - std::numbers::pi / 2;

// The components of a composed error as the variance lines show them; Var[u] is variance_of_u
// times su^2, by default that of a half normal u, 1 - 2 / pi.
std::vector<std::string> VarianceLines(double sigma_u2, double sigma_v2,
                                       double variance_of_u = 0.36338);
// "Stochastic Production Frontier, e = v-u", or the line of a cost frontier.
std::string OrientationLine(double sign);
// The parameters of the variables of a list, labelled with the prefix: D_Z.
std::vector<ParameterName> ListParameters(const SeriesList& list, std::string_view prefix = {});

}  // namespace rorode
