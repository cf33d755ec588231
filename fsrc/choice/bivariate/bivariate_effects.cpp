// Partial effects in the bivariate probit: on E[y1 | y2 = 1], or on E[y2] in a recursive model.

#include <cmath>

#include "choice/bivariate/bivariate_model.h"
#include "choice/bivariate/distinct_variables.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/text.h"
#include "criteria/index_prediction.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "format/fitted_numbers.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// A mean, and its slopes in the two indexes.
struct MeanAndSlopes {
  double value = 0;
  // Taken in the scaled indexes of BivariatePoint; EffectParts divides by the scales to get from
  // these to effects of the regressors.
  std::array<double, 2> slopes{};
};

// The point with every appearance of one variable set to a value.
Vector WithValue(Vector point, const DistinctVariables& variables, size_t variable, double value) {
  // The place of a position is its distinct variable, so a variable that appears in both equations
  // changes in both. The point is taken by value, and the caller's copy is left alone.
  for (size_t j = 0; j < point.size(); ++j) {
    if (variables.place[j] == variable) point[j] = value;
  }
  return point;
}

// ---- The recursive model.

// E[y2 | x1, x2]. The point has 0 for the endogenous regressor, the last of the second equation.
MeanAndSlopes RecursiveMean(const BivariateModel& model, VectorView b, VectorView point) {
  const BivariatePoint at = model.At(b, point);
  // As the point has 0 for the endogenous regressor, at.z[1] leaves gamma out, and it is added
  // only in the case y1 = 1.
  const double gamma = model.layout.range(BlockRole::SecondIndex).of(b).back();
  const auto with = BivariateNormalCdfAndDerivatives(at.z[0], at.z[1] + gamma, at.rho);
  // The case y1 = 0 flips the sign of the first index and of the correlation. With both indexes
  // and rho at 0 and gamma = 1, the two cases give 0.5 * 0.8413 + 0.5 * 0.5 = 0.671.
  const auto without = BivariateNormalCdfAndDerivatives(-at.z[0], at.z[1], -at.rho);
  // The second term was differentiated by -z[0], hence the minus sign in the first slope.
  return {with.cdf + without.cdf, {with.slope_x - without.slope_x, with.slope_y + without.slope_y}};
}

// For each regressor, the average derivative through its own equation; for a dummy, the average
// difference through both.
Vector AverageRecursiveEffects(const BivariateModel& model, VectorView b,
                               const DistinctVariables& variables,
                               const std::vector<bool>& dummies) {
  const SeriesList x = model.variables();
  // The last variable is the endogenous regressor, which gets no effect of its own.
  const size_t count = x.size() - 1;
  const ParameterRange first = model.places.regressors[0];
  const Vector sums = ParallelSum(model.sample.size(), Vector(count), [&](Block rows, Vector& sum) {
    for (size_t i = rows.begin; i < rows.end; ++i) {
      Vector point = ObservationOf(x, i);
      // Replaces the observed y1 by the 0 that RecursiveMean requires; the mean itself covers both
      // values of y1.
      point.back() = 0;
      const MeanAndSlopes mean = RecursiveMean(model, b, point);
      for (size_t j = 0; j < count; ++j) {
        const auto mean_at = [&](double value) {
          return RecursiveMean(model, b, WithValue(point, variables, variables.place[j], value))
              .value;
        };
        // b[j] is read as the coefficient of x[j], so the parameters must begin with the
        // regressors of both equations in the order of model.variables(). A dummy in both
        // equations is switched in both at once, and so gets the same total at each of its
        // positions.
        sum[j] +=
            dummies[j] ? mean_at(1) - mean_at(0) : b[j] * mean.slopes[j < first.end() ? 0 : 1];
      }
    }
  });
  return sums / static_cast<double>(model.sample.size());
}

