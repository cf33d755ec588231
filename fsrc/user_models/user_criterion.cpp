/*
 * Evaluates a criterion built from a user's function: a sum, least squares, a system of equations,
 * or a quadratic form in moments or means. A request goes from Evaluate to the sums over units,
 * which are gathered in parallel, each block of units with an evaluator of its own, and Combine
 * then turns the finished sums into value, gradient and curvature. A unit is an observation, a
 * group, or the single evaluation of a function that reads no data. The sums at the last point
 * evaluated with derivatives are kept, so a repeated request there costs no new pass. Derivatives
 * are analytic where the function allows it and central differences elsewhere.
 */
#include "user_models/user_criterion.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "expressions/user_functions/function_evaluator.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// A function of larger magnitude cannot be computed.
constexpr double kLargestValue = 1e40;

// A step relative to the parameter, with a floor that takes over below 0.01 in magnitude: 5 gives
// 0.0005, and 0 gives 0.000001 instead of a division by zero.
double DerivativeStep(double b) { return std::max(1e-4 * std::abs(b), 1e-6); }

// An empty operand counts as zero, here and in the two overloads below. Each form of the criterion
// fills only some of the sums, and the rest may have no size.
void AddTo(SymmetricMatrix& a, const SymmetricMatrix& b) {
  if (a.empty()) {
    a = b;
  } else if (!b.empty()) {
    a += b;
  }
}

void AddTo(Vector& a, VectorView b) {
  if (a.empty()) {
    a = ToVector(b);
  } else if (!b.empty()) {
    a += b;
  }
}

void AddTo(Matrix& a, const Matrix& b) {
  if (a.size() == 0) {
    a = b;
  } else if (b.size() > 0) {
    a += b;
  }
}

// The product of two symmetric matrices of orders 2 and 3 is symmetric of order 6, so its lower
// triangle is enough.
SymmetricMatrix Kronecker(const SymmetricMatrix& a, const SymmetricMatrix& b) {
  return SymmetricMatrix::FromLowerTriangle(KroneckerProduct(a.ToFull(), b.ToFull()));
}

}  // namespace

// What one block of units needs: its own evaluator and room for one unit's values.
class UnitWork {
 public:
  // Copies b, since the numerical derivatives move the point. The data are held by reference and
  // must outlive this object.
  UnitWork(const UserModelData& data, VectorView b)
      : data_(data),
        evaluator_(*data.functions),
        point_(ToVector(b)),
        row_(data.variables.size()),
        values_(data.equations),
        derivatives_(data.equations, b.size()),
        plus_(data.equations),
        minus_(data.equations),
        residuals_(data.equations),
        instruments_(data.sample.z.size()) {
    evaluator_.SetParameters(point_);
    // Evaluation by blocks is for a single equation evaluated once for each observation; with
    // groups, the rows of a unit have to pass through one evaluator in order.
    if (data.equations == 1 && data.reads_data && !data.by_group &&
        BlockEvaluator::Handles(*data.functions)) {
      block_.emplace(*data.functions, b);
    }
  }

  // Evaluates each unit of `units` in turn and then visits it: a block of them at once where the
  // functions allow it, else one by one.
  template <typename Visit>
  void EachUnit(Block units, bool derivatives, Visit visit) {
    constexpr size_t kChunk = BlockEvaluator::kMostObservations;
    for (size_t begin = units.begin; begin < units.end; begin += kChunk) {
      const size_t end = std::min(begin + kChunk, units.end);
      // After a failed block each of its units is evaluated again, and the first that cannot be
      // computed throws.
      if (EvaluateBlock({begin, end}, derivatives)) {
        for (size_t unit = begin; unit < end; ++unit) {
          const size_t i = unit - begin;
          // Copied to where EvaluateUnit leaves its results, so the visitor need not know which
          // way the unit was evaluated.
          values_[0] = block_->value(i);
          if (derivatives) {
            for (size_t k = 0; k < point_.size(); ++k)
              derivatives_(0, k) = block_->derivative(k)[i];
          }
          visit(unit);
        }
      } else {
        for (size_t unit = begin; unit < end; ++unit) {
          EvaluateUnit(unit, derivatives);
          visit(unit);
        }
      }
    }
  }

