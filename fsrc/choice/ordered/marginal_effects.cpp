/*
 * Works out how the regressors move the probability of each outcome, in three settings: at the
 * means, from the averages of a simulation, and with a variance that has variables of its own. The
 * first two fill the same pair of matrices and share the printed summary; the first also evaluates
 * its effects at other parameters to get their covariance. The third takes derivatives at several
 * points and prints a matrix for each. Where a probability is evaluated here, the outcome is an
 * interval between thresholds, moved down by the index.
 */
#include "choice/ordered/marginal_effects.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/text.h"
#include "criteria/index_prediction.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/matrix_tables.h"
#include "format/fitted_numbers.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// `position` is the place in the full list of variables, the constant included, so it is the right
// index into the coefficients even though the constant is not described.
struct Regressor {
  Series values;
  size_t position = 0;
  double mean = 0;
  bool is_dummy = false;

  // The star and at most seven characters fill the eight columns that the summary gives to the
  // name.
  std::string MarkedName() const {
    return is_dummy ? "*" + values.name().substr(0, 7) : values.name();
  }
};

// All but the constant.
std::vector<Regressor> Describe(const SeriesList& x, VectorView means,
                                const std::vector<bool>& dummies) {
  std::vector<Regressor> regressors;
  for (size_t k = 0; k < x.size(); ++k) {
    // The constant is known by its name. From ONE, AGE and INC come two regressors with the
    // positions 1 and 2, not 0 and 1.
    if (x[k].name() != "ONE") regressors.push_back({x[k], k, means[k], dummies[k]});
  }
  return regressors;
}

// Each matrix has a row for each outcome and a column for each regressor.
struct Effects {
  Matrix values;
  Matrix elasticities;

  Effects(size_t outcomes, size_t regressors)
      : values(outcomes, regressors), elasticities(outcomes, regressors) {}

  void Set(size_t j, size_t k, const Regressor& x, double effect, double probability) {
    values(j, k) = effect;
    // With an effect of 0.05, a probability of 0.25 and a mean of 4 the elasticity is 0.8; for a
    // dummy it is the relative change, 0.2. At a probability of 0 the division is left out and the
    // element stays as the matrix was made.
    if (probability > 0) elasticities(j, k) = effect / probability * (x.is_dummy ? 1 : x.mean);
  }
};

Effects EffectsAtMeans(const std::vector<Regressor>& regressors, VectorView means, LinkCdf link,
                       VectorView parameters) {
  // The coefficients come first, one for each mean with the constant's among them, and what is
  // left is taken to be thresholds. Further parameters at the end would be counted as more
  // outcomes.
  const VectorView b = parameters.first(means.size());
  const VectorView thresholds = parameters.subspan(means.size());
  const double index = Dot(b, means);
  // There are two more outcomes than free thresholds: three thresholds give five outcomes.
  Effects effects(thresholds.size() + 2, regressors.size());
  for (size_t j = 0; j < effects.values.rows(); ++j) {
    const Interval limits = OutcomeLimits(thresholds, j).Less(index);
    const IntervalProbability at_means = ProbabilityOf(link, limits);
    for (size_t k = 0; k < regressors.size(); ++k) {
      const Regressor& x = regressors[k];
      const double slope = b[x.position];
      if (x.is_dummy) {
        // The limits already hold the index at the means, so only the step from the mean to 1 or
        // to 0 is taken off. With a slope of 2 and a mean of 0.3 they fall by 1.4 for x = 1 and
        // rise by 0.6 for x = 0. The elasticity is then taken at the midpoint of the two
        // probabilities.
        const double one = ProbabilityOf(link, limits.Less(slope * (1 - x.mean))).value;
        const double zero = ProbabilityOf(link, limits.Less(-slope * x.mean)).value;
        effects.Set(j, k, x, one - zero, (one + zero) / 2);
      } else {
        // By the chain rule, the derivative of the probability in the index times the coefficient.
        effects.Set(j, k, x, slope * at_means.first.index(), at_means.value);
      }
    }
  }
  return effects;
}

void PrintEffectsTable(Engine& engine, const ModelOptions& options, const std::string& dependent,
                       const std::vector<Regressor>& regressors, const Effects& effects,
                       SymmetricMatrix covariance) {
  ReportLines box = ReportLines::StartFramedBox(0, 54);
  box.AddText("Marginal effects for ordered probability model");
  box.AddText("M.E.s for dummy variables are Pr[y|x=1]-Pr[y|x=0]");
  box.AddText("Names for dummy variables are marked by *.");
  box.AddBoxRule();
  engine.out().FlushReportLines(box);

  EstimatesTable table{.dependent = dependent,
                       .estimates = ToVector(effects.values.elements()),
                       .covariance = std::move(covariance),
                       .kind = EstimatesKind::PartialEffects,
                       .elasticities = ToVector(effects.elasticities.elements())};
  // Names and estimates are matched by place: the blocks go by outcome and, within each, by
  // regressor, as the elements of `values` must.
  for (size_t j = 0; j < effects.values.rows(); ++j) {
    ParameterBlock& block = table.layout.blocks.emplace_back(
        format::Text("(14('-'),'[Partial effects on Prob[Y=',I2.2,'] at means]',14('-'))", j));
    for (const Regressor& x : regressors) block.parameters.push_back({x.MarkedName()});
  }
  PrintEstimatesTable(engine, options, table);
}

