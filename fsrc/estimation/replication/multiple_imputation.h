// EXECUTE;Imputation: fills the missing cells anew before every pass, and combines the estimates
// that the passes give by Rubin's (1987) rules.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/model_options.h"
#include "common/sample.h"
#include "estimation/replication/imputation.h"
#include "estimation/results/estimates_table.h"

namespace rorode {

class MultipleImputation {
 public:
  MultipleImputation(Engine& engine, std::vector<std::string> model_names, size_t imputations,
                     bool shows_progress);
  MultipleImputation(const MultipleImputation&) = delete;
  MultipleImputation& operator=(const MultipleImputation&) = delete;
  // Makes the imputed cells missing again, however the run ends.
  ~MultipleImputation();

  // The run in progress, if there is one.
  static MultipleImputation* Current(Engine& engine);

  // Whether the command named the model so in ;Imputation=.
  bool NamesModel(std::string_view label) const;

  // The last pass but one is run and not counted.
  size_t passes() const { return imputations_ + 1; }
  void BeginPass(size_t pass);
  void ReportCompletion() const;

  // Takes the estimates of a model that has ;Imputation=label. In the last pass, returns the table
  // of all of them combined.
  std::optional<EstimatesTable> AccumulateReplicateEstimates(std::string_view label,
                                                             const EstimatesTable& table);

  // How many samples the last pass combines for the model that reports next with ;Imputation=label,
  // its own among them: fewer than the imputations when the model failed in a pass.
  size_t SamplesToCombine(std::string_view label) const;

  // The same for a table of partial effects of the model that reported last. If the model gives it
  // in the last pass only, there is nothing to combine, and a footnote says so.
  EstimatesTable AccumulateEffects(std::string_view label, EstimatesTable table);

 private:
  struct Target {
    ImputationEquation equation;
    std::vector<size_t> rows;
  };
  struct Replicates {
    std::vector<Vector> estimates;
    SymmetricMatrix covariance_sum;
    Vector elasticity_sum;  // Of a table of effects that shows them.

    EstimatesTable Combined(EstimatesTable table) const;
  };

  // A model is the n-th report of its label from its statement of the pass, so that a model that
  // fails in one pass takes no other model's place.
  using ModelKey = std::tuple<std::string, size_t, size_t>;

  std::string ModelName(std::string_view label) const;
  size_t CurrentStatement() const;
  ModelKey Report(const std::string& name, bool counts);
  bool is_counted_pass() const { return pass_ + 1 != passes(); }
  const Replicates& Add(Replicates& replicates, const EstimatesTable& table);
  void ClearImputedValues();
  template <class... Items>
  void ReportImputationProgress(std::string_view layout, const Items&... items) const;

  Engine& engine_;
  std::vector<std::string> model_names_;
  size_t imputations_;
  bool shows_progress_;
  std::vector<Target> targets_;

  size_t pass_ = 0;
  std::map<std::pair<std::string, size_t>, size_t> reports_in_pass_;
  std::map<ModelKey, Replicates> replicates_;
  // A model's tables of effects, in their order.
  std::map<ModelKey, size_t> effects_in_pass_;
  std::map<std::pair<ModelKey, size_t>, Replicates> effects_;
};

// The imputed samples that the results box of a model names: those its estimates combine, or all of
// them for a model that has no ;Imputation. None outside EXECUTE;Imputation.
size_t ImputedSamplesOfResults(Engine& engine, const ModelOptions& options);

}  // namespace rorode
