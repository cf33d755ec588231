/*
 * Prints two boxes on categorical variables, each built in a ReportLines and flushed to the
 * engine's output at the end. One pass over the positively weighted observations comes first in
 * both, tallying weight by category and refusing data whose dummies overlap. The box of shares
 * needs nothing more and hands back the category values it read. The transition table then runs
 * the effects pass once for each ordered pair of different categories, and uses the shares from
 * the first pass to average those effects into its Other row and column.
 */
#include "user_models/effects_categories.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "format/format.h"
#include "numerics/matrix.h"

namespace rorode {

// The box of #x: the share of each category in the sample, the base first; the values of the
// categories, in the order of their dummies. Refuses a variable whose dummies do not make a set of
// categories over the sample.
std::vector<int> ReportCategories(Engine& engine, const EffectsData& data,
                                  const EffectSpecification::Categories& categories,
                                  const DataColumnOf& column_of) {
  const size_t m = categories.main.size();
  Vector counts(m, 0.0);
  std::vector<int> values(m, 0);
  std::vector<bool> seen(m, false);
  double none = 0;
  double total = 0;
  const size_t source = column_of(categories.source);
  for (size_t i = 0; i < data.size(); ++i) {
    // Only positive weights count, so an observation weighted out of the sample can neither form a
    // category nor cause a refusal.
    if (data.weights[i] <= 0) continue;
    size_t in = 0;
    for (size_t k = 0; k < m; ++k) {
      const double v = data.columns[column_of(categories.main[k])][i];
      // Membership is any value farther than 1e-5 from zero, not strictly 1. A missing dummy
      // counts as not belonging, so an observation with every dummy missing ends in the Missing
      // line.
      if (data.missing.Matches(v) || std::abs(v) <= 1e-5) continue;
      ++in;
      counts[k] += data.weights[i];
      // A category's value is read from the source variable at the first observation found in it,
      // rounded to an integer; later observations don't change it.
      if (!seen[k]) values[k] = static_cast<int>(std::lround(data.columns[source][i]));
      seen[k] = true;
    }
    if (in > 1) RefuseEffects(engine, "Observation is in more than one category");
    // Observations in no category stay in the total, so the printed fractions and the Missing one
    // add to 1: weights of 30 and 50 in two categories and 20 in none give 0.3, 0.5 and 0.2.
    if (in == 0) none += data.weights[i];
    total += data.weights[i];
  }
  if (total - none < kLeastWeights) RefuseEffects(engine, "Not enough observations to form shares");
  // A category never seen has no value read from the source, only the initial 0, and no share to
  // report.
  if (std::ranges::find(seen, false) != seen.end()) {
    RefuseEffects(engine, "At least 1 category has no observations.");
  }
  const DataAreaState& area = engine.data();
  ReportLines box;
  box.AddText("");
  box.AddText(std::string(kRuleWidth, '-'));
  box.AddLine("('Simulation and partial effects based on ','categorical variable ',A8)",
              area.name(categories.source));
  box.AddText("Results computed by setting all observations to category value and");
  box.AddText("comparing to base value.");
  box.AddText("Sample proportions apply to full sample before @ settings in command");
  box.AddText(std::string(kRuleWidth, '-'));
  box.AddText("Category Dummy  Sample | Fraction  Category");
  for (size_t k = 0; k < m; ++k) {
    box.AddLine("(A10,I4,I8,F10.5,1X,2X,A8)", k == 0 ? "Base value" : "", values[k],
                static_cast<long>(std::lround(counts[k])), counts[k] / total,
                area.name(categories.main[k]));
  }
  box.AddLine("(A10,4X,I8,F10.5)", "Missing   ", static_cast<long>(std::lround(none)),
              none / total);
  if (!categories.factors.empty()) {
    box.AddText("Results include interactions of category variable with");
    constexpr size_t kNamesInLine = 6;
    // Names go six to a line: eight factors print as a line of six and a line of two.
    for (size_t first = 0; first < categories.factors.size(); first += kNamesInLine) {
      std::string names;
      for (size_t k = first; k < std::min(categories.factors.size(), first + kNamesInLine); ++k) {
        names += format::Text("(A8,1X)", area.name(categories.factors[k]));
      }
      box.AddText(names);
    }
  }
  box.AddText(std::string(kRuleWidth, '-'));
  engine.out().FlushReportLines(box);
  return values;
}

// The transition matrix of a set of group dummies: the average effect of a switch from the
// category of each row to that of each column, with the other dummies 0; "Other" averages the
// switches out of a row's category (into a column's), weighting each by its category's share.
void ReportTransitions(Engine& engine, const EffectFunction& function, EffectsPass& pass,
                       const EffectsData& data, const EffectSpecification& spec,
                       const DataColumnOf& column_of) {
  const size_t m = spec.members.size();
  // The sample shares; each observation is in one category at most.
  Vector shares(m, 0.0);
  double total = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data.weights[i] <= 0) continue;
    double in = 0;
    bool missing = false;
    for (size_t k = 0; k < m; ++k) {
      const double v = data.columns[column_of(spec.members[k])][i];
      if (data.missing.Matches(v)) {
        missing = true;
        break;
      }
      // Stricter than the box of shares: the dummies must be exactly 0 or 1, because the sum tests
      // for overlap and the values themselves multiply the weights below.
      if (v != 0 && v != 1) RefuseEffects(engine, "Transition requires a set of group dummies.");
      in += v;
    }
    // Shares are added only once all the dummies have been read, so an observation with a missing
    // one adds to no share and not to the total. One with all dummies 0 does enter the total, and
    // the shares then sum to less than 1.
    if (missing) continue;
    if (in > 1) RefuseEffects(engine, "Transition requires a set of group dummies.");
    for (size_t k = 0; k < m; ++k) {
      shares[k] += data.weights[i] * data.columns[column_of(spec.members[k])][i];
    }
    total += data.weights[i];
  }
  if (total < kLeastWeights) RefuseEffects(engine, "Insufficient observations to get APE.");
  for (double& share : shares) share /= total;

  std::vector<EffectsPass::Fixed> zeros;
  // The pass sets every member to 0 before the switch sets its own two, so an observation's actual
  // category does not matter and each one serves for every pair.
  for (const VariableId member : spec.members) zeros.push_back({pass.PlaceOf(member), 0.0});
  Matrix effects(m + 1, m + 1);
  for (size_t from = 0; from < m; ++from) {
    for (size_t to = 0; to < m; ++to) {
      if (from == to) continue;
      EffectSpecification change;
      change.type = EffectSpecification::Type::Switch;
      change.x = spec.members[to];
      change.w = spec.members[from];
      // With these columns the pass can still leave out observations whose category is missing in
      // the data, which the zeros would otherwise hide.
      change.member_columns = spec.member_columns;
      // Each result is the function with the column's dummy at 1 and the row's at 0, less the
      // reverse. No gradients or single effects are asked for, so the table carries no standard
      // errors. Four categories take 12 runs.
      const EffectsPass::Result result =
          pass.Run(change, function.parameters, zeros, std::nullopt, false, nullptr);
      if (result.weights < kLeastWeights) {
        RefuseEffects(engine, "Insufficient observations to get APE.");
      }
      effects(from, to) = result.sum / result.weights;
    }
  }
  // The share weighted averages over the other categories, of each row and of each column.
  const auto weighted = [&](auto entry, size_t except) {
    double sum = 0;
    double weights = 0;
    for (size_t k = 0; k < m; ++k) {
      if (k == except) continue;
      sum += shares[k] * entry(k);
      weights += shares[k];
    }
    return weights > 0 ? sum / weights : 0.0;
  };
  for (size_t k = 0; k < m; ++k) {
    effects(k, m) = weighted([&](size_t to) { return effects(k, to); }, k);
    effects(m, k) = weighted([&](size_t from) { return effects(from, k); }, k);
  }
  // Must follow the loop, since it averages the Other column filled there. No category has index
  // m, so none is left out.
  effects(m, m) = weighted([&](size_t from) { return effects(from, m); }, m);

  const DataAreaState& area = engine.data();
  ReportLines box;
  box.AddText(std::string(kRuleWidth, '-'));
  box.AddLine("('Partial Effects Transition Matrix for ',A8)", spec.members_name);
  box.AddText(function.title);
  box.AddLine("('There are ',I2,' categories (sample %)')", static_cast<int>(m));
  constexpr size_t kCategoriesInLine = 3;
  for (size_t first = 0; first < m; first += kCategoriesInLine) {
    std::string line = "  ";
    for (size_t k = first; k < std::min(m, first + kCategoriesInLine); ++k) {
      // The two-digit numbers, from 01, are the keys to the column headings of the table.
      line += format::Text("(I2.2,'=',A8,' (',F5.2,') ')", static_cast<int>(k + 1),
                           area.name(spec.members[k]), 100 * shares[k]);
    }
    box.AddText(line);
  }
  box.AddText("Entry = effect on outcome of switch from row category to column");
  box.AddText("Switch to Other is unspecified switch out of row category");
  box.AddText("--------+" + std::string(70, '-'));
  std::string heading = std::string(8, ' ') + "|";
  for (size_t k = 0; k < m; ++k) heading += format::Text("(5X,I2.2)", static_cast<int>(k + 1));
  box.AddText(heading + "  Other");
  box.AddText("--------+" + std::string(70, '-'));
  // Both loops run through m, the extra row and column that hold Other.
  for (size_t from = 0; from <= m; ++from) {
    std::string row =
        format::Text("(A8,'|')", from < m ? area.name(spec.members[from]) : "(Other)");
    for (size_t to = 0; to <= m; ++to) row += format::Text("(1X,F6.3)", effects(from, to));
    box.AddText(row);
  }
  box.AddText("--------+" + std::string(70, '-'));
  box.AddText("(Other) * (Other) = conditional share weighted average of all switch effects");
  box.AddText("* (Other) = conditional share weighted average of all switch effects");
  box.AddText(std::string(kRuleWidth, '-'));
  engine.out().FlushReportLines(box);
}

}  // namespace rorode
