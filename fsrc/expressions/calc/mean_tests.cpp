// Tests of means, proportions and variances: TST, TSD, HT2, and EQM, EQV and EQP from summaries.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/output.h"
#include "common/report_lines.h"
#include "expressions/calc/call.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "format/fitted_numbers.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

using Call = const CalcCall&;
using Kind = CalcArgument::Kind;

using format::FormatCount;
using format::FormatSpacedCount;
using format::FormatSpacedToFit;
using format::FormatToFit;

// Used for the interval of the two-group tests, whereas TestOneMean takes its critical value from
// the t distribution.
constexpr double kNormalCriticalValue = 1.96;

// One of the samples that a test compares.
struct Group {
  std::string label;
  double n;
  double mean;
  double variance;

  double variance_of_mean() const { return variance / n; }
  double standard_error() const { return std::sqrt(variance_of_mean()); }
};

Group GroupOf(std::string label, VectorView values) {
  const ColumnSummary summary = Summarize(values);
  return {std::move(label), static_cast<double>(summary.count), summary.mean, summary.variance};
}

// Has to run before any statistic is formed: it guarantees n - 1 above 1 and a positive variance,
// so that no division by a standard error or by degrees of freedom meets zero. Sizes are tested
// first, so a sample that fails both is reported as too small.
void RequireTestable(Call call, std::initializer_list<Group> groups) {
  if (std::ranges::any_of(groups, [](const Group& group) { return group.n <= 2.0; })) {
    call.Fail(Message::SpecificationRefused,
              "A sample is too small to carry out the test of equality");
  }
  if (std::ranges::any_of(groups, [](const Group& group) { return group.variance <= 0.0; })) {
    call.Fail(Message::SpecificationRefused, "A variable given for TST function has no variance.");
  }
}

// The values at which a dummy is 0, and those at which it is 1.
std::array<Vector, 2> SplitByDummy(VectorView values, VectorView dummy) {
  std::array<Vector, 2> groups;
  // The comparison serves as the index, false for 0 and true for 1. Order within a group is kept,
  // and one group may come out empty.
  for (size_t i = 0; i < values.size(); ++i) groups[dummy[i] > 0.5].push_back(values[i]);
  return groups;
}

std::string DummyLabel(std::string_view dummy, int value) {
  return format::Text("(A8,' = ',I1)", dummy, value);
}

TermList WithoutOne(TermList terms) {
  // The constant has no variance, so RequireTestable would refuse a test that included it.
  std::erase_if(terms, [](const Term& term) { return term.is_one(); });
  return terms;
}

struct Difference {
  double statistic;  // t, or z for proportions
  // This is for the confidence interval; with proportions it is not the divisor of the statistic.
  double standard_error;
  std::optional<double> degrees_of_freedom;  // none for z

  double p_value() const {
    return degrees_of_freedom ? StudentTPValue(statistic, *degrees_of_freedom)
                              : NormalPValue(statistic);
  }
};

// Welch's test, with Satterthwaite's degrees of freedom.
Difference CompareMeans(const Group& first, const Group& second) {
  const double a = first.variance_of_mean();
  const double b = second.variance_of_mean();
  // Two groups of 10 with variance 4 have a = b = 0.4, so the degrees are 0.64 / (2 * 0.16 / 9) =
  // 18. The 1e-9 added before truncation keeps a result that rounding left just under 18 from
  // becoming 17.
  const double degrees = (a + b) * (a + b) / (a * a / (first.n - 1.0) + b * b / (second.n - 1.0));
  return {(first.mean - second.mean) / std::sqrt(a + b), std::sqrt(a + b),
          std::trunc(degrees + 1e-9)};
}

