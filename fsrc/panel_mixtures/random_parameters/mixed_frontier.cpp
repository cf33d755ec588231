#include "panel_mixtures/random_parameters/mixed_frontier.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/frontier/frontier_densities.h"

namespace rorode {
namespace {

double Require(Engine& engine, std::string_view name) {
  const std::optional<double> value = engine.scalars().GetResultScalar(name);
  if (!value || !(*value > 0)) {
    Fail(engine, Message::PanelBadFrontierMean,
         "Did not find SIGMAU or SIGMAV from previous estimates");
  }
  return *value;
}

// E[u|e] of the observation at the point, by the density of the form.
double InefficiencyAt(const Density& density, DensityPoint& at) {
  if (const auto* half = dynamic_cast<const HalfNormalFrontierDensity*>(&density)) {
    return half->Inefficiency(at);
  }
  if (const auto* exponential = dynamic_cast<const ExponentialFrontierDensity*>(&density)) {
    return exponential->Inefficiency(at);
  }
  return dynamic_cast<const RayleighFrontierDensity&>(density).Inefficiency(at);
}

void Keep(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
          const OptionText& name, VectorView values) {
  if (!name) return;
  if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
    StoreSeries(engine, sample, *variable, values);
  }
}

}  // namespace

std::string_view MixedFrontier::title() const {
  if (true_random_effects) return "True Random Effects Stochastic Frontier";
  switch (form) {
    case FrontierForm::Exponential:
      return "Stochastic frontier (exponential model)";
    case FrontierForm::Rayleigh:
      return "Normal-Rayleigh stoch. frontier model";
    default:
      return "Stochastic frontier (half normal model)";
  }
}

MixedFrontier ReadMixedFrontier(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& options_of_frontier = *options.frontier;
  if (options_of_frontier.closed_skew_normal) {
    FailNotAvailable(engine, "The closed skew normal stochastic frontier",
                     ExitStatus::BadStartValues);
  }
  const FrontierSpec spec = ReadFrontierSpec(engine, options);
  const bool lists = !spec.mean.empty() || !spec.u_variance.empty() || !spec.v_variance.empty();
  const bool built = spec.form == FrontierForm::HalfNormal ||
                     spec.form == FrontierForm::Exponential || spec.form == FrontierForm::Rayleigh;
  if (!built || lists || spec.panel == FrontierPanel::TimeVarying) {
    FailNotAvailable(engine, "This frontier form with random parameters",
                     ExitStatus::BadStartValues);
  }
  return {.form = spec.form,
          .sign = spec.sign,
          .true_random_effects = options_of_frontier.true_random_effects};
}

std::shared_ptr<const Density> MixedFrontierDensity(const MixedFrontier& frontier, Series y,
                                                    SeriesList x) {
  FrontierData data{.y = std::move(y), .x = std::move(x), .sign = frontier.sign};
  switch (frontier.form) {
    case FrontierForm::Exponential:
      return std::make_shared<const ExponentialFrontierDensity>(std::move(data), SeriesList{},
                                                                SeriesList{});
    case FrontierForm::Rayleigh:
      return std::make_shared<const RayleighFrontierDensity>(std::move(data), SeriesList{},
                                                             SeriesList{});
    default:
      return std::make_shared<const HalfNormalFrontierDensity>(std::move(data));
  }
}

Vector MixedFrontierStart(Engine& engine, const MixedFrontier& frontier,
                          std::span<const size_t> order) {
  const Matrix* b = engine.matrices().GetNamedMatrix("B");
  if (!b || b->size() < order.size()) {
    Fail(engine, Message::PanelBadFrontierMean,
         "B vector is too short. Did you fit frontier for B0?");
  }
  Vector start;
  for (const size_t k : order) start.push_back(b->elements()[k]);
  const double su = Require(engine, "SIGMAU");
  const double sv = Require(engine, "SIGMAV");
  switch (frontier.form) {
    case FrontierForm::Exponential:
      start.push_back(1 / su);
      start.push_back(sv);
      break;
    case FrontierForm::Rayleigh:
      start.push_back(std::log(sv));
      start.push_back(std::log(su));
      break;
    default:
      start.push_back(su / sv);
      start.push_back(std::hypot(su, sv));
      break;
  }
  return start;
}

