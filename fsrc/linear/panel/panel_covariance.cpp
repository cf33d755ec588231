/*
 * Computes covariance matrices of panel estimates that allow for heteroscedastic or correlated
 * disturbances. RobustCovariance chooses between a White matrix, optionally with groupwise
 * variances and Newey-West lags, and one clustered by group. Both put a middle matrix built from
 * residuals and score regressors between two copies of the fit's inverse moments. The White path
 * can give up, and then returns no matrix, so a caller has to be ready to keep the conventional
 * one.
 */
#include "linear/panel/panel_covariance.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "criteria/sandwich.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

constexpr size_t kMostRowsInGroup = 10'000;
constexpr size_t kMostValuesInGroup = 40'000;

// These are the factors that turn regressors into scores; empty weights leave the residuals as
// they are.
Vector WeightedResiduals(const LinearFit& fit, VectorView weights) {
  return weights.empty() ? ToVector(fit.residuals) : ElementProduct(fit.residuals, weights);
}

bool GroupsAreSmallEnough(const PanelTask& task) {
  const Panel& panel = task.panel;
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    const size_t size = panel.groups()[g].size();
    // Both limits apply: with 5 regressors a group of 9,000 rows is refused, because 45,000 values
    // exceed the second one. The first group that is too large ends the search and is the one
    // reported.
    if (size <= kMostRowsInGroup && size * panel.sample.x.size() <= kMostValuesInGroup) continue;
    Output& out = task.engine.out();
    out.Line("('Individual',I7,' has',I7,' observations!')", panel.declared_numbers[g] + 1, size);
    out.WriteOutputLine("Insufficient work space to compute White estimator");
    out.WriteOutputLine("Must use OLS covariance matrix instead.");
    return false;
  }
  return true;
}

// The fit with each residual replaced by the root mean square of its group.
LinearFit WithGroupwiseResiduals(LinearFit fit, const GroupLayout& groups) {
  // The sum of squares of a group is unchanged: residuals 3 and -4 both become sqrt(12.5). Signs
  // are lost, so the result serves for squared residuals but not for products of different rows.
  // The fit is passed by value, which leaves the caller's residuals intact.
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::span<double> e = std::span(fit.residuals).subspan(groups[g].begin, groups[g].size());
    std::ranges::fill(e, std::sqrt(SumOfSquares(e) / e.size()));
  }
  return fit;
}

// The Bartlett-weighted autocovariances of the scores, none of them across groups.
SymmetricMatrix WithinGroupAutocovariances(const LinearFit& fit, const Panel& panel, size_t lags) {
  const SeriesList& x = fit.score_regressors;
  const Vector e = WeightedResiduals(fit, panel.weights());
  const auto add_groups = [&](Block block, SymmetricMatrix& sum) {
    for (size_t g = block.begin; g < block.end; ++g) {
      const Block rows = panel.groups()[g];
      // The window shrinks in short groups. With 2 lags it is 3 in a long group, for kernels 2/3
      // and 1/3, but 2 in a group of two rows, for a single kernel of 1/2.
      const size_t window = std::min(lags, rows.size() - 1) + 1;
      for (size_t i = rows.begin + 1; i < rows.end; ++i) {
        Vector earlier(x.size());
        // Summing the weighted earlier scores first takes one matrix update per observation
        // instead of one per lag. Lag 0 is left out, as the White matrix already contains it.
        for (size_t lag = 1; lag < window && lag <= i - rows.begin; ++lag) {
          const double kernel = 1 - static_cast<double>(lag) / window;
          for (size_t j = 0; j < x.size(); ++j) earlier[j] += kernel * e[i - lag] * x[j][i - lag];
        }
        AddSymmetricProduct(sum, e[i], ObservationOf(x, i), earlier);
      }
    }
  };
  return ParallelSum(panel.groups().size(), SymmetricMatrix(x.size()), add_groups, /*grain=*/256);
}

SymmetricMatrix WhitePanelMeat(const PanelTask& task, const LinearFit& fit, size_t degrees) {
  const Panel& panel = task.panel;
  const RegressionOptions& asked = *task.options.regression;
  const int variant = task.options.covariance.hc_variant;
  // Variant 1 is computed as variant 0 and then scaled by size over degrees: 100 observations and
  // 80 degrees give a factor of 1.25.
  SymmetricMatrix meat =
      RobustMeat(asked.groupwise ? WithGroupwiseResiduals(fit, panel.groups()) : fit,
                 panel.weights(), {.hc_variant = variant == 1 ? 0 : variant});
  if (variant == 1) meat *= static_cast<double>(panel.size()) / degrees;
  // Added after that scaling, which therefore does not apply to the autocovariances. They use the
  // original fit even with groupwise variances, since they need the signs of the residuals.
  if (asked.panel_lags > 0) meat += WithinGroupAutocovariances(fit, panel, asked.panel_lags);
  return meat;
}

