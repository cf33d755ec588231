// The normal regression y = x'b + e + v(cluster) + u(stratum), with clusters nested in strata
// (Antweiler, Journal of Econometrics 101, 2001).
#pragma once

#include <vector>

#include "criteria/likelihood.h"

namespace rorode {

// The parameters are b, ln(1/var e), sd v/sd e and sd u/sd e, the last two of either sign. (In
// their logarithms the likelihood has a flat tail, from which a search does not return.) The units
// are the groups of the sample, which are the strata; no cluster may lie in two of them.
class NestedEffectsLikelihood : public Likelihood {
 public:
  NestedEffectsLikelihood(const EstimationSample& sample, const GroupLayout& clusters);

  TileFunction At(VectorView b) const override;

  // X' Omega^-1 X, the information about b.
  SymmetricMatrix SlopeInformation(VectorView b) const;

 private:
  double StratumLogLikelihood(VectorView b, Unit& unit) const;

  Series y_;
  SeriesList x_;
  std::vector<std::vector<Block>> clusters_of_stratum_;
};

}  // namespace rorode