Difference CompareProportions(const Group& first, const Group& second) {
  const auto variance = [](double p, double n) { return p * (1.0 - p) / n; };
  // The statistic assumes one common proportion and pools, while the standard error for the
  // interval keeps the two apart. With 0.6 and 0.4 of 100 each, pooled is 0.5, z = 0.2 /
  // sqrt(0.005) = 2.83, and the standard error is sqrt(0.0048) = 0.0693.
  const double pooled = (first.n * first.mean + second.n * second.mean) / (first.n + second.n);
  return {(first.mean - second.mean) /
              std::sqrt(variance(pooled, first.n) + variance(pooled, second.n)),
          std::sqrt(variance(first.mean, first.n) + variance(second.mean, second.n)), std::nullopt};
}

// A count, or a sample size that EQM, EQV and EQP take as it is given, which need not be one: that
// is written as a number. A count too wide for its field widens it.
constexpr double kLargestCount = 1e15;

bool IsCount(double n) { return n >= 0.0 && n < kLargestCount; }

std::string CountText(double n, std::size_t width) {
  // Has to come before llround, whose result is unspecified for values out of its range. Fractions
  // inside the range are rounded, so 24.6 is written as 25.
  if (!IsCount(n)) return FormatToFit(n, static_cast<int>(width), 0);
  return FormatCount(static_cast<std::size_t>(std::llround(n)), width);
}

// The same, never touching the text before it.
std::string SpacedCountText(double n, std::size_t width) {
  if (!IsCount(n)) return FormatSpacedToFit(n, static_cast<int>(width), 0);
  return FormatSpacedCount(static_cast<std::size_t>(std::llround(n)), width);
}

// ---- TST and TSD, whose value is the square of the statistic.

constexpr std::string_view kRule = "(59('-'))";

void AddInterval(ReportLines& report, double lower, double upper) {
  report.AddLine("(14X,A11,' to ',A11)", FormatToFit(lower, 11, 5), FormatToFit(upper, 11, 5));
}

void AddStatistic(ReportLines& report, double statistic, double p_value) {
  report.AddLine("('Test statistic = ',A8,6X,'P value = ',A10)", FormatToFit(statistic, 8, 3),
                 FormatToFit(p_value, 10, 5));
}

void AddGroupRow(ReportLines& report, const Group& group) {
  report.AddLine("(A12,3A13,A)", group.label, FormatSpacedToFit(group.mean, 13, 5),
                 FormatSpacedToFit(std::sqrt(group.variance), 13, 5),
                 FormatSpacedToFit(group.standard_error(), 13, 5), SpacedCountText(group.n, 8));
}

double TestOneMean(Call call, const Group& sample, double hypothesis, std::string_view title,
                   std::string_view estimand) {
  RequireTestable(call, {sample});
  const double degrees = sample.n - 1.0;
  const double critical = StudentTQuantile(0.975, degrees);
  // With 25 observations, mean 10.8, variance 4 and hypothesis 10, the standard error is 0.4 and t
  // = 2. The critical value for 24 degrees is about 2.064, so the margin is 0.826 and the interval
  // still takes in 10.
  const double margin = critical * sample.standard_error();
  const double t = (sample.mean - hypothesis) / sample.standard_error();

  ReportLines report;
  report.AddLine("(59('-'),/,A,/,59('-'))", title);
  report.AddText("Sample               Mean     Std. Dev.  Std. Error  Sample");
  AddGroupRow(report, sample);
  report.AddLine("('95% Confidence interval for ',A)", estimand);
  AddInterval(report, sample.mean - margin, sample.mean + margin);
  AddStatistic(report, t, StudentTPValue(t, degrees));
  report.AddLine("('Degrees of freedom ',A,3X,'Critical value =',A7)", CountText(degrees, 6),
                 FormatToFit(critical, 7, 4));
  report.AddLine(kRule);
  call.out().FlushReportLines(report);
  return t * t;
}

enum class Comparison { Means, Proportions };

