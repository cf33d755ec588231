// Parametric duration models in the accelerated failure time form ln t = x'beta + sigma e, and the
// Gompertz hazards, with censoring, truncation, a split population, a variance function and a gamma
// heterogeneity. B holds beta as printed, the coefficients of ln t.

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/survival_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/survival/survival_command.h"
#include "count_survival/survival/survival_data.h"
#include "count_survival/survival/survival_percentiles.h"
#include "criteria/dual.h"
#include "criteria/index_likelihood.h"
#include "criteria/index_prediction.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kLargestLogDuration = 15;
constexpr double kLargestEpisodeLogDuration = 12;
constexpr size_t kMostLimits = 2;
constexpr size_t kAlternativeRows = 39;

struct SurvivalModel {
  SurvivalForm form = SurvivalForm::Weibull;
  bool heterogeneity = false;  // gamma, in the hazard
  bool normal_effect = false;  // in the index, after all other parameters
  // Several records for each individual, each a spell from the end of the one before it.
  bool episodes = false;
  std::vector<size_t> last_records;
  std::string records_source;
  LinkCdf split_link = LinkCdf::Normal;
  // A probit selection equation held before: the duration is observed where it holds.
  std::optional<HeldSelectionEquation> selection;
  Series selected;
  SeriesList z;
  DurationSample data;
  SurvivalSpells spells;
  SeriesList split, variance;
  std::vector<std::string> limit_texts;  // lower and upper, when truncated
  // The generalized F's shapes, and the generalized gamma's: given (fixed) or to be estimated.
  std::optional<double> m1 = 1, m2 = 1, kappa = 1;
  bool m1_given = false, m2_given = false, kappa_given = false;

  size_t k() const { return data.sample.x.size(); }
  size_t split_first() const { return k(); }
  size_t variance_first() const { return k() + split.size(); }
  size_t theta() const { return variance_first() + variance.size(); }
  size_t shapes() const { return theta() + (heterogeneity ? 1 : 0); }  // m1, m2
  size_t sigma() const { return shapes() + (form == SurvivalForm::GeneralizedF ? 2 : 0); }
  size_t kappa_place() const { return sigma() + 1; }
  size_t count() const { return sigma() + 1 + (form == SurvivalForm::GeneralizedGamma ? 1 : 0); }
};

SurvivalForm FormOf(const ModelOptions& options) {
  const int code = options.model.code;
  if (options.model.name.starts_with("F(")) return SurvivalForm::GeneralizedF;
  if (code == 11) return SurvivalForm::ProportionalGompertz;
  return static_cast<SurvivalForm>(code);
}

// ;Model=F(m1,m2): each a number, which fixes that shape, or M1 or M2, which estimates it.
void ReadShapes(Engine& engine, const ModelOptions& options, SurvivalModel& model) {
  const std::string& name = options.model.name;
  if (!name.starts_with("F(")) return;
  const auto refuse = [&] { Fail(engine, 557, "Invalid setup (m1,m2) for generalized F model."); };
  const size_t close = name.find(')');
  if (close == std::string::npos || close > 17) refuse();
  const std::string inside = name.substr(2, close - 2);
  const size_t comma = inside.find(',');
  if (comma == std::string::npos) refuse();
  const auto read = [&](std::string_view item, std::string_view own) -> std::optional<double> {
    const std::string word(Trim(item));
    if (UpperCaseText(word) == own) return std::nullopt;
    const std::optional<double> value = ResolveExpressionOperand(engine, word);
    if (!value || !(*value > 0)) refuse();
    return value;
  };
  const std::optional<double> first = read(std::string_view(inside).substr(0, comma), "M1");
  const std::optional<double> second = read(std::string_view(inside).substr(comma + 1), "M2");
  model.m1_given = first.has_value(), model.m2_given = second.has_value();
  if (first) model.m1 = *first;
  if (second) model.m2 = *second;
  if (!first && !second) refuse();
}

void RefuseUnbuiltForms(Engine& engine, const ModelOptions& options) {
  if (options.panel.true_fixed_effects || options.heterogeneity.random_parameters) {
    FailNotAvailable(engine, "A panel survival model");
  }
  if (options.selection.requested && options.heterogeneity.normal) {
    Fail(engine, 558, "SURV cannot have both SELECT and HET/NORMAL");
  }
}

// A normal effect in the index of each spell, integrated out by Hermite's rule.
void RefuseWithNormalEffect(Engine& engine, const ModelOptions& options, SurvivalForm form) {
  const int code = static_cast<int>(form);
  if (!((code >= 1 && code <= 5) || form == SurvivalForm::ProportionalGompertz)) {
    Fail(engine, 558, "This model is for MODEL=W, L, N, E, G or P only.");
  }
  if (!options.heterogeneity.first.empty()) {
    Fail(engine, 558, "SURV with HET or SELECT does not support Variance Het.");
  }
  if (options.variables.lhs.size() > 2 || options.panel.periods.given()) {
    Fail(engine, 558, "SURV with HET or SELECT is not available for panels");
  }
  if (!options.limits.values.empty()) {
    Fail(engine, 558, "SURV with HET or SELECT does not support truncation.");
  }
  if (options.parameters.restrictions) {
    Fail(engine, 558, "Cannot fit this model with linear restrictions (;RST).");
  }
}

