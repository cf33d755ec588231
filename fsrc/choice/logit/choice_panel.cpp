/*
 * Reads a panel in which each individual has periods and each period has one row per choice,
 * checks it, describes it and cuts binary panels out of it. GatherChoicePanel fills the
 * ChoicePanel in a fixed order, because the choices set the rows per period, the rows bound the
 * period counts, and the outcome check needs both. The description and BinaryPanelOf then only
 * read it. Everything finds its rows by position, period times choices plus choice, so rows with
 * gaps stay in the panel and whole periods are left out only when a binary panel is made.
 */
#include "choice/logit/choice_panel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "choice/logit/panel_logit.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/gather_sample.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// A hundred is also the most that the generated names can number with two digits, from Choice00 to
// Choice99.
constexpr int kMostChoices = 100;
constexpr size_t kMostRegressors = 100;

// The text is either a number of choices or a list of their names. A number wins, and the names
// are then made up: 3 gives Choice00, Choice01 and Choice02. Empty text that yields no number
// leaves a count of 0, which is refused.
std::vector<std::string> ReadChoices(Engine& engine, const std::string& text) {
  std::vector<std::string> names;
  const std::optional<int> number = ResolveInteger(engine, text);
  if (!number && !text.empty()) names = ReadListFromCommand(engine, text);
  const int count = number.value_or(static_cast<int>(names.size()));
  if (count < 1 || count > kMostChoices) {
    Fail(engine, Message::ChoicePanelRefused,
         format::Text("('Invalid value given. Not 2-100 ;Choices =',I4)", count));
  }
  for (int j = 0; number && j < count; ++j) names.push_back(format::Text("('Choice',I2.2)", j));
  return names;
}

// Returns a position counted from 0, while the command counts from 1: with three choices, a base
// of 2 gives 1, and no base given means the last choice, 2.
std::optional<size_t> ReadBase(Engine& engine, const OptionText& text,
                               const std::vector<std::string>& choices) {
  if (choices.size() == 1) return std::nullopt;
  if (!text) return choices.size() - 1;
  // Text that is no integer becomes 0, which is out of range, so it goes on to the search by name,
  // as does a number beyond the last choice.
  const int number = ResolveInteger(engine, *text).value_or(0);
  if (number >= 1 && static_cast<size_t>(number) <= choices.size()) return number - 1;
  const auto named = std::ranges::find(choices, text->substr(0, 8), UpperCaseText);
  if (named == choices.end()) {
    Fail(engine, Message::ChoicePanelRefused,
         "Unable to translate ;Base=specification in command.");
  }
  return named - choices.begin();
}

// With a variable, the number of periods is read from the first row of each individual, and the
// loop then jumps over all its rows. With two choices, a 3 in row 0 covers six rows, so the next
// count is read from row 6.
GroupLayout ReadIndividuals(Engine& engine, const Grouping& periods, const ChoicePanel& panel) {
  if (!periods.given())
    Fail(engine, Message::ChoicePanelRefused, "FEMLOGIT needs ;Pds=number of periods.");
  const size_t n = panel.rows.size();
  const Series counter =
      periods.variable ? GatherSeries(engine, panel.rows, Term(*periods.variable)) : Series();
  std::vector<size_t> sizes;
  for (size_t first = 0; first < n; first += sizes.back() * panel.choices.size()) {
    const double size = periods.variable ? std::trunc(counter[first]) : periods.size;
    // A size of at least 1 keeps the loop moving, and the bound keeps it from passing the end, so
    // it can finish only when the sizes account for exactly n rows. Later row lookups depend on
    // that. Written as a negation, the test also refuses a count that is not a number.
    if (!(size >= 1 && size * panel.choices.size() <= n - first)) {
      Fail(engine, Message::ChoicePanelRefused,
           "Number of rows in data do not match NALT and TI) given");
    }
    sizes.push_back(static_cast<size_t>(size));
  }
  return GroupLayout::OfSizes(sizes);
}

// Truncation makes 1.4 count as chosen and 0.9 as not chosen.
bool IsChosen(const ChoicePanel& panel, size_t period, size_t choice) {
  return std::trunc(panel.rows.y()[panel.row(period, choice)]) == 1;
}

void CheckOutcomes(Engine& engine, const ChoicePanel& panel) {
  for (const double y : panel.rows.y()) {
    // The open range from -1 to 2 holds the values that truncate to 0 or 1. Missing values pass
    // here, because their periods are left out later.
    if ((y > -1 && y < 2) || engine.data().IsMissingValue(y)) continue;
    Fail(engine, Message::ChoicePanelRefused, "LHS Data for FEMLOGIT must be binary.");
  }
  // Without a base there is a single choice, and a period in which it was not chosen is valid, so
  // this check is skipped.
  for (size_t t = 0; panel.base && t < panel.individuals.observation_count(); ++t) {
    size_t chosen = 0;
    for (size_t j = 0; j < panel.choices.size(); ++j) chosen += IsChosen(panel, t, j);
    if (chosen == 1) continue;
    Fail(engine, Message::ChoicePanelRefused,
         "LHS variable must be 1 for only one alt in choice set");
  }
}

