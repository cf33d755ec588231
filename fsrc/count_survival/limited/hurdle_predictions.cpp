/*
 * Computes, for the double hurdle model, the probability of a positive outcome and its mean, with
 * and without the condition that it is positive, and reports them with average partial effects.
 * HurdleModel evaluates one point and carries the slopes in the three indexes along with each
 * value. PredictedRows applies it to the whole sample, and its results feed the listing, the kept
 * variables and the averages. The effects on a variable are then the averaged slopes times its
 * coefficients, so no second pass over the data is needed for them.
 */
#include "count_survival/limited/hurdle_predictions.h"

#include <algorithm>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "likelihoods/limited/normal_terms.h"
#include "numerics/quadrature.h"

namespace rorode {
namespace {

// At or below this the mean given y > 0 is not formed, as it would divide by almost nothing.
constexpr double kNegligibleProbability = 1e-8;

// The three indexes, in the order of the columns of the tables of effects.
enum Part : size_t { kRegression, kHurdle, kVariance, kPartCount };
using Number = Dual<kPartCount>;

// Each number holds a value and its derivatives in the three indexes, so the quotient below also
// yields the slopes of E[y | y > 0]. A probability of 0.4 and a mean of 2 give 5.
struct Expectations {
  Number probability;  // P(y > 0)
  Number mean;

  bool has_positive_mean() const { return probability.value > kNegligibleProbability; }
  Number positive_mean() const { return has_positive_mean() ? mean / probability : Number(0); }
};

// The model at given estimates. The lists and first positions are stored in the order of Part, and
// the loops index them by it.
class HurdleModel {
 public:
  // The estimates are held as a view and must outlive the model. Rho is kept within 0.999 because
  // the hurdle's conditional probability divides by the root of 1 - rho², which is then at least
  // about 0.045. A model without a correlation or a shape parameter gets 0 for it.
  HurdleModel(const HurdleEquations& equations, const ParameterLayout& layout, VectorView b)
      : lists_{equations.x, equations.hurdle, equations.variance},
        firsts_{FirstOf(layout, BlockRole::Index), FirstOf(layout, BlockRole::SecondIndex),
                FirstOf(layout, BlockRole::Variance)},
        b_(b),
        sigma_(b[layout.range(BlockRole::Scale).first]),
        rho_(std::clamp(ValueOf(layout, BlockRole::Correlation, b), -0.999, 0.999)),
        theta_(ValueOf(layout, BlockRole::Shape, b)) {}

  const SeriesList& variables(size_t part) const { return lists_[part]; }
  size_t first_parameter(size_t part) const { return firsts_[part]; }

  // `value` gives the value of a variable at the point.
  template <class Value>
  Expectations At(Value value) const {
    std::array<Number, kPartCount> indexes;
    for (size_t part = 0; part < kPartCount; ++part) {
      // The index starts at 0 with derivative 1 in its own slot and 0 in the others. The loop adds
      // to the value alone, so the derivative stays 1. A part without variables keeps the index 0.
      indexes[part] = Number::Variable(0, part);
      for (size_t j = 0; j < lists_[part].size(); ++j) {
        indexes[part].value += b_[firsts_[part] + j] * value(lists_[part][j]);
      }
    }
    // The variance index reaches the results only through sigma.
    const Number sigma = ScaledSigma<Number>(sigma_, indexes[kVariance]);
    return ComputeDoubleHurdleExpectations(indexes[kRegression], indexes[kHurdle], sigma);
  }

 private:
  // E[y] is the integral of y(e) φ(e) P(hurdle passed | e) over the errors that make y positive.
  Expectations ComputeDoubleHurdleExpectations(const Number& xb, const Number& za,
                                               const Number& sigma) const {
    // The normal density at 8 is about 5e-15, so the tail beyond it is left out.
    constexpr double kLargestError = 8;
    const bool has_hurdle = !lists_[kHurdle].empty();
    // The latent value is positive when the error, in units of sigma, is above -k. Passing the
    // hurdle as well makes the probability a bivariate one.
    const Number k = xb / sigma;
    Expectations result{has_hurdle ? BivariateNormalCdf(za, k, Number(rho_))
                                   : Cdf(LinkCdf::Normal, k)};
    // The integrand is zero at the lower end, so the end's movement has no effect.
    const double lowest = std::clamp(-k.value, -kLargestError, kLargestError);
    // With k = 2 the range is -2 to 8 and the half width 5. With k at -8 or below no range is
    // left, the loop is skipped and the mean is 0.
    const double half_width = (kLargestError - lowest) / 2;
    for (size_t node = 0; node < rule_.size() && half_width > 0; ++node) {
      // Moves the nodes from the interval -1 to 1 onto the range: with the numbers above, node 0
      // becomes the error 3.
      const double e = lowest + half_width * (1 + rule_.nodes[node]);
      Number y = Outcome(xb + sigma * e);
      // Given the error e, the hurdle's own error is normal with mean rho e and variance 1 - rho².
      // Without a hurdle this factor is 1.
      if (has_hurdle) y *= Cdf(LinkCdf::Normal, (za + rho_ * e) / std::sqrt(1 - rho_ * rho_));
      result.mean += y * (half_width * rule_.weights[node] * StandardNormalDensity(e));
    }
    return result;
  }

