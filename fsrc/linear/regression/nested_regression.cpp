/*
 * Fits a linear regression with random effects for clusters and for the strata that contain them,
 * by maximum likelihood. A request is recognized first and checked for conflicting options; the
 * fit then starts from least squares results supplied by the caller. The search works on
 * transformed variance parameters, which are turned back into three variances for the scalars and
 * the framed box. Several figures of the common regression summary are overwritten with those of
 * the likelihood before the report is built.
 */
#include "linear/regression/nested_regression.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "criteria/likelihood_sums.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "likelihoods/linear/nested_effects_likelihood.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 50;

// Returns the message for the first conflict found, or an empty view if there is none. The order
// of the tests decides which message a command with several conflicts gets.
std::string_view FindConflict(const ModelOptions& options) {
  const RegressionOptions& asked = *options.regression;
  if (options.covariance.two_step) return "Nested RE model cannot do Murphy Topel 2 step VC.";
  if (options.heterogeneity.random_parameters) {
    return "Cannot fit nested RE model with random parameters.";
  }
  if (options.weights.variable) return "Nested random effects model does not support weights.";
  if (asked.ar1 || asked.hatanaka || asked.skip_results || options.panel.true_fixed_effects) {
    return "Nested random effects model does not support AR(1).";
  }
  if (options.parameters.test || options.parameters.restrictions) {
    return "Nested random effects model must be unconstrained.";
  }
  if (options.code != ModelCode::Regress || !options.variables.rh2.empty()) {
    return "The nested random effects model is only for regression.";
  }
  return {};
}

// Observations by stratum, observations by cluster, and clusters by stratum. If five observations
// lie in clusters 0,0,1,1,2 and those clusters in strata 0,0,1, the sizes are 4,1 then 2,2,1 then
// 2,1.
struct Nesting {
  GroupLayout strata;
  GroupLayout clusters;
  GroupLayout clusters_in_strata;
};

Nesting NestingOf(const ClusterLayout& layout) {
  const std::vector<size_t>& cluster = layout.cluster_of_observation;
  const std::vector<size_t>& stratum = layout.stratum_of_cluster;
  Vector stratum_of_observation;
  // Goes from observation to cluster to stratum, since the layout holds no direct link from
  // observation to stratum.
  for (const size_t c : cluster) stratum_of_observation.push_back(stratum[c]);
  return {GroupLayout::OfRuns(stratum_of_observation),
          GroupLayout::OfRuns(Vector(cluster.begin(), cluster.end())),
          GroupLayout::OfRuns(Vector(stratum.begin(), stratum.end()))};
}

struct VarianceComponents {
  double observation;
  double cluster;
  double stratum;
};

// Writes one row under the headings for average, deviation, minimum and maximum. The deviation
// divides by one less than the number of groups: sizes 2 and 1 have mean 1.5 and deviation
// sqrt(0.5 / 1) = 0.71.
void AddSizes(ReportLines& box, const GroupLayout& groups) {
  const double mean = static_cast<double>(groups.observation_count()) / groups.size();
  double squares = 0;
  for (size_t g = 0; g < groups.size(); ++g) squares += std::pow(groups[g].size() - mean, 2);
  box.AddLine("(1X,A7,3X,A8,I9,I10)", format::FormatToFit(mean, 7, 1),
              format::FormatToFit(std::sqrt(squares / (groups.size() - 1)), 8, 2),
              groups.smallest_size(), groups.largest_size());
}

ReportLines NestedBox(const Nesting& nesting, const VarianceComponents& variances,
                      double log_likelihood, double without_effects) {
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  box.AddText(" Nested Random Effects Linear Regression Model");
  box.AddLine("(' Total Sample of ',A,' Observations')",
              format::FormatCount(nesting.strata.observation_count(), 6));
  box.AddLine("(' Number of Strata in Sample:',I8)", nesting.strata.size());
  box.AddText(" Number of Clusters in Strata:");
  box.AddText(" Average   Std.Dev.  Minimum   Maximum");
  AddSizes(box, nesting.clusters_in_strata);
  box.AddText(" Number of Observations in Clusters");
  AddSizes(box, nesting.clusters);
  box.AddText(" Variance Components Decomposition");
  box.AddText(" t = within cluster = period or observation,");
  box.AddText(" i = cluster within stratum, j = stratum");
  box.AddText(" Proportion is Var[.] / [Var(e)+Var(v)+Var(u)]");
  box.AddText(" Source      Variance      Std.Dev. Proportion");
  // The three proportions share this denominator: variances 2, 1 and 1 are shown as 0.5, 0.25 and
  // 0.25.
  const double total = variances.observation + variances.cluster + variances.stratum;
  const auto add_component = [&](std::string_view source, double variance) {
    box.AddLine("(1X,A8,1X,A11,A14,F11.4)", source, format::FormatToFit(variance, 11, 3),
                format::FormatToFit(std::sqrt(variance), 14, 5), variance / total);
  };
  add_component("e(t,i,j)", variances.observation);
  add_component("v(  i,j)", variances.cluster);
  add_component("u(    j)", variances.stratum);
  box.AddText(" Log likelihood for nested model =" + format::FormatToFit(log_likelihood, 12, 5));
  box.AddText(" Log likelihood for no effects   =" + format::FormatToFit(without_effects, 12, 5));
  // Likelihood ratio test of the two added variances, hence 2 degrees. Log likelihoods of -100 and
  // -103 give 6, with probability exp(-3) = 0.0498. The floor of zero covers a search that ends
  // slightly below least squares.
  const ChiSquaredTest test{std::max(2 * (log_likelihood - without_effects), 0.0), 2};
  box.AddLine("(' Chi-squared[2] = ',A9,',  Prob =',F10.4)",
              format::FormatToFit(test.statistic, 9, 4), test.p_value());
  box.AddBoxRule();
  return box;
}

}  // namespace