// Coefficients that were left out, or that restrictions tie together, take no part in the test.
bool IsPositiveDefinite(const SymmetricMatrix& meat) {
  std::vector<size_t> estimated;
  for (size_t j = 0; j < meat.order(); ++j) {
    if (meat(j, j) != 0) estimated.push_back(j);
  }
  SymmetricMatrix nudged = SubMatrix(meat, estimated);
  // The tiny relative increase of the diagonal lets a matrix pass that is singular just by
  // rounding.
  for (size_t j = 0; j < nudged.order(); ++j) nudged(j, j) *= 1 + 1e-10;
  return Cholesky::Of(nudged).has_value();
}

RobustPanelCovariance WhiteCovariance(const PanelTask& task, const LinearFit& fit, size_t degrees,
                                      PanelModel model) {
  // The reason has already been written to the output, so the empty result carries no note.
  if (!GroupsAreSmallEnough(task)) return {};
  const bool pooled = model == PanelModel::Pooled;
  const SymmetricMatrix meat = WhitePanelMeat(task, fit, degrees);
  if (!IsPositiveDefinite(meat)) {
    // A note without a matrix tells the caller that the estimate was abandoned.
    return {.notes = {std::string(pooled ? "" : "The ") +
                      "White estimator was not P.D. Using OLS matrix."}};
  }
  const RegressionOptions& asked = *task.options.regression;
  RobustPanelCovariance robust{Sandwich(fit.inverse_moments, meat),
                               {"White/Hetero. corrected covariance matrix was used"}};
  if (asked.groupwise) robust.notes.push_back("Disturbance variances assumed equal within groups.");
  if (asked.panel_lags > 0) {
    robust.notes.push_back(
        format::Text(pooled ? "('Newey-West autocorr. robust estimator with',I2,' lags.')"
                            : "('Used Newey-West robust VC estimator with',I4,' lags.')",
                     asked.panel_lags));
  }
  return robust;
}

}  // namespace

// Scores are summed within a group before they are squared, so that any correlation inside it
// counts. Scores 2 and -1 in one group contribute 1 here, against 4 + 1 = 5 in a White matrix. No
// small-sample factor is applied; RobustCovariance multiplies it in.
SymmetricMatrix GroupClusterCovariance(const LinearFit& fit, const GroupLayout& groups,
                                       VectorView weights) {
  const Vector e = WeightedResiduals(fit, weights);
  std::vector<Vector> totals(fit.score_regressors.size(), Vector(groups.size()));
  ParallelFor(totals.size(), [&](size_t j) {
    for (size_t g = 0; g < groups.size(); ++g) {
      totals[j][g] = Dot(RowsOf(fit.score_regressors[j], groups[g]), RowsOf(e, groups[g]));
    }
  });
  return Sandwich(fit.inverse_moments, CrossProducts(ViewsOf(totals)));
}

bool WantsRobustCovariance(const ModelOptions& options) {
  return options.covariance.robust || options.regression->white;
}

// Meant to be called when WantsRobustCovariance holds: with neither option set it would still
// return the clustered matrix.
RobustPanelCovariance RobustCovariance(const PanelTask& task, const LinearFit& fit, size_t degrees,
                                       PanelModel model) {
  // If both kinds are requested, the pooled model gets the clustered matrix and the other models
  // get White's.
  const bool clusters_prevail = task.options.covariance.robust && model == PanelModel::Pooled;
  if (task.options.regression->white && !clusters_prevail) {
    return WhiteCovariance(task, fit, degrees, model);
  }
  const Panel& panel = task.panel;
  // Held as a double so that the divisions below are not integer ones. The factor needs at least
  // two groups; 50 groups, 500 observations and 490 degrees give 50/49 * 499/490, about 1.039.
  const double groups = panel.groups().size();
  const double factor = groups / (groups - 1) * (panel.size() - 1.0) / degrees;
  return {factor * GroupClusterCovariance(fit, panel.groups(), panel.weights()),
          {"Robust cluster corrected covariance matrix used"}};
}

}  // namespace rorode
