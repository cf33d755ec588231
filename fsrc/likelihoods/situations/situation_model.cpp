/*
 * Turns a model of the choice within a situation into a likelihood over units. SituationLikelihood
 * computes the utilities of a block of rows with their derivatives in the coefficients, hands them
 * to the SituationModel in a SituationPoint, and takes the slopes and curvature that the model
 * adds there back to the parameters by the chain rule. LogitSituations is such a model, and
 * EntropySituations adds a penalty on the utilities to it. The parameter vector holds the
 * attribute coefficients first and the model's own parameters after them. The Work buffers pass
 * from one step to the next, so Utilities must run before Derivative reads them.
 */
#include "likelihoods/situations/situation_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "numerics/linear_algebra.h"
#include "numerics/transforms.h"

namespace rorode {

namespace {

// Adds sum a_m ln P_m over the members m, P the logit probabilities of sign * V among the members,
// and its derivatives in V. Returns the sum.
double AddLogitTerms(std::span<const double> utility, double sign, std::span<const size_t> members,
                     std::span<const double> amounts, std::span<double> gradient,
                     SymmetricMatrix* hessian, std::vector<double>& probability) {
  // The largest term is taken out of the exponents, so that the greatest of them is 0: nothing
  // overflows and the sum is at least 1 for finite utilities.
  double largest = -HUGE_VAL;
  for (const size_t m : members) largest = std::max(largest, sign * utility[m]);
  probability.resize(members.size());
  double sum = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    sum += probability[i] = std::exp(sign * utility[members[i]] - largest);
  }
  const double log_sum = largest + std::log(sum);
  double total = 0;
  double log_likelihood = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    probability[i] /= sum;
    // A member with no amount is passed over, since a utility of minus infinity would make its
    // term 0 times infinity, a NaN.
    if (amounts[i] != 0) log_likelihood += amounts[i] * (sign * utility[members[i]] - log_sum);
    total += amounts[i];
  }
  for (size_t i = 0; i < members.size(); ++i) {
    // The slope is the amount less the expected amount. Two members of equal utility and one
    // choice of the first give 0.5 and -0.5.
    gradient[members[i]] += sign * (amounts[i] - total * probability[i]);
  }
  if (hessian) {
    // The sign enters twice.
    for (size_t i = 0; i < members.size(); ++i) {
      // The Hessian is -total (diag P - P P'). Members may come in any order, as from the sort of
      // the ranks, so the larger index is put first to stay in the lower triangle. With two equal
      // members and one choice each diagonal element is -0.5 + 0.25 = -0.25.
      for (size_t k = 0; k <= i; ++k) {
        const size_t a = std::max(members[i], members[k]);
        const size_t c = std::min(members[i], members[k]);
        (*hessian)(a, c) += total * probability[i] * probability[k];
      }
      (*hessian)(members[i], members[i]) -= total * probability[i];
    }
  }
  return log_likelihood;
}

}  // namespace

void ObservedTerms(const ChoiceData& data, Block rows, std::vector<ObservedTerm>& terms) {
  terms.clear();
  const std::span<const double> amounts = AmountsOf(data.responses);
  // Responses that are not amounts, such as ranks or best and worst, give no terms.
  if (amounts.empty()) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    double amount = amounts[rows.begin + i];
    // Rows with no amount leave no term, which spares the models a probability that nobody asked
    // for.
    if (amount == 0) continue;
    if (!data.alternative_weights.empty()) {
      amount *= data.alternative_weights[data.layout.alternative[rows.begin + i]];
    }
    // The row counts from the start of the block, not of the data.
    terms.push_back({i, amount});
  }
}

void SubtractOuterProduct(SituationPoint& point, std::span<const double> utility_slopes,
                          std::span<const double> parameter_slopes, double amount) {
  // The Hessian's order is that of the utilities followed by the model's parameters, and `slope`
  // reads the two spans as one vector in that order. A caller that wants no Hessian leaves the
  // pointer null.
  if (!point.hessian) return;
  const size_t n = utility_slopes.size();
  const auto slope = [&](size_t i) { return i < n ? utility_slopes[i] : parameter_slopes[i - n]; };
  for (size_t i = 0; i < point.hessian->order(); ++i) {
    const std::span<double> row = point.hessian->lower_row(i);
    const double weighted = amount * slope(i);
    for (size_t j = 0; j <= i; ++j) row[j] -= weighted * slope(j);
  }
}

