/*
 * Turns a finished fit of a parametric duration model into its report, its stored prediction
 * record, its printed tables and its plots. AtMeans comes first: it evaluates the fitted law at
 * the sample means and attaches delta-method variances, and both the report and the table of the
 * underlying density read that result. Parameters are located by block role through the model's
 * layout, so the code here does not depend on how many regressors, split variables or shapes
 * precede a given one. The estimates and their covariance are read from the same fit and must
 * share that layout's order.
 */
#include "count_survival/survival/parametric_survival_report.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/survival_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "count_survival/survival/survival_command.h"
#include "count_survival/survival/survival_percentiles.h"
#include "criteria/link.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Counts positions among the regressors, not printed rows: the constant uses up a place although
// it is skipped. With 45 regressors, ONE among the first 39, the table shows 38 rows.
constexpr size_t kAlternativeRows = 39;

// The mean over the spells of F(z'a), the probability that a spell can end at all.
double MeanFailureProbability(const SurvivalModel& model, VectorView b) {
  // Both callers ask for this with a non-empty split list, so the SecondIndex block exists. The
  // sample must not be empty, since the sum is divided by its size.
  const size_t n = model.data.sample.size();
  const VectorView a = model.layout().range(BlockRole::SecondIndex).of(b);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += Cdf(model.split_link, IndexOf(model.split, a, i)).value;
  return sum / static_cast<double>(n);
}

std::vector<std::string> BoxNotes(const SurvivalModel& model, const StartValues& start,
                                  const Fit& fit) {
  std::vector<std::string> notes = start.notes;
  const ParameterLayout layout = model.layout();
  if (model.form == SurvivalForm::GeneralizedGamma) {
    notes.push_back(format::Text("('Generalized GAMMA Model, Theta=',F8.3)",
                                 fit.estimates[layout.range(BlockRole::Shape).first]));
  }
  if (model.form == SurvivalForm::GeneralizedF) {
    const size_t shapes = layout.range(BlockRole::Shape).first;
    notes.push_back(format::Text("('Generalized F(',F8.2,',',F8.2,')')", fit.estimates[shapes],
                                 fit.estimates[shapes + 1]));
  }
  if (!model.split.empty()) {
    notes.push_back(format::Text("('Split population model is ',A8)",
                                 model.split_link == LinkCdf::Logistic ? "LOGISTIC" : "NORMAL"));
    notes.push_back(format::Text("('Avg. pred. failure probability =',F8.5)",
                                 MeanFailureProbability(model, fit.estimates)));
    // The layout counts from zero and the note from one. A split block at places 3 and 4 has first
    // 3 and end 5, so the note reads 4 to 5.
    const ParameterRange split = layout.range(BlockRole::SecondIndex);
    notes.push_back(format::Text("('Estimates are',I3,' to ',I3,' in results.')", split.first + 1,
                                 split.end()));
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
  // The list holds both texts or none, lower before upper, so one test covers both subscripts.
  if (!model.limit_texts.empty()) {
    notes.push_back(format::Text("(A5,' truncation at ',A8)", "Lower", model.limit_texts[0]));
    notes.push_back(format::Text("(A5,' truncation at ',A8)", "Upper", model.limit_texts[1]));
  }
  return notes;
}

// The two Gompertz forms share one kind, and a normal effect does not change it. The record's
// ancillary values carry what the kind cannot tell apart.
PredictionKind StoredKind(const SurvivalModel& model) {
  return StoredSurvivalKind(model.form, model.heterogeneity);
}

}  // namespace

