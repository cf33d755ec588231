#include "common/incomplete_observations.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/prepared_moments.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/text.h"
#include "numerics/blockwise_sum.h"
#include "numerics/cross_products.h"
#include "numerics/lanes.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

struct MissingCount {
  Term term;
  size_t missing = 0;
};

std::vector<MissingCount> DistinctTerms(const TermList& terms) {
  std::vector<MissingCount> distinct;
  for (Term term : terms) {
    // A group mean is taken over the observations that remain, so it is its variable that counts.
    if (term.kind == Term::Kind::GroupMean) term = term.variable;
    const auto same = [&](const MissingCount& seen) { return seen.term == term; };
    if (!term.is_one() && std::ranges::none_of(distinct, same)) distinct.push_back({term});
  }
  return distinct;
}

void ReportEmptySample(Engine& engine, const std::vector<MissingCount>& counts) {
  constexpr size_t kWidth = 60;
  Output& out = engine.out();
  out.Rule(kWidth, '*');
  out.WriteOutputLine("Missing values have reduced the sample to zero observations!");
  out.WriteOutputLine("Listwise deletions have collecively eliminated all observs. ");
  out.WriteOutputLine("The active sample will be restored to its previous setting. ");
  out.WriteOutputLine("Variable   Missing Obs.  Valid Obs.");
  for (const auto& [term, missing] : counts) {
    if (missing == 0) continue;
    out.Line("(A8,I11,I13)", TermName(engine.data(), term), missing,
             engine.sample().size() - missing);
  }
  out.Rule(kWidth, '*');
}

// The values of each column that hold the code and the rows that they leave incomplete, found in
// one pass on all cores: in most columns there are none, and their rows need no second look.
struct MissingInColumns {
  std::vector<size_t> counts;
  size_t newly_incomplete = 0;  // Rows that no earlier column had left incomplete.

  void operator+=(const MissingInColumns& other) {
    for (size_t j = 0; j < counts.size(); ++j) counts[j] += other.counts[j];
    newly_incomplete += other.newly_incomplete;
  }
};

// The values that MissingValue::Matches, four at a time: |value - code| < 1e-6.
RORODE_WIDE_VECTORS size_t CountMatches(VectorView values, MissingValue code) {
  constexpr double kReach = 1e-6;
  using Mask = decltype(Lanes{} < Lanes{});
  Mask matches{};
  size_t i = 0;
  for (; i + kLanes <= values.size(); i += kLanes) {
    const Lanes distance = LanesAt(values.data() + i) - code.code;
    matches -= (distance < kReach) & (distance > -kReach);  // each true is -1
  }
  size_t count = 0;
  for (size_t lane = 0; lane < kLanes; ++lane) count += matches[lane];
  for (; i < values.size(); ++i) count += code.Matches(values[i]);
  return count;
}

// Clears in `complete` (by place in the sample) the rows in which a column holds the code.
MissingInColumns MarkMissing(std::span<const SharedColumn> columns, MissingValue code,
                             std::span<unsigned char> complete) {
  return ParallelSum(
      complete.size(), MissingInColumns{std::vector<size_t>(columns.size())},
      [&](Block block, MissingInColumns& sum) {
        for (size_t j = 0; j < columns.size(); ++j) {
          const VectorView values = columns[j];
          const size_t end = std::min(block.end, values.size());
          if (block.begin >= end) continue;
          const size_t count = CountMatches(values.subspan(block.begin, end - block.begin), code);
          sum.counts[j] += count;
          if (count == 0) continue;
          for (size_t i = block.begin; i < end; ++i) {
            if (!code.Matches(values[i]) || !complete[i]) continue;
            complete[i] = false;
            ++sum.newly_incomplete;
          }
        }
      },
      kCheapGrain);
}

struct Completeness {
  std::vector<MissingCount> counts;
  std::vector<unsigned char> complete;  // By place in the current sample.
  size_t remaining = 0;
};