double TestTwoGroups(Call call, const Group& first, const Group& second, std::string_view title,
                     Comparison comparison = Comparison::Means) {
  RequireTestable(call, {first, second});
  const bool of_means = comparison == Comparison::Means;
  const Difference test = (of_means ? CompareMeans : CompareProportions)(first, second);
  const double difference = first.mean - second.mean;
  // The interval rests on the normal distribution even where the P value comes from t, so the two
  // can disagree in small samples: t = 2.1 with 10 degrees leaves 0 outside the interval, yet P is
  // above 0.05.
  const double margin = kNormalCriticalValue * test.standard_error;
  const double square = test.statistic * test.statistic;

  ReportLines report;
  report.AddLine(kRule);
  report.AddText("Two sample test of equality of means with unequal variances");
  report.AddLine("(59('-'),/,A,/,59('-'))", title);
  report.AddText("Group                Mean     Std. Dev.  Std. Error  Sample");
  AddGroupRow(report, first);
  AddGroupRow(report, second);
  report.AddLine("('Difference',A15,13X,A13,A)", FormatSpacedToFit(difference, 15, 5),
                 FormatToFit(test.standard_error, 13, 5), SpacedCountText(first.n + second.n, 8));
  report.AddText("Confidence interval for difference based on standard normal");
  AddInterval(report, difference - margin, difference + margin);
  // The square of z is chi squared with one degree of freedom under the hypothesis, so proportions
  // print the square, beside a P value computed from z itself.
  AddStatistic(report, of_means ? test.statistic : square, test.p_value());
  if (of_means) {
    // Only CompareMeans fills in the degrees of freedom, so they may be read on this branch alone.
    report.AddLine("('Degrees of freedom (Satterthwaite)',5X,'= ',A)",
                   CountText(*test.degrees_of_freedom, 10));
  } else {
    report.AddText("Test of proportions uses large sample chi squared[1]");
  }
  report.AddLine(kRule);
  call.out().FlushReportLines(report);
  return square;
}

double TestEqualMeans(Call call, const Group& first, const Group& second) {
  return TestTwoGroups(
      call, first, second,
      format::Text("(A8,' and ',A8,'  Test of equal means')", first.label, second.label));
}

// Which test it is depends on which of the two are binary.
double TestTwoVariables(Call call, const Term& x, const Term& y) {
  // The groups are made from the complete cases of the pair, while the choice of test below looks
  // at the valid values of each variable by itself.
  const std::vector<Vector> values = call.CompleteCases({x, y});
  const Group first = GroupOf(call.NameOf(x), values[0]);
  const Group second = GroupOf(call.NameOf(y), values[1]);
  // The second variable is looked at first: a binary x with a y that is not binary is still a
  // plain comparison of two means.
  if (!IsBinary(call.ValidValues(y))) return TestEqualMeans(call, first, second);
  if (IsBinary(call.ValidValues(x))) {
    const std::string title = format::Text(
        "(A8,' and ',A8,'  Test of equal population proportions')", first.label, second.label);
    return TestTwoGroups(call, first, second, title, Comparison::Proportions);
  }
  // Only y is binary here, so x is split by it, and the groups made above serve for their labels
  // alone.
  const auto [zeros, ones] = SplitByDummy(values[0], values[1]);
  return TestTwoGroups(
      call, GroupOf(DummyLabel(second.label, 0), zeros), GroupOf(DummyLabel(second.label, 1), ones),
      format::Text("(A8,'  Test of equal means in two groups by ',A8)", first.label, second.label));
}