ReportLines DecompositionHeading(const std::string& y1, const std::string& y2) {
  ReportLines lines;
  lines.AddLine("(63('-'))");
  lines.AddText("Decomposition of Partial Effects for Recursive Bivariate Probit");
  lines.AddLine("('Model is ',A8,' = F(x1b1), ',A8,' = F(x2b2+c*',A8,')')", RightJustifyText(y1, 8),
                y2, y1);
  lines.AddLine("('Conditional mean function is E[',A8,'|x1,x2] =')", y2);
  lines.AddText("            Phi2(x1b1,x2b2+gamma,rho) + Phi2(-x1b1,x2b2,-rho)");
  lines.AddText("Partial effects for continuous variables are derivatives.");
  lines.AddText("Partial effects for dummy variables (*) are first differences.");
  lines.AddText("Direct effect is wrt x2, indirect is wrt x1, total is the sum.");
  lines.AddText("There is no distinction between direct and indirect for dummy");
  lines.AddText("variables.  Each of the two effects shown is the total effect.");
  lines.AddLine("(63('-'))");
  lines.AddText("Variable   Direct Effect   Indirect Effect    Total Effect");
  lines.AddText("---------+---------------+-----------------+-------------------");
  return lines;
}

// Spreads the average effects over one row for each distinct variable, direct from the second
// equation and indirect from the first. No standard errors are computed.
void ReportDecomposition(Engine& engine, const BivariateModel& model, VectorView b) {
  const SeriesList x = model.variables();
  const std::vector<bool> dummies = MarkDummyVariables(x);
  const Vector effects = AverageRecursiveEffects(model, b, DistinctVariables(x), dummies);

  // The rows begin with the second equation, whose effects are the direct ones.
  const SeriesList& first = model.sample.x;
  // Drops the endogenous regressor, which is last and has no entry in the effects.
  const SeriesList second(model.sample.z.begin(), model.sample.z.end() - 1);
  const DistinctVariables rows(Joined(second, first));
  Vector direct(rows.size());
  Vector indirect(rows.size());
  const auto& [in_first, in_second] = model.places.regressors;
  for (size_t j = 0; j < second.size(); ++j) {
    direct[rows.place[j]] = effects[in_second.first + j];
  }
  for (size_t j = 0; j < first.size(); ++j) {
    // The first equation's regressors follow the second's in the joined list, hence the offset.
    indirect[rows.place[second.size() + j]] = effects[in_first.first + j];
  }

  ReportLines table = DecompositionHeading(model.OutcomeName(0), model.OutcomeName(1));
  const std::vector<bool> dummy_rows = MarkDummyVariables(rows.list);
  for (size_t v = 0; v < rows.size(); ++v) {
    if (rows.is_constant(v)) continue;
    // For a dummy in both equations each column already has the whole effect: 0.12 and 0.12 give a
    // total of 0.12, not 0.24. A dummy in one equation has 0 in the other column, and the total is
    // the one that is left.
    const double total = dummy_rows[v] && indirect[v] != 0 ? indirect[v] : direct[v] + indirect[v];
    table.AddLine("(A8,A1,'|',F11.7,F16.7,F19.7)", RightJustifyText(rows.list[v].name(), 8),
                  dummy_rows[v] ? "*" : " ", direct[v], indirect[v], total);
  }
  table.AddLine("(9('-'),'+',53('-'))");
  table.AddText("");
  engine.out().FlushReportLines(table);
}

// ---- The other models.

// E[y1 | y2 = 1]
MeanAndSlopes ConditionalMean(const BivariatePoint& at) {
  // Dividing in logs keeps the ratio when the probabilities are too small for a double: logs of
  // -801 and -800 give exp(-1) = 0.368, where the plain values would both be 0.
  const BivariateNormalLogCdf both = LogBivariateNormalCdfAndSlopes(at.z[0], at.z[1], at.rho);
  const NormalLogCdf second = LogNormalCdfWithMills(at.z[1]);
  const double mean = std::exp(both.log_cdf - second.log_cdf);
  // Each slope is the mean times the slope of its log. The second index also enters the divisor,
  // which takes off its Mills ratio.
  return {mean, {mean * both.slope_x, mean * (both.slope_y - second.mills)}};
}