  // The values of the equations at the unit, into `values`. False if one cannot be computed.
  bool Evaluate(size_t unit, std::span<double> values) {
    const GroupLayout& groups = data_.sample.groups;
    const Block block = data_.by_group ? groups[unit] : Block{unit, unit + 1};
    // The function runs on the rows of a group in order, and the unit's values are those of the
    // last row. For rows 10 to 12 the periods are 0, 1, 2 and the values come from row 12.
    for (size_t i = block.begin; i < block.end; ++i) {
      for (size_t v = 0; v < row_.size(); ++v) row_[v] = data_.variables[v][i];
      const Outcome outcome = evaluator_.EvaluateFunction(row_, {.observation = i,
                                                                 .row = data_.sample.rows[i],
                                                                 .period = i - block.begin,
                                                                 .periods = block.size()});
      if (!outcome.ok()) return false;
      if (i + 1 < block.end) continue;
      if (data_.equations == 1) {
        values[0] = outcome.value;
      } else {
        std::copy_n(evaluator_.function_values().begin(), data_.equations, values.begin());
      }
    }
    // The comparison is false for NaN as well, so NaN and infinities are turned away together with
    // huge values.
    return std::ranges::all_of(values, [](double f) { return std::abs(f) <= kLargestValue; });
  }

  // The values and, if asked, their derivatives, a row for each equation.
  void EvaluateUnit(size_t unit, bool derivatives) {
    // Has to precede the analytic gradient too, which is taken from the evaluator as this
    // evaluation leaves it.
    if (!Evaluate(unit, values_)) throw NotComputable{Obstacle::Undefined};
    if (!derivatives) return;
    if (data_.functions->differentiable() && !data_.by_group) {
      if (data_.equations == 1) {
        evaluator_.Gradient(derivatives_.row(0));
      } else {
        for (size_t j = 0; j < data_.equations; ++j) evaluator_.Gradient(j, derivatives_.row(j));
      }
      return;
    }
    for (size_t k = 0; k < point_.size(); ++k) {
      // The parameter is put back from this copy, because adding and subtracting h need not return
      // exactly to it.
      const double at = point_[k];
      const double h = DerivativeStep(at);
      point_[k] = at + h;
      evaluator_.SetParameters(point_);
      const bool plus = Evaluate(unit, plus_);
      point_[k] = at - h;
      evaluator_.SetParameters(point_);
      // Skipped if the upper point failed, so minus is true only if both points could be computed.
      const bool minus = plus && Evaluate(unit, minus_);
      point_[k] = at;
      // Restored before the throw, so that the evaluator is not left at a shifted point.
      evaluator_.SetParameters(point_);
      if (!minus) throw NotComputable{Obstacle::Undefined};
      for (size_t j = 0; j < data_.equations; ++j) {
        // For f = b * b at b = 5 the step is 0.0005 and (25.00500025 - 24.99500025) / 0.001 gives
        // 10.
        derivatives_(j, k) = (plus_[j] - minus_[j]) / (2 * h);
      }
    }
    // The evaluations at the shifted points have left their values behind.
    Evaluate(unit, values_);
  }

  // False where the block cannot be evaluated at once, or a value cannot be computed in it: the
  // units one by one then find which.
  bool EvaluateBlock(Block units, bool derivatives) {
    if (!block_) return false;
    const size_t count = units.size();
    for (size_t v = 0; v < data_.variables.size(); ++v) {
      std::copy_n(data_.variables[v].data() + units.begin, count, block_->variable(v).begin());
    }
    const std::span<const size_t> rows(data_.sample.rows.data() + units.begin, count);
    if (!block_->Evaluate(count, units.begin, rows)) return false;
    for (size_t i = 0; i < count; ++i) {
      // Written as a negation so that NaN fails too.
      if (!(std::abs(block_->value(i)) <= kLargestValue)) return false;
    }
    // Only after the values are known to be good, since it differentiates the block just
    // evaluated.
    if (derivatives) block_->Differentiate();
    return true;
  }

  // The block of the last EvaluateBlock that succeeded.
  const BlockEvaluator& block() const { return *block_; }
  // Tells that blocks can be tried, not that each will succeed; EvaluateBlock can still return
  // false.
  bool evaluates_blocks() const { return block_.has_value(); }

  VectorView values() const { return values_; }
  const Matrix& derivatives() const { return derivatives_; }
  std::span<double> residuals() { return residuals_; }
  std::span<double> instruments() { return instruments_; }

