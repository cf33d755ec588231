// The loglinear regressions of LOGLINEAR. The likelihood works with lambda = exp(x'b), a rate, so
// that the table shows -b, the coefficients of the log of the mean, and B keeps b.

#include "count_survival/counts/loglinear.h"

#include <algorithm>
#include <cmath>

#include "common/command.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/survival_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/survival/survival_laws.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

constexpr double kGaussianConstant = 2.837877066409345;  // 1 + ln 2 pi
constexpr double kLargestLogDuration = 10;

struct Gb2Form {
  int code;
  const char* name;
  bool fixes_a, fixes_p, fixes_q;
  double a, p, q;  // the starts of the free ones
};

constexpr Gb2Form kGb2Forms[] = {
    {19, "GnlBeta2", false, false, false, 1, 1, 25},
    {191, "     SM ", false, true, false, 1, 1, 25},
    {192, "  Dagum ", false, false, true, 2, 1, 1},
    {193, "  Beta2 ", true, false, false, 1, 1, 25},
    {194, "  Lomax ", true, true, false, 1, 1, 25},
    {195, "   Fisk ", false, true, true, 2, 1, 1},
};

const char* TitleOf(SizeFamily family) {
  switch (family) {
    case SizeFamily::Weibull:
      return "Weibull (Loglinear) Regression Model";
    case SizeFamily::Gamma:
      return "Gamma (Loglinear) Regression Model";
    case SizeFamily::InverseGaussian:
      return "Inverse Gaussian Regression Model";
    case SizeFamily::Binomial:
      return "Binomial (Loglinear) Regression Model";
    case SizeFamily::Beta:
      return "Beta (Loglinear) Regression Model";
    case SizeFamily::Power:
      return "Power (Loglinear) Regression Model";
    case SizeFamily::Geometric:
      return "Geometric (Loglinear) Regression Model";
    case SizeFamily::Lognormal:
      return "Log Normal Regression/Exponential Mean";
    case SizeFamily::Rayleigh:
      return "Rayleigh (Loglinear) Regression Model";
    case SizeFamily::ExponentialMean:
      return "Exponential Cond. Mean Regression";
    case SizeFamily::GeneralizedGamma:
      return "Generalized Gamma Regression Model";
    case SizeFamily::GeneralizedBeta:
      return "Generalized Beta 2nd Kind Regr. Model";
    default:
      return "Exponential (Loglinear) Regression Model";
  }
}

PredictionKind KindOf(SizeFamily family) {
  switch (family) {
    case SizeFamily::Gamma:
      return PredictionKind::GammaRegression;
    case SizeFamily::Beta:
      return PredictionKind::BetaRegression;
    case SizeFamily::Geometric:
      return PredictionKind::GeometricRegression;
    case SizeFamily::Weibull:
      return PredictionKind::WeibullRegression;
    case SizeFamily::Rayleigh:
      return PredictionKind::RayleighRegression;
    case SizeFamily::InverseGaussian:
      return PredictionKind::InverseGaussRegression;
    case SizeFamily::Binomial:
      return PredictionKind::BinomialRegression;
    case SizeFamily::GeneralizedGamma:
      return PredictionKind::GeneralizedGammaRegression;
    case SizeFamily::GeneralizedBeta:
      return PredictionKind::GeneralizedBetaRegression;
    case SizeFamily::Power:
      return PredictionKind::PowerRegression;
    case SizeFamily::Lognormal:
    case SizeFamily::ExponentialMean:
      return PredictionKind::NormalLoglinearRegression;
    default:
      return PredictionKind::ExponentialRegression;
  }
}

// The slopes that the table shows as they are: the others are shown as -b.
bool ShowsSlopesAsEstimated(SizeFamily family) {
  // The binomial, geometric and power means rise with x'b.
  return family == SizeFamily::Beta || family == SizeFamily::Lognormal ||
         family == SizeFamily::ExponentialMean || family == SizeFamily::Binomial ||
         family == SizeFamily::Geometric || family == SizeFamily::Power;
}

[[noreturn]] void FailData(Engine& engine, std::string_view text) { Fail(engine, 675, text); }

struct Problem {
  SizeFamily family = SizeFamily::Exponential;
  bool survival = false;
  const Gb2Form* gb2 = nullptr;
  EstimationSample sample;
  SizeDistributionDensity::Data data;
  std::optional<size_t> constant;       // in x
  TermList sample_terms, second_terms;  // of x and z
  bool random_effects = false;
  double n = 0, ybar = 0, variance = 0, mean_log_y = 0, mean_square = 0;

