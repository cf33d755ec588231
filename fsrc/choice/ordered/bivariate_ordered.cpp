// Two ordered probits with correlated disturbances. With only constants, the correlation is the
// polychoric one.

#include <algorithm>
#include <array>
#include <cmath>

#include "choice/ordered/bivariate_predictions.h"
#include "choice/ordered/ordered.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "statistics/tables/crosstab.h"

namespace rorode {
namespace {

// Outcomes run from 0 to this value, so an equation has at most 21 cells.
constexpr double kHighestOutcome = 20;
// GeneralizedResiduals keeps a row for each observation up to this many; a longer sample keeps
// only its first rows.
constexpr size_t kMostKeptResiduals = 25'000;

struct Equation {
  SeriesList x;
  OrderedOutcome outcome;
  // counts[j] is the number of observations with outcome j.
  Vector counts;

  const std::string& name() const { return outcome.y.name(); }
  // J outcomes need J - 1 cut points, and the first is fixed at zero because the constant takes
  // its place. A variable with values 0 to 3 thus has 2 free thresholds, and a binary one has
  // none.
  size_t thresholds() const { return outcome.count - 2; }
  bool has_only_constant() const { return x.size() == 1 && x.front().name() == "ONE"; }
};

using Equations = std::array<Equation, 2>;

Equation ScanEquation(Engine& engine, const Series& y, SeriesList x) {
  Equation equation{std::move(x)};
  Vector outcomes;
  for (const double value : y) {
    // Adding 0.05 before truncation lets a value stored just below an integer round up to it:
    // 2.99996 becomes 3.04996 and then 3. The later test still refuses 2.97, which also becomes 3
    // but is 0.03 away.
    const double outcome = outcomes.emplace_back(std::trunc(value + 0.05));
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    // This must come before the cast to size_t, which is undefined for NaN.
    if (!(outcome >= 0 && outcome <= kHighestOutcome)) {
      Fail(engine, Message::BivariateOrderedRefused,
           "One of the LHS variables takes a value > 20.");
    }
    if (std::abs(outcome - value) > 0.0001) {
      Fail(engine, Message::BivariateOrderedRefused,
           "Noninteger value found for one of the LHS variables");
    }
    const auto j = static_cast<size_t>(outcome);
    // The cells grow to the highest outcome met and never shrink. With outcomes 0 and 3 alone
    // there are four cells, and cells 1 and 2 stay at zero for ScanEquations to find. The floor of
    // two keeps thresholds() from wrapping below zero when a variable is 0 throughout.
    equation.counts.resize(std::max({equation.counts.size(), j + 1, size_t{2}}));
    ++equation.counts[j];
  }
  equation.outcome = {equation.counts.size(), {y.name(), std::move(outcomes)}};
  return equation;
}

Equations ScanEquations(Engine& engine, const EstimationSample& sample) {
  Equations equations{ScanEquation(engine, sample.lhs[0], sample.x),
                      ScanEquation(engine, sample.lhs[1], sample.z)};
  if (equations[0].thresholds() + equations[1].thresholds() == 0) {
    Fail(engine, Message::BivariateOrderedRefused,
         "Both LHS variables are dichotomous. Use BIVARIATE PROBIT.");
  }
  for (const Equation& equation : equations) {
    // A value that never occurs leaves two neighbouring thresholds with nothing to tell them
    // apart.
    const auto empty = std::ranges::find(equation.counts, 0.0);
    if (empty == equation.counts.end()) continue;
    Fail(engine, Message::BivariateOrderedRefused,
         format::Text("(A8,' never takes value ',I2,' Model is inestimable.')", equation.name(),
                      empty - equation.counts.begin()));
  }
  return equations;
}

// An equation's constants-only model.
struct MarginalStart {
  Vector coefficients;
  Vector thresholds;
};

MarginalStart MarginalStartOf(const Equation& equation) {
  const VectorView counts = equation.counts;
  MarginalStart start{.thresholds = StartThresholds(counts, LinkCdf::Normal)};
  for (const Series& x : equation.x) {
    // Matches the share of zeros when all slopes are zero: P(y = 0) is Phi(-constant), so if 100
    // of 400 observations are 0 the constant starts at -InverseNormalCdf(0.25) = 0.674.
    // ScanEquations has refused empty cells, so the share lies strictly between 0 and 1 and the
    // inverse is finite.
    start.coefficients.push_back(x.name() == "ONE" ? -InverseNormalCdf(counts[0] / Sum(counts))
                                                   : 0);
  }
  return start;
}

// Users give B1, MU1, B2, MU2 and perhaps rho.
Vector GivenStart(Engine& engine, const ParameterOptions& parameters, size_t count) {
  std::optional<Vector> given = TryReadGivenStart(engine, parameters);
  if (!given)
    Fail(engine, Message::BivariateOrderedRefused,
         "Unuseable starting vector. Needs B1,MU1,B2,MU2 (RHO opt.)");
  Vector values = std::move(*given);
  // Rho may be left out and then starts at zero. If the model has 9 parameters, 8 values are taken
  // as all but rho, which works because rho is last in the users' order.
  if (values.size() + 1 == count) values.push_back(0);
  if (values.size() != count)
    Fail(engine, Message::BivariateOrderedRefused,
         "The wrong number of starting values was found.");
  // WorkingStart takes atanh of this value, which is infinite at 1 and -1.
  if (std::abs(values.back()) >= 1) {
    Fail(engine, Message::BivariateOrderedRefused,
         "Absolute value of start value for RHO is greater than 1.");
  }
  return values;
}

ParameterBlock ThresholdsOf(const Equation& equation, std::string_view name,
                            const std::string& label, BlockRole role) {
  ParameterBlock block{
      .heading = "Threshold Parameters for Probability Model for " + equation.name(), .role = role};
  // Numbering starts at 1 because threshold 0 is the fixed one. A binary outcome yields a block
  // with no parameters.
  for (size_t j = 1; j <= equation.thresholds(); ++j) {
    block.parameters.push_back(
        {format::Text("(A4,'(',I2.2,')')", name, j), label + std::to_string(j)});
  }
  return block;
}

// The two indexes, the thresholds of each outcome, and rho.
ParameterLayout LayoutOf(const Equations& equations) {
  const auto& [first, second] = equations;
  const bool polychoric = first.has_only_constant() && second.has_only_constant();
  const std::string heading =
      polychoric ? "Mean inverse probability for " : "Index function for Probability Model for ";
  // Other methods rely on this order. Describe takes the end of the second index as the number of
  // index coefficients and reads both sets of thresholds as one span, and
  // EstimatePolychoricCorrelation picks the first two blocks and the last.
  return {Coefficients(heading + first.name(), first.x, "B1", BlockRole::Index),
          Coefficients(heading + second.name(), second.x, "B2", BlockRole::SecondIndex),
          ThresholdsOf(first, "MU  ", "MU", BlockRole::Thresholds),
          ThresholdsOf(second, "LMDA", "LAMBDA", BlockRole::SecondThresholds),
          {polychoric ? "Polychoric Correlation for " + first.name() + " and " + second.name()
                      : "Disturbance Correlation = RHO(1,2)",
           {{"RHO(1,2)", "R12"}},
           BlockRole::Correlation}};
}

RestrictedStart WorkingStart(Engine& engine, const ModelOptions& options,
                             const Equations& equations, const ParameterLayout& layout) {
  // The start is in the order that users give it: B1, MU1, B2, MU2 and rho.
  using enum BlockRole;
  const ParameterLayout given{layout.block(Index), layout.block(Thresholds),
                              layout.block(SecondIndex), layout.block(SecondThresholds),
                              layout.block(Correlation)};
  const MarginalStart first = MarginalStartOf(equations[0]);
  const MarginalStart second = MarginalStartOf(equations[1]);
  RestrictedStart start(
      options.parameters.start
          ? PlacedByRole(layout, given, GivenStart(engine, options.parameters, layout.size()))
          : PlacedByRole(layout, {{Index, first.coefficients},
                                  {Thresholds, first.thresholds},
                                  {SecondIndex, second.coefficients},
                                  {SecondThresholds, second.thresholds}}));
  start.given = options.parameters.start.has_value();
  // Restrictions come before the change to atanh, so a value fixed for rho is read as a
  // correlation.
  start = WithRestrictions(engine, options, std::move(start));
  const size_t rho = layout.range(Correlation).first;
  double& fixed_rho = start.rules[rho].fixed_value;
  if (std::abs(fixed_rho) >= 1) Fail(engine, Message::CorrelationOutOfRange);
  // Both the fixed value and the start must move to the scale of the search. A rho fixed at 0.5
  // becomes 0.549; converting only one of them would leave the rule and the start on different
  // scales.
  fixed_rho = std::atanh(fixed_rho);
  start.values[rho] = std::atanh(start.values[rho]);
  return start;
}

// The slopes of each observation's ln P in its two indexes.
Matrix GeneralizedResiduals(const Density& density, VectorView b, size_t observations) {
  constexpr size_t kBatch = 512;
  Matrix residuals(std::min(observations, kMostKeptResiduals), 2);
  // Works in batches so that the derivatives of at most 512 observations are held at a time. At
  // the cap of 25,000 rows there are 48 full batches and a last one of 424.
  for (size_t begin = 0; begin < residuals.rows(); begin += kBatch) {
    Vector values(std::min(kBatch, residuals.rows() - begin));
    IndexBatch batch(density.indexes(), b, {begin, begin + values.size()});
    batch.Evaluate(density, values, false);
    SetBlock(residuals, begin, 0, Transpose(SubMatrix(batch.first(), 0, 0, 2, values.size())));
  }
  return residuals;
}

struct Estimation {
  EstimationSample sample;
  Equations equations;
  ParameterLayout layout;
  // Holds rho itself, whereas the search works with atanh rho.
  Fit fit;
  Matrix residuals;