  // The y whose transform is the given value.
  Number Outcome(const Number& latent) const {
    // The limit of sinh(theta z) / theta as theta goes to 0 is z itself; the formula below would
    // divide 0 by 0.
    if (theta_ == 0) return latent;
    const double t = theta_ * latent.value;
    // The second number is the derivative in the latent value. With theta 0.5 and a latent value
    // of 2, t is 1, y is 2.3504 and the slope 1.5431.
    return Chain(latent, {std::sinh(t) / theta_, std::cosh(t)});
  }

  // Where a block starts; an absent one has no variables.
  static size_t FirstOf(const ParameterLayout& layout, BlockRole role) {
    const std::optional<ParameterRange> block = layout.find(role);
    return block ? block->first : 0;
  }

  // The value of a parameter of its own, or 0 if the model has none.
  static double ValueOf(const ParameterLayout& layout, BlockRole role, VectorView b) {
    const std::optional<ParameterRange> block = layout.find(role);
    return block ? b[block->first] : 0;
  }

  std::array<SeriesList, kPartCount> lists_;
  std::array<size_t, kPartCount> firsts_;
  VectorView b_;
  double sigma_;
  double rho_;
  double theta_;
  // Built once with the model and used again at each point.
  QuadratureRule rule_ = GaussLegendre(64);
};

void ListPredictions(Engine& engine, const Series& y, const std::vector<Expectations>& predicted) {
  Output& out = engine.out();
  out.Rule(64);
  out.Line("('Predictions of ',A8,' by Double Hurdle Model')", y.name());
  out.Line("('Obs.   Actual',6X,'Prob[',A8,' > 0]  E[',A8,'| +]',2X,'E[',A8,']')", y.name(),
           y.name(), y.name());
  out.Rule(64);
  for (size_t i = 0; i < y.size(); ++i) {
    engine.run().ThrowIfStopped();
    const Expectations& p = predicted[i];
    // A row with a negligible probability gets a note in place of its numbers, and the listing
    // goes on.
    if (!p.has_positive_mean()) {
      out.Line("(A,'  Probability of positive estimate is 0.0')", format::FormatCount(i + 1, 6));
      continue;
    }
    out.Line("(A,1X,A10,7X,F9.5,7X,A11,5X,A11)", format::FormatCount(i + 1, 6),
             format::FormatToFit(y[i], 10, 4), p.probability.value,
             format::FormatToFit(p.positive_mean().value, 11, 5),
             format::FormatToFit(p.mean.value, 11, 5));
  }
}

void KeepPredictions(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                     const std::vector<Expectations>& predicted) {
  Vector means;
  for (const Expectations& p : predicted) means.push_back(p.mean.value);
  // Nothing is stored for a name the user did not give, or if no variable could be prepared.
  const auto keep = [&](const OptionText& name, std::string_view usual, VectorView values) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(engine, options, *name, usual)) {
      StoreSeries(engine, sample, *variable, values);
    }
  };
  // The residual is taken from the unconditional mean, zeros included: an outcome of 3 with a mean
  // of 2.2 leaves 0.8.
  keep(options.predictions.residuals, "RESID", sample.y().values() - means);
  keep(options.predictions.fitted, "YFIT", means);
}

// The last two columns can differ, as one is an average of ratios and the other a ratio of
// averages. Two equally weighted rows with probabilities 0.5 and 0.1 and means 1 and 0.4 have
// ratios 2 and 4, so the first is 3 and the second 0.7 / 0.6 of 2, or 2.3333. At a single point
// they agree.
void PrintExpectations(Output& out, std::string_view title, const Expectations& overall,
                       const Number& positive_mean) {
  out.WriteOutputLine(title);
  out.WriteOutputLine("Prob[y > 0]         E[y]        E[y|y>0]      E[y]/Prob[y0]");
  out.Line("(F12.6,2X,A11,2X,A14,5X,A14)", overall.probability.value,
           format::FormatToFit(overall.mean.value, 11, 4),
           format::FormatToFit(positive_mean.value, 14, 4),
           format::FormatToFit(overall.positive_mean().value, 14, 4));
}

