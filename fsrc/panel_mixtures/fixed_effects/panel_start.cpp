// The pooled model that the fixed-effects model starts from, and the start that ;Start gives.

#include "panel_mixtures/fixed_effects/panel_start.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/restricted_start.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_report.h"

namespace rorode {

// The parameters of the density that the model does not estimate: the sigma of the exponential
// duration model, which is 1.
std::vector<bool> FixedOf(const PanelData& data) {
  if (!data.kind.exponential_survival()) return {};
  std::vector<bool> fixed(data.sample.x.size() + 1, false);
  fixed.back() = true;
  return fixed;
}

// The coefficients of a zero regime or a hurdle: held at the pooled model's values, the first step.
std::vector<bool> HeldOf(const PanelData& data) {
  std::vector<bool> held = FixedOf(data);
  if (!data.count_model || !data.count_model->layout().has(BlockRole::SecondIndex)) return held;
  const size_t begin = data.count_model->layout().range(BlockRole::SecondIndex).first;
  held.assign(data.count_model->parameter_count(), false);
  for (size_t j = 0; j < data.count_model->z.size(); ++j) held[begin + j] = true;
  return held;
}

namespace {

// Of the truncated frontier whose constant is in the mean of u: the half normal, whose mean of u
// is 0, with the frontier's constant in x'b. The truncated normal starts there with the constant
// of the mean at 0, near the data, not at a boundary where sigma(v) goes to 0.
std::pair<Vector, Vector> HalfNormalStart(Engine& engine, const PanelData& data,
                                          const GroupConstantsSettings& quiet) {
  const size_t n = data.sample.size();
  SeriesList slopes = data.sample.x;
  // The blocks of the half normal's search, whose slopes are the frontier's but its constant.
  const ParameterLayout searched = SearchLayout(data);
  ParameterLayout without_constant = searched;
  if (data.frontier_constant) {
    const auto at = static_cast<std::ptrdiff_t>(*data.frontier_constant);
    slopes.erase(slopes.begin() + at);
    std::vector<ParameterName>& index =
        std::ranges::find(without_constant.blocks, BlockRole::Index, &ParameterBlock::role)
            ->parameters;
    index.erase(index.begin() + at);
  }
  const std::shared_ptr<const Density> half_normal = MakeDensity(data, slopes);
  const GroupLayout one = GroupLayout::Balanced(n, n);
  const std::vector<bool> all{true};
  std::vector<bool> held(without_constant.size(), false);
  if (const std::optional<ParameterRange> mean = without_constant.find(BlockRole::SecondIndex)) {
    std::fill_n(held.begin() + static_cast<std::ptrdiff_t>(mean->first), mean->count, true);
  }
  const GroupConstantsProblem problem{*half_normal, one, all, data.sample.weights.values(), held};
  Vector start(slopes.size());
  start.insert(start.end(), data.start_ancillaries.begin(), data.start_ancillaries.end());
  const GroupConstantsFit fit =
      FitGroupConstants(problem, start, Vector{data.start_constant}, quiet);
  if (fit.exit != ExitStatus::Converged && fit.exit != ExitStatus::IterationLimit) {
    Fail(engine, Message::PanelStartFailed, "Unsuccessful initial estimation to get start values.",
         ExitStatus::BadStartValues);
  }
  // The mean of u's coefficients are held at 0; the frontier's constant is the pooled one.
  Vector common = PlacedByRole(searched, without_constant, fit.common);
  if (data.frontier_constant) {
    const ParameterRange to = searched.range(BlockRole::Index);
    const size_t from = without_constant.range(BlockRole::Index).first;
    for (size_t j = 0, next = from; j < to.count; ++j) {
      common[to.first + j] =
          data.frontier_constant == j ? fit.constants.front() : fit.common[next++];
    }
  }
  return {common, Vector{0.0}};
}

}  // namespace

// The same model with one constant for all: where the panel model starts.
GroupConstantsFit FitPooled(Engine& engine, const PanelData& data,
                            const GroupConstantsSettings& settings) {
  const size_t n = data.sample.size();
  const GroupLayout one = GroupLayout::Balanced(n, n);
  const std::vector<bool> all{true};
  const GroupConstantsProblem pooled{*data.density, one,
                                     all,           data.sample.weights.values(),
                                     FixedOf(data), data.kind.constant_index()};
  // Zeros for the period effects after the slopes.
  Vector start(data.sample.x.size());
  std::ranges::copy(data.start_slopes, start.begin());
  start.insert(start.end(), data.start_ancillaries.begin(), data.start_ancillaries.end());
  GroupConstantsSettings quiet = settings;
  quiet.show_iteration = nullptr;
  Vector constant{data.start_constant};
  if (data.kind.constant_in_mean) {
    std::tie(start, constant) = HalfNormalStart(engine, data, quiet);
  } else if (data.kind.truncated) {
    // The half normal first, whose mean of u is 0: the truncated normal then starts where it is
    // near that of the data, not at a boundary where sigma(v) goes to 0.
    const ParameterRange mean = SearchLayout(data).range(BlockRole::SecondIndex);
    std::vector<bool> held(start.size(), false);
    std::fill_n(held.begin() + static_cast<std::ptrdiff_t>(mean.first), mean.count, true);
    GroupConstantsProblem half_normal = pooled;
    half_normal.held = held;
    const GroupConstantsFit first = FitGroupConstants(half_normal, start, constant, quiet);
    if (first.exit == ExitStatus::Converged || first.exit == ExitStatus::IterationLimit) {
      start = first.common;
      constant = first.constants;
    }
  }
  GroupConstantsFit fit = FitGroupConstants(pooled, start, constant, quiet);
  if (fit.exit != ExitStatus::Converged && fit.exit != ExitStatus::IterationLimit) {
    Fail(engine, Message::PanelStartFailed, "Unsuccessful initial estimation to get start values.",
         ExitStatus::BadStartValues);
  }
  return fit;
}

// ;Start gives the parameters as they are reported; the search starts from the pooled model's
// otherwise. The group constants may not be restricted.
Vector PanelStart(Engine& engine, const ModelOptions& options, const PanelData& data,
                  const GroupConstantsFit& pooled) {
  const size_t k = data.sample.x.size();
  const SymmetricMatrix none(pooled.common.size());
  const Reported reported = Report(data, pooled, none);
  const RestrictedStart start = ParseParameterRestrictions(engine, options, reported.estimates);
  if (start.is_restricted()) {
    Fail(engine, Message::PanelNoRestrictions, "This estimator does not allow ;RST or ;CML.");
  }
  if (!start.given) return pooled.common;
  Vector b = start.values;
  if (data.kind.exponential_survival()) b.push_back(1.0);
  const ParameterLayout searched = SearchLayout(data);
  // The first step's coefficients are the pooled model's whatever the list says.
  const std::vector<bool> held = HeldOf(data);
  for (size_t j = 0; j < held.size(); ++j) {
    if (held[j]) b[j] = pooled.common[j];
  }
  switch (data.kind.family) {
    case PanelFamily::Survival:
      if (!data.kind.location_scale_survival()) break;
      [[fallthrough]];
    case PanelFamily::Limited:
    case PanelFamily::Linear: {
      double& scale = b[searched.range(BlockRole::Scale).first];
      if (!(scale > 0))
        Fail(engine, Message::PanelBadStartValue, "Starting value for sigma must be > 0.");
      const double theta = 1 / scale;
      for (size_t j = 0; j < k; ++j) b[j] *= theta;
      scale = theta;
      break;
    }
    case PanelFamily::Count: {
      if (data.kind.negative_binomial) {
        if (!(b[searched.range(BlockRole::Dispersion).first] > 0))
          Fail(engine, Message::PanelBadStartValue,
               "Starting value for theta in negbin must be > 0.");
      }
      break;
    }
    case PanelFamily::Frontier: {
      // The blocks in the search's order: the variance of u before the frontier, sigma last.
      b = PlacedByRole(searched, PanelLayout(data), b);
      if (!data.kind.truncated) break;
      // (b, d, lambda, sigma) to (b, m = d / (sigma lambda), lambda, 1 / sigma).
      double& scale = b[searched.range(BlockRole::Scale).first];
      const double sigma = scale, lambda = b[searched.range(BlockRole::Dispersion).first];
      if (!(sigma > 0) || !(lambda > 0)) {
        Fail(engine, Message::PanelBadStartValue,
             "Starting values for sigma and lambda must be > 0.");
      }
      if (const std::optional<ParameterRange> mean = searched.find(BlockRole::SecondIndex)) {
        for (size_t j = mean->first; j < mean->end(); ++j) b[j] /= sigma * lambda;
      }
      scale = 1 / sigma;
      break;
    }
    case PanelFamily::Loglinear:
      if (data.kind.size_family == SizeFamily::Weibull) {
        double& p = b[searched.range(BlockRole::Dispersion).first];
        if (!(p > 0))
          Fail(engine, Message::PanelBadStartValue, "Starting value for P must be > 0.");
        p = std::log(p);
      }
      break;
    default:
      break;
  }
  return b;
}

}  // namespace rorode