std::string LimitText(Engine& engine, const Limit& limit, double usual, bool shown_as_number) {
  if (limit.variable) return engine.data().name(*limit.variable);
  if (!shown_as_number) return usual < 1 ? "0.0" : "inf";
  return format::Text("(F8.2)", limit.value);
}

// Each spell is seen only between its limits, which are durations, not their logarithms.
void SetTruncation(Engine& engine, const ModelOptions& options, SurvivalModel& model) {
  const std::vector<Limit>& given = options.limits.values;
  if (given.empty()) return;
  if (given.size() > kMostLimits) Fail(engine, Message::SurvivalTooManyLimits);
  constexpr double kLowest = 0.0001, kHighest = 1e6;
  Limit lower{.value = kLowest}, upper{.value = kHighest};
  if (given.size() == 2) {
    lower = given[0], upper = given[1];
  } else if (options.limits.upper) {
    upper = given[0];
  } else {
    lower = given[0];
  }
  const EstimationSample& sample = model.data.sample;
  const auto values = [&](const Limit& limit) {
    Vector v(sample.size(), limit.value);
    if (limit.variable) {
      const Series x = GatherSeries(engine, sample, Term(*limit.variable));
      for (size_t i = 0; i < v.size(); ++i) v[i] *= x[i];
    }
    return v;
  };
  model.spells.lower = values(lower);
  model.spells.upper = values(upper);
  const bool numbers = lower.value > kLowest || upper.value < 1e5;
  model.limit_texts = {LimitText(engine, lower, 0, numbers && given.size() != 1),
                       LimitText(engine, upper, 1, numbers && given.size() != 1)};
  if (given.size() == 1) {
    model.limit_texts[options.limits.upper ? 1 : 0] = LimitText(engine, given[0], 0, true);
  }
  Vector durations = model.spells.durations.ToVector();
  for (size_t i = 0; i < sample.size(); ++i) {
    double& t = durations[i];
    const double l = model.spells.lower[i], u = model.spells.upper[i];
    // A duration read back from its logarithm may pass a limit that it equals by rounding.
    constexpr double kRounding = 1e-12;
    if (std::abs(t - l) <= kRounding * l) t = std::max(t, l);
    if (std::abs(t - u) <= kRounding * u) t = std::min(t, u);
    if (t < l || u < t || l < 0 || u <= l) {
      Fail(engine, 563,
           format::Text("('Data error: OBS.=',I6,' T=',F8.2,' Limits=',2F8.2)", i + 1, t, l, u));
    }
  }
  model.spells.durations = Series(model.spells.durations.name(), std::move(durations));
  // An upper limit of a million is no limit at all.
  for (double& u : model.spells.upper) {
    if (u >= kHighest) u = std::numeric_limits<double>::infinity();
  }
}

// The hazard as a step function: each record of an individual runs from the end of the record
// before it, so that it enters at that time, and only the last can end.
void ArrangeEpisodes(Engine& engine, const ModelOptions& options, SurvivalModel& model) {
  if (!model.split.empty()) Fail(engine, Message::TimeVaryingSplitNotAllowed);
  if (!options.limits.values.empty()) Fail(engine, Message::TimeVaryingTruncationNotAllowed);
  const SurvivalForm form = model.form;
  if (form == SurvivalForm::Lognormal || form == SurvivalForm::GeneralizedGamma ||
      form == SurvivalForm::GeneralizedF) {
    Fail(engine, Message::TimeVaryingNormalNotAvailable);
  }
  EstimationSample& sample = model.data.sample;
  Series counts;
  if (sample.lhs.size() > 2) {
    counts = sample.lhs[2];
    model.records_source = counts.name();
  } else if (options.panel.periods.variable) {
    counts = GatherSeries(engine, sample, Term(*options.panel.periods.variable));
    model.records_source = counts.name();
  } else {
    counts = Series("PDS", Vector(sample.size(), static_cast<double>(options.panel.periods.size)));
    model.records_source = format::Text("('PDS = ',I2)", options.panel.periods.size);
  }
  const size_t n = sample.size();
  const Series& t = model.spells.durations;
  Vector lower(n, 0), ended(n, 0);
  size_t individual = 0, remaining = 0;
  double previous = 0;
  for (size_t i = 0; i < n; ++i) {
    if (remaining == 0) {
      ++individual;
      const double records = std::trunc(counts[i]);
      if (!(records >= 1)) {
        Fail(engine, 560,
             format::Text("('Data error. Individual',I6,' has',F10.1,' records?')", individual,
                          counts[i]));
      }
      remaining = static_cast<size_t>(records);
      previous = 0;
    }
    if (!(t[i] > previous)) {
      Fail(engine, 559,
           format::Text("('Data error. Individual',I6,' T0=',F6.1,' T1=',F6.1)", individual,
                        previous, t[i]));
    }
    lower[i] = previous;
    previous = t[i];
    if (--remaining == 0) {
      ended[i] = model.data.has_ended(i) ? 1 : 0;
      model.last_records.push_back(i);
    }
  }
  if (remaining > 0) {
    Fail(engine, 561,
         format::Text("('Data ended expecting',I2,' more lines for indiv.',I6)", remaining,
                      individual));
  }
  engine.out().Line("('Found',I7,' records, and',I6,' individuals')", n, individual);
  model.episodes = true;
  model.spells.lower = std::move(lower);
  model.spells.upper = Vector(n, std::numeric_limits<double>::infinity());
  model.spells.ended = Series(model.data.status_name(), std::move(ended));
  // The records are not weighted.
  sample.weights = Series();
}

