// Minus the log partial likelihood of the proportional hazards model h(t|x) = h0(t) exp(x'b)
// (Cox, 1972), with Breslow's (1974) treatment of tied exits, strata, delayed entry, weights and
// covariates whose values change with the exit time whose risk set is formed.
//
// The spells are sorted once. A spell is at risk at t when entry < t <= exit; the exits of a tie
// group share one denominator, sum over the risk set of w exp(x'b). Exits are tied when they differ
// only by rounding: by 1.5e-8 times the larger of 1 and the mean duration. Without covariates that
// change with time the risk sets are kept by sweeping the times downwards, adding the spells that
// end and removing those that enter, so that one evaluation is O(n K^2); the sweep runs over blocks
// of times at once, each starting from the sums of the blocks above it.
#pragma once

#include <functional>
#include <vector>

#include "criteria/criterion.h"
#include "criteria/series.h"

namespace rorode {

// Values of the covariates that change with time: of spell j, at the exit of spell r.
using TimeVaryingValues = std::function<void(size_t j, size_t r, std::span<double> values)>;

struct CoxSpells {
  Vector exit;
  std::vector<char> ended;  // 1 for an exit, 0 for a censored spell
  Vector entry;             // Empty when every spell is at risk from the start.
  std::vector<size_t> stratum;
  Vector weights;  // Empty when every spell has weight 1.
  SeriesList x;
  size_t time_varying = 0;  // Further covariates, after x.
  TimeVaryingValues time_varying_values;

  size_t size() const { return exit.size(); }
  double weight(size_t i) const { return weights.empty() ? 1.0 : weights[i]; }
};

// The Breslow estimate of the baseline at each distinct time of a stratum.
struct BaselineStep {
  size_t stratum = 0;
  double time = 0;
  double exits = 0;     // weighted
  size_t censored = 0;  // spells censored at this time
  double risk_sum = 0;  // sum of w exp(x'b) over the risk set
  double integrated_hazard = 0;
};

class CoxPartialLikelihood : public Criterion {
 public:
  explicit CoxPartialLikelihood(CoxSpells spells);

  size_t parameter_count() const { return spells_.x.size() + spells_.time_varying; }
  const CoxSpells& spells() const { return spells_; }

  CriterionValue Evaluate(VectorView b, Curvature wanted) const override;

  // The steps of H0(t), stratum by stratum and in ascending time, over every distinct time.
  std::vector<BaselineStep> Baseline(VectorView b) const;
  // Each spell's score residual (Lin and Wei, 1989), unweighted, in the order of the spells: the
  // sum of the weighted residuals is the score.
  Matrix ScoreResiduals(VectorView b) const;

  // The number of distinct times, and of those at which some spell exits.
  size_t distinct_times() const { return groups_.size(); }
  // Exits closer than this are tied.
  double tie_tolerance() const { return tie_tolerance_; }
  size_t distinct_exit_times() const;

 private:
  struct TieGroup {
    size_t first = 0, last = 0;  // in order_
    size_t stratum = 0;
    double time = 0;
  };

  // What the exits of a tie group see of their risk set, with the covariates' means taken out.
  struct RiskSet {
    double sum = 0;    // of w exp(x'b)
    double exits = 0;  // their total weight
    Vector mean;       // of x, weighted by w exp(x'b)
  };

  Vector CentredIndexes(VectorView b) const;
  CriterionValue Sweep(VectorView b, bool hessian, std::vector<RiskSet>* sets) const;
  CriterionValue ByRiskSets(VectorView b, bool hessian, std::vector<RiskSet>* sets) const;
  // Of spell j at the exit of spell r, the means taken out.
  void CovariatesOf(size_t j, size_t r, std::span<double> values) const;
  // The spell whose exit forms the risk set of a group.
  size_t ReferenceOf(const TieGroup& group) const { return order_[group.first]; }
  // The groups of a stratum whose times lie in (after, until], as a range of indexes.
  std::pair<size_t, size_t> GroupsWithin(size_t stratum, double after, double until) const;

  CoxSpells spells_;
  double tie_tolerance_ = 0;
  Vector means_;
  std::vector<size_t> order_;     // by stratum, then by exit
  std::vector<TieGroup> groups_;  // in that order
  // In the order of order_: the centred covariates, a row for each spell, the weights and exits.
  Matrix sorted_x_;
  Vector sorted_weights_;
  std::vector<char> sorted_ended_;
  // With entry times: the places in order_ of the spells that leave the risk set, going down, as
  // group g is reached: they enter at or after its time and before that of the next group.
  std::vector<size_t> leaving_first_;  // group g's are leaving_[leaving_first_[g] ...
  std::vector<size_t> leaving_;        //                             ... leaving_first_[g + 1])
  // Consecutive groups, none across strata, that one thread sweeps.
  std::vector<std::pair<size_t, size_t>> blocks_;
};

}  // namespace rorode