// Smaller effects are shown as zero. Some are zero but for rounding: that of the hurdle on
// E[y | y > 0] when the errors are uncorrelated.
constexpr double kShownAsZero = 1e-10;

// The texts fill a column of 12. An effect of 3e-6 is written with an exponent, as fixed decimals
// would lose its digits.
std::string EffectText(double value) {
  if (std::abs(value) < kShownAsZero) return "      0.0000";
  return std::abs(value) < 1e-5 ? format::Text("(D12.4)", value)
                                : format::FormatToFit(value, 12, 6);
}

// An effect shown as zero gets no stars, however small its standard error, and neither does one
// without a positive standard error. An effect of 0.5 with error 0.25 has t = 2 and gets two.
std::string_view Stars(double effect, double standard_error) {
  if (std::abs(effect) < kShownAsZero) return "";
  const double t = standard_error > 0 ? std::abs(effect) / standard_error : 0;
  return t > 2.54 ? "***" : t > 1.96 ? "**" : t > 1.645 ? "*" : "";
}

// Variables are matched by name, so one that is in several equations gets a single row. The order
// is that of first appearance in the regression, the variance and then the hurdle; the constant
// has no effect to show.
std::vector<std::string> DistinctVariables(const HurdleModel& model) {
  std::vector<std::string> names;
  for (const Part part : {kRegression, kVariance, kHurdle}) {
    for (const std::string& name : NamesOf(model.variables(part))) {
      if (name != "ONE" && std::ranges::count(names, name) == 0) names.push_back(name);
    }
  }
  return names;
}

// For each variable its effect through the regression, the hurdle and the variance, and their
// total; linear in the parameters, as the standard errors take the average slopes in the indexes as
// known.
constexpr std::array<size_t, 3> kShownParts = {kRegression, kHurdle, kVariance};
constexpr size_t kRowsPerVariable = kShownParts.size() + 1;

// The effects are the Jacobian times the estimates, with four rows for a variable: one for each
// part and then the total. With slopes 0.4 and 0.2 and coefficients 0.5 and -0.3 in two parts, the
// rows hold 0.2 and -0.06, and the total 0.14.
DerivedEstimates AverageEffects(const HurdleModel& model, const Fit& fit,
                                const std::vector<std::string>& names, const Number& average) {
  Matrix jacobian(kRowsPerVariable * names.size(), fit.estimates.size());
  for (size_t v = 0; v < names.size(); ++v) {
    for (size_t shown = 0; shown < kShownParts.size(); ++shown) {
      const size_t part = kShownParts[shown];
      for (size_t j = 0; j < model.variables(part).size(); ++j) {
        if (model.variables(part)[j].name() != names[v]) continue;
        const size_t place = model.first_parameter(part) + j;
        jacobian(kRowsPerVariable * v + shown, place) = average.first[part];
        // The total row has an entry for every coefficient of the variable, so its variance
        // includes the covariances between equations.
        jacobian(kRowsPerVariable * v + kShownParts.size(), place) += average.first[part];
      }
    }
  }
  return {jacobian * fit.estimates, DeltaCovariance(jacobian, fit.covariance)};
}

void PrintEffectsTable(Engine& engine, const ModelOptions& options, const HurdleModel& model,
                       const Fit& fit, std::string_view title, std::string_view outcome,
                       const Number& average) {
  constexpr size_t kWidth = 71;
  const std::vector<std::string> names = DistinctVariables(model);
  const DerivedEstimates effects = AverageEffects(model, fit, names, average);
  const EstimatesTable combined = CombinedOverImputations(engine, options,
                                                          {.estimates = effects.values,
                                                           .covariance = effects.covariance,
                                                           .kind = EstimatesKind::PartialEffects});
  Output& out = engine.out();
  out.WriteOutputLine(" ");
  out.Rule(kWidth);
  out.WriteOutputLine(title);
  out.WriteOutputLine("Partial effects are added for variables common to components.");
  out.Rule(kWidth);
  out.Line("('Average Partial Effects on ',A)", outcome);
  out.Rule(kWidth);
  out.WriteOutputLine("Variable    Regression    Hurdle   Variance    Total Effect   Std.Error");
  out.Rule(kWidth);
  for (size_t v = 0; v < names.size(); ++v) {
    const auto value = [&](size_t k) { return combined.estimates[kRowsPerVariable * v + k]; };
    const size_t total = kRowsPerVariable * v + kShownParts.size();
    // Only the total has a standard error in the table. The absolute value keeps a variance that
    // rounding made slightly negative from giving a NaN.
    const double error = std::sqrt(std::abs(combined.covariance(total, total)));
    out.Line("(A8,5A12,A3)", RowLabel(engine, names[v]), EffectText(value(0)), EffectText(value(1)),
             EffectText(value(2)), EffectText(value(3)), EffectText(error), Stars(value(3), error));
  }
  out.Rule(kWidth);
}

