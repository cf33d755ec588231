/*
 * Estimates a panel equation with a lagged dependent variable by the generalised method of
 * moments, for one assumed covariance of the disturbances. Construction picks the usable equations
 * of each group and lays the instrument blocks end to end in one moment vector; the later steps
 * place their instruments by those offsets. Estimation sums the moments over groups in parallel,
 * solves for the coefficients and then describes the residuals in levels. Their period covariance
 * has the shape of the argument, so it can serve a further call.
 */
#include "linear/panel/dynamic_panel_moments.h"

#include "linear/panel/group_moments.h"

namespace rorode {
namespace {

constexpr size_t kFewestEquations = 3;

// The deviations of a group sum to zero, so the last one adds nothing and its row gives way to the
// mean. For three equations the rows are (2/3, -1/3, -1/3), (-1/3, 2/3, -1/3) and (1/3, 1/3, 1/3).
Matrix DeviationsAndMean(size_t count) {
  Matrix transformation(count, count, -1.0 / count);
  for (size_t t = 0; t + 1 < count; ++t) transformation(t, t) += 1;
  Scale(transformation.row(count - 1), -1);
  return transformation;
}

}  // namespace

struct DynamicPanelMoments::Sums {
  SymmetricMatrix variance;  // Of the moments.
  Matrix products;           // Of the instruments with x, the lagged y and y.

  void operator+=(const Sums& other) {
    variance += other.variance;
    products += other.products;
  }
};

// The sample is kept by reference and must outlive this object. The periods are moved into the
// member, so the body has to read `periods_`.
DynamicPanelMoments::DynamicPanelMoments(const EstimationSample& sample,
                                         std::vector<size_t> periods, size_t last_period,
                                         RegressorBlocks blocks, InstrumentPattern pattern)
    : sample_(sample),
      periods_(std::move(periods)),
      last_period_(last_period),
      blocks_(blocks),
      pattern_(pattern) {
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    Group group{sample.groups[g]};
    for (size_t i = group.observations.begin + 1; i < group.observations.end; ++i) {
      // A gap costs the equation after it: periods 0, 1, 2, 4, 5 give equations for 1, 2 and 5,
      // while 0, 1, 3, 4 give only two and the group is left out.
      if (periods_[i] == periods_[i - 1] + 1) group.equations.push_back(i);
    }
    if (group.equations.size() >= kFewestEquations) groups_.push_back(std::move(group));
  }
  const auto add_block = [&](size_t varying) {
    first_instrument_.push_back(first_instrument_.back() + varying + blocks.invariant_exogenous);
  };
  // No deviation block is needed for the last period: periods ascend, so an equation there is the
  // last of its group and takes the mean's instruments. With `last_period` 4 the offsets are those
  // of periods 1, 2 and 3, of the mean, and the end.
  for (size_t t = 1; t < last_period; ++t)
    add_block(blocks.varying() * InstrumentPeriods(t).size());
  add_block(blocks.varying_exogenous * (pattern.amemiya_macurdy ? last_period : 1));
}

size_t DynamicPanelMoments::equation_count() const {
  size_t count = 0;
  for (const Group& group : groups_) count += group.equations.size();
  return count;
}

Block DynamicPanelMoments::InstrumentPeriods(size_t period) const {
  using enum InstrumentPattern::Periods;
  if (pattern_.periods == All) return {0, last_period_ + 1};
  if (pattern_.periods == UpToCurrent) return {0, period + 1};
  // The range is half open. Equations start at period 1, so the period before does not wrap below
  // zero; for period 3 the two choices are {3, 4} and {2, 4}.
  return {pattern_.periods == Current ? period : period - 1, period + 1};
}

// A period that the group lacks leaves zeros.
auto DynamicPanelMoments::OfDeviation(const Group& group, size_t i) const -> Instruments {
  const size_t varying = blocks_.varying();
  const Block serving = InstrumentPeriods(periods_[i]);
  Vector z(varying * serving.size());
  // Runs over all observations of the group, not just its equations, so period 0 and a period
  // after a gap can serve as instruments too.
  for (size_t other = group.observations.begin; other < group.observations.end; ++other) {
    const size_t t = periods_[other];
    if (t < serving.begin || t >= serving.end) continue;
    for (size_t j = 0; j < varying; ++j) z[(t - serving.begin) * varying + j] = sample_.x[j][other];
  }
  for (size_t j = 0; j < blocks_.invariant_exogenous; ++j) z.push_back(sample_.x[varying + j][i]);
  return {first_instrument_[periods_[i] - 1], std::move(z)};
}