Completeness FindCompleteObservations(Engine& engine, const TermList& terms) {
  // Terms that are computed take room of their own while they are looked at.
  constexpr size_t kTermsAtOnce = 16;
  const MissingValue code = engine.data().missing();
  const size_t rows = engine.sample().size();
  Completeness found{.counts = DistinctTerms(terms),
                     .complete = std::vector<unsigned char>(rows, true),
                     .remaining = rows};
  for (size_t first = 0; first < found.counts.size(); first += kTermsAtOnce) {
    const std::span<MissingCount> group =
        std::span(found.counts).subspan(first, std::min(kTermsAtOnce, found.counts.size() - first));
    std::vector<SharedColumn> columns;
    for (const MissingCount& term : group) columns.push_back(GatherTerm(engine, term.term));
    const MissingInColumns missing = MarkMissing(columns, code, found.complete);
    for (size_t j = 0; j < group.size(); ++j) group[j].missing = missing.counts[j];
    found.remaining -= missing.newly_incomplete;
  }
  return found;
}

// The place of each term among those of the regression, if they are all there and the
// regression's columns are the data's own, which its fit gathers again without a copy.
std::optional<std::vector<size_t>> PlacesInRegression(Engine& engine,
                                                      const std::vector<MissingCount>& terms,
                                                      const TermList& regression) {
  const Sample& sample = engine.sample();
  if (regression.empty() || sample.empty() || !sample.is_range()) return std::nullopt;
  if (!std::ranges::all_of(regression, &Term::is_variable)) return std::nullopt;
  std::vector<size_t> places;
  for (const MissingCount& term : terms) {
    const auto place = std::ranges::find(regression, term.term);
    if (place == regression.end()) return std::nullopt;
    places.push_back(static_cast<size_t>(place - regression.begin()));
  }
  return places;
}

// The rows in which the columns at `places` among the regression's hold the code, counted in the
// pass that forms the regression's moments and the sum of its y, which are kept for its fit.
size_t CountInRegression(Engine& engine, std::span<const size_t> places,
                         const TermList& regression) {
  const MissingValue code = engine.data().missing();
  std::vector<SharedColumn> columns = GatherTerms(engine, regression);
  std::vector<VectorView> looked_at;
  for (const size_t j : places) looked_at.push_back(columns[j]);
  std::atomic<size_t> incomplete = 0;
  const VectorView y = columns.back();
  BlockwiseSum y_sum(y.size());
  const auto look = [&](Block rows) {
    y_sum.Add(rows, y.data() + rows.begin);
    const auto holds_code = [&](VectorView column) {
      return CountMatches(RowsOf(column, rows), code) > 0;
    };
    if (std::ranges::none_of(looked_at, holds_code)) return;
    size_t count = 0;
    for (size_t i = rows.begin; i < rows.end; ++i) {
      count += std::ranges::any_of(looked_at, [&](VectorView x) { return code.Matches(x[i]); });
    }
    incomplete += count;
  };
  const std::vector<VectorView> views(columns.begin(), columns.end());
  // The constant's column holds 1 in every row, and is not read.
  const auto one = std::ranges::find_if(regression, &Term::is_one);
  const std::optional<size_t> ones =
      one == regression.end() ? std::nullopt
                              : std::optional(static_cast<size_t>(one - regression.begin()));
  CentredMoments moments = ComputeCentredMoments(views, {}, look, ones);
  engine.table<PreparedMoments>().Keep(std::move(columns), {std::move(moments), y_sum.Total()});
  return incomplete;
}

}  // namespace

size_t CountIncompleteObservations(Engine& engine, const TermList& terms,
                                   const TermList& regression) {
  if (const auto places = PlacesInRegression(engine, DistinctTerms(terms), regression)) {
    return CountInRegression(engine, *places, regression);
  }
  return engine.sample().size() - FindCompleteObservations(engine, terms).remaining;
}

void DeleteIncompleteObservations(Engine& engine, const TermList& terms) {
  Sample& sample = engine.sample();
  const auto [counts, complete, remaining] = FindCompleteObservations(engine, terms);
  if (remaining == sample.size()) return;
  if (remaining == 0) {
    ReportEmptySample(engine, counts);
    AbandonCommand();
  }
  sample = sample.Keeping(complete);
}

void WarnOfMissingValuesTakenAsData(Engine& engine, size_t incomplete) {
  if (incomplete == 0 || engine.run().IsReplicatePass()) return;
  ReportWarning(engine, Message::MissingTakenAsData,
                std::to_string(incomplete) + " observations hold the missing value code " +
                    FormatValueText(engine.data().missing().code) + ".");
  engine.out().WriteOutputLine(
      "They are used as data. SKIP leaves incomplete observations out of models.");
}

}  // namespace rorode
