/*
 * Repeats a procedure over data whose missing cells are filled with new draws for each pass, and
 * pools the estimates that the passes report. The constructor records the cells to fill and
 * registers the run with the engine, where Current finds it; BeginPass then blanks and refills
 * those cells. Tables handed in during a pass are stored under a key of label, statement and
 * ordinal, so that the same model meets its own earlier tables. The last pass returns a model's
 * estimates pooled, and the destructor blanks the cells and clears the run state.
 */
#include "estimation/replication/multiple_imputation.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "data/sample_commands.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// The engine's link to the run in progress. It does not own the run: the constructor sets the
// pointer and the destructor clears it, so it is null outside a run.
struct ReplicationState {
  MultipleImputation* run = nullptr;
};

}  // namespace

template <class... Items>
void MultipleImputation::ReportImputationProgress(std::string_view layout,
                                                  const Items&... items) const {
  // A layout has to begin with A13, because the tag is passed as the first item and is 13
  // characters long with its trailing space.
  if (!shows_progress_) return;
  engine_.host().SendOutputLine(format::Text(layout, "[Imputation] ", items...), LineStyle::Red);
}

MultipleImputation::MultipleImputation(Engine& engine, std::vector<std::string> model_names,
                                       size_t imputations, bool shows_progress)
    : engine_(engine),
      model_names_(std::move(model_names)),
      imputations_(imputations),
      shows_progress_(shows_progress) {
  SampleAllRows(engine);
  for (const ImputationEquation& equation : UsableImputationEquations(engine)) {
    // The rows are noted before the first fill: a filled cell no longer holds the missing code and
    // could not be told from an observed one.
    targets_.push_back({equation, MissingRows(engine.data(), equation.dependent)});
  }
  // The run registers itself after the equations are read. If reading them threw, the destructor
  // would not run, and a pointer set earlier would be left dangling.
  engine.table<ReplicationState>().run = this;
  engine.run().replicating = true;
  engine.run().imputations = imputations;
  ReportImputationProgress("(A13,'Begin executing',I4,' imputation/estimation procs.')",
                           imputations);
}

MultipleImputation::~MultipleImputation() {
  ClearImputedValues();
  engine_.table<ReplicationState>().run = nullptr;
  engine_.run().replicating = engine_.run().replicate_pass = false;
  engine_.run().imputations = 0;
}

MultipleImputation* MultipleImputation::Current(Engine& engine) {
  return engine.table<ReplicationState>().run;
}

void MultipleImputation::BeginPass(size_t pass) {
  // A pass is reported when the next one begins. With 5 imputations, the start of pass 6 reports 5
  // of 5.
  if (pass > 1) {
    ReportImputationProgress("(A13,'Executed imputation/estimation procedure',I4,' of',I4)",
                             pass - 1, imputations_);
  }
  pass_ = pass;
  reports_in_pass_.clear();
  effects_in_pass_.clear();
  // With 5 imputations there are 6 passes: the flag is true in passes 1 to 5 and false in pass 6,
  // which yields the pooled tables. Pass 5 is the one left out of the count.
  engine_.run().replicate_pass = pass < passes();
  // No value of the last pass may serve as a regressor, or the passes would not be independent.
  ClearImputedValues();
  DataAreaState& data = engine_.data();
  for (const auto& [equation, rows] : targets_) {
    // Targets are filled in order, so the data given to a later equation already holds what the
    // earlier ones drew in this pass.
    data.Scatter(equation.dependent, Sample::OfRows(rows),
                 DrawImputedValues(equation, data, rows, engine_.table<RandomGenerator>()));
  }
}

void MultipleImputation::ClearImputedValues() {
  DataAreaState& data = engine_.data();
  for (const auto& [equation, rows] : targets_) {
    // The variable may be gone by the time the cells are cleared, and then there is nothing to
    // blank.
    if (!data.Contains(equation.dependent)) continue;
    data.Fill(equation.dependent, Sample::OfRows(rows), data.missing().code);
  }
}

void MultipleImputation::ReportCompletion() const {
  ReportImputationProgress("(A13,'Completed',I4,' imputation/estimation procs.')", imputations_);
}

std::string MultipleImputation::ModelName(std::string_view label) const {
  // An empty label stands for the first name on the command. If the command gave no names, the
  // empty name is not found below and is refused too.
  const std::string name(label.empty() && !model_names_.empty() ? model_names_.front() : label);
  if (std::ranges::count(model_names_, name) == 0) {
    Fail(engine_, Message::ImputationFault,
         "Name in ;IMPUTATION=name on command not found inlist w/ EXEC");
  }
  return name;
}

size_t MultipleImputation::CurrentStatement() const {
  return engine_.run().procedure ? engine_.run().procedure->statement : 0;
}

MultipleImputation::ModelKey MultipleImputation::Report(const std::string& name, bool counts) {
  const size_t statement = CurrentStatement();
  // The count starts at 0 for a label and statement not yet seen in this pass. Two models labelled
  // A from statement 7 get the keys (A, 7, 1) and (A, 7, 2); with counts false, the key of the
  // latest report comes back unchanged.
  size_t& reports = reports_in_pass_[{name, statement}];
  if (counts) ++reports;
  return {name, statement, reports};
}

