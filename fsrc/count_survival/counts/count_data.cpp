/*
 * Turns a gathered sample into checked data for a count model. PrepareCountData makes the counts
 * whole, picks the kind of limit from the options, gathers the limit, and then either drops rows
 * for truncation or rescales the weights for censoring. The order matters: the limits are compared
 * with whole counts, and y, x and the exposure are taken after truncation so that their rows
 * agree. Input that cannot be used ends the command through Fail.
 */
#include "count_survival/counts/count_data.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/options/count_options.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "format/format.h"
#include "numerics/cross_products.h"
#include "numerics/lanes.h"

namespace rorode {
namespace {

using enum CountLimit;

// The blocks run in parallel, so f must not change shared state. The result keeps the name of the
// series, which LimitNote and the exposure note print.
template <class Function>
Series Transformed(const Series& series, const Function& f) {
  Vector values(series.size());
  ParallelBlocks(values.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) values[i] = f(series[i]);
  });
  return {series.name(), std::move(values)};
}

// A value up to 0.001 above a whole number is floored: 3.0004 becomes 3. One just below is not
// rounded up: 2.9996 has a fraction of 0.9996 and ends the command.
Series WholeCounts(Engine& engine, const Series& y) {
  constexpr double kLargestFraction = 0.001;
  // Up to 2^53 a double holds every whole number exactly.
  constexpr double kLargestCount = 0x1p53;
  struct Fractions {
    bool too_large = false;
    bool all_zero = true;
    void operator+=(const Fractions& other) {
      too_large |= other.too_large;
      all_zero &= other.all_zero;
    }
  };
  const Fractions fractions = ParallelSum(
      y.size(), Fractions{},
      [&](Block block, Fractions& part) {
        for (const double count : RowsOf(y, block)) {
          // A NaN fails both comparisons and gets the fraction 1, so it is rejected. The test also
          // keeps the cast to int64_t within range.
          const bool in_range = count >= 0 && count <= kLargestCount;
          const double fraction =
              in_range ? count - static_cast<double>(static_cast<int64_t>(count)) : 1;
          part.too_large |= fraction > kLargestFraction;
          part.all_zero &= fraction == 0;
        }
      },
      kCheapGrain);
  if (fractions.too_large) {
    Fail(engine, Message::CountNotANonnegativeInteger, ExitStatus::NotComputable);
  }
  return fractions.all_zero ? y : Transformed(y, [](double count) { return std::floor(count); });
}

// The order of the tests sets the precedence: a hurdle ignores limits, and a second left-hand
// variable is taken as the censoring indicator even where limit values are given.
CountLimit LimitKind(Engine& engine, const ModelOptions& options) {
  const LimitOptions& limits = options.limits;
  if (options.count->hurdle) return None;
  if (options.variables.lhs.size() > 1) return CensoredByIndicator;
  if (limits.values.empty()) {
    if (limits.truncation) Fail(engine, Message::CountNoTruncationLimit);
    return None;
  }
  if (limits.truncation) return limits.upper ? TruncatedAbove : TruncatedBelow;
  return options.count->limit_is_maximum ? CensoredBelow : CensoredAbove;
}

// The whole numbers that make the same cut.
Series WholeLimits(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                   CountLimit kind) {
  const Series limit = GatherLimit(engine, sample, options.limits.values.front());
  // Checked before rounding. Truncation from below may have the limit 0, which keeps the positive
  // counts; the other kinds need at least 1.
  if (std::ranges::min(limit) < (kind == TruncatedBelow ? 0 : 1)) {
    Fail(engine, Message::CountBadCensoringLimit);
  }
  const bool above = kind == CensoredAbove || kind == TruncatedAbove;
  // For whole y, y < 3.5 is the same as y < 4, and y > 3.5 the same as y > 3.
  return Transformed(limit, [=](double l) { return above ? std::ceil(l) : std::floor(l); });
}

// Both comparisons are strict, so a count equal to its limit is dropped.
void Truncate(Engine& engine, EstimationSample& sample, CountModel& model) {
  const std::vector<size_t> seen = sample.Where([&](size_t i) {
    return model.limit_kind == TruncatedAbove ? sample.y()[i] < model.limit[i]
                                              : sample.y()[i] > model.limit[i];
  });
  if (seen.empty()) Fail(engine, Message::SampleEmpty);
  sample = sample.Select(seen);
  // Cut by the same rows as the sample, so that limit[i] still belongs to y()[i].
  model.limit = Select(model.limit, seen);
}

