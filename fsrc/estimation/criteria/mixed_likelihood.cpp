/*
 * Computes the likelihood and score of units whose coefficients vary at random, as a weighted mean
 * of the model's likelihood over the points of the draws. For each unit FormCoefficients works out
 * the coefficients at all points, MixUnit has PlaceIndexes set the indexes and evaluates the model
 * at each point, and UnitLogLikelihood turns the posterior weights and slopes into derivatives by
 * the chain rule. PlaceIndexes relies on a Scratch that FormCoefficients has filled for the same
 * unit. UnitWithEffect nests a second mixture, over a scaled effect in the first index, inside a
 * model.
 */
#include "criteria/mixed_likelihood.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <stdexcept>

#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// A density, summed over the rows of a unit.
class RowsOfDensity : public UnitModel {
 public:
  explicit RowsOfDensity(std::shared_ptr<const Density> density) : density_(std::move(density)) {}

  const std::vector<LinearIndex>& indexes() const override { return density_->indexes(); }
  void Check(VectorView b) const override { density_->Check(b); }
  double LogLikelihood(IndexBatch& batch, double effect, Workspace*) const override {
    return density_->TotalLogDensity(batch, effect, false, 0);
  }
  bool has_hessian() const override { return density_->has_hessian(); }
  double LogLikelihoodWithSecond(IndexBatch& batch, double effect, Workspace*) const override {
    return density_->TotalLogDensity(batch, effect, true, 0);
  }
  // The log weight goes into the density's own sum, where the base class would add it afterwards.
  double WeightedLogLikelihood(double log_weight, IndexBatch& batch, double effect,
                               bool wants_second, Workspace*) const override {
    return density_->TotalLogDensity(batch, effect, wants_second, log_weight);
  }

 private:
  std::shared_ptr<const Density> density_;
};

}  // namespace

double UnitModel::LogLikelihoodWithSecond(IndexBatch& /*batch*/, double /*effect*/,
                                          Workspace* /*workspace*/) const {
  // A model whose has_hessian() is true must override this; the default refuses a request that it
  // cannot answer.
  throw std::logic_error("The model has no second derivatives");
}

double UnitModel::WeightedLogLikelihood(double log_weight, IndexBatch& batch, double effect,
                                        bool wants_second, Workspace* workspace) const {
  return log_weight + (wants_second ? LogLikelihoodWithSecond(batch, effect, workspace)
                                    : LogLikelihood(batch, effect, workspace));
}