SurvivalModel SetUpModel(Engine& engine, const ModelOptions& options) {
  SurvivalModel model{
      .form = FormOf(options),
      .heterogeneity = options.heterogeneity.requested && !options.heterogeneity.normal,
      .normal_effect = options.heterogeneity.normal,
      .split_link = options.heterogeneity.logit ? LinkCdf::Logistic : LinkCdf::Normal,
      .data = GatherDurations(engine, options, !options.selection.requested)};
  RefuseUnbuiltForms(engine, options);
  if (options.selection.requested) {
    const HeldSelectionEquation* held = FindHeldEquation(engine);
    if (!held || held->kind != HeldSelectionEquation::Kind::Probit) {
      Fail(engine, 558, "SURV with SELECT. Need to fit PROBIT;Hold model first.");
    }
    model.selection = *held;
    model.selected = GatherSeries(engine, model.data.sample, held->dependent);
    model.z = GatherSeries(engine, model.data.sample, held->regressors);
  }
  if (model.normal_effect || model.selection) {
    RefuseWithNormalEffect(engine, options, model.form);
  }
  ReadShapes(engine, options, model);
  const SurvivalForm form = model.form;
  if (form == SurvivalForm::GeneralizedGamma) {
    // One ;Limits value fixes the shape; the model has no truncation.
    const std::vector<Limit>& limits = options.limits.values;
    if (limits.size() > 1) {
      Fail(engine, 558, "Generalized gamma model: give at most one value, its shape.");
    }
    if (!limits.empty()) {
      model.kappa_given = true;
      model.kappa = limits.front().value > 0 && !limits.front().variable ? limits.front().value : 1;
    }
    if (model.heterogeneity || !model.data.sample.z.empty()) {
      Fail(engine, 558, "Generalized gamma model has no split population or heterogeneity.");
    }
  }
  const bool weibull = form == SurvivalForm::Weibull || form == SurvivalForm::Exponential;
  if (model.heterogeneity && !weibull) {
    Fail(engine, 558, "Gamma heterogeneity is for the Weibull and exponential models.");
  }
  const EstimationSample& sample = model.data.sample;
  model.split = sample.z;
  model.variance = GatherSeries(engine, sample, options.heterogeneity.first);
  if (!model.variance.empty()) {
    if (!options.limits.values.empty()) {
      Fail(engine, 558, "Variance het. model is not available for truncation model.");
    }
    if (IsGompertz(form) || form == SurvivalForm::Exponential) {
      Fail(engine, 558, "Variance het. model is for Logistic,Weibull,Normal models.");
    }
  }
  CheckModelSize(engine, model.count());

  // The durations, from their logarithms except for the Gompertz forms.
  const Series& y = model.data.durations;
  Vector t(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    // A spell that is not observed has no duration.
    if (model.selection && !(model.selected[i] > 0.5)) {
      t[i] = 1;
      continue;
    }
    if (IsGompertz(form)) {
      if (!(y[i] > 0)) {
        Fail(engine, 562, format::Text("('Gompertz model: Obs.',I5,': duration < 0.')", i + 1));
      }
      t[i] = y[i];
    } else {
      const bool episodes = options.variables.lhs.size() > 2 || options.panel.periods.given();
      const double largest = episodes ? kLargestEpisodeLogDuration : kLargestLogDuration;
      if (!(std::abs(y[i]) <= largest)) Fail(engine, Message::SurvivalDataNotLogs);
      t[i] = std::exp(y[i]);
    }
  }
  model.spells.durations = Series(y.name(), std::move(t));
  model.spells.ended = model.data.status;
  if (options.variables.lhs.size() > 2 || options.panel.periods.given()) {
    ArrangeEpisodes(engine, options, model);
  } else if (form != SurvivalForm::GeneralizedGamma) {
    SetTruncation(engine, options, model);
  }
  return model;
}

double SplitShare(const SurvivalModel& model) {
  const EstimationSample& sample = model.data.sample;
  double ended = 0;
  for (size_t i = 0; i < sample.size(); ++i) ended += model.data.has_ended(i) ? 1 : 0;
  return ended / static_cast<double>(sample.size());
}

struct StartValues {
  Vector values;
  std::vector<std::string> notes;
  std::optional<LeastSquaresFit> least_squares;
};