// BinaryPanelOf takes differences from the base, and a regressor with the same value for every
// choice would become a column of zeros. An income of 40 in all rows of a period, for example,
// gives 40 - 40 = 0.
void DropChoiceInvariantRegressors(Engine& engine, ChoicePanel& panel) {
  EstimationSample choice_sets = panel.rows;
  // Here the groups are the choice sets, not the individuals, so the fixed effects check looks for
  // variation between the choices of one period. Gaps are removed from this copy only.
  choice_sets.groups = GroupLayout::Balanced(choice_sets.size(), panel.choices.size());
  choice_sets = WithoutMissing(engine, choice_sets);
  // The object must live until the check has run, as it is what holds back the check's own output.
  const auto silence = engine.out().Silence();
  const std::vector<size_t> invariant =
      CheckFixedEffectsData(engine, choice_sets.x, choice_sets.groups);
  SeriesList varying;
  for (size_t k = 0; k < panel.rows.x.size(); ++k) {
    if (std::ranges::count(invariant, k) > 0) {
      panel.dropped_regressors.push_back(panel.rows.x[k].name());
    } else {
      varying.push_back(panel.rows.x[k]);
    }
  }
  panel.rows.x = std::move(varying);
}

// For each individual, the number of periods in which it made this choice.
std::vector<size_t> TimesChosen(const ChoicePanel& panel, size_t choice) {
  std::vector<size_t> times(panel.individuals.size());
  for (size_t i = 0; i < times.size(); ++i) {
    const Block periods = panel.individuals[i];
    for (size_t t = periods.begin; t < periods.end; ++t) times[i] += IsChosen(panel, t, choice);
  }
  return times;
}

ReportLines SummaryTable(const ChoicePanel& panel) {
  const GroupLayout& individuals = panel.individuals;
  ReportLines table;
  table.AddLine("(/67('-')/'Fixed Effects Multinomial Logit Model')");
  table.AddLine("('Sample contains',I7,' individuals.',7X,'MinT(i)=',I3,',  MaxT(i)=',I3)",
                individuals.size(), individuals.smallest_size(), individuals.largest_size());
  table.AddLine("('Summary of Observed Choices',13X,A8,' is the base choice'/67('-'))",
                RightJustifyText(panel.base ? panel.choices[*panel.base] : "None", 8));
  table.AddText("Choice     % of Observed   Total   Choice     % of Observed   Total");
  table.AddText("--------------------------------   --------------------------------");
  std::vector<size_t> counts;
  for (size_t j = 0; j < panel.choices.size(); ++j) {
    const std::vector<size_t> times = TimesChosen(panel, j);
    counts.push_back(std::reduce(times.begin(), times.end()));
  }
  // The floor of 1 avoids a division by zero when a lone choice was never chosen.
  const size_t total = std::max<size_t>(std::reduce(counts.begin(), counts.end()), 1);
  const auto entry = [&](size_t j) {
    return format::Text("(A8,F13.2,I11)", panel.choices[j], 100.0 * counts[j] / total, counts[j]);
  };
  for (size_t j = 0; j < counts.size(); j += 2) {
    // Choices are printed two to a line, and with an odd number the last one stands alone.
    table.AddText(j + 1 < counts.size() ? entry(j) + "   " + entry(j + 1) : entry(j));
  }
  table.AddLine("(67('-'))");
  for (const std::string& name : panel.dropped_regressors) {
    table.AddLine("('*Choice invariant variable ',A8,' has been dropped from the model.')",
                  RightJustifyText(name, 8));
  }
  return table;
}

// An individual with four periods counts as never for a choice made 0 times and as always for one
// made 4 times. The counts cover the whole panel, including periods with gaps.
ReportLines ExclusionsTable(const ChoicePanel& panel) {
  ReportLines table;
  table.AddLine("(/54('-')/'Sample Exclusions: Number of Choice Situations Dropped')");
  table.AddText("Choice--   Number never chose      Number always chose");
  table.AddText("--------   ------------------      -------------------");
  for (size_t j = 0; j < panel.choices.size(); ++j) {
    const std::vector<size_t> times = TimesChosen(panel, j);
    size_t always = 0;
    for (size_t i = 0; i < times.size(); ++i) always += times[i] == panel.individuals[i].size();
    table.AddLine("(A8,2X,A6,I7,17X,I7)", panel.choices[j], panel.base == j ? "(base)" : "",
                  std::ranges::count(times, 0), always);
  }
  table.AddText("If alt is never chosen, case not used for this choice.");
  table.AddText("If alt is always chosen, case not used for any choice.");
  table.AddLine("(54('-'))");
  return table;
}

