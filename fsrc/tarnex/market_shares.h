// BLPLOGIT: the random-parameters logit of the market shares of products (Berry, Levinsohn and
// Pakes, 1995), by GMM with instruments for the unobserved quality of each product.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateMarketShareModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
