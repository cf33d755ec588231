/*
 * Turns the left-hand side of a sample into outcomes with labels and shares, and derives start
 * values from them. ExamineLogitData scans the raw values, removes incomplete rows where the model
 * calls for it, and then reads the column as codes or as proportions. The scan comes first because
 * its highest code fixes the number of outcomes and its flags choose between the two readings.
 * LogitStartValues works later on the finished LogitData, with least squares regressions and the
 * log odds of the shares. Coefficients are laid out in one block for each outcome from 1 up,
 * outcome 0 being the base with none.
 */
#include "choice/logit/logit_data.h"

#include <algorithm>
#include <cmath>

#include "choice/binary/binary_model.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/smoothing_options.h"
#include "common/output.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "criteria/link.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "expressions/sample_summary.h"
#include "numerics/lanes.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

constexpr size_t kMostDependentVariables = 20;
// Also the value from which the search for the lowest code starts, which is why no accepted value
// can lie above it.
constexpr double kHighestCode = 25;
// Serves twice: as the bound that keeps log odds finite in LeastSquaresOutcome, and as the share
// an outcome must exceed in RequireEveryOutcome.
constexpr double kSmallestShare = 0.0001;

// The defaults change nothing when merged with another block's result. A single column with no
// values to scan keeps lowest = 25 and highest = 0, and CheckCoding then ends the command because
// its lowest code is not 0. One value between 0.001 and 0.999 is enough to set proportions.
struct Coding {
  double lowest = kHighestCode;
  double highest = 0;
  bool whole = true;
  bool proportions = false;
};

// What a block of outcomes holds, and whether one of them is out of range.
struct ScannedCodes {
  Coding coding;
  bool out_of_range = false;

  // Joins the results of two blocks. Minimum, maximum, "and" and "or" give the same answer in any
  // order, so the split among cores does not show.
  ScannedCodes& operator+=(const ScannedCodes& other) {
    coding.lowest = std::min(coding.lowest, other.coding.lowest);
    coding.highest = std::max(coding.highest, other.coding.highest);
    coding.whole &= other.coding.whole;
    coding.proportions |= other.coding.proportions;
    out_of_range |= other.out_of_range;
    return *this;
  }
};

// The coding of the values of a block without gaps, four at a time.
RORODE_WIDE_VECTORS ScannedCodes ScanBlock(VectorView values, Block block, double highest_allowed) {
  Lanes lowest = Broadcast(kHighestCode);
  Lanes highest = {};
  LaneMask outside = {}, fraction = {}, proportion = {};
  size_t i = block.begin;
  for (; i + kLanes <= block.end; i += kLanes) {
    const Lanes value = LanesAt(&values[i]);
    // Written as the negation of "in range" so that a NaN, which fails every ordered comparison,
    // counts as outside.
    outside |= ~((value >= 0.0) & (value <= highest_allowed));
    lowest = value < lowest ? value : lowest;
    highest = value > highest ? value : highest;
    // A whole value in range is one that the shift rounds to itself.
    const Lanes rounded = (value + lanes_detail::kIntegerShift) - lanes_detail::kIntegerShift;
    fraction |= rounded != value;
    // The margins let values that are 0 or 1 but for rounding remain codes: 0.0004 does not mark
    // the column as proportions, and TakeCodes would round it to 0.
    proportion |= (value > 0.001) & (value < 0.999);
  }
  ScannedCodes codes{{.lowest = std::min({lowest[0], lowest[1], lowest[2], lowest[3]}),
                      .highest = std::max({highest[0], highest[1], highest[2], highest[3]}),
                      .whole = !AnyLane(fraction),
                      .proportions = AnyLane(proportion)},
                     AnyLane(outside)};
  Coding& coding = codes.coding;
  // The rows left over after the groups of four, under the same tests. In a block of 10 rows, 8
  // are read above and 2 here.
  for (; i < block.end; ++i) {
    const double value = values[i];
    codes.out_of_range |= !(value >= 0 && value <= highest_allowed);
    coding.lowest = std::min(coding.lowest, value);
    coding.highest = std::max(coding.highest, value);
    coding.whole &= value == static_cast<int>(value);
    coding.proportions |= (value > 0.001) & (value < 0.999);
  }
  return codes;
}