 private:
  const UserModelData& data_;
  FunctionEvaluator evaluator_;
  // Equal to the b of the constructor except inside the loop of central differences, which moves
  // one parameter at a time.
  Vector point_;
  Vector row_;
  Vector values_;
  Matrix derivatives_;
  Vector plus_;
  Vector minus_;
  Vector residuals_;
  Vector instruments_;
  std::optional<BlockEvaluator> block_;
};

// Joins the sums of two sets of units. A new sum has to be added here as well, or the share of the
// other set is lost.
UserModelSums& UserModelSums::operator+=(const UserModelSums& other) {
  weights += other.weights;
  value += other.value;
  squares += other.squares;
  AddTo(gradient, other.gradient);
  AddTo(products, other.products);
  AddTo(moments, other.moments);
  AddTo(moment_derivatives, other.moment_derivatives);
  AddTo(residual_products, other.residual_products);
  AddTo(robust, other.robust);
  AddTo(instrument_products, other.instrument_products);
  return *this;
}

// The system weights start as the identity, so a system is fitted by unweighted least squares
// until others are put in place.
UserModelCriterion::UserModelCriterion(const UserModelData& data, UserCriterionForm form,
                                       double sign)
    : data_(data),
      form_(form),
      sign_(sign),
      parameters_(data.functions->specification().labels.size()),
      system_weights_(SymmetricMatrix::Identity(data.equations)) {}

// The weights must be set before a criterion of moments or means is combined.
const SymmetricMatrix& UserModelCriterion::moment_weights() const {
  assert(moment_weights_);
  return *moment_weights_;
}

void UserModelCriterion::AddUnit(UnitWork& work, size_t unit, bool derivatives,
                                 UserModelSums& sums) const {
  const EstimationSample& sample = data_.sample;
  const size_t m = data_.equations;
  const size_t k = parameters_;
  // A group is represented by its last row, the one whose function values Evaluate keeps; weight,
  // dependent variable and instruments are read there.
  const size_t i = data_.by_group ? sample.groups[unit].end - 1 : unit;
  const double w = data_.reads_data ? sample.weight(i) : 1.0;
  const VectorView f = work.values();
  const Matrix& d = work.derivatives();
  sums.weights += w;

  // The residuals and their derivatives: y - f, or f itself where there is no dependent variable.
  const bool has_lhs = !sample.lhs.empty();
  std::span<double> e = work.residuals();
  for (size_t j = 0; j < m; ++j) {
    // With fewer dependent variables than equations the last one is reused: of three equations and
    // two variables, the third equation takes the second variable.
    e[j] = has_lhs ? sample.lhs[std::min(j, sample.lhs.size() - 1)][i] - f[j] : f[j];
  }
  const double de_sign = has_lhs ? -1.0 : 1.0;

  switch (form_) {
    case UserCriterionForm::Sum:
      sums.value += w * f[0];
      if (derivatives) {
        AddScaled(sums.gradient, w, d.row(0));
        // The outer product of the unit's own derivatives, which for a log likelihood is the BHHH
        // estimate of the curvature.
        AddOuterProduct(sums.products, w, d.row(0));
      }
      return;
    case UserCriterionForm::LeastSquares:
      // The half makes the gradient -w e d and the curvature w d d' without factors of 2. For w =
      // 1 and e = 3 the value gains 4.5, while squares gains the full 9.
      sums.value += 0.5 * w * e[0] * e[0];
      sums.squares += w * e[0] * e[0];
      if (derivatives) {
        AddScaled(sums.gradient, -w * e[0], d.row(0));
        AddOuterProduct(sums.products, w, d.row(0));
        // The residual-weighted products are the middle matrix of a heteroscedasticity-robust
        // covariance.
        if (robust_) AddOuterProduct(sums.robust, w * e[0] * e[0], d.row(0));
      }
      return;
    case UserCriterionForm::System: {
      // The weights are S^-1, the inverse covariance of the equations' residuals, and we is S^-1
      // e.
      const Vector we = system_weights_ * e;
      sums.value += 0.5 * w * Dot(e, we);
      sums.squares += w * Dot(e, e);
      AddOuterProduct(sums.residual_products, w, e);
      if (derivatives) {
        // de/db = -D: the gradient is -D'S^-1 e and the curvature D'S^-1 D.
        AddScaled(sums.gradient, w * de_sign, TransposeTimes(d, we));
        AddTo(sums.products, w * SandwichProduct(Transpose(d), system_weights_));
      }
      return;
    }
    case UserCriterionForm::Moments: {
      const size_t q = sample.z.size();
      std::span<double> z = work.instruments();
      for (size_t r = 0; r < q; ++r) z[r] = sample.z[r][i];
      sums.squares += w * Dot(e, e);
      AddOuterProduct(sums.residual_products, w, e);
      AddOuterProduct(sums.instrument_products, w, z);
      if (m == 1 && robust_) AddOuterProduct(sums.robust, w * e[0] * e[0], z);
      for (size_t j = 0; j < m; ++j) {
        // The moments of equation j fill places j * q to j * q + q - 1: with three instruments the
        // second equation has 3 to 5. The derivatives use the same columns, with a row for each
        // parameter.
        AddScaled(std::span(sums.moments).subspan(j * q, q), w * e[j], z);
        if (!derivatives) continue;
        for (size_t p = 0; p < k; ++p) {
          AddScaled(sums.moment_derivatives.row(p).subspan(j * q, q), w * de_sign * d(j, p), z);
        }
      }
      return;
    }
    case UserCriterionForm::Means:
      // The function values themselves are averaged, not residuals, so a dependent variable plays
      // no part.
      AddScaled(sums.moments, w, f);
      AddOuterProduct(sums.residual_products, w, f);
      if (derivatives) {
        for (size_t p = 0; p < k; ++p) {
          for (size_t j = 0; j < m; ++j) sums.moment_derivatives(p, j) += w * d(j, p);
        }
      }
      return;
  }
}

