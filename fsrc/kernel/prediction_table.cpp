/*
 * Links kinds of fitted model to the functions that compute their predictions, and gives the
 * engine that link. The rows are a constant table, which PredictionRecipeTable exposes as a view
 * and InstallPredictionRecipes assigns to the engine's PredictionRecipes. The functions themselves
 * belong to the model families whose headers are included here, so this is where the kernel ties
 * them together. Related kinds often share one function, and a kind without a row gets no recipe
 * from this table.
 */
#include "kernel/prediction_table.h"

#include "choice/binary/binary_model.h"
#include "choice/bivariate/bivariate_model.h"
#include "choice/bivariate/double_selection.h"
#include "choice/logit/logit_forms.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/frontier/frontier.h"
#include "count_survival/limited/limited_model.h"
#include "count_survival/selection/selection_forms.h"
#include "count_survival/survival/survival_command.h"
#include "linear/linear_predictions.h"
#include "panel_mixtures/mimic/mimic.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/market_shares.h"

namespace rorode {
namespace {

using enum PredictionKind;

// Matches by kind, so similar names must not be mixed up: Exponential goes to the loglinear
// counts, ExponentialRegression to the loglinear regressions, ExponentialHazard to survival and
// ExponentialFrontier to the frontiers. Where kinds share a function, as Probit and Burr do,
// whatever sets them apart has to be handled inside it. The headings only help the reader;
// SelectionFrontier stands under latent variables and still uses FrontierPredictions. A new kind
// needs one row and the header that declares its function, and a misspelled kind or function does
// not compile.
constexpr RecipeEntry kRecipes[] = {
    // Linear models
    {Linear, LinearModelPredictions},
    {FixedEffectsLinear, LinearModelPredictions},
    // Binary choice
    {Probit, BinaryChoicePredictions},
    {RandomEffectsProbit, BinaryChoicePredictions},
    {RandomEffectsComplementaryLogLog, BinaryChoicePredictions},
    {RandomEffectsGompertz, BinaryChoicePredictions},
    {ComplementaryLogLog, BinaryChoicePredictions},
    {Gompertz, BinaryChoicePredictions},
    {HeteroscedasticProbit, BinaryChoicePredictions},
    {Logit, BinaryChoicePredictions},
    {HeteroscedasticLogit, BinaryChoicePredictions},
    {Arctangent, BinaryChoicePredictions},
    {RandomEffectsLogit, BinaryChoicePredictions},
    {RandomEffectsArctangent, BinaryChoicePredictions},
    {Burr, BinaryChoicePredictions},
    {MultinomialLogit, MultinomialLogitPredictions},
    {SequentialLogit, MultinomialLogitPredictions},
    {BivariateProbit, BivariateProbitPredictions},
    {RecursiveBivariateProbit, BivariateProbitPredictions},
    {ProbitTreatment, BivariateProbitPredictions},
    {BivariateSelection, BivariateSelectionPredictions},
    // Ordered choice
    {OrderedProbit, OrderedPredictions},
    {OrderedLogit, OrderedPredictions},
    {OrderedComplementaryLogLog, OrderedPredictions},
    {OrderedGompertz, OrderedPredictions},
    {OrderedArctangent, OrderedPredictions},
    {OrderedProbitWithSelection, OrderedPredictions},
    {ZeroInflatedOrderedProbit, OrderedPredictions},
    {RandomThresholdsOrdered, RandomThresholdsPredictions},
    {BivariateOrderedProbit, OrderedPredictions},
    {MisreportedHealth, OrderedPredictions},
    // Counts
    {Exponential, LoglinearCountPredictions},
    {LoglinearCount, LoglinearCountPredictions},
    {BetaEffectsCount, LoglinearCountPredictions},
    {LatentClassCount, LatentClassCountPredictions},
    {TruncatedPoisson, CountModelPredictions},
    {TruncatedNegativeBinomial, CountModelPredictions},
    {ZeroInflatedCount, CountModelPredictions},
    {HurdleCount, CountModelPredictions},
    {NegativeBinomialX, CountModelPredictions},
    {ExogenousUnderreporting, CountModelPredictions},
    {EndogenousUnderreporting, CountModelPredictions},
    {CountTreatment, CountModelPredictions},
    {RandomEffectsCount, CountModelPredictions},
    // Loglinear regressions
    {ExponentialRegression, LoglinearPredictions},
    {GammaRegression, LoglinearPredictions},
    {BetaRegression, LoglinearPredictions},
    {GeometricRegression, LoglinearPredictions},
    {WeibullRegression, LoglinearPredictions},
    {RayleighRegression, LoglinearPredictions},
    {InverseGaussRegression, LoglinearPredictions},
    {BinomialRegression, LoglinearPredictions},
    {GeneralizedGammaRegression, LoglinearPredictions},
    {GeneralizedBetaRegression, LoglinearPredictions},
    {PowerRegression, LoglinearPredictions},
    {NormalLoglinearRegression, LoglinearPredictions},
    // Durations
    {LoglogisticHazard, ParametricSurvivalPredictions},
    {WeibullHazard, ParametricSurvivalPredictions},
    {LognormalHazard, ParametricSurvivalPredictions},
    {ExponentialHazard, ParametricSurvivalPredictions},
    {GompertzHazard, ParametricSurvivalPredictions},
    {GammaHazard, ParametricSurvivalPredictions},
    {GeneralizedFHazard, ParametricSurvivalPredictions},
    {HeterogeneousWeibullHazard, ParametricSurvivalPredictions},
    {HeterogeneousExponentialHazard, ParametricSurvivalPredictions},

    // Censoring and truncation
    {Tobit, LimitedModelPredictions},
    {TruncatedRegression, LimitedModelPredictions},
    // Selection
    {TwoStepSelection, SelectionPredictions},
    {MaximumLikelihoodSelection, SelectionPredictions},
    {HeteroscedasticSelection, SelectionPredictions},
    {LinearTreatment, SelectionPredictions},
    {SwitchingRegression, SwitchingPredictions},
    // Frontiers
    {HalfNormalFrontier, FrontierPredictions},
    {HeteroscedasticHalfNormalFrontier, FrontierPredictions},
    {ExponentialFrontier, FrontierPredictions},
    {GammaFrontier, FrontierPredictions},
    {TruncatedNormalFrontier, FrontierPredictions},
    {HeteroscedasticTruncatedFrontier, FrontierPredictions},
    {ScalingFrontier, FrontierPredictions},
    {BatteseCoelliFrontier, FrontierPredictions},
    {RayleighFrontier, FrontierPredictions},
    {TimeVaryingPanelFrontier, FrontierPredictions},
    // Latent variables
    {MultipleIndicators, MimicPredictions},
    {SelectionFrontier, FrontierPredictions},
    {FixedEffectsFrontier, FrontierPredictions},
    // Choices among alternatives
    {ChoiceAmongAlternatives, ChoiceSituationPredictions},
    {MarketShares, MarketSharePredictions},
};

}  // namespace

// The span does not own the rows. It can be kept without a time limit because kRecipes has static
// storage, and its elements are const, so a holder of the view cannot alter the table for others.
std::span<const RecipeEntry> PredictionRecipeTable() { return kRecipes; }

// Assigns the whole table instead of adding rows to what is there. Calling it again therefore
// leaves the same entries and no duplicates, and entries put there by other means are replaced.
void InstallPredictionRecipes(Engine& engine) {
  engine.table<PredictionRecipes>().entries = PredictionRecipeTable();
}

}  // namespace rorode
