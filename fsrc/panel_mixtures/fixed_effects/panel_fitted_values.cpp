// The fitted values of a fixed-effects model's observations, at their own group's constant.

#include "panel_mixtures/fixed_effects/panel_fitted_values.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "common/engine.h"
#include "common/model_options.h"
#include "count_survival/frontier/frontier_model.h"
#include "estimation/gather_sample.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_listing.h"
#include "panel_mixtures/fixed_effects/panel_report.h"

namespace rorode {
namespace {

// The density whose mean is E[y], in the parameters that it takes, and the factor of the constants.
struct MeanModel {
  // Either the fit's own density, shared with `data`, or one built here for the mean alone.
  std::shared_ptr<const Density> density;
  Vector parameters;
  // Multiplies each group's constant before it enters the index, so that the constant is on the
  // scale of `parameters`. It stays 1 where these are the fit's own.
  double constant_scale = 1;
};

// The slopes and the scale of the constants have to come from the same parametrisation:
// `reported.estimates` goes with `reported.constant_scale`, and `fit.common` with a factor of 1.
MeanModel MeanModelOf(const PanelData& data, const GroupConstantsFit& fit,
                      const Reported& reported) {
  const SeriesList& x = data.sample.x;
  if (data.kind.family == PanelFamily::Limited || data.kind.family == PanelFamily::Linear) {
    return {std::make_shared<const LimitedDensity>(*data.limited, x), reported.estimates,
            reported.constant_scale};
  }
  // Its index, x'b + a, is the mean of ln t.
  if (data.kind.location_scale_survival()) {
    return {data.density, reported.estimates, reported.constant_scale};
  }
  // Tested before the plain negative binomial, because the general count kinds derived from it
  // keep `negative_binomial` set.
  if (data.count_model) return {data.density, fit.common};
  // The mean does not depend on theta, so a Poisson density gives it. Theta follows the slopes in
  // `fit.common` and is cut off: with 3 regressors, the first 3 of 4 values are kept.
  if (data.kind.negative_binomial) {
    return {std::make_shared<const PoissonDensity>(data.sample.y(), x, data.log_exposure),
            Vector(fit.common.begin(), fit.common.begin() + static_cast<std::ptrdiff_t>(x.size()))};
  }
  return {data.density, fit.common};
}

// E[u|e] of a frontier's observation i, given e = y - x'b - a, or e = y - x'b where the group's
// constant a is in the mean of u; of the parameters `common`, laid out by `searched`.
double InefficiencyOf(const PanelData& data, const ParameterLayout& searched, VectorView common,
                      double constant, size_t i, double residual) {
  // The group's constant is in the index of the variance here, so e is worked out again from the
  // frontier's own regressors, without it.
  if (data.kind.heteroscedastic) {
    // `residual` is y less the index of the variance of u, which is ln su^2.
    const VectorView b = searched.range(BlockRole::Index).of(common);
    double xb = 0;
    for (size_t j = 0; j < b.size(); ++j) xb += b[j] * data.frontier_x[j][i];
    const double e = data.sample.y()[i] - xb;
    // y less `residual` gives back the index ln su^2. The clamp keeps its exponential finite and
    // above zero.
    const double su2 = std::exp(std::clamp(data.sample.y()[i] - residual, -100.0, 100.0));
    const double sv2 = std::exp(searched.range(BlockRole::Scale).of(common)[0]);
    const double u = ConditionalMean(NormalPosterior(data.sign * e, 0, su2, sv2));
    // Where the conditional mean can't be computed, the residual stands in, cut at zero: with a
    // sign of 1, e = -0.3 gives 0.3 and e = 0.2 gives 0.
    return std::isfinite(u) ? u : std::max(0.0, -data.sign * e);
  }
  // lambda and sigma, or theta and sv of the exponential form; sigma is 1 / theta where u has the
  // mean z'm.
  const double first = searched.range(BlockRole::Dispersion).of(common)[0];
  const double second = searched.range(BlockRole::Scale).of(common)[0];
  if (data.kind.truncated) {
    const double lambda = first;
    const double sigma = 1 / second;
    // A constant that is not in the mean of u has already been taken out of `residual`, and adding
    // it here would count it twice.
    double m = data.kind.constant_in_mean ? constant : 0.0;
    if (const std::optional<ParameterRange> mean = searched.find(BlockRole::SecondIndex)) {
      const VectorView d = mean->of(common);
      for (size_t j = 0; j < d.size(); ++j) m += d[j] * data.mean[j][i];
    }
    // The part of sigma^2 that is su^2. With lambda = 2 and sigma = 2 it is 0.8, so su^2 = 3.2 and
    // sv^2 = 0.8, whose ratio is lambda^2 = 4. The mean of u is m in units of sigma * lambda.
    const double share = lambda * lambda / (1 + lambda * lambda);
    const double u =
        ConditionalMean(NormalPosterior(data.sign * residual, m * sigma * lambda,
                                        share * sigma * sigma, (1 - share) * sigma * sigma));
    return std::isfinite(u) ? u : std::max(0.0, -data.sign * residual);
  }
  // Given e, u is a normal cut off at zero, its centre moved down by theta * sv^2. With a sign of
  // 1, a residual of -0.5, theta = 4 and sv = 0.2, the centre is 0.5 - 0.16 = 0.34.
  if (data.kind.exponential) {
    const double theta = first;
    const double sv = second;
    const double u =
        ConditionalMean({.centre = -data.sign * residual - theta * sv * sv, .spread = sv});
    return std::isfinite(u) ? u : std::max(0.0, -data.sign * residual);
  }
  const double lambda = first;
  const double sigma = second;
  const double share = lambda * lambda / (1 + lambda * lambda);
  const double u = ConditionalMean(
      NormalPosterior(data.sign * residual, 0, share * sigma * sigma, (1 - share) * sigma * sigma));
  // Without noise the residual is the inefficiency itself.
  return std::isfinite(u) ? u : std::max(0.0, -data.sign * residual);
}

// Works group by group with two batches of indexes: one in the fit's own parameters for the log
// densities, one in the mean model's for E[y]. What `fitted` holds depends on the family: the
// probability of the observed outcome, the inefficiency of a frontier, or else the mean.
PanelFittedValues FittedValuesOf(const PanelData& data, const GroupConstantsFit& fit,
                                 const Reported& reported) {
  const size_t n = data.sample.size();
  const PanelFamily family = data.kind.family;
  const bool probabilities = family == PanelFamily::Binary || family == PanelFamily::Ordered;
  PanelFittedValues values{Vector(n), Vector(n), Vector(n)};
  values.log_density = Vector(n);
  if (probabilities) values.joint = Vector(n);
  values.lists_inefficiencies = family == PanelFamily::Frontier;
  values.groups_without_rows = data.groups_without_rows;
  const MeanModel mean = MeanModelOf(data, fit, reported);
  const ParameterLayout searched = SearchLayout(data);
  const auto* ordered = dynamic_cast<const OrderedDensity*>(data.density.get());
  const Series& y = data.sample.y();
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    const Block rows = data.sample.groups[g];
    // The residual and the log density are not assigned for such a group and keep the values they
    // were created with.
    if (!data.estimable[g]) {
      // Its constant is infinite: what was observed is certain.
      for (size_t i = rows.begin; i < rows.end; ++i) {
        values.fitted[i] = probabilities ? 1.0 : y[i];
        values.mean[i] = y[i];
        if (probabilities) values.joint[i] = 1;
      }
      continue;
    }
    IndexBatch own(data.density->indexes(), fit.common, rows);
    const size_t c = data.kind.constant_index();
    // `fit.common` has no group constant in it, so the group's own is added to the index before
    // the density is evaluated.
    for (double& index : own.indexes().row(c)) index += fit.constants[g];
    Vector logs(rows.size());
    own.Evaluate(*data.density, logs, false);
    IndexBatch at(mean.density->indexes(), mean.parameters, rows);
    for (double& index : at.indexes().row(c)) index += fit.constants[g] * mean.constant_scale;
    // For a frontier, y less this row is the residual that InefficiencyOf expects, including the
    // heteroscedastic form, which recovers the index from it.
    const Vector indexes = ToVector(at.indexes().row(0));
    Vector means(rows.size());
    if (family == PanelFamily::Survival) {
      // The location x'b + a of ln t, which y is, as the pooled model keeps x'b.
      means = indexes;
    } else if (ordered) {
      at.Evaluate(
          [&](DensityPoint& point) {
            // Outcome 0 adds nothing to the mean, so the sum starts at 1: probabilities 0.2, 0.5
            // and 0.3 give 0.5 + 0.6 = 1.1.
            double sum = 0;
            for (size_t j = 1; j < data.outcome_count; ++j) {
              sum += static_cast<double>(j) * ordered->Probability(point, j);
            }
            return sum;
          },
          means, false);
    } else {
      at.Evaluate([&](DensityPoint& point) { return mean.density->Mean(point); }, means, false);
    }
    double sum = 0;
    for (size_t t = 0; t < rows.size(); ++t) {
      const size_t i = rows.begin + t;
      values.mean[i] = means[t];
      values.residual[i] = y[i] - means[t];
      if (family == PanelFamily::Frontier) {
        values.fitted[i] =
            InefficiencyOf(data, searched, fit.common, fit.constants[g], i, y[i] - indexes[t]);
      } else {
        values.fitted[i] = probabilities ? std::exp(logs[t]) : means[t];
      }
      // The joint probability takes the unweighted logs; the fit's weights enter only the stored
      // log density below.
      sum += logs[t];
      values.log_density[i] = (data.fit_weights.empty() ? 1.0 : data.fit_weights[i]) * logs[t];
    }
    if (probabilities) {
      // The product of the group's probabilities, repeated on each of its rows: 0.5 and 0.4 give
      // 0.2 on both. The floor of -100 keeps a long group's product from underflowing to 0.
      const double joint = std::exp(std::max(sum, -100.0));
      for (size_t i = rows.begin; i < rows.end; ++i) values.joint[i] = joint;
    }
  }
  return values;
}

}  // namespace

// The fitted values go over as a callable, so they are worked out only when it is called. The log
// densities come from a separate pass.
void KeepPanelVariables(Engine& engine, const ModelOptions& options, const PanelData& data,
                        const GroupConstantsFit& fit, const Reported& reported) {
  if (options.log_likelihood_variable) {
    StoreSeries(engine, data.sample, *options.log_likelihood_variable,
                FittedValuesOf(data, fit, reported).log_density);
  }
  KeepAndListFittedValues(engine, options, data.sample,
                          [&] { return FittedValuesOf(data, fit, reported); });
}

}  // namespace rorode