// A row for each variable, with its effects through x1, x2, h1 and h2.
Matrix EffectParts(const BivariateModel& model, const DistinctVariables& variables, VectorView b,
                   VectorView point) {
  const BivariatePoint at = model.At(b, point);
  const std::array<double, 2> slopes = ConditionalMean(at).slopes;
  const BivariatePlaces& places = model.places;
  // Each index is divided by a scale that is exponential in the variance terms, so a variance term
  // moves it by -z times its coefficient. With a first slope of 0.3, a scale of 2, z = 0.4 and
  // coefficients of 0.5, the effect is 0.3 / 2 * 0.5 = 0.075 through x1 and -0.3 * 0.4 * 0.5 =
  // -0.06 through h1.
  const std::pair<ParameterRange, double> lists[] = {
      {places.regressors[0], slopes[0] / at.scale[0]},
      {places.regressors[1], slopes[1] / at.scale[1]},
      {places.variances[0], -slopes[0] * at.z[0]},
      {places.variances[1], -slopes[1] * at.z[1]}};
  Matrix parts(variables.size(), std::size(lists));
  for (size_t list = 0; list < parts.columns(); ++list) {
    const auto [range, factor] = lists[list];
    for (size_t j = range.first; j < range.end(); ++j) {
      // Added rather than assigned, so a variable named twice in one list gets both contributions.
      parts(variables.place[j], list) += factor * b[j];
    }
  }
  return parts;
}

ReportLines PartsTable(const DistinctVariables& variables, const Matrix& parts,
                       bool heteroscedastic) {
  constexpr std::string_view kWide[] = {"+------------------------------------------------------+",
                                        "|              Partial Effects for Ey1|y2=1            |",
                                        "+----------+---------------------+---------------------+",
                                        "|          | Regression Function |  Heteroscedasticity |",
                                        "|          +---------------------+---------------------+",
                                        "|          |   Direct | Indirect |   Direct | Indirect |",
                                        "| Variable | Efct  x1 | Efct  x2 | Efct  h1 | Efct  h2 |",
                                        "+----------+----------+----------+----------+----------+"};
  constexpr std::string_view kNarrow[] = {
      "+--------------------------------+", "|  Partial Effects for Ey1|y2=1  |",
      "+----------+----------+----------+", "|          |   Direct | Indirect |",
      "| Variable | Efct  x1 | Efct  x2 |", "+----------+----------+----------+"};
  using Heading = std::span<const std::string_view>;
  const Heading heading = heteroscedastic ? Heading(kWide) : Heading(kNarrow);
  ReportLines table;
  for (const std::string_view line : heading) table.AddText(line);
  for (size_t v = 0; v < variables.size(); ++v) {
    if (variables.is_constant(v)) continue;
    std::string line = "| " + RightJustifyText(variables.list[v].name(), 8) + " |";
    for (const double part : parts.row(v).first(heteroscedastic ? 4 : 2)) {
      line += format::FormatToFit(part, 9, 5) + " |";
    }
    table.AddText(line);
  }
  // The heading ends with a rule, which also closes the table.
  table.AddText(heading.back());
  return table;
}

// Prints the parts once, then three estimates tables that combine them as total, direct and
// indirect effects. Each combination goes through the delta method by itself, as the standard
// error of a sum does not follow from those of its parts.
void ReportEffectsAtPoint(Engine& engine, const ModelOptions& options, const BivariateModel& model,
                          const Fit& fit, const EvaluationPoint& point) {
  struct Sum {
    std::string_view note;
    // Weights for the columns of EffectParts, in the order x1, x2, h1, h2.
    std::array<double, 4> parts;
  };
  constexpr Sum kSums[] = {{"Total effects reported = direct+indirect.", {1, 1, 1, 1}},
                           {"These  are the  direct marginal  effects.", {1, 0, 1, 0}},
                           {"These are the indirect  marginal effects.", {0, 1, 0, 1}}};
  const DistinctVariables variables(model.variables());
  // A function of the coefficients alone, with the point held fixed, so that DeltaMethod can vary
  // them.
  const auto parts = [&](VectorView b) { return EffectParts(model, variables, b, point.values); };
  engine.out().FlushReportLines(
      PartsTable(variables, parts(fit.estimates), model.inputs.size() > model.slope_count()));

  for (const Sum& sum : kSums) {
    ReportLines note = ReportLines::StartFramedBox(0, 45);
    note.AddText("Partial derivatives of  E[y1|y2=1]  with");
    note.AddText("respect to the vector of characteristics.");
    note.AddText("They are computed at the means of the Xs.");
    note.AddText("Effect shown is total of all parts above.");
    note.AddLine("('Estimate of E[y1|y2=1] =',F8.6)",
                 ConditionalMean(model.At(fit.estimates, point.values)).value);
    note.AddLine("('Observations used for means are  ',A8)", point.label);
    note.AddText(sum.note);
    note.AddBoxRule();
    engine.out().FlushReportLines(note);
    // The product adds up each row with the weights. Parts of 0.075, 0.02, -0.06 and 0.01 make a
    // total of 0.045, a direct effect of 0.015 and an indirect one of 0.03.
    const DerivedEstimates effects = DeltaMethod([&](VectorView b) { return parts(b) * sum.parts; },
                                                 fit.estimates, fit.covariance);
    PrintEstimatesTable(engine, options,
                        {.dependent = format::Text("(2A8)", model.OutcomeName(0), "E[y1|x,z]"),
                         .layout = {Coefficients("", variables.list)},
                         .estimates = effects.values,
                         .covariance = effects.covariance,
                         .kind = EstimatesKind::PartialEffects});
  }
}