bool IsNestedEffectsRequest(Engine& engine, const ModelOptions& options) {
  // Clusters, strata and this algorithm must all be present. Conflicts are looked for only after
  // that, so an ordinary clustered regression is not refused here.
  if (!options.covariance.cluster.given() || !options.covariance.strata.given() ||
      options.method.algorithm != Algorithm::GridSearch) {
    return false;
  }
  const std::string_view conflict = FindConflict(options);
  if (!conflict.empty()) Fail(engine, Message::NestedRegressionConflict, conflict);
  return true;
}

ModelReport FitNestedEffects(const RegressionTask& task, const Regression& least_squares) {
  // The sample must carry a cluster layout, as it is dereferenced without a test.
  const Nesting nesting = NestingOf(*task.sample.clusters);
  // A copy, so that the groups can be set to the strata while the task's own sample keeps its
  // grouping.
  EstimationSample by_stratum = task.sample;
  by_stratum.groups = nesting.strata;
  const NestedEffectsLikelihood likelihood(by_stratum, nesting.clusters);

  // The search starts with a third of the variance in each component.
  const double third = least_squares.fit.sum_of_squares / task.sample.size() / 3;
  // The parameters are the k slopes, minus the log of the observation variance, and the cluster
  // and stratum deviations relative to the observation one. If the mean square is 6, a third is 2:
  // the start is -0.693, 1, 1, which stands for variances 2, 2 and 2.
  const Minimum minimum = OptimizeModelFunction(
      task.engine, NegativeLogLikelihood(likelihood),
      Concatenate(least_squares.fit.coefficients, Vector{-std::log(third), 1, 1}),
      SearchMethod::Bfgs, task.options.settings);
  const VectorView b = minimum.parameters;
  const std::optional<SymmetricMatrix> covariance =
      InvertSymmetricMatrix(likelihood.SlopeInformation(b));
  if (!covariance) {
    Fail(task.engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
  }

  const size_t k = task.sample.x.size();
  // The exponential keeps the variance positive for any parameter value, and the squares below
  // make the signs of the two ratios irrelevant.
  const double variance = std::exp(-b[k]);
  const VarianceComponents variances{variance, b[k + 1] * b[k + 1] * variance,
                                     b[k + 2] * b[k + 2] * variance};
  // The covariance is divided by the variance because a fit holds inverse moments, which Summarize
  // scales by a variance again.
  LinearFit fit{ToVector(b.first(k)), task.sample.x, *covariance / variance};
  ComputeResiduals(fit, task.y(), task.sample.x);
  Regression regression = Summarize(task, std::move(fit), LeastSquaresKind::Generalized, k);
  // Summarize scaled by the residual sum of squares over its degrees of freedom, which need not
  // equal the likelihood's variance. The covariance, s and log likelihood are therefore put back,
  // and this must happen before Describe reads them.
  regression.covariance = *covariance;
  regression.summary.s = std::sqrt(variance);
  // The search minimized the negative log likelihood, so the sign is turned back.
  regression.summary.log_likelihood = -minimum.criterion.value;

  ModelReport report = Describe(task, regression);
  report.box = NestedBox(nesting, variances, regression.summary.log_likelihood,
                         least_squares.summary.log_likelihood);
  report.table.linear_observations.reset();
  report.scalars.exitcode = minimum.exit_status();
  report.scalars.lmda = {"S2U", variances.stratum};
  report.scalars.theta = {"S2V", variances.cluster};
  report.scalars.others = {{"_NGROUP", static_cast<double>(nesting.clusters.size())},
                           {"_NPERIOD", static_cast<double>(nesting.clusters.largest_size())},
                           {"_NSTRATA", static_cast<double>(nesting.strata.size())}};
  return report;
}

}  // namespace rorode