double LogitSituations::LogProbability(SituationPoint& point) const {
  const size_t n = point.rows.size();
  // Both buffers belong to the caller and are dereferenced at once, so a point for this model must
  // carry them.
  std::vector<size_t>& members = *point.order;
  std::vector<double>& work = *point.work;
  members.resize(n);
  std::iota(members.begin(), members.end(), 0);

  if (const std::span<const double> amounts = AmountsOf(data_.responses); !amounts.empty()) {
    const std::span<const double> own = amounts.subspan(point.rows.begin, n);
    if (data_.alternative_weights.empty()) {
      return AddLogitTerms(point.utility, 1, members, own, point.gradient, point.hessian, work);
    }
    // A choice-based sample weights each alternative's choosers.
    Vector weighted(own.begin(), own.end());
    for (size_t i = 0; i < n; ++i) {
      weighted[i] *= data_.alternative_weights[data_.layout.alternative[point.rows.begin + i]];
    }
    return AddLogitTerms(point.utility, 1, members, weighted, point.gradient, point.hessian, work);
  }

  if (const auto* ranks = std::get_if<Ranks>(&data_.responses)) {
    const auto rank = [&](size_t i) { return ranks->ranks[point.rows.begin + i]; };
    // The smallest rank is the first choice. Sorting the row numbers, rather than the utilities,
    // lets the slopes find their rows again.
    std::ranges::stable_sort(members, {}, rank);
    // Stages for every rank but the tied last group.
    double largest = 0;
    for (size_t i = 0; i < n; ++i) largest = std::max(largest, rank(i));
    double log_likelihood = 0;
    Vector first;
    // Each stage is a logit choice of the first row left among those left. Ranks 1, 2, 3, 3 give
    // two stages: the first row among four, then the second among three. Rows tied at the largest
    // rank have no order among them to explain, and a last row left alone would add ln 1 = 0.
    for (size_t stage = 0; stage < n && rank(members[stage]) < largest; ++stage) {
      const std::span<const size_t> left = std::span(members).subspan(stage);
      first.assign(left.size(), 0.0);
      first[0] = 1;
      log_likelihood +=
          AddLogitTerms(point.utility, 1, left, first, point.gradient, point.hessian, work);
    }
    return log_likelihood;
  }

  const auto& best_worst = std::get<BestWorst>(data_.responses);
  const auto code = [&](size_t i) { return best_worst.codes[point.rows.begin + i]; };
  const auto pass = [&](double sign, std::optional<size_t> left_out) {
    // One logit choice: the best with sign 1, or the worst as a logit of -V with sign -1. The
    // slopes and the Hessian of the two passes add up in the same point.
    std::vector<size_t> among;
    Vector chosen;
    for (size_t i = 0; i < n; ++i) {
      // An empty optional equals no index, so nothing is then left out.
      if (left_out == i) continue;
      among.push_back(i);
      chosen.push_back(sign > 0 ? code(i) == 1 : code(i) >= 2);
    }
    return AddLogitTerms(point.utility, sign, among, chosen, point.gradient, point.hessian, work);
  };
  std::optional<size_t> best;
  std::optional<size_t> worst;
  for (size_t i = 0; i < n; ++i) {
    if (code(i) == 1) best = i;
    if (code(i) >= 2) worst = i;
  }
  // The order decides who is still there for the second choice: after the best is taken the worst
  // is chosen among the rest, and the other way round. Chosen together, both are among all the
  // rows.
  switch (best_worst.sequence) {
    case BestWorstSequence::Simultaneous:
      return pass(1, std::nullopt) + pass(-1, std::nullopt);
    case BestWorstSequence::BestFirst:
      return pass(1, std::nullopt) + pass(-1, best);
    case BestWorstSequence::WorstFirst:
      return pass(-1, std::nullopt) + pass(1, worst);
  }
  return 0;
}

