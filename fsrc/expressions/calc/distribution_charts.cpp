// TBB, TBP, TBG, TBH and TBN: a discrete distribution as a bar chart with a table beside it.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>

#include "common/output.h"
#include "expressions/calc/call.h"
#include "expressions/functions/discrete_distributions.h"
#include "expressions/functions/registry.h"
#include "numerics/probability/distributions.h"

namespace rorode {
namespace {

using Call = const CalcCall&;

// The counts 0 to 24 have a row and a bar each; a last bar stands for 25 or more.
constexpr size_t kRows = 25;
using Bars = std::array<double, kRows + 1>;

// The mean and variance come from the formulas of the distribution, not from the bars, whose last
// one lumps all counts from 25 up.
struct Description {
  std::string heading;
  std::string_view meaning;
  double mean;
  double variance;
};

// The mark of one bar in one row, by how much of the row it fills. In the row from .10 to .11,
// .102 gives '-', .104 gives 'x' and .109 gives 'X'. A bar that passes the row fills it more than
// once and is also 'X'. Up to 1e-6 a bar stays blank even in the bottom row, where lower is 0.
char BarMark(double probability, double lower, double upper) {
  if (probability <= 1e-6 || probability < lower) return ' ';
  const double filled = (probability - lower) / (upper - lower);
  if (filled > 0.67) return 'X';
  return filled > 0.33 ? 'x' : '-';
}

// Rows count from the top.
std::string ChartRow(const Bars& bars, size_t row, double scale, double cumulative) {
  // The row is used twice: as a height, from scale at row 0 down to 0 below row 24, and as the
  // count x whose probabilities stand in the table at the right.
  const double upper = scale * static_cast<double>(kRows - row) / kRows;
  const double lower = scale * static_cast<double>(kRows - row - 1) / kRows;
  // 51 characters, the width of A51 below: the 26 bars take the even places with a blank between
  // neighbours.
  std::string band(2 * kRows + 1, ' ');
  for (size_t x = 0; x <= kRows; ++x) band[2 * x] = BarMark(bars[x], lower, upper);
  const char axis = row % 6 == 1 ? '+' : '|';
  // Capped because F6.5 has no room for 1.00000.
  std::string line = format::Text("(F5.3,1X,A1,A51,A1,I3,2X,F6.5,F8.5)", upper, axis, band, axis,
                                  row, std::min(bars[row], 0.99999), cumulative);
  // Blanks the zero before the point, giving ".240". Only the top row can reach 1.000, so it keeps
  // its digit.
  if (row > 0) line[0] = ' ';
  return line;
}

// Calls probability for the counts 0 to 24 only; the last bar is what they leave of 1.
template <class Probability>
double WriteChart(Call call, const Description& description, Probability probability) {
  Bars bars{};
  for (size_t x = 0; x < kRows; ++x) bars[x] = probability(static_cast<double>(x));
  // The last bar is still 0 when the sum is taken. Rounding can bring the sum just above 1, hence
  // the floor at 0.
  bars.back() = std::max(1.0 - std::accumulate(bars.begin(), bars.end(), 0.0), 0.0);
  constexpr double kStep = 0.05;
  // The next step of .05 above the highest bar, at most 1: a highest bar of .23 gives floor(4.6) +
  // 1 = 5 steps, or .25.
  const double scale = std::min((std::floor(std::ranges::max(bars) / kStep) + 1.0) * kStep, 1.0);

  Output& out = call.out();
  out.Line("(/,6X,A,/,6X,A)", description.heading, description.meaning);
  out.Line("(6X,'Mean = ',F9.5,', Standard deviation = ',F9.5,7X,'x  P(X=x) P(X<=x)')",
           description.mean, std::sqrt(description.variance));
  out.Line("(' P(x) +',51('-'),'+ --  ------ -------')");
  double cumulative = 0.0;
  for (size_t row = 0; row < kRows; ++row) {
    cumulative += bars[row];
    out.WriteOutputLine(ChartRow(bars, row, scale, cumulative));
  }
  // The bottom axis also carries the table's row for 25 or more, where the cumulative probability
  // is 1 by definition.
  out.Line("(' .000 +',12('+---'),'+--+',I3,'+ ',F6.5,F8.5)", kRows, std::min(bars.back(), 0.99999),
           1.0);
  out.Line("(4X,13I4,'  x')", std::array{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24});
  out.Blank();
  // The chart is the result; as a term of an expression the call counts as 0.
  return 0.0;
}

// Does not return if the condition fails, so the code after it can rely on the range.
void Require(Call call, bool holds, std::string_view complaint) {
  if (!holds) call.Fail(Message::CalcChartBadParameter, complaint);
}

// The lower limit also keeps the divisions by p in WaitingChart away from 0.
double SuccessProbability(Call call) {
  const double p = call.number(0);
  Require(call, p >= 0.05 && p <= 0.95, "Binomial, Geometric, NegBin. Pi must be in [.05,.95].");
  return p;
}

// With at most 25 trials, the last bar can only stand for 25 itself.
double Trials(Call call, size_t argument) {
  const double n = call.number(argument);
  Require(call, n >= 2.0 && n <= 25.0, "Binomial, Hypergeometric: n must be in [2,25].");
  return n;
}

double Successes(Call call) {
  const double m = call.number(1);
  Require(call, m >= 1.0 && m <= 99.0, "Hypergeometric, NegBin., M must be in [1,99].");
  return m;
}

double BinomialChart(Call call) {
  const double p = SuccessProbability(call);
  const double n = Trials(call, 1);
  // Counts above n get 0 without asking for their probability, so with 5 trials the bars from 6 on
  // are empty.
  return WriteChart(
      call,
      {format::Text("('Binomial distribution, n =',F5.1,' pi = ',F7.4)", n, p),
       "[Probability of x successes in n trials with P(success)=pi.]", n * p, n * p * (1.0 - p)},
      [&](double x) { return x <= n ? BinomialProbability(x, n, p) : 0.0; });
}

double PoissonChart(Call call) {
  const double mean = call.number(0);
  Require(call, mean > 0.0 && mean <= 15.0, "Poisson: Lambda must be > 0 and no more than 15.");
  return WriteChart(call,
                    {format::Text("('Poisson distribution with lambda =',F8.4)", mean),
                     "[Probability of x occurrences, mean occurrences/pd = lambda.]", mean, mean},
                    [&](double x) { return PoissonProbabilities(x, mean).value().probability; });
}

// The failures before success number m.
double WaitingChart(Call call, double p, double m, std::string heading, std::string_view meaning) {
  // With p = .5 and m = 2 the mean is 2 and the variance, mean / p, is 4.
  const double mean = m * (1.0 - p) / p;
  return WriteChart(call, {std::move(heading), meaning, mean, mean / p},
                    [&](double x) { return NegativeBinomialProbability(x, mean, m).value(); });
}

double GeometricChart(Call call) {
  const double p = SuccessProbability(call);
  // The negative binomial with m = 1.
  return WaitingChart(call, p, 1.0, format::Text("('Geometric distribution with pi = ',F7.4)", p),
                      "[Probability of 1st success after x failures, P(success)=pi.]");
}

double NegativeBinomialChart(Call call) {
  const double p = SuccessProbability(call);
  const double m = Successes(call);
  return WaitingChart(call, p, m,
                      format::Text("('Negative binomial distribution, pi, m =',F8.4,F6.1)", p, m),
                      "[Probability of x failures before mth success, P(success) = pi.]");
}

// The arguments arrive as P, m, n. The population is checked before it is divided by.
double HypergeometricChart(Call call) {
  const double n = Trials(call, 2);
  const double m = Successes(call);
  const double population = call.number(0);
  Require(call, population > 2.0 && population <= 99.0, "Hypergeometric, P must be < 100.");
  Require(call, m < population, "Hypergeometric: m must be less than P");
  Require(call, n <= population, "Hypergeometric: n must not exceed P");
  const double share = m / population;
  // The variance is the binomial one times (P - n) / (P - 1), for drawing without replacement: P =
  // 50, m = 10, n = 5 give mean 1 and variance .8 * 45 / 49 = .735.
  return WriteChart(
      call,
      {format::Text("('Hypergeometric distribution, P, m, n =',3F6.2)", population, m, n),
       "[Probability of x successes in n trials, Pop=P, max success=m.]", n * share,
       n * share * (1.0 - share) * (population - n) / (population - 1.0)},
      [&](double x) {
        // With P = 10, m = 8 and n = 5 only 2 failures exist, so x runs from 3 to 5. Outside those
        // limits LogChoose would be given a choice that cannot be made.
        if (x < m - population + n || x > std::min(m, n)) return 0.0;
        return std::exp(LogChoose(m, x) + LogChoose(population - m, n - x) -
                        LogChoose(population, n));
      });
}

// The number at the end is the fewest arguments accepted. No checks are listed, since each chart
// tests its own ranges with its own complaint.
constexpr Function kFunctions[] = {
    {"TBB", kInCalc, BinomialChart, 2},         {"TBP", kInCalc, PoissonChart},
    {"TBG", kInCalc, GeometricChart},           {"TBH", kInCalc, HypergeometricChart, 3},
    {"TBN", kInCalc, NegativeBinomialChart, 2},
};

}  // namespace

std::span<const Function> CalcDistributionCharts() { return kFunctions; }

}  // namespace rorode
