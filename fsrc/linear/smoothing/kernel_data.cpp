/*
 * Turns the command's options into one KernelData for each curve to be smoothed. GatherKernelData
 * tries the sources in a fixed order (a matrix column, groups, an index, plain variables), and the
 * first one asked for wins. All but the matrix start from one gathered sample, which Complete
 * narrows to the usable observations and DataOf packs with y, weights and row numbers.
 * NormalComparison stands apart and needs only a vector of values.
 */
#include "linear/smoothing/kernel_data.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/scanning.h"
#include "common/variable_list.h"
#include "estimation/gather_sample.h"
#include "linear/plain_sample.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/series.h"
#include "statistics/described_data.h"

namespace rorode {
namespace {

constexpr size_t kMostCurves = 5;
constexpr size_t kLargestGroup = 10'000;

KernelData FromMatrix(Engine& engine, const MatrixData& source) {
  const MatrixId id = source.rhs.front();
  const std::string name = source.label.empty() ? engine.matrices().name(id) : source.label;
  Vector x = engine.matrices()[id].column(source.column.value_or(0));
  // Values beyond 1e10 in magnitude go the same way as missing codes. The positions of the rest
  // shift, and rows stays empty because a matrix has no rows in the data set.
  std::erase_if(x, [&](double value) {
    return engine.data().IsMissingValue(value) || std::abs(value) > 1e10;
  });
  return {name, name, std::move(x)};
}

// The observations that have y and all of `inputs`.
EstimationSample Complete(Engine& engine, const EstimationSample& sample, SeriesList inputs) {
  EstimationSample narrowed = sample;
  narrowed.x = std::move(inputs);
  narrowed.z.clear();
  return CompleteDescribed(engine, narrowed,
                           sample.weighted() ? SeriesList{sample.weights} : SeriesList());
}

KernelData DataOf(const EstimationSample& sample, const std::string& name, Vector x) {
  return {name,
          name,
          std::move(x),
          sample.lhs.empty() ? Vector() : sample.y().ToVector(),
          sample.weights.ToVector(),
          {sample.rows.begin(), sample.rows.end()}};
}

KernelData FromIndex(Engine& engine, const EstimationSample& sample, std::string_view list) {
  const std::optional<OptionValues> b = TryReadOptionValue(engine, list);
  // One coefficient is needed for each x, in the order of the list, since the two are paired by
  // position in the index.
  if (!b || b->values.size() != sample.x.size()) {
    Fail(engine, Message::KernelStartConflict, "Incompatible B and RHS=list were given for kernel");
  }
  const EstimationSample complete = Complete(engine, sample, sample.x);
  return DataOf(complete, sample.x.front().name(), IndexesOf(complete.x, b->values));
}

// As much of the name as leaves the value room within the 8 characters of the results box.
std::string GroupLabel(const std::string& name, const std::string& value) {
  constexpr size_t kWidth = 8, kLongestName = 6;
  if (value.size() + 2 > kWidth) return value;
  // The value is never cut, only the name: INCOME with 12 has 8 - 1 - 2 = 5 characters left and
  // gives INCOM=12. A value of 7 characters or more is returned alone above, so the subtraction
  // cannot wrap.
  return name.substr(0, std::min(kLongestName, kWidth - 1 - value.size())) + '=' + value;
}

std::vector<KernelData> FromGroups(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample) {
  const auto variable = LookupVariable(engine, *options.predictions.group);
  if (!variable)
    Fail(engine, Message::KernelGroupsRefused, "GROUP=Name. Cannot identify the name. Check vars.");
  if (sample.x.size() > 1) {
    Fail(engine, Message::KernelGroupsRefused, "Sample stratification can only be done for one X.");
  }
  // The group codes travel as a second regressor, so that an observation without a code is dropped
  // together with those without x. Below, front is x and back is the codes.
  const EstimationSample complete =
      Complete(engine, sample, {sample.x.front(), GatherSeries(engine, sample, *variable)});
  const Series& x = complete.x.front();
  const Series& codes = complete.x.back();
  // Each value is a group, in the order in which the values first appear, labelled by its value.
  const Categories values(engine, codes, codes.size());
  // The category of each observation, and the distinct categories by first appearance: codes 3, 1,
  // 3 put that of 3 before that of 1 in the order.
  std::vector<size_t> categories(codes.size()), order;
  for (size_t i = 0; i < codes.size(); ++i) {
    categories[i] = values.Find(codes[i]).value();
    if (std::ranges::count(order, categories[i]) > 0) continue;
    // Tested before the push, so five groups pass and the sixth distinct value ends the command.
    if (order.size() == kMostCurves) {
      Fail(engine, Message::KernelGroupsRefused, "KERNEL can only plot 5 groups at a time.");
    }
    order.push_back(categories[i]);
  }

  std::vector<std::string> labels;
  if (const OptionText& text = options.output.labels) {
    labels = ReadListFromCommand(engine, *text, kMostCurves);
  }
  const std::vector<std::string> shown = values.Labels();
  const KernelData all = DataOf(complete, x.name(), x.ToVector());
  std::vector<KernelData> groups;
  for (const size_t category : order) {
    KernelData group =
        all.Select(complete.Where([&](size_t i) { return categories[i] == category; }));
    if (group.x.size() > kLargestGroup) {
      Fail(engine, Message::KernelSampleSize,
           "Subsample > 10000 is too large for kernel estimator.");
    }
    // Labels given by the user are matched to groups by order of appearance. Groups beyond the end
    // of that list fall back to name=value.
    group.label = groups.size() < labels.size() ? labels[groups.size()]
                                                : GroupLabel(codes.name(), shown[category]);
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace

KernelData KernelData::Select(std::span<const size_t> observations) const {
  // An empty y or weights means that there is none, so it has to stay empty. The observations are
  // positions in x, not rows of the data set.
  const auto part = [&](const Vector& values) {
    return values.empty() ? values : Gather(values, observations);
  };
  KernelData selected{variable, label, part(x), part(y), part(weights)};
  if (rows.empty()) return selected;
  for (const size_t i : observations) selected.rows.push_back(rows[i]);
  return selected;
}

std::vector<KernelData> GatherKernelData(Engine& engine, const ModelOptions& options) {
  if (const MatrixData& source = options.variables.matrices; !source.rhs.empty()) {
    return {FromMatrix(engine, source)};
  }
  const bool has_groups = options.predictions.group.has_value();
  EstimationSample sample =
      GatherPlainSample(engine, options, has_groups ? Weighting::Ignored : Weighting::Used);
  if (has_groups) return FromGroups(engine, options, sample);
  if (const OptionText& b = options.parameters.start) return {FromIndex(engine, sample, *b)};
  // A regression uses only the first x. The cut comes before the limit on curves, which therefore
  // concerns densities alone.
  if (!sample.lhs.empty()) sample.x.resize(1);
  if (sample.x.size() > kMostCurves) {
    Fail(engine, Message::KernelSampleSize, "Maximum number kernels in one command is 5.");
  }
  std::vector<KernelData> variables;
  for (const Series& x : sample.x) {
    // Each variable loses only its own missing values, so the curves may rest on different numbers
    // of observations.
    const EstimationSample complete = Complete(engine, sample, {x});
    variables.push_back(DataOf(complete, x.name(), complete.x.front().ToVector()));
  }
  return variables;
}

Vector NormalComparison(VectorView x, size_t count) {
  constexpr size_t kFewest = 10;
  if (x.size() < kFewest) return {};
  const auto [mean, variance] = SampleMeanAndVariance(x).value();
  // Nearly constant values would put all quantiles at practically one point.
  if (variance < 1e-8) return {};
  const double n = count;
  Vector values(count);
  for (size_t i = 0; i < count; ++i) {
    // The probabilities run evenly from 1/n to (n-1)/n, which keeps them off 0 and 1, where the
    // quantile is infinite. A count of 5 gives 0.2, 0.35, 0.5, 0.65 and 0.8. The count has to be
    // at least 2.
    values[i] = mean + std::sqrt(variance) * InverseNormalCdf((1 + i * (n - 2) / (n - 1)) / n);
  }
  return values;
}

}  // namespace rorode