const MultipleImputation::Replicates& MultipleImputation::Add(Replicates& replicates,
                                                              const EstimatesTable& table) {
  auto& [estimates, covariance_sum, elasticity_sum] = replicates;
  // The first table fixes the order of the covariance sum, and later ones must match it, or the
  // sums would mix different parameters.
  if (estimates.empty()) covariance_sum = SymmetricMatrix(table.estimates.size());
  if (covariance_sum.order() != table.estimates.size()) {
    Fail(engine_, Message::ImputationFault,
         "The model has other parameters than in earlier imputations.");
  }
  estimates.push_back(table.estimates);
  covariance_sum += table.covariance;
  if (estimates.size() == 1) elasticity_sum.assign(table.elasticities.size(), 0.0);
  if (elasticity_sum.size() == table.elasticities.size()) {
    AddScaled(elasticity_sum, 1.0, table.elasticities);
  }
  return replicates;
}

// V = W + (1 + 1/M) B: the mean of the covariances, and the variance between the estimates.
EstimatesTable MultipleImputation::Replicates::Combined(EstimatesTable table) const {
  const double count = estimates.size();
  // The incoming table lends its layout and other fields; its numbers are replaced. The mean has
  // to be complete before the second loop, which takes deviations from it.
  table.estimates.assign(table.estimates.size(), 0.0);
  for (const Vector& b : estimates) AddScaled(table.estimates, 1 / count, b);
  table.covariance = covariance_sum / count;
  for (const Vector& b : estimates) {
    // Estimates 1 and 3 have mean 2 and squared deviations that sum to 2. The weight is (1 + 1/2)
    // / (2 - 1) = 1.5, so 3 is added to the mean variance. A single estimate would divide by zero,
    // so callers make sure of two.
    AddOuterProduct(table.covariance, (1 + 1 / count) / (count - 1), b - table.estimates);
  }
  // An elasticity is a point estimate, as the effect is.
  if (elasticity_sum.size() == table.elasticities.size()) {
    table.elasticities = elasticity_sum / count;
  }
  return table;
}

std::optional<EstimatesTable> MultipleImputation::AccumulateReplicateEstimates(
    std::string_view label, const EstimatesTable& table) {
  const std::string name = ModelName(label);
  // The label is checked first, so a wrong name is refused even in the pass that is not counted.
  if (!is_counted_pass()) return std::nullopt;

  const Replicates& replicates = Add(replicates_[Report(name, true)], table);
  const size_t count = replicates.estimates.size();
  ReportImputationProgress("(A13,1X,A8,';',I4,' of',I4,'. Estimated model with imputed data.')",
                           name, count, imputations_);
  if (pass_ < passes()) return std::nullopt;

  // The count is the model's own, not the command's: it falls short with a single imputation, and
  // also when the model reported in the last pass alone.
  if (count < 2) Fail(engine_, Message::ImputationFault, "Multiple imputation requires M > 1.");
  ReportImputationProgress("(A13,': Completed',I3,' estimations of ',A8,' with imputed data.')",
                           count, name);
  return replicates.Combined(table);
}

bool MultipleImputation::NamesModel(std::string_view label) const {
  return std::ranges::count(model_names_, std::string(label)) > 0;
}

size_t MultipleImputation::SamplesToCombine(std::string_view label) const {
  const std::string name = ModelName(label);
  const size_t statement = CurrentStatement();
  const auto reports = reports_in_pass_.find({name, statement});
  // Looks up the key that the next Report would give, without creating entries or advancing the
  // count. With 5 imputations and one failed estimation, 3 tables are stored before the last pass,
  // and the result is 4.
  const auto replicates = replicates_.find(
      {name, statement, reports == reports_in_pass_.end() ? 1 : reports->second + 1});
  return (replicates == replicates_.end() ? 0 : replicates->second.estimates.size()) + 1;
}

EstimatesTable MultipleImputation::AccumulateEffects(std::string_view label, EstimatesTable table) {
  if (!is_counted_pass()) return table;
  const std::string name = ModelName(label);
  // They belong to the model that reported last from this statement.
  const ModelKey model = Report(name, false);
  // The second part of the key numbers the model's effects tables within the pass from 0, so the
  // second table of one pass is pooled with the second table of the others.
  const Replicates& replicates = Add(effects_[{model, effects_in_pass_[model]++}], table);
  // Unlike the estimates, effects are pooled in each counted pass from the model's second table
  // on, not just in the last pass.
  if (replicates.estimates.size() > 1) return replicates.Combined(std::move(table));
  table.footnotes.push_back("These effects rest on the last imputation alone.");
  return table;
}

size_t ImputedSamplesOfResults(Engine& engine, const ModelOptions& options) {
  const MultipleImputation* const imputation = MultipleImputation::Current(engine);
  // Without a run the count in the run state is 0, as the destructor leaves it. Inside a run, a
  // model without a label gets the full number of imputations.
  if (imputation == nullptr || !options.imputation->label) return engine.run().imputations;
  return imputation->SamplesToCombine(*options.imputation->label);
}

}  // namespace rorode
