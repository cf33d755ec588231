/*
 * Looks up a model code in a fixed table and calls the function found there with the engine and
 * the parsed options. A model command arrives through Estimate, which passes the code that the
 * option parser left and the verb of the command: the code picks the estimator, and the verb
 * serves for the message when there is none. Nothing is caught here, so what an estimator throws
 * travels on to Estimate, which sets EXITCODE and counts the failure for models that do not keep
 * the last one. A new model code needs a row in the table before it can run.
 */
#include "kernel/model_table.h"

#include "choice/binary/binary_choice_analysis.h"
#include "choice/binary/probit.h"
#include "choice/bivariate/bivariate_probit.h"
#include "choice/bivariate/incidental_truncation.h"
#include "choice/bivariate/multivariate_probit.h"
#include "choice/logit/logit.h"
#include "choice/maximum_score/maximum_score.h"
#include "choice/ordered/ordered.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/counts/count_command.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/limited/limited_dependent.h"
#include "count_survival/selection/select.h"
#include "count_survival/survival/survival_command.h"
#include "kernel/commands/namelist.h"
#include "kernel/commands/sort.h"
#include "linear/linear_program.h"
#include "linear/panel/panel_regression.h"
#include "linear/quantile/quantile_regression.h"
#include "linear/regress.h"
#include "linear/regression/box_cox_regression.h"
#include "linear/smoothing/kernel_command.h"
#include "linear/smoothing/lowess.h"
#include "linear/systems/sure.h"
#include "linear/variance/heteroscedastic_regression.h"
#include "linear/variance/tscs.h"
#include "panel_mixtures/fixed_effects/nonlinear_panel.h"
#include "panel_mixtures/mimic/mimic.h"
#include "panel_mixtures/random_parameters/random_parameters_model.h"
#include "statistics/descriptive/discriminant_analysis.h"
#include "statistics/descriptive/dstat.h"
#include "statistics/descriptive/item_statistics.h"
#include "statistics/plots/histogram.h"
#include "statistics/plots/scatter_plots.h"
#include "statistics/tables/crosstab.h"
#include "statistics/tables/frequencies.h"
#include "statistics/tables/group_tables.h"
#include "statistics/time_series/armax.h"
#include "statistics/time_series/identify.h"
#include "tarnex/discrete_choice.h"
#include "tarnex/market_shares.h"
#include "user_models/decompose.h"
#include "user_models/effects_analysis.h"
#include "user_models/propensity_matching.h"
#include "user_models/user_model_command.h"