Vector ReportedVariances(const MixedFrontier& frontier, VectorView own) {
  switch (frontier.form) {
    case FrontierForm::Exponential:
      return {own[0] * own[1], own[1]};
    case FrontierForm::Rayleigh:
      return {std::exp(own[1]), std::exp(own[0])};
    default:
      return {own[1], own[0]};
  }
}

Vector WorkingVariances(const MixedFrontier& frontier, VectorView reported) {
  switch (frontier.form) {
    case FrontierForm::Exponential:
      return {reported[0] / reported[1], reported[1]};
    case FrontierForm::Rayleigh:
      return {std::log(reported[1]), std::log(reported[0])};
    default:
      return {reported[1], reported[0]};
  }
}

std::vector<ParameterBlock> VarianceBlocks(const MixedFrontier& frontier) {
  switch (frontier.form) {
    case FrontierForm::Exponential:
      return {{"Exponential Distribution Parameter, theta*s(v)",
               {{"Theta*sv", "THETA_SV"}, {"Sigma(v)", "SIGMAV"}},
               BlockRole::Scale}};
    case FrontierForm::Rayleigh:
      return {{"Variance parameters for v +/- u",
               {{"Sigma(u)", "SIGMAU"}, {"Sigma(v)", "SIGMAV"}},
               BlockRole::Scale}};
    default:
      return {{"Variance parameters for v +/- u", {{"Sigma"}}, BlockRole::Scale},
              {"Asymmetry parameter, lambda", {{"Lambda"}}}};
  }
}

FrontierScales ScalesOf(const MixedFrontier& frontier, VectorView reported) {
  switch (frontier.form) {
    case FrontierForm::Exponential:
      // theta sv and sv: E[u] = 1 / theta is su of the exponential.
      return {.su = reported[1] / reported[0], .sv = reported[1]};
    case FrontierForm::Rayleigh:
      return {.su = reported[0], .sv = reported[1]};
    default: {
      const double sigma = reported[0];
      const double lambda = reported[1];
      const double root = std::sqrt(1 + lambda * lambda);
      return {.su = sigma * lambda / root, .sv = sigma / root};
    }
  }
}

std::vector<std::string> MixedFrontierNotes(const FrontierScales& scales) {
  return {std::string(39, '-'), format::Text("(A24,F15.5)", "Sigma(uit) (1 sided)   =", scales.su),
          format::Text("(A24,F15.5)", "Sigma(vit) (symmetric) =", scales.sv)};
}

ResultScalars MixedFrontierScalars(const MixedFrontier& frontier, VectorView reported) {
  const FrontierScales scales = ScalesOf(frontier, reported);
  ResultScalars scalars;
  scalars.others = {{"SIGMAU", scales.su}, {"SIGMAV", scales.sv}};
  if (frontier.form == FrontierForm::Exponential) {
    scalars.theta = {"THETA", 1 / scales.su};
  } else if (frontier.form == FrontierForm::HalfNormal) {
    scalars.lmda = {"LMDA", reported[1]};
  }
  return scalars;
}

Vector FrontierInefficiencies(const EstimationSample& sample, const MixedLikelihood& mixed,
                              const Density& density, VectorView b) {
  Vector inefficiency(sample.size(), 0.0);
  Vector values;
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block rows = sample.groups[i];
    const Vector posterior = mixed.Posterior(b, i);
    values.resize(rows.size());
    mixed.EachPoint(b, i, [&](IndexBatch& batch, size_t p) {
      batch.Evaluate([&](DensityPoint& at) { return InefficiencyAt(density, at); }, values, false);
      for (size_t t = 0; t < rows.size(); ++t) {
        inefficiency[rows.begin + t] += posterior[p] * values[t];
      }
    });
  }
  return inefficiency;
}

bool WantsFrontierEfficiencies(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& asked = *options.frontier;
  return !engine.run().IsReplicatePass() &&
         (asked.inefficiency || asked.technical_efficiency || asked.cost_efficiency);
}

void KeepFrontierEfficiencies(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, VectorView inefficiency) {
  Vector efficiency(inefficiency.size());
  for (size_t i = 0; i < efficiency.size(); ++i) efficiency[i] = std::exp(-inefficiency[i]);
  const FrontierOptions& asked = *options.frontier;
  Keep(engine, options, sample, asked.inefficiency, inefficiency);
  Keep(engine, options, sample, asked.technical_efficiency, efficiency);
  Keep(engine, options, sample, asked.cost_efficiency, efficiency);
}

}  // namespace rorode