namespace {

// The coefficients that take correlated terms and shifts: those before the plain ones.
size_t ShiftedCount(const Mixing& mixing) {
  // The count also serves as the place where the plain coefficients begin, which holds only if
  // they come last; the constructor of MixedLikelihood checks that.
  return static_cast<size_t>(std::ranges::count_if(
      mixing.coefficients, [](const RandomCoefficient& c) { return !c.plain; }));
}

// Must agree with the places that the constructor of MixedLikelihood hands out. Three
// coefficients, one of them plain, that are correlated and have one mean shifter give 3 loadings +
// 2 shifts + 1 Cholesky term = 6.
size_t MixingParameterCount(const Mixing& mixing) {
  const size_t r = mixing.coefficients.size();
  const size_t shifted = ShiftedCount(mixing);
  size_t own = 0;
  for (const RandomCoefficient& c : mixing.coefficients) own += c.spread_variables.size();
  return r + shifted * (mixing.mean_shifters.size() + mixing.spread_shifters.size()) +
         (mixing.correlated ? shifted * (shifted - 1) / 2 : 0) + mixing.cell_effects.size() + own;
}

// A simulated unit costs as much as a few hundred observations.
size_t Grain(const Draws& draws) { return draws.is_quadrature() ? 32 : 4; }

// What a random coefficient keeps for a unit, whatever the point.
struct Moving {
  VectorView x;       // over the unit's rows; empty for an effect
  double mean = 0;    // the coefficient that the index holds
  double shift = 0;   // delta'z(i)
  double spread = 1;  // exp(theta'h(i))
};

// to = from + the sum of shifts[j] columns[j] for up to four columns, added in order, as one pass
// for each column would.
void AddShifts(const double* from, const double* shifts, const double* const* columns, size_t count,
               size_t size, double* to) {
  // All four pointers are read whatever the count, so the caller must fill the whole array. `to`
  // may be the same array as `from`, since element t depends on no other element of it.
  const double* c0 = columns[0];
  const double* c1 = columns[1];
  const double* c2 = columns[2];
  const double* c3 = columns[3];
  const double s0 = shifts[0], s1 = shifts[1], s2 = shifts[2], s3 = shifts[3];
  switch (count) {
    case 1:
#pragma omp simd
      for (size_t t = 0; t < size; ++t) to[t] = from[t] + s0 * c0[t];
      return;
    case 2:
#pragma omp simd
      for (size_t t = 0; t < size; ++t) to[t] = from[t] + s0 * c0[t] + s1 * c1[t];
      return;
    case 3:
#pragma omp simd
      for (size_t t = 0; t < size; ++t) to[t] = from[t] + s0 * c0[t] + s1 * c1[t] + s2 * c2[t];
      return;
    default:
#pragma omp simd
      for (size_t t = 0; t < size; ++t) {
        to[t] = from[t] + s0 * c0[t] + s1 * c1[t] + s2 * c2[t] + s3 * c3[t];
      }
  }
}

// The dot products of up to four pairs of columns, each summed in order, as Dot does.
constexpr size_t kAtOnce = 4;
void AddDots(std::span<const double* const> a, std::span<const double* const> b, size_t size,
             double* dots) {
  const size_t count = std::min(a.size(), kAtOnce);
  const auto column = [&](std::span<const double* const> of, size_t k) {
    // Missing pairs repeat the first, so that the loop needs no branch, and their sums are dropped
    // at the end: with two pairs, slots 2 and 3 sum pair 0 again. There must be at least one pair.
    return of[k < count ? k : 0];
  };
  const double* a0 = column(a, 0);
  const double* b0 = column(b, 0);
  const double* a1 = column(a, 1);
  const double* b1 = column(b, 1);
  const double* a2 = column(a, 2);
  const double* b2 = column(b, 2);
  const double* a3 = column(a, 3);
  const double* b3 = column(b, 3);
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
  for (size_t t = 0; t < size; ++t) {
    sum0 += a0[t] * b0[t];
    sum1 += a1[t] * b1[t];
    sum2 += a2[t] * b2[t];
    sum3 += a3[t] * b3[t];
  }
  const double sums[kAtOnce] = {sum0, sum1, sum2, sum3};
  // The sums replace what `dots` holds, and places past `count` are left alone.
  std::copy_n(sums, count, dots);
}

}  // namespace

// Gives sigma an index of its own at `sigma_index`, so the model's later indexes move up by one.
// sigma_parameter_ counts the parameters of the indexes before it: where the model's indexes have
// 3 and 2 parameters and sigma_index is 1, it is 3.
UnitWithEffect::UnitWithEffect(std::shared_ptr<const UnitModel> model, Draws draws,
                               const GroupLayout& groups, size_t sigma_index)
    : model_(std::move(model)),
      draws_(std::move(draws)),
      indexes_(model_->indexes()),
      sigma_index_(sigma_index),
      sigma_parameter_(ParameterCount(std::span(indexes_).first(sigma_index))) {
  indexes_.insert(indexes_.begin() + static_cast<std::ptrdiff_t>(sigma_index_),
                  LinearIndex::Scalar());
  // resize fills only the rows it appends, so groups that end at 3 and 5 give 0, 0, 0, 1, 1. The
  // groups must follow one another in row order. Without groups the map stays empty, and
  // LogLikelihood takes the row as the unit.
  for (size_t i = 0; i < groups.size(); ++i) unit_of_.resize(groups[i].end, i);
}

void UnitWithEffect::Check(VectorView b) const {
  // The wrapped model knows nothing of sigma and gets its parameters in its own order.
  Vector without_sigma = ToVector(b);
  without_sigma.erase(without_sigma.begin() + static_cast<std::ptrdiff_t>(sigma_parameter_));
  model_->Check(without_sigma);
}