namespace rorode {
namespace {

// Stands in the table for Groups, so that this code ends quietly. Without a row it would be
// reported as not available.
void IgnoreCommand(Engine&, const ModelOptions&) {}

// One row of the table. Codes may share a function: Tobit, Truncation, Grouped, Lognormal and
// Frontier all run EstimateLimitedDependentModel. No code has two rows.
struct Estimator {
  ModelCode model;
  // The model code is not a parameter, so a function that serves several codes has to tell them
  // apart by what the options or the engine hold. A new estimator has to fit this signature to
  // stand in the table.
  void (*run)(Engine&, const ModelOptions&);
};

using enum ModelCode;

// By the code that the option parser leaves, which need not be that of the verb.
constexpr Estimator kEstimators[] = {
    // Descriptive statistics and plots
    {Dstat, RunDescriptiveStatistics},
    {Crosstab, RunCrosstabCommand},
    {Frequencies, TabulateFrequencies},
    {Means, TabulateMeansByGroup},
    {Tables, TabulateStrataAndClusters},
    {Alpha, ComputeItemStatistics},
    {Classify, RunDiscriminantAnalysis},
    {Plot, RunPlotCommand},
    {MatrixPlot, RunMatrixPlotCommand},
    {ScatterMatrixPlot, RunScatterMatrixCommand},
    {Histogram, RunHistogramCommand},

    // Time series
    {Identify, RunIdentifyCommand},
    {Spectral, RunSpectralCommand},
    {Armax, EstimateArmaxModel},

    // Frontiers
    {Frontier, EstimateLimitedDependentModel},

    // Linear regression
    {BoxCox, EstimateBoxCoxRegression},
    {HeteroscedasticRegression, EstimateHeteroscedasticRegression},
    {Regress, EstimateLinearRegression},
    {TwoStageLeastSquares, EstimateLinearRegression},

    // Panels
    {PanelRegression, EstimatePanelRegression},
    {PanelTwoStage, EstimatePanelRegression},
    {NonlinearFixedEffects, EstimateNonlinearPanelModel},
    {RandomParameters, EstimateRandomParametersModel},
    {Mimic, EstimateMimicModel},

    // Systems, quantiles and smoothers
    {Tscs, EstimateTscsModel},
    {Sure, EstimateSure},
    {QuantileRegression, EstimateQuantileRegression},
    {CountQuantileRegression, EstimateQuantileRegression},
    {Lowess, EstimateLowessRegression},
    {Kernel, RunKernelEstimator},
    {NonparametricRegression, RunKernelEstimator},

    // Binary choice
    {Probit, EstimateBinaryChoice},
    {BinaryChoiceAnalysis, AnalyzeBinaryChoice},

    // The logit family
    {Logit, EstimateLogitModel},
    {FixedEffectsMultinomialLogit, EstimateFixedEffectsLogit},
    {MaximumScore, EstimateMaximumScore},

    // Choices among alternatives
    {DiscreteChoice, EstimateDiscreteChoiceModel},
    {Tarnex, EstimateDiscreteChoiceModel},
    {ConvertChoiceData, RunChoiceDataConversion},
    {MarketShareLogit, EstimateMarketShareModel},

    // Ordered choice
    {Ordered, EstimateOrderedChoice},
    {PolychoricCorrelation, EstimatePolychoricCorrelation},

    // Bivariate and multivariate choice
    {BivariateProbit, EstimateBivariateProbit},
    {TetrachoricCorrelation, EstimateBivariateProbit},
    {Incidental, EstimateIncidentalTruncation},
    {MultivariateProbit, EstimateMultivariateProbit},

    // Counts
    {Poisson, EstimateCountModel},
    {Loglinear, EstimateLoglinearModel},

    // Censoring and truncation
    {Tobit, EstimateLimitedDependentModel},
    {Truncation, EstimateLimitedDependentModel},
    {Grouped, EstimateLimitedDependentModel},
    {Lognormal, EstimateLimitedDependentModel},
    {BivariateTobit, EstimateBivariateTobit},
    {NestedTobit, EstimateBivariateTobit},
    {Fractional, EstimatePanelFractionalResponse},

    // Selection and switching
    {Selection, EstimateSelectionModel},
    {Switching, EstimateSwitchingRegression},

    // Durations
    {Survival, RunSurvivalCommand},

    // User-defined problems
    {Minimize, RunUserModelCommand},
    {Maximize, RunUserModelCommand},
    {NonlinearSure, RunUserModelCommand},
    {Gmm, RunUserModelCommand},
    {FunctionPlot, RunUserModelCommand},
    {Solve, RunUserModelCommand},
    {FunctionIntegral, RunUserModelCommand},
    {Wald, RunUserModelCommand},
    {Partials, RunEffectsAnalysis},
    {Match, RunPropensityMatching},
    {Decompose, RunDecomposeCommand},

    // Nothing to estimate
    {Namelist, RunNamelistCommand},
    {Sort, RunSortCommand},
    {Groups, IgnoreCommand},
};

}  // namespace

// `model` is the code to search for and `verb` the name for the message. The two may differ, as
// the parser can leave another code than the command began with; the message then still shows the
// verb that the caller gave.
void DispatchModel(Engine& engine, ModelCode model, const ModelOptions& options,
                   std::string_view verb) {
  // The search runs from the top and stops at the first match. The order of the rows has no effect
  // while the codes stay unique, but a second row for a code would never run.
  for (const Estimator& estimator : kEstimators) {
    if (estimator.model == model) return estimator.run(engine, options);
  }
  // The name is found in steps: the caller's verb, else the name of the code, else "This model",
  // so that the message does not go out with an empty name.
  if (verb.empty()) verb = ModelName(model);
  FailNotAvailable(engine, verb.empty() ? "This model" : verb);
}

}  // namespace rorode