// A panel may have gaps. The blocks are looked at on all cores.
Coding Scan(Engine& engine, const Series& y, double highest_allowed, bool is_panel) {
  const MissingValue missing = engine.data().missing();
  const VectorView values = y.values();
  const ScannedCodes scanned = ParallelSum(
      values.size(), ScannedCodes{},
      [&](Block block, ScannedCodes& codes) {
        // Missing values are passed over only in a panel. In a cross section each value has to be
        // in range.
        if (!is_panel) {
          codes = ScanBlock(values, block, highest_allowed);
          return;
        }
        Coding& coding = codes.coding;
        for (size_t i = block.begin; i < block.end; ++i) {
          const double value = values[i];
          if (missing.Matches(value)) continue;
          // One bad value ends the command, so the rest of the block need not be read. The failure
          // itself is raised after the blocks are joined, not from within the parallel work.
          if (!(value >= 0 && value <= highest_allowed)) {
            codes.out_of_range = true;
            return;
          }
          coding.lowest = std::min(coding.lowest, value);
          coding.highest = std::max(coding.highest, value);
          coding.whole &= value == static_cast<int>(value);
          coding.proportions |= (value > 0.001) & (value < 0.999);
        }
      },
      kCheapGrain);
  if (scanned.out_of_range) Fail(engine, Message::BadDependentValue);
  return scanned.coding;
}

// The count of each code in a block, four rows at a time: whole counts, the same in any order.
RORODE_WIDE_VECTORS void CountCodes(VectorView codes, Block block, Vector& counts) {
  // One pass over the block for each code, which keeps the inner loop a plain comparison.
  for (size_t j = 0; j < counts.size(); ++j) {
    const double code = static_cast<double>(j);
    Lanes count = {};
    size_t i = block.begin;
    for (; i + kLanes <= block.end; i += kLanes) {
      // Each lane adds 1 where its row has the code and 0 elsewhere, so count holds four partial
      // counts until they are added below.
      count += LanesAt(&codes[i]) == code ? Broadcast(1.0) : Lanes{};
    }
    double total = (count[0] + count[1]) + (count[2] + count[3]);
    for (; i < block.end; ++i) total += codes[i] == code;
    counts[j] += total;
  }
}

// The sum of the weights of each code, in the order of the rows; without weights, the count of
// each, which is the same in any order.
Vector SharesOfCodes(const EstimationSample& sample, VectorView codes, size_t count) {
  if (sample.weighted()) {
    Vector shares(count);
    // The code is used as an index without a check, so codes must already be whole and below
    // count. TakeCodes sees to both before it calls this.
    for (size_t i = 0; i < codes.size(); ++i) {
      shares[static_cast<size_t>(codes[i])] += sample.weight(i);
    }
    return shares;
  }
  return ParallelSum(
      codes.size(), Vector(count),
      [&](Block block, Vector& shares) { CountCodes(codes, block, shares); }, kCheapGrain);
}

// Decides between codes and proportions, or ends the command. Several columns are taken as
// proportions even if they hold nothing but 0 and 1, and for them the scan serves only to check
// the range from 0 to 1.
Coding CheckCoding(Engine& engine, const ModelOptions& options, const SeriesList& lhs) {
  const bool is_panel = options.panel.periods.given();
  if (lhs.size() > kMostDependentVariables) Fail(engine, Message::LogitTooManyLhs);
  if (lhs.size() > 1) {
    for (const Series& share : lhs) Scan(engine, share, 1, is_panel);
    return {.proportions = true};
  }
  // A panel without random effects is allowed values up to 1 only, so a code of 2 ends the command
  // in the scan, before CheckForm looks at the number of outcomes.
  const bool must_be_binary = is_panel && !options.panel.random_effects;
  const Coding coding = Scan(engine, lhs.front(), must_be_binary ? 1 : kHighestCode, is_panel);
  // The bound is 1.5 and not 1 because codes are rounded later: 1.4 would become 1 and is still
  // binary.
  if (options.smoothing->semiparametric && coding.highest >= 1.5) {
    Fail(engine, Message::LogitBadCoding, "Kernel estimator needs LHS binary or proportions data");
  }
  // A column with both 0.5 and 2 is neither proportions nor codes.
  if (coding.proportions && coding.highest > 1) Fail(engine, Message::BadDependentValue);
  // The lowest code must round to 0. Codes 1, 2, 3 end the command here, as 1 >= 0.5.
  if (!coding.proportions && coding.lowest >= 0.5) {
    Fail(engine, Message::LogitBadCoding, "Individual data for logit models must be coded 0,1,...");
  }
  return coding;
}

template <class Function>
Series Transformed(const Series& y, std::string name, Function function) {
  Vector values(y.size());
  std::ranges::transform(y, values.begin(), function);
  return {std::move(name), std::move(values)};
}

