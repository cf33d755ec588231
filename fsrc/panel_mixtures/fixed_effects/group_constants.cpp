#include "panel_mixtures/fixed_effects/group_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "criteria/criterion.h"
#include "criteria/likelihood_sums.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// A constant whose curvature is smaller than this is not moved, and adds nothing to the step of
// the common parameters.
constexpr double kSmallestCurvature = 1e-10;
constexpr size_t kGroupGrain = 64;
constexpr int kLargestHalvings = 40;
// A constant whose likelihood is nearly flat would be sent far away by its Newton step: it moves
// at most this far at a time, in units of the index.
constexpr double kLargestConstantStep = 5;

// What the groups add up to: ln L, its gradient and its Hessian in the common parameters.
using Totals = LikelihoodSums;

// Each group's own derivatives: in its constant, and the cross derivatives of the constant with
// the common parameters.
struct GroupTerms {
  Vector gradient;   // d ln L_g / d a_g
  Vector curvature;  // d2 ln L_g / d a_g2
  Matrix cross;      // d2 ln L_g / d a_g d common, a row for each group
  Matrix scores;     // d ln L_g / d common, a row for each group

  GroupTerms(size_t groups, size_t parameters)
      : gradient(groups),
        curvature(groups),
        cross(groups, parameters),
        scores(groups, parameters) {}
};

double WeightOf(VectorView weights, size_t observation) {
  return weights.empty() ? 1.0 : weights[observation];
}

// ln L_g, and with `terms` also its derivatives, which go into `totals` and the group's row.
void AddGroup(const GroupConstantsProblem& problem, VectorView common, double constant,
              size_t group, Totals& totals, GroupTerms* terms) {
  const Block rows = problem.groups[group];
  IndexBatch batch(problem.density.indexes(), common, rows);
  const size_t c = problem.constant_index;
  for (double& index : batch.indexes().row(c)) index += constant;
  Vector values(rows.size());
  problem.density.LogDensities(batch, values, terms != nullptr);
  Vector weights(rows.size());
  for (size_t t = 0; t < rows.size(); ++t) weights[t] = WeightOf(problem.weights, rows.begin + t);
  totals.log_likelihood += Dot(weights, values);
  if (!terms) return;

  const size_t index_count = problem.density.indexes().size();
  std::span<double> cross = terms->cross.row(group);
  std::span<double> scores = terms->scores.row(group);
  std::ranges::fill(cross, 0.0);
  std::ranges::fill(scores, 0.0);
  Vector weighted(rows.size());
  for (size_t m = 0; m < index_count; ++m) {
    const std::vector<VectorView>& x = batch.regressors(m);
    const VectorView first = batch.first().row(m);
    const VectorView with_constant = batch.second(c, m);
    for (size_t j = 0; j < x.size(); ++j) {
      const size_t p = batch.first_parameter(m) + j;
      for (size_t t = 0; t < rows.size(); ++t) {
        scores[p] += weights[t] * first[t] * x[j][t];
        cross[p] += weights[t] * with_constant[t] * x[j][t];
      }
    }
    for (size_t n = 0; n <= m; ++n) {
      const std::vector<VectorView>& z = batch.regressors(n);
      const VectorView second = batch.second(m, n);
      for (size_t t = 0; t < rows.size(); ++t) weighted[t] = weights[t] * second[t];
      for (size_t j = 0; j < x.size(); ++j) {
        const size_t p = batch.first_parameter(m) + j;
        for (size_t k = 0; k < (m == n ? j + 1 : z.size()); ++k) {
          const size_t q = batch.first_parameter(n) + k;
          double sum = 0;
          for (size_t t = 0; t < rows.size(); ++t) sum += weighted[t] * x[j][t] * z[k][t];
          totals.matrix(p, q) += sum;
        }
      }
    }
  }
  totals.gradient += scores;
  terms->gradient[group] = Dot(weights, batch.first().row(c));
  terms->curvature[group] = Dot(weights, batch.second(c, c));
}

// ln L over the estimable groups; nothing if it cannot be computed there.
std::optional<Totals> Evaluate(const GroupConstantsProblem& problem, VectorView common,
                               VectorView constants, GroupTerms* terms) {
  const size_t parameters = common.size();
  Totals zero;
  if (terms) zero = {0, Vector(parameters), SymmetricMatrix(parameters)};
  try {
    problem.density.Check(common);
    Totals totals = ParallelSum(
        problem.groups.size(), zero,
        [&](Block groups, Totals& sum) {
          for (size_t g = groups.begin; g < groups.end; ++g) {
            if (problem.estimable[g]) AddGroup(problem, common, constants[g], g, sum, terms);
          }
        },
        kGroupGrain);
    if (!std::isfinite(totals.log_likelihood)) return std::nullopt;
    return totals;
  } catch (const NotComputable&) {
    return std::nullopt;
  }
}

