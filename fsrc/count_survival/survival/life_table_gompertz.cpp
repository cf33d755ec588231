// The Gompertz model of one stratum of a life table, from the line through its log hazards.

#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "count_survival/survival/survival_data.h"
#include "count_survival/survival/survival_percentiles.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "likelihoods/survival/life_table_gompertz_density.h"

namespace rorode {
namespace {

// Fits P and LAMBDA of the hazard P exp(LAMBDA m) to one stratum's durations by maximum likelihood
// and reports them with the median. The start values come from the sums of a least squares line
// that the caller passes in, while the search works on the durations themselves. Unusable start
// sums end the command, but a search that fails only reports a message and returns nothing. The
// scalars S and LMDA stored at the end are the ones that a Gompertz regression with ;Start=*
// reads.
constexpr double kLogTwo = 0.6931471805599453;

// (P, LAMBDA) from ln h = ln P + LAMBDA m.
Vector GompertzStartValues(Engine& engine, const GompertzStart& start) {
  const double k = static_cast<double>(start.count);
  if (start.count <= 2) Fail(engine, Message::GompertzNoStartValues);
  const double numerator = start.cross - start.log_hazard * start.midpoint / k;
  // The numerator carries the sign of the slope, so a hazard that is flat or falling is refused.
  // With midpoints 1, 2, 3 and log hazards -3, -2.5, -2 it is -14 + 15 = 1, the divisor is 14 - 12
  // = 2, LAMBDA is 0.5 and P is exp(-3.5) = 0.030.
  if (numerator <= 0) Fail(engine, Message::GompertzNoStartValues);
  const double lambda = numerator / (start.midpoint_squares - start.midpoint * start.midpoint / k);
  return {std::exp((start.log_hazard - lambda * start.midpoint) / k), lambda};
}

}  // namespace

std::optional<double> FitLifeTableGompertz(Engine& engine, const ModelOptions& options,
                                           const std::vector<double>& durations,
                                           const std::vector<char>& ended,
                                           const GompertzStart& start) {
  const Vector b0 = GompertzStartValues(engine, start);
  const size_t n = durations.size();
  Vector status(n);
  for (size_t i = 0; i < n; ++i) status[i] = ended[i];
  EstimationSample sample;
  sample.rows.resize(n);
  for (size_t i = 0; i < n; ++i) sample.rows[i] = i;
  sample.lhs = {Series("T", Vector(durations)), Series("D", status)};
  ModelOptions quiet = options;
  // The command's own parameter settings and log likelihood variable are cleared in this copy,
  // which the report at the end is given.
  quiet.parameters = {};
  quiet.log_likelihood_variable.reset();
  const IndexLikelihood likelihood(sample, LifeTableGompertzDensity(sample.lhs[0], sample.lhs[1]));
  const std::optional<Fit> fitted = FitQuietly(
      engine, likelihood, b0,
      {.method = SearchMethod::Bfgs, .covariance = {.information = Curvature::OuterProduct}});
  if (!fitted) {
    ReportNumberedMessage(engine, Message::GompertzNoStartValues);
    return std::nullopt;
  }
  const Fit& fit = *fitted;
  const double p = fit.estimates[0], lambda = fit.estimates[1];

  // The median ln(1 + ln 2 LAMBDA / P) / LAMBDA, by the delta method.
  const double q = 1 + kLogTwo * lambda / p;
  // Solves exp(-(P / LAMBDA)(exp(LAMBDA t) - 1)) = 1/2. With P = 0.1 and LAMBDA = 0.05, q is
  // 1.3466 and the median 5.95.
  const double median = std::log(q) / lambda;
  // The derivatives by P and by LAMBDA, in the order of the estimates and of their covariance.
  const Vector gradient{-kLogTwo / (p * p * q), (kLogTwo / (p * q) - median) / lambda};
  const double median_variance = QuadraticForm(fit.covariance, gradient);

  ModelReport report;
  report.box = ReportLines::StartFramedBox(4, 66);
  report.box.AddText("");
  report.box.AddText("Two parameter GOMPERTZ distribution estimated by MLE");
  AddSurvivalPercentiles(report.box, {.form = SurvivalForm::Gompertz, .lambda = lambda, .p = p});
  report.box.AddBoxRule();
  report.table.dependent = "";
  report.table.layout.blocks = {{"", {{"P"}, {"LAMBDA"}, {"MEDIAN"}}}};
  report.table.estimates = {p, lambda, median};
  SymmetricMatrix covariance(3);
  for (size_t i = 0; i < 2; ++i) {
    for (size_t j = 0; j <= i; ++j) covariance(i, j) = fit.covariance(i, j);
  }
  covariance(2, 2) = median_variance;
  report.table.covariance = covariance;
  // The median is a function of the other two, so it is shown in the table but not counted as a
  // parameter.
  report.parameters_in_b = 2;
  report.short_name = "Gompertz";
  report.statistics = {{"Log-L", fit.log_likelihood}};
  report.scalars.logl = fit.log_likelihood;
  report.scalars.s = 1 / p;
  report.scalars.kreg = 2;
  report.scalars.nreg = n;
  report.scalars.lmda = NamedValue{"LMDA", lambda};
  report.tests_restrictions = false;
  ReportAndStore(engine, quiet, report);
  return fit.log_likelihood;
}

}  // namespace rorode