// Whatever passes is a variable with a scalar, two matrices, a variable or namelist with a
// variable, or two namelists that pair up. TestMeans relies on this and does not check the kinds
// again.
void RequireComparable(Call call) {
  const auto refuse_if = [&](bool refused, std::string_view text) {
    if (refused) call.Fail(Message::SpecificationRefused, text);
  };
  const auto is_unusable = [](const CalcArgument& item) {
    return item.is_namelist() && WithoutOne(item.terms).empty();
  };
  const CalcArgument& first = call[0];
  const CalcArgument& second = call[1];
  refuse_if(is_unusable(first), "Invalid 1st parameter given in Tst(item1,item2)");
  refuse_if(is_unusable(second), "Invalid 2nd parameter given in Tst(item1,item2)");
  refuse_if(first.kind == Kind::Number, "1st item in Tst(z1,z2) may not be a scalar value");
  refuse_if(second.is_namelist() && !first.is_namelist(),
            "If 2nd item in Tst(Z1,Z2) is a list, 1st must be also");
  refuse_if((first.kind == Kind::Matrix) != (second.kind == Kind::Matrix),
            "Tst(Matrix,Matrix), both parameters must be matrices.");
  refuse_if(second.kind == Kind::Number && !first.is_variable(),
            "Tst(z1,scalar), z1 must be a variable.");
  refuse_if(second.is_namelist() && first.terms.size() != second.terms.size(),
            "In Tst(Z1,Z2) both must have same number of variables.");
  // Equal lengths are not enough, since the constant is dropped before pairing: a list of the
  // constant and two variables against one of three variables has three terms on each side but
  // leaves two against three.
  refuse_if(
      second.is_namelist() && WithoutOne(first.terms).size() != WithoutOne(second.terms).size(),
      "Z1 and Z2 in Tst(.) must have same number of vars.");
}

double TestMeans(Call call) {
  RequireComparable(call);
  const CalcArgument& first = call[0];
  const CalcArgument& second = call[1];
  if (second.kind == Kind::Number) {
    return TestOneMean(call, GroupOf(first.name, call.ValidValues(first.variable())), second.value,
                       format::Text("('One sample t test of mean of ',A8,' = ',A19)", first.name,
                                    FormatToFit(second.value, 19, 5)),
                       "population mean");
  }
  if (second.kind == Kind::Matrix) {
    // All elements of a matrix make one sample, without regard to rows and columns. Missing values
    // are removed from each matrix on its own, so the sizes may differ.
    const auto group = [&](const CalcArgument& item) {
      return GroupOf(item.name, WithoutMissing(item.matrix->elements(), call.missing()));
    };
    return TestEqualMeans(call, group(first), group(second));
  }
  const TermList xs = first.is_namelist() ? WithoutOne(first.terms) : first.terms;
  // A single second variable is repeated to face each of the first list, so the loop pairs by
  // position in both cases.
  const TermList ys =
      second.is_namelist() ? WithoutOne(second.terms) : TermList(xs.size(), second.variable());
  double last = 0.0;
  // Every pair makes its own report, and the value of the last one is the result. A pair that is
  // refused ends the loop after the reports before it.
  for (size_t k = 0; k < xs.size(); ++k) last = TestTwoVariables(call, xs[k], ys[k]);
  return last;
}

double TestPairedMeans(Call call) {
  if (!call[0].is_variable() || !call[1].is_variable()) {
    call.Fail(Message::SpecificationRefused, "Tsd(z1,z2) requires two variables in list.");
  }
  // The two columns have to hold the same observations in the same order, because the subtraction
  // below works row by row. A constant difference has no variance and is refused by
  // RequireTestable.
  const std::vector<Vector> values = call.CompleteCases({call[0].variable(), call[1].variable()});
  return TestOneMean(call, GroupOf("Difference", values[0] - values[1]), 0.0,
                     format::Text("('Paired sample t test of mean of ',A8,' - ',A8,' =  zero')",
                                  call[0].name, call[1].name),
                     "the mean of the difference");
}

// ---- Hotelling's T squared.

// Two samples of the same K variables.
struct VectorSamples {
  bool by_dummy = false;
  std::vector<std::string> names;
  std::array<std::vector<Vector>, 2> columns;
  std::array<std::vector<Group>, 2> groups;

  void Add(size_t side, std::string label, Vector values) {
    // The summary is taken before the values are moved from; in the other order it could find an
    // empty vector.
    groups[side].push_back(GroupOf(std::move(label), values));
    columns[side].push_back(std::move(values));
  }
  // Reads the first variable's count for the whole side, so at least one Add must have come
  // before.
  double size(size_t side) const { return groups[side].front().n; }
};

