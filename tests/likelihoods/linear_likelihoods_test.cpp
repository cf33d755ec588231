/*
 * Feeds the likelihoods of linear models (Box-Cox, nested effects, panel regression and the
 * frontier's lambda) to the suite LikelihoodDerivatives, each at one parameter point with a
 * function that builds it from the test data.
 */
#include "derivative_check.h"
#include "likelihoods/linear/box_cox_likelihood.h"
#include "likelihoods/linear/frontier_lambda_likelihood.h"
#include "likelihoods/linear/nested_effects_likelihood.h"
#include "likelihoods/linear/panel_regression_likelihood.h"

namespace rorode {
namespace {

// One transformed regressor, the constant, and a variance that depends on lambda.
auto BoxCox(BoxCoxForm form) {
  return [form](const TestData& data) {
    const EstimationSample sample =
        data.sample.WithEquation(data.positive, {data.share, data.sample.x.front()});
    Vector w = data.count.ToVector();
    // A count can be 0; adding 2 keeps the variance variable W positive.
    for (double& value : w) value += 2;
    return std::make_shared<BoxCoxRegressionLikelihood>(sample, form, 1, Series("W", w));
  };
}

// The separate form takes one value more than the other two, because each side of the equation
// then has its own lambda.
const LikelihoodCase kCases[] = {
    {"BoxCoxRegressors", {0.4, 0.7, 0.3, 1.2}, BoxCox(BoxCoxForm::Regressors)},
    {"BoxCoxBoth", {0.4, 0.7, -0.3, 1.2}, BoxCox(BoxCoxForm::Both)},
    {"BoxCoxSeparately", {0.4, 0.7, 0.3, 0.6, 1.2}, BoxCox(BoxCoxForm::Separately)},
    {"NestedEffects",
     {0.1, 0.6, -0.4, 0.2, -0.5, -1.0},
     [](const TestData& data) {
       EstimationSample sample = data.sample;
       // Groups of 14 rows hold two subgroups of 7 each, so the inner layout must divide the outer
       // one evenly.
       sample.groups = GroupLayout::Balanced(sample.size(), 14);
       return std::make_shared<NestedEffectsLikelihood>(sample,
                                                        GroupLayout::Balanced(sample.size(), 7));
     }},
    {"PanelRegression",
     {0.1, 0.6, -0.4, 0.8, 0.5},
     [](const TestData& data) {
       return std::make_shared<PanelRegressionLikelihood>(data.sample, SeriesList(), SeriesList());
     }},
    {"HeteroscedasticPanelRegression",
     {0.1, 0.6, -0.4, 0.8, 0.5, 0.2, -0.1, 0.3},
     [](const TestData& data) {
       // Three parameters more than the case above: two for z and one for the share.
       return std::make_shared<PanelRegressionLikelihood>(data.sample, data.sample.z,
                                                          SeriesList{data.share});
     }},
    {"FrontierLambda",
     {1.3},
     [](const TestData& data) {
       return std::make_shared<FrontierLambdaLikelihood>(data.sample, data.sample.y(), 1.4);
     }},
};

INSTANTIATE_TEST_SUITE_P(Linear, LikelihoodDerivatives, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace rorode
