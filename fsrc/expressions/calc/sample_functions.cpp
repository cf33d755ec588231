// Functions of CALC over the sample: moments, order statistics, groups, ranks and association.
#include <algorithm>
#include <cmath>
#include <functional>

#include "common/engine.h"
#include "common/output.h"
#include "expressions/calc/call.h"
#include "expressions/calc/matrix_arguments.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"
#include "numerics/rank_correlation.h"
#include "numerics/series.h"

namespace rorode {
namespace {

using Call = const CalcCall&;

// ---- Sums and moments, of the values that are not missing.

Vector ValuesForMoments(Call call) {
  // Emptiness is tested first so that the variable can then be taken from exactly one term. A
  // namelist holding a single name is accepted.
  if (call[0].terms.empty())
    call.Fail(Message::CalcMomentUnknownVariable,
              "Not able to ID variable in SUM, XBR, SDV, VAR fn.");
  if (call[0].terms.size() > 1)
    call.Fail(Message::CalcMomentNamelistTooLong, "NAMELIST > 1 name in SUM, XBR, SDV, VAR fn.");
  return call.ValidValues(call[0].variable());
}

// The member pointer is a template argument, so one function body serves several table entries,
// each choosing its field at compile time.
template <double ColumnSummary::*kStatistic>
double Summary(Call call) {
  return Summarize(ValuesForMoments(call)).*kStatistic;
}

// The central moments have the divisor count - 1.
struct Shape {
  double count = 0.0;
  double third_moment = 0.0;
  double fourth_moment = 0.0;
  double skewness = 0.0;
  double excess_kurtosis = 0.0;
};

// For the values 1, 2, 3 the divisor is 2, the variance 1, the third moment 0 and the fourth (1 +
// 1) / 2 = 1, so the skewness is 0 and the excess kurtosis -2.
Shape ShapeOf(Call call) {
  const Vector values = ValuesForMoments(call);
  // With no valid values every field is 0, and JarqueBera then reports 0.
  if (values.empty()) return {};
  const ColumnSummary summary = Summarize(values);
  Shape shape{.count = static_cast<double>(values.size())};
  // Keeps the divisor at 1 for a single value, where count - 1 would be zero.
  const double divisor = std::max(shape.count - 1.0, 1.0);
  for (const double value : values) {
    const double deviation = value - summary.mean;
    const double cube = deviation * deviation * deviation;
    shape.third_moment += cube / divisor;
    shape.fourth_moment += cube * deviation / divisor;
  }
  // The variance times the standard deviation is the cube of the latter, which makes the ratio
  // free of units.
  shape.skewness = shape.third_moment / (summary.variance * summary.standard_deviation);
  shape.excess_kurtosis = shape.fourth_moment / (summary.variance * summary.variance) - 3.0;
  return shape;
}

template <double Shape::*kStatistic>
double ShapeStatistic(Call call) {
  return ShapeOf(call).*kStatistic;
}

double JarqueBera(Call call) {
  const Shape shape = ShapeOf(call);
  const double statistic = shape.count * (shape.skewness * shape.skewness / 6.0 +
                                          shape.excess_kurtosis * shape.excess_kurtosis / 24.0);
  // Values without variance make the ratios in ShapeOf 0 / 0, and the NaN is caught here before
  // anything is printed.
  if (!std::isfinite(statistic)) call.Fail(Message::CalcNotComputable);
  // 5.99 is the 5% point of chi squared with 2 degrees of freedom.
  call.out().Line("('Jarque-Bera Normality Test: Chi squared[2]=',A10,'; Critical value = 5.99.')",
                  format::FormatToFit(statistic, 10, 2));
  return statistic;
}

// ---- Order statistics.

const Term& OrderedVariable(Call call) {
  if (!call[0].is_variable()) {
    call.Fail(Message::CalcExtremeUnknownVariable,
              "Did not find the variable for MIN, MAX, RMX function.");
  }
  return call[0].variable();
}

struct Extreme {
  // Holds the missing-value code when no valid value was found.
  double value;
  double row;  // from 1; 0 when every value is missing
};

// The first value that no other precedes.
template <class Precedes>
Extreme FindExtreme(Call call) {
  const SharedColumn values = call.Values(OrderedVariable(call));
  const MissingValue missing = call.missing();
  Extreme extreme{missing.code, 0.0};
  for (size_t i = 0; i < values.size(); ++i) {
    // Row 0 marks that nothing has been found yet, so the first valid value is taken without being
    // compared with the missing code. Precedes is strict, so among ties the earliest row stays.
    if (!missing.Matches(values[i]) &&
        (extreme.row == 0.0 || Precedes()(values[i], extreme.value))) {
      // The row is the observation's place in the data, not its position within the current
      // sample.
      extreme = {values[i], static_cast<double>(call.sample()[i] + 1)};
    }
  }
  return extreme;
}

template <class Precedes>
double ExtremeValue(Call call) {
  // A single argument, or a variable in first place, means a search over the sample. Otherwise the
  // first two numbers are compared.
  if (call.size() < 2 || call[0].is_data()) return FindExtreme<Precedes>(call).value;
  // With std::greater as the order, std::min returns the larger number: 3 and 7 give 7. This lets
  // MAX share the code of MIN.
  return std::min(call.number(0), call.number(1), Precedes());
}

template <class Precedes>
double ExtremeRow(Call call) {
  return FindExtreme<Precedes>(call).row;
}

double InterpolatedQuantile(Call call, double probability) {
  constexpr size_t kMostObservations = 50'000;
  const Term& variable = OrderedVariable(call);
  // The limit applies to the whole sample, including rows whose value is missing.
  if (call.sample().size() > kMostObservations) {
    call.Fail(Message::CalcQuantileTooManyObservations,
              "Too many observations (>50000) for Med/Qnt(...)");
  }
  Vector values = call.ValidValues(variable);
  if (values.empty()) return 0.0;
  // QuantileOfSorted needs ascending order, and the sort works on a local vector.
  std::ranges::sort(values);
  return QuantileOfSorted(values, probability);
}

double Median(Call call) { return InterpolatedQuantile(call, 0.5); }
double Quantile(Call call) { return InterpolatedQuantile(call, call.number(1)); }

// ---- Groups.

const Term& GroupVariable(Call call) {
  if (!call[0].is_variable()) {
    call.Fail(Message::CalcSampleFunctionRefused, "Did not find a variable this NGI function.");
  }
  return call[0].variable();
}

// Counts runs of equal neighbours rather than distinct values: 1, 1, 2, 1 gives 3. Missing values
// are dropped first, so equal values on either side of one belong to the same run.
double CountRuns(Call call) {
  const Vector values = call.ValidValues(GroupVariable(call));
  double runs = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i == 0 || std::abs(values[i] - values[i - 1]) > 1e-7) ++runs;
  }
  return runs;
}

