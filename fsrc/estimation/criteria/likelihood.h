// A log-likelihood as a sum over units, which are observations or groups of them.
//
// A model gives ln L and its derivatives for single units; likelihood_sums.h does the rest. Most
// models need only a Density (index_likelihood.h). The others derive from Likelihood:
//
//   TileFunction At(VectorView b) const override {
//     RequirePositiveScale(b.back());
//     return EachUnit([=, this](Unit& unit) { ...; unit.score[j] = ...; return ln_l; });
//   }
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "criteria/criterion.h"
#include "criteria/estimation_sample.h"

namespace rorode {

// The row of a group whose weight the group takes.
enum class GroupWeight { FirstRow, LastRow };

// For each group, the row whose weight the group takes.
std::vector<size_t> WeightRows(const GroupLayout& groups, GroupWeight weight);
// The weights of the sample's rows, each row's that of its group's row that `weight` names: for a
// model whose terms are the rows but which weights a group as a whole. Empty if the sample is not
// weighted; the rows' own weights if it has no groups.
Series GroupWeightOfEachRow(const EstimationSample& sample, GroupWeight weight);

// The terms of a likelihood, and their weights.
class Units {
 public:
  // `grain` is the number of units that are worth a thread: fewer for simulated likelihoods.
  static Units Observations(const EstimationSample& sample, size_t grain = 1024);
  // The sample's groups, each with the weight of its first observation.
  static Units Groups(const EstimationSample& sample, size_t grain = 32);
  // The sample's groups, each with the weight of the row that `weight` names.
  static Units Groups(const EstimationSample& sample, GroupWeight weight, size_t grain = 32);

  size_t size() const { return size_; }
  size_t grain() const { return grain_; }
  // Empty when every unit has weight 1.
  const Series& weights() const { return weights_; }
  Block observations(size_t unit) const {
    return groups_.empty() ? Block{unit, unit + 1} : groups_[unit];
  }
  // The first observation of each unit.
  std::vector<size_t> leaders() const;

 private:
  size_t size_ = 0;
  size_t grain_ = 0;
  Series weights_;
  GroupLayout groups_;
};

// A few hundred consecutive units, whose results stay in the processor's cache. Each span has one
// element for each unit. Only the Hessian is weighted.
struct Tile {
  Block units;
  VectorView weights;
  bool weighted = false;  // Some weight is not 1; otherwise `weights` are all 1.
  std::span<double> log_likelihood;
  std::vector<std::span<double>> scores;  // d ln L / d b, a span for each parameter
  std::span<double> residual;             // d ln L / d x'b; left alone by a model that has none
  SymmetricMatrix* hessian = nullptr;     // If wanted, the tile adds sum w d2 ln L / db db' here.
  // Where no one reads the scores of each unit, the sum w d ln L / db that they are taken for; a
  // model may add its tile's to it itself, leave `scores` unset and say so in `gradient_added`. A
  // model that hands the tile to another and reads the scores after it hands it without this.
  std::span<double> gradient;
  bool gradient_added = false;
};

// Fills tiles. It is called on several threads at once, and may throw NotComputable.
using TileFunction = std::function<void(Tile&)>;

class Likelihood {
 public:
  Likelihood(Units units, size_t parameter_count)
      : units_(std::move(units)), parameter_count_(parameter_count) {}
  virtual ~Likelihood() = default;

  const Units& units() const { return units_; }
  size_t parameter_count() const { return parameter_count_; }
  virtual bool has_hessian() const { return false; }

  // Checks the parameters and computes whatever all units share. b outlives the result.
  virtual TileFunction At(VectorView b) const = 0;

 private:
  Units units_;
  size_t parameter_count_;
};

// The unweighted derivatives of one unit's ln L, all zero on entry.
struct Unit {
  size_t number = 0;
  Vector score;
  double residual = 0;
  SymmetricMatrix hessian;  // Empty unless it is wanted.
};

// A likelihood whose parameter j is element places[j] of the parameters of another: the same model
// with its parameters in the order in which users see them.
class ReorderedLikelihood : public Likelihood {
 public:
  ReorderedLikelihood(std::shared_ptr<const Likelihood> inner, std::vector<size_t> places);

  TileFunction At(VectorView b) const override;

 private:
  std::shared_ptr<const Likelihood> inner_;
  std::vector<size_t> places_;
};

// Makes a tile function of one that fills a Unit and returns its ln L.
TileFunction EachUnit(std::function<double(Unit&)> log_likelihood);

}  // namespace rorode
