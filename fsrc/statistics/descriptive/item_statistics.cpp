/*
 * Reports how well a set of items adds up to one scale, through the moments of the items, their
 * correlations with the scale and with each other, and Cronbach's alpha. The entry point gathers
 * one sample of complete observations, rejects fewer than two items or an item that does not vary,
 * and derives moments, covariances and correlations from it under the same meaning of the weights.
 * Standardized figures come from passing the correlations where the covariances would otherwise
 * go, not from rescaled data. The values of the scale are computed only if they are to be stored.
 */
#include "statistics/descriptive/item_statistics.h"

#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"
#include "statistics/descriptive/summaries.h"

namespace rorode {
namespace {

// With 3 items whose variances sum to 3 and whose sum has variance 6, alpha is 3 / 2 * (1 - 3 / 6)
// = 0.75. A two-item scale has no alpha without one of its items, since a single item remains.
double CronbachAlpha(double items, double sum_of_variances, double variance_of_sum) {
  // The negated comparison also catches a NaN. The relative bound catches items that cancel, such
  // as x and -x, whose sum varies by rounding at most.
  if (items < 2 || !(variance_of_sum > 1e-12 * sum_of_variances)) return kUndefined;
  return items / (items - 1) * (1 - sum_of_variances / variance_of_sum);
}

// Items of 2, 4 and 6 give 12, or 4 with at_means. Standardizing divides by each deviation, so the
// caller must already have rejected items that do not vary.
Vector ScaleValues(const ModelOptions& options, const EstimationSample& sample,
                   const std::vector<Moments>& moments) {
  const bool standardized = options.descriptive->standardize;
  Vector scale(sample.size());
  for (size_t j = 0; j < moments.size(); ++j) {
    const double origin = standardized ? moments[j].mean : 0;
    const double unit = standardized ? moments[j].standard_deviation : 1;
    for (size_t i = 0; i < scale.size(); ++i) scale[i] += (sample.x[j][i] - origin) / unit;
  }
  return options.output.at_means ? scale / static_cast<double>(moments.size()) : scale;
}

void ShowItems(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
               const std::vector<Moments>& moments, const SymmetricMatrix& covariances) {
  const double items = static_cast<double>(moments.size());
  // Row j times a vector of ones is the covariance of item j with the sum of all items, and these
  // add up to the variance of that sum. Variances of 1 with a covariance of 0.5 give 1.5 and 1.5,
  // and then 3.
  const Vector with_sum = covariances * Vector(moments.size(), 1.0);
  const double of_sum = Sum(with_sum);
  const double trace = Trace(covariances);
  TextTable table("Item", {"Mean", "Std.Dev.", "Corr. w/ scale", "Corr. w/ rest", "Alpha without"});
  for (size_t j = 0; j < moments.size(); ++j) {
    const double own = covariances(j, j);
    // Summed afresh without item j, since taking j away from the whole loses every digit of the
    // rest when j is far the largest.
    double with_rest = 0;
    double of_rest = 0;
    double trace_of_rest = 0;
    for (size_t a = 0; a < moments.size(); ++a) {
      if (a == j) continue;
      with_rest += covariances(j, a);
      trace_of_rest += covariances(a, a);
      // Both (a, b) and (b, a) are added, because the variance of a sum holds each covariance
      // twice.
      for (size_t b = 0; b < moments.size(); ++b) {
        if (b != j) of_rest += covariances(a, b);
      }
    }
    table.AddFigures(sample.x[j].name(), Vector{moments[j].mean, moments[j].standard_deviation,
                                                with_sum[j] / std::sqrt(own * of_sum),
                                                with_rest / std::sqrt(own * of_rest),
                                                CronbachAlpha(items - 1, trace_of_rest, of_rest)});
  }
  table.Print(engine, options.output.title.value_or("Item Statistics") + " for " +
                          std::to_string(sample.size()) + " complete observations");
  const double alpha = CronbachAlpha(items, trace, of_sum);
  engine.out().Line("(A,' for the ',A,'items = ',A)", "Cronbach's alpha",
                    options.descriptive->standardize ? "standardized " : "", Figure(alpha));
  StoreFigure(engine, "CRONBACH", alpha);
}

}  // namespace

void ComputeItemStatistics(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "ALPHA", "RHS RH1 WTS STA MEA LIS KEE PRO");
  const EstimationSample sample = CompleteDescribed(engine, GatherDescribed(engine, options));
  if (sample.x.size() < 2) FailToDescribe(engine, "A scale needs at least two items.");
  const WeightMeaning meaning = MeaningOfWeights(options);
  const std::vector<Moments> moments = MomentsOf(sample, engine.data().missing(), meaning);
  for (size_t j = 0; j < moments.size(); ++j) {
    // This must come before ShowItems and ScaleValues, which divide by the deviations.
    if (!(moments[j].standard_deviation > 0)) {
      FailToDescribe(engine, "The item " + sample.x[j].name() + " does not vary.");
    }
  }
  const SymmetricMatrix covariances = CovarianceMatrix(sample, meaning);
  const SymmetricMatrix correlations = CorrelationsOf(covariances);

  engine.out().WriteResultsPageHeader();
  // The columns for mean and deviation are read from the moments, so they stay in the items' own
  // units even when correlations are passed.
  ShowItems(engine, options, sample, moments,
            options.descriptive->standardize ? correlations : covariances);
  PrintDescriptions(engine, sample.x);
  if (options.predictions.list) {
    DisplayCorrelationMatrix(engine, correlations.ToFull(), {NamesOf(sample.x), NamesOf(sample.x)},
                             "Correlations of the items");
  }
  if (const OptionText& name = options.predictions.probabilities) {
    if (const auto variable = PrepareKeptVariable(engine, options, *name, "SCALE")) {
      StoreSeries(engine, sample, *variable, ScaleValues(options, sample, moments));
    }
  }
}

}  // namespace rorode
