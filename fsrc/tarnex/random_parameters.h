// The random parameters of the mixed logit: which coefficients of the utilities vary over
// individuals and by which law (;Fcn=label(type),...), the variables that shift their means (;RPL=)
// and their spreads (;Hfr=), and their correlation (;Cor). Their parameters follow the
// coefficients of the utilities, whose random ones come first, in the order of ;Fcn=.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/term.h"
#include "criteria/fit.h"
#include "criteria/mixed_likelihood.h"
#include "numerics/random/draws.h"
#include "tarnex/choice_set.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The law of a random coefficient: how its draw is made and how the coefficient is formed of it.
struct RandomLaw {
  char letter = 'N';
  TermLaw term = TermLaw::Normal;
  CoefficientForm form = CoefficientForm::Linear;
  bool has_spread = true;  // the multiplicative laws scale the mean and have none
};

// The law of a letter of ;Fcn=, if it has one.
std::optional<RandomLaw> RandomLawOf(char letter);

struct RandomParameter {
  size_t coefficient = 0;  // among the coefficients of the utilities, after the reordering
  RandomLaw law;
  double sign = 1;  // -label(...): the coefficient is minus the law's
  // label(type,value): the spread is the value times the mean; O, F and H: 1 times it.
  std::optional<double> spread_factor;
  bool keep_individual = false;  // label(.type): its individual means are kept
  // label(S): skew normal, b + s v + lambda |w| with w a second standard normal.
  bool skew = false;
};

// ;WTP=attribute/cost: minus the ratio of their coefficients, for each individual.
struct WtpRatio {
  size_t numerator = 0;  // coefficients of the utilities
  size_t denominator = 0;
  std::string alternative = "Chosen";  // alt[attribute/cost], named in the report
  std::string attribute;
  std::string cost;
};

inline constexpr size_t kMostWtpRatios = 5;

// ;ECM=(names),(names),...: a normal effect of each individual, of mean 0, that enters the
// utilities of the alternatives of its group.
struct ErrorComponent {
  std::vector<bool> carried;  // by each alternative
  // ;ECM=(names!pattern): a digit for each ;Hfe variable, 1 where it shifts the deviation.
  std::optional<std::string> pattern;
};

inline constexpr size_t kMostErrorComponents = 10;

// ;Attendance=name(variable),...[:z variables], the attention that an individual pays to an
// attribute: a latent l = w + c'z, w standard normal drawn once for the individual, scales the
// coefficient `name` by exp(lambda l), and the individual's answer whether they attended, the
// sign of `variable`, is a logit in l: P(answer) = Lambda(s (a + b l)), s = +1 for a positive value
// and -1 otherwise. Its parameters, lambda, c, a and b of each item, follow those of the scale.
struct AttendanceItem {
  size_t coefficient = 0;  // among the coefficients of the utilities, after the reordering
  Term answer;             // read at the individual's first situation
  std::string name;        // of the variable
};

struct Attendance {
  std::vector<AttendanceItem> items;
  TermList covariates;  // z, read likewise

  // Of item j: lambda (v = 0), the coefficients of z (1..nz), a and b (nz + 1, nz + 2).
  size_t per_item() const { return covariates.size() + 3; }
  size_t size() const { return items.size() * per_item(); }
};

// The scale of the generalised mixed logit (;GMX) and of the scaled logit (;SMNL): each
// individual's coefficients are those of the mixed logit times sigma = exp(tau w - tau^2/2 +
// theta'h), w standard normal, tau = exp(TauScale + phi'z), and the random parts weighed by gamma +
// (1 - gamma) sigma.
struct ScaleHeterogeneity {
  bool scaled_logit = false;  // ;SMNL: gamma is 0
  // ;SMNL: every coefficient of the utilities is scaled, and none has a random part.
  bool every_coefficient = false;
  TermList tau_shifters;  // ;Hft=list, the z of tau
  // ;Center: sigma's mean over an individual's draws is 1, exp(tau w) over their mean.
  bool centered = false;
  // ;SCV: ln sigma moves with each random parameter's term v, held to [-2, 2], by a coefficient
  // CovS each.
  bool covariances = false;
  // ;RPASC[=list]: of each coefficient of the utilities, whether the scale leaves it alone, a
  // random constant (or a coefficient of a listed variable); empty when none is.
  std::vector<bool> unscaled;
  bool is_scaled(size_t k) const { return k >= unscaled.size() || !unscaled[k]; }
  // ;Fcn=label(*type), the willingness to pay space form: the coefficient `label`, held at 1, is
  // the scale, sigma (Beta0WTP + S_b0_WTP d) with d of law N or T (none for C), and the means and
  // spreads of the other random parameters are the willingness to pay for their attributes. Gamma
  // is held at 0.
  struct WtpSpace {
    size_t parameter = 0;  // the random parameter marked
    char letter = 'C';     // N, T, O (T with the spread tied to the mean) or C
  };
  std::optional<WtpSpace> wtp_space;
};