  size_t k() const { return sample.x.size(); }
  size_t ancillary() const {
    switch (family) {
      case SizeFamily::Weibull:
      case SizeFamily::Gamma:
        return 1;
      case SizeFamily::InverseGaussian:
        return 1 + data.z.size();
      case SizeFamily::GeneralizedGamma:
        return 2;
      case SizeFamily::GeneralizedBeta:
        return 3;
      case SizeFamily::Beta:
        return k();
      case SizeFamily::Binomial:
        return data.z.size();
      case SizeFamily::Lognormal:
        return 1;
      default:
        return 0;
    }
  }
};

// The binomial's regressors, and its zero inflation, begin with the constant.
TermList ConstantFirst(const TermList& terms) {
  TermList ordered{Term(VariableId::One)};
  for (const Term& term : terms) {
    if (term != Term(VariableId::One)) ordered.push_back(term);
  }
  return ordered;
}

Series TrialsOf(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  const std::optional<Limit>& trials = options.count->trials;
  if (!trials) FailData(engine, "You must provide ;TRIALS=spec. for binomial model.");
  if (trials->variable) return GatherSeries(engine, sample, Term(*trials->variable));
  if (!(trials->value >= 1)) Fail(engine, 802, "Fixed number of trials must be a positive integer");
  return Series("TRIALS", Vector(sample.size(), std::trunc(trials->value)));
}

void CheckBinomial(Engine& engine, const Series& y, const Series& trials) {
  const MissingValue missing = engine.data().missing();
  size_t positive = 0, changes = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (missing.Matches(y[i])) Fail(engine, 802, "Invalid missing value found for LHS variable");
    if (missing.Matches(trials[i])) {
      Fail(engine, 802, "Invalid missing value found for number of trials.");
    }
    if (std::abs(std::trunc(y[i]) - y[i]) > 1e-4 || y[i] < 0) {
      Fail(engine, 802, "LHS variable for binomial model must be integer >= 0.");
    }
    if (std::abs(std::trunc(trials[i]) - trials[i]) > 1e-4 || trials[i] <= 0) {
      Fail(engine, 802, "Number of trials for all obs. must be integer > 0.");
    }
    if (y[i] > trials[i])
      Fail(engine, 802, "Bad data found. Y must always be <= number of trials.");
    positive += std::trunc(y[i]) > 0;
    changes += i > 0 && std::trunc(y[i]) != std::trunc(y[i - 1]);
  }
  if (positive == 0) Fail(engine, 802, "Did not find any nonzero values for LHS variable.");
  if (changes == 0) Fail(engine, 802, "LHS variable always takes the same value.");
}

