#include "choice/bivariate/bivariate_model.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "criteria/dual.h"
#include "estimation/fit_request.h"
#include "likelihoods/binary/binary_densities.h"

namespace rorode {
namespace {

// The effect of a treatment, the last variable of the outcome's index, on the probability of the
// outcome: Phi(z2 + delta) - Phi(z2), z2 the rest of that index. The treatment's own index and the
// correlation hold their places among the parameters.
IndexPrediction TreatmentEffect(SeriesList treatment, SeriesList outcome) {
  outcome.pop_back();
  return {{LinearIndex(std::move(treatment)), LinearIndex(std::move(outcome)),
           LinearIndex::Scalar(), LinearIndex::Scalar()},
          [](DensityPoint& at) {
            return Differentiate<4>(at, [](auto, auto z2, auto delta, auto) {
              return Cdf(LinkCdf::Normal, z2 + delta) - Cdf(LinkCdf::Normal, z2);
            });
          }};
}

// An event of a recursive bivariate probit, whose first outcome enters the index of the second,
// last, with coefficient gamma: the first outcome takes its value of the event there, and the
// second's marginal sums over the first's two values.
IndexPrediction RecursiveEvent(SeriesList first, SeriesList second, BivariateEvent event) {
  second.pop_back();
  return {{LinearIndex(std::move(first)), LinearIndex(std::move(second)), LinearIndex::Scalar(),
           LinearIndex::Scalar()},
          [event](DensityPoint& at) {
            return Differentiate<4>(at, [&](auto z1, auto z2, auto gamma, auto rho) {
              const auto cell = [&](bool j1, bool j2) {
                return Exp(LogBivariateCell(j1, j2, z1, j1 ? z2 + gamma : z2, rho));
              };
              const auto second_outcome = [&] {
                return cell(false, event.second) + cell(true, event.second);
              };
              using enum BivariateEvent::Form;
              switch (event.form) {
                case First:
                  return Cdf(LinkCdf::Normal, event.first ? z1 : -z1);
                case Second:
                  return second_outcome();
                case FirstGivenSecond:
                  return cell(event.first, event.second) / second_outcome();
                case SecondGivenFirst:
                  return cell(event.first, event.second) /
                         Cdf(LinkCdf::Normal, event.first ? z1 : -z1);
                case Joint:
                  break;
              }
              return cell(event.first, event.second);
            });
          }};
}

// The same averaged over the treated: [Phi2(z1, z2 + delta; rho) - Phi2(z1, z2; rho)] / Phi(z1),
// the effect on those whose treatment index is z1.
IndexPrediction TreatmentEffectOnTheTreated(SeriesList treatment, SeriesList outcome) {
  outcome.pop_back();
  return {{LinearIndex(std::move(treatment)), LinearIndex(std::move(outcome)),
           LinearIndex::Scalar(), LinearIndex::Scalar()},
          [](DensityPoint& at) {
            return Differentiate<4>(at, [](auto z1, auto z2, auto delta, auto rho) {
              return (Exp(LogBivariateCell(true, true, z1, z2 + delta, rho)) -
                      Exp(LogBivariateCell(true, true, z1, z2, rho))) /
                     Cdf(LinkCdf::Normal, z1);
            });
          }};
}

}  // namespace

std::string BivariateModel::OutcomeName(size_t equation) const {
  if (has_shares()) return equation == 0 ? "Row_Var" : "Col_Var";
  return sample.lhs[equation].name();
}

EstimationSample BivariateModel::SelectedSample() const {
  if (!has_selection()) return sample;
  return sample.Select(sample.Where([this](size_t i) { return IsSelected(i); }));
}

SeriesList BivariateModel::variables() const {
  return Joined(Joined(sample.x, sample.z), Joined(equations[0].h, equations[1].h));
}

Vector BivariateModel::Means() const {
  const EstimationSample selected = SelectedSample();
  Vector means = Concatenate(selected.Means(selected.x), sample.Means(sample.z));
  for (const Series& h : Joined(equations[0].h, equations[1].h)) {
    means.push_back(Sum(h) / static_cast<double>(h.size()));
  }
  return means;
}

BivariatePlaces BivariatePlaces::In(const ParameterLayout& layout) {
  using enum BlockRole;
  ParameterRange second = layout.range(SecondIndex);
  // A treatment's block follows the rest of its equation.
  if (const std::optional<ParameterRange> treatment = layout.find(Endogenous)) {
    second.count += treatment->count;
  }
  const auto variance = [&](BlockRole role) {
    return layout.find(role).value_or(ParameterRange{});
  };
  return {.regressors = {layout.range(Index), second},
          .variances = {variance(Variance), variance(SecondVariance)},
          .rho = layout.range(Correlation).first};
}

BivariatePoint BivariateModel::At(VectorView b, VectorView point) const {
  const auto index = [&](ParameterRange range) { return Dot(range.of(b), range.of(point)); };
  BivariatePoint at{.z = {index(places.regressors[0]), index(places.regressors[1])},
                    .rho = b[places.rho]};
  for (const size_t m : {0, 1}) {
    at.scale[m] =
        std::exp(std::clamp(index(places.variances[m]), -kLargestLogScale, kLargestLogScale));
    at.z[m] /= at.scale[m];
  }
  return at;
}

Predictions BivariateProbitPredictions(const ModelRecord& record, const SeriesList& inputs) {
  using enum PredictionKind;
  if (record.kind != BivariateProbit && record.kind != RecursiveBivariateProbit &&
      record.kind != ProbitTreatment) {
    return {};
  }
  RecordSeries series = SplitInputs(record, inputs);
  // Without variance functions, whose scales the effect does not take.
  const bool effect = record.kind == ProbitTreatment && !series.second_index.empty() &&
                      series.first_variance.empty() && series.second_variance.empty();
  Predictions predictions;
  if (effect) {
    predictions.outputs.push_back(
        {"Treatment effect", TreatmentEffect(series.index, series.second_index)});
    predictions.outputs.push_back({"Treatment effect on the treated",
                                   TreatmentEffectOnTheTreated(series.index, series.second_index)});
  }
  // The recursive model's events are of its structure, where its first outcome takes the value of
  // the event in the second index; with variance functions, of the first outcome as observed.
  const bool structural = record.kind == RecursiveBivariateProbit && !series.second_index.empty() &&
                          series.first_variance.empty() && series.second_variance.empty();
  const SeriesList first_index = series.index;
  const SeriesList second_index = series.second_index;
  const ProbitIndex first{std::move(series.index), std::move(series.first_variance)};
  const ProbitIndex second{std::move(series.second_index), std::move(series.second_variance)};
  const auto density = std::make_shared<const BivariateProbitDensity>(
      SeriesList{Series(), Series()}, BivariateObservation::Both, first, second,
      CorrelationScale::Direct);
  const auto observed = [&](BivariateEvent event) -> IndexPrediction {
    return {density->indexes(),
            [density, event](DensityPoint& at) { return density->Probability(at, event); }};
  };
  const auto of = [&](BivariateEvent event) {
    return structural ? RecursiveEvent(first_index, second_index, event) : observed(event);
  };
  predictions.outputs.insert(predictions.outputs.begin(),
                             {"P(y1=1,y2=1)", structural ? of({}) : MeanOf(density)});
  using enum BivariateEvent::Form;
  if (record.kind == RecursiveBivariateProbit) {
    // With the treatment as observed: the outcome's probability, whose effect of the treatment
    // averages to the average treatment effect, and the same given the treatment, which averages
    // over the treated to the effect on them.
    predictions.outputs.push_back({"ATE", observed({.form = Second})});
    predictions.outputs.push_back({"ATET", observed({.form = SecondGivenFirst})});
  }
  // The other events that PARTIALS;Prob(...) names: "P(y1=0,y2=1)", "P(y2=1)", "P(y1=1|y2=0)".
  const auto add = [&](std::string name, BivariateEvent event) {
    predictions.outputs.push_back({std::move(name), of(event)});
  };
  for (const bool j1 : {false, true}) {
    const std::string y1 = j1 ? "y1=1" : "y1=0";
    add("P(" + y1 + ")", {.form = First, .first = j1});
    for (const bool j2 : {false, true}) {
      const std::string y2 = j2 ? "y2=1" : "y2=0";
      if (!j1) add("P(" + y2 + ")", {.form = Second, .second = j2});
      if (!j1 || !j2) add("P(" + y1 + "," + y2 + ")", {.form = Joint, .first = j1, .second = j2});
      add("P(" + y1 + "|" + y2 + ")", {.form = FirstGivenSecond, .first = j1, .second = j2});
      add("P(" + y2 + "|" + y1 + ")", {.form = SecondGivenFirst, .first = j1, .second = j2});
    }
  }
  return predictions;
}

Curvature BivariateInformation(const FitRequest& request) {
  const bool dfp = request.method_chosen && request.method == SearchMethod::Dfp;
  return dfp ? Curvature::Hessian : Curvature::OuterProduct;
}

}  // namespace rorode
