/*
 * Turns weighted variables into moments, quantiles, covariances and correlations, and lays moments
 * out as table rows. One template computes the moments both for the variables of a sample, where
 * missing values are skipped, and for values that are already valid. The meaning of the weights
 * decides the size behind the divisor: the sum of the weights if they are counts, otherwise the
 * number of cases. Ordered values are sorted once on construction, and quantiles and plotting
 * positions are then read from the sorted values and their running weights.
 */
#include "statistics/descriptive/summaries.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/text_tables.h"
#include "numerics/cross_products.h"
#include "numerics/series.h"

namespace rorode {
namespace {

// Two passes. The second also corrects the mean for the rounding of the first.
template <class IsMissing>
Moments Compute(VectorView x, VectorView weights, IsMissing is_missing, WeightMeaning meaning) {
  // Both passes go through this one visitor, so they see the same values with the same weights.
  // Empty weights stand for a weight of 1 each.
  const auto for_each_valid = [&](auto visit) {
    for (size_t i = 0; i < x.size(); ++i) {
      if (!is_missing(x[i])) visit(x[i], weights.empty() ? 1.0 : weights[i]);
    }
  };
  size_t cases = 0;
  double total = 0, sum = 0, minimum = HUGE_VAL, maximum = -HUGE_VAL;
  for_each_valid([&](double value, double weight) {
    ++cases;
    total += weight;
    sum += weight * value;
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
  });
  const double size = meaning == WeightMeaning::Counts ? total : static_cast<double>(cases);
  // Without a valid value all figures but the missing count keep their defaults, and the divisions
  // by the total below are not reached.
  if (cases == 0) return {.missing = x.size()};

  // Rounding can put the quotient just outside the data. The clamp places the centre of a constant
  // variable exactly on its value, so its deviations, and its standard deviation, are exactly
  // zero.
  const double centre = std::clamp(sum / total, minimum, maximum);
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for_each_valid([&](double value, double weight) {
    const double d = value - centre;
    s1 += weight * d;
    s2 += weight * d * d;
    s3 += weight * d * d * d;
    s4 += weight * d * d * d * d;
  });
  // In exact arithmetic s1 is zero, and its square takes out what rounding left. The values 1, 2,
  // 3 and 4 give s2 = 5 and m2 = 1.25, and then a standard deviation of sqrt(1.25 * 4 / 3), about
  // 1.29.
  const double m2 = std::max(s2 - s1 * s1 / total, 0.0) / total;
  return {.cases = cases,
          .missing = x.size() - cases,
          .size = size,
          .mean = centre + s1 / total,
          .standard_deviation = size > 1 ? std::sqrt(m2 * size / (size - 1)) : kUndefined,
          .minimum = minimum,
          .maximum = maximum,
          .skewness = m2 > 0 ? s3 / total / std::pow(m2, 1.5) : kUndefined,
          .kurtosis = m2 > 0 ? s4 / total / (m2 * m2) : kUndefined};
}

}  // namespace

std::vector<Moments> MomentsOf(const EstimationSample& sample, MissingValue missing,
                               WeightMeaning meaning) {
  std::vector<Moments> moments(sample.x.size());
  const auto is_missing = [missing](double value) { return missing.Matches(value); };
  // Each block writes only its own elements of moments, so the blocks need no lock.
  const auto compute = [&](Block variables) {
    for (size_t j = variables.begin; j < variables.end; ++j) {
      moments[j] = Compute(sample.x[j], sample.weights, is_missing, meaning);
    }
  };
  ParallelBlocks(moments.size(), compute, sample.size() > kDefaultGrain ? 1 : kDefaultGrain);
  return moments;
}

Moments MomentsOf(const ValidValues& data) {
  return Compute(
      data.values, data.weights, [](double) { return false; }, WeightMeaning::Counts);
}

TextTable MomentsTable(std::string corner) {
  return {std::move(corner), {"Mean", "Std.Dev.", "Minimum", "Maximum", "Cases", "Missing"}};
}

TextTable::Cells MomentsRow(const Moments& m) {
  return {Figure(m.mean),    Figure(m.standard_deviation), Figure(m.minimum),
          Figure(m.maximum), std::to_string(m.cases),      std::to_string(m.missing)};
}

OrderedValues::OrderedValues(const ValidValues& data) : values_(data.values) {
  if (!data.weights.empty()) {
    // The sort order refers to the values as they came, so the weights must be gathered before
    // values_ itself is sorted.
    cumulated_weights_ = Gather(data.weights, SortOrder(values_));
    std::partial_sum(cumulated_weights_.begin(), cumulated_weights_.end(),
                     cumulated_weights_.begin());
  }
  std::ranges::sort(values_);
}

double OrderedValues::Quantile(double p) const {
  if (values_.empty()) return kUndefined;
  if (cumulated_weights_.empty()) return QuantileOfSorted(values_, p);
  // The mean of the values over one unit of weight, which for counts is the same interpolation.
  const double total = cumulated_weights_.back();
  // The window is one unit of weight wide, or the average weight if that is less, so it is no
  // wider than the total.
  const double unit = std::min(1.0, total / static_cast<double>(values_.size()));
  // The window slides from the start at p = 0 to the end at p = 1. For the values 10 and 20 with
  // weights of 1, p = 0.25 covers the weight from 0.25 to 1.25, which gives 0.75 * 10 + 0.25 * 20
  // = 12.5.
  const double from = p * (total - unit);
  double reached = from;
  double sum = 0;
  size_t i = std::ranges::upper_bound(cumulated_weights_, from) - cumulated_weights_.begin();
  for (; i < values_.size() && reached < from + unit; ++i) {
    const double end = std::min(cumulated_weights_[i], from + unit);
    sum += values_[i] * (end - reached);
    reached = end;
  }
  // If the window covers no weight, the value where it starts is returned, with the index held
  // within the values.
  return reached > from ? sum / (reached - from) : values_[std::min(i, values_.size() - 1)];
}

// Four unweighted values lie at 0.125, 0.375, 0.625 and 0.875. Two values with weights 1 and 3 lie
// at 1 / 8 and (1 + 4) / 8.
double OrderedValues::PlottingPosition(size_t i) const {
  if (cumulated_weights_.empty()) return (i + 0.5) / static_cast<double>(values_.size());
  const double before = i > 0 ? cumulated_weights_[i - 1] : 0;
  return (before + cumulated_weights_[i]) / (2 * cumulated_weights_.back());
}

SymmetricMatrix CovarianceMatrix(const EstimationSample& sample, WeightMeaning meaning) {
  const CentredMoments moments = ComputeCentredMoments(ViewsOf(sample.x), sample.weights);
  const double total = moments.sum_of_weights;
  const double size = meaning == WeightMeaning::Counts ? total : static_cast<double>(sample.size());
  // For counts the factor comes to 1 / (total - 1). Otherwise the products are averaged over the
  // weights and then scaled by n / (n - 1), as the standard deviation in the moments is.
  return (size > 1 ? size / (size - 1) / total : kUndefined) * moments.products;
}

SymmetricMatrix CorrelationsOf(const SymmetricMatrix& covariances) {
  const Vector deviations = SquareRoots(Diagonal(covariances));
  SymmetricMatrix correlations(covariances.order());
  for (size_t i = 0; i < deviations.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) {
      const double scale = deviations[i] * deviations[j];
      // The test avoids 0 / 0 for a constant variable, and the clamp removes an excess over 1 that
      // is due to rounding.
      if (scale > 0) correlations(i, j) = std::clamp(covariances(i, j) / scale, -1.0, 1.0);
    }
  }
  return correlations;
}

void PrintDescriptions(Engine& engine, const SeriesList& variables) {
  ReportLines lines;
  for (const Series& x : variables) {
    const auto description = engine.table<DefinedNameTable>().FindDefinedName(x.name());
    if (!description) continue;
    // The heading waits for the first description found, so variables without any add no lines.
    if (lines.empty()) lines.AddText("Variable|Description");
    lines.AddLine("(A8,'>',1X,A64)", x.name(), *description);
  }
  engine.out().FlushReportLines(lines);
}

}  // namespace rorode
