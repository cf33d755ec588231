// What the gathering of a choice sample tells the user: the attributes that individuals ignored,
// the situations that were skipped and why, and the check of ranks and best-worst codes.
#include "tarnex/choice_sample.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "format/format.h"
#include "tarnex/choice_messages.h"

namespace rorode {

void ReportIgnoredAttributes(Engine& engine, const UtilitySpecification& utilities,
                             const ChoiceSample& sample) {
  // With no ignored attribute the box is left out altogether.
  if (std::ranges::all_of(sample.ignored, [](size_t n) { return n == 0; })) return;
  Output& out = engine.out();
  const std::string rule = "+-----------------------------------------------------+";
  out.WriteOutputLine(rule);
  out.WriteOutputLine("| Data Contain Values -888 indicating attributes that |");
  out.WriteOutputLine("| were ignored by some individuals in making choices  |");
  out.WriteOutputLine("| Coefficients listed multiply these attributes:      |");
  out.WriteOutputLine("| Coefficient label.  Number of individuals found     |");
  for (size_t k = 0; k < sample.ignored.size(); ++k) {
    // The counts run parallel to the coefficients of the utilities, so k must index both.
    // Coefficients with a count of 0 get no line.
    if (sample.ignored[k] == 0) continue;
    out.Line("('|     ',A8,13X,I7,20X,'|')", utilities.coefficients[k].label, sample.ignored[k]);
  }
  out.WriteOutputLine(rule);
}

// Prints up to two parts: the list of ;CheckData and the warning box. LayOutUnits also calls it
// just before it ends the command for want of a usable situation, so it must work on a sample
// whose layout is not yet filled.
void ReportSkippedSituations(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample) {
  Output& out = engine.out();
  const bool listing = options.discrete_choice->check_data;
  if (listing) {
    for (const std::string_view line :
         {"+----------------------------------------------------------+",
          "| Inspecting the data set before estimation.               |",
          "| These errors mark observations which will be skipped.    |",
          "| Row Individual = 1st row then group number of data block |",
          "+----------------------------------------------------------+"}) {
      out.WriteOutputLine(line);
    }
    for (const SkippedSituation& skipped : sample.skipped) {
      out.Line("(I5,I7,2X,A)", skipped.row, skipped.number, SkipReasonText(skipped.reason));
    }
    if (sample.skipped.empty()) out.WriteOutputLine("No bad observations were found in the sample");
    out.WriteOutputLine("");
  }
  const bool all_bad = sample.used() == 0;
  // With 3 of 100 situations skipped, ;CheckData prints the list alone and a run without it prints
  // the warning alone. With all 100 skipped, ;CheckData prints both, because the warning box
  // carries the fatal error.
  if (sample.skipped.empty() || (listing && !all_bad)) return;
  out.WriteOutputLine("");
  out.WriteOutputLine("+------------------------------------------------------+");
  out.WriteOutputLine("|WARNING:   Bad observations were found in the sample. |");
  out.Line("('|Found',I4,' bad observations among',I8,' individuals. |')", sample.skipped.size(),
           sample.situation_count);
  // The hint would be pointless to a user who has just been given the list.
  if (!listing) out.WriteOutputLine("|You can use ;CheckData to get a list of these points. |");
  if (all_bad) {
    out.WriteOutputLine("|!!!!! Error. All observations were flagged as bad. It |");
    out.WriteOutputLine("|is not possible to continue with estimation. There is |");
    out.WriteOutputLine("|a fatal error in this data setup. Repeat the model    |");
    out.WriteOutputLine("|command with ;CheckData to see what the problem is.   |");
  }
  out.WriteOutputLine("+------------------------------------------------------+");
  out.WriteOutputLine("");
}

// The responses hold one kind at a time, so at most one of the two checks runs; choices, counts
// and shares pass without a test. The first situation at fault ends the command.
void CheckRanks(Engine& engine, const ChoiceSample& sample) {
  const ChoiceLayout& layout = sample.data.layout;
  const auto alternatives = static_cast<double>(layout.alternative_count);
  if (const auto* ranks = std::get_if<Ranks>(&sample.data.responses)) {
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      double largest = 0;
      for (size_t r = rows.begin; r < rows.end; ++r) {
        const double rank = ranks->ranks[r];
        // The upper limit is the size of the whole choice set, even in a situation with fewer
        // rows: with 5 alternatives in the set, a rank of 5 passes among 3 rows.
        if (rank <= 0 || rank > alternatives) {
          Fail(engine, Message::ChoiceBadRanks,
               format::Text(
                   "('CLOGIT w/ RANKS or B/W. Obs=',I6,'. Alt=',I2,'. Bad rank given =',I4)", s + 1,
                   layout.alternative[r] + 1, static_cast<int>(rank)));
        }
        largest = std::max(largest, rank);
      }
      // Needs the largest rank of the whole situation, hence a second pass. Each pair is compared
      // once, and a tie is accepted only at the largest rank: 1, 2, 3, 3 passes, while 1, 1, 2
      // fails on its first two.
      for (size_t r = rows.begin; r < rows.end; ++r) {
        for (size_t q = rows.begin; q < r; ++q) {
          if (ranks->ranks[q] == ranks->ranks[r] && ranks->ranks[r] < largest) {
            Fail(
                engine, Message::ChoiceBadRanks,
                format::Text("('CLOGIT with Ranks. Obs=',I6,'Tied ranks are not lowest.')", s + 1));
          }
        }
      }
    }
  }
  if (const auto* best_worst = std::get_if<BestWorst>(&sample.data.responses)) {
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      Vector codes;
      for (size_t r = rows.begin; r < rows.end; ++r) {
        // Zeros mark alternatives that are neither best nor worst, so only the marked ones are
        // collected.
        if (best_worst->codes[r] != 0) codes.push_back(best_worst->codes[r]);
      }
      std::ranges::sort(codes);
      // Sorting has put the smaller code first, so the order of the rows doesn't matter: 3, 0, 1
      // becomes 1, 3 and passes. Codes 1, 1 fail on the second and 2, 2 on the first. The count is
      // tested first, which keeps the two indexes within the vector.
      if (codes.size() != 2 || codes[0] != 1 || codes[1] < 2) {
        Fail(engine, Message::ChoiceBadRanks,
             format::Text("('i=',I5,': B/W data must be 1 for B, 2+ for W and else 0.')", s + 1));
      }
    }
  }
}

}  // namespace rorode