Problem SetUp(Engine& engine, const ModelOptions& given, bool survival) {
  if (given.heterogeneity.random_parameters || given.panel.true_fixed_effects) {
    FailNotAvailable(engine, "A random parameters or fixed effects LOGLINEAR model");
  }
  ModelOptions options = given;
  Problem problem{.family = LoglinearFamily(survival ? 30 : options.model.code),
                  .survival = survival};
  if (problem.family == SizeFamily::GeneralizedBeta) {
    for (const Gb2Form& form : kGb2Forms) {
      if (form.code == options.model.code) problem.gb2 = &form;
    }
    if (!problem.gb2) problem.gb2 = &kGb2Forms[0];
  }
  const bool binomial = problem.family == SizeFamily::Binomial;
  if (binomial) {
    options.variables.rhs = ConstantFirst(options.variables.rhs);
    if (!options.heterogeneity.first.empty()) {
      options.heterogeneity.first = ConstantFirst(options.heterogeneity.first);
    }
  }
  problem.sample = GatherSample(engine, options);
  problem.sample_terms = options.variables.rhs;
  const bool second_list =
      problem.family == SizeFamily::InverseGaussian || problem.family == SizeFamily::Binomial;
  if (second_list) problem.second_terms = options.heterogeneity.first;
  const EstimationSample& sample = problem.sample;
  CheckModelSize(engine, sample.x.size() +
                             (problem.family == SizeFamily::Beta ? sample.x.size() : 3) +
                             options.heterogeneity.first.size());
  for (size_t j = 0; j < sample.x.size(); ++j) {
    if (sample.x[j].name() == "ONE" && !problem.constant) problem.constant = j;
  }
  problem.data.y = sample.y();
  if (problem.family == SizeFamily::InverseGaussian) {
    if (sample.lhs.size() > 1) problem.data.observed = sample.lhs[1];
    problem.data.z = GatherSeries(engine, sample, options.heterogeneity.first);
  }
  if (binomial) {
    problem.data.trials = BinomialTrials(engine, options, sample);
    problem.data.z = GatherSeries(engine, sample, options.heterogeneity.first);
  }

  // The data, and their moments.
  Vector y = problem.data.y.ToVector();
  double sum = 0, squares = 0, logs = 0;
  for (double& value : y) {
    if (survival) {
      if (std::abs(value) > kLargestLogDuration) {
        FailData(engine, "Data for SURV:inv.gauss must be in log form. Are they?");
      }
      value = std::exp(value);
    } else if (!binomial && problem.family != SizeFamily::Geometric && value <= 0) {
      FailData(engine, "Found nonpositive LHS variable in loglinear model.");
    }
    if ((problem.family == SizeFamily::Beta || problem.family == SizeFamily::Power) && value >= 1) {
      FailData(engine, "Found value of Y outside (0,1).");
    }
    if (problem.family == SizeFamily::Geometric && value < 0) {
      FailData(engine, "Invalid data for geometric model. Must be 0,1,2,...");
    }
    sum += value;
    squares += value * value;
    if (value > 0) logs += std::log(value);
  }
  problem.n = static_cast<double>(y.size());
  problem.ybar = sum / problem.n;
  problem.mean_square = squares / problem.n;
  problem.variance = problem.mean_square - problem.ybar * problem.ybar;
  problem.mean_log_y = logs / problem.n;
  if (problem.family == SizeFamily::Geometric && problem.ybar <= 0) {
    FailData(engine, "Invalid data for geometric model. Must be 0,1,2,...");
  }
  problem.data.y = Series(problem.data.y.name(), std::move(y));
  return problem;
}

struct Start {
  Vector values;
  RestrictedModel restricted;
};

// Start values and the log-likelihood of a model with a constant only.
Start StartValues(const Problem& problem) {
  const size_t k = problem.k();
  const double n = problem.n, ybar = problem.ybar, v = problem.variance;
  Start start{Vector(k + problem.ancillary(), 0), {-n * ybar, 0}};
  Vector& b = start.values;
  const SizeDistributionDensity::Data& data = problem.data;
  switch (problem.family) {
    case SizeFamily::Gamma:
      b[k] = 1;
      break;
    case SizeFamily::InverseGaussian:
      b.back() = 1;
      break;
    case SizeFamily::GeneralizedGamma:
      b[k] = b[k + 1] = 1;
      break;
    case SizeFamily::GeneralizedBeta:
      b[k] = problem.gb2->a, b[k + 1] = problem.gb2->p, b[k + 2] = problem.gb2->q;
      break;
    default:
      break;
  }
  if (problem.family == SizeFamily::Geometric) {
    start.restricted.log_likelihood = n * (ybar * std::log(ybar) - (1 + ybar) * std::log1p(ybar));
  }
  if (!problem.constant) return start;
  const size_t c = *problem.constant;
  switch (problem.family) {
    case SizeFamily::Beta: {
      const double scale = ybar * (1 - ybar) / v - 1;
      const double alpha = scale * ybar, beta = scale * (1 - ybar);
      b[c] = std::log(alpha);
      b[k + c] = std::log(beta);
      double sum = 0;
      for (double y : data.y) {
        sum += (alpha - 1) * std::log(y) + (beta - 1) * std::log1p(-y) + LogGamma(alpha + beta) -
               LogGamma(alpha) - LogGamma(beta);
      }
      start.restricted = {sum, 2};
      return start;
    }
    case SizeFamily::InverseGaussian: {
      b[c] = std::log(std::sqrt(ybar / v));
      const double p = std::sqrt(ybar * ybar * ybar / v);
      b.back() = p;
      double sum = 0;
      for (double y : data.y) {
        sum += std::log(p) - 0.9189385332046727 - 1.5 * std::log(y) -
               std::pow(std::exp(b[c]) * y - p, 2) / (2 * y);
      }
      start.restricted = {sum, 2};
      return start;
    }
    case SizeFamily::Binomial: {
      double successes = 0, trials = 0;
      for (size_t i = 0; i < data.y.size(); ++i) successes += data.y[i], trials += data.trials[i];
      const double p = successes / trials;
      b[c] = std::log(p / (1 - p));
      double sum = 0;
      for (size_t i = 0; i < data.y.size(); ++i) {
        const double y = std::trunc(data.y[i]), m = std::trunc(data.trials[i]);
        if (y > 0 && y < m) sum += LogGamma(m + 1) - LogGamma(y + 1) - LogGamma(m - y + 1);
        sum += y * std::log(p) + (m - y) * std::log1p(-p);
      }
      if (!data.z.empty()) b[k] = 5;
      start.restricted = {sum, 1};
      return start;
    }
    case SizeFamily::Geometric:
      b[c] = std::log(ybar);
      start.restricted.parameters = 1;
      return start;
    case SizeFamily::Power: {
      const double t0 = -1 / problem.mean_log_y - 1;
      b[c] = t0 > 0 ? std::log(t0) : -10;
      const double t = std::exp(b[c]);
      start.restricted = {n * (std::log1p(t) + t * problem.mean_log_y), 1};
      return start;
    }
    case SizeFamily::Rayleigh: {
      // ln(2 / mean(y^2)) is the estimate of the rate of y^2 / 2.
      b[c] = std::log(2 / problem.mean_square);
      const double rate = std::exp(b[c]);
      start.restricted = {n * (b[c] - rate * problem.mean_square / 2 + problem.mean_log_y), 1};
      return start;
    }
    default:
      b[c] = -std::log(ybar);
      start.restricted = {-n * (std::log(ybar) + 1), 1};
      return start;
  }
}