void TakeCodes(LogitData& data, const Coding& coding) {
  Series& y = data.sample.lhs.front();
  // Rounding comes before the codes are counted, since they serve as indices: 1.6 becomes 2.
  if (!coding.whole) y = Transformed(y, y.name(), [](double code) { return std::round(code); });
  // Codes run from 0, so a highest code of 3 makes 4 outcomes, whether or not each one occurs. The
  // minimum of 2 lets a column of zeros count as binary with an empty outcome 1, which
  // RequireEveryOutcome refuses.
  const size_t count = std::max<size_t>(static_cast<size_t>(std::round(coding.highest)) + 1, 2);
  data.outcomes = ObservedOutcomes::Codes(y, count);
  data.shares = SharesOfCodes(data.sample, y.values(), count);
  data.shares = data.shares / Sum(data.shares);
  for (size_t j = 0; j < count; ++j) {
    // Five characters of the name, the equals sign and two digits keep within the 8 that labels
    // may have: Y gives Y=01 for outcome 1.
    data.labels.push_back(SqueezeBlanks(format::Text("(A5,'=',I2.2)", y.name(), j)));
  }
}

void TakeProportions(LogitData& data) {
  SeriesList shares = data.sample.lhs;
  if (shares.size() == 1) {
    // A copy, because the list it comes from is replaced in the next statement. A single column is
    // the share of outcome 1, and its complement becomes outcome 0: 0.3 gives the pair 0.7 and
    // 0.3.
    const Series y = shares.front();
    shares = {Transformed(y, "1-" + y.name().substr(0, 6), [](double p) { return 1 - p; }), y};
  }
  // With two outcomes the sample keeps only the share of outcome 1, so that its y means the same
  // for codes and for proportions. Three or more columns stay as they are.
  if (shares.size() == 2) data.sample.lhs = {shares.back()};
  data.labels = NamesOf(shares);
  data.shares = data.sample.Means(shares);
  // Moved away last, after the labels and the means have been read from the list.
  data.outcomes = ObservedOutcomes::Shares(std::move(shares));
}

// The indicator of an outcome, or the log odds of its proportion.
Series LeastSquaresOutcome(const LogitData& data, size_t outcome) {
  if (data.is_binary() && !data.has_proportions()) return data.sample.y();
  Vector values(data.sample.size());
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = data.outcomes.share(i, outcome);
    if (!data.has_proportions()) continue;
    // A share of 0 or 1 has infinite log odds. Held at 0.0001, a share of 0 gives ln(0.0001 /
    // 0.9999), about -9.21.
    const double p = std::clamp(values[i], kSmallestShare, 1 - kSmallestShare);
    values[i] = LinkQuantile(LinkCdf::Logistic, p);
  }
  return {data.labels[outcome], std::move(values)};
}

LeastSquaresFit RegressOutcome(Engine& engine, const LogitData& data, size_t outcome) {
  const EstimationSample& sample = data.sample;
  return FailingWith(ExitStatus::SingularCovariance, [&] {
    // The outcome of a binary model is regressed without a copy of the sample.
    if (data.is_binary() && !data.has_proportions()) {
      return FitLeastSquares(engine, sample, OnPerfectFit::Accept);
    }
    // Shares, and models of three or more outcomes, need a left-hand side made for this outcome;
    // the regressors stay the same.
    return FitLeastSquares(engine,
                           sample.WithEquation(LeastSquaresOutcome(data, outcome), sample.x),
                           OnPerfectFit::Accept);
  });
}

std::string_view PurposeOfStartValues(const ModelOptions& options) {
  if (options.smoothing->semiparametric) return "LS values to start semiparametric estimator";
  if (IsSequential(options)) return "Sequential Multinomial Logit Model";
  return options.choice->logit_form == LogitForm::Plain
             ? "Multinomial logit model"
             : "LS values to start Burr or Arctan estimator";
}

ReportLines StartValuesBox(const ModelOptions& options, const LogitData& data) {
  constexpr size_t kWidth = 50;
  const bool fractional = data.has_proportions();
  ReportLines box = ReportLines::StartFramedBox(0, kWidth);
  if (data.is_binary()) {
    box.AddText(fractional ? "Binary Logit for Fractional Response"
                           : "Binary Logit Model for Binary Choice");
  }
  box.AddText(PurposeOfStartValues(options));
  box.AddLine("('There are',I3,' outcomes for LHS variable ',A8)", data.outcome_count(),
              fractional ? "Prprtns" : data.sample.y().name());
  box.AddText("These are the OLS estimates based on the");
  box.AddText(fractional ? "inverse transformation logit(p) = beta*x."
                         : "binary variables for each outcome Y(i)=j.");
  if (!data.is_binary()) box.AddText("Coefficients for LHS=0 outcome are set to 0.0");
  box.AddBoxRule();
  return box;
}

// One regression for each outcome but the first, their coefficients placed end to end. As the
// regressions are separate, the covariances between outcomes are zero: 4 outcomes and 5 regressors
// give 15 coefficients and three blocks of 5 by 5.
Vector LeastSquaresStart(Engine& engine, const ModelOptions& options, const LogitData& data) {
  EstimatesTable table{.dependent = data.sample.y().name()};
  for (size_t outcome = 1; outcome < data.outcome_count(); ++outcome) {
    const LeastSquaresFit fit = RegressOutcome(engine, data, outcome);
    table.layout.blocks.push_back(
        Coefficients(OutcomeHeading(options, data, outcome), data.sample.x));
    table.estimates = Concatenate(table.estimates, fit.coefficients);
    table.covariance = BlockDiagonal(table.covariance, fit.Covariance());
  }
  if (options.output.show_least_squares) {
    PrintResults(engine, options, {.box = StartValuesBox(options, data), .table = table});
  }
  return table.estimates;
}

}  // namespace

