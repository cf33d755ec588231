/*
 * Prints the description and predictions of logit models for panels, where a likelihood term
 * belongs to a group of rows and not to a single row. The size check compares periods times
 * regressors with a fixed limit and ends the command above it. The heading and the distribution of
 * sums append lines to a box that the caller owns and flushes. The prediction report takes its
 * table and listing from the binary model, but fills kept variables from the group terms of the
 * likelihood.
 */
#include "choice/logit/panel_logit.h"

#include <algorithm>
#include <cmath>

#include "choice/binary/prediction_tables.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/run_control.h"
#include "common/text.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The limit itself is accepted: 26 periods with 1,000 regressors pass, and one more regressor
// fails.
constexpr size_t kMostValuesInGroup = 26'000;

// Exponentiates each group's log likelihood term and repeats it over the rows of that group.
Vector GroupProbabilities(const Likelihood& likelihood, VectorView b) {
  const Vector logarithms = LogLikelihoodTermsAt(likelihood, b);
  Vector of_observation;
  for (size_t group = 0; group < logarithms.size(); ++group) {
    // Resizing fills only the new places, so groups must be contiguous and in row order. With
    // groups that end at rows 3 and 5, places 0 to 2 get the first value and 3 to 4 the second.
    of_observation.resize(likelihood.units().observations(group).end, std::exp(logarithms[group]));
  }
  return of_observation;
}

}  // namespace

void CheckPanelWorkspace(Engine& engine, const ModelOptions& options) {
  const size_t periods = options.panel.periods.size;
  const size_t k = options.variables.rhs.size();
  if (periods * k <= kMostValuesInGroup) return;
  Fail(engine, Message::PanelLogitNoWorkspace,
       format::Text("('Not enough workspace for ',A,' pds. and',I3,' vars.')",
                    std::to_string(periods), k));
}

void AddPanelHeading(ReportLines& box, Engine& engine, const ModelOptions& options,
                     std::string_view outcome, size_t individuals) {
  const Grouping& periods = options.panel.periods;
  box.AddLine("(50('-')/A31,9X,A8)", "Panel Data Binomial Logit Model",
              RightJustifyText(outcome, 8));
  box.AddLine("(A21,18X,'=',I8)", "Number of individuals", individuals);
  box.AddLine("(A21,18X,'=',A8)", "Number of periods",
              RightJustifyText(periods.variable ? engine.data().name(*periods.variable)
                                                : std::to_string(periods.size),
                               8));
}

void AddDistributionOfSums(ReportLines& box, std::span<const size_t> sums, bool with_percentages) {
  constexpr size_t kColumns = 7;
  // The largest sum sets the length, so `sums` must not be empty. Sums 0, 2, 2 give the counts 1,
  // 0, 2, and the unused sum 1 is still shown.
  std::vector<size_t> counts(std::ranges::max(sums) + 1);
  for (const size_t sum : sums) ++counts[sum];
  box.AddLine("('Observed distribution of sums by periods'/50('-'))");
  for (size_t first = 0; first < counts.size(); first += kColumns) {
    std::vector<size_t> values;
    std::vector<size_t> numbers;
    Vector percentages;
    for (size_t sum = first; sum < std::min(first + kColumns, counts.size()); ++sum) {
      values.push_back(sum);
      numbers.push_back(counts[sum]);
      // The factor 100.0 comes first so that the division is not one of integers.
      percentages.push_back(100.0 * counts[sum] / sums.size());
    }
    box.AddLine("('Sum   ',7I6)", values);
    box.AddLine("('Number',7I6)", numbers);
    if (with_percentages) box.AddLine("('Pct.  ',7F6.1)", percentages);
    box.AddLine("(50('-'))");
  }
}

void ReportPanelPredictions(Engine& engine, const ModelOptions& options, const LogitData& data,
                            const BinaryModel& model, const Likelihood& likelihood, VectorView b) {
  if (engine.run().IsReplicatePass()) return;
  ReportPredictionCrosstab(engine, data.sample.y(), model.Probabilities(),
                           PredictionThreshold(options));
  // The listing works on a copy without these two requests, because the binary model would answer
  // them row by row and the group's probabilities are wanted.
  ModelOptions listed = options;
  listed.predictions.fitted.reset();
  listed.predictions.probabilities.reset();
  ListBinaryPredictions(engine, listed, model);

  const auto keep = [&](const OptionText& name, std::string_view default_name) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(engine, options, *name, default_name)) {
      // `b` must be in the likelihood's own parameter order, which can differ from the order in
      // which `model` holds its estimates.
      StoreSeries(engine, data.sample, *variable, GroupProbabilities(likelihood, b));
    }
  };
  keep(options.predictions.fitted, "YFIT");
  keep(options.predictions.probabilities, "");
}

}  // namespace rorode
