// SELECT after BIVARIATE;Hold: a regression on a sample that two probit rules have selected.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

bool IsBivariateProbitHeld(Engine& engine);

void EstimateProbitSelectionModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