void LogitSituations::Probabilities(const SituationPoint& point,
                                    std::span<double> probabilities) const {
  // Shifting by the largest utility leaves the shares as they are and keeps the exponentials at 1
  // or below. The situation must have at least one row.
  const double largest = *std::ranges::max_element(point.utility);
  double sum = 0;
  for (size_t i = 0; i < point.utility.size(); ++i) {
    sum += probabilities[i] = std::exp(point.utility[i] - largest);
  }
  for (double& p : probabilities) p /= sum;
}

// Subtracts from the logit criterion, for each row, ln of the sum of exp(s V) over the support
// points s. The model's value is thus a criterion to maximize and not a log likelihood.
double EntropySituations::LogProbability(SituationPoint& point) const {
  double criterion = logit_.LogProbability(point);
  for (size_t i = 0; i < point.utility.size(); ++i) {
    const double v = point.utility[i];
    double largest = -HUGE_VAL;
    for (const double s : support_) largest = std::max(largest, s * v);
    double omega = 0;
    double first = 0;
    double second = 0;
    for (const double s : support_) {
      const double e = std::exp(s * v - largest);
      omega += e;
      first += s * e;
      second += s * s * e;
    }
    // The derivatives of ln omega are the mean and the variance of the support under the weights e
    // / omega. With the support -1, 0, 1 and V = 0 the criterion loses ln 3, the slope is 0 and
    // the diagonal loses 2/3. The common factor exp(largest) cancels in both ratios.
    const double a = first / omega;
    criterion -= largest + std::log(omega);
    point.gradient[i] -= a;
    if (point.hessian) (*point.hessian)(i, i) -= second / omega - a * a;
  }
  return criterion;
}

SituationLikelihood::SituationLikelihood(const ChoiceData& data, const SituationModel& model,
                                         Units units, UtilityForm form)
    : Likelihood(std::move(units), data.attributes.columns() + model.parameter_count()),
      data_(data),
      model_(model),
      form_(form) {}

// Random regret (Chorus, 2010): V_j = -sum over the other alternatives i present and the
// attributes k of ln(1 + exp(b_k (x_ik - x_jk))), held at -largest_regret at least.
void SituationLikelihood::Utilities(Block rows, VectorView b, Work& work) const {
  const size_t n = rows.size();
  const size_t k = b.size();
  work.utility.assign(n, 0.0);
  // The derivatives of a linear utility are the attributes themselves. None are stored here, and
  // Derivative returns the row of the data instead.
  if (form_ == UtilityForm::Linear) {
    for (size_t i = 0; i < n; ++i) work.utility[i] = Dot(data_.attributes.row(rows.begin + i), b);
    return;
  }
  work.derivatives.assign(n * k, 0.0);
  if (form_ == UtilityForm::BoxCox) {
    // V = sum of b(m) (x(m) + the sum of T(z, lambda(t)) over the transformed terms t of m); the
    // columns of the lambdas themselves are of zeros.
    const ChoiceData::BoxCoxTerms& terms = data_.box_cox;
    for (size_t i = 0; i < n; ++i) {
      const size_t row = rows.begin + i;
      const VectorView x = data_.attributes.row(row);
      const std::span<double> d = std::span(work.derivatives).subspan(i * k, k);
      // The zeros in the lambda columns leave those places at 0, ready to gather the slopes below,
      // and add nothing to the dot product.
      std::ranges::copy(x, d.begin());
      double utility = Dot(x, b);
      for (size_t t = 0; t < terms.coefficient.size(); ++t) {
        // A term belongs to one alternative and leaves the utilities of the others alone.
        if (terms.alternative[t] != data_.layout.alternative[row]) continue;
        const double z = terms.values(row, t);
        const size_t m = terms.coefficient[t];
        const double lambda = b[terms.lambda[t]];
        const double transformed = BoxCoxTransform(z, lambda);
        d[m] += transformed;
        // The lambda moves V through the coefficient that multiplies the transformed value. Terms
        // may share a lambda or a coefficient, hence the sums.
        d[terms.lambda[t]] += b[m] * BoxCoxFirstDerivative(z, lambda);
        utility += b[m] * transformed;
      }
      work.utility[i] = utility;
    }
    return;
  }
  for (size_t j = 0; j < n; ++j) {
    const VectorView xj = data_.attributes.row(rows.begin + j);
    const std::span<double> dj = std::span(work.derivatives).subspan(j * k, k);
    for (size_t i = 0; i < n; ++i) {
      if (i == j) continue;
      const VectorView xi = data_.attributes.row(rows.begin + i);
      for (size_t a = 0; a < k; ++a) {
        const double difference = xi[a] - xj[a];
        const double z = b[a] * difference;
        // ln(1 + e^z) and its slope, without overflow.
        work.utility[j] -= z > 0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z));
        dj[a] -= difference / (1 + std::exp(-z));
      }
    }
    // Held at the bound the utility is a constant, so its derivatives must be cleared to agree
    // with it. This waits for the full sum over the alternatives and attributes.
    if (work.utility[j] < -data_.largest_regret) {
      work.utility[j] = -data_.largest_regret;
      std::ranges::fill(dj, 0.0);
    }
  }
}