enum class EffectsSource { Means, Simulation };

constexpr std::string_view kSummaryRule = "('+',70('-'),'+')";

void PrintRegressorSummary(Output& out, const Regressor& x, VectorView effects,
                           VectorView elasticities, EffectsSource source) {
  const auto n = static_cast<double>(x.values.size());
  double squares = 0;
  for (const double value : x.values) squares += (value - x.mean) * (value - x.mean);
  // A single observation has no deviation, and the test avoids dividing by zero. The lowest and
  // highest values below also need at least one observation.
  const double deviation = n > 1 ? std::sqrt(squares / (n - 1)) : 0;
  const auto [lowest, highest] = std::ranges::minmax(x.values.values());

  const std::string kind = source == EffectsSource::Simulation ? " Regression "
                           : x.is_dummy                        ? "Binary(0/1) "
                                                               : " Continuous ";
  out.Line(kSummaryRule);
  out.Line("('|',10X,A30,3X,'Changes in ',A8,3X,'% chg|')",
           LeftJustifyText(kind + "Variable " + x.values.name(), 30),
           LeftJustifyText(x.MarkedName(), 8));
  out.Line("('|',8X,30('-'),3X,30('-'))");
  out.WriteOutputLine("Outcome   Effect  dPy<=nn/dX dPy>=nn/dX   1 StdDev   Low to High   Elast");
  out.Line("('-------  ',30('-'),3X,30('-'))");
  // Over all outcomes the effects sum to zero, which rounding must not give a sign.
  const auto sum = [&](VectorView part) { return part.size() < effects.size() ? Sum(part) : 0; };
  for (size_t j = 0; j < effects.size(); ++j) {
    out.Line("('Y = ',I2.2,3(2X,A9),3X,A8,2A11)", j, format::FormatToFit(effects[j], 9, 5),
             format::FormatToFit(sum(effects.first(j + 1)), 9, 5),
             format::FormatToFit(sum(effects.subspan(j)), 9, 5),
             x.is_dummy ? "    -   " : format::FormatToFit(effects[j] * deviation, 8, 5),
             format::FormatToFit(effects[j] * (highest - lowest), 11, 5),
             format::FormatToFit(elasticities[j], 11, 5));
  }
}

void PrintSummary(Output& out, const std::vector<Regressor>& regressors, const Effects& effects,
                  LinkCdf link, EffectsSource source) {
  out.Line(kSummaryRule);
  out.Line("('| Summary of Marginal Effects for Ordered Probability Model ',A8,'   |')",
           link == LinkCdf::Logistic ? "(logit) " : "(probit)");
  if (source == EffectsSource::Means) {
    out.WriteOutputLine("| Effects computed at means.  Effects for binary variables (*) are     |");
    out.WriteOutputLine("| computed as differences of probabilities, other variables at means.  |");
  } else {
    out.WriteOutputLine("| Effects are computed by averaging  over observs. during simulations. |");
  }
  out.WriteOutputLine("| Binary variables change only by 1 unit so s.d. changes are not shown.|");
  out.WriteOutputLine("| Elasticities for binary variables=partial effect/probability = %chgP |");
  out.Line(kSummaryRule);
  for (size_t k = 0; k < regressors.size(); ++k) {
    PrintRegressorSummary(out, regressors[k], effects.values.column(k),
                          effects.elasticities.column(k), source);
  }
  out.Rule(72);
}

}  // namespace

// Sample weights play no part. Each variable needs an observation, since the sum is divided by
// their number.
Vector UnweightedMeans(const SeriesList& variables) {
  Vector means;
  for (const Series& x : variables) means.push_back(Sum(x) / static_cast<double>(x.size()));
  return means;
}

