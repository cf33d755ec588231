#include "count_survival/survival/parametric_survival_predictions.h"

#include <cmath>
#include <memory>
#include <optional>

#include "common/engine.h"
#include "common/model_options.h"
#include "count_survival/survival/survival_command.h"
#include "criteria/dual.h"
#include "criteria/index_prediction.h"
#include "estimation/fitted_model.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "numerics/linear_algebra.h"

namespace rorode {

// ;List, ;Keep and ;Res: x'b of ln t and its residual, the median duration and S(t) of each spell.
void ListSurvivalPredictions(Engine& engine, const ModelOptions& options,
                             const SurvivalModel& model, const Fit& fit) {
  const size_t k = model.k(), h = model.variance.size();
  const VectorView b = fit.estimates;
  const std::optional<ParameterRange> variance = model.layout().find(BlockRole::Variance);
  const VectorView c = variance ? variance->of(b) : VectorView();
  const bool gompertz = IsGompertz(model.form);
  const auto predict = [&, k, h](const ListedObservation& observation) {
    const double index = Dot(b.first(k), observation.x.first(k));
    const double variance_index = Dot(c, observation.x.subspan(k, h));
    const SurvivalLaw law = LawAt(model, b, index, variance_index);
    Prediction prediction{.predicted = index, .fourth = law.Quantile(0.5)};
    if (observation.y) {
      const double t = gompertz ? *observation.y : std::exp(*observation.y);
      prediction.fifth = law.Survival(t);
    }
    return prediction;
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .inputs = Joined(options.variables.rhs, options.heterogeneity.variance),
                       .predict = predict,
                       .last_headings = "  Median T      S(t)"});
}

namespace {

// formula(xb, wg, sigma, shapes) of a duration of the form, differentiated in its parameters: b, d,
// g, [theta | m1, m2], sigma, [k].
template <class Formula>
double OfParameters(DensityPoint& at, SurvivalForm form, bool heterogeneity,
                    const Formula& formula) {
  if (heterogeneity) {
    return Differentiate<5>(at, [&](auto xb, auto, auto wg, auto theta, auto sigma) {
      return formula(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &theta});
    });
  }
  if (form == SurvivalForm::GeneralizedF) {
    return Differentiate<6>(at, [&](auto xb, auto, auto wg, auto m1, auto m2, auto sigma) {
      return formula(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.m1 = &m1, .m2 = &m2});
    });
  }
  if (form == SurvivalForm::GeneralizedGamma) {
    return Differentiate<5>(at, [&](auto xb, auto, auto wg, auto sigma, auto k) {
      return formula(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &k});
    });
  }
  return Differentiate<4>(at, [&](auto xb, auto, auto wg, auto sigma) {
    return formula(xb, wg, sigma, SurvivalShapes<decltype(xb)>{});
  });
}

// The median of the accelerated form's duration over the normal effect in its index, from
// survival(indexes), the mixture's survival at t = 1 averaged over the effect: ln t enters only as
// ln t - x'b, so the median m of ln t solves survival(x'b - m, ...) = 1/2, and its derivatives
// follow from the implicit function.
IndexPrediction MixtureMedian(IndexPrediction survival) {
  const auto average = std::make_shared<const IndexPrediction>(std::move(survival));
  auto formula = [average](DensityPoint& at) {
    const size_t n = average->indexes.size();
    const double index = at.index(0);
    FreePoint shifted(n, at.observation(), at.wants_second());
    for (size_t m = 1; m < n; ++m) shifted.index(m) = at.index(m);
    // The excess d of the median over the index: S decreases in d, so the root is bracketed and
    // found by Newton's steps, kept inside the bracket by halving.
    const auto excess = [&](double d) {
      shifted.index(0) = -d;
      return average->formula(shifted.Clear()) - 0.5;
    };
    double d = 0, low = -1, high = 1;
    for (int widening = 0; widening < 60 && excess(low) < 0; ++widening) low *= 2;
    for (int widening = 0; widening < 60 && excess(high) > 0; ++widening) high *= 2;
    for (int iteration = 0; iteration < 200 && high - low > 1e-15 * (1 + std::abs(d));
         ++iteration) {
      const double value = excess(d);
      if (value == 0) break;
      (value > 0 ? low : high) = d;
      const double slope = shifted.first(0);
      const double step = slope > 0 ? d + value / slope : low - 1;
      const double next = step > low && step < high ? step : 0.5 * (low + high);
      const bool settled = std::abs(next - d) <= 1e-14 * (1 + std::abs(d));
      d = next;
      if (settled) break;
    }
    excess(d);
    const double a0 = shifted.first(0);
    Vector gradient(n);
    for (size_t m = 0; m < n; ++m) gradient[m] = shifted.first(m) / a0;
    const double median = std::exp(index + d);
    for (size_t m = 0; m < n; ++m) at.first(m) = median * gradient[m];
    if (!at.wants_second()) return median;
    const double a00 = shifted.second(0, 0);
    for (size_t m = 0; m < n; ++m) {
      for (size_t l = 0; l <= m; ++l) {
        const double curvature =
            (shifted.second(m, l) - shifted.second(m, 0) * gradient[l] -
             shifted.second(l, 0) * gradient[m] + a00 * gradient[m] * gradient[l]) /
            a0;
        at.second(m, l) = median * (curvature + gradient[m] * gradient[l]);
      }
    }
    return median;
  };
  return {average->indexes, std::move(formula)};
}