auto DynamicPanelMoments::OfMean(const Group& group) const -> Instruments {
  const size_t first = first_instrument_[last_period_ - 1];
  const size_t exogenous = blocks_.varying_exogenous;
  const double share = 1.0 / group.equations.size();
  Vector z(instrument_count() - first);
  // A view of the end of `z`, where the constructor leaves room for the invariant regressors, so
  // writing to it fills `z`.
  const std::span<double> invariant = std::span(z).last(blocks_.invariant_exogenous);
  for (const size_t i : group.equations) {
    for (size_t j = 0; j < exogenous; ++j) {
      if (pattern_.amemiya_macurdy) {
        z[(periods_[i] - 1) * exogenous + j] = sample_.x[j][i];
      } else {
        z[j] += share * sample_.x[j][i];
      }
    }
    for (size_t j = 0; j < invariant.size(); ++j) {
      invariant[j] += share * sample_.x[blocks_.varying() + j][i];
    }
  }
  return {first, std::move(z)};
}

// A row for each equation: x, the lagged y, and y.
Matrix DynamicPanelMoments::DataOf(const Group& group) const {
  Vector values;
  for (const size_t i : group.equations) {
    for (const Series& x : sample_.x) values.push_back(x[i]);
    values.insert(values.end(), {sample_.y()[i - 1], sample_.y()[i]});
  }
  return {group.equations.size(), sample_.x.size() + 2, std::move(values)};
}

// Row r of the transformed data, of the covariance and of `z` must describe the same equation. The
// transformation puts the mean last, so the group's last equation is the one given the mean's
// instruments.
void DynamicPanelMoments::Add(const Group& group, const SymmetricMatrix& disturbances,
                              Sums& sums) const {
  std::vector<size_t> places;
  std::vector<Instruments> z;
  for (const size_t i : group.equations) {
    places.push_back(periods_[i] - 1);
    z.push_back(i == group.equations.back() ? OfMean(group) : OfDeviation(group, i));
  }
  const Matrix transformation = DeviationsAndMean(z.size());
  const Matrix data = transformation * DataOf(group);
  const SymmetricMatrix covariance =
      SandwichProduct(transformation, SubMatrix(disturbances, places));
  for (size_t r = 0; r < z.size(); ++r) {
    for (size_t j = 0; j < z[r].values.size(); ++j) {
      const double value = z[r].values[j];
      AddScaled(sums.products.row(z[r].first + j), value, data.row(r));
      const std::span<double> row = sums.variance.lower_row(z[r].first + j);
      for (size_t s = 0; s <= r; ++s) {
        // Only the lower triangle is filled. Blocks ascend with the equations, so an earlier
        // equation's block lies wholly left of the diagonal, and the equation's own block stops at
        // column j.
        const VectorView other = VectorView(z[s].values).first(s < r ? z[s].values.size() : j + 1);
        AddScaled(row.subspan(z[s].first, other.size()), value * covariance(r, s), other);
      }
    }
  }
}

void DynamicPanelMoments::DescribeResiduals(DynamicEstimates& estimates) const {
  // Weights of minus the coefficients on x and the lagged y, and 1 on y, turn the untransformed
  // rows into residuals in levels.
  const Vector combination = Concatenate(-estimates.coefficients, Vector{1});
  SymmetricMatrix products(last_period_);
  for (const Group& group : groups_) {
    const Vector e = DataOf(group) * combination;
    Vector by_period(last_period_);
    for (size_t r = 0; r < e.size(); ++r) by_period[periods_[group.equations[r]] - 1] = e[r];
    AddOuterProduct(products, 1, by_period);
  }
  estimates.variance = Trace(products) / equation_count();
  estimates.period_covariance = products / groups_.size();
}

DynamicEstimates DynamicPanelMoments::Estimate(const SymmetricMatrix& disturbances) const {
  const size_t k = sample_.x.size() + 1;
  const size_t count = instrument_count();
  const Sums sums = ParallelSum(
      groups_.size(), Sums{SymmetricMatrix(count), Matrix(count, k + 1)},
      [&](Block block, Sums& sum) {
        for (size_t g = block.begin; g < block.end; ++g) Add(groups_[g], disturbances, sum);
      },
      /*grain=*/256);

  const SymmetricMatrix weights = GeneralizedInverse(sums.variance);
  // The leading k by k block holds the normal equations of the weighted moments, and row k their
  // right-hand side, because y is the last data column.
  const SymmetricMatrix products = SandwichProduct(Transpose(sums.products), weights);
  DynamicEstimates estimates{.covariance = GeneralizedInverse(SubMatrix(products, 0, k))};
  estimates.coefficients = estimates.covariance * products.lower_row(k).first(k);
  estimates.criterion =
      QuadraticForm(weights, sums.products * Concatenate(estimates.coefficients, Vector{-1}));
  DescribeResiduals(estimates);
  return estimates;
}

}  // namespace rorode