ParameterBlock AncillaryBlock(const Problem& problem) {
  switch (problem.family) {
    case SizeFamily::Weibull:
      return {"Scale parameter for Weibull model", {{"P_scale"}}};
    case SizeFamily::Gamma:
      return {"Scale parameter for gamma model", {{"P_scale"}}};
    case SizeFamily::GeneralizedGamma:
      return {"Scale and shape parameters for gamma models.", {{"P_scale"}, {"Sigma"}}};
    case SizeFamily::GeneralizedBeta:
      return {"Shape and scale parameters of beta model", {{"a"}, {"p"}, {"q"}}};
    default:
      return {};
  }
}

void AddFramedNote(Engine& engine, const ModelOptions& options) {
  const bool asked = options.output.partial_effects || options.predictions.fitted ||
                     options.predictions.residuals || options.predictions.list;
  if (!asked) return;
  Output& out = engine.out();
  const std::string rule = "+" + std::string(62, '-') + "+";
  out.WriteOutputLine(rule);
  out.WriteOutputLine("| Use PARTIALS to obtain partial effects for LOGLINEAR models. |");
  out.WriteOutputLine("| Use SIMULATE;Keep=<name>$ to obtain predicted values.        |");
  out.WriteOutputLine(rule);
}

// y is lognormal: least squares of ln y, whose s^2 has m - K degrees of freedom.
Fit FitLognormal(Engine& engine, Problem& problem, std::vector<std::string>& notes,
                 RestrictedModel& restricted) {
  const EstimationSample& sample = problem.sample;
  Vector logs(sample.size());
  for (size_t i = 0; i < logs.size(); ++i) logs[i] = std::log(problem.data.y[i]);
  const LeastSquaresFit ls =
      FitLeastSquares(engine, sample.WithEquation(Series("LOGY", logs), sample.x));
  const double m = ls.sum_of_weights;
  const double k = static_cast<double>(problem.k());
  const double s2 = ls.variance;
  const double sy2 = ls.y_standard_deviation * ls.y_standard_deviation;
  Fit fit;
  fit.estimates = ls.coefficients;
  fit.estimates.push_back(std::sqrt(s2));
  fit.covariance = SymmetricMatrix(problem.k() + 1);
  const SymmetricMatrix covariance = ls.Covariance();
  for (size_t i = 0; i < problem.k(); ++i) {
    for (size_t j = 0; j <= i; ++j) fit.covariance(i, j) = covariance(i, j);
  }
  fit.covariance(problem.k(), problem.k()) = s2 / (2 * m);
  fit.free_count = problem.k() + 1;
  fit.log_likelihood = -(m / 2) * (std::log((m - k) * s2 / m) + kGaussianConstant);
  restricted = {-(m / 2) * (std::log((m - 1) * sy2 / m) + kGaussianConstant), 1};
  notes.push_back("Estimator is OLS of log(y) on X");
  notes.push_back(format::Text("('R squared = 1-V(e)/V(logy)  =',F10.7)", ls.r_squared));
  notes.push_back(format::Text("('Estimate of sigma(epsilon)  =',F10.7)", std::sqrt(s2)));
  return fit;
}