// The other variables stay at the means, which must be in the order of model.variables().
void ReportDummyEffects(Engine& engine, const BivariateModel& model, const Fit& fit,
                        const Vector& means) {
  constexpr char kRule[] = "('+',59('-'),'+')";
  const DistinctVariables variables(model.variables());
  const std::vector<bool> dummies = MarkDummyVariables(variables.list);
  if (std::ranges::count(dummies, true) == 0) return;

  ReportLines table;
  table.AddLine(kRule);
  table.AddText("| Analysis of dummy variables in the model. The effects are |");
  table.AddText("| computed using E[y1|y2=1,d=1] - E[y1|y2=1,d=0] where d is |");
  table.AddText("| the variable. Variances use the delta method.  The effect |");
  table.AddText("| accounts for all appearances of the variable in the model.|");
  table.AddLine(kRule);
  table.AddText("|Variable      Effect   Standard error     t ratio          |");
  table.AddLine(kRule);
  for (size_t v = 0; v < variables.size(); ++v) {
    if (!dummies[v]) continue;
    const auto difference = [&](VectorView b) {
      // WithValue sets the dummy in the regression and variance terms alike, so the difference is
      // its full effect.
      return Vector{ConditionalMean(model.At(b, WithValue(means, variables, v, 1))).value -
                    ConditionalMean(model.At(b, WithValue(means, variables, v, 0))).value};
    };
    const DerivedEstimates effect = DeltaMethod(difference, fit.estimates, fit.covariance);
    const double error = SquareRoots(effect.covariance.packed()).front();
    // A zero standard error leaves the t ratio blank instead of dividing by it.
    table.AddLine("(1X,A8,2F12.6,A17)", variables.list[v].name(), effect.values[0], error,
                  error > 0 ? format::FormatToFit(effect.values[0] / error, 17, 3) : "");
  }
  engine.out().FlushReportLines(table);
}

}  // namespace

// Chooses the tables by the structure of the model. A recursive one gets the decomposition alone;
// any other gets tables at each evaluation point, then one table of dummy effects at the means.
void ReportBivariateEffects(Engine& engine, const ModelOptions& options,
                            const BivariateModel& model, const Fit& fit) {
  if (!model.asked.shows_effects || !WantsPartialEffects(engine, options)) return;
  // Only the tables with standard errors are combined over imputations.
  const bool unseen = engine.run().IsReplicatePass();
  const auto quiet = engine.out().Silence(unseen);
  if (model.structure == BivariateStructure::Recursive) {
    // The decomposition has no standard errors, so a replicate pass has no use for it.
    if (!unseen) ReportDecomposition(engine, model, fit.estimates);
    return;
  }
  const Vector means = model.Means();
  for (const EvaluationPoint& point :
       SetUpPartialEffects(engine, options, model.sample, model.variables(), means)) {
    ReportEffectsAtPoint(engine, options, model, fit, point);
  }
  if (!unseen) ReportDummyEffects(engine, model, fit, means);
}

}  // namespace rorode
