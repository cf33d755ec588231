// SELECT after BIVARIATE;Hold: a regression on a sample that two probit rules have selected.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// The held equation must be a bivariate probit.
void EstimateProbitSelectionModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