// Least squares over blocks of observations evaluated at once: the sums of the derivatives'
// products run over the observations of a block for each pair of parameters.
void UserModelCriterion::AddLeastSquaresBlocks(UnitWork& work, Block units, bool derivatives,
                                               UserModelSums& sums) const {
  // Gives the sums that AddUnit would for least squares, except the robust ones, which is why the
  // caller takes this path only when those are not wanted. The sample must have a dependent
  // variable.
  constexpr size_t kChunk = BlockEvaluator::kMostObservations;
  const EstimationSample& sample = data_.sample;
  const Series& y = sample.lhs.front();
  std::array<double, kChunk> w{};
  std::array<double, kChunk> we{};
  for (size_t begin = units.begin; begin < units.end; begin += kChunk) {
    const size_t end = std::min(begin + kChunk, units.end);
    // Nothing of the chunk has been added when its evaluation fails, so adding it unit by unit
    // counts no observation twice.
    if (!work.EvaluateBlock({begin, end}, derivatives)) {
      for (size_t unit = begin; unit < end; ++unit) {
        work.EvaluateUnit(unit, derivatives);
        AddUnit(work, unit, derivatives, sums);
      }
      continue;
    }
    const BlockEvaluator& block = work.block();
    const size_t count = end - begin;
    for (size_t l = 0; l < count; ++l) {
      const size_t i = begin + l;
      const double e = y[i] - block.value(l);
      w[l] = sample.weight(i);
      we[l] = w[l] * e;
      sums.weights += w[l];
      sums.value += 0.5 * we[l] * e;
      sums.squares += we[l] * e;
    }
    if (!derivatives) continue;
    for (size_t p = 0; p < parameters_; ++p) {
      const VectorView dp = block.derivative(p);
      double gradient = 0;
      for (size_t l = 0; l < count; ++l) gradient += we[l] * dp[l];
      // Subtracted because the derivative of half the squared residual is -e times that of f.
      sums.gradient[p] -= gradient;
      // Only the lower triangle is summed; the matrix is symmetric.
      for (size_t q = 0; q <= p; ++q) {
        const VectorView dq = block.derivative(q);
        double product = 0;
        for (size_t l = 0; l < count; ++l) product += w[l] * dp[l] * dq[l];
        sums.products(p, q) += product;
      }
    }
  }
}

UserModelSums UserModelCriterion::Sums(VectorView b, bool derivatives) const {
  // Only an exact match of the point counts. The kept sums have derivatives, so they also answer a
  // call that did not ask for them.
  if (last_ && std::ranges::equal(last_->first, b)) return last_->second;
  UserModelSums sums = SumsAt(b, derivatives);
  if (derivatives) last_.emplace(ToVector(b), sums);
  return sums;
}