// numerator / denominator, each with its derivatives in the same indexes.
IndexPrediction RatioOf(IndexPrediction numerator, IndexPrediction denominator) {
  const auto top = std::make_shared<const IndexPrediction>(std::move(numerator));
  const auto bottom = std::make_shared<const IndexPrediction>(std::move(denominator));
  auto formula = [top, bottom](DensityPoint& at) {
    const size_t n = top->indexes.size();
    FreePoint f(n, at.observation(), at.wants_second()), s(n, at.observation(), at.wants_second());
    for (size_t m = 0; m < n; ++m) f.index(m) = s.index(m) = at.index(m);
    const double over = top->formula(f.Clear()), under = bottom->formula(s.Clear());
    const double ratio = over / under;
    Vector first(n);
    for (size_t m = 0; m < n; ++m) first[m] = (f.first(m) - ratio * s.first(m)) / under;
    for (size_t m = 0; m < n; ++m) at.first(m) = first[m];
    if (!at.wants_second()) return ratio;
    for (size_t m = 0; m < n; ++m) {
      for (size_t l = 0; l <= m; ++l) {
        at.second(m, l) = (f.second(m, l) - first[l] * s.first(m) - ratio * s.second(m, l) -
                           first[m] * s.first(l)) /
                          under;
      }
    }
    return ratio;
  };
  return {top->indexes, std::move(formula)};
}

}  // namespace

PredictionKind StoredSurvivalKind(SurvivalForm form, bool heterogeneity) {
  const int law = form == SurvivalForm::ProportionalGompertz
                      ? static_cast<int>(SurvivalForm::Gompertz)
                      : static_cast<int>(form);
  return static_cast<PredictionKind>(270 + law + (heterogeneity ? 6 : 0));
}

Predictions ParametricSurvivalPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const int kind = static_cast<int>(record.kind);
  if (kind < 271 || kind > 280 || record.ancillary.size() < 2) return {};
  const bool heterogeneity = kind >= 278;
  const SurvivalForm form = static_cast<SurvivalForm>(static_cast<int>(record.ancillary[1]));
  // A normal effect in the index, whose loading follows the parameters: the points of its rule.
  const std::optional<double> points =
      record.ancillary.size() > 2 ? std::optional(record.ancillary[2]) : std::nullopt;
  RecordSeries series = SplitInputs(record, inputs);
  // The parameters stand as in the likelihood: b, d, g, [theta | m1, m2], sigma, [k].
  std::vector<LinearIndex> indexes{std::move(series.index), std::move(series.second_index),
                                   std::move(series.first_variance)};
  const size_t shapes = heterogeneity ? 1 : form == SurvivalForm::GeneralizedF ? 2 : 0;
  for (size_t s = 0; s <= shapes; ++s) indexes.push_back(LinearIndex::Scalar());
  if (form == SurvivalForm::GeneralizedGamma) indexes.push_back(LinearIndex::Scalar());
  const auto of_parameters = [=](const auto& formula) {
    return [=](DensityPoint& at) { return OfParameters(at, form, heterogeneity, formula); };
  };
  Predictions predictions;
  if (!points) {
    predictions.outputs.push_back(
        {"Median T",
         {indexes, of_parameters([form](auto xb, auto wg, auto sigma, const auto& shapes) {
            return QuantileAt(form, 0.5, xb, sigma * Exp(wg), shapes);
          })}});
  } else if (!IsGompertz(form)) {
    // The median of the mixture, which is not the median at a zero effect unless the log
    // duration's law is symmetric. The Gompertz forms are not accelerated: they have none, but
    // keep the hazard and survival at the spell's duration.
    Predictions survival = AveragedOverEffect(
        {{{"S(1)",
           {indexes, of_parameters([form](auto xb, auto wg, auto sigma, const auto& shapes) {
              return Exp(LogSurvivalAt(form, 1.0, xb, sigma * Exp(wg), shapes));
            })}}}},
        *points);
    if (survival.empty()) return {};
    predictions.outputs.push_back({"Median T", MixtureMedian(survival.outputs[0].function)});
  }
  if (series.outcomes.size() != 1) return predictions;
  // At the spell's own duration: S(t), f(t), the density of t, and h(t) = f(t) / S(t).
  enum class Outcome { Hazard, Density, Survival };
  const auto at_duration = [&](Outcome outcome) {
    return [=, duration = series.outcomes.front()](DensityPoint& at) {
      const double y = duration[at.observation()];
      const double t = IsGompertz(form) ? y : std::exp(y);
      return OfParameters(
          at, form, heterogeneity, [&](auto xb, auto wg, auto sigma, const auto& shapes) {
            const auto terms = DurationTermsAt(form, t, xb, sigma * Exp(wg), shapes);
            if (outcome == Outcome::Survival) return Exp(terms.log_survival);
            // The accelerated forms' density is that of ln t.
            const double jacobian = IsGompertz(form) ? 0.0 : y;
            if (outcome == Outcome::Density) return Exp(terms.log_density - jacobian);
            return Exp(terms.log_density - terms.log_survival - jacobian);
          });
    };
  };
  if (!points) {
    predictions.outputs.push_back({"Hazard", {indexes, at_duration(Outcome::Hazard)}});
    predictions.outputs.push_back({"S(t)", {indexes, at_duration(Outcome::Survival)}});
    return predictions;
  }
  // Of the mixture: the hazard is its density over its survival at the spell's duration.
  Predictions averaged = AveragedOverEffect({{{"Density", {indexes, at_duration(Outcome::Density)}},
                                              {"S(t)", {indexes, at_duration(Outcome::Survival)}}}},
                                            *points);
  predictions.outputs.push_back(
      {"Hazard", RatioOf(averaged.outputs[0].function, averaged.outputs[1].function)});
  predictions.outputs.push_back(std::move(averaged.outputs[1]));
  return predictions;
}

}  // namespace rorode
