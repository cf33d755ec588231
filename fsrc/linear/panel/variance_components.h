// The variances of e(i,t), u(i) and w(t) in a random-effects model. The execution trace tells how
// they were found.
#pragma once

#include "linear/panel/fixed_effects.h"
#include "linear/panel/pooled_regression.h"

namespace rorode {

struct VarianceComponents {
  enum class Source { Given, PooledAndWithin, GroupMeans, WithoutDegreesOfFreedom };

  double e = 0;
  double u = 0;
  std::optional<double> w;  // Of a two-way model.
  Source source = Source::Given;
};

// Those of ;Var=, or else the first of three estimators that gives positive variances.
VarianceComponents OneWayComponents(const PanelTask& task, const GroupMoments& moments,
                                    const PooledRegression& pooled, const FixedEffects& within);

// Those of ;Var=, or else from the two-way fixed-effects fit. Ends the command unless they are
// positive.
VarianceComponents TwoWayComponents(const PanelTask& task, const GroupMoments& moments,
                                    const PooledRegression& pooled, const FixedEffects& within);

// Var[e] for each group, with ;Het=Group or an outer stratum (;Hfn=); otherwise empty.
Vector GroupwiseVariances(const PanelTask& task, const GroupMoments& moments,
                          const FixedEffects& within);

}  // namespace rorode
