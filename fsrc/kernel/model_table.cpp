#include "kernel/model_table.h"

#include "choice/binary/binary_choice_analysis.h"
#include "choice/binary/probit.h"
#include "choice/bivariate/bivariate_probit.h"
#include "choice/bivariate/incidental_truncation.h"
#include "choice/bivariate/multivariate_probit.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "kernel/commands/namelist.h"
#include "kernel/commands/sort.h"
#include "linear/linear_program.h"
#include "linear/panel/panel_regression.h"
#include "linear/regress.h"

namespace rorode {
namespace {

void IgnoreCommand(Engine&, const ModelOptions&) {}

void RunOptimization(Engine& engine, const ModelOptions& options) {
  if (options.method.algorithm != Algorithm::Simplex) {
    FailNotAvailable(engine, "Optimizing a user function");
  }
  SolveLinearProgram(engine, options);
}

struct Estimator {
  ModelCode model;
  void (*run)(Engine&, const ModelOptions&);
};

using enum ModelCode;

// By the code that the option parser leaves, which need not be that of the verb.
constexpr Estimator kEstimators[] = {
    // Descriptive statistics and plots

    // Time series

    // Linear regression
    {Regress, EstimateLinearRegression},
    {TwoStageLeastSquares, EstimateLinearRegression},

    // Panels
    {PanelRegression, EstimatePanelRegression},
    {PanelTwoStage, EstimatePanelRegression},

    // Systems, quantiles and smoothers

    // Binary choice
    {Probit, EstimateBinaryChoice},
    {BinaryChoiceAnalysis, AnalyzeBinaryChoice},

    // The logit family

    // Ordered choice

    // Bivariate and multivariate choice
    {BivariateProbit, EstimateBivariateProbit},
    {TetrachoricCorrelation, EstimateBivariateProbit},
    {Incidental, EstimateIncidentalTruncation},
    {MultivariateProbit, EstimateMultivariateProbit},

    // Counts

    // Censoring and truncation

    // Selection and switching

    // User-defined problems
    {Minimize, RunOptimization},
    {Maximize, RunOptimization},

    // Nothing to estimate
    {Namelist, RunNamelistCommand},
    {Sort, RunSortCommand},
    {Groups, IgnoreCommand},
};

}  // namespace

void DispatchModel(Engine& engine, ModelCode model, const ModelOptions& options,
                   std::string_view verb) {
  for (const Estimator& estimator : kEstimators) {
    if (estimator.model == model) return estimator.run(engine, options);
  }
  if (verb.empty()) verb = ModelName(model);
  FailNotAvailable(engine, verb.empty() ? "This model" : verb);
}

}  // namespace rorode