StartValues GompertzStartValues(Engine& engine, const ModelOptions& options,
                                const SurvivalModel& model, size_t count) {
  if (!options.parameters.start) Fail(engine, Message::BadValueList);
  StartValues start{.values = Vector(count, 0)};
  if (*options.parameters.start != "*") {
    start.notes.push_back("Starting values provided by user");
    return start;
  }
  // From the Gompertz hazard P exp(LAMBDA t) of the life table: lambda = LAMBDA, sigma = 1 / P.
  const ScalarTable& scalars = engine.scalars();
  const double lambda = scalars.GetResultScalar("LMDA").value_or(0);
  const double s = scalars.GetResultScalar("S").value_or(0);
  if (!(lambda > 0) || !(s > 0)) Fail(engine, Message::UnusableStartValues);
  start.values[0] = -std::log(lambda);
  start.values[model.sigma()] = s;
  start.notes = {"Gompertz model with covariates", "Starting values from Gompertz model",
                 format::Text("('Constant term=',F10.5,', sigma=',F10.5)", start.values[0], s)};
  return start;
}

StartValues LeastSquaresStart(Engine& engine, const SurvivalModel& model, size_t count) {
  // Of the individuals' last records, when they have several.
  const EstimationSample sample =
      model.episodes ? model.data.sample.Select(model.last_records) : model.data.sample;
  const EstimationSample logs =
      sample.WithEquation(Series(sample.y().name(), sample.y().ToVector()), sample.x);
  LeastSquaresFit fit = FitLeastSquares(engine, logs);
  StartValues start{.values = Vector(count, 0)};
  std::copy(fit.coefficients.begin(), fit.coefficients.end(), start.values.begin());
  start.values[model.sigma()] =
      model.form == SurvivalForm::Exponential ? 1 : std::sqrt(fit.variance);
  if (model.heterogeneity) start.values[model.theta()] = 0.01;
  if (model.form == SurvivalForm::GeneralizedF) {
    start.values[model.shapes()] = *model.m1;
    start.values[model.shapes() + 1] = *model.m2;
  }
  if (model.form == SurvivalForm::GeneralizedGamma)
    start.values[model.kappa_place()] = *model.kappa;
  if (!model.split.empty()) {
    const double p = SplitShare(model);
    if (!(p > 0.01 && p <= 0.99)) Fail(engine, Message::SurvivalBadSplit);
    start.values[model.split_first()] =
        model.split_link == LinkCdf::Logistic ? std::log(p / (1 - p)) : InverseNormalCdf(p);
  }
  start.notes.push_back("Least squares is used to obtain starting values for MLE.");
  start.least_squares = std::move(fit);
  return start;
}

std::vector<std::string> BoxNotes(const SurvivalModel& model, const StartValues& start,
                                  const Fit& fit) {
  std::vector<std::string> notes = start.notes;
  if (model.form == SurvivalForm::GeneralizedGamma) {
    notes.push_back(format::Text("('Generalized GAMMA Model, Theta=',F8.3)",
                                 fit.estimates[model.kappa_place()]));
  }
  if (model.form == SurvivalForm::GeneralizedF) {
    notes.push_back(format::Text("('Generalized F(',F8.2,',',F8.2,')')",
                                 fit.estimates[model.shapes()], fit.estimates[model.shapes() + 1]));
  }
  if (!model.split.empty()) {
    notes.push_back(format::Text("('Split population model is ',A8)",
                                 model.split_link == LinkCdf::Logistic ? "LOGISTIC" : "NORMAL"));
  }
  if (!model.variance.empty()) notes.push_back("Variance heterogeneity loglinear model");
  if (model.form == SurvivalForm::ProportionalGompertz) {
    notes.push_back("Proportional hazards form of Gompertz");
  }
  if (!model.data.status.empty()) {
    notes.push_back(
        format::Text("(A29,A8)", "Censoring status variable is", model.data.status.name()));
  }
  if (model.heterogeneity) notes.push_back("Weibull Model with Gamma Heterogeneity");
  if (model.episodes) {
    notes.push_back("Hazard modeled as a step function");
    notes.push_back(format::Text("(A29,A8)", "Number of records given by", model.records_source));
  }
  if (!model.limit_texts.empty()) {
    notes.push_back(format::Text("(A5,' truncation at ',A8)", "Lower", model.limit_texts[0]));
    notes.push_back(format::Text("(A5,' truncation at ',A8)", "Upper", model.limit_texts[1]));
  }
  return notes;
}

// The distribution at the regressors' means, with the variances of Lambda, P and the median.
struct DensityAtMeans {
  SurvivalLaw law;
  double lambda_variance = 0, p_variance = 0, median_variance = 0;
};