// Integrates the scaled effect out of the model's first index and writes the slopes of the result
// to the batch, so that an outer mixture can use this as it uses a plain model.
double UnitWithEffect::LogLikelihood(IndexBatch& batch, double effect, Workspace* workspace) const {
  const Block rows = batch.observations();
  const size_t count = rows.size();
  const size_t unit = unit_of_.empty() ? rows.begin : unit_of_[rows.begin];
  const VectorView v = draws_.terms(unit, 0);
  const size_t model_indexes = indexes_.size() - 1;
  // The model's own index m is index m of the batch, or m + 1 after sigma.
  const auto place = [&](size_t m) { return m < sigma_index_ ? m : m + 1; };
  const Matrix& at = batch.indexes();
  const double sigma = at(sigma_index_, 0);
  // These only give the inner batch its shape: its indexes are overwritten, the first at each
  // point and the others just below.
  const Vector no_parameters(ParameterCount(model_->indexes()));
  IndexBatch inner(model_->indexes(), no_parameters, rows);
  for (size_t m = 1; m < model_indexes; ++m) {
    for (size_t t = 0; t < count; ++t) inner.indexes()(m, t) = at(place(m), t);
  }
  UnitPoints points;
  const double log_likelihood = MixUnit(
      *model_, inner, draws_.log_weights(), workspace, points,
      [&](size_t r) {
        // The effect enters here alone. An index of 0.5 with sigma = 2 and v[r] = -0.3 becomes
        // -0.1.
        for (size_t t = 0; t < count; ++t) inner.indexes()(0, t) = at(place(0), t) + sigma * v[r];
      },
      [&](size_t) { return effect; }, [](size_t, VectorView) {});
  // The model's slopes are the posterior means of its slopes at the points; sigma's, those of the
  // first index's times the points' terms.
  Matrix& first = batch.first();
  for (size_t m = 0; m < model_indexes; ++m) {
    std::ranges::copy(VectorView(points.mean_slope).subspan(m * count, count),
                      first.row(place(m)).begin());
  }
  const std::span<double> by_sigma = first.row(sigma_index_);
  std::ranges::fill(by_sigma, 0.0);
  for (size_t r = 0; r < points.terms.size(); ++r) {
    // The slopes at a point that has no weight may be infinite.
    if (points.terms[r] == 0) continue;
    // The index moves with sigma by v[r], so sigma's slope is the posterior mean of v[r] times the
    // index's slope. Weights 0.25 and 0.75, terms -1 and 1 and slopes 2 and 4 give -0.5 + 3 = 2.5.
    const double weight = points.terms[r] * v[r];
    const VectorView slopes = points.SlopesAt(r);
    for (size_t t = 0; t < count; ++t) by_sigma[t] += weight * slopes[t];
  }
  return log_likelihood;
}

std::shared_ptr<const UnitModel> SumOverRows(std::shared_ptr<const Density> density) {
  return std::make_shared<const RowsOfDensity>(std::move(density));
}

MixedLikelihood::MixedLikelihood(const EstimationSample& sample,
                                 std::shared_ptr<const Density> density, Draws draws, Mixing mixing)
    : MixedLikelihood(sample, SumOverRows(std::move(density)), std::move(draws),
                      std::move(mixing)) {}