// The weights of the uncensored observations are made to average 1.
void WeighUncensored(Engine& engine, EstimationSample& sample, const CountModel& model) {
  const std::vector<size_t> exact =
      sample.Where([&](size_t i) { return !model.IsCensored(model.CaseOf(i)); });
  // With 3 regressors, at least 5 uncensored observations are needed.
  if (exact.size() <= sample.x.size() + 1) Fail(engine, Message::InsufficientDegreesOfFreedom);
  if (!sample.weighted()) return;
  const double mean = Sum(Select(sample.weights, exact)) / static_cast<double>(exact.size());
  // The censored rows are divided by the same mean. Uncensored weights of 2 and 4 average 3 and
  // become 2/3 and 4/3.
  if (mean > 0) sample.weights = Series(sample.weights.name(), sample.weights.values() / mean);
}

std::string LimitNote(const CountModel& model) {
  const CountLimit kind = model.limit_kind;
  if (kind == CensoredByIndicator) {
    return format::Text("('Censored  Data: Indicator = ',A8)", model.indicator.name());
  }
  const bool truncated = kind == TruncatedAbove || kind == TruncatedBelow;
  const std::string side = kind == CensoredAbove || kind == TruncatedAbove ? "RIGHT" : "LEFT ";
  const std::string start =
      side + (truncated ? " Truncated data, at Y =" : " Censored  Data: Threshold =");
  if (!model.limit.name().empty()) return start + " " + model.limit.name();
  // Truncation from above keeps y < limit, so the note shows the largest count that can remain: 9
  // for a limit of 10. A limit without a name is shown by its first row.
  const double shown = model.limit[0] - (kind == TruncatedAbove ? 1 : 0);
  return start + format::FormatToFit(shown, shown < 1000 ? 4 : 10, 0);
}

}  // namespace

void CheckExposurePositive(Engine& engine, const ModelOptions& options,
                           const EstimationSample& sample) {
  if (!options.count->exposure) return;
  const Series exposure = GatherSeries(engine, sample, *options.count->exposure);
  for (size_t i = 0; i < exposure.size(); ++i) {
    // Written as a test for positive values so that a NaN is reported too.
    if (exposure[i] > 0) continue;
    Fail(engine, Message::CountDataUnusable,
         format::Text("('Exposure var:',A8,'=',F10.3,' at row,obs=',2I6)", exposure.name(),
                      exposure[i], sample.rows[i] + 1, i + 1));
  }
}

CountData PrepareCountData(Engine& engine, const ModelOptions& options, EstimationSample sample) {
  sample.lhs.front() = WholeCounts(engine, sample.y());
  const CountLimit kind = LimitKind(engine, options);
  CountData data{.poisson = {.limit_kind = kind}};
  CountModel& model = data.poisson;
  if (kind == CensoredByIndicator) {
    model.indicator = sample.lhs[1];
  } else if (kind != None) {
    model.limit = WholeLimits(engine, options, sample, kind);
  }
  const bool truncated = kind == TruncatedAbove || kind == TruncatedBelow;
  if (truncated) Truncate(engine, sample, model);
  model.y = sample.y();
  model.x = sample.x;
  // Truncation leaves no censored rows, so those weights stay as they are.
  if (kind != None && !truncated) WeighUncensored(engine, sample, model);
  if (kind != None) data.notes.push_back(LimitNote(model));

  if (options.count->exposure) {
    data.exposure = GatherSeries(engine, sample, *options.count->exposure);
    model.log_exposure = Transformed(data.exposure, [](double e) { return Log(e); });
    data.notes.push_back(
        format::Text("('Exposure variable for count data = ',A8)", data.exposure.name()));
  }
  // Moved last, because the steps above still read the sample.
  data.sample = std::move(sample);
  return data;
}

void RequireZeros(Engine& engine, const Series& y) {
  // WholeCounts has ruled out negative values, so a minimum other than 0 means that there are no
  // zeros.
  if (std::ranges::min(y) == 0) return;
  Fail(engine, Message::CountDataUnusable,
       "A hurdle or ZIP model needs zeros in the LHS variable.");
}

// EffectsTable recognizes a constant by this name and gives it no row.
Series ConstantSeries(size_t observations) { return {"ONE", Vector(observations, 1.0)}; }

}  // namespace rorode