DensityAtMeans AtMeans(const SurvivalModel& model, const Fit& fit) {
  const EstimationSample& sample = model.data.sample;
  const Vector xbar = sample.Means(sample.x);
  const size_t k = model.k();
  const VectorView b = fit.estimates;
  // lambda = exp(-xbar'beta)
  double u = -Dot(xbar, b.first(k));
  double v = 0;
  for (size_t i = 0; i < k; ++i) {
    for (size_t j = 0; j < k; ++j) v += xbar[i] * fit.covariance(i, j) * xbar[j];
  }
  v = std::max(v, 1e-10);
  u = std::clamp(u, -35.0, 35.0);
  double sigma = b[model.sigma()];
  double sigma_variance = fit.covariance(model.sigma(), model.sigma());
  if (!model.variance.empty()) {
    const Vector wbar = sample.Means(model.variance);
    const double w =
        std::clamp(Dot(wbar, b.subspan(model.variance_first(), wbar.size())), -20.0, 20.0);
    sigma *= std::exp(w);
    sigma_variance *= std::exp(2 * w);
  }
  DensityAtMeans at{.law = {.form = model.form, .lambda = std::exp(u), .p = 1 / sigma}};
  if (model.heterogeneity) at.law.theta = b[model.theta()];
  if (model.form == SurvivalForm::GeneralizedGamma) at.law.theta = b[model.kappa_place()];
  if (model.form == SurvivalForm::GeneralizedF) {
    at.law.m1 = b[model.shapes()];
    at.law.m2 = b[model.shapes() + 1];
  }
  at.lambda_variance = std::exp(std::log(v) + 2 * u);
  at.p_variance = sigma_variance / std::pow(sigma, 4);
  // The median is 1 / Lambda times a factor of the shape, whose variance is taken as fixed.
  const double median = at.law.Quantile(0.5);
  const double inverse_variance = std::exp(std::log(v) - 2 * u);
  at.median_variance = inverse_variance * std::pow(median * at.law.lambda, 2);
  if (model.form == SurvivalForm::GeneralizedGamma || model.form == SurvivalForm::GeneralizedF) {
    at.median_variance = 0;
  }
  if (IsGompertz(model.form)) {
    const double factor = model.form == SurvivalForm::Gompertz
                              ? std::log(1 + at.law.lambda / at.law.p * std::log(2.0))
                              : at.law.p * std::log(1 + std::log(2.0) / (at.law.lambda * at.law.p));
    at.median_variance = inverse_variance * factor * factor;
  }
  return at;
}

void PrintAlternativeRepresentations(Engine& engine, const SurvivalModel& model, const Fit& fit) {
  if (IsGompertz(model.form) || model.form == SurvivalForm::GeneralizedGamma) return;
  Output& out = engine.out();
  const std::string rule(77, '-');
  out.WriteOutputLine(rule);
  out.WriteOutputLine("Alternative representations of survival model:");
  out.WriteOutputLine("Accelerated Failure Time:  b(k)  =  beta(k)    (Given above)");
  out.WriteOutputLine(rule);
  out.WriteOutputLine("           Proportional Hazards          Hazard Ratios");
  out.WriteOutputLine("           c(k) = -1/sigma*beta(k)       h(k)= exp[(-1/sigma)*beta(k)]");
  out.WriteOutputLine("           z    =  c(k)/Std.Err.[c(k)]   z   = [h(k)-1]/Std.Err.[h(k)]");
  out.WriteOutputLine(rule);
  out.WriteOutputLine("Variable|     c(k)  Std.Err.      |z| |     h(k)    Std.Err.       |z|");
  const size_t last = model.sigma();
  const double sigma = fit.estimates[last];
  const SeriesList& x = model.data.sample.x;
  for (size_t k = 0; k < std::min(x.size(), kAlternativeRows); ++k) {
    if (x[k].name() == "ONE") continue;
    const double beta = fit.estimates[k];
    const double c = -beta / sigma;
    // The gradient of c in beta(k) and sigma.
    const double gk = -1 / sigma, gs = beta / (sigma * sigma);
    const double variance = gk * gk * fit.covariance(k, k) + 2 * gk * gs * fit.covariance(k, last) +
                            gs * gs * fit.covariance(last, last);
    const double se = std::sqrt(std::abs(variance));
    const double h = std::exp(c);
    const double se_h = h * se;
    out.Line("(A8,'|',F9.4,F10.4,F9.3,' |',F9.2,F12.4,F10.3)", x[k].name(), c, se,
             se > 0 ? std::abs(c) / se : 0.0, h, se_h, se_h > 0 ? std::abs(h - 1) / se_h : 0.0);
  }
  out.WriteOutputLine(rule);
}

void PrintDensityAtMeans(Engine& engine, const DensityAtMeans& at) {
  ReportLines box;
  const std::string rule(60, '-');
  box.AddText(rule);
  box.AddText("Parameters of underlying density at data means");
  box.AddText("Parameter   Estimate   Std. Error        Confidence Interval");
  box.AddText(rule);
  const auto row = [&](const char* name, double estimate, double variance) {
    const double se = std::sqrt(std::max(variance, 0.0));
    box.AddLine("(A6,F14.5,F13.5,F12.4,' to',F12.4)", name, estimate, se, estimate - 1.96 * se,
                estimate + 1.96 * se);
  };
  row("Lambda", at.law.lambda, at.lambda_variance);
  row("P", at.law.p, at.p_variance);
  row("Median", at.law.Quantile(0.5), at.median_variance);
  AddSurvivalPercentiles(box, at.law);
  engine.out().FlushReportLines(box);
  engine.out().Blank();
}