// Reads the size in the first row of each group and jumps that many rows ahead. The sizes 3, 3, 3,
// 2, 2 are read at positions 0 and 3, giving 2 groups and an average of 2.5.
double AverageGroupSize(Call call) {
  const SharedColumn sizes = GatherTerm(call.engine(), GroupVariable(call));
  size_t groups = 0;
  for (size_t i = 0; i < sizes.size();) {
    ++groups;
    const double size = std::trunc(sizes[i]);
    // A size that truncates to zero would leave i where it is and the loop would not end.
    if (size <= 0.0) {
      call.Fail(Message::CalcPanelBadCounter,
                format::Text("('PDS counter <= 0:',I6,'. Row=',I6,', group=',I6)",
                             std::lround(size), call.engine().sample()[i] + 1, groups));
    }
    // The last group must end exactly with the sample. This also bounds the size before it is
    // converted to size_t.
    if (size > static_cast<double>(sizes.size() - i)) {
      call.Fail(Message::GroupSizesDoNotSum,
                format::Text("('Sample ended before group',I6,' ended.')", groups));
    }
    i += static_cast<size_t>(size);
  }
  return static_cast<double>(sizes.size()) / static_cast<double>(groups);
}

// ---- Ranks and generalised means. A missing value is not skipped, and so fails their checks.

SharedColumn FirstVariable(Call call) {
  if (!call[0].is_variable()) {
    call.Fail(Message::CalcSampleFunctionRefused, "The function requires one or more variables.");
  }
  return call.Values(call[0].variable());
}

