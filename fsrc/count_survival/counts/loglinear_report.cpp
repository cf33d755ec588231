// The report of LOGLINEAR: its title, its blocks of parameters and the signs that the table shows.

#include "count_survival/counts/loglinear_steps.h"

#include <stdexcept>
#include <string>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "estimation/results/estimates_table.h"

namespace rorode::loglinear {
namespace {

// The heading and names of the block of the law's own parameters.
ParameterBlock ShapeBlock(const Problem& problem) {
  // The survival form is an inverse Gaussian too, but its one parameter is shown as Sigma and not
  // as P_scale, so that case looks at problem.survival. The default is reached when a layout has a
  // Shape block that is not named here, so a new law with shape parameters needs its own case.
  switch (problem.family) {
    case SizeFamily::Weibull:
      return {"Scale parameter for Weibull model", {{"P_scale"}}};
    case SizeFamily::Gamma:
      return {"Scale parameter for gamma model", {{"P_scale"}}};
    case SizeFamily::GeneralizedGamma:
      return {"Scale and shape parameters for gamma models.", {{"P_scale"}, {"Sigma"}}};
    case SizeFamily::GeneralizedBeta:
      return {"Shape and scale parameters of beta model", {{"a"}, {"p"}, {"q"}}};
    case SizeFamily::InverseGaussian:
      if (problem.survival) return {"Ancillary parameters for survival", {{"Sigma"}}};
      return {"Scale parameter for inverse gaussian model", {{"P_scale"}}};
    default:
      throw std::logic_error("A LOGLINEAR model without parameters of its law");
  }
}

// Starts from problem.layout(), where blocks without parameters are already gone, so a heading
// such as that of the zero inflation appears only when data.z has columns. The beta has the same
// regressors, sample.x, in both of its index blocks.
ParameterLayout NamedLayout(const Problem& problem) {
  const bool beta = problem.family == SizeFamily::Beta;
  return Named(problem.layout(), [&](BlockRole role) -> ParameterBlock {
    switch (role) {
      case BlockRole::Index:
        return Coefficients(
            beta ? "Parameters in ALPHA" : "Parameters in conditional mean function",
            problem.sample.x, beta ? "A" : "B");
      case BlockRole::SecondIndex:
        if (beta) return Coefficients("Parameters in BETA", problem.sample.x);
        return Coefficients("Zero Inflation Probability Model", problem.data.z, "C");
      case BlockRole::Variance:
        return Coefficients("Variables in variance heterogeneity", problem.data.z, "C");
      case BlockRole::Shape:
        return ShapeBlock(problem);
      case BlockRole::Scale:
        // KeepResults gives this same pair of names to the sigma that it adds for the exponential
        // mean.
        return {"", {{"Sigma(e)", "SIGMA"}}};
      case BlockRole::Heterogeneity:
        return {"Standard deviation of normally distributed random effect", {{"Sigma"}}};
      default:
        throw std::logic_error("A LOGLINEAR model's block without a name");
    }
  });
}

}  // namespace

// The default covers the exponential itself and families without a case. ReportFit also cuts its
// short name from the start of these titles, so a change of their first eight characters shows
// there too.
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

// ReportFit asks this before it turns signs for the table, and KeepResults before it puts them
// back for B. Both pair it with !survival, and the two conditions must stay the same, or B would
// get the wrong signs.
bool ShowsSlopesAsEstimated(SizeFamily family) {
  // The binomial, geometric and power means rise with x'b.
  return family == SizeFamily::Beta || family == SizeFamily::Lognormal ||
         family == SizeFamily::ExponentialMean || family == SizeFamily::Binomial ||
         family == SizeFamily::Geometric || family == SizeFamily::Power;
}

LoglinearReport ReportFit(Engine& engine, const ModelOptions& options, const Problem& problem,
                          const LoglinearFit& fit) {
  const SizeFamily family = problem.family;
  const bool survival = problem.survival;
  const Fit& reported = fit.reported;
  const RestrictedModel& restricted = fit.restricted;
  const std::vector<std::string>& notes = fit.notes;
  ModelSummary summary{
      .title = survival ? "Loglinear survival model: INVERSE GAUSSIAN" : TitleOf(family),
      .restricted = restricted,
      .notes = notes};
  AddRobustNote(summary.notes, reported);
  ModelReport report = LikelihoodReport(engine, options, problem.sample, reported, summary);
  // The first eight characters: "Log Norm" for the lognormal, "Inverse " for the survival form,
  // whose long title above is a different one.
  report.short_name = std::string(TitleOf(family)).substr(0, 8);
  // The named layout has to be in place before the range of the index is read from it below.
  report.table.layout = NamedLayout(problem);

  // The table shows -b for the families whose mean falls as x'b rises; B keeps b.
  const ParameterRange index = report.table.layout.range(BlockRole::Index);
  const auto in_index = [&](size_t j) { return j >= index.first && j < index.end(); };
  // Copied before the signs are turned, since KeepResults needs the estimates as they came from
  // the fit.
  Vector kept = report.table.estimates;
  if (!survival && !ShowsSlopesAsEstimated(family)) {
    for (size_t j = index.first; j < index.end(); ++j) {
      // A slope of 0.5 is shown as -0.5; parameters outside the index, such as a shape, keep their
      // sign.
      report.table.estimates[j] = -report.table.estimates[j];
    }
  }
  SymmetricMatrix kept_covariance = report.table.covariance;
  if (!survival && !ShowsSlopesAsEstimated(family)) {
    SymmetricMatrix& v = report.table.covariance;
    for (size_t i = 0; i < v.order(); ++i) {
      for (size_t j = 0; j <= i; ++j) {
        // Cov(-b, c) = -Cov(b, c), while Cov(-b1, -b2) = Cov(b1, b2), so only pairs with one
        // member in the index change. With slopes 0 and 1 and a shape 2, that is (2,0) and (2,1);
        // variances stay as they are. Each pair is visited once, as a second visit would undo the
        // change.
        if (in_index(i) != in_index(j)) v(i, j) = -v(i, j);
      }
    }
  }
  return {std::move(report), std::move(kept), std::move(kept_covariance)};
}

void AddFramedNote(Engine& engine, const ModelOptions& options) {
  // The note answers requests for partial effects, fitted values, residuals or a listing; without
  // one of them nothing is written.
  const bool asked = options.output.partial_effects || options.predictions.fitted ||
                     options.predictions.residuals || options.predictions.list;
  if (!asked) return;
  Output& out = engine.out();
  // 62 dashes and two corners make 64 characters, the width of the two lines of text, which must
  // be padded to match if their words change.
  const std::string rule = "+" + std::string(62, '-') + "+";
  out.WriteOutputLine(rule);
  out.WriteOutputLine("| Use PARTIALS to obtain partial effects for LOGLINEAR models. |");
  out.WriteOutputLine("| Use SIMULATE;Keep=<name>$ to obtain predicted values.        |");
  out.WriteOutputLine(rule);
}

}  // namespace rorode::loglinear