bool IsSequential(const ModelOptions& options) {
  return options.choice->logit_form == LogitForm::Sequential;
}

// The log likelihood when each probability equals its share in the sample: the sum of weights
// times the sum of share * ln(share). Shares of 0.25 and 0.75 with weights that add to 100 give
// 100 * (-0.3466 - 0.2158), about -56.2, with one free constant. Dividing by the sum allows for
// mean proportions that do not add to exactly 1.
RestrictedModel LogitData::ConstantsOnly() const {
  double mean = 0;
  for (const double share : shares) mean += share * Log(share / Sum(shares));
  return {sample.SumOfWeights() * mean, outcome_count() - 1};
}

// These are the constants at which a multinomial logit without regressors reproduces the shares.
// Shares of 0.5, 0.3 and 0.2 give ln 0.6 = -0.51 and ln 0.4 = -0.92.
Vector LogitData::LogOdds() const {
  Vector odds;
  for (size_t j = 1; j < shares.size(); ++j) odds.push_back(Log(shares[j] / shares.front()));
  return odds;
}

LogitData ExamineLogitData(Engine& engine, const ModelOptions& options, EstimationSample sample) {
  const Coding coding = CheckCoding(engine, options, sample.lhs);
  const bool drops_gaps = options.panel.periods.given() || IsSequential(options);
  // The coding was taken before rows are removed here, so a code that occurs only in removed rows
  // still counts as an outcome, with a share of 0.
  LogitData data{drops_gaps ? WithoutMissing(engine, sample) : std::move(sample)};
  if (coding.proportions) {
    TakeProportions(data);
  } else {
    TakeCodes(data, coding);
  }
  if (const OptionText& labels = options.output.labels; labels && !labels->empty()) {
    const std::vector<std::string> given = ReadListFromCommand(engine, *labels);
    // Given labels replace the made ones from outcome 0 on. A shorter list leaves the remaining
    // labels as they were, and surplus entries are ignored.
    std::copy_n(given.begin(), std::min(given.size(), data.labels.size()), data.labels.begin());
  }
  return data;
}

void RequireEveryOutcome(Engine& engine, const LogitData& data) {
  // An outcome seen once in 20,000 unweighted rows has a share of 0.00005 and ends the command. So
  // does a share that is NaN, since it is not greater than the bound.
  if (std::ranges::all_of(data.shares, [](double share) { return share > kSmallestShare; })) return;
  ReportNumberedMessage(engine, Message::LogitEmptyCell);
  Fail(engine, Message::OutcomesMiscoded);
}

Vector LogitStartValues(Engine& engine, const ModelOptions& options, const LogitData& data) {
  RequireEveryOutcome(engine, data);
  const TermList& rhs = options.variables.rhs;
  const auto constant = std::ranges::find_if(rhs, &Term::is_one);
  // Log odds can start the model only through a constant. With a variance function the least
  // squares values are used even if there is one.
  const bool from_shares = constant != rhs.end() && options.heterogeneity.variance.empty();
  Vector start;
  if (from_shares && !options.output.show_least_squares) {
    RegressOutcome(engine, data, 1);  // One regression finds any collinearity.
  } else {
    // Also run when only the display of least squares is wanted; the coefficients are then set
    // aside for the log odds below.
    start = LeastSquaresStart(engine, options, data);
  }
  if (data.is_binary()) {
    WarnOfSeparation(engine, data.sample, IsBinary(data.sample.y().values(), 0.0));
  }
  if (!from_shares) return start;

  // A row for each outcome from 1, with its log odds in the constant's column and zero slopes.
  // Three outcomes with regressors One and X give (ln(s1/s0), 0, ln(s2/s0), 0).
  Matrix blocks(data.outcome_count() - 1, rhs.size());
  SetColumn(blocks, static_cast<size_t>(constant - rhs.begin()), data.LogOdds());
  return ToVector(blocks.elements());
}

// The outcome must be at least 1, because the sequential heading also names the one before it.
std::string OutcomeHeading(const ModelOptions& options, const LogitData& data, size_t outcome) {
  return IsSequential(options) ? format::Text("('Transition from ',A8,' to ',A8,' etc')",
                                              data.labels[outcome - 1], data.labels[outcome])
                               : format::Text("('Characteristics in numerator of Prob[',A8,']')",
                                              data.labels[outcome]);
}

}  // namespace rorode