// The base class is built first, from arguments that are not yet moved from. The body checks that
// draws, coefficients and cells fit, and throws before it lays out the parameters by them.
MixedLikelihood::MixedLikelihood(const EstimationSample& sample,
                                 std::shared_ptr<const UnitModel> model, Draws draws, Mixing mixing)
    : Likelihood(Units::Groups(sample, mixing.group_weight, Grain(draws)),
                 ParameterCount(model->indexes()) + MixingParameterCount(mixing)),
      model_(std::move(model)),
      draws_(std::move(draws)),
      mixing_(std::move(mixing)),
      model_parameters_(ParameterCount(model_->indexes())) {
  std::vector<size_t> first_of_index;
  for (size_t m = 0, first = 0; m < model_->indexes().size(); ++m) {
    // Indexes with 3, 1 and 2 parameters start at 0, 3 and 4.
    first_of_index.push_back(first);
    first += model_->indexes()[m].parameter_count();
  }
  const size_t shifted = ShiftedCount(mixing_);
  const bool plain_last = std::ranges::all_of(std::span(mixing_.coefficients).subspan(shifted),
                                              &RandomCoefficient::plain);
  const bool fits =
      plain_last && draws_.covers(units().size()) &&
      std::ranges::all_of(mixing_.coefficients, [&](const RandomCoefficient& c) {
        return c.dimension < draws_.dimensions() && c.index < model_->indexes().size() &&
               (!c.regressor || *c.regressor < model_->indexes()[c.index].parameter_count());
      });
  const bool cells_fit =
      std::ranges::all_of(mixing_.cell_effects, [&](const Mixing::CellEffect& effect) {
        // One cell for each row of the sample, each a dimension of the effect's own draws. Those
        // must have as many points as the main draws, because point p takes its terms from both.
        return effect.cells.size() == sample.size() && effect.draws.covers(units().size()) &&
               effect.draws.points() == draws_.points() &&
               std::ranges::all_of(effect.cells,
                                   [&](size_t cell) { return cell < effect.draws.dimensions(); });
      });
  if (!fits || !cells_fit) {
    throw std::invalid_argument("The draws or the coefficients do not fit the mixture");
  }
  acting_.resize(model_->indexes().size());
  for (size_t k = 0; k < mixing_.coefficients.size(); ++k) {
    // Listed by the index that they move, so that PlaceIndexes need not search all coefficients
    // for each index.
    acting_[mixing_.coefficients[k].index].push_back(k);
  }
  for (const RandomCoefficient& coefficient : mixing_.coefficients) {
    // An effect has no mean among the parameters. It gets a place past the end, which is not read,
    // since each use of means_ asks for a regressor first.
    means_.push_back(coefficient.regressor
                         ? first_of_index[coefficient.index] + *coefficient.regressor
                         : parameter_count());
  }
  const size_t r = mixing_.coefficients.size();
  // The mixture's parameters follow the model's: loadings, Cholesky terms, mean shifts, spread
  // shifts, cell effects, then the spread variables of each coefficient. With 5 model parameters
  // and 2 correlated coefficients that have one mean shifter, the first four blocks start at 5, 7,
  // 8 and 10.
  first_loading_ = model_parameters_;
  first_cholesky_ = first_loading_ + r;
  first_mean_shift_ = first_cholesky_ + (mixing_.correlated ? shifted * (shifted - 1) / 2 : 0);
  first_spread_shift_ = first_mean_shift_ + shifted * mixing_.mean_shifters.size();
  first_cell_effect_ = first_spread_shift_ + shifted * mixing_.spread_shifters.size();
  for (size_t k = 0, next = first_cell_effect_ + mixing_.cell_effects.size(); k < r; ++k) {
    first_spread_variable_.push_back(next);
    next += mixing_.coefficients[k].spread_variables.size();
  }
}

double MixedLikelihood::LoadingOf(VectorView b, size_t k) const {
  const double s = b[first_loading_ + k];
  // With an absolute loading, s and -s give the same likelihood; UnitLogLikelihood turns the sign
  // of the score to match.
  return mixing_.coefficients[k].absolute_loading ? std::abs(s) : s;
}

std::vector<size_t> MixedLikelihood::loadings() const {
  std::vector<size_t> places(mixing_.coefficients.size());
  std::iota(places.begin(), places.end(), first_loading_);
  return places;
}

// What one unit needs at each point, kept from unit to unit of a tile.
struct MixedLikelihood::Scratch {
  Matrix fixed_part;              // the indexes at the means
  std::vector<Moving> moving;     // of each coefficient
  std::vector<VectorView> terms;  // the terms of each coefficient's dimension
  std::vector<const double*> x;   // the column that each coefficient multiplies
  UnitPoints points;              // the posterior and the slopes at each point
  Matrix shift;                   // what each coefficient adds to its index, less the mean
  Matrix coefficient_slope;       // d b / d a
  Matrix random_part;             // the terms of the draws in a
  Matrix score_of_coefficient;    // d ln L / d b
  Matrix cell_part;               // what the cell effects add to the first index: a row per point
  Vector ones;
  std::unique_ptr<UnitModel::Workspace> workspace;  // the model's own
};

TileFunction MixedLikelihood::At(VectorView b) const {
  model_->Check(b.first(model_parameters_));
  // b is captured as a view and the likelihood by pointer, so both must outlive the tile function.
  return [this, b](Tile& tile) {
    // Made anew for each tile, so that threads share none of it, and reused from unit to unit to
    // save allocations.
    Scratch scratch{.workspace = model_->MakeWorkspace()};
    EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, scratch, nullptr); })(tile);
  };
}

