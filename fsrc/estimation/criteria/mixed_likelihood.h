// A model of a unit (an observation, a group, an individual's choice situations) whose coefficients
// vary over units, mixed over the points of their distribution:
//
//   L(i) = sum over points r of w(r) L(i | beta(i, r)),
//
// by draws (simulated likelihood) or by quadrature, in logarithms, so that no unit is too long for
// its product of densities. The score is the posterior mean of the score given the point:
//
//   d ln L(i) / d theta = sum over r of P(r | i) d ln L(i | beta(i, r)) / d theta.
//
// Per unit, the indexes x'b are formed once at the means, and at each point only the random parts
// of the coefficients are added.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "criteria/density.h"
#include "criteria/group_layout.h"
#include "criteria/likelihood.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/draws.h"

namespace rorode {

// What a mixture mixes: the log-likelihood of the rows of a unit as a function of their indexes. A
// Density is one, summed over the rows; a model of choice situations is another.
class UnitModel {
 public:
  virtual ~UnitModel() = default;

  // What a model keeps for one thread from unit to unit, such as an evaluator of its own.
  class Workspace {
   public:
    virtual ~Workspace() = default;
  };
  // Made for each tile of units; none by default.
  virtual std::unique_ptr<Workspace> MakeWorkspace() const { return nullptr; }

  // The parameter vector is those of the indexes, in this order.
  virtual const std::vector<LinearIndex>& indexes() const = 0;
  // Throws NotComputable for parameters outside the model's range.
  virtual void Check(VectorView /*b*/) const {}
  // ln L of the rows of `batch` at its indexes, with d ln L / d index of each row in
  // batch.first(). `effect` is the term of the first dimension at the point; `workspace` is the
  // one made for the calling thread. It is called on several threads at once.
  virtual double LogLikelihood(IndexBatch& batch, double effect, Workspace* workspace) const = 0;

  // Whether it gives second derivatives in the indexes too.
  virtual bool has_hessian() const { return false; }
  // As LogLikelihood, with d2 ln L / d index_m d index_n of each row also in batch.second(m, n).
  // Only for a model that has them.
  virtual double LogLikelihoodWithSecond(IndexBatch& batch, double effect,
                                         Workspace* workspace) const;
  // ln w + ln L of the rows, the term of a point or class of weight w: with second derivatives as
  // LogLikelihoodWithSecond gives them if they are wanted. A model whose ln L is a sum over the
  // rows adds each row's term to ln w in turn.
  virtual double WeightedLogLikelihood(double log_weight, IndexBatch& batch, double effect,
                                       bool wants_second, Workspace* workspace) const;
};

// A model of a unit whose first index takes a normal effect of the unit, sigma v, integrated over
// the unit's points:
//
//   L(i) = sum over r of w(r) L(i | index 1 + sigma v(i, r)),
//
// itself a model of a unit, so that it can be a class of a latent class model, each class with an
// effect and draws of its own. Its indexes are the model's, with sigma, a scalar, inserted at
// `sigma_index`. The unit of a batch is the group of its first row; without groups each row is a
// unit.
class UnitWithEffect : public UnitModel {
 public:
  UnitWithEffect(std::shared_ptr<const UnitModel> model, Draws draws, const GroupLayout& groups,
                 size_t sigma_index);

  // The model's, handed to it at each point.
  std::unique_ptr<Workspace> MakeWorkspace() const override { return model_->MakeWorkspace(); }
  const std::vector<LinearIndex>& indexes() const override { return indexes_; }
  void Check(VectorView b) const override;
  double LogLikelihood(IndexBatch& batch, double effect, Workspace* workspace) const override;

 private:
  std::shared_ptr<const UnitModel> model_;
  Draws draws_;
  std::vector<size_t> unit_of_;  // of each row
  std::vector<LinearIndex> indexes_;
  size_t sigma_index_ = 0;
  size_t sigma_parameter_ = 0;
};

// How a random coefficient is made of its linear part a = mean + heterogeneity + random terms.
enum class CoefficientForm {
  Linear,       // a
  Exponential,  // exp(a): lognormal when the term is normal
  // exp(a) with a held to [-20, 20], where it has no slope: the log-transformed laws of the mixed
  // logit, whose coefficients stay finite
  BoundedExponential,
  Logistic,  // exp(a) / (1 + exp(a))
  Positive,  // max(0, a)
  Negative,  // min(0, a)
  Scaled,    // v (mean + heterogeneity): the term multiplies the mean, and no loading enters
};

// A coefficient and its derivative with respect to its linear part.
struct CoefficientValue {
  double value = 0;
  double slope = 1;
};

CoefficientValue FormCoefficient(CoefficientForm form, double linear);

// The random term of a coefficient that follows an AR(1) over the periods of a unit, stationary
// with innovations w: v(1) = w(1) / sqrt(1 - rho^2), v(t) = rho v(t - 1) + w(t); and its
// derivative in rho.
struct AutoregressiveTerm {
  double value = 0;
  double slope = 0;

