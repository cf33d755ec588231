#include "count_survival/survival/parametric_survival_predictions.h"

#include "common/engine.h"
#include "common/model_options.h"
#include "count_survival/survival/survival_command.h"
#include "criteria/dual.h"
#include "criteria/index_prediction.h"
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
  const auto median = [form](auto xb, auto wg, auto sigma, const auto& shapes) {
    return QuantileAt(form, 0.5, xb, sigma * Exp(wg), shapes);
  };
  IndexPrediction prediction{
      std::move(indexes), [=](DensityPoint& at) {
        if (heterogeneity) {
          return Differentiate<5>(at, [&](auto xb, auto, auto wg, auto theta, auto sigma) {
            return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &theta});
          });
        }
        if (form == SurvivalForm::GeneralizedF) {
          return Differentiate<6>(at, [&](auto xb, auto, auto wg, auto m1, auto m2, auto sigma) {
            return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.m1 = &m1, .m2 = &m2});
          });
        }
        if (form == SurvivalForm::GeneralizedGamma) {
          return Differentiate<5>(at, [&](auto xb, auto, auto wg, auto sigma, auto k) {
            return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{.theta = &k});
          });
        }
        return Differentiate<4>(at, [&](auto xb, auto, auto wg, auto sigma) {
          return median(xb, wg, sigma, SurvivalShapes<decltype(xb)>{});
        });
      }};
  return {{{"Median T", std::move(prediction)}}};
}

}  // namespace rorode