Fit FitModel(Engine& engine, const ModelOptions& options, Problem& problem,
             std::vector<std::string>& notes, RestrictedModel& restricted) {
  if (problem.family == SizeFamily::Lognormal) {
    return FitLognormal(engine, problem, notes, restricted);
  }
  const Start start = StartValues(problem);
  restricted = start.restricted;
  RestrictedStart free = ParseParameterRestrictions(engine, options, start.values);
  if (problem.gb2) {
    const size_t k = problem.k();
    const bool fixes[] = {problem.gb2->fixes_a, problem.gb2->fixes_p, problem.gb2->fixes_q};
    for (size_t j = 0; j < 3; ++j) {
      const std::string& label = free.rules[k + j].label;
      const bool shared = std::ranges::count_if(free.rules, [&](const ParameterRule& rule) {
                            return rule.label == label;
                          }) > 1;
      if (free.is_fixed(k + j) || shared || free.constraints) {
        Fail(engine, 451, "Ancillary parameters of GB2 model must be unconstrained");
      }
    }
    for (size_t j = 0; j < 3; ++j) {
      if (fixes[j]) free.Fix(k + j, 1);
    }
    if (problem.gb2->code != 19) {
      notes.push_back(format::Text("('Restricted form of GB2 model is ',A8)", problem.gb2->name));
    }
  }
  const SizeDistributionDensity density(problem.family, problem.sample.x, problem.data);
  problem.random_effects = options.panel.random_effects && !problem.sample.groups.empty();
  if (!problem.random_effects) {
    return FitByMaximumLikelihood(engine, FitRequest::From(options), problem.sample,
                                  IndexLikelihood(problem.sample, density), free);
  }
  if (problem.family != SizeFamily::Exponential && problem.family != SizeFamily::Geometric &&
      problem.family != SizeFamily::Binomial) {
    FailNotAvailable(engine, "A random effect in this LOGLINEAR model");
  }
  // First without the effect, then with it, from a small standard deviation.
  const std::optional<Fit> pooled =
      FitQuietly(engine, IndexLikelihood(problem.sample, density), free);
  Vector values = pooled ? pooled->estimates : free.values;
  values.push_back(problem.family == SizeFamily::Binomial ? 0.1 : 1e-5);
  RestrictedStart with_effect(values);
  notes.push_back(format::Text("('Random effects model based on',I6,' indivs.')",
                               problem.sample.groups.size()));
  return FitByMaximumLikelihood(
      engine, FitRequest::From(options), problem.sample,
      MixedLikelihood(problem.sample, density, Draws::Quadrature(NormalRule(options))),
      with_effect);
}

// The survival form shows sigma = 1/P and the coefficients of ln E[t] = ln P - x'b - ... for its
// durations and their scales.
Fit SurvivalParameters(const Problem& problem, const Fit& fit) {
  const size_t k = problem.k();
  const size_t h = problem.data.z.size();
  const std::optional<size_t> constant = problem.constant;
  return Reparameterized(fit, [k, h, constant](VectorView b) {
    Vector reported(b.size());
    const double p = b.back();
    for (size_t j = 0; j < k + h; ++j) reported[j] = -b[j];
    if (constant) reported[*constant] += std::log(p);
    reported.back() = 1 / p;
    return reported;
  });
}