std::vector<SharedColumn> Rankings(Call call, size_t count) {
  std::vector<SharedColumn> rankings{FirstVariable(call)};
  // At least two rankings are returned, so SpearmanCorrelation can index both.
  for (size_t k = 1; k < std::max<size_t>(count, 2); ++k) {
    if (!call[k].is_variable()) {
      call.Fail(Message::CalcSampleFunctionRefused, "RKC and CNC require at least two variables.");
    }
    rankings.push_back(call.Values(call[k].variable()));
  }
  return rankings;
}

// 0 for the numbers 1 to n.
double RankSumError(VectorView ranks) {
  // Relative error of the sum against n(n + 1) / 2. The values 1, 2, 4 give 14 / 12 - 1 = 0.167.
  // Ties given their average rank, such as 1, 2.5, 2.5, 4, keep the sum and give 0.
  const auto n = static_cast<double>(ranks.size());
  return std::abs(2.0 * Sum(ranks) / (n * (n + 1.0)) - 1.0);
}

void RequireRanks(Call call, double error) {
  if (error > 1e-4) {
    call.Fail(Message::CalcSampleFunctionRefused,
              "A variable in XGM or XHM is not a set of ranks 1,...,n");
  }
}

double SpearmanCorrelation(Call call) {
  const std::vector<SharedColumn> ranks = Rankings(call, 2);
  RequireRanks(call, RankSumError(ranks[0]) + RankSumError(ranks[1]));
  const auto n = static_cast<double>(call.sample().size());
  // One minus 6 times the squared rank differences over n(n^2 - 1). For 1, 2, 3 against 3, 2, 1
  // the squares sum to 8, so the result is 1 - 48 / 24 = -1.
  return 1.0 - 6.0 * SumOfSquares(VectorView(ranks[0]) - ranks[1]) / (n * (n * n - 1.0));
}

double KendallConcordance(Call call) {
  const std::vector<SharedColumn> rankings = Rankings(call, call.size());
  const auto n = static_cast<double>(call.sample().size());
  const auto k = static_cast<double>(rankings.size());
  // Each element starts at minus the expected rank sum, so adding the rankings leaves the
  // deviation. Two equal rankings of 3 items start at -4 and end at -2, 0, 2; the squares sum to 8
  // and the result is 96 / 96 = 1.
  Vector deviations(call.sample().size(), -k * (n + 1.0) / 2.0);  // of the sums of the ranks
  double error = 0.0;
  for (const SharedColumn& ranks : rankings) {
    deviations += ranks;
    error += std::pow(RankSumError(ranks), 2);
  }
  RequireRanks(call, error);
  return 12.0 * SumOfSquares(deviations) / (k * k * n * (n * n - 1.0));
}

template <class Transform>
double MeanOfTransformed(Call call, Transform transform) {
  // A copy is taken because the values are transformed in place and the column is shared.
  Vector values = FirstVariable(call).ToVector();
  for (double& value : values) {
    // Zero is refused too, since its logarithm and its negative powers are not finite.
    if (value <= 0.0 || call.missing().Matches(value)) {
      call.Fail(Message::CalcSampleFunctionRefused,
                "Cannot compute geo./har. mean with negative values.");
    }
    value = transform(value);
  }
  return Summarize(values).mean;
}

double GeometricMean(Call call) {
  // Averaging logarithms avoids a product that could overflow. The values 1 and 100 give 10.
  return std::exp(MeanOfTransformed(call, [](double x) { return std::log(x); }));
}

double PowerMean(Call call) {
  // Order 1, the default, gives the arithmetic mean, and -1 the harmonic mean: for 2 and 6 the
  // reciprocals average 1/3, so the result is 3. An order near zero is refused because 1 / order
  // is needed at the end.
  const double order = call.size() > 1 ? call.number(1) : 1.0;
  if (std::abs(order) < 1e-4)
    call.Fail(Message::CalcSampleFunctionRefused, "Harmonic mean needs a nonzero scale.");
  const double mean = MeanOfTransformed(call, [order](double x) { return std::pow(x, order); });
  return std::pow(mean, 1.0 / order);
}

// ---- Two variables, which may have no missing values.

struct Pair {
  SharedColumn x;
  SharedColumn y;
};