DensityAtMeans AtMeans(const SurvivalModel& model, const Fit& fit) {
  const EstimationSample& sample = model.data.sample;
  const Vector xbar = sample.Means(sample.x);
  const size_t k = model.k();
  const VectorView b = fit.estimates;
  // lambda = exp(-xbar'beta)
  double u = -Dot(xbar, b.first(k));
  // The variance of the mean index, xbar'V xbar, over the block of the covariance that belongs to
  // b. This relies on b standing first among the parameters.
  double v = 0;
  for (size_t i = 0; i < k; ++i) {
    for (size_t j = 0; j < k; ++j) v += xbar[i] * fit.covariance(i, j) * xbar[j];
  }
  // The floor keeps log(v) finite below when the quadratic form is zero or rounds below it. The
  // clamp on u then bounds the exponentials, so extreme means give large finite numbers instead of
  // overflow.
  v = std::max(v, 1e-10);
  u = std::clamp(u, -35.0, 35.0);
  const ParameterLayout layout = model.layout();
  const size_t place = layout.range(BlockRole::Scale).first;
  double sigma = b[place];
  double sigma_variance = fit.covariance(place, place);
  double w = 0;
  if (!model.variance.empty()) {
    const Vector wbar = sample.Means(model.variance);
    w = std::clamp(Dot(wbar, layout.range(BlockRole::Variance).of(b)), -20.0, 20.0);
    // The scale at the means is sigma exp(w), with w treated as known: the standard error grows by
    // the same factor, hence exp(2w) on the variance, and the sampling error of c is left out.
    sigma *= std::exp(w);
    sigma_variance *= std::exp(2 * w);
  }
  // LawAt takes the index x'b, so the sign of u is turned back here; the clamped value is the one
  // used.
  DensityAtMeans at{.law = LawAt(model, b, -u, w)};
  // By the delta method, Var[exp(u)] = v exp(2u).
  at.lambda_variance = std::exp(std::log(v) + 2 * u);
  // The variance of 1 / sigma, whose derivative is -1 / sigma^2. With sigma = 0.5 and variance
  // 0.01 it is 0.01 / 0.0625 = 0.16, a standard error of 0.4 around 2.
  at.p_variance = sigma_variance / std::pow(sigma, 4);
  // The median is 1 / Lambda times a factor of the shape, whose variance is taken as fixed.
  const double median = at.law.Quantile(0.5);
  // The variance of 1 / lambda. With v = 0.04 and lambda = 0.1 it is 4; a median of 8 makes the
  // factor 0.8, so the median's variance is 4 * 0.64 = 2.56 and its standard error 1.6, which is
  // 20 percent of the median, as sqrt(v) says.
  const double inverse_variance = std::exp(std::log(v) - 2 * u);
  at.median_variance = inverse_variance * std::pow(median * at.law.lambda, 2);
  // With a zero here the printed standard error is zero and both ends of the interval equal the
  // median.
  if (model.form == SurvivalForm::GeneralizedGamma || model.form == SurvivalForm::GeneralizedF) {
    at.median_variance = 0;
  }
  if (!model.split.empty()) {
    // The delta method at the means of the split variables, with the mean probability.
    const Vector zbar = sample.Means(model.split);
    const size_t first = layout.range(BlockRole::SecondIndex).first;
    double zvz = 0;
    for (size_t i = 0; i < zbar.size(); ++i) {
      for (size_t j = 0; j < zbar.size(); ++j) {
        zvz += zbar[i] * fit.covariance(first + i, first + j) * zbar[j];
      }
    }
    const double p = MeanFailureProbability(model, b);
    // The logistic slope follows from the mean probability itself, while the normal one is the
    // density at zbar'a. For a logistic split with p = 0.8 the slope is 0.16, and zvz = 0.25 gives
    // a variance of 0.0064.
    const double slope = model.split_link == LinkCdf::Logistic
                             ? p * (1 - p)
                             : Cdf(LinkCdf::Normal, Dot(zbar, b.subspan(first, zbar.size()))).first;
    at.split = p;
    at.split_variance = zvz * slope * slope;
  }
  if (IsGompertz(model.form)) {
    const double factor = model.form == SurvivalForm::Gompertz
                              ? std::log(1 + at.law.lambda / at.law.p * std::log(2.0))
                              : at.law.p * std::log(1 + std::log(2.0) / (at.law.lambda * at.law.p));
    at.median_variance = inverse_variance * factor * factor;
  }
  return at;
}

