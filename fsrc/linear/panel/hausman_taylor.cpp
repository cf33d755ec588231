/*
 * Reads the block counts and the two variances of the model, then fits it by instrumental
 * variables on quasi-demeaned data. ReadHausmanTaylor rejects setups that the estimation could not
 * use, and EstimateHausmanTaylor relies on those checks. Both take the regressors to be ordered by
 * block, since the blocks are known by their counts alone. The variances are given by the user and
 * not estimated, so one pass over the model is enough.
 */
#include "linear/panel/hausman_taylor.h"

#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/scanning.h"
#include "linear/linear_fit.h"
#include "linear/panel/panel_report.h"
#include "linear/panel/random_effects.h"

namespace rorode {
namespace {

// The within deviations of all that varies, the exogenous invariant regressors, and the group means
// of the exogenous varying ones.
SeriesList Instruments(const Panel& panel, const GroupMoments& moments,
                       const RegressorBlocks& blocks) {
  // The instruments come from the levels in the sample, not from the quasi-demeaned regressors.
  // Within deviations are free of u(i), so even the correlated varying regressors can supply them.
  // Block counts 2, 1, 1, 1 give 3 + 1 + 2 = 6 instruments for 5 regressors.
  const auto x = panel.sample.x.begin();
  const auto invariant = x + blocks.varying();
  SeriesList z = Demeaned({x, invariant}, moments.means, panel.groups());
  z.insert(z.end(), invariant, invariant + blocks.invariant_exogenous);
  // The exogenous varying regressors come first, so j indexes both x and the means.
  for (size_t j = 0; j < blocks.varying_exogenous; ++j) {
    z.emplace_back(x[j].name(), ForObservations(panel.groups(), moments.means[j]));
  }
  return z;
}

void AddNotes(ReportLines& box, const RegressorBlocks& blocks) {
  box.AddText("Estimated using Hausman and Taylor IV estimator");
  box.AddText("Variance components provided by ; H&T =  values");
  if (blocks.varying_correlated == 0)
    box.AddText("No time varying variables correlated with  u(i)");
  if (blocks.invariant_exogenous == 0)
    box.AddText("No time invariant vars. uncorrelated with  u(i)");
  if (blocks.invariant_correlated == 0)
    box.AddText("No time invariant vars. correlated   with  u(i)");
  // The notes add up: if both correlated blocks are empty, their own lines appear above this
  // advice.
  if (blocks.varying_correlated + blocks.invariant_correlated == 0) {
    box.AddText("KX2 = KZ2 = 0.This IV estimator is inefficient.");
    box.AddText("You should be using simple FGLS for this model.");
  }
}

}  // namespace

// Needs at least four values, and drops fractions before counting.
std::optional<RegressorBlocks> RegressorBlocks::Of(VectorView values, size_t regressors) {
  std::array<size_t, 4> counts{};
  for (size_t block = 0; block < counts.size(); ++block) {
    const double count = std::trunc(values[block]);
    // Written as a negation so that a NaN is refused as well. Each count is compared with the
    // regressors still unassigned, which keeps the unsigned subtraction below from wrapping. With
    // 5 regressors, 2, 1, 1, 1 leaves 3, 2, 1, 0 and passes, while 2, 1, 1, 0 leaves 1 and yields
    // nothing.
    if (!(count >= 0 && count <= regressors)) return std::nullopt;
    regressors -= counts[block] = static_cast<size_t>(count);
  }
  if (regressors > 0) return std::nullopt;
  return RegressorBlocks{counts[0], counts[1], counts[2], counts[3]};
}

std::vector<ParameterBlock> RegressorBlocks::Headed(
    const SeriesList& x, const std::array<std::string_view, 4>& headings) const {
  std::vector<ParameterBlock> blocks;
  auto first = x.begin();
  // The order of this list must match that of the headings, which are picked by the number of
  // blocks made so far. An empty block still takes its heading.
  for (const size_t count :
       {varying_exogenous, varying_correlated, invariant_exogenous, invariant_correlated}) {
    blocks.push_back(
        Coefficients(std::string(headings[blocks.size()]), SeriesList(first, first + count)));
    first += count;
  }
  return blocks;
}

HausmanTaylorModel ReadHausmanTaylor(Engine& engine, const ModelOptions& options) {
  const auto require = [&](bool holds, std::string_view text) {
    if (!holds) Fail(engine, Message::HausmanTaylorSetup, text);
  };
  const TermList& x = options.variables.rhs;
  const Vector values = ReadOptionValue(engine, *options.regression->hausman_taylor).values;
  const auto blocks = values.size() == 6 ? RegressorBlocks::Of(values, x.size()) : std::nullopt;
  // The checks below dereference blocks, so this one must come first, and Fail must not return.
  require(blocks.has_value(), "Bad setup for Haus/Tay estimator.kx1+kx2+kz1+kz2 not =#rhs");
  require(blocks->varying_exogenous > 0, "Hausman/Taylor estimator: KX1 must be positive");
  // With counts 2, 1, 1, 1 the constant may stand at index 3 alone. Among the varying regressors
  // its within deviations, used as an instrument, would be all zero.
  for (size_t j = 0; j < x.size(); ++j) {
    require(
        !x[j].is_one() || (j >= blocks->varying() && j < x.size() - blocks->invariant_correlated),
        "ONE must be included in time invariant exogenous vars");
  }
  // Instruments number KX1 + KX2 + KZ1 + KX1 against KX1 + KX2 + KZ1 + KZ2 coefficients, so this
  // is the condition for having enough of them.
  require(blocks->varying_exogenous >= blocks->invariant_correlated,
          "Model is not identified. KX1 must be >= KZ2.");
  require(values[4] > 0 && values[5] > 0, "Hausman/Taylor. Must provide s2e,s2u, both positive.");
  return {*blocks, values[4], values[5]};
}

void EstimateHausmanTaylor(const PanelTask& task, const HausmanTaylorModel& model) {
  const Panel& panel = task.panel;
  const GroupMoments moments = RegressionMoments(panel.sample);
  // The shares use the given variances, so that the transformed disturbances are uncorrelated with
  // variance e_variance.
  const Vector theta = QuasiDemeaningShares(moments.weights, model.e_variance, model.u_variance);
  // Joining y as the last column gives it the same transformation as the regressors; it is then
  // taken off again, because x must hold regressors alone from here on. The column order also
  // matches that of moments.means.
  SeriesList x =
      Demeaned(Joined(panel.sample.x, {panel.sample.y()}), moments.means, panel.groups(), theta);
  const Series y = x.back();
  x.pop_back();
  const std::optional<LinearFit> fit =
      SolveTwoStage(y, x, Instruments(panel, moments, model.blocks), panel.weights());
  if (!fit) FailCollinear(task.engine);

  // The covariance is scaled by the given e_variance, not by a residual variance of this fit.
  const RandomEffects estimates{{model.e_variance, model.u_variance},
                                fit->coefficients,
                                model.e_variance * fit->inverse_moments};
  // The mean and standard deviation of y are those of the untransformed data, taken from the
  // moments. GatherPanel has ensured more observations than regressors, so the degrees of freedom
  // stay positive.
  ModelReport report =
      BeginRandomEffectsReport(task, estimates,
                               {.ssqrd = model.e_variance,
                                .s = std::sqrt(model.e_variance),
                                .rho = panel.rho.value_or(0),
                                .degfrdm = static_cast<double>(panel.size() - x.size()),
                                .sy = std::sqrt(moments.total_squares() / (panel.size() - 1)),
                                .ybar = moments.between.means.back(),
                                .kreg = x.size(),
                                .nreg = panel.size()},
                               /*indent=*/0);
  AddNotes(report.box, model.blocks);
  report.box.AddBoxRule();
  report.table.layout.blocks =
      model.blocks.Headed(x, {"X1 = time varying variables uncorrelated with u(i)",
                              "X2 = time varying variables assumed correlated with u(i)",
                              "F1 = time invariant variables uncorrelated with u(i)",
                              "F2 = time invariant variables assumed correlated with u(i)"});
  ConcludeAndPredict(task, std::move(report));
}

}  // namespace rorode
