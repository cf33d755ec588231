// The nonlinear utility logit as the fit maximises it: the written utilities of each situation at
// the parameters of each draw of an individual, mixed over the draws.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "criteria/criterion.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "expressions/user_functions/function_evaluator.h"
#include "expressions/user_functions/user_functions.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/draws.h"
#include "tarnex/random_parameters.h"

namespace rorode {

// A simulated utility is bounded before it is exponentiated.
constexpr double kLargestUtility = 100;

// The parameters are the named ones, the random first, then those of `random`: the coefficients of
// the ;RPL= shifters in the mean of each random one, its spread, with ;Cor the elements of L below
// its diagonal, the deviation of each error component and lambda of each skew normal one. A random
// parameter of individual i is b + delta'z(i) + s v + sum L v (+ lambda |w|); error component c
// adds sigma(c) e(c) to the utilities of its alternatives. The draws are those of v, e, the scale's
// u and w, in that order. In the scaled form (;Tau) the parameters end with a coefficient of each
// ;Hfr variable and TauScale, and every utility is multiplied by sigma(i) = exp(tau u - tau^2/2 +
// theta'h(i)), tau = exp(TauScale), with u a truncated normal draw of the dimension after the v.
struct NonlinearScale {
  size_t first = 0;  // of its parameters
  Matrix shifters;   // of each individual, the ;Hfr variables at its first situation
};
class NonlinearUtilityLogit : public Likelihood {
 public:
  NonlinearUtilityLogit(Units individuals, const ChoiceData& data, const UserFunctions& functions,
                        std::vector<size_t> function_of, const RandomParameters& random,
                        std::optional<Draws> draws, Matrix shifters,
                        std::optional<NonlinearScale> scale, size_t labels,
                        std::vector<std::vector<size_t>> ignored)
      : Likelihood(std::move(individuals), labels + random.parameters.size()),
        data_(data),
        functions_(functions),
        function_of_(std::move(function_of)),
        random_(random),
        draws_(std::move(draws)),
        shifters_(std::move(shifters)),
        skewed_(random.skewed()),
        scale_(std::move(scale)),
        scale_dimension_(random.count() + random.components.size()),
        skew_dimension_(scale_dimension_ + (scale_ ? 1 : 0)),
        labels_(labels),
        ignored_(std::move(ignored)) {}

