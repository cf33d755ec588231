// Clustered and stratified samples: ;Cluster=, ;Stratum= and ;FPC=.
#pragma once

#include <optional>

#include "criteria/group_layout.h"

namespace rorode {

class Engine;
struct CovarianceOptions;

// The design of the current sample; nothing without ;Cluster=. Numbers the clusters and strata in
// the variables _CLUSTER and _STRATUM, and describes the design on request.
std::optional<ClusterLayout> ConfigureStratifiedSample(Engine& engine,
                                                       const CovarianceOptions& options);

}  // namespace rorode