VectorSamples GatherVectorSamples(Call call) {
  const CalcArgument& v = call[1];
  if (!v.is_data())
    call.Fail(Message::SpecificationRefused, "HT2(X,v). v must be a namelist or a variable.");
  TermList terms = WithoutOne(call[0].terms);
  const size_t k = terms.size();
  if (k == 0)
    call.Fail(Message::SpecificationRefused, "HT2(X,v) requires a namelist and a dummy variable");
  const TermList others = v.is_namelist() ? WithoutOne(v.terms) : v.terms;
  // Whether v splits the rows or is itself the second sample depends on its values: a binary
  // variable splits, while any other variable can only be compared with a single X.
  VectorSamples samples{.by_dummy = v.is_variable() && IsBinary(call.ValidValues(v.variable()))};
  if (!samples.by_dummy && others.size() != k) {
    call.Fail(Message::SpecificationRefused,
              v.is_namelist() ? "Z1 and Z2 in Ht2(.) must have same number of vars."
                              : "Cannot compare K means to 1 mean in Ht2(X,v)");
  }
  // Both sets go through one CompleteCases, so that the columns share their observations. The
  // results are read in this order: with k = 2, values[0] and values[1] belong to X, and values[2]
  // is the dummy or the first of the other list.
  terms.insert(terms.end(), others.begin(), others.end());
  const std::vector<Vector> values = call.CompleteCases(terms);
  for (size_t j = 0; j < k; ++j) {
    samples.names.push_back(call.NameOf(terms[j]));
    if (samples.by_dummy) {
      const auto [zeros, ones] = SplitByDummy(values[j], values[k]);
      samples.Add(0, DummyLabel(v.name, 0), zeros);
      samples.Add(1, DummyLabel(v.name, 1), ones);
    } else {
      samples.Add(0, samples.names[j], values[j]);
      samples.Add(1, call.NameOf(others[j]), values[k + j]);
    }
  }
  return samples;
}

double HotellingStatistic(Call call, const VectorSamples& samples) {
  const double nx = samples.size(0);
  const double ny = samples.size(1);
  if (nx < 3.0 || ny < 3.0) {
    call.Fail(Message::SpecificationRefused,
              format::Text("('Insufficient valid observations for HT2. Nx=',I6,' Ny=',I6)",
                           std::lround(nx), std::lround(ny)));
  }
  const auto moments = [&](size_t side) {
    const std::vector<Vector>& columns = samples.columns[side];
    return ComputeCentredMoments(std::vector<VectorView>(columns.begin(), columns.end()));
  };
  const CentredMoments x = moments(0);
  const CentredMoments y = moments(1);
  // Adding the products of both sides and dividing by nx + ny - 2 assumes one common covariance
  // matrix. It is singular when a variable is a linear combination of others, as with one listed
  // twice.
  const auto pooled = Cholesky::Of((x.products + y.products) / (nx + ny - 2.0), kSingularTolerance);
  if (!pooled) call.Fail(Message::SpecificationRefused, "Covariance matrix for HT2 is singular");
  // With the covariance written LL', the quadratic form in the difference d is the squared length
  // of the z that solves Lz = d, so no inverse is formed. One variable, 10 observations a side, a
  // difference of 2 and a pooled variance of 4 give z = 1 and 100 / 20 * 1 = 5.
  return nx * ny / (nx + ny) * SumOfSquares(pooled->SolveLower(x.means - y.means));
}