  void Advance(bool first, double rho, double w) {
    if (first) {
      const double c = 1 / std::sqrt(1 - rho * rho);
      value = c * w;
      slope = c * c * rho * value;
    } else {
      slope = value + rho * slope;
      value = rho * value + w;
    }
  }
};

// A density, summed over the rows of a unit.
std::shared_ptr<const UnitModel> SumOverRows(std::shared_ptr<const Density> density);

// A coefficient that varies over units: b(i) = form(mean + delta'z(i) + exp(theta'h(i)) scale
// (s v(dimension) + the correlated terms)). Its mean is the coefficient of a regressor of an index;
// without a regressor it is an effect of mean zero that enters the index itself.
struct RandomCoefficient {
  size_t index = 0;
  std::optional<size_t> regressor;  // among the parameters of the index
  size_t dimension = 0;             // of the draws
  CoefficientForm form = CoefficientForm::Linear;
  double scale = 1;  // multiplies its loadings: with 1, s is the standard deviation of v's part
  // An effect of the model's own, s v alone: no correlated terms, shifts or spread shifts. Such
  // coefficients come after all the others.
  bool plain = false;
  // Of a term whose law is not symmetric (a half normal), where -s would make another model: the
  // term is |s| v, which the likelihood sees alike at s and -s.
  bool absolute_loading = false;
  // Variables h of its own, read at the first row of each unit, whose exp(g'h) multiplies its
  // term, beside the spread shifters of Mixing: their coefficients g come after all the other
  // parameters, those of the first such coefficient first.
  SeriesList spread_variables;
};

struct Mixing {
  std::vector<RandomCoefficient> coefficients;
  // Coefficient k also moves with the terms of the coefficients before it, by the elements of the
  // lower triangle of the Cholesky factor L (row by row): b(k) += sum over m < k of L(k, m) v(m).
  bool correlated = false;
  SeriesList mean_shifters;    // z, read at the first row of each unit
  SeriesList spread_shifters;  // h, likewise
  // The factor exp(theta(k)'h) of the spread shifters moves the whole random part of coefficient
  // k, its Cholesky terms too; or, without, only its own loading's term s(k) v(k).
  bool shifters_move_cholesky_terms = true;
  // The row of a unit whose weight the unit takes.
  GroupWeight group_weight = GroupWeight::FirstRow;

  // An effect of the cells into which a unit's rows fall (the levels of a qualitative variable
  // within the unit): each cell of a unit takes a term of its own, the same for all the cell's
  // rows, times the effect's standard deviation, in the first index.
  struct CellEffect {
    std::vector<size_t> cells;  // of each row of the sample, its cell within its unit
    Draws draws;                // with a dimension for each cell of a unit
  };
  std::vector<CellEffect> cell_effects;

  // One normal effect in the first index: the random-effects model.
  static Mixing Effect(double scale = 1, GroupWeight group_weight = GroupWeight::FirstRow) {
    return {.coefficients = {{.scale = scale}}, .group_weight = group_weight};
  }
};

// The parameters are those of the model; then, for each random coefficient, its loading s; the
// Cholesky elements; the coefficients delta of the mean shifters (those of coefficient 1 first);
// the coefficients theta of the spread shifters, likewise; and the standard deviation of each cell
// effect; then the coefficients of each coefficient's own spread variables. The Cholesky elements
// and the shifters are those of the coefficients that are not plain.
class MixedLikelihood : public Likelihood {
 public:
  template <std::derived_from<Density> SomeDensity>
  MixedLikelihood(const EstimationSample& sample, SomeDensity density, Draws draws,
                  Mixing mixing = Mixing::Effect())
      : MixedLikelihood(sample, std::make_shared<const SomeDensity>(std::move(density)),
                        std::move(draws), std::move(mixing)) {}
  MixedLikelihood(const EstimationSample& sample, std::shared_ptr<const Density> density,
                  Draws draws, Mixing mixing = Mixing::Effect());
  MixedLikelihood(const EstimationSample& sample, std::shared_ptr<const UnitModel> model,
                  Draws draws, Mixing mixing = Mixing::Effect());

  TileFunction At(VectorView b) const override;

  const Draws& draws() const { return draws_; }
  const Mixing& mixing() const { return mixing_; }
  size_t model_parameter_count() const { return model_parameters_; }
  // Where the loading s of each random coefficient stands among the parameters.
  std::vector<size_t> loadings() const;