// d2V/db(m) dlambda = dT/dlambda and d2V/dlambda2 = b(m) d2T/dlambda2 for each term of b(m) in
// lambda; V is linear in the other coefficients.
void SituationLikelihood::AddBoxCoxCurvature(Block rows, VectorView b, std::span<const double> g,
                                             SymmetricMatrix& hessian) const {
  // The part of the chain rule that D' H D lacks: the slope g of the log likelihood in each
  // utility times the second derivatives of that utility.
  const ChoiceData::BoxCoxTerms& terms = data_.box_cox;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (g[i] == 0) continue;
    const size_t row = rows.begin + i;
    for (size_t t = 0; t < terms.coefficient.size(); ++t) {
      if (terms.alternative[t] != data_.layout.alternative[row]) continue;
      const double z = terms.values(row, t);
      const size_t m = terms.coefficient[t];
      const size_t l = terms.lambda[t];
      hessian(m, l) += g[i] * BoxCoxFirstDerivative(z, b[l]);
      hessian(l, l) += g[i] * b[m] * BoxCoxSecondDerivative(z, b[l]);
    }
  }
}

// The view points into the data or into the work buffer. In the second case it holds until
// Utilities runs again with the same Work.
VectorView SituationLikelihood::Derivative(Block rows, size_t i, const Work& work) const {
  if (form_ == UtilityForm::Linear) return data_.attributes.row(rows.begin + i);
  const size_t k = data_.attributes.columns();
  return VectorView(work.derivatives).subspan(i * k, k);
}

double SituationLikelihood::UnitLogLikelihood(size_t unit, VectorView b, std::span<double> score,
                                              SymmetricMatrix* hessian, Work& work) const {
  double log_likelihood = 0;
  const Block situations = units().observations(unit);
  const bool joint = model_.spans_individual();
  // A model of the whole sequence takes the unit's situations in one block, and the step to the
  // end stops the loop after one turn. Other models get blocks of one situation.
  for (size_t s = situations.begin; s < situations.end; s = joint ? situations.end : s + 1) {
    log_likelihood +=
        BlockLogLikelihood(s, joint ? situations : Block{s, s + 1}, b, score, hessian, work);
  }
  return log_likelihood;
}

double SituationLikelihood::SituationLogLikelihood(size_t s, VectorView b, std::span<double> score,
                                                   Work& work) const {
  // The log likelihood of a sequence does not split into a part for each situation, so there is no
  // score of one to return.
  if (model_.spans_individual()) {
    throw std::logic_error("The model is of the situations of an individual together");
  }
  return BlockLogLikelihood(s, {s, s + 1}, b, score, nullptr, work);
}