ModelReport ParametricSurvivalReport(Engine& engine, const ModelOptions& options,
                                     const SurvivalModel& model, const StartValues& start,
                                     const Fit& fit, const DensityAtMeans& at) {
  const EstimationSample& sample = model.data.sample;
  ModelSummary summary{
      .title = std::string("Loglinear Survival Model: ") + SurvivalFormName(model.form),
      .notes = BoxNotes(model, start, fit)};
  // The notes must be complete before LikelihoodReport receives the summary.
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "LogLnear";
  report.table.layout = model.layout();

  ResultScalars& scalars = report.scalars;
  const ParameterLayout& layout = report.table.layout;
  // This is the estimated sigma itself, not the value scaled by the variance index that AtMeans
  // uses.
  scalars.s = fit.estimates[layout.range(BlockRole::Scale).first];
  if (start.least_squares) {
    scalars.sy = start.least_squares->y_standard_deviation;
    scalars.ybar = start.least_squares->y_mean;
  }
  if (model.episodes) scalars.nreg = model.last_records.size();
  // The assignments from here on are ordered, and a later one replaces an earlier one: a
  // generalized gamma's shape takes the place of a normal effect's deviation in theta, and a
  // generalized F with an estimated shape puts M1 and M2 over both scalars.
  scalars.lmda = NamedValue{"LMDA", at.law.lambda};
  if (model.heterogeneity || model.normal_effect) {
    scalars.theta =
        NamedValue{"THETA", fit.estimates[layout.range(BlockRole::Heterogeneity).first]};
  }
  if (model.form == SurvivalForm::GeneralizedGamma) {
    scalars.theta = NamedValue{"THETA", fit.estimates[layout.range(BlockRole::Shape).first]};
  }
  if (model.form == SurvivalForm::GeneralizedF && !(model.m1_given && model.m2_given)) {
    const size_t shapes = layout.range(BlockRole::Shape).first;
    scalars.lmda = NamedValue{"GF_M1", fit.estimates[shapes]};
    scalars.theta = NamedValue{"GF_M2", fit.estimates[shapes + 1]};
  }
  // ParametricSurvivalPredictions reads this record back: it splits the inputs into the three
  // indexes and takes the exact form from the second ancillary value, so the order of the two
  // values must stay.
  report.fitted = FittedModel{.record = {.kind = StoredKind(model),
                                         .index = options.variables.rhs,
                                         .second_index = options.variables.rh2,
                                         .first_variance = options.heterogeneity.variance,
                                         .outcome = options.variables.lhs.front(),
                                         .ancillary = {at.law.p, static_cast<double>(model.form)}}};
  // A normal effect: the points of the rule over which the predictions are averaged.
  if (model.normal_effect) {
    // The mere presence of a third ancillary value switches the predictions to averages over the
    // effect, so it has to be added before they are built below.
    report.fitted->record.ancillary.push_back(static_cast<double>(NormalRule(options).size()));
  }
  report.fitted->predictions = ParametricSurvivalPredictions(
      report.fitted->record, GatherSeries(engine, sample, report.fitted->record.inputs()));
  return report;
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
  const ParameterLayout layout = model.layout();
  const size_t last = layout.range(BlockRole::Scale).first;
  const size_t first = layout.range(BlockRole::Index).first;
  const double sigma = fit.estimates[last];
  const SeriesList& x = model.data.sample.x;
  for (size_t k = 0; k < std::min(x.size(), kAlternativeRows); ++k) {
    if (x[k].name() == "ONE") continue;
    const size_t at = first + k;
    const double beta = fit.estimates[at];
    const double c = -beta / sigma;
    // The gradient of c in beta(k) and sigma.
    const double gk = -1 / sigma, gs = beta / (sigma * sigma);
    // The delta method for a ratio. With beta = 0.6, sigma = 0.5, variances 0.01 and 0.0025 and no
    // covariance, c = -1.2, the gradient is (-2, 2.4), and the variance is 0.04 + 0.0144 = 0.0544,
    // a standard error of about 0.233.
    const double variance = gk * gk * fit.covariance(at, at) +
                            2 * gk * gs * fit.covariance(at, last) +
                            gs * gs * fit.covariance(last, last);
    const double se = std::sqrt(std::abs(variance));
    const double h = std::exp(c);
    // The derivative of exp(c) is h itself. The ratio is tested against 1, the value of no effect,
    // so its z differs from that of c: in the example above h = 0.301, its error is 0.070, and z
    // is about 9.9 against 5.1.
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
    // A negative variance counts as zero, which keeps the root real. The interval is the symmetric
    // 95 percent one of the normal law, so its lower end can fall below zero even for a positive
    // quantity.
    const double se = std::sqrt(std::max(variance, 0.0));
    box.AddLine("(A6,F14.5,F13.5,F12.4,' to',F12.4)", name, estimate, se, estimate - 1.96 * se,
                estimate + 1.96 * se);
  };
  row("Lambda", at.law.lambda, at.lambda_variance);
  row("P", at.law.p, at.p_variance);
  row("Median", at.law.Quantile(0.5), at.median_variance);
  // Set by AtMeans for a split population model alone; otherwise the row is left out.
  if (at.split) row("Split ", *at.split, at.split_variance);
  AddSurvivalPercentiles(box, at.law);
  engine.out().FlushReportLines(box);
  engine.out().Blank();
}

void PlotSurvival(Engine& engine, const ModelOptions& options, const SurvivalModel& model,
                  const SurvivalLaw& law) {
  const Series& t = model.spells.durations;
  // The spells must not be empty, or there is no maximum to dereference.
  const double longest = *std::ranges::max_element(t);
  PlotSeries survival{.name = "Survival"}, hazard{.name = "HazardFn"},
      integrated{.name = "IntgHzrd"};
  // The grid runs from one hundredth of the longest duration up to that duration. Time zero is
  // left out, where a hazard such as a Weibull's with p below 1 is infinite.
  for (int j = 1; j <= 100; ++j) {
    const double at = 0.01 * j * longest;
    // The floor keeps the logarithm finite: the integrated hazard, -ln S, levels off at about
    // 13.8. The hazard comes straight from the law and is not affected.
    const double s = std::max(law.Survival(at), 1e-6);
    for (PlotSeries* series : {&survival, &hazard, &integrated}) series->x.push_back(at);
    survival.y.push_back(s);
    hazard.y.push_back(law.Hazard(at));
    integrated.y.push_back(-std::log(s));
  }
  const std::string& name = model.data.durations.name();
  const auto send = [&](std::string title, PlotSeries series) {
    // Braced initializers are evaluated in order, so the axis label reads the series' name before
    // the series is moved into the plot. Keep the series last.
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

}  // namespace rorode