void PlotSurvival(Engine& engine, const ModelOptions& options, const SurvivalModel& model,
                  const SurvivalLaw& law) {
  const Series& t = model.spells.durations;
  const double longest = *std::ranges::max_element(t);
  PlotSeries survival{.name = "Survival"}, hazard{.name = "HazardFn"},
      integrated{.name = "IntgHzrd"};
  for (int j = 1; j <= 100; ++j) {
    const double at = 0.01 * j * longest;
    const double s = std::max(law.Survival(at), 1e-6);
    for (PlotSeries* series : {&survival, &hazard, &integrated}) series->x.push_back(at);
    survival.y.push_back(s);
    hazard.y.push_back(law.Hazard(at));
    integrated.y.push_back(-std::log(s));
  }
  const std::string& name = model.data.durations.name();
  const auto send = [&](std::string title, PlotSeries series) {
    PlotDescription plot{.title = std::move(title),
                         .x_axis = {.label = "Duration"},
                         .y_axis = {.label = series.name},
                         .series = {std::move(series)}};
    SendLinePlot(engine, options, std::move(plot));
  };
  send("Estimated Survival Function for " + name, survival);
  send("Estimated Hazard Function for " + name, hazard);
  send("Estimated Integrated Hazard Function for " + name, integrated);
}

// The distribution of one spell, at its index x'b and its variance index w'c.
SurvivalLaw LawAt(const SurvivalModel& model, VectorView b, double index, double variance_index) {
  SurvivalLaw law{.form = model.form,
                  .lambda = std::exp(-index),
                  .p = 1 / (b[model.sigma()] * std::exp(std::clamp(variance_index, -20.0, 20.0)))};
  if (model.heterogeneity) law.theta = b[model.theta()];
  if (model.form == SurvivalForm::GeneralizedGamma) law.theta = b[model.kappa_place()];
  if (model.form == SurvivalForm::GeneralizedF) {
    law.m1 = b[model.shapes()];
    law.m2 = b[model.shapes() + 1];
  }
  return law;
}

// ;List, ;Keep and ;Res: x'b of ln t and its residual, the median duration and S(t) of each spell.
void ListSurvivalPredictions(Engine& engine, const ModelOptions& options,
                             const SurvivalModel& model, const Fit& fit) {
  const size_t k = model.k(), h = model.variance.size();
  const VectorView b = fit.estimates;
  const bool gompertz = IsGompertz(model.form);
  const auto predict = [&, k, h](const ListedObservation& observation) {
    const double index = Dot(b.first(k), observation.x.first(k));
    const double variance_index =
        Dot(b.subspan(model.variance_first(), h), observation.x.subspan(k, h));
    const SurvivalLaw law = LawAt(model, b, index, variance_index);
    Prediction prediction{.predicted = index, .fourth = law.Quantile(0.5)};
    if (observation.y) {
      const double t = gompertz ? *observation.y : std::exp(*observation.y);
      prediction.fifth = law.Survival(t);
    }
    return prediction;
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .inputs = Joined(options.variables.rhs, options.heterogeneity.first),
                       .predict = predict,
                       .last_headings = "  Median T      S(t)"});
}

PredictionKind StoredKind(const SurvivalModel& model) {
  const int form = model.form == SurvivalForm::ProportionalGompertz
                       ? static_cast<int>(SurvivalForm::Gompertz)
                       : static_cast<int>(model.form);
  return static_cast<PredictionKind>(270 + form + (model.heterogeneity ? 6 : 0));
}

// The duration observed only where the held probit selects it, with a normal effect in both
// equations: Theta in the duration's index and ThetaSel in the selection's.
// ;Start=* asks for the life table's Gompertz fit, which the start values already hold.
StartRules SurvivalStartRules(const ModelOptions& options) {
  StartRules rules = StartRules::From(options);
  if (rules.values && *rules.values == "*") rules.values.reset();
  return rules;
}