ReportLines SumsTables(Engine& engine, const ModelOptions& options, const ChoicePanel& panel) {
  ReportLines tables;
  tables.AddText("");
  AddPanelHeading(tables, engine, options, panel.rows.y().name(), panel.individuals.size());
  for (size_t j = 0; j < panel.choices.size(); ++j) {
    tables.AddLine("('Conditioning event = the sum of',9X,A8)",
                   RightJustifyText(panel.choices[j], 8));
    AddDistributionOfSums(tables, TimesChosen(panel, j), true);
  }
  return tables;
}

}  // namespace

ChoicePanel GatherChoicePanel(Engine& engine, const ModelOptions& options) {
  ChoicePanel panel{ReadChoices(engine, options.choice->choices.value_or(""))};
  panel.base = ReadBase(engine, options.choice->base_choice, panel.choices);
  // Only the variables are copied, so the panel settings do not reach GatherSample and the sample
  // comes back as plain rows, to be grouped below.
  ModelOptions by_rows;
  by_rows.variables = options.variables;
  // A constant is the same for every choice, and a fixed effect would absorb it in any case.
  std::erase(by_rows.variables.rhs, Term(VariableId::One));
  panel.rows = GatherSample(engine, by_rows);
  panel.individuals = ReadIndividuals(engine, options.panel.periods, panel);
  CheckOutcomes(engine, panel);
  // The limit applies before any regressor is dropped for not varying.
  if (panel.rows.x.size() > kMostRegressors) {
    Fail(engine, Message::ChoicePanelRefused,
         "FEMLogit model may not have more than 100 Rhs variables");
  }
  if (panel.base) DropChoiceInvariantRegressors(engine, panel);
  return panel;
}

void DescribeChoicePanel(Engine& engine, const ModelOptions& options, const ChoicePanel& panel) {
  engine.out().FlushReportLines(SummaryTable(panel));
  engine.out().FlushReportLines(ExclusionsTable(panel));
  const size_t periods = panel.individuals.largest_size();
  // The sums are comparable between individuals only if all have the same number of periods.
  if (options.predictions.list && panel.individuals.smallest_size() == periods &&
      periods <= kMostPeriodsTabulated) {
    engine.out().FlushReportLines(SumsTables(engine, options, panel));
  }
}

// The choice must not be the base itself, or every difference would be zero. The sample has one
// observation for each period kept, and its vectors of periods, rows and base rows run in step.
BinaryPanel BinaryPanelOf(Engine& engine, const ChoicePanel& panel, size_t choice) {
  const MissingValue missing = engine.data().missing();
  const SeriesList all = Joined(panel.rows.lhs, panel.rows.x);
  std::vector<size_t> periods;
  std::vector<size_t> rows;
  std::vector<size_t> base_rows;
  std::vector<size_t> individuals;
  Vector chosen;
  for (size_t t = 0, individual = 0; t < panel.individuals.observation_count(); ++t) {
    // A gap in any row of the period rules it out, even in the row of a choice that is not being
    // compared.
    const auto has_gap = [&](const Series& x) {
      return std::ranges::any_of(x.values().subspan(panel.row(t, 0), panel.choices.size()),
                                 [&](double value) { return missing.Matches(value); });
    };
    if (std::ranges::any_of(all, has_gap)) continue;
    // With choices 0, 1 and 2, base 2 and choice 0, a period in which 1 was chosen is left out.
    if (panel.base && !IsChosen(panel, t, choice) && !IsChosen(panel, t, *panel.base)) continue;
    while (t >= panel.individuals[individual].end) ++individual;
    // Periods come in ascending order, so comparing with the last entry is enough to list each
    // individual once.
    if (individuals.empty() || individuals.back() != individual) individuals.push_back(individual);
    periods.push_back(t);
    rows.push_back(panel.row(t, choice));
    if (panel.base) base_rows.push_back(panel.row(t, *panel.base));
    chosen.push_back(IsChosen(panel, t, choice));
  }
  if (periods.empty()) Fail(engine, Message::SampleEmpty);
  EstimationSample sample = panel.rows.Select(rows);
  sample.lhs = {Series(sample.y().name(), std::move(chosen))};
  sample.groups = panel.individuals.Select(periods);
  for (size_t k = 0; panel.base && k < sample.x.size(); ++k) {
    // The base rows are positions in the whole panel, so they are gathered from the panel's own
    // series and not from the selected sample. An attribute of 7 against 5 for the base becomes 2.
    sample.x[k] = {sample.x[k].name(), sample.x[k].values() - Gather(panel.rows.x[k], base_rows)};
  }
  return {std::move(sample), std::move(individuals)};
}

}  // namespace rorode