// The curvature that a group's constant is moved by: its own where the likelihood is concave in
// it, and none where it is nearly flat.
std::optional<double> CurvatureOf(const GroupConstantsProblem& problem, const GroupTerms& terms,
                                  size_t group) {
  if (!problem.estimable[group]) return std::nullopt;
  const double curvature = terms.curvature[group];
  if (!(std::abs(curvature) >= kSmallestCurvature)) return std::nullopt;
  return -std::abs(curvature);
}

// The gradient and Hessian of the likelihood with the constants concentrated out.
struct Concentrated {
  Vector gradient;
  SymmetricMatrix hessian;
  SymmetricMatrix group_scores;
  double constants_decrement = 0;  // the sum of g_a^2 / |h_aa|
  size_t groups_used = 0;
};

bool IsHeld(const GroupConstantsProblem& problem, size_t parameter) {
  return parameter < problem.held.size() && problem.held[parameter];
}

// A held parameter takes no step: its gradient is zero and its rows of minus the Hessian are those
// of the identity, which keep them apart from the others.
void Hold(const GroupConstantsProblem& problem, Vector& gradient, SymmetricMatrix& hessian,
          SymmetricMatrix& group_scores) {
  for (size_t p = 0; p < gradient.size(); ++p) {
    if (!IsHeld(problem, p)) continue;
    gradient[p] = 0;
    for (size_t q = 0; q < gradient.size(); ++q) {
      hessian(p, q) = 0;
      group_scores(p, q) = 0;
    }
    hessian(p, p) = -1;
  }
}

Concentrated Concentrate(const GroupConstantsProblem& problem, const Totals& totals,
                         const GroupTerms& terms) {
  const size_t parameters = totals.gradient.size();
  Concentrated result{totals.gradient, totals.matrix, SymmetricMatrix(parameters)};
  Vector score(parameters);
  for (size_t g = 0; g < problem.groups.size(); ++g) {
    const std::optional<double> curvature = CurvatureOf(problem, terms, g);
    if (!curvature) continue;
    const VectorView cross = terms.cross.row(g);
    const double ratio = terms.gradient[g] / *curvature;
    AddScaled(result.gradient, -ratio, cross);
    AddOuterProduct(result.hessian, -1.0 / *curvature, cross);
    std::ranges::copy(terms.scores.row(g), score.begin());
    AddScaled(score, -ratio, cross);
    AddOuterProduct(result.group_scores, 1.0, score);
    result.constants_decrement += terms.gradient[g] * terms.gradient[g] / -*curvature;
    ++result.groups_used;
  }
  Hold(problem, result.gradient, result.hessian, result.group_scores);
  return result;
}

struct Step {
  Vector common;
  Vector constants;
  double decrement = 0;  // g'(-H)^-1 g over the common parameters and the constants
  double largest_change = 0;
  bool damped = false;  // the Hessian was not negative definite, or the step was cut
  bool cut = false;     // some constants were cut to the largest step
};

// Minus the concentrated Hessian, made positive definite where it is not by adding to its diagonal
// (Levenberg, 1944), so that the step still goes uphill.
std::optional<Cholesky> InformationOf(const SymmetricMatrix& hessian, bool& damped) {
  SymmetricMatrix information = -hessian;
  damped = false;
  if (std::optional<Cholesky> factor = Cholesky::Of(information)) return factor;
  double largest = 0;
  for (size_t k = 0; k < information.order(); ++k) {
    largest = std::max(largest, std::abs(information(k, k)));
  }
  damped = true;
  for (double ridge = 1e-6 * std::max(largest, 1.0); ridge < 1e12 * std::max(largest, 1.0);
       ridge *= 10) {
    SymmetricMatrix shifted = information;
    for (size_t k = 0; k < shifted.order(); ++k) shifted(k, k) += ridge;
    if (std::optional<Cholesky> factor = Cholesky::Of(shifted)) return factor;
  }
  return std::nullopt;
}

// A constant whose step goes beyond kLargestConstantStep is cut to it. Cut apart from the rest, the
// step need not go uphill; `whole` shortens the whole step instead, which keeps its direction.
std::optional<Step> NewtonStep(const GroupConstantsProblem& problem, const Concentrated& at,
                               const GroupTerms& terms, bool whole) {
  bool damped = false;
  const std::optional<Cholesky> information = InformationOf(at.hessian, damped);
  if (!information) return std::nullopt;
  Step step{information->Solve(at.gradient), Vector(problem.groups.size())};
  step.damped = damped;
  step.decrement = std::abs(Dot(at.gradient, step.common)) + at.constants_decrement;
  step.largest_change = LargestMagnitude(step.common);
  for (size_t g = 0; g < problem.groups.size(); ++g) {
    const std::optional<double> curvature = CurvatureOf(problem, terms, g);
    if (!curvature) continue;
    step.constants[g] = -(terms.gradient[g] + Dot(terms.cross.row(g), step.common)) / *curvature;
    if (!whole && std::abs(step.constants[g]) > kLargestConstantStep) {
      step.constants[g] = std::copysign(kLargestConstantStep, step.constants[g]);
      step.damped = true;
      step.cut = true;
    }
    step.largest_change = std::max(step.largest_change, std::abs(step.constants[g]));
  }
  const double largest_constant = LargestMagnitude(step.constants);
  if (whole && largest_constant > kLargestConstantStep) {
    const double shortened = kLargestConstantStep / largest_constant;
    step.common *= shortened;
    step.constants *= shortened;
    step.largest_change *= shortened;
    step.damped = true;
  }
  return step;
}