  // The posterior probabilities of the points of a unit, P(r | i), at b.
  Vector Posterior(VectorView b, size_t unit) const;
  // The value of each random coefficient at each point of a unit: a row for each coefficient, a
  // column for each point. An effect without a regressor has its random part.
  Matrix CoefficientsAtPoints(VectorView b, size_t unit) const;
  // Hands over the unit's indexes at each point of its draws, with the number of the point.
  void EachPoint(VectorView b, size_t unit,
                 const std::function<void(IndexBatch&, size_t)>& visit) const;

 private:
  struct Scratch;
  double UnitLogLikelihood(VectorView b, Unit& unit, Scratch& scratch, Vector* posterior) const;
  // The random parts of the unit's coefficients at every point.
  void FormCoefficients(VectorView b, size_t unit, IndexBatch& batch, Scratch& scratch) const;
  // The indexes at point p: those at the means, with the coefficients' random parts added.
  void PlaceIndexes(size_t p, IndexBatch& batch, const Scratch& scratch) const;
  size_t Cholesky(size_t k, size_t m) const { return first_cholesky_ + k * (k - 1) / 2 + m; }
  // The loading of coefficient k, as its term takes it.
  double LoadingOf(VectorView b, size_t k) const;

  std::shared_ptr<const UnitModel> model_;
  Draws draws_;
  Mixing mixing_;
  size_t model_parameters_ = 0;
  std::vector<size_t> means_;  // the parameter of each coefficient's mean, if it has one
  std::vector<std::vector<size_t>> acting_;  // the coefficients in each index
  size_t first_loading_ = 0;
  size_t first_cholesky_ = 0;
  size_t first_mean_shift_ = 0;
  size_t first_spread_shift_ = 0;
  size_t first_cell_effect_ = 0;
  std::vector<size_t> first_spread_variable_;  // of each coefficient
};

// Turns the logarithms of positive terms into their shares of the sum, and returns ln of the sum.
double NormalizeLogTerms(std::span<double> terms);

// Adds to `score` the mean of the points' scores under the posterior P(p | i), `score_at(p)` being
// that of point p.
template <class ScoreAt>
void AddPosteriorMean(VectorView posterior, ScoreAt score_at, std::span<double> score) {
  for (size_t p = 0; p < posterior.size(); ++p) {
    // The derivatives at a point that has no weight may be infinite.
    if (posterior[p] == 0) continue;
    AddScaled(score, posterior[p], score_at(p));
  }
}

// A unit's simulated likelihood from the logarithms of its weighted likelihood at each point of its
// draws: returns ln of their sum, leaves in `terms` the posterior probabilities of the points, and
// adds to `score` the posterior average of the points' scores, `score_at(p)` being that of point p.
template <class ScoreAt>
double MixOverPoints(std::span<double> terms, ScoreAt score_at, std::span<double> score) {
  const double log_likelihood = NormalizeLogTerms(terms);
  AddPosteriorMean(terms, score_at, score);
  return log_likelihood;
}

// What a unit's mixture keeps of its points, from unit to unit of a tile.
struct UnitPoints {
  Vector terms;       // ln w(p) + ln L(i | p), then the posterior P(p | i)
  Vector slopes;      // d ln L / d index of each row, a block of `width` for each point
  Vector mean_slope;  // their posterior mean
  size_t width = 0;   // indexes times rows

  VectorView SlopesAt(size_t p) const { return VectorView(slopes).subspan(p * width, width); }
};

// The one loop of a unit over the points of its mixture, whatever makes its coefficients at a
// point: `place(p)` puts the indexes at point p in the batch, `effect_at(p)` is the model's term of
// the first dimension there, and `visit(p, slopes)` sees the point's slopes while they are at hand,
// those of index m at the unit's row t in slopes[m rows + t]. Returns ln L(i) = ln sum over p of
// w(p) L(i | p), and leaves the posterior and the posterior mean of the slopes in `points`.
template <class Place, class EffectAt, class Visit>
double MixUnit(const UnitModel& model, IndexBatch& batch, VectorView log_weights,
               UnitModel::Workspace* workspace, UnitPoints& points, Place place, EffectAt effect_at,
               Visit visit) {
  const size_t count = log_weights.size();
  points.width = batch.first().elements().size();
  points.terms.resize(count);
  points.slopes.resize(count * points.width);
  for (size_t p = 0; p < count; ++p) {
    place(p);
    points.terms[p] = log_weights[p] + model.LogLikelihood(batch, effect_at(p), workspace);
    const std::span<double> slopes =
        std::span(points.slopes).subspan(p * points.width, points.width);
    std::ranges::copy(batch.first().elements(), slopes.begin());
    visit(p, VectorView(slopes));
  }
  points.mean_slope.assign(points.width, 0.0);
  return MixOverPoints(
      points.terms, [&](size_t p) { return points.SlopesAt(p); }, points.mean_slope);
}

}  // namespace rorode
