/*
 * Estimates how the probability that one probit outcome is 1, given that the others are 1, changes
 * with each variable. SystemAtMeans gets that probability as a ratio of two simulated orthant
 * probabilities and its slopes by the quotient rule. BootstrapVariances repeats this at parameters
 * drawn around the estimates, and ReportMultivariateEffects runs both for one outcome after
 * another and prints the tables. Equations may share variables, so slopes are kept per distinct
 * variable and spread back over the equations for printing.
 */
#include "choice/bivariate/multivariate_effects.h"

#include <cmath>

#include "choice/bivariate/distinct_variables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "estimation/results/estimates_table.h"
#include "format/fitted_numbers.h"
#include "numerics/eigenvalues.h"
#include "numerics/probability/multivariate_normal.h"

namespace rorode {
namespace {

constexpr int kUsualReplications = 50;
constexpr size_t kFewestReplications = 20;
constexpr size_t kEquationsShown = 5;
constexpr double kSmallestProbability = 1e-9;

SeriesList AllRegressors(const ProbitSystem& system) {
  SeriesList all;
  for (const SeriesList& x : system.regressors) all = Joined(std::move(all), x);
  return all;
}

// A probability or a conditional mean, with its slopes in the variables.
struct Response {
  // An empty set of equations keeps this 1, so with a single equation the conditional mean is its
  // plain probability.
  double value = 1;
  Vector slopes;
};

// The model at the means of its variables.
class SystemAtMeans {
 public:
  SystemAtMeans(const ProbitSystem& system, size_t draws)
      : system_(system),
        variables_(AllRegressors(system)),
        draws_(draws),
        means_(variables_.size()) {
    double count = 0;
    for (size_t i = 0; i < system.outcomes.front().size(); ++i) {
      // Unselected observations are left out of both the sum and the count, so at least one must
      // be selected.
      if (!system.IsSelected(i)) continue;
      means_ += ObservationOf(variables_.list, i);
      ++count;
    }
    means_ = means_ / count;
  }

  const DistinctVariables& variables() const { return variables_; }
  const Vector& means() const { return means_; }

  // A row for each equation and a column for each variable.
  Matrix Coefficients(VectorView b) const {
    Matrix coefficients(system_.size(), variables_.size());
    for (size_t m = 0, j = 0; m < system_.size(); ++m) {
      for (const double value : system_.CoefficientsOf(m, b)) {
        // j is not reset between equations, because place follows the joined list of
        // AllRegressors. Adding rather than assigning gives a variable that stands twice in an
        // equation the sum of its coefficients.
        coefficients(m, variables_.place[j++]) += value;
      }
    }
    return coefficients;
  }

  // Nothing where a probability vanishes or the correlations are impossible.
  std::optional<Response> ConditionalMean(size_t target, VectorView b) const {
    std::vector<size_t> equations(system_.size());
    for (size_t m = 0; m < equations.size(); ++m) equations[m] = m;
    const std::optional<Response> all = AllOnes(equations, b);
    // Erases by value, which removes the one entry equal to target: {0, 1, 2} without 1 is {0, 2}.
    std::erase(equations, target);
    const std::optional<Response> others = AllOnes(equations, b);
    if (!all || !others) return std::nullopt;
    const double mean = all->value / others->value;
    // With P(all) = 0.2 and P(others) = 0.4 the mean is 0.5; slopes of 0.1 and 0.05 then give (0.1
    // - 0.5 * 0.05) / 0.4 = 0.1875.
    return Response{mean, (all->slopes - mean * others->slopes) / others->value};
  }

 private:
  std::optional<Response> AllOnes(IndexList equations, VectorView b) const {
    Response response{.slopes = Vector(variables_.size())};
    if (equations.empty()) return response;
    const std::optional<GhkSimulator> simulator =
        GhkSimulator::For(SubMatrix(system_.Correlations(b), equations), draws_, RandomGenerator());
    if (!simulator) return std::nullopt;
    const Matrix coefficients = Coefficients(b);
    const GhkSimulator::Orthant orthant = simulator->OrthantWithSlopes(
        Gather(coefficients * means_, equations), Vector(equations.size(), 1.0));
    // Written as a negated comparison so that a NaN probability is refused too. The bound also
    // keeps ConditionalMean from dividing by almost nothing.
    if (!(orthant.probability > kSmallestProbability)) return std::nullopt;
    response.value = orthant.probability;
    for (size_t m = 0; m < equations.size(); ++m) {
      // The chain rule: an equation's index is its limit, and a variable moves it by its
      // coefficient there. Limit slopes of 0.3 and 0.1 with coefficients 0.5 and -0.2 give 0.15 -
      // 0.02 = 0.13.
      AddScaled(response.slopes, orthant.limit_slopes[m], coefficients.row(equations[m]));
    }
    for (size_t v = 0; v < variables_.size(); ++v) {
      if (variables_.is_constant(v)) response.slopes[v] = 0;
    }
    return response;
  }