void ReportOrderedMarginalEffects(Engine& engine, const ModelOptions& options,
                                  const EstimationSample& sample, LinkCdf link, const Fit& fit) {
  // The output stays silent for as long as this object lives. In a replicate pass the effects are
  // still worked out and stored, only not printed.
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const SeriesList x = WithoutMissing(engine, sample.WithEquation(sample.x.front(), sample.x)).x;
  const Vector means = UnweightedMeans(x);
  const std::vector<Regressor> regressors = Describe(x, means, MarkDummyVariables(x));
  // With nothing but a constant there is no table, and ORDE_ME is not stored.
  if (regressors.empty()) return;
  const Effects effects = EffectsAtMeans(regressors, means, link, fit.estimates);
  // The delta method varies the parameters alone. The means stay fixed, so the standard errors
  // take them as known. The elements must come in the same order as the estimates in the table.
  const auto values = [&](VectorView parameters) {
    return ToVector(EffectsAtMeans(regressors, means, link, parameters).values.elements());
  };
  PrintEffectsTable(engine, options, sample.y().name(), regressors, effects,
                    DeltaMethod(values, fit.estimates, fit.covariance).covariance);
  if (options.choice->full_effects) {
    PrintSummary(engine.out(), regressors, effects, link, EffectsSource::Means);
  }
  // Stored the other way round from Effects: a row for each regressor and a column for each
  // outcome.
  StoreNamedMatrix(engine, "ORDE_ME", Transpose(effects.values));
}

void ReportSimulatedOrderedEffects(Engine& engine, const SeriesList& x, LinkCdf link, VectorView b,
                                   VectorView probabilities, VectorView slopes) {
  // No variable is marked as a dummy, so each effect is a slope and each elasticity uses the mean.
  const std::vector<Regressor> regressors =
      Describe(x, UnweightedMeans(x), std::vector<bool>(x.size()));
  // The slopes set the number of outcomes, so there must be a probability for each of them.
  Effects effects(slopes.size(), regressors.size());
  for (size_t j = 0; j < slopes.size(); ++j) {
    for (size_t k = 0; k < regressors.size(); ++k) {
      effects.Set(j, k, regressors[k], b[regressors[k].position] * slopes[j], probabilities[j]);
    }
  }
  PrintSummary(engine.out(), regressors, effects, link, EffectsSource::Simulation);
}

void ReportHeteroscedasticOrderedEffects(Engine& engine, const ModelOptions& options,
                                         const EstimationSample& sample, const OrderedModel& model,
                                         std::string_view model_name) {
  constexpr size_t kMostOutcomes = 30;
  // With more than 30 outcomes nothing is printed, not even a message.
  if (model.outcomes > kMostOutcomes) return;
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const VectorView b = model.index.coefficients;
  const VectorView g = model.variance.coefficients;
  // The regressors come first and the variables of the variance last, and the code below cuts each
  // point at these two ends. A variable in both lists has two rows, one for each way in which it
  // acts.
  const SeriesList variables =
      Joined(sample.x, GatherSeries(engine, sample, model.variance.variables));
  // The thresholds are worked out once, at the means of their own variables, and do not move with
  // the points of the loop.
  const Vector thresholds =
      ThresholdsAt(model.thresholds(), model.threshold_slopes.coefficients,
                   UnweightedMeans(GatherSeries(engine, sample, model.threshold_slopes.variables)));
  std::vector<std::string> columns;
  for (size_t j = 0; j < model.outcomes; ++j) {
    // Both formats are eight characters wide: the second digit takes the place of a letter of the
    // name.
    columns.push_back(format::Text(j < 9 ? "(A6,'=',I1)" : "(A5,'=',I2)", sample.y().name(), j));
  }

  for (const EvaluationPoint& point :
       SetUpPartialEffects(engine, options, sample, variables, UnweightedMeans(variables))) {
    const VectorView at = point.values;
    // The inverse of the scale exp(g'z). If g'z is 0 it is 1 and the limits stay as they are; the
    // clamp keeps the exponential within bounds for extreme values.
    const double precision =
        std::exp(-std::clamp(Dot(g, at.last(g.size())), -kLargestLogScale, kLargestLogScale));
    Matrix effects(variables.size(), model.outcomes);
    for (size_t j = 0; j < model.outcomes; ++j) {
      const Interval limits =
          OutcomeLimits(thresholds, j).Less(Dot(b, at.first(b.size()))).Times(precision);
      const LimitSlopes slopes = ProbabilityOf(model.link, limits).first;
      // The slope in the index is taken on the scaled limits, so it needs the factor `precision`.
      // The slope in the log of the scale multiplies g directly. The two parts are joined in the
      // order of `variables`, which names the rows.
      SetColumn(effects, j,
                Concatenate(slopes.index() * precision * b, slopes.log_scale(limits) * g));
    }
    // The averaging works on the flat elements, so the matrix is put together again with its old
    // shape.
    PrintMarginalEffectsTable(engine, model_name, NamesOf(variables), columns,
                              Matrix(effects.rows(), effects.columns(),
                                     AveragedOverImputations(engine, options, effects.elements())));
  }
}

}  // namespace rorode