void ListAndPlotSurvival(Engine& engine, const ModelOptions& options, const Problem& problem,
                         const Fit& working) {
  const EstimationSample& sample = problem.sample;
  const size_t k = problem.k();
  const VectorView b = working.estimates;
  const size_t h = problem.data.z.size();
  const auto law_of = [&](const Vector& x, const Vector& z) {
    const double index = std::clamp(Dot(x, b.first(k)), -20.0, 20.0);
    const double zg = std::clamp(Dot(z, b.subspan(k, h)), -10.0, 10.0);
    return SurvivalLaw{.form = SurvivalForm::InverseGaussian,
                       .lambda = std::exp(index),
                       .p = b.back() * std::exp(zg)};
  };
  Output& out = engine.out();
  const std::string rule = "+------+---------+------------+-------------+-------------+";
  if (options.predictions.list) {
    out.WriteOutputLine("Listing of actual and expected durations");
    out.WriteOutputLine(rule);
    out.WriteOutputLine("|Observ| Actual T| Expected T | Est.Survival|  Est.Hazard |");
    out.WriteOutputLine(rule);
  }
  const size_t n = sample.size();
  Vector expected(n), integrated(n);
  double shortest = 1e10, longest = 0;
  for (size_t i = 0; i < n; ++i) {
    const SurvivalLaw law = law_of(ObservationOf(sample.x, i), ObservationOf(problem.data.z, i));
    const double t = problem.data.y[i];
    shortest = std::min(shortest, t);
    longest = std::max(longest, t);
    expected[i] = law.p / law.lambda;
    integrated[i] = law.IntegratedHazard(t);
    if (options.predictions.list) {
      out.Line("(I6,F10.2,F13.2,F12.6,F14.5)", i + 1, t, expected[i], law.Survival(t),
               law.Hazard(t));
    }
  }
  if (options.predictions.fitted) {
    if (const auto kept = PrepareKeptVariable(engine, options, *options.predictions.fitted)) {
      StoreSeries(engine, sample, *kept, expected);
    }
  }
  if (options.predictions.residuals) {
    if (const auto kept = PrepareKeptVariable(engine, options, *options.predictions.residuals)) {
      StoreSeries(engine, sample, *kept, integrated);
    }
  }

  const SurvivalLaw at_means = law_of(sample.Means(sample.x), sample.Means(problem.data.z));
  const std::string dashes(56, '-');
  out.WriteOutputLine(dashes);
  out.WriteOutputLine("Percentiles  of  survival  distribution at data means  ");
  out.Line("(A8,4F10.2)", "Survival", 0.25, 0.50, 0.75, 0.95);
  out.Line("(A8,4F10.2)", "Time    ", at_means.Quantile(0.25), at_means.Quantile(0.5),
           at_means.Quantile(0.75), at_means.Quantile(0.95));
  out.WriteOutputLine(dashes);

  if (!options.survival->plot) return;
  const double step = (longest - shortest) * 0.001;
  PlotSeries survival{.name = "Survival"}, hazard{.name = "HazardFn"}, integral{.name = "IngtHzrd"};
  for (int j = 1; j <= 1000; ++j) {
    if (j != 1 && j % 10 != 0) continue;
    const double t = j * step;
    for (PlotSeries* series : {&survival, &hazard, &integral}) series->x.push_back(t);
    survival.y.push_back(at_means.Survival(t));
    hazard.y.push_back(at_means.Hazard(t));
    integral.y.push_back(at_means.IntegratedHazard(t));
  }
  const std::string& name = problem.sample.y().name();
  SendLinePlot(engine, options,
               {.title = "Inverse Gauss (Loglinear) Survival Model",
                .subtitle = "Estimated Survival Function for " + name,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "Survival"},
                .series = {survival}});
  SendLinePlot(engine, options,
               {.title = "Estimated Hazard Function for " + name,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "HazardFn"},
                .series = {hazard}});
  SendLinePlot(engine, options,
               {.title = "Estimated Integrated Hazard Function for " + name,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "IntgHzrd"},
                .series = {integral}});
}