Vector MixedLikelihood::Posterior(VectorView b, size_t number) const {
  // The pass that gives the posterior adds up the score as well, so it needs room for it.
  Unit unit{.number = number, .score = Vector(parameter_count())};
  Scratch scratch{.workspace = model_->MakeWorkspace()};
  Vector posterior;
  UnitLogLikelihood(b, unit, scratch, &posterior);
  return posterior;
}

// Shows `visit` the batch with the indexes of each point in turn, without evaluating the model.
// The next point overwrites them, so a visitor must copy what it wants to keep.
void MixedLikelihood::EachPoint(VectorView b, size_t unit,
                                const std::function<void(IndexBatch&, size_t)>& visit) const {
  IndexBatch batch(model_->indexes(), b, units().observations(unit));
  Scratch scratch;
  FormCoefficients(b, unit, batch, scratch);
  for (size_t p = 0; p < draws_.points(); ++p) {
    PlaceIndexes(p, batch, scratch);
    visit(batch, p);
  }
}

Matrix MixedLikelihood::CoefficientsAtPoints(VectorView b, size_t unit) const {
  IndexBatch batch(model_->indexes(), b, units().observations(unit));
  Scratch scratch;
  FormCoefficients(b, unit, batch, scratch);
  Matrix values(mixing_.coefficients.size(), draws_.points());
  for (size_t k = 0; k < values.rows(); ++k) {
    for (size_t p = 0; p < values.columns(); ++p) {
      // `shift` holds the coefficient less its mean, so the mean is added back; for an effect that
      // is 0.
      values(k, p) = scratch.moving[k].mean + scratch.shift(k, p);
    }
  }
  return values;
}