double TestMeanVectors(Call call) {
  const VectorSamples samples = GatherVectorSamples(call);
  const double t_squared = HotellingStatistic(call, samples);
  const size_t k = samples.names.size();
  const double n = samples.size(0) + samples.size(1);
  const double degrees = n - static_cast<double>(k) - 1.0;
  // K = 2 and n = 23 give 20 / (2 * 21), which turns a T squared of 10.5 into F = 5; with K = 1
  // the factor is 1. A K above n - 2 would leave no degrees of freedom, but it also makes the
  // pooled matrix singular, which HotellingStatistic tests first.
  const double f = degrees / (static_cast<double>(k) * (n - 2.0)) * t_squared;
  const double p_value = FPValue(f, static_cast<double>(k), degrees);
  const bool by_dummy = samples.by_dummy;

  ReportLines report;
  report.AddLine("(54('-'),/,'Hotelling t^2 test of equal means ',A8,A4,A8,/,54('-'))",
                 call[0].name, by_dummy ? " by " : " vs ", call[1].name);
  report.AddLine("(A8,A2,' Nx = ',A,6X,A8,A2,' Ny = ',A)", call[by_dummy ? 1 : 0].name,
                 by_dummy ? "=0" : "", CountText(samples.size(0), 7), call[1].name,
                 by_dummy ? "=1" : "", CountText(samples.size(1), 9));
  report.AddLine("('T squared statistic = ',A10,8X,'K  =',A)", FormatToFit(t_squared, 10, 4),
                 FormatCount(k, 10));
  const std::string p_text = FormatToFit(p_value, 7, 4);
  report.AddLine("('F [',A,',',A,']',6X,'= ',A10,6X,'P value =',A7)", FormatCount(k, 3),
                 CountText(degrees, 6), FormatToFit(f, 10, 4), p_text);
  // With one variable F is the square of t, so the same P value applies. The root is never
  // negative: the direction of the difference shows only in the means.
  if (k == 1) {
    report.AddLine("('t [',A,'] = sqr(F) = ',A10,6X,'P value =',A7)", CountText(degrees, 6),
                   FormatToFit(std::sqrt(f), 10, 4), p_text);
  }
  report.AddText("                Mean         Std.Dev.        Std.Error");
  for (size_t j = 0; j < k; ++j) {
    // Rows of a dummy split are labelled by the dummy, so the rule above them has to name the
    // variable; otherwise the rows name their own variables.
    report.AddLine("(A8,46('-'))", by_dummy ? samples.names[j] : "--------");
    for (const std::vector<Group>& side : samples.groups) {
      report.AddLine("(A12,A11,3X,A11,6X,A11)", side[j].label,
                     FormatSpacedToFit(side[j].mean, 11, 5),
                     FormatToFit(std::sqrt(side[j].variance), 11, 5),
                     FormatToFit(side[j].standard_error(), 11, 5));
    }
  }
  report.AddLine("(54('-'),/,A,/,A,/,54('-'))", "Variances and covariances are assumed to be equal",
                 "DF = [K,Nx+Ny-K-1]. F = {(Nx+Ny-K-1)/[K(Nx+Ny-2)]}*T^2");
  call.out().FlushReportLines(report);
  return t_squared;
}

// ---- From summary statistics.

void AddPValue(ReportLines& report, double p_value) {
  report.AddLine("('P-value',19X,A7)", FormatToFit(p_value, 7, 4));
}

ReportLines StartSummaryTest(std::string_view of_what) {
  ReportLines report;
  report.AddLine("(58('-'),/,'Two independent sample test of equality of ',A11)", of_what);
  return report;
}

// (mean 1, mean 2, n 1, n 2, variance 1, variance 2)
double TestSummaryMeans(Call call) {
  // The fields of Group run label, n, mean, variance, while the arguments come as both means, both
  // sizes, both variances; hence the indices 2, 0, 4 and 3, 1, 5.
  const Group first{"1", call.number(2), call.number(0), call.number(4)};
  const Group second{"2", call.number(3), call.number(1), call.number(5)};
  RequireTestable(call, {first, second});
  const Difference test = CompareMeans(first, second);
  ReportLines report = StartSummaryTest("means");
  report.AddText("                Mean     Standard   Sample     Standard");
  report.AddText("                        Deviation    Size    Error of Mean");
  for (const Group& group : {first, second}) {
    report.AddLine("('Group ',A1,2A13,A,A16)", group.label, FormatSpacedToFit(group.mean, 13, 5),
                   FormatSpacedToFit(std::sqrt(group.variance), 13, 5), SpacedCountText(group.n, 9),
                   FormatSpacedToFit(group.standard_error(), 16, 5));
  }
  report.AddLine("('T statistic',10X,A12)", FormatToFit(test.statistic, 12, 5));
  report.AddLine("('Degrees of freedom',A,'  (Satterthwaite approx.)')",
                 SpacedCountText(*test.degrees_of_freedom, 15));
  AddPValue(report, test.p_value());
  call.out().FlushReportLines(report);
  return test.statistic;
}