  // Held by reference, so the system must outlive this object.
  const ProbitSystem& system_;
  DistinctVariables variables_;
  size_t draws_;
  Vector means_;
};

// Krinsky and Robb (1986): the mean squared deviations of the effects at parameters drawn from the
// estimator's normal distribution. Nothing if too few draws have effects.
std::optional<Vector> BootstrapVariances(Engine& engine, const SystemAtMeans& model, size_t target,
                                         const Fit& fit, const SymmetricMatrix& root,
                                         VectorView effects, int replications) {
  // A copy, so the draws here do not advance the engine's own generator.
  RandomGenerator random = engine.table<RandomGenerator>();
  Vector squares(effects.size());
  size_t used = 0;
  for (int r = 0; r < replications; ++r) {
    engine.run().ThrowIfStopped();
    Vector normals(fit.estimates.size());
    for (double& z : normals) z = random.DrawStandardNormal();
    // root is a symmetric square root of the covariance, so this is a draw from a normal
    // distribution centred on the estimates.
    const std::optional<Response> drawn =
        model.ConditionalMean(target, fit.estimates + root * normals);
    if (!drawn) continue;
    // Taken from the reported effects, not from the average of the draws, so the divisor is simply
    // the number of draws used.
    const Vector deviations = drawn->slopes - effects;
    squares += ElementProduct(deviations, deviations);
    ++used;
  }
  if (used < kFewestReplications) return std::nullopt;
  return squares / static_cast<double>(used);
}

ReportLines Heading(const SeriesList& outcomes, size_t target, double mean) {
  ReportLines box = ReportLines::StartFramedBox(14, 46);
  box.AddLine("('Partials of E[y',I2.2,'|other vars=1,X] wrt X')", target + 1);
  box.AddText("Computed at the means of all RHS vars.");
  box.AddLine("('Conditional mean is Prob[',A8,'=1] given')", outcomes[target].name());
  box.AddLine("('others in ',A8,' through ',A8,' = 1.')", outcomes.front().name(),
              outcomes.back().name());
  box.AddLine("('Estimate of conditional mean =',F8.5)", mean);
  if (outcomes.size() > kEquationsShown) box.AddText("(Effects are complete. Only 5 eqns shown.)");
  box.AddBoxRule();
  return box;
}

ReportLines CoefficientsTable(const SeriesList& outcomes, const SystemAtMeans& model,
                              const Matrix& coefficients, VectorView effects) {
  constexpr char kRule[] = "('+--------+',7('---------+'))";
  std::string names = "|Variable|Variable ";
  for (size_t m = 0; m < kEquationsShown; ++m) {
    names += format::Text("('| ',A8)", m < outcomes.size() ? outcomes[m].name() : "");
  }
  ReportLines table;
  table.AddText("+--------+---------+-------------------------------------------------+---------+");
  table.AddText("|        |Mean of  |---------- Coefficient in Equation --------------|Marginal |");
  table.AddText(names + "|Effect   |");
  table.AddLine(kRule);
  for (size_t v = 0; v < effects.size(); ++v) {
    Vector values = Concatenate({{model.means()[v]}}, coefficients.column(v));
    // Brings the row to a mean and five coefficients however many equations there are; the effect
    // added next makes the seven cells that kRule draws.
    values.resize(1 + kEquationsShown);
    values.push_back(effects[v]);
    std::string line = format::Text("('|',A8,'|')", model.variables().list[v].name());
    for (const double value : values) line += format::FormatToFit(value, 9, 6) + "|";
    table.AddText(line);
  }
  table.AddLine(kRule);
  return table;
}

}  // namespace

void ReportMultivariateEffects(Engine& engine, const ModelOptions& options,
                               const ProbitSystem& system, const Fit& fit, size_t draws) {
  const SystemAtMeans model(system, draws);
  // The usual number is also the smallest: a request for 20 runs 50, and one for 200 runs 200.
  const int replications =
      std::max(options.simulation.bootstrap_replications.value_or(0), kUsualReplications);
  const SymmetricEigensystem eigen = EigenSymmetricJacobi(fit.covariance);
  const SymmetricMatrix root = WithEigenvalues(eigen, SquareRoots(eigen.values));
  EstimatesTable table{.kind = EstimatesKind::PartialEffects};
  for (size_t m = 0; m < system.size(); ++m) {
    table.layout.blocks.push_back(
        Coefficients("Index function for " + system.outcomes[m].name(), system.regressors[m]));
  }
  ReportLines note = ReportLines::StartFramedBox(14, 49);
  note.AddLine("('Std.Errors are based on ',I3,' bootstrap reps.')", replications);
  note.AddBoxRule();

  Output& out = engine.out();
  for (size_t target = 0; target < system.size(); ++target) {
    const std::optional<Response> mean = model.ConditionalMean(target, fit.estimates);
    const std::optional<Vector> variances =
        mean ? BootstrapVariances(engine, model, target, fit, root, mean->slopes, replications)
             : std::nullopt;
    // Ends the whole report, so tables of earlier outcomes stay printed and later outcomes are not
    // tried.
    if (!variances) {
      return ReportNumberedMessage(engine, Message::MultivariateEffectsNotComputable,
                                   "Estimated E[y1|y2,...]=0. Cannot compute partials.");
    }
    out.FlushReportLines(Heading(system.outcomes, target, mean->value));
    out.FlushReportLines(
        CoefficientsTable(system.outcomes, model, model.Coefficients(fit.estimates), mean->slopes));
    out.FlushReportLines(note);
    table.dependent = system.outcomes[target].name();
    // Spreads the distinct slopes over the equations' blocks, in the order of the joined
    // regressors. A variable in two equations shows the same effect in both.
    table.estimates = Gather(mean->slopes, model.variables().place);
    // The bootstrap gives variances alone, so the covariances between effects are entered as zero.
    table.covariance = DiagonalMatrix(Gather(*variances, model.variables().place));
    PrintEstimatesTable(engine, options, table);
  }
}

}  // namespace rorode