Vector Moved(VectorView from, VectorView step, double length) {
  Vector to = ToVector(from);
  AddScaled(to, length, step);
  return to;
}

}  // namespace

GroupConstantsFit FitGroupConstants(const GroupConstantsProblem& problem, Vector common,
                                    Vector constants, const GroupConstantsSettings& settings) {
  GroupConstantsFit fit{std::move(common), std::move(constants)};
  GroupTerms terms(problem.groups.size(), fit.common.size());
  std::optional<Totals> totals = Evaluate(problem, fit.common, fit.constants, &terms);
  if (!totals) {
    fit.exit = ExitStatus::BadStartValues;
    return fit;
  }
  fit.start_log_likelihood = totals->log_likelihood;
  double previous = totals->log_likelihood;
  fit.exit = ExitStatus::IterationLimit;
  const size_t iterations = std::max<size_t>(settings.maximum_iterations, 1);
  for (size_t iteration = 1; iteration <= iterations; ++iteration) {
    if (settings.stop_requested && settings.stop_requested()) {
      fit.exit = ExitStatus::Stopped;
      break;
    }
    if (settings.acceptable && !settings.acceptable(fit.common)) {
      fit.exit = ExitStatus::NotComputable;
      break;
    }
    fit.iterations = iteration;
    const Concentrated concentrated = Concentrate(problem, *totals, terms);
    std::optional<Step> step = NewtonStep(problem, concentrated, terms, false);
    if (!step) {
      fit.exit = ExitStatus::SingularCovariance;
      break;
    }
    const double value = totals->log_likelihood;
    if (settings.show_iteration) settings.show_iteration(iteration, value, step->decrement);
    const double relative_change = std::abs(value - previous) / std::max(std::abs(previous), 1e-8);
    // A damped step is no Newton step: only the change of ln L can end the search then.
    const bool converged =
        iteration > 1 && (relative_change < settings.function_tolerance ||
                          (!step->damped && (step->decrement < settings.gradient_tolerance ||
                                             step->largest_change < settings.parameter_tolerance)));
    // Halve a step that does not raise ln L. Near the maximum, rounding may lower it a little.
    const double allowance = converged ? 1e-12 * std::max(1.0, std::abs(value)) : 0.0;
    double length = 1;
    std::optional<Totals> trial;
    const auto search = [&] {
      length = 1;
      for (int halving = 0; halving <= kLargestHalvings; ++halving, length /= 2) {
        trial = Evaluate(problem, Moved(fit.common, step->common, length),
                         Moved(fit.constants, step->constants, length), nullptr);
        if (trial && trial->log_likelihood >= value - allowance) return;
        trial.reset();
      }
    };
    search();
    if (!trial && step->cut) {
      step = NewtonStep(problem, concentrated, terms, true);
      search();
    }
    if (!trial) {
      fit.exit = converged ? ExitStatus::Converged : ExitStatus::NoImprovement;
      break;
    }
    fit.common = Moved(fit.common, step->common, length);
    fit.constants = Moved(fit.constants, step->constants, length);
    previous = value;
    totals = Evaluate(problem, fit.common, fit.constants, &terms);
    if (converged) {
      fit.exit = ExitStatus::Converged;
      break;
    }
  }
  fit.log_likelihood = totals->log_likelihood;
  const Concentrated final = Concentrate(problem, *totals, terms);
  fit.group_scores = final.group_scores;
  fit.groups_used = final.groups_used;
  if (std::optional<SymmetricMatrix> inverse =
          InvertSymmetricMatrix(-final.hessian, kSingularTolerance)) {
    fit.covariance = std::move(*inverse);
    for (size_t p = 0; p < fit.common.size(); ++p) {
      if (IsHeld(problem, p)) fit.covariance(p, p) = 0;
    }
  } else if (fit.exit == ExitStatus::Converged) {
    fit.exit = ExitStatus::SingularCovariance;
  }
  return fit;
}

double GroupConstantsLogLikelihood(const GroupConstantsProblem& problem, VectorView common,
                                   VectorView constants) {
  const std::optional<Totals> totals = Evaluate(problem, common, constants, nullptr);
  return totals ? totals->log_likelihood : -std::numeric_limits<double>::infinity();
}

}  // namespace rorode