// (variance 1, variance 2, n 1, n 2)
double TestSummaryVariances(Call call) {
  Group larger{.n = call.number(2), .variance = call.number(0)};
  Group smaller{.n = call.number(3), .variance = call.number(1)};
  RequireTestable(call, {larger, smaller});
  // Swapping whole groups keeps each size with its variance, which the degrees of freedom depend
  // on. Variances 4 and 9 with sizes 11 and 21 give F = 9 / 4 = 2.25 on 20 and 10 degrees. The
  // labels are set afterwards, or they would move along.
  if (larger.variance < smaller.variance) std::swap(larger, smaller);
  larger.label = "Numerator    (larger)";
  smaller.label = "Denominator (smaller)";
  const double f = larger.variance / smaller.variance;
  ReportLines report = StartSummaryTest("variances");
  report.AddLine("(41X,'Sample    Degrees',/,'Group',23X,'Variance      Size     Freedom')");
  for (const Group& group : {larger, smaller}) {
    report.AddLine("(A21,A15,2A)", group.label, FormatSpacedToFit(group.variance, 15, 5),
                   SpacedCountText(group.n, 10), SpacedCountText(group.n - 1.0, 12));
  }
  report.AddLine("(A11,A25)", "F statistic", FormatSpacedToFit(f, 25, 6), "P-value",
                 FormatSpacedToFit(FPValue(f, larger.n - 1.0, smaller.n - 1.0), 25, 6));
  call.out().FlushReportLines(report);
  return f;
}

// (proportion 1, proportion 2, n 1, n 2)
double TestSummaryProportions(Call call) {
  // The variance of 1 is only there to satisfy RequireTestable; CompareProportions works from the
  // means and sizes.
  const Group first{"1", call.number(2), call.number(0), 1.0};
  const Group second{"2", call.number(3), call.number(1), 1.0};
  RequireTestable(call, {first, second});
  const Difference test = CompareProportions(first, second);
  // Nothing before this has ruled out a zero or negative variance of the proportions: two
  // proportions of 0 give 0 / 0. The sum is not finite as soon as either part is not.
  if (!std::isfinite(test.statistic + test.standard_error)) call.Fail(Message::CalcNotComputable);
  ReportLines report = StartSummaryTest("proportions");
  report.AddText("             Proportion    Sample");
  report.AddText("                             Size");
  for (const Group& group : {first, second}) {
    report.AddLine("('Group ',A1,A16,A)", group.label, FormatSpacedToFit(group.mean, 16, 4),
                   SpacedCountText(group.n, 10));
  }
  report.AddLine("('Z statistic   ',A19,'  (Normal approximation)')",
                 FormatToFit(test.statistic, 19, 6));
  AddPValue(report, test.p_value());
  call.out().FlushReportLines(report);
  return test.statistic;
}

constexpr Function kFunctions[] = {
    {"TST", kInCalc, TestMeans, 2},
    {"TSD", kInCalc, TestPairedMeans, 2},
    {"HT2", kInCalc, TestMeanVectors, 2},
    {"EQM", kInCalc, TestSummaryMeans, 2},
    {"EQV", kInCalc, TestSummaryVariances, 2},
    {"EQP", kInCalc, TestSummaryProportions, 2},
};

}  // namespace

std::span<const Function> CalcMeanTests() { return kFunctions; }

}  // namespace rorode
