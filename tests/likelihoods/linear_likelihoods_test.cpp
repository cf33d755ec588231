#include "derivative_check.h"
#include "likelihoods/linear/frontier_lambda_likelihood.h"
#include "likelihoods/linear/nested_effects_likelihood.h"
#include "likelihoods/linear/panel_regression_likelihood.h"

namespace rorode {
namespace {

const LikelihoodCase kCases[] = {
    {"NestedEffects",
     {0.1, 0.6, -0.4, 0.2, -0.5, -1.0},
     [](const TestData& data) {
       EstimationSample sample = data.sample;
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