// Works out each coefficient's distance from its mean, and its slope, at every point for one unit.
// It must run again for each unit, and before PlaceIndexes.
void MixedLikelihood::FormCoefficients(VectorView b, size_t unit, IndexBatch& batch,
                                       Scratch& scratch) const {
  const Block rows = batch.observations();
  const size_t points = draws_.points();
  const std::vector<RandomCoefficient>& coefficients = mixing_.coefficients;
  const size_t r = coefficients.size();
  // Copied while the batch still holds the indexes at the means; PlaceIndexes overwrites those and
  // starts each point from this copy.
  scratch.fixed_part = batch.indexes();

  // Set back to the defaults, because the shifts are added up below and the scratch may still hold
  // the last unit's.
  scratch.moving.assign(r, Moving{});
  scratch.terms.resize(r);
  for (size_t k = 0; k < r; ++k) {
    const RandomCoefficient& coefficient = coefficients[k];
    Moving& own = scratch.moving[k];
    if (coefficient.regressor) {
      own.x = batch.regressors(coefficient.index)[*coefficient.regressor];
      own.mean = b[means_[k]];
    }
    const size_t shifters = coefficient.plain ? 0 : mixing_.mean_shifters.size();
    for (size_t h = 0; h < shifters; ++h) {
      // The shifters are read at the unit's first row, so a change within the unit has no effect.
      own.shift += b[first_mean_shift_ + k * mixing_.mean_shifters.size() + h] *
                   mixing_.mean_shifters[h][rows.begin];
    }
    double exponent = 0;
    const size_t spread_shifters = coefficient.plain ? 0 : mixing_.spread_shifters.size();
    for (size_t g = 0; g < spread_shifters; ++g) {
      exponent += b[first_spread_shift_ + k * mixing_.spread_shifters.size() + g] *
                  mixing_.spread_shifters[g][rows.begin];
    }
    for (size_t g = 0; g < coefficient.spread_variables.size(); ++g) {
      exponent += b[first_spread_variable_[k] + g] * coefficient.spread_variables[g][rows.begin];
    }
    own.spread = std::exp(exponent);
    scratch.terms[k] = draws_.terms(unit, coefficient.dimension);
  }

  // The coefficients at every point.
  const auto resize = [](Matrix& matrix, size_t rows, size_t columns) {
    // Allocates only when the shape changes and otherwise leaves the last unit's contents, so an
    // element must be written before it is read.
    if (matrix.rows() != rows || matrix.columns() != columns) matrix = Matrix(rows, columns);
  };
  resize(scratch.shift, r, points);
  resize(scratch.coefficient_slope, r, points);
  resize(scratch.random_part, r, points);
  resize(scratch.score_of_coefficient, r, points);
  for (size_t k = 0; k < r; ++k) {
    const RandomCoefficient& coefficient = coefficients[k];
    const Moving& own = scratch.moving[k];
    const VectorView v = scratch.terms[k];
    std::span<double> shift = scratch.shift.row(k);
    std::span<double> slope = scratch.coefficient_slope.row(k);
    std::span<double> random = scratch.random_part.row(k);
    if (coefficient.form == CoefficientForm::Scaled) {
      for (size_t p = 0; p < points; ++p) {
        // The coefficient is v (mean + shift), and its mean is taken off because the index already
        // holds it. With v = 1.2, a mean of 2 and a shift of 0.5 the coefficient is 3, so 1 is
        // stored, with slope 1.2.
        shift[p] = v[p] * (own.mean + own.shift) - own.mean;
        slope[p] = v[p];
        random[p] = 0;
      }
      continue;
    }
    const bool whole = mixing_.shifters_move_cholesky_terms;
    const double loading = LoadingOf(b, k) * coefficient.scale;
    for (size_t p = 0; p < points; ++p) random[p] = loading * v[p];
    // The order decides what the spread scales: here the coefficient's own term alone, and after
    // the Cholesky terms are added, all of them. Own term 0.6, Cholesky term 0.2 and spread 2 give
    // 1.4 this way and 1.6 the other.
    if (!whole && own.spread != 1) Scale(random, own.spread);
    for (size_t m = 0; mixing_.correlated && !coefficient.plain && m < k; ++m) {
      const double below = b[Cholesky(k, m)] * coefficient.scale;
      for (size_t p = 0; p < points; ++p) random[p] += below * scratch.terms[m][p];
    }
    if (whole && own.spread != 1) Scale(random, own.spread);
    for (size_t p = 0; p < points; ++p) {
      if (coefficient.form == CoefficientForm::Linear) {
        shift[p] = own.shift + random[p];
        slope[p] = 1;
      } else {
        const CoefficientValue value =
            FormCoefficient(coefficient.form, own.mean + own.shift + random[p]);
        // The form applies to the mean and the rest together, so the mean comes off afterwards. An
        // exponential with mean 0.5 and nothing else stores e^0.5 - 0.5, about 1.149.
        shift[p] = value.value - own.mean;
        slope[p] = value.slope;
      }
    }
  }

  if (!mixing_.cell_effects.empty()) {
    resize(scratch.cell_part, points, rows.size());
    std::ranges::fill(scratch.cell_part.elements(), 0.0);
    for (size_t e = 0; e < mixing_.cell_effects.size(); ++e) {
      const Mixing::CellEffect& effect = mixing_.cell_effects[e];
      const double deviation = b[first_cell_effect_ + e];
      for (size_t row = rows.begin; row < rows.end; ++row) {
        // Rows in the same cell share a draw. `cells` goes by the row of the sample, cell_part by
        // the row within the unit.
        const VectorView u = effect.draws.terms(unit, effect.cells[row]);
        for (size_t p = 0; p < points; ++p) {
          scratch.cell_part(p, row - rows.begin) += deviation * u[p];
        }
      }
    }
  }

  // An effect enters as a regressor of ones, which changes no sum by a bit.
  scratch.ones.assign(rows.size(), 1.0);
  scratch.x.resize(r);
  for (size_t k = 0; k < r; ++k) {
    // The pointers lead into the batch's regressors or into `ones`, so they hold for this unit
    // only.
    scratch.x[k] = scratch.moving[k].x.empty() ? scratch.ones.data() : scratch.moving[k].x.data();
  }
}

