// The moment conditions of Arellano and Bover (1995) for y(i,t) = x(i,t)'b + c y(i,t-1) + u(i) +
// e(i,t). A group's equations become deviations from their mean, less the last, and that mean; each
// has a block of instruments of its own.
#pragma once

#include "linear/panel/hausman_taylor.h"

namespace rorode {

struct InstrumentPattern {
  // The periods whose time-varying regressors serve the deviation equation of one period.
  enum class Periods { All, UpToCurrent, CurrentAndPrevious, Current };

  Periods periods = Periods::CurrentAndPrevious;
  // Whether the mean equation has the exogenous regressors of every period, and not their means.
  bool amemiya_macurdy = false;
};

struct DynamicEstimates {
  Vector coefficients;         // That of the lagged y comes last.
  SymmetricMatrix covariance;  // For the covariance of the disturbances that was assumed.
  double criterion = 0;        // m'Wm

  // Of the residuals in levels.
  double variance = 0;
  SymmetricMatrix period_covariance;
};

class DynamicPanelMoments {
 public:
  // Each observation has a period from 0 to `last_period`, ascending within its group. It gives an
  // equation if the period before is there too, and a group takes part with three equations.
  DynamicPanelMoments(const EstimationSample& sample, std::vector<size_t> periods,
                      size_t last_period, RegressorBlocks blocks, InstrumentPattern pattern);

  size_t instrument_count() const { return first_instrument_.back(); }
  size_t group_count() const { return groups_.size(); }
  size_t equation_count() const;

  // GMM with the weights that suit this covariance of the disturbances of periods 1 to last_period.
  DynamicEstimates Estimate(const SymmetricMatrix& disturbances) const;

 private:
  struct Group {
    Block observations;
    std::vector<size_t> equations;
  };
  struct Instruments {
    size_t first;
    Vector values;
  };
  struct Sums;

  Block InstrumentPeriods(size_t period) const;
  Instruments OfDeviation(const Group& group, size_t i) const;
  Instruments OfMean(const Group& group) const;
  Matrix DataOf(const Group& group) const;
  void Add(const Group& group, const SymmetricMatrix& disturbances, Sums& sums) const;
  void DescribeResiduals(DynamicEstimates& estimates) const;

  const EstimationSample& sample_;
  std::vector<size_t> periods_;
  size_t last_period_;
  RegressorBlocks blocks_;
  InstrumentPattern pattern_;
  std::vector<Group> groups_;
  // Of the deviation equations from period 1 on, then of the mean equation, and then their end.
  std::vector<size_t> first_instrument_{0};
};

}  // namespace rorode
