/*
 * Cross-tabulates two eligibility codes against two participation codes and ends the command when
 * the data break the rule that participation needs eligibility. CheckEligibility has Count sort
 * the observations into a Frequencies table, prints that table through FrequencyBox, and then adds
 * up the faults. Printing comes before the failure, so the counts that explain it are already on
 * the page.
 */
#include "choice/bivariate/eligibility.h"

#include <array>
#include <cmath>
#include <optional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"

namespace rorode {
namespace {

// A cell is numbered by its codes as binary digits, and a pair of codes likewise.
constexpr size_t kPairs = 4;

struct Frequencies {
  std::array<size_t, 2> miscoded_eligibility{};
  std::array<std::array<size_t, 2>, kPairs> miscoded_choice{};  // By the pair (e1, e2).
  std::array<std::array<size_t, kPairs>, kPairs> cells{};       // By (e1, e2) and (dA, dB).
};

// Participation may not have a bit that eligibility lacks. With e = 2, the pair (1,0), d = 2
// passes because 2 & ~2 is 0, while d = 1 gives 1 & ~2 = 1 and is impossible.
bool IsPossible(size_t eligibility, size_t choice) { return (choice & ~eligibility) == 0; }

// Nothing if a code is not 0 or 1, which is then counted.
std::optional<size_t> ReadPair(std::array<double, 2> codes, std::array<size_t, 2>& miscoded) {
  std::optional<size_t> pair = 0;
  for (const size_t m : {0, 1}) {
    // Rounding accepts 0.9 as 1. A NaN equals neither code and is counted as miscoded.
    const double code = std::round(codes[m]);
    if (code != 0 && code != 1) {
      ++miscoded[m];
      // The loop goes on after a miscode, so that the second code is still checked and counted.
      pair.reset();
    } else if (pair) {
      pair = 2 * *pair + (code == 1);
    }
  }
  return pair;
}

Frequencies Count(const SeriesList& codes) {
  Frequencies counts;
  for (size_t i = 0; i < codes.front().size(); ++i) {
    const auto eligibility = ReadPair({codes[0][i], codes[1][i]}, counts.miscoded_eligibility);
    // Without an eligibility pair there is no row of the table under which the choices could be
    // counted.
    if (!eligibility) continue;
    const auto choice = ReadPair({codes[2][i], codes[3][i]}, counts.miscoded_choice[*eligibility]);
    if (choice) ++counts.cells[*eligibility][*choice];
  }
  return counts;
}

ReportLines FrequencyBox(const std::vector<std::string>& names, const Frequencies& counts) {
  ReportLines box = ReportLines::StartFramedBox(7, 66);
  box.AddText("Bivariate Probit Sample Selection Model");
  box.AddText("Two level selection on eligibility and choice.");
  box.AddText("Frequencies for eligibility and participation:");
  box.AddLine("('Eligibility  ',A8,2X,A8,'  Miscoded  ',A8,2X,A8)", names[0], names[1], names[2],
              names[3]);
  for (size_t e = 0; e < kPairs; ++e) {
    box.AddLine("(I17,I11,I20,I10)", e / 2, e % 2, counts.miscoded_choice[e][0],
                counts.miscoded_choice[e][1]);
  }
  box.AddLine("('Miscoded',I9,I11)", counts.miscoded_eligibility[0],
              counts.miscoded_eligibility[1]);
  box.AddText("Frequency Counts for correctly coded program participation");
  box.AddLine("(11X,4(2X,A8),5X,'Count')", names[0], names[1], names[2], names[3]);
  for (size_t e = 0; e < kPairs; ++e) {
    for (size_t d = 0; d < kPairs; ++d) {
      if (!IsPossible(e, d)) continue;
      box.AddLine("(8X,4I10,I13)", e / 2, e % 2, d / 2, d % 2, counts.cells[e][d]);
    }
  }
  box.AddBoxRule();
  return box;
}

}  // namespace

void CheckEligibility(Engine& engine, const SeriesList& codes) {
  const Frequencies counts = Count(codes);
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(FrequencyBox(NamesOf(codes), counts));
  // Miscoded choices are shown in the box but do not count as faults here.
  size_t faults = counts.miscoded_eligibility[0] + counts.miscoded_eligibility[1];
  for (size_t e = 0; e < kPairs; ++e) {
    for (size_t d = 0; d < kPairs; ++d) faults += IsPossible(e, d) ? 0 : counts.cells[e][d];
  }
  if (faults > 0) Fail(engine, Message::SelectionDataMiscoded);
}

}  // namespace rorode