void MixedLikelihood::PlaceIndexes(size_t p, IndexBatch& batch, const Scratch& scratch) const {
  const size_t size = batch.size();
  for (size_t m = 0; m < model_->indexes().size(); ++m) {
    const std::vector<size_t>& acting = acting_[m];
    const double* from = scratch.fixed_part.row(m).data();
    double* index = batch.indexes().row(m).data();
    if (acting.empty()) std::copy_n(from, size, index);
    // The first round starts from the fixed part, later ones from what the index has so far. Six
    // coefficients take two rounds, of four and of two.
    for (size_t first = 0; first < acting.size(); first += kAtOnce, from = index) {
      double shifts[kAtOnce] = {};
      const double* columns[kAtOnce] = {};
      const size_t count = std::min(kAtOnce, acting.size() - first);
      for (size_t j = 0; j < kAtOnce; ++j) {
        // Slots past the count repeat the last column with a shift of 0, so that AddShifts gets
        // four valid pointers.
        const size_t k = acting[first + std::min(j, count - 1)];
        shifts[j] = j < count ? scratch.shift(k, p) : 0.0;
        columns[j] = scratch.x[k];
      }
      AddShifts(from, shifts, columns, count, size, index);
    }
  }
  if (mixing_.cell_effects.empty()) return;
  double* index = batch.indexes().row(0).data();
  if (acting_[0].empty()) std::copy_n(scratch.fixed_part.row(0).data(), size, index);
  const VectorView part = scratch.cell_part.row(p);
  for (size_t t = 0; t < size; ++t) index[t] += part[t];
}

// Returns the unit's ln L and adds its derivatives to unit.score, which must be all zero on entry.
// The posterior weights go to `kept` if it is given.
double MixedLikelihood::UnitLogLikelihood(VectorView b, Unit& unit, Scratch& scratch,
                                          Vector* kept) const {
  const Block rows = units().observations(unit.number);
  const size_t size = rows.size();
  const size_t index_count = model_->indexes().size();
  const size_t points = draws_.points();
  const std::vector<RandomCoefficient>& coefficients = mixing_.coefficients;
  const size_t r = coefficients.size();
  IndexBatch batch(model_->indexes(), b, rows);
  FormCoefficients(b, unit.number, batch, scratch);

  // For each point: ln w L(i | r), d ln L / d index and d ln L / d b.
  const VectorView effects = draws_.dimensions() > 0 ? draws_.terms(unit.number, 0) : VectorView{};
  const std::vector<const double*>& x = scratch.x;
  Vector scores(r);
  std::vector<const double*> slope_of(r);
  const double log_likelihood = MixUnit(
      *model_, batch, draws_.log_weights(), scratch.workspace.get(), scratch.points,
      [&](size_t p) { PlaceIndexes(p, batch, scratch); },
      [&](size_t p) { return effects.empty() ? 0 : effects[p]; },
      [&](size_t p, VectorView slopes) {
        // The slopes lie index after index, with one value for each row, so those of a
        // coefficient's index begin at index * size.
        for (size_t k = 0; k < r; ++k) slope_of[k] = slopes.data() + coefficients[k].index * size;
        for (size_t k = 0; k < r; k += kAtOnce) {
          AddDots(std::span(slope_of).subspan(k), std::span(x).subspan(k), size, &scores[k]);
        }
        for (size_t k = 0; k < r; ++k) scratch.score_of_coefficient(k, p) = scores[k];
      });
  const Vector& posterior = scratch.points.terms;

  for (size_t p = 0; p < points; ++p) {
    // The derivatives at a point that has no weight may be infinite.
    if (posterior[p] == 0) continue;
    for (size_t k = 0; k < r; ++k) {
      const RandomCoefficient& coefficient = coefficients[k];
      const Moving& own = scratch.moving[k];
      // The point's posterior weight times the slope of the coefficient in its linear part.
      const double weight = posterior[p] * scratch.coefficient_slope(k, p);
      const double slope = scratch.score_of_coefficient(k, p);
      // The index holds x times the mean, so only the rest of the coefficient's slope is added.
      if (coefficient.regressor && coefficient.form != CoefficientForm::Linear) {
        // The last loop over the regressors adds the posterior weight times the score, as if the
        // coefficient's slope were 1, so only the difference goes here. With a weight of 0.5, a
        // coefficient slope of 1.2 and a score of 10, 5 come there and 1 here, 6 in all.
        unit.score[means_[k]] += (weight - posterior[p]) * slope;
      }
      const size_t shifters = coefficient.plain ? 0 : mixing_.mean_shifters.size();
      for (size_t h = 0; h < shifters; ++h) {
        unit.score[first_mean_shift_ + k * mixing_.mean_shifters.size() + h] +=
            weight * mixing_.mean_shifters[h][rows.begin] * slope;
      }
      // A scaled coefficient uses neither a loading nor a spread of its own, so the scores of
      // those stay 0.
      if (coefficient.form == CoefficientForm::Scaled) continue;
      const bool whole = mixing_.shifters_move_cholesky_terms;
      // |s| moves with s by the sign of s.
      const double turn = coefficient.absolute_loading && b[first_loading_ + k] < 0 ? -1.0 : 1.0;
      unit.score[first_loading_ + k] +=
          turn * weight * coefficient.scale * own.spread * scratch.terms[k][p] * slope;
      // The part of the coefficient that the shifters move.
      const double moved =
          whole ? scratch.random_part(k, p)
                : LoadingOf(b, k) * coefficient.scale * scratch.terms[k][p] * own.spread;
      for (size_t g = 0; g < coefficient.spread_variables.size(); ++g) {
        // The spread is an exponential, so its derivative is the part that it scales times the
        // variable.
        unit.score[first_spread_variable_[k] + g] +=
            weight * moved * coefficient.spread_variables[g][rows.begin] * slope;
      }
      if (coefficient.plain) continue;
      for (size_t m = 0; mixing_.correlated && m < k; ++m) {
        // The spread enters only where it scales the Cholesky terms too, as in FormCoefficients.
        unit.score[Cholesky(k, m)] +=
            weight * coefficient.scale * (whole ? own.spread : 1) * scratch.terms[m][p] * slope;
      }
      for (size_t g = 0; g < mixing_.spread_shifters.size(); ++g) {
        unit.score[first_spread_shift_ + k * mixing_.spread_shifters.size() + g] +=
            weight * moved * mixing_.spread_shifters[g][rows.begin] * slope;
      }
    }
  }
  for (size_t e = 0; e < mixing_.cell_effects.size(); ++e) {
    const Mixing::CellEffect& effect = mixing_.cell_effects[e];
    double& score = unit.score[first_cell_effect_ + e];
    for (size_t p = 0; p < points; ++p) {
      if (posterior[p] == 0) continue;
      // The slopes of the first index come first, and that is the index that cell effects move.
      const double* slopes = scratch.points.SlopesAt(p).data();
      double sum = 0;
      for (size_t row = rows.begin; row < rows.end; ++row) {
        sum += slopes[row - rows.begin] * effect.draws.terms(unit.number, effect.cells[row])[p];
      }
      score += posterior[p] * sum;
    }
  }
  const VectorView mean_slope = scratch.points.mean_slope;
  for (size_t m = 0, parameter = 0; m < index_count; ++m) {
    for (const VectorView x : batch.regressors(m)) {
      // `parameter` runs through the regressors of all indexes in turn, so the model's parameters
      // must lie in that order. The slopes are already averaged over the points.
      unit.score[parameter++] += Dot(mean_slope.subspan(m * size, size), x);
    }
  }
  // A shift of the first index moves all rows alike, so its derivative is the sum of their slopes.
  unit.residual = Sum(mean_slope.first(size));
  if (kept) *kept = posterior;
  return log_likelihood;
}