void EstimateSelectedSurvival(Engine& engine, const ModelOptions& options,
                              const SurvivalModel& model) {
  const EstimationSample& sample = model.data.sample;
  const size_t k = model.k(), m = model.z.size();
  const std::vector<size_t> observed =
      sample.Where([&](size_t i) { return model.selected[i] > 0.5; });
  SurvivalModel observed_model = model;
  observed_model.data.sample = sample.Select(observed);
  const StartValues plain = IsGompertz(model.form)
                                ? GompertzStartValues(engine, options, model, k + 1)
                                : LeastSquaresStart(engine, observed_model, k + 1);
  Vector start(plain.values.begin(), plain.values.begin() + static_cast<long>(k));
  start.insert(start.end(), model.selection->coefficients.begin(),
               model.selection->coefficients.begin() + static_cast<long>(m));
  start.push_back(plain.values[k]);
  start.push_back(0.02);
  start.push_back(0);
  const StartRules rules = SurvivalStartRules(options);
  RestrictedStart restricted = ParseParameterRestrictions(engine, rules, start);
  if (model.form == SurvivalForm::Exponential) restricted.Fix(k + m, 1);
  const SelectedSurvivalDensity density(
      model.form == SurvivalForm::Exponential ? SurvivalForm::Weibull : model.form, model.spells,
      model.selected, sample.x, model.z);
  const Mixing shared{.coefficients = {{.index = 0}, {.index = 1}}};
  FitRequest request = FitRequest::From(options);
  request.start = rules;
  request.covariance.information = Curvature::OuterProduct;
  const Fit fit = FitByMaximumLikelihood(
      engine, request, sample,
      MixedLikelihood(sample, density, Draws::Quadrature(NormalRule(options)), shared), restricted);

  ModelSummary summary{
      .title = std::string("Loglinear Survival Model: ") + SurvivalFormName(model.form),
      .notes = plain.notes};
  summary.notes.push_back(
      format::Text("('Sample selection on ',A8,' = 1')", model.selected.name()));
  if (!model.data.status.empty()) {
    summary.notes.push_back(
        format::Text("(A29,A8)", "Censoring status variable is", model.data.status.name()));
  }
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "LogLnear";
  report.table.layout.blocks = {Coefficients("RHS of hazard model", sample.x),
                                Coefficients("Selection equation", model.z, "C"),
                                {"Ancillary parameters for survival", {{"Sigma", "SIGMA"}}},
                                {"Loadings of the normally distributed effect",
                                 {{"Theta", "THETA"}, {"ThetaSel", "THETASEL"}}}};
  report.scalars.s = fit.estimates[k + m];
  report.scalars.kreg = k;
  report.scalars.nreg = observed.size();
  report.scalars.theta = NamedValue{"THETA", fit.estimates[k + m + 1]};
  ReportAndStore(engine, options, report);
}

}  // namespace

Predictions ParametricSurvivalPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const int kind = static_cast<int>(record.kind);
  if (kind < 271 || kind > 280 || record.ancillary.size() < 2) return {};
  const bool heterogeneity = kind >= 278;
  const SurvivalForm form = static_cast<SurvivalForm>(static_cast<int>(record.ancillary[1]));
  RecordSeries series = SplitInputs(record, inputs);
  // The parameters stand as in the likelihood: b, d, g, [theta | m1, m2], sigma, [k].
  std::vector<LinearIndex> indexes{std::move(series.index), std::move(series.second_index),
                                   std::move(series.first_variance)};
  const size_t shapes = heterogeneity ? 1 : form == SurvivalForm::GeneralizedF ? 2 : 0;
  for (size_t s = 0; s <= shapes; ++s) indexes.push_back(LinearIndex::Scalar());
  if (form == SurvivalForm::GeneralizedGamma) indexes.push_back(LinearIndex::Scalar());
  const auto median = [form](auto xb, auto wg, auto sigma, const auto& shapes) {
    return QuantileAt(form, 0.5, xb, sigma * Exp(wg), shapes);
  };
  IndexPrediction prediction{
      std::move(indexes), [=](DensityPoint& at) {
        if (heterogeneity) {
          return Differentiate<5>(at, [&](auto xb, auto, auto wg, auto theta, auto sigma) {
            return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &theta});
          });
        }
        if (form == SurvivalForm::GeneralizedF) {
          return Differentiate<6>(at, [&](auto xb, auto, auto wg, auto m1, auto m2, auto sigma) {
            return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.m1 = &m1, .m2 = &m2});
          });
        }
        if (form == SurvivalForm::GeneralizedGamma) {
          return Differentiate<5>(at, [&](auto xb, auto, auto wg, auto sigma, auto k) {
            return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &k});
          });
        }
        return Differentiate<4>(at, [&](auto xb, auto, auto wg, auto sigma) {
          return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{});
        });
      }};
  return {{{"Median T", std::move(prediction)}}};
}

