/*
 * Builds what a criterion on the user's functions is computed from: the sample with the columns
 * that the functions read, and the weights of the moments when there are instruments. The sample
 * comes first, since both kinds of weights are sums over its rows. The GMM weights also need
 * residuals at some parameter values, and fall back on the instrument weights when their own
 * matrix cannot be inverted and no lags were asked for.
 */
#include "user_models/user_model_data.h"

#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {

// The result keeps a pointer to `functions`, so the caller must keep that object alive as long as
// the data are in use.
UserModelData GatherUserModelData(Engine& engine, const ModelOptions& options,
                                  const UserFunctions& functions, size_t equations, bool by_group) {
  UserModelData data{.functions = &functions, .equations = equations, .by_group = by_group};
  data.sample = GatherSample(engine, options);
  data.variables = GatherSeries(engine, data.sample, functions.variables());
  // A panel keeps its rows as gathered, so no group loses an observation here.
  if (!by_group) {
    if (const auto complete = CompleteObservations(engine, data.sample, data.variables)) {
      if (complete->empty()) Fail(engine, Message::SampleEmpty);
      // Sample and columns are cut by the same list, or row i of one would no longer be row i of
      // the other. The weights come last because dropping rows changes their mean: 1, 2, 3 average
      // 2, but 1, 2 average 1.5.
      data.sample = data.sample.Select(*complete);
      data.variables = Select(data.variables, *complete);
      AverageWeightsToOne(options, data.sample);
    }
  }
  const EstimationSample& sample = data.sample;
  data.reads_data = !data.variables.empty() || !sample.lhs.empty() || !sample.z.empty() || by_group;
  return data;
}

SymmetricMatrix InstrumentWeights(Engine& engine, const UserModelData& data) {
  const EstimationSample& sample = data.sample;
  SymmetricMatrix products(sample.z.size());
  Vector z(sample.z.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    for (size_t r = 0; r < z.size(); ++r) z[r] = sample.z[r][i];
    // Each row enters with its weight, so the inverse is that of the weighted sum of z z'.
    AddOuterProduct(products, sample.weight(i), z);
  }
  const std::optional<SymmetricMatrix> inverse =
      InvertSymmetricMatrix(products, kSingularTolerance);
  if (!inverse) Fail(engine, Message::InstrumentsInsufficient);
  return *inverse;
}

MomentWeights GmmWeights(Engine& engine, const UserModelData& data,
                         const std::vector<Vector>& residuals, size_t lags, bool fell_back_before) {
  const EstimationSample& sample = data.sample;
  const size_t n = sample.size();
  // The moments e(j) z of each equation j, each observation's scaled by the root of its weight.
  SeriesList moments;
  for (const Vector& e : residuals) {
    for (const Series& z : sample.z) {
      Vector column(n);
      for (size_t i = 0; i < n; ++i) {
        // The root is taken because the column is later multiplied by another like it: e = 2, z =
        // 3 and weight 4 give 12, whose square 144 is 4 times 36.
        column[i] = e[i] * z[i] * (sample.weighted() ? std::sqrt(sample.weight(i)) : 1.0);
      }
      moments.emplace_back("", std::move(column));
    }
  }
  // A lag needs two rows that far apart: 5 lags on 3 observations become 2. The reduced number is
  // what the caller gets back.
  lags = std::min(lags, n - 1);
  const SymmetricMatrix sums = lags > 0 ? NeweyWestMeat(moments, {}, lags) : WhiteMeat(moments, {});
  // Fewer observations than moments leave the sum singular, which rounding may hide.
  if (std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(sums, kSingularTolerance)) {
    return {std::move(*inverse), lags};
  }
  Output& out = engine.out();
  if (lags == 0) {
    if (!fell_back_before) {
      out.WriteOutputLine("Warning. Singular GMM wt. matrix. Changing to NL3SLS.");
    }
    // This matrix has one row per instrument, whatever the number of equations.
    return {InstrumentWeights(engine, data), 0, true};
  }
  out.WriteOutputLine("Singular GMM weighting matrix. Cannot continue.");
  out.WriteOutputLine("Possibly too few observations in sum of M(b)*M(b)t");
  Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
}

}  // namespace rorode
