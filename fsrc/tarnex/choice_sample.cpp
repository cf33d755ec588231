/*
 * Gathers the data of a choice model into one ChoiceSample. GatherChoiceSample reads the observed
 * columns, sets up the terms and reads the situations, and LayOutUnits then moves what was read
 * into the layout and its units. Skipped situations have no place in the layout, yet they count
 * when individuals and fixed-size clusters are cut, so that one bad situation doesn't shift the
 * groups after it. UsedSituations links the two numberings, and Select drops the skipped ones
 * after the cut.
 */
#include "tarnex/choice_sample.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/panel_groups.h"
#include "common/sample.h"
#include "common/term.h"
#include "estimation/clusters.h"
#include "tarnex/choice_sample_steps.h"
#include "tarnex/error_structure.h"

namespace rorode {
namespace {

using choice_steps::ChoiceTerms;
using choice_steps::Kind;
using choice_steps::ObservedColumns;
using choice_steps::SituationRows;
using choice_steps::SituationsRead;

// ---- Laying out the units: the situations used as the models see them, and an observation for
// each, with its weight, its individual and its cluster.

Responses MakeResponses(Kind kind, Vector values, BestWorstSequence sequence) {
  switch (kind) {
    case Kind::Choices:
      // Choices are cut at 0.5: 0.7 becomes 1 and 0.5 itself becomes 0. The other kinds pass
      // through unchanged.
      for (double& y : values) y = y > 0.5 ? 1 : 0;
      return Choices{std::move(values)};
    case Kind::Counts:
      return Counts{std::move(values)};
    case Kind::Shares:
      return Shares{std::move(values)};
    case Kind::Ranks:
      return Ranks{std::move(values)};
    case Kind::BestWorst:
      return BestWorst{std::move(values), sequence};
  }
  return Choices{};
}

BestWorstSequence SequenceOf(BestWorstOrder order) {
  switch (order) {
    case BestWorstOrder::BestFirst:
      return BestWorstSequence::BestFirst;
    case BestWorstOrder::WorstFirst:
      return BestWorstSequence::WorstFirst;
    case BestWorstOrder::Simultaneous:
      break;
  }
  return BestWorstSequence::Simultaneous;
}

// The rows of the situations, their alternatives, attributes and responses (each situation its
// individual's own, until the panel's periods group them).
ChoiceData LayOutSituations(const UtilitySpecification& utilities, size_t alternatives, Kind kind,
                            BestWorstOrder order, size_t box_cox_count, SituationRows rows) {
  ChoiceData data;
  // The layout is filled first because its row count sizes the attribute and Box-Cox matrices
  // below.
  data.layout.situations = GroupLayout::OfSizes(rows.sizes);
  data.layout.alternative = std::move(rows.alternatives);
  data.layout.alternative_count = alternatives;
  const size_t n = data.layout.row_count();
  data.attributes = Matrix(n, utilities.coefficients.size(), std::move(rows.attributes));
  for (const UtilityTerm& term : utilities.terms) {
    // Only transformed terms get an entry, in the order of the terms, so entry c of these lists
    // belongs to column c of the Box-Cox values.
    if (!term.box_cox) continue;
    data.box_cox.coefficient.push_back(term.coefficient);
    data.box_cox.lambda.push_back(term.lambda);
    data.box_cox.alternative.push_back(static_cast<uint16_t>(term.alternative));
  }
  data.box_cox.values = Matrix(n, box_cox_count, std::move(rows.box_cox));
  data.responses = MakeResponses(kind, std::move(rows.responses), SequenceOf(order));
  return data;
}

// The weights of the situations, scaled to a mean of 1 unless ;Wts=...,Noscale.
Series SituationWeights(const DataAreaState& data, const ModelOptions& options, Vector weights) {
  double scale = 1;
  if (!options.weights.unscaled) {
    double sum = 0;
    for (const double w : weights) sum += w;
    // Weights 1, 2 and 3 sum to 6, so the scale is 3 / 6 = 0.5 and they become 0.5, 1 and 1.5.
    scale = static_cast<double>(weights.size()) / sum;
  }
  for (double& w : weights) w *= scale;
  return Series(TermName(data, Term(*options.weights.variable)), std::move(weights));
}

// The number of each situation used, from 0, among all those read.
std::vector<size_t> UsedSituations(const ChoiceSample& sample) {
  // One pass over both lists, which needs the skipped situations in ascending order. Their numbers
  // run from 1 and s from 0: with 5 situations and numbers 2 and 4 skipped, the result is 0, 2, 4.
  std::vector<size_t> used;
  auto skipped = sample.skipped.begin();
  for (size_t s = 0; s < sample.situation_count; ++s) {
    if (skipped != sample.skipped.end() && skipped->number == s + 1) {
      ++skipped;
    } else {
      used.push_back(s);
    }
  }
  return used;
}

// The situations used of each individual: T of them each (;Pds=T), or as many as ;Pds=name has on
// the first row of the individual's first situation, counting those skipped too. The probit's
// individuals must end with the last situation; those of the other models may end short.
GroupLayout Individuals(Engine& engine, const Grouping& periods, const ChoiceSample& sample,
                        std::span<const size_t> first_positions, bool whole) {
  const std::vector<size_t> used = UsedSituations(sample);
  // A fixed size that may end short needs no data rows, so the groups are cut by count alone.
  if (!whole && !periods.variable) {
    return GroupLayout::Balanced(sample.situation_count, periods.size).Select(used);
  }
  // The first data row of every situation.
  std::vector<size_t> first_rows(sample.situation_count);
  // The two loops together fill every entry, as a situation is either skipped or used. The row of
  // a skipped one counts from 1, while the engine's sample gives rows from 0.
  for (const SkippedSituation& skipped : sample.skipped)
    first_rows[skipped.number - 1] = skipped.row - 1;
  for (size_t k = 0; k < used.size(); ++k)
    first_rows[used[k]] = engine.sample()[first_positions[k]];
  const ColumnView sizes =
      periods.variable ? engine.data().column(*periods.variable) : ColumnView();
  // The cut runs over situations, not data rows, and the size is read at the first row of the
  // situation asked for. A fraction is dropped, so 3.9 means 3.
  PanelGroups individuals = CutAtGroupSizes(first_rows.size(), [&](size_t s) {
    return periods.variable ? std::trunc(sizes[first_rows[s]]) : static_cast<double>(periods.size);
  });
  // The remainder becomes a last, shorter individual. With 10 situations and complete groups of 4
  // and 4, cut is 8 and a group of 2 is added. Clearing the fault lets the check below pass.
  if (!whole && individuals.fault == PanelFault::LastGroupIncomplete) {
    size_t cut = 0;
    for (const size_t size : individuals.sizes) cut += size;
    individuals.sizes.push_back(first_rows.size() - cut);
    individuals.fault.reset();
  }
  // An incomplete last group gets here only when whole groups are required; other faults end the
  // command for either kind of model.
  if (individuals.fault) {
    Fail(engine, Message::ChoicePanelMismatch,
         "Mismatch of # indivs. and number implied by groups");
  }
  return GroupLayout::OfSizes(individuals.sizes).Select(used);
}

// Clusters of n situations each, counting those skipped too, where the situations have rows of
// their own number: n situations' rows are no fixed number of rows.
ClusterLayout ClustersOfSituations(Engine& engine, const CovarianceOptions& covariance,
                                   const ChoiceSample& sample) {
  if (covariance.strata.given() || covariance.population.given()) {
    FailNotAvailable(engine,
                     "Strata and clusters of a fixed number of situations of variable "
                     "choice sets");
  }
  const size_t size = covariance.cluster.size;
  const size_t count = sample.situation_count;
  // With clusters of 4, 10 situations fail here and 4 fail below as a single cluster, while 8 give
  // two clusters.
  if (count % size != 0) {
    Fail(engine, Message::SurveyDesignFault,
         "Sample is not an even multiple of fixed cluster size.");
  }
  if (count / size < 2) {
    Fail(engine, Message::SurveyDesignFault,
         "Cluster correction needs a stratum with 2 or more clusters.");
  }
  ClusterLayout clusters = ClusterLayout::OfGroups(GroupLayout::Balanced(count, size));
  clusters.summary.clusters = {.number = size};
  return clusters.Select(UsedSituations(sample));
}

// With no situation to lay out, the report of why each was skipped ends the command.
ChoiceSample LayOutUnits(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                         const UtilitySpecification& utilities, const ObservedColumns& observed,
                         ChoiceTerms terms, SituationsRead read) {
  ChoiceSample sample;
  sample.situation_count = read.situation_count;
  sample.skipped = std::move(read.skipped);
  // The report reads the count and the list of skipped situations, so both are set before this
  // test.
  if (read.first_positions.empty()) {
    ReportSkippedSituations(engine, options, sample);
    Fail(engine, Message::ChoiceUnusableResponse, "Unusable LHS variable in choice model setup");
  }
  const TermList& lhs = options.variables.lhs;
  const bool one_row = choices.one_row_codes.has_value();
  sample.response_name = TermName(engine.data(), lhs.front());
  sample.one_row = one_row;
  sample.variable_sets = observed.size.has_value();
  sample.weighted = observed.weights.has_value();
  sample.data = LayOutSituations(utilities, choices.size(), observed.kind,
                                 options.discrete_choice->best_worst_order, terms.box_cox_count,
                                 std::move(read.rows));
  sample.data.largest_regret = options.settings.maximum_utility;
  // used() counts the situations of the layout, so it has meaning only once sample.data is set. It
  // gives the number of rows of the two matrices below.
  const size_t used = sample.used();
  sample.rows = std::move(read.data_rows);
  sample.ignored = std::move(read.ignored);
  sample.ignored_attributes = std::move(read.ignored_attributes);
  sample.nest_values = Matrix(used, utilities.nest_terms.size(), std::move(read.nest_values));
  sample.situation_covariates =
      Matrix(used, terms.of_situation.size(), std::move(read.situation_values));

  EstimationSample& units = sample.units;
  // Positions in the current sample become data rows here. The reading kept below copies them, so
  // this loop must come first.
  for (const size_t p : read.first_positions) units.rows.push_back(engine.sample()[p]);
  if (terms.readable) {
    terms.reading.situation_values.first_rows.assign(units.rows.begin(), units.rows.end());
    sample.reading = std::move(terms.reading);
  }
  // This series carries the name and the length; the responses themselves are in sample.data.
  units.lhs = {Series(sample.response_name, Vector(used))};
  if (observed.weights)
    units.weights = SituationWeights(engine.data(), options, std::move(read.weights));
  const Grouping& periods = options.panel.periods;
  const bool probit = ErrorFormOf(options) == ErrorForm::Probit;
  if (periods.given()) {
    // Individuals uses the skipped list and the situation count of the sample, both set above. The
    // layout and the units must hold the same groups.
    units.groups = Individuals(engine, periods, sample, read.first_positions, probit);
    sample.data.layout.individuals = units.groups;
  } else {
    // Without periods each situation is an individual of its own, and the units get no groups.
    sample.data.layout.individuals = GroupLayout::Balanced(used, 1);
  }
  if (options.covariance.cluster.given()) {
    // A copy, because the cluster size may be changed below and the caller's options must stay as
    // given.
    CovarianceOptions covariance = options.covariance;
    if (covariance.cluster.size > 0 && sample.variable_sets) {
      units.clusters = ClustersOfSituations(engine, covariance, sample);
    } else {
      // A cluster of n situations holds n situations' rows.
      if (covariance.cluster.size > 0 && !one_row) covariance.cluster.size *= choices.size();
      if (const std::optional<ClusterLayout> clusters =
              ConfigureStratifiedSample(engine, covariance)) {
        // Each situation takes the cluster of its first row, which gives one entry for each unit.
        units.clusters = clusters->Select(read.first_positions);
      }
    }
  }
  return sample;
}

}  // namespace

// Sizes are truncated and missing ones passed over. If all are missing the result is 0, which
// differs from none, the answer when there is no second variable.
std::optional<double> LargestChoiceSetSize(Engine& engine, const ModelOptions& options) {
  if (options.variables.lhs.size() < 2) return std::nullopt;
  const SharedColumn size = GatherTerm(engine, options.variables.lhs[1]);
  double largest = 0;
  for (const double n : size) {
    if (!engine.data().missing().Matches(n)) largest = std::max(largest, std::trunc(n));
  }
  return largest;
}

Matrix ValuesOfIndividuals(const ChoiceSample& sample, size_t first, size_t count) {
  return ValuesOfIndividuals(sample.data.layout, sample.situation_covariates, first, count);
}

Matrix ValuesOfIndividuals(const ChoiceLayout& layout, const Matrix& covariates, size_t first,
                           size_t count) {
  Matrix values(layout.individuals.size(), count);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    const Block situations = layout.individuals[i];
    // An individual whose situations were all skipped has no first situation to read. Its row
    // stays in the matrix, so that row i still belongs to individual i.
    if (situations.size() == 0) continue;
    for (size_t c = 0; c < count; ++c) values(i, c) = covariates(situations.begin, first + c);
  }
  return values;
}

ChoiceSample GatherChoiceSample(Engine& engine, const ModelOptions& options,
                                const ChoiceSet& choices, const UtilitySpecification& utilities,
                                const DataScaling& scaling, const TermList& situation_covariates) {
  const TermList& lhs = options.variables.lhs;
  // Two variables are refused: a choice-set size, the second one, is accepted only along with a
  // third.
  if (lhs.size() != 1 && lhs.size() != 3) Fail(engine, Message::ChoiceLhsCount);
  const ObservedColumns observed =
      choice_steps::GatherObserved(engine, options, choices.one_row_codes.has_value());
  ChoiceTerms terms =
      choice_steps::SetUpTerms(engine, choices, utilities, scaling, situation_covariates);
  SituationsRead read =
      choice_steps::ReadSituations(engine, options, choices, utilities, observed, terms);
  // The terms are given up only now, since ReadSituations above still works with them.
  return LayOutUnits(engine, options, choices, utilities, observed, std::move(terms),
                     std::move(read));
}

}  // namespace rorode
