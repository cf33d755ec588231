#include "count_survival/survival/parametric_survival_predictions.h"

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
  const bool gompertz = IsGompertz(model.form);
  const auto predict = [&, k, h](const ListedObservation& observation) {
    const double index = Dot(b.first(k), observation.x.first(k));
    const double variance_index =
        Dot(b.subspan(model.variance_first(), h), observation.x.subspan(k, h));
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

}  // namespace

Predictions ParametricSurvivalPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const int kind = static_cast<int>(record.kind);
  if (kind < 271 || kind > 280 || record.ancillary.size() < 2) return {};
  const bool heterogeneity = kind >= 278;
  const SurvivalForm form = static_cast<SurvivalForm>(static_cast<int>(record.ancillary[1]));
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
  Predictions predictions{
      {{"Median T",
        {indexes, of_parameters([form](auto xb, auto wg, auto sigma, const auto& shapes) {
           return QuantileAt(form, 0.5, xb, sigma * Exp(wg), shapes);
         })}}}};
  if (series.outcomes.size() != 1) return predictions;
  // At the spell's own duration: ln S(t), and ln h(t) = ln f(t) - ln S(t), f the density of t.
  const auto at_duration = [&](bool hazard) {
    return [=, duration = series.outcomes.front()](DensityPoint& at) {
      const double y = duration[at.observation()];
      const double t = IsGompertz(form) ? y : std::exp(y);
      return OfParameters(
          at, form, heterogeneity, [&](auto xb, auto wg, auto sigma, const auto& shapes) {
            const auto terms = DurationTermsAt(form, t, xb, sigma * Exp(wg), shapes);
            if (!hazard) return Exp(terms.log_survival);
            // The accelerated forms' density is that of ln t.
            return Exp(terms.log_density - terms.log_survival - (IsGompertz(form) ? 0.0 : y));
          });
    };
  };
  predictions.outputs.push_back({"Hazard", {indexes, at_duration(true)}});
  predictions.outputs.push_back({"S(t)", {indexes, at_duration(false)}});
  return predictions;
}

}  // namespace rorode