  size_t rho() const { return layout.range(BlockRole::Correlation).first; }
};

Estimation Estimate(Engine& engine, const ModelOptions& options) {
  const EstimationSample sample = GatherSample(engine, options);
  const Equations equations = ScanEquations(engine, sample);
  const BivariateOrderedDensity density(equations[0].outcome, sample.x, equations[1].outcome,
                                        sample.z);
  CheckModelSize(engine, density.parameter_count());
  ParameterLayout layout = LayoutOf(equations);
  const size_t correlation = layout.range(BlockRole::Correlation).first;
  const Fit fit = FitByMaximumLikelihood(engine, FitRequest::From(options), sample,
                                         IndexLikelihood(sample, density),
                                         WorkingStart(engine, options, equations, layout));
  // The search is over atanh rho, which keeps rho inside (-1, 1) without bounds. The delta method
  // then needs the slope of tanh, 1 - rho^2: an estimate of 0.549 gives rho = 0.5 and slope 0.75,
  // so a standard error of 0.04 becomes 0.03.
  const double rho = std::tanh(fit.estimates[correlation]);
  // The residuals are computed from the estimates before the change of scale, because the density
  // expects atanh rho.
  return {sample, equations, std::move(layout),
          Reparameterized(fit, correlation, rho, 1 - rho * rho),
          GeneralizedResiduals(density, fit.estimates, sample.size())};
}

ModelReport Describe(Engine& engine, const ModelOptions& options, const Estimation& estimation) {
  const auto& [sample, equations, layout, fit, residuals] = estimation;
  const ParameterRange first = layout.range(BlockRole::Thresholds);
  const ParameterRange second = layout.range(BlockRole::SecondThresholds);
  ModelSummary summary{.title = "Bivariate Ordered Probit Model"};
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "BivOrdPr";
  report.table.layout = layout;
  // Both indexes come first in the layout, so the end of the second counts the coefficients of
  // both: with 3 and 2 regressors it is 5.
  report.scalars.kreg = layout.range(BlockRole::SecondIndex).end();
  report.scalars.rho = fit.estimates[estimation.rho()];
  report.third_matrix = ThresholdMatrix(
      "THRESHLD", VectorView(fit.estimates).subspan(first.first, second.end() - first.first));
  return report;
}

BivariateOrderedModel ModelOf(const Estimation& estimation) {
  const VectorView b = estimation.fit.estimates;
  const ParameterLayout& layout = estimation.layout;
  BivariateOrderedModel model{.rho = b[estimation.rho()]};
  const BlockRole indexes[] = {BlockRole::Index, BlockRole::SecondIndex};
  const BlockRole thresholds[] = {BlockRole::Thresholds, BlockRole::SecondThresholds};
  for (size_t m = 0; m < 2; ++m) {
    const Equation& equation = estimation.equations[m];
    model.equations[m] = {equation.outcome.y, IndexesOf(equation.x, layout.range(indexes[m]).of(b)),
                          ToVector(layout.range(thresholds[m]).of(b))};
  }
  return model;
}

}  // namespace

void EstimateBivariateOrderedProbit(Engine& engine, const ModelOptions& options) {
  const VariableOptions& variables = options.variables;
  // Checked first so that a bad ;Keep ends the command before the estimation is run.
  CheckKeptPair(engine, options);
  const Estimation estimation = Estimate(engine, options);
  ModelReport report = Describe(engine, options, estimation);
  if (!options.parameters.keep_all) report.parameters_in_b = report.scalars.kreg;
  report.matrices = {{"GENR_RES", estimation.residuals}};
  // The predictions take atanh rho, as the density does.
  const Fit& fit = estimation.fit;
  const double rho = fit.estimates[estimation.rho()];
  // Undoes the change of scale in Estimate. The slope is 1 / (1 - rho^2), so at rho = 0.5 the
  // factor 1.333 cancels the earlier 0.75 and the covariance is again that of the working
  // parameters.
  const Fit working = Reparameterized(fit, estimation.rho(), std::atanh(rho), 1 / (1 - rho * rho));
  report.fitted =
      FittedModel{.parameters = working.estimates,
                  .covariance = working.covariance,
                  .record = {.kind = PredictionKind::BivariateOrderedProbit,
                             .index = variables.rhs,
                             .second_index = variables.rh2,
                             .outcome = variables.lhs[0],
                             .second_outcome = variables.lhs[1],
                             .highest_outcome = estimation.equations[0].outcome.count - 1,
                             .second_highest_outcome = estimation.equations[1].outcome.count - 1}};
  ReportAndStore(engine, options, report);
  // Replicate passes stop here, after the results are stored and before the tables, ;List and
  // ;Keep.
  if (engine.run().IsReplicatePass()) return;

  const BivariateOrderedModel model = ModelOf(estimation);
  CrossTabulate(engine, CountPairs(engine, model.equations[0].y, model.equations[1].y));
  ReportPredictedPairs(engine, options, estimation.sample, model);
}

void EstimatePolychoricCorrelation(Engine& engine, const ModelOptions& given) {
  ModelOptions options = given;
  VariableOptions& variables = options.variables;
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (variables.lhs.size() != 1 || variables.rhs.size() != 1 || !variables.rh2.empty()) {
      Fail(engine, Message::BivariateOrderedRefused,
           "PCOR needs one ;Lhs variable and one ;Rhs variable.");
    }
    // The second variable must be copied before rhs is overwritten. With a constant as the only
    // regressor on both sides, has_only_constant holds for each equation and LayoutOf uses the
    // polychoric headings.
    variables.lhs.push_back(variables.rhs.front());
    variables.rhs = variables.rh2 = {VariableId::One};
    const Estimation estimation = Estimate(engine, options);
    ModelReport report = Describe(engine, options, estimation);

    report.box = ReportLines::StartFramedBox(0, 48);
    report.box.AddText("Polychoric Correlation for Ordered Variables");
    for (const Equation& equation : estimation.equations) {
      report.box.AddLine("(A8,' = 0, 1, ..., ',I2)", equation.name(), equation.outcome.count - 1);
    }
    report.box.AddBoxRule();
    EstimatesTable& table = report.table;
    // The mean of each index, and rho.
    const ParameterLayout& layout = estimation.layout;
    // The thresholds are left out of the printed table. Layout, estimates and covariance must be
    // cut to the same three parameters in the same order; this works because each of the three
    // blocks has exactly one.
    const size_t shown[] = {layout.range(BlockRole::Index).first,
                            layout.range(BlockRole::SecondIndex).first, estimation.rho()};
    table.layout.blocks = {table.layout.blocks[0], table.layout.blocks[1],
                           table.layout.blocks.back()};
    table.estimates = Gather(table.estimates, shown);
    table.covariance = SubMatrix(table.covariance, shown);
    ReportAndStore(engine, options, report);
  });
}

}  // namespace rorode
