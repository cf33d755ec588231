#include "estimation/replication/multiple_imputation.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "data/sample_commands.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

struct ReplicationState {
  MultipleImputation* run = nullptr;
};

}  // namespace

template <class... Items>
void MultipleImputation::ReportImputationProgress(std::string_view layout,
                                                  const Items&... items) const {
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
    targets_.push_back({equation, MissingRows(engine.data(), equation.dependent)});
  }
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
  if (pass > 1) {
    ReportImputationProgress("(A13,'Executed imputation/estimation procedure',I4,' of',I4)",
                             pass - 1, imputations_);
  }
  pass_ = pass;
  reports_in_pass_.clear();
  engine_.run().replicate_pass = pass < passes();
  // No value of the last pass may serve as a regressor, or the passes would not be independent.
  ClearImputedValues();
  DataAreaState& data = engine_.data();
  for (const auto& [equation, rows] : targets_) {
    data.Scatter(equation.dependent, Sample::OfRows(rows),
                 DrawImputedValues(equation, data, rows, engine_.table<RandomGenerator>()));
  }
}

void MultipleImputation::ClearImputedValues() {
  DataAreaState& data = engine_.data();
  for (const auto& [equation, rows] : targets_) {
    if (!data.Contains(equation.dependent)) continue;
    data.Fill(equation.dependent, Sample::OfRows(rows), data.missing().code);
  }
}

void MultipleImputation::ReportCompletion() const {
  ReportImputationProgress("(A13,'Completed',I4,' imputation/estimation procs.')", imputations_);
}

std::optional<EstimatesTable> MultipleImputation::AccumulateReplicateEstimates(
    std::string_view label, const EstimatesTable& table) {
  const std::string name(label.empty() && !model_names_.empty() ? model_names_.front() : label);
  if (std::ranges::count(model_names_, name) == 0) {
    Fail(engine_, 851, "Name in ;IMPUTATION=name on command not found inlist w/ EXEC");
  }
  if (pass_ + 1 == passes()) return std::nullopt;

  auto& [estimates, covariance_sum] = replicates_[{name, reports_in_pass_[name]++}];
  if (estimates.empty()) covariance_sum = SymmetricMatrix(table.estimates.size());
  if (covariance_sum.order() != table.estimates.size()) {
    Fail(engine_, 851, "The model has other parameters than in earlier imputations.");
  }
  estimates.push_back(table.estimates);
  covariance_sum += table.covariance;
  ReportImputationProgress("(A13,1X,A8,';',I4,' of',I4,'. Estimated model with imputed data.')",
                           name, estimates.size(), imputations_);
  if (pass_ < passes()) return std::nullopt;

  const double count = estimates.size();
  if (count < 2) Fail(engine_, 851, "Multiple imputation requires M > 1.");
  // V = W + (1 + 1/M) B: the mean of the covariances, and the variance between the estimates.
  EstimatesTable combined = table;
  combined.estimates.assign(table.estimates.size(), 0.0);
  for (const Vector& b : estimates) AddScaled(combined.estimates, 1 / count, b);
  combined.covariance = covariance_sum / count;
  for (const Vector& b : estimates) {
    AddOuterProduct(combined.covariance, (1 + 1 / count) / (count - 1), b - combined.estimates);
  }
  ReportImputationProgress("(A13,': Completed',I3,' estimations of ',A8,' with imputed data.')",
                           estimates.size(), name);
  return combined;
}

}  // namespace rorode
