#include "common/incomplete_observations.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/sample.h"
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

// The values that hold the code, counted on all cores: in most columns there are none, and the
// rows need not be looked at again.
size_t CountMissing(VectorView values, MissingValue code) {
  return ParallelSum(
      values.size(), size_t{0},
      [&](Block rows, size_t& count) {
        for (size_t i = rows.begin; i < rows.end; ++i) count += code.Matches(values[i]);
      },
      kCheapGrain);
}

struct Completeness {
  std::vector<MissingCount> counts;
  std::vector<bool> complete;  // By place in the current sample.
  size_t remaining = 0;
};

Completeness FindCompleteObservations(Engine& engine, const TermList& terms) {
  const MissingValue code = engine.data().missing();
  Completeness found{.counts = DistinctTerms(terms),
                     .complete = std::vector<bool>(engine.sample().size(), true),
                     .remaining = engine.sample().size()};
  for (auto& [term, missing] : found.counts) {
    const SharedColumn values = GatherTerm(engine, term);
    missing = CountMissing(values, code);
    if (missing == 0) continue;
    for (size_t i = 0; i < values.size(); ++i) {
      if (!code.Matches(values[i])) continue;
      if (found.complete[i]) --found.remaining;
      found.complete[i] = false;
    }
  }
  return found;
}

}  // namespace

size_t CountIncompleteObservations(Engine& engine, const TermList& terms) {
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

}  // namespace rorode