Pair TwoVariables(Call call) {
  if (!call[0].is_variable() || !call[1].is_variable()) call.Fail(Message::CalcDotOperands);
  Pair pair{call.Values(call[0].variable()), call.Values(call[1].variable())};
  // Missing values are refused rather than skipped, so the two columns stay aligned row by row.
  if (HasMissing(pair.x, call.missing()) || HasMissing(pair.y, call.missing())) {
    call.Fail(Message::MatrixMissingData);
  }
  return pair;
}

double DotProduct(Call call) {
  if (call[0].is_data()) {
    const auto [x, y] = TwoVariables(call);
    return AccurateDot(x, y);
  }
  // Reached when the first argument is not data. It is read first because its length is passed on
  // when reading the second.
  const VectorView a = VectorArgument(call, 0);
  return AccurateDot(a, VectorArgument(call, 1, a.size()));
}

double CovarianceOf(const Pair& pair) {
  const double x_mean = Summarize(pair.x).mean;
  const double y_mean = Summarize(pair.y).mean;
  long double sum = 0.0;
  for (size_t i = 0; i < pair.x.size(); ++i) sum += (pair.x[i] - x_mean) * (pair.y[i] - y_mean);
  // The divisor is n - 1 but at least 1, and raising the size to 2 before subtracting keeps the
  // unsigned value from wrapping. For 1, 2, 3 and 2, 4, 6 the sum is 4 and the covariance 2.
  return static_cast<double>(sum / (std::max<size_t>(pair.x.size(), 2) - 1));
}

double Covariance(Call call) { return CovarianceOf(TwoVariables(call)); }

double Correlation(Call call) {
  const Pair pair = TwoVariables(call);
  const double x_deviation = Summarize(pair.x).standard_deviation;
  const double y_deviation = Summarize(pair.y).standard_deviation;
  // A variable that is practically constant gives a correlation of 0 instead of a division by a
  // number near zero.
  if (std::min(x_deviation, y_deviation) < 1e-10) return 0.0;
  return CovarianceOf(pair) / (x_deviation * y_deviation);
}

double KendallCorrelation(Call call) {
  const auto [x, y] = TwoVariables(call);
  return KendallTau(x, y);
}

// Entries that differ only in a field or a direction are instances of one template: std::less
// serves the minimum and its row, std::greater the maximum and its row.
constexpr Function kFunctions[] = {
    {"SUM", kInCalc, Summary<&ColumnSummary::sum>},
    {"XBR", kInCalc, Summary<&ColumnSummary::mean>},
    {"SDV", kInCalc, Summary<&ColumnSummary::standard_deviation>},
    {"VAR", kInCalc, Summary<&ColumnSummary::variance>},
    {"SKU", kInCalc, ShapeStatistic<&Shape::third_moment>},
    {"KRT", kInCalc, ShapeStatistic<&Shape::fourth_moment>},
    {"RB1", kInCalc, ShapeStatistic<&Shape::skewness>},
    {"BT2", kInCalc, ShapeStatistic<&Shape::excess_kurtosis>},
    {"JBT", kInCalc, JarqueBera},
    {"MIN", kInCalc, ExtremeValue<std::less<>>},
    {"MAX", kInCalc, ExtremeValue<std::greater<>>},
    {"RMN", kInCalc, ExtremeRow<std::less<>>},
    {"RMX", kInCalc, ExtremeRow<std::greater<>>},
    {"MED", kInCalc, Median},
    {"QNT", kInCalc, Quantile, 2, {Check::None, Check::Probability}},
    {"NGI", kInCalc, CountRuns},
    {"PNL", kInCalc, AverageGroupSize},
    {"RKC", kInCalc, SpearmanCorrelation, 2},
    {"CNC", kInCalc, KendallConcordance},
    {"XGM", kInCalc, GeometricMean},
    {"XHM", kInCalc, PowerMean},
    {"DOT", kInCalc, DotProduct},
    {"COV", kInCalc, Covariance},
    {"COR", kInCalc, Correlation},
    {"KTR", kInCalc, KendallCorrelation, 2},
};

}  // namespace

std::span<const Function> CalcSampleFunctions() { return kFunctions; }

}  // namespace rorode