  TileFunction At(VectorView b) const override {
    return [this, b](Tile& tile) {
      FunctionEvaluator evaluator(functions_);
      EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, evaluator, nullptr); })(tile);
    };
  }

  // The model at other values of the ;RPL= variables of each individual (a row for each) and of the
  // ;Hfr variables of its scale, with the same draws.
  NonlinearUtilityLogit WithShifters(Matrix shifters, Matrix scale_shifters) const {
    NonlinearUtilityLogit changed = *this;
    changed.shifters_ = std::move(shifters);
    if (changed.scale_) changed.scale_->shifters = std::move(scale_shifters);
    return changed;
  }

  // The posterior probabilities of the points of an individual, at b.
  Vector Posterior(VectorView b, size_t unit) const {
    FunctionEvaluator evaluator(functions_);
    Unit own{.number = unit, .score = Vector(parameter_count())};
    Vector posterior;
    UnitLogLikelihood(b, own, evaluator, &posterior);
    return posterior;
  }

  // The value of each random parameter at each point of an individual: a row for each.
  Matrix RandomAtPoints(VectorView b, size_t unit) const {
    Matrix values(random_.count(), points());
    Vector theta(labels_);
    for (size_t p = 0; p < points(); ++p) {
      ParametersAtPoint(b, unit, p, theta);
      for (size_t k = 0; k < random_.count(); ++k) values(k, p) = theta[k];
    }
    return values;
  }

 private:
  void ParametersAtPoint(VectorView b, size_t unit, size_t p, Vector& theta) const {
    std::copy_n(b.begin(), labels_, theta.begin());
    for (size_t k = 0; k < random_.count(); ++k) {
      for (size_t m = 0; m < random_.mean_shifters.size(); ++m) {
        theta[k] += b[labels_ + random_.mean_shift(k, m)] * shifters_(unit, m);
      }
      const RandomParameter& parameter = random_.random[k];
      if (!parameter.law.has_spread) continue;
      theta[k] += parameter.spread_factor.value_or(1.0) * b[labels_ + random_.spread(k)] *
                  draws_->terms(unit, k)[p];
      for (size_t m = 0; random_.correlated && m < k; ++m) {
        theta[k] += b[labels_ + random_.cholesky(k, m)] * draws_->terms(unit, m)[p];
      }
    }
    for (size_t j = 0; j < skewed_.size(); ++j) {
      theta[skewed_[j]] +=
          b[labels_ + random_.skewness(j)] * draws_->terms(unit, skew_dimension_ + j)[p];
    }
  }

  size_t points() const { return draws_ ? draws_->points() : 1; }

 public:
  // The logarithms of the weights of the points of each individual.
  Vector LogWeights() const {
    return draws_ ? Vector(draws_->log_weights().begin(), draws_->log_weights().end()) : Vector(1);
  }

  // The utilities of the rows of individual `unit` of `data`, at b, at each point of its draws,
  // bounded as the fit bounds them, handed with the number of the point to `visit`: from the first
  // row of its first situation on. `data` are those of the fit, or their situations with other
  // values of the attributes or fewer alternatives. False, with none handed on, where a utility
  // cannot be computed.
  bool EachPoint(const ChoiceData& data, VectorView b, size_t unit,
                 const std::function<void(size_t, std::span<const double>)>& visit) const {
    const Block situations = data.layout.individuals[unit];
    if (situations.size() == 0) return true;
    FunctionEvaluator evaluator(functions_);
    const size_t first_row = data.layout.situations[situations.begin].begin;
    const size_t end_row = data.layout.situations[situations.end - 1].end;
    Vector theta(labels_);
    Vector ignoring;
    Vector effects(random_.components.size());
    std::vector<Vector> utilities(points(), Vector(end_row - first_row));
    try {
      for (size_t p = 0; p < points(); ++p) {
        ParametersAtPoint(b, unit, p, theta);
        EffectsAtPoint(b, unit, p, effects);
        const double sigma = ScaleAt(b, unit, p).sigma;
        for (size_t s = situations.begin; s < situations.end; ++s) {
          const bool ignores = !ignored_.empty() && !ignored_[s].empty();
          if (ignores) {
            ignoring.assign(theta.begin(), theta.end());
            for (const size_t k : ignored_[s]) ignoring[k] = 0;
          }
          evaluator.SetParameters(ignores ? ignoring : theta);
          const Block rows = data.layout.situations[s];
          for (size_t r = rows.begin; r < rows.end; ++r) {
            utilities[p][r - first_row] = std::clamp(RowUtility(data, r, effects, sigma, evaluator),
                                                     -kLargestUtility, kLargestUtility);
          }
        }
      }
    } catch (const NotComputable&) {
      return false;
    }
    for (size_t p = 0; p < points(); ++p) visit(p, utilities[p]);
    return true;
  }

  // ;WTP=: of each situation of an individual and each ratio, over the draws, the mean and the
  // deviation of minus the slope of the utility of the ratio's alternative (the chosen one, when
  // none is named) in the attribute over that in the cost, each slope a central difference; a draw
  // whose cost slope is near 0 has no ratio. The individual's are the averages over its situations.
  struct RatioMoments {
    Vector means;
    Vector deviations;
  };
  RatioMoments WillingnessToPay(VectorView b, size_t unit, const std::vector<WtpRatio>& ratios,
                                const std::vector<std::optional<size_t>>& alternatives) const {
    constexpr double kLeastSlope = 1e-8;
    FunctionEvaluator evaluator(functions_);
    const size_t q = ratios.size();
    RatioMoments moments{Vector(q), Vector(q)};
    const Block situations = data_.layout.individuals[unit];
    if (situations.size() == 0) return moments;
    Vector theta(labels_);
    Vector row;
    std::vector<ObservedTerm> observed;
    const auto slope = [&](size_t r, size_t variable) {
      const size_t function = function_of_[data_.layout.alternative[r]];
      const double x = data_.attributes(r, variable);
      const double h = std::max(1e-4 * std::abs(x), 1e-6);
      double difference = 0;
      for (const double sign : {-1.0, 1.0}) {
        row[variable] = x + sign * h;
        const Outcome outcome = evaluator.EvaluateFunction(row, {.observation = r, .row = r});
        if (!outcome.ok()) return std::numeric_limits<double>::quiet_NaN();
        difference += sign * evaluator.function_values()[function];
      }
      row[variable] = x;
      return difference / (2 * h);
    };
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const Block rows = data_.layout.situations[s];
      ObservedTerms(data_, rows, observed);
      for (size_t j = 0; j < q; ++j) {
        std::optional<size_t> at;
        for (size_t r = rows.begin; r < rows.end; ++r) {
          if (alternatives[j] && data_.layout.alternative[r] == *alternatives[j]) at = r;
        }
        if (!alternatives[j] && !observed.empty()) {
          at = rows.begin + std::ranges::max_element(observed, {}, &ObservedTerm::amount)->row;
        }
        if (!at) continue;
        double first = 0;
        double second = 0;
        for (size_t p = 0; p < points(); ++p) {
          ParametersAtPoint(b, unit, p, theta);
          evaluator.SetParameters(theta);
          row.assign(data_.attributes.row(*at).begin(), data_.attributes.row(*at).end());
          const double cost = slope(*at, ratios[j].denominator);
          if (!(std::abs(cost) > kLeastSlope)) continue;
          const double ratio = slope(*at, ratios[j].numerator) / cost;
          if (!std::isfinite(ratio)) continue;
          first -= ratio / static_cast<double>(points());
          second += ratio * ratio / static_cast<double>(points());
        }
        const double weight = 1 / static_cast<double>(situations.size());
        moments.means[j] += weight * first;
        moments.deviations[j] += weight * std::sqrt(std::max(0.0, second - first * first));
      }
    }
    return moments;
  }

 private:
  struct ScaleAtPoint {
    double sigma = 1;
    double tau_slope = 0;  // d ln sigma / d TauScale
  };
  ScaleAtPoint ScaleAt(VectorView b, size_t unit, size_t p) const {
    if (!scale_) return {};
    const size_t h = scale_->shifters.columns();
    const double tau = std::exp(b[scale_->first + h]);
    const double u = draws_->terms(unit, scale_dimension_)[p];
    double log_sigma = tau * u - tau * tau / 2;
    for (size_t g = 0; g < h; ++g) log_sigma += b[scale_->first + g] * scale_->shifters(unit, g);
    const double sigma = std::exp(log_sigma);
    if (!std::isfinite(sigma) || !std::isfinite(tau)) throw NotComputable{};
    return {.sigma = sigma, .tau_slope = tau * (u - tau)};
  }

  // The utility of row r of `data` at the parameters of the evaluator, with the effects of the
  // error components, times sigma; not bounded.
  double RowUtility(const ChoiceData& data, size_t r, VectorView effects, double sigma,
                    FunctionEvaluator& evaluator) const {
    const size_t alternative = data.layout.alternative[r];
    const Outcome outcome =
        evaluator.EvaluateFunction(data.attributes.row(r), {.observation = r, .row = r});
    if (!outcome.ok()) throw NotComputable{};
    double effect = 0;
    for (size_t c = 0; c < random_.components.size(); ++c) {
      if (random_.components[c].carried[alternative]) effect += effects[c];
    }
    const double value = sigma * (evaluator.function_values()[function_of_[alternative]] + effect);
    if (!std::isfinite(value)) throw NotComputable{};
    return value;
  }

  // The effects of the error components at a point of an individual.
  void EffectsAtPoint(VectorView b, size_t unit, size_t p, Vector& effects) const {
    for (size_t c = 0; c < random_.components.size(); ++c) {
      effects[c] = b[labels_ + random_.component(c)] * draws_->terms(unit, random_.count() + c)[p];
    }
  }

  // ln L of the individual's situations at the named parameters `theta` and the effects of its
  // error components `effects`, adding d ln L / d theta and d ln L / d effect. The utilities are
  // scaled by `sigma`; `of_log_sigma` receives d ln L / d ln sigma.
  double AtPoint(size_t unit, VectorView theta, VectorView effects, FunctionEvaluator& evaluator,
                 std::span<double> gradient, std::span<double> of_effects, double sigma,
                 double& of_log_sigma) const {
    const std::vector<ErrorComponent>& components = random_.components;
    const Block situations = data_.layout.individuals[unit];
    evaluator.SetParameters(theta);
    Vector ignoring;  // theta with the ignored parameters at 0
    std::vector<ObservedTerm> observed;
    Vector utility;
    Vector of_scale;  // d utility / d ln sigma
    Matrix slopes;
    Vector mean_slope(labels_);
    double log_likelihood = 0;
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const Block rows = data_.layout.situations[s];
      const bool ignores = !ignored_.empty() && !ignored_[s].empty();
      if (ignores) {
        ignoring.assign(theta.begin(), theta.end());
        for (const size_t k : ignored_[s]) ignoring[k] = 0;
        evaluator.SetParameters(ignoring);
      }
      utility.assign(rows.size(), 0.0);
      of_scale.assign(rows.size(), 0.0);
      slopes = Matrix(rows.size(), labels_);
      for (size_t r = rows.begin; r < rows.end; ++r) {
        const size_t function = function_of_[data_.layout.alternative[r]];
        const double value = RowUtility(data_, r, effects, sigma, evaluator);
        utility[r - rows.begin] = std::clamp(value, -kLargestUtility, kLargestUtility);
        if (std::abs(value) < kLargestUtility) {
          evaluator.Gradient(function, slopes.row(r - rows.begin));
          if (sigma != 1) {
            for (double& slope : slopes.row(r - rows.begin)) slope *= sigma;
          }
          // An ignored parameter does not move the utility.
          for (size_t k = 0; ignores && k < ignored_[s].size(); ++k) {
            slopes(r - rows.begin, ignored_[s][k]) = 0;
          }
          of_scale[r - rows.begin] = value;
        }
      }
      if (ignores) evaluator.SetParameters(theta);
      const double largest = std::ranges::max(utility);
      double sum = 0;
      for (const double v : utility) sum += std::exp(v - largest);
      const double log_sum = largest + std::log(sum);
      std::ranges::fill(mean_slope, 0.0);
      double mean_of_scale = 0;
      for (size_t a = 0; a < rows.size(); ++a) {
        AddScaled(mean_slope, std::exp(utility[a] - log_sum), slopes.row(a));
        mean_of_scale += std::exp(utility[a] - log_sum) * of_scale[a];
      }
      ObservedTerms(data_, rows, observed);
      for (const ObservedTerm& term : observed) {
        log_likelihood += term.amount * (utility[term.row] - log_sum);
        AddScaled(gradient, term.amount, slopes.row(term.row));
        AddScaled(gradient, -term.amount, mean_slope);
        of_log_sigma += term.amount * (of_scale[term.row] - mean_of_scale);
      }
      // The effects enter as the named parameters do, times sigma, where the utility is not
      // bounded.
      for (size_t c = 0; c < components.size(); ++c) {
        const auto slope = [&](size_t a) {
          return components[c].carried[data_.layout.alternative[rows.begin + a]] &&
                         std::abs(utility[a]) < kLargestUtility
                     ? sigma
                     : 0.0;
        };
        double mean = 0;
        for (size_t a = 0; a < rows.size(); ++a) {
          mean += std::exp(utility[a] - log_sum) * slope(a);
        }
        for (const ObservedTerm& term : observed) {
          of_effects[c] += term.amount * (slope(term.row) - mean);
        }
      }
    }
    return log_likelihood;
  }

  double UnitLogLikelihood(VectorView b, Unit& unit, FunctionEvaluator& evaluator,
                           Vector* posterior) const {
    const size_t width = parameter_count();
    const size_t count = points();
    Vector terms(count);
    Vector scores(count * width);
    Vector theta(labels_);
    Vector gradient(labels_);
    const size_t e = random_.components.size();
    Vector effects(e), of_effects(e);
    for (size_t p = 0; p < count; ++p) {
      ParametersAtPoint(b, unit.number, p, theta);
      std::ranges::fill(gradient, 0.0);
      std::ranges::fill(of_effects, 0.0);
      EffectsAtPoint(b, unit.number, p, effects);
      const ScaleAtPoint scale = ScaleAt(b, unit.number, p);
      double of_log_sigma = 0;
      terms[p] = (draws_ ? draws_->log_weights()[p] : 0.0) +
                 AtPoint(unit.number, theta, effects, evaluator, gradient, of_effects, scale.sigma,
                         of_log_sigma);
      const std::span<double> score = std::span(scores).subspan(p * width, width);
      if (scale_) {
        const size_t h = scale_->shifters.columns();
        for (size_t g = 0; g < h; ++g) {
          score[scale_->first + g] = of_log_sigma * scale_->shifters(unit.number, g);
        }
        score[scale_->first + h] = of_log_sigma * scale.tau_slope;
      }
      std::copy_n(gradient.begin(), labels_, score.begin());
      for (size_t k = 0; k < random_.count(); ++k) {
        for (size_t m = 0; m < random_.mean_shifters.size(); ++m) {
          score[labels_ + random_.mean_shift(k, m)] = gradient[k] * shifters_(unit.number, m);
        }
        const RandomParameter& parameter = random_.random[k];
        if (!parameter.law.has_spread) continue;
        score[labels_ + random_.spread(k)] =
            gradient[k] * parameter.spread_factor.value_or(1.0) * draws_->terms(unit.number, k)[p];
        for (size_t m = 0; random_.correlated && m < k; ++m) {
          score[labels_ + random_.cholesky(k, m)] = gradient[k] * draws_->terms(unit.number, m)[p];
        }
      }
      for (size_t j = 0; j < skewed_.size(); ++j) {
        score[labels_ + random_.skewness(j)] =
            gradient[skewed_[j]] * draws_->terms(unit.number, skew_dimension_ + j)[p];
      }
      for (size_t c = 0; c < e; ++c) {
        score[labels_ + random_.component(c)] =
            of_effects[c] * draws_->terms(unit.number, random_.count() + c)[p];
      }
    }
    const double log_likelihood = MixOverPoints(
        terms, [&](size_t p) { return VectorView(scores).subspan(p * width, width); }, unit.score);
    if (posterior) *posterior = std::move(terms);
    return log_likelihood;
  }

  const ChoiceData& data_;
  const UserFunctions& functions_;
  std::vector<size_t> function_of_;
  const RandomParameters& random_;
  std::optional<Draws> draws_;
  Matrix shifters_;  // of each individual, the ;RPL= variables at its first situation
  std::vector<size_t> skewed_;
  std::optional<NonlinearScale> scale_;
  size_t scale_dimension_ = 0;  // of the scale's draws
  size_t skew_dimension_ = 0;   // the first of the skew normal draws
  size_t labels_ = 0;
  std::vector<std::vector<size_t>> ignored_;  // of each situation, when ;888: is given
};

}  // namespace rorode