void ReportAverageEffects(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const HurdleModel& model, const Fit& fit,
                          const std::vector<Expectations>& predicted, std::string_view title) {
  Expectations average;
  Number positive_mean;
  double positive_weight = 0;
  const double total_weight = sample.SumOfWeights();
  for (size_t i = 0; i < sample.size(); ++i) {
    // The weights are scaled to sum to one. Averaging the numbers averages their slopes too, and
    // the tables of effects use those.
    const double share = sample.weight(i) / total_weight;
    average.probability += share * predicted[i].probability;
    average.mean += share * predicted[i].mean;
    positive_mean += share * predicted[i].positive_mean();
    if (predicted[i].has_positive_mean()) positive_weight += share;
  }
  // Rows with a negligible probability added nothing to the sum, so it is divided by the share of
  // the others: a sum of 3 over a share of 0.75 gives 4.
  if (positive_weight > 0) positive_mean = positive_mean / positive_weight;
  // The hyperbolic sine can overflow at large indexes, and no table is printed then.
  if (!std::isfinite(average.mean.value)) return;

  PrintExpectations(engine.out(), "Results averaged over sample observations", average,
                    positive_mean);
  const Expectations at_means = model.At([&](const Series& x) { return sample.Mean(x); });
  PrintExpectations(engine.out(), "Results computed at data means", at_means,
                    at_means.positive_mean());
  // The three tables use the slopes averaged over the sample, not those at the data means.
  PrintEffectsTable(engine, options, model, fit, title, "Probability of Positive Outcome",
                    average.probability);
  PrintEffectsTable(engine, options, model, fit, title, "Unconditional Expected Value",
                    average.mean);
  PrintEffectsTable(engine, options, model, fit, title, "Conditional (on positive) Expected Value",
                    positive_mean);
}

std::vector<Expectations> PredictedRows(const EstimationSample& sample, const HurdleModel& model,
                                        Engine* engine) {
  // The vector has its full size beforehand, so each block writes to its own rows and the order of
  // the results does not depend on the order of the work.
  std::vector<Expectations> predicted(sample.size());
  ParallelBlocks(
      sample.size(),
      [&](Block block) {
        // The check for a stop is made once per block, and not at all if the caller passes no
        // engine.
        if (engine) engine->run().ThrowIfStopped();
        for (size_t i = block.begin; i < block.end; ++i) {
          predicted[i] = model.At([i](const Series& x) { return x[i]; });
        }
      },
      256);
  return predicted;
}

}  // namespace

Vector DoubleHurdleMeans(const EstimationSample& sample, const HurdleEquations& equations,
                         const ParameterLayout& layout, VectorView b) {
  Vector means;
  for (const Expectations& p : PredictedRows(sample, HurdleModel(equations, layout, b), nullptr)) {
    means.push_back(p.mean.value);
  }
  return means;
}

void ReportDoubleHurdlePredictions(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample, const HurdleEquations& equations,
                                   const ParameterLayout& layout, const Fit& fit,
                                   std::optional<size_t> class_number) {
  const bool wants_effects = WantsPartialEffects(engine, options);
  if (!wants_effects && !WantsPredictions(engine, options)) return;
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const HurdleModel model(equations, layout, fit.estimates);
  const std::vector<Expectations> predicted = PredictedRows(sample, model, &engine);
  if (options.predictions.list) ListPredictions(engine, sample.y(), predicted);
  // With a class number nothing is stored, since each class would write to the same variables.
  if (!class_number) KeepPredictions(engine, options, sample, predicted);
  if (!wants_effects) return;
  ReportAverageEffects(
      engine, options, sample, model, fit, predicted,
      class_number
          ? format::Text("('Partial Effects for LC/RE IHS Tobit Model: Class=',I1)", *class_number)
          : "Average Partial Effects in Inverse Hyperbolic Sine Double Hurdle Model");
}

}  // namespace rorode