void Estimate(Engine& engine, const ModelOptions& options, bool survival) {
  if (options.panel.true_fixed_effects && !survival) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  FailingBeforeResultsWith(engine, ExitStatus::IterationLimit, [&] {
    Problem problem = SetUp(engine, options, survival);
    const SizeFamily family = problem.family;
    const size_t k = problem.k();
    std::vector<std::string> notes;
    RestrictedModel restricted;
    Fit working = FitModel(engine, options, problem, notes, restricted);

    // The exponential mean: s^2 = 2F / n, with F half the sum of squares.
    if (family == SizeFamily::ExponentialMean) {
      const double s2 = -2 * working.log_likelihood / problem.n;
      for (double& v : working.covariance.packed()) v *= s2;
      working.log_likelihood = -(problem.n / 2) * (std::log(s2) + kGaussianConstant);
      restricted = {-(problem.n / 2) * (std::log(problem.variance) + kGaussianConstant), 1};
      notes.push_back(format::Text("('Estimate of sigma(epsilon)  =',F10.7)", std::sqrt(s2)));
    }
    // The Weibull's working ancillary parameter is ln P.
    if (family == SizeFamily::Weibull) {
      const double p = std::exp(working.estimates[k]);
      working = Reparameterized(working, k, p, p);
    }
    const Fit reported = survival ? SurvivalParameters(problem, working) : working;

    if (survival && !problem.data.observed.empty()) {
      notes.push_back(
          format::Text("('Censoring status given by ',A8)", problem.data.observed.name()));
    }
    restricted.parameters = std::min(restricted.parameters, reported.free_count);
    ModelSummary summary{
        .title = survival ? "Loglinear survival model: INVERSE GAUSSIAN" : TitleOf(family),
        .restricted = restricted,
        .notes = notes};
    AddRobustNote(summary.notes, reported);
    ModelReport report = LikelihoodReport(engine, options, problem.sample, reported, summary);
    report.short_name = std::string(TitleOf(family)).substr(0, 8);
    const bool beta = family == SizeFamily::Beta;
    report.table.layout.blocks = {
        Coefficients(beta ? "Parameters in ALPHA" : "Parameters in conditional mean function",
                     problem.sample.x, beta ? "A" : "B")};
    if (beta)
      report.table.layout.blocks.push_back(Coefficients("Parameters in BETA", problem.sample.x));
    if (family == SizeFamily::InverseGaussian) {
      if (!problem.data.z.empty()) {
        report.table.layout.blocks.push_back(
            Coefficients("Variables in variance heterogeneity", problem.data.z, "C"));
      }
      report.table.layout.blocks.push_back({survival ? "Ancillary parameters for survival"
                                                     : "Scale parameter for inverse gaussian model",
                                            {{survival ? "Sigma" : "P_scale"}}});
    } else if (family == SizeFamily::Binomial && !problem.data.z.empty()) {
      report.table.layout.blocks.push_back(
          Coefficients("Zero Inflation Probability Model", problem.data.z, "C"));
    } else if (family == SizeFamily::Lognormal) {
      report.table.layout.blocks.push_back({"", {{"Sigma(e)", "SIGMA"}}});
    } else if (ParameterBlock block = AncillaryBlock(problem); !block.parameters.empty()) {
      report.table.layout.blocks.push_back(block);
    }
    if (problem.random_effects) {
      report.table.layout.blocks.push_back(
          {"Standard deviation of normally distributed random effect", {{"Sigma"}}});
    }

    // The table shows -b for the families whose mean falls as x'b rises; B keeps b.
    Vector kept = report.table.estimates;
    if (!survival && !ShowsSlopesAsEstimated(family)) {
      for (size_t j = 0; j < k; ++j) report.table.estimates[j] = -report.table.estimates[j];
    }
    SymmetricMatrix kept_covariance = report.table.covariance;
    if (!survival && !ShowsSlopesAsEstimated(family)) {
      SymmetricMatrix& v = report.table.covariance;
      for (size_t i = 0; i < v.order(); ++i) {
        for (size_t j = 0; j <= i; ++j) {
          if ((i < k) != (j < k)) v(i, j) = -v(i, j);
        }
      }
    }

    ResultScalars& scalars = report.scalars;
    scalars.sy = std::sqrt(problem.variance);
    scalars.ybar = problem.ybar;
    scalars.kreg = reported.estimates.size();
    const size_t last = reported.estimates.size() - 1;
    if (family == SizeFamily::Gamma) scalars.lmda = NamedValue{"PGAMMA", reported.estimates[k]};
    if (family == SizeFamily::Weibull) scalars.lmda = NamedValue{"PWEIBULL", reported.estimates[k]};
    if (family == SizeFamily::InverseGaussian) {
      scalars.lmda = NamedValue{"PNVGAUSS", working.estimates[last]};
    }
    if (survival) scalars.s = reported.estimates[last];
    if (family == SizeFamily::Lognormal) {
      const double s = reported.estimates[k];
      scalars.ssqrd = s * s;
      scalars.s = s;
      scalars.degfrdm = problem.n - static_cast<double>(k);
      scalars.sumsqdev = problem.n * s * s;
      scalars.lmda = NamedValue{"SIGMAE", s};
    }
    ModelRecord record{.kind = KindOf(family),
                       .index = problem.sample_terms,
                       .second_index = problem.second_terms,
                       .outcome = options.variables.lhs.front()};
    if (family == SizeFamily::Binomial && options.count->trials) {
      const Limit& trials = *options.count->trials;
      record.trials = trials.variable ? Term(*trials.variable) : Term(VariableId::One);
      record.ancillary = {trials.variable ? 1.0 : std::trunc(trials.value)};
    }
    Predictions predictions =
        LoglinearPredictions(record, GatherSeries(engine, problem.sample, record.inputs()));
    // The exponential mean shares the lognormal's prediction, with a sigma of 0.
    Vector parameters = working.estimates;
    SymmetricMatrix covariance = working.covariance;
    if (family == SizeFamily::ExponentialMean) {
      parameters.push_back(0);
      covariance = SymmetricMatrix(parameters.size());
      for (size_t i = 0; i + 1 < parameters.size(); ++i) {
        for (size_t j = 0; j <= i; ++j) covariance(i, j) = working.covariance(i, j);
      }
    }
    report.fitted = FittedModel{.parameters = std::move(parameters),
                                .covariance = std::move(covariance),
                                .record = std::move(record),
                                .predictions = std::move(predictions)};
    ReportAndStore(engine, options, report);
    if (engine.run().IsReplicatePass()) return;
    if (!survival && !ShowsSlopesAsEstimated(family)) {
      ModelReport keep = report;
      keep.table.estimates = kept;
      keep.table.covariance = kept_covariance;
      KeepEstimates(engine, options, keep);
    }
    if (family == SizeFamily::ExponentialMean) {
      // A place for sigma, which least squares does not estimate.
      ModelReport keep = report;
      keep.table.estimates.push_back(0);
      SymmetricMatrix v(kept_covariance.order() + 1);
      for (size_t i = 0; i < kept_covariance.order(); ++i) {
        for (size_t j = 0; j <= i; ++j) v(i, j) = kept_covariance(i, j);
      }
      keep.table.covariance = v;
      keep.table.layout.blocks.push_back({"", {{"Sigma(e)", "SIGMA"}}});
      KeepEstimates(engine, options, keep);
    }
    if (survival) {
      ListAndPlotSurvival(engine, options, problem, working);
    } else {
      AddFramedNote(engine, options);
    }
  });
}

}  // namespace