UserModelSums UserModelCriterion::SumsAt(VectorView b, bool derivatives) const {
  const EstimationSample& sample = data_.sample;
  // A function that reads no data has the same value for each observation and is evaluated once,
  // with weight 1.
  const size_t units = !data_.reads_data ? 1
                       : data_.by_group  ? sample.groups.size()
                                         : sample.size();
  const size_t m = data_.equations;
  const size_t q = sample.z.size();
  // The sums are sized before the pass because the units add into them in place. The robust
  // products are between instruments for moments and between parameters otherwise.
  UserModelSums zero;
  zero.gradient = Vector(parameters_);
  zero.products = SymmetricMatrix(parameters_);
  zero.robust = SymmetricMatrix(form_ == UserCriterionForm::Moments ? q : parameters_);
  zero.residual_products = SymmetricMatrix(m);
  if (form_ == UserCriterionForm::Moments) {
    zero.moments = Vector(m * q);
    zero.moment_derivatives = Matrix(parameters_, m * q);
    zero.instrument_products = SymmetricMatrix(q);
  } else if (form_ == UserCriterionForm::Means) {
    zero.moments = Vector(m);
    zero.moment_derivatives = Matrix(parameters_, m);
  }
  // Without analytic derivatives a unit takes 2K + 2 evaluations for K parameters, 22 for ten, so
  // its share of work is counted differently.
  const size_t grain = data_.functions->differentiable() ? kDefaultGrain : 256;
  return ParallelSum(
      units, zero,
      [&](Block block, UserModelSums& sums) {
        // The evaluator holds the state of the unit in hand and cannot be shared between blocks
        // that run in parallel.
        UnitWork work(data_, b);
        if (form_ == UserCriterionForm::LeastSquares && !robust_ && work.evaluates_blocks()) {
          return AddLeastSquaresBlocks(work, block, derivatives, sums);
        }
        work.EachUnit(block, derivatives,
                      [&](size_t unit) { AddUnit(work, unit, derivatives, sums); });
      },
      grain);
}

UserModelCriterion::Scores UserModelCriterion::ObservationScores(VectorView b) const {
  const EstimationSample& sample = data_.sample;
  const size_t n = sample.size();
  std::vector<Vector> columns(parameters_, Vector(n));
  Vector residuals(n);
  ParallelBlocks(n, [&](Block block) {
    UnitWork work(data_, b);
    work.EachUnit(block, true, [&](size_t i) {
      // The weight goes into the residual and not into the derivatives, so their product carries
      // it once. Units are taken as observations and only the first equation is read.
      residuals[i] = sample.weight(i) * (sample.y()[i] - work.values()[0]);
      for (size_t k = 0; k < parameters_; ++k) columns[k][i] = work.derivatives()(0, k);
    });
  });
  Scores scores{{}, std::move(residuals)};
  for (size_t k = 0; k < parameters_; ++k)
    scores.derivatives.emplace_back("", std::move(columns[k]));
  return scores;
}

// Sums over the units the second derivative of f in the direction v times the gradient of f. The
// second derivative comes from three values on the line through b.
Vector UserModelCriterion::CurvatureAlong(VectorView b, VectorView v) const {
  assert(form_ == UserCriterionForm::LeastSquares && !data_.by_group);
  const EstimationSample& sample = data_.sample;
  // A fraction of v, not of b. For f = b * b at b = 5 and v = 1, (26.01 - 50 + 24.01) / 0.01 gives
  // 2.
  constexpr double h = 0.1;
  const Vector ahead = b + h * v;
  const Vector behind = b - h * v;
  const size_t units = data_.reads_data ? sample.size() : 1;
  const size_t grain = data_.functions->differentiable() ? kDefaultGrain : 256;
  return ParallelSum(
      units, Vector(parameters_),
      [&](Block block, Vector& sum) {
        // An evaluator for each of the three points, so the parameters are set once for the block
        // rather than three times for each unit.
        UnitWork at(data_, b);
        UnitWork plus(data_, ahead);
        UnitWork minus(data_, behind);
        for (size_t unit = block.begin; unit < block.end; ++unit) {
          at.EvaluateUnit(unit, true);
          plus.EvaluateUnit(unit, false);
          minus.EvaluateUnit(unit, false);
          const double w = data_.reads_data ? sample.weight(unit) : 1.0;
          const double second =
              (plus.values()[0] - 2 * at.values()[0] + minus.values()[0]) / (h * h);
          AddScaled(sum, w * second, at.derivatives().row(0));
        }
      },
      grain);
}