CoefficientValue FormCoefficient(CoefficientForm form, double linear) {
  switch (form) {
    case CoefficientForm::Linear:
    case CoefficientForm::Scaled:
      return {linear, 1};
    case CoefficientForm::Exponential: {
      const double value = std::exp(linear);
      return {value, value};
    }
    case CoefficientForm::BoundedExponential: {
      constexpr double kLargestExponent = 20;
      if (std::abs(linear) > kLargestExponent) {
        // Held at e^20 or e^-20 beyond the bound, with slope 0 to match: 25 gives e^20 and 0.
        return {std::exp(std::copysign(kLargestExponent, linear)), 0};
      }
      const double value = std::exp(linear);
      return {value, value};
    }
    case CoefficientForm::Logistic: {
      const double value = 1 / (1 + std::exp(-linear));
      return {value, value * (1 - value)};
    }
    case CoefficientForm::Positive:
      return linear > 0 ? CoefficientValue{linear, 1} : CoefficientValue{0, 0};
    case CoefficientForm::Negative:
      return linear < 0 ? CoefficientValue{linear, 1} : CoefficientValue{0, 0};
  }
  return {linear, 1};
}

double NormalizeLogTerms(std::span<double> terms) {
  const double largest = std::ranges::max(terms);
  for (double& term : terms) term = std::exp(term - largest);
  const double sum = Sum(terms);
  Scale(terms, 1 / sum);
  return largest + std::log(sum);
}

}  // namespace rorode