Predictions LoglinearPredictions(const ModelRecord& record, const SeriesList& inputs) {
  constexpr SizeFamily kFamilies[] = {
      SizeFamily::Exponential,     SizeFamily::Gamma,    SizeFamily::Beta,
      SizeFamily::Geometric,       SizeFamily::Weibull,  SizeFamily::Rayleigh,
      SizeFamily::InverseGaussian, SizeFamily::Binomial, SizeFamily::GeneralizedGamma,
      SizeFamily::GeneralizedBeta, SizeFamily::Power,    SizeFamily::Lognormal};
  const auto found = std::ranges::find(kFamilies, record.kind, KindOf);
  if (found == std::end(kFamilies)) return {};
  RecordSeries series = SplitInputs(record, inputs);
  SizeDistributionDensity::Data data;
  if (*found == SizeFamily::InverseGaussian || *found == SizeFamily::Binomial) {
    data.z = std::move(series.second_index);
  }
  const bool binomial = *found == SizeFamily::Binomial;
  return {
      {{binomial ? "P(success)" : "E[y]", MeanOf(std::make_shared<SizeDistributionDensity>(
                                              *found, std::move(series.index), std::move(data)))}}};
}

void EstimateLoglinearModel(Engine& engine, const ModelOptions& options) {
  Estimate(engine, options, false);
}

void EstimateInverseGaussianSurvival(Engine& engine, const ModelOptions& options) {
  Estimate(engine, options, true);
}

SizeFamily LoglinearFamily(int model_code) {
  const int code = model_code;
  switch (code) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18:
      return static_cast<SizeFamily>(code);
    case 30:
      return SizeFamily::InverseGaussian;
    default:
      return code >= 19 && code <= 195 && (code == 19 || code > 190) ? SizeFamily::GeneralizedBeta
                                                                     : SizeFamily::Exponential;
  }
}

Series BinomialTrials(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  Series trials = TrialsOf(engine, options, sample);
  CheckBinomial(engine, sample.y(), trials);
  return trials;
}

}  // namespace rorode