// The residuals are unweighted, a vector for each equation. Each block writes only its own places,
// so the parallel blocks do not collide.
std::vector<Vector> UserModelCriterion::Residuals(VectorView b) const {
  const EstimationSample& sample = data_.sample;
  const size_t m = data_.equations;
  std::vector<Vector> residuals(m, Vector(sample.size()));
  ParallelBlocks(sample.size(), [&](Block block) {
    UnitWork work(data_, b);
    work.EachUnit(block, false, [&](size_t i) {
      for (size_t j = 0; j < m; ++j) {
        const double f = work.values()[j];
        residuals[j][i] =
            sample.lhs.empty() ? f : sample.lhs[std::min(j, sample.lhs.size() - 1)][i] - f;
      }
    });
  });
  return residuals;
}

CriterionValue UserModelCriterion::Combine(const UserModelSums& sums, bool curvature) const {
  CriterionValue at;
  switch (form_) {
    case UserCriterionForm::Sum:
      at.value = sign_ * sums.value;
      at.gradient = sign_ * sums.gradient;
      // The sign is left off: outer products are positive semidefinite whichever way the sum is
      // turned, and a minimiser needs them so.
      if (curvature) at.curvature = sums.products;
      break;
    case UserCriterionForm::LeastSquares:
    case UserCriterionForm::System:
      at.value = sums.value;
      at.gradient = sums.gradient;
      if (curvature) at.curvature = sums.products;
      break;
    case UserCriterionForm::Moments: {
      // Weights of the instruments are shared by the equations through S^-1; those of GMM weigh
      // the moments of all the equations at once.
      const SymmetricMatrix omega = moment_weights().order() == sums.moments.size()
                                        ? moment_weights()
                                        : Kronecker(system_weights_, moment_weights());
      // With g the moments, G their derivatives and W the weights, the value is g'Wg / 2, the
      // gradient GWg and the curvature GWG', which leaves out the second derivatives of the
      // moments. With two equations and three instruments g has six places, so weights of order 3
      // are expanded and weights of order 6 used as they are.
      const Vector v = omega * sums.moments;
      at.value = 0.5 * Dot(sums.moments, v);
      at.gradient = sums.moment_derivatives * v;
      if (curvature) at.curvature = SandwichProduct(sums.moment_derivatives, omega);
      break;
    }
    case UserCriterionForm::Means: {
      // Unlike the moments above, these are divided by the total weight, which must not be zero;
      // the derivatives are scaled alike to stay consistent with the value.
      const Vector mean = sums.moments / sums.weights;
      const Matrix derivatives = sums.moment_derivatives / sums.weights;
      const Vector v = moment_weights() * mean;
      at.value = 0.5 * Dot(mean, v);
      at.gradient = derivatives * v;
      if (curvature) at.curvature = SandwichProduct(derivatives, moment_weights());
      break;
    }
  }
  return at;
}

CriterionValue UserModelCriterion::Evaluate(VectorView b, Curvature wanted) const {
  // Only the plain sum has a numerical Hessian. The other forms answer a request for one with the
  // curvature built from first derivatives.
  if (wanted == Curvature::Hessian && form_ == UserCriterionForm::Sum) return NumericalHessian(b);
  // Derivatives are computed in any case, because the gradient is part of the result even when no
  // curvature is wanted.
  return Combine(Sums(b, true), wanted != Curvature::None);
}

// Newton's method on a sum: the second derivatives are central differences of the gradient.
CriterionValue UserModelCriterion::NumericalHessian(VectorView b) const {
  // The value and gradient at b itself are taken before the point moves. With the two shifted
  // points for each parameter this makes 2K + 1 passes over the data, 21 for ten parameters.
  CriterionValue at = Combine(Sums(b, true), false);
  Matrix columns(parameters_, parameters_);
  Vector point = ToVector(b);
  for (size_t k = 0; k < parameters_; ++k) {
    const double h = DerivativeStep(b[k]);
    point[k] = b[k] + h;
    const Vector plus = Combine(Sums(point, true), false).gradient;
    point[k] = b[k] - h;
    const Vector minus = Combine(Sums(point, true), false).gradient;
    point[k] = b[k];
    // These are differences of the signed gradient, so this curvature carries the sign, unlike the
    // outer products.
    for (size_t j = 0; j < parameters_; ++j) columns(j, k) = (plus[j] - minus[j]) / (2 * h);
  }
  // The differences for (j, k) and (k, j) come from different steps and agree only approximately,
  // so the symmetric part is kept.
  at.curvature = SymmetricPart(columns);
  return at;
}

}  // namespace rorode