double SituationLikelihood::BlockLogLikelihood(size_t s, Block own, VectorView b,
                                               std::span<double> score, SymmetricMatrix* hessian,
                                               Work& work) const {
  const VectorView coefficients = Coefficients(b);
  const VectorView parameters = ModelParameters(b);
  const size_t k = coefficients.size();
  const size_t p = parameters.size();
  const std::span<double> own_score = score.subspan(k);
  // The rows run from the first situation's start to the last one's end, which needs the
  // situations of a block to lie next to each other and the block to hold at least one.
  const Block rows{data_.layout.situations[own.begin].begin,
                   data_.layout.situations[own.end - 1].end};
  const size_t n = rows.size();
  Utilities(rows, coefficients, work);
  // Models add to the gradient and the Hessian, so both must start from zero. The Hessian is made
  // anew when its order changes, as situations can differ in their number of rows.
  work.gradient.assign(n + p, 0.0);
  if (hessian && work.hessian.order() != n + p) work.hessian = SymmetricMatrix(n + p);
  if (hessian) std::ranges::fill(work.hessian.packed(), 0.0);
  // The gradient buffer is shared: the first n places are for the utilities and the p after them
  // for the model's parameters, the same order as in the Hessian.
  SituationPoint point{.situation = s,
                       .rows = rows,
                       .situations = own,
                       .utility = work.utility,
                       .gradient = std::span(work.gradient).first(n),
                       .parameters = parameters,
                       .parameter_gradient = std::span(work.gradient).subspan(n),
                       .hessian = hessian ? &work.hessian : nullptr,
                       .work = &work.model_work,
                       .order = &work.order};
  const double log_likelihood = model_.LogProbability(point);
  for (size_t i = 0; i < n; ++i) {
    if (work.gradient[i] != 0) {
      AddScaled(score.first(k), work.gradient[i], Derivative(rows, i, work));
    }
  }
  // The model's own parameters enter it directly, so their slopes need no chain rule.
  for (size_t a = 0; a < p; ++a) own_score[a] += work.gradient[n + a];
  if (!hessian) return log_likelihood;
  // D' H D, D = d(V, parameters)/db, through H D a row at a time. For the regret form the terms
  // of the second derivatives of the utilities are left out: this is the expected information.
  // Those of the Box-Cox form are added at the end.
  work.weighted.assign((n + p) * k, 0.0);
  // D is the utilities' derivatives on top of an identity for the model's parameters. The product
  // here covers the coefficient columns; the identity part needs no product and is read from the
  // Hessian further down.
  for (size_t i = 0; i < n + p; ++i) {
    const std::span<double> row = std::span(work.weighted).subspan(i * k, k);
    for (size_t m = 0; m < n; ++m) {
      const double h = work.hessian(i, m);
      if (h != 0) AddScaled(row, h, Derivative(rows, m, work));
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const VectorView x = Derivative(rows, i, work);
    const VectorView hx = VectorView(work.weighted).subspan(i * k, k);
    for (size_t a = 0; a < k; ++a) {
      if (x[a] == 0) continue;
      const std::span<double> lower = hessian->lower_row(a);
      // Just the places up to the diagonal are filled, as row a of the lower triangle has a + 1 of
      // them.
      AddScaled(lower, x[a], hx.first(a + 1));
    }
  }
  for (size_t a = 0; a < p; ++a) {
    const std::span<double> lower = hessian->lower_row(k + a);
    // The rows of the model's parameters come after the k coefficients: first their cross terms
    // with the coefficients, then their own block, copied as it stands.
    AddScaled(lower.first(k), 1.0, VectorView(work.weighted).subspan((n + a) * k, k));
    for (size_t c = 0; c <= a; ++c) lower[k + c] += work.hessian(n + a, n + c);
  }
  if (form_ == UtilityForm::BoxCox) {
    // This needs the slopes in the utilities alone, which the model has already left in the
    // gradient.
    AddBoxCoxCurvature(rows, coefficients, std::span(work.gradient).first(n), *hessian);
  }
  return log_likelihood;
}

TileFunction SituationLikelihood::At(VectorView b) const {
  // The parameters are checked once here, before a tile is worked on. The returned function keeps
  // `this`, so the likelihood must outlive it, and it makes its buffers anew for each tile, so
  // that calls do not share them.
  Check(b);
  return [this, b](Tile& tile) {
    const size_t k = tile.scores.size();
    Work work;
    Vector score(k);
    SymmetricMatrix hessian(tile.hessian ? k : 0);
    for (size_t t = 0; t < tile.units.size(); ++t) {
      // UnitLogLikelihood adds to the score and the Hessian, so those of the previous unit are
      // cleared first.
      std::ranges::fill(score, 0.0);
      std::ranges::fill(hessian.packed(), 0.0);
      const double ln_l = UnitLogLikelihood(tile.units.begin + t, b, score,
                                            tile.hessian ? &hessian : nullptr, work);
      // A value that is not finite stops the evaluation here, before it can reach the sums of the
      // tile.
      if (!std::isfinite(ln_l)) throw NotComputable{};
      tile.log_likelihood[t] = ln_l;
      tile.residual[t] = 0;
      for (size_t j = 0; j < k; ++j) tile.scores[j][t] = score[j];
      // The Hessian is summed over the tile, so the weights must go in now. The log likelihoods
      // and scores are stored unit by unit and unweighted.
      if (tile.hessian) AddScaled(tile.hessian->packed(), tile.weights[t], hessian.packed());
    }
  };
}

// The situations are taken one at a time even for a model of an individual's sequence, and the
// terms then need not add up to the log likelihood of the unit.
Vector SituationLikelihood::SituationLogLikelihoods(VectorView b) const {
  Work work;
  Vector terms(data_.layout.situation_count());
  const VectorView parameters = ModelParameters(b);
  for (size_t s = 0; s < terms.size(); ++s) {
    const Block rows = data_.layout.situations[s];
    Utilities(rows, Coefficients(b), work);
    // The slopes are not returned, but the models write them without asking, so the buffer must be
    // there. The Hessian pointer stays null and saves that work.
    work.gradient.assign(rows.size() + parameters.size(), 0.0);
    SituationPoint point{.situation = s,
                         .rows = rows,
                         .situations = {s, s + 1},
                         .utility = work.utility,
                         .gradient = std::span(work.gradient).first(rows.size()),
                         .parameters = parameters,
                         .parameter_gradient = std::span(work.gradient).subspan(rows.size()),
                         .work = &work.model_work,
                         .order = &work.order};
    terms[s] = model_.LogProbability(point);
  }
  return terms;
}

Vector SituationLikelihood::RowProbabilities(VectorView b) const {
  Work work;
  Vector probabilities(data_.layout.row_count());
  for (size_t s = 0; s < data_.layout.situation_count(); ++s) {
    const Block rows = data_.layout.situations[s];
    Utilities(rows, Coefficients(b), work);
    // The point has no gradient and no buffers, so a model's Probabilities must do without them.
    const SituationPoint point{.situation = s,
                               .rows = rows,
                               .situations = {s, s + 1},
                               .utility = work.utility,
                               .parameters = ModelParameters(b)};
    model_.Probabilities(point, std::span(probabilities).subspan(rows.begin, rows.size()));
  }
  return probabilities;
}

Vector SituationLikelihood::SituationUtilities(size_t s, VectorView b) const {
  Work work;
  // The coefficients come first in b, so the model's own parameters may follow them or be left
  // out.
  Utilities(data_.layout.situations[s], b.first(data_.attributes.columns()), work);
  return std::move(work.utility);
}

Vector SituationLikelihood::RowUtilities(VectorView b) const {
  Work work;
  Vector utilities(data_.layout.row_count());
  for (size_t s = 0; s < data_.layout.situation_count(); ++s) {
    const Block rows = data_.layout.situations[s];
    Utilities(rows, Coefficients(b), work);
    // Each situation's utilities go back to its rows, so that the result is in the order of the
    // data.
    std::ranges::copy(work.utility, utilities.begin() + static_cast<ptrdiff_t>(rows.begin));
  }
  return utilities;
}

}  // namespace rorode
