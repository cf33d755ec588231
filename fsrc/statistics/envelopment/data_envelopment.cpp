/*
 * Scores each unit against the best practice of its own period, and in a panel adds the Malmquist
 * index between successive periods. The units are gathered and checked first, then one technology
 * is built per period and its members are measured, which fills scores indexed by position in the
 * sample. The technologies are kept, because the index holds units against the frontier of the
 * neighbouring period too. All this relies on a sample in which the periods of a unit follow one
 * another, so that observation i belongs to period i modulo the number of periods.
 */
#include "statistics/envelopment/data_envelopment.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "statistics/descriptive/summaries.h"
#include "statistics/envelopment/technology.h"

namespace rorode {
namespace {

// The efficiency of each observation among those of its own period.
struct Scores {
  // Scores start undefined, so a unit that cannot be measured stays recognizable. Output is copied
  // from input, which must therefore be declared first.
  explicit Scores(size_t count) : input(count, kUndefined), output(input), peers(count) {}

  Vector input;
  Vector output;
  std::vector<std::vector<Peer>> peers;
};

double ValueOf(const std::optional<Efficiency>& efficiency) {
  return efficiency ? efficiency->value : kUndefined;
}

// The options are taken by value, so erasing the constant from the inputs leaves the caller's
// options alone.
EstimationSample GatherUnits(Engine& engine, ModelOptions options) {
  std::erase_if(options.variables.rhs, [](const Term& term) { return term.is_one(); });
  if (options.variables.rhs.empty()) FailToDescribe(engine, "DEA needs inputs other than ONE.");
  const EstimationSample all = GatherDescribed(engine, options);
  const EstimationSample sample = WithoutMissing(engine, all);
  // One dropped observation would shift all later ones, and i % period_count would no longer give
  // their period.
  if (options.panel.periods.given() && sample.size() < all.size()) {
    FailToDescribe(engine, "The Malmquist index needs a panel without missing values.");
  }
  for (const Series& quantity : Joined(sample.lhs, sample.x)) {
    if (std::ranges::min(quantity) < 0) {
      FailToDescribe(engine,
                     "DEA needs quantities, but " + quantity.name() + " has negative values.");
    }
  }
  return sample;
}

// Without a panel there is one period that holds the whole sample. Groups of 5, 5 and 5 give 5,
// while groups of 5 and 4 fail, since the modulo needs equal lengths.
size_t PeriodCount(Engine& engine, const ModelOptions& options) {
  if (!options.panel.periods.given()) return 1;
  const auto [fewest, most] = std::ranges::minmax(PanelGroupSizes(engine, options.panel.periods));
  if (fewest != most) FailToDescribe(engine, "The Malmquist index needs a balanced panel.");
  return most;
}

Technology Envelop(Engine& engine, const EstimationSample& sample,
                   const std::vector<size_t>& members, ReturnsToScale returns, Scores& scores) {
  // The margin keeps units that fall short of 1 only by the solver's rounding, as they may help to
  // span the frontier.
  constexpr double kClearlyInside = 1 - 1e-6;
  Technology technology(sample, members, returns);
  for (const size_t i : members) {
    engine.run().ThrowIfStopped();
    const std::optional<Efficiency> by_input = technology.Measure(i, Orientation::Input);
    scores.input[i] = ValueOf(by_input);
    scores.output[i] = ValueOf(technology.Measure(i, Orientation::Output));
    if (by_input) scores.peers[i] = by_input->peers;
    // A unit is dropped only after both of its measures are taken. An undefined score compares
    // false, so its unit stays. The technology erases from its own copy of the members, which
    // leaves this loop undisturbed.
    if (scores.input[i] < kClearlyInside) technology.Drop(i);
  }
  return technology;
}

// Fare, Grosskopf, Norris and Zhang (1994), by output: the index and its two factors, the change in
// efficiency and the shift of the frontier. The first period has none.
SeriesList MalmquistIndexes(Engine& engine, const std::vector<Technology>& periods,
                            const Vector& own) {
  Vector index(own.size(), kUndefined);
  Vector catching_up = index;
  Vector shift = index;
  for (size_t i = 0; i < own.size(); ++i) {
    const size_t t = i % periods.size();
    if (t == 0) continue;
    engine.run().ThrowIfStopped();
    // Observation i - 1 is the same unit one period earlier. Each of the two crossed measures
    // holds a unit against the frontier of the other period, so it can exceed 1.
    const double against_earlier = ValueOf(periods[t - 1].Measure(i, Orientation::Output));
    const double against_later = ValueOf(periods[t].Measure(i - 1, Orientation::Output));
    catching_up[i] = own[i] / own[i - 1];
    // The index is the geometric mean of the change seen from either frontier. With own scores of
    // 0.8 and then 0.9, 1.2 against the earlier frontier and 0.75 against the later, catching up
    // is 1.125, the shift about 1.193 and the index sqrt(1.5 * 1.2), about 1.342.
    shift[i] = std::sqrt(against_earlier / against_later / catching_up[i]);
    index[i] = catching_up[i] * shift[i];
  }
  return {{"MALMQIST", index}, {"EFFCHNGE", catching_up}, {"TECHCHNG", shift}};
}

std::string Title(ReturnsToScale returns) {
  // The enumerator's value is the index, so the names must keep the order of ReturnsToScale.
  constexpr std::string_view kNames[] = {"variable", "constant", "nonincreasing", "nondecreasing"};
  return "Data Envelopment Analysis with " + std::string(kNames[static_cast<size_t>(returns)]) +
         " returns to scale";
}

void PrintSummary(Engine& engine, const SeriesList& measures, std::string_view title) {
  TextTable table = MomentsTable("Measure");
  for (const Series& measure : measures) {
    // No weights are passed, so unknown scores can be erased without keeping a second vector in
    // step.
    ValidValues known(measure, {}, engine.data().missing());
    const size_t unknown =
        std::erase_if(known.values, [](double value) { return std::isnan(value); });
    Moments moments = MomentsOf(known);
    // MomentsOf sees only the values that are left, so the number of units without a score has to
    // be put in afterwards.
    moments.missing = unknown;
    table.AddRow(measure.name(), MomentsRow(moments));
  }
  table.Print(engine, title);
  engine.out().WriteOutputLine(
      "DEAEFF_I is the efficiency in inputs, and DEAEFF_O that in outputs.");
}

void ListMeasures(Engine& engine, const EstimationSample& sample, const SeriesList& measures) {
  TextTable table("Row", NamesOf(measures));
  for (size_t i = 0; i < sample.size(); ++i) {
    table.AddFigures(std::to_string(sample.rows[i] + 1), ObservationOf(measures, i));
  }
  table.Print(engine, "Efficiency of each observation");
}

void ListPeers(Engine& engine, const EstimationSample& sample, const Scores& scores) {
  engine.out().Line("(/'     Row|Peers by input, with their weights')");
  for (size_t i = 0; i < sample.size(); ++i) {
    std::string peers;
    for (const Peer& peer : scores.peers[i]) {
      // A peer is held as a position in the sample, and is translated here to the same one-based
      // row number that the first column shows.
      peers += ' ' + std::to_string(sample.rows[peer.observation] + 1) + " (" +
               Figure(peer.weight, 4) + ')';
    }
    engine.out().Line("(I8,'|',A)", sample.rows[i] + 1, peers);
  }
}

}  // namespace

void EstimateDataEnvelopment(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "DEA",
                       "LHS RHS RH1 ALG DEA CRS NRS NIS NDS PDS PAN LIS PEE EFF");
  const FrontierOptions& asked = *options.frontier;
  const EstimationSample sample = GatherUnits(engine, options);
  const size_t period_count = PeriodCount(engine, options);
  Scores scores(sample.size());
  std::vector<Technology> periods;
  for (size_t t = 0; t < period_count; ++t) {
    // With 3 periods, the observations 0, 3, 6 and so on form the first.
    const auto members = sample.Where([&](size_t i) { return i % period_count == t; });
    periods.push_back(Envelop(engine, sample, members, asked.returns, scores));
  }
  SeriesList measures{{"DEAEFF_I", scores.input}, {"DEAEFF_O", scores.output}};
  if (period_count > 1)
    measures = Joined(measures, MalmquistIndexes(engine, periods, scores.output));

  engine.out().WriteResultsPageHeader();
  PrintSummary(engine, measures, options.output.title.value_or(Title(asked.returns)));
  if (options.predictions.list) ListMeasures(engine, sample, measures);
  if (asked.peers) ListPeers(engine, sample, scores);
  // This is added after the summary and the list, so the input score is stored under the requested
  // name as well but not printed twice.
  if (asked.inefficiency) measures.emplace_back(*asked.inefficiency, scores.input);
  for (const Series& measure : measures) {
    if (const auto variable = PrepareKeptVariable(engine, options, measure.name())) {
      StoreSeries(engine, sample, *variable, measure);
    }
  }
}

}  // namespace rorode