struct RandomParameters {
  std::vector<RandomParameter> random;  // the first coefficients of the utilities, in this order
  TermList mean_shifters;               // ;RPL=list
  TermList spread_shifters;             // ;Hfr=list
  bool correlated = false;              // ;Cor with two random parameters or more
  bool autocorrelated = false;          // ;AR1 on a panel
  // REMLOGIT: the random parameters are the constants of the alternatives, of normal law, in
  // the order of the alternatives; ;Fcn= is not read.
  bool random_effects = false;
  // ;RRM: the coefficients are those of the regrets of the alternatives.
  bool regret = false;
  // LCRPLOGIT: the random parameters of each latent class, of laws N, C, U, T and O alone.
  bool within_classes = false;
  // The parameters after the coefficients of the utilities: the shifts of the means (those of the
  // first random parameter first), the spreads, the elements below the diagonal of the Cholesky
  // factor (row by row), the rhos of ;AR1, and the coefficients of the spread shifters (likewise).
  std::vector<ChoiceCoefficient> parameters;
  std::vector<WtpRatio> ratios;  // ;WTP=
  std::vector<ErrorComponent> components;
  TermList component_shifters;  // ;Hfe=list
  std::optional<ScaleHeterogeneity> scale;
  std::optional<Attendance> attendance;

  size_t count() const { return random.size(); }
  size_t mean_shift(size_t k, size_t m) const { return k * mean_shifters.size() + m; }
  size_t spread(size_t k) const { return count() * mean_shifters.size() + k; }
  size_t cholesky(size_t k, size_t m) const { return spread(count()) + k * (k - 1) / 2 + m; }
  // The rho of each random parameter with ;AR1.
  size_t autocorrelation(size_t k) const { return cholesky(correlated ? count() : 0, 0) + k; }
  // Of the generalised mixed logit, the shifters move its scale, by one coefficient each.
  size_t spread_shift(size_t k, size_t g) const {
    return autocorrelation(autocorrelated ? count() : 0) +
           (scale ? 0 : k * spread_shifters.size()) + g;
  }
  // The generalised mixed logit's TauScale, the shifts of tau, and GammaMXL (not of ;SMNL).
  size_t tau() const {
    return spread_shift(scale ? 0 : count(), scale ? spread_shifters.size() : 0);
  }
  size_t tau_shift(size_t j) const { return tau() + 1 + j; }
  size_t gamma() const { return tau_shift(scale ? scale->tau_shifters.size() : 0); }
  // Beta0WTP and S_b0_WTP of the willingness to pay space form.
  size_t wtp_mean() const { return gamma() + 1; }
  size_t wtp_spread() const { return gamma() + 2; }
  // The CovS of random parameter k with ;SCV.
  size_t scale_covariance(size_t k) const {
    return gamma() + 1 + (scale && scale->wtp_space ? 2 : 0) + k;
  }
  size_t scale_end() const {
    if (!scale) return tau();
    if (scale->scaled_logit) return gamma();
    return scale_covariance(scale->covariances ? count() : 0);
  }
  // Parameter v of attendance item j.
  size_t attendance_parameter(size_t j, size_t v) const {
    return scale_end() + (attendance ? j * attendance->per_item() : 0) + v;
  }
  // The standard deviation of error component e.
  size_t component(size_t e) const {
    return scale_end() + (attendance ? attendance->size() : 0) + e;
  }
  // The random parameters of skew normal law, and lambda of the j-th of them.
  std::vector<size_t> skewed() const {
    std::vector<size_t> found;
    for (size_t k = 0; k < count(); ++k) {
      if (random[k].skew) found.push_back(k);
    }
    return found;
  }
  // The coefficient of the g-th ;Hfe variable in the deviation of error component e, which is
  // exp(theta'h) times its standard deviation.
  size_t component_shift(size_t e, size_t g) const {
    return component(components.size()) + e * component_shifters.size() + g;
  }
  size_t skewness(size_t j) const { return component_shift(components.size(), 0) + j; }
};

// The variables that the attendance model reads at the first row of each situation, its answers
// and then its z, which the sample keeps before the shifters of the random parameters.
TermList AttendanceVariables(const RandomParameters& random);

// The start of the spread of random parameter k, which the likelihood is flat in at 0: a tenth of
// the size of its mean in the multinomial logit `logit`, the larger of the estimate and its
// standard error, so that the start does not depend on the units of the attribute.
double SpreadStartFromLogit(const Fit& logit, size_t k);

// ;ECM= or ECLOGIT.
bool HasErrorComponents(const ModelOptions& options);

// The items of ;WTP=, whose names are labels of `utilities`.
std::vector<WtpRatio> ReadWillingnessToPay(Engine& engine, std::string_view text,
                                           const ChoiceSet& choices,
                                           const UtilitySpecification& utilities);

// ;Fcn=label(*type): the willingness to pay space form.
bool MarksWillingnessToPaySpace(const ModelOptions& options);

// Reads ;Fcn=, ;RPL=, ;Hfr=, ;Cor, ;ECM= and ;WTP=, and moves the random coefficients of
// `utilities` to the front in the order of ;Fcn=. A fault ends the command with its numbered
// message.
RandomParameters ReadRandomParameters(Engine& engine, const ModelOptions& options,
                                      const ChoiceSet& choices, UtilitySpecification& utilities);

}  // namespace rorode