void EstimateParametricSurvival(Engine& engine, const ModelOptions& options) {
  if (options.model.code == 30) return EstimateInverseGaussianSurvival(engine, options);
  SetExitCode(engine, ExitStatus::BadStartValues);
  const SurvivalModel model = SetUpModel(engine, options);
  if (model.selection) return EstimateSelectedSurvival(engine, options, model);
  const EstimationSample& sample = model.data.sample;
  const size_t count = model.count();
  const StartValues start = IsGompertz(model.form)
                                ? GompertzStartValues(engine, options, model, count)
                                : LeastSquaresStart(engine, model, count);

  const StartRules rules = SurvivalStartRules(options);
  RestrictedStart restricted = ParseParameterRestrictions(engine, rules, start.values);
  // The exponential is the Weibull with sigma 1.
  if (model.form == SurvivalForm::Exponential) restricted.Fix(model.sigma(), 1);
  if (model.m1_given && model.form == SurvivalForm::GeneralizedF) {
    restricted.Fix(model.shapes(), *model.m1);
  }
  if (model.m2_given && model.form == SurvivalForm::GeneralizedF) {
    restricted.Fix(model.shapes() + 1, *model.m2);
  }
  if (model.kappa_given) restricted.Fix(model.kappa_place(), *model.kappa);
  const ParametricSurvivalDensity density(
      model.form == SurvivalForm::Exponential ? SurvivalForm::Weibull : model.form, model.spells,
      sample.x, model.split, model.variance, model.heterogeneity, model.split_link);
  FitRequest request = FitRequest::From(options);
  request.start = rules;
  request.covariance.information = Curvature::OuterProduct;
  Fit fit;
  if (model.normal_effect) {
    // From ;Start, or else from the fit without the effect, whose standard deviation starts small.
    RestrictedStart with_effect =
        ParseParameterRestrictions(engine, request.start, Concatenate(start.values, {{0.02}}));
    if (!with_effect.given) {
      if (const std::optional<Fit> plain =
              FitQuietly(engine, IndexLikelihood(sample, density), restricted,
                         {.covariance = {.information = Curvature::OuterProduct}})) {
        std::copy(plain->estimates.begin(), plain->estimates.end(), with_effect.values.begin());
      }
    }
    if (model.form == SurvivalForm::Exponential) with_effect.Fix(model.sigma(), 1);
    fit = FitByMaximumLikelihood(
        engine, request, sample,
        MixedLikelihood(sample, density, Draws::Quadrature(NormalRule(options))), with_effect);
  } else {
    fit = FitByMaximumLikelihood(engine, request, sample, IndexLikelihood(sample, density),
                                 restricted);
  }

  ModelSummary summary{
      .title = std::string("Loglinear Survival Model: ") + SurvivalFormName(model.form),
      .notes = BoxNotes(model, start, fit)};
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "LogLnear";
  report.table.layout.blocks = {Coefficients("RHS of hazard model", sample.x)};
  if (!model.split.empty()) {
    report.table.layout.blocks.push_back(
        Coefficients("RHS of split population model", model.split, "A"));
  }
  if (!model.variance.empty()) {
    report.table.layout.blocks.push_back(
        Coefficients("Variables in variance heterogeneity", model.variance, "C"));
  }
  ParameterBlock ancillary{"Ancillary parameters for survival", {}};
  if (model.heterogeneity) ancillary.parameters.push_back({"Theta", "THETA"});
  if (model.form == SurvivalForm::GeneralizedF) {
    ancillary.parameters.push_back({"M1", "M1"});
    ancillary.parameters.push_back({"M2", "M2"});
  }
  ancillary.parameters.push_back({"Sigma", "SIGMA"});
  if (model.form == SurvivalForm::GeneralizedGamma)
    ancillary.parameters.push_back({"THETA", "THETA"});
  report.table.layout.blocks.push_back(ancillary);
  if (model.normal_effect) {
    report.table.layout.blocks.push_back(
        {"Standard deviation of normally distributed effect", {{"Theta", "THETA"}}});
  }

  const DensityAtMeans at = AtMeans(model, fit);
  ResultScalars& scalars = report.scalars;
  scalars.s = fit.estimates[model.sigma()];
  if (start.least_squares) {
    scalars.sy = start.least_squares->y_standard_deviation;
    scalars.ybar = start.least_squares->y_mean;
  }
  scalars.kreg = model.k();
  if (model.episodes) scalars.nreg = model.last_records.size();
  scalars.lmda = NamedValue{"LMDA", at.law.lambda};
  if (model.heterogeneity) scalars.theta = NamedValue{"THETA", fit.estimates[model.theta()]};
  if (model.normal_effect) scalars.theta = NamedValue{"THETA", fit.estimates.back()};
  if (model.form == SurvivalForm::GeneralizedGamma) {
    scalars.theta = NamedValue{"THETA", fit.estimates[model.kappa_place()]};
  }
  if (model.form == SurvivalForm::GeneralizedF && !(model.m1_given && model.m2_given)) {
    scalars.lmda = NamedValue{"GF_M1", fit.estimates[model.shapes()]};
    scalars.theta = NamedValue{"GF_M2", fit.estimates[model.shapes() + 1]};
  }
  report.fitted = FittedModel{.record = {.kind = StoredKind(model),
                                         .index = options.variables.rhs,
                                         .second_index = options.variables.rh2,
                                         .first_variance = options.heterogeneity.first,
                                         .outcome = options.variables.lhs.front(),
                                         .ancillary = {at.law.p, static_cast<double>(model.form)}}};
  report.fitted->predictions = ParametricSurvivalPredictions(
      report.fitted->record, GatherSeries(engine, sample, report.fitted->record.inputs()));
  ReportAndStore(engine, options, report);
  if (engine.run().IsReplicatePass()) return;

  PrintAlternativeRepresentations(engine, model, fit);
  PrintDensityAtMeans(engine, at);
  if (!model.episodes && WantsPredictions(engine, options)) {
    ListSurvivalPredictions(engine, options, model, fit);
  }
  if (options.survival->plot) PlotSurvival(engine, options, model, at.law);
}

}  // namespace rorode
