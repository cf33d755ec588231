#include "choice/bivariate/bivariate_model.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "likelihoods/binary/binary_densities.h"

namespace rorode {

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

BivariatePoint BivariateModel::At(VectorView b, VectorView point) const {
  size_t first = 0;
  const auto next_index = [&](const SeriesList& list) {
    const size_t begin = std::exchange(first, first + list.size());
    return Dot(b.subspan(begin, list.size()), point.subspan(begin, list.size()));
  };
  BivariatePoint at{.z = {next_index(sample.x), next_index(sample.z)}, .rho = b.back()};
  for (const size_t m : {0, 1}) {
    at.scale[m] =
        std::exp(std::clamp(next_index(equations[m].h), -kLargestLogScale, kLargestLogScale));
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
  const ProbitIndex first{std::move(series.index), std::move(series.first_variance)};
  const ProbitIndex second{std::move(series.second_index), std::move(series.second_variance)};
  return {{{"P(y1=1,y2=1)", MeanOf(std::make_shared<BivariateProbitDensity>(
                                SeriesList{Series(), Series()}, BivariateObservation::Both, first,
                                second, CorrelationScale::Direct))}}};
}

}  // namespace rorode
