// The fixed-effects form of the single-equation models: the model's own density, with a constant
// for every group that is estimated with the slopes (group_constants.h).

#include "panel_mixtures/fixed_effects/nonlinear_panel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choice/binary/binary_model.h"
#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/frontier/frontier_model.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/survival/parametric_survival_model.h"
#include "criteria/delta_method.h"
#include "criteria/index_prediction.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_listing.h"
#include "panel_mixtures/fixed_effects/selection_panel.h"

namespace rorode {
namespace {

// The range of the negative binomial's theta in which its panel likelihood is computed.
constexpr double kSmallestTheta = 0.025;
constexpr double kLargestTheta = 60;

// What ALPHAFE holds for a group whose constant cannot be estimated, by the side it runs off to.
constexpr double kInestimableConstant = 1e10;

// The host's display of the iterations, shown for as long as a fit runs.
class IterationDisplay {
 public:
  IterationDisplay(Engine& engine, size_t maximum) : host_(engine.host()) {
    host_.ShowIterationHeader(static_cast<int>(maximum), "Newton");
  }
  ~IterationDisplay() { host_.HideIterationDisplay(); }
  IterationDisplay(const IterationDisplay&) = delete;
  IterationDisplay& operator=(const IterationDisplay&) = delete;

 private:
  EngineHost& host_;
};

GroupConstantsSettings SettingsFor(Engine& engine, const ModelOptions& options) {
  const EstimationSettings asked = FitRequest::From(options).settings;
  const auto positive = [](double tolerance) { return tolerance > 0 ? tolerance : 1e-9; };
  GroupConstantsSettings settings{.maximum_iterations = asked.maximum_iterations,
                                  .gradient_tolerance = positive(asked.gradient_tolerance),
                                  .function_tolerance = positive(asked.function_tolerance),
                                  .parameter_tolerance = positive(asked.parameter_tolerance)};
  settings.stop_requested = [&engine] { return engine.run().stop_requested.load(); };
  if (asked.maximum_iterations == 0) {
    engine.out().WriteOutputLine("Maximum iterations specified as 0. Must assume 1.");
  }
  const bool listed = asked.technical_output > 0 && !engine.run().IsReplicatePass();
  settings.show_iteration = [&engine, listed](size_t iteration, double value, double decrement) {
    engine.host().SendIterationValues({.kind = IterationRecord::Kind::Iteration,
                                       .iteration = static_cast<int>(iteration),
                                       .method = "Newton",
                                       .values = {-value, decrement, 0}});
    if (!listed) return;
    engine.out().Line("('Iteration=',I4,', Function=',D15.6)", iteration, -value);
    engine.out().Line("('g<H>g=',D11.4)", decrement);
  };
  return settings;
}

// The parameters of the density that the model does not estimate: the sigma of the exponential
// duration model, which is 1.
std::vector<bool> FixedOf(const PanelData& data) {
  if (!data.kind.exponential_survival()) return {};
  std::vector<bool> fixed(data.sample.x.size() + 1, false);
  fixed.back() = true;
  return fixed;
}

// The same model with one constant for all: where the panel model starts.
GroupConstantsFit FitPooled(Engine& engine, const PanelData& data,
                            const GroupConstantsSettings& settings) {
  const size_t n = data.sample.size();
  const GroupLayout one = GroupLayout::Balanced(n, n);
  const std::vector<bool> all{true};
  const GroupConstantsProblem pooled{*data.density, one, all, data.sample.weights.values(),
                                     FixedOf(data)};
  Vector start(data.sample.x.size());
  start.insert(start.end(), data.start_ancillaries.begin(), data.start_ancillaries.end());
  GroupConstantsSettings quiet = settings;
  quiet.show_iteration = nullptr;
  Vector constant{data.start_constant};
  if (data.kind.truncated) {
    // The half normal first, whose mean of u is 0: the truncated normal then starts where it is
    // near that of the data, not at a boundary where sigma(v) goes to 0.
    const size_t k = data.sample.x.size();
    std::vector<bool> held(start.size(), false);
    for (size_t j = 0; j < data.mean.size(); ++j) held[k + j] = true;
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

// The parameters as they are reported, with their covariance, from those of the iteration.
struct Reported {
  Vector estimates;
  SymmetricMatrix covariance;
  double constant_scale = 1;  // what the iteration's constants are multiplied by
};

Reported Report(const PanelData& data, const GroupConstantsFit& fit,
                const SymmetricMatrix& covariance) {
  const size_t k = data.sample.x.size();
  if (data.kind.family == PanelFamily::Limited || data.kind.family == PanelFamily::Linear ||
      data.kind.location_scale_survival()) {
    // (b / sigma, 1 / sigma) to (b, sigma).
    const double theta = fit.common[k];
    Matrix jacobian(k + 1, k + 1);
    Reported reported{Vector(k + 1), {}, 1 / theta};
    for (size_t j = 0; j < k; ++j) {
      reported.estimates[j] = fit.common[j] / theta;
      jacobian(j, j) = 1 / theta;
      jacobian(j, k) = -fit.common[j] / (theta * theta);
    }
    reported.estimates[k] = 1 / theta;
    jacobian(k, k) = -1 / (theta * theta);
    reported.covariance = DeltaCovariance(jacobian, covariance);
    return reported;
  }
  if (data.kind.exponential_survival()) {
    // Without the sigma that is held at 1.
    return {Vector(fit.common.begin(), fit.common.begin() + static_cast<std::ptrdiff_t>(k)),
            SubMatrix(covariance, 0, k), 1};
  }
  if (data.kind.family == PanelFamily::Loglinear && data.kind.size_family == SizeFamily::Weibull) {
    // ln P to P.
    Reported reported{fit.common, {}, 1};
    Matrix jacobian = Matrix::Identity(k + 1);
    reported.estimates[k] = std::exp(fit.common[k]);
    jacobian(k, k) = reported.estimates[k];
    reported.covariance = DeltaCovariance(jacobian, covariance);
    return reported;
  }
  if (data.kind.heteroscedastic) {
    // (d, b, ln sv^2) to (b, d, ln sv^2).
    const size_t kx = data.frontier_x.size();
    const size_t n = fit.common.size();
    Matrix jacobian(n, n);
    Reported reported{fit.common, {}, 1};
    for (size_t j = 0; j < kx; ++j) {
      reported.estimates[j] = fit.common[k + j];
      jacobian(j, k + j) = 1;
    }
    for (size_t j = 0; j < k; ++j) {
      reported.estimates[kx + j] = fit.common[j];
      jacobian(kx + j, j) = 1;
    }
    jacobian(n - 1, n - 1) = 1;
    reported.covariance = DeltaCovariance(jacobian, covariance);
    return reported;
  }
  if (data.kind.truncated) {
    // (b, m, lambda, theta) to (b, d = lambda m / theta, sigma = 1 / theta, lambda): the mean of u
    // is z'd.
    const size_t r = data.mean.size();
    const double lambda = fit.common[k + r];
    const double theta = fit.common[k + r + 1];
    Matrix jacobian(k + r + 2, k + r + 2);
    Reported reported{fit.common, {}, 1};
    for (size_t j = 0; j < k; ++j) jacobian(j, j) = 1;
    for (size_t j = k; j < k + r; ++j) {
      reported.estimates[j] = lambda * fit.common[j] / theta;
      jacobian(j, j) = lambda / theta;
      jacobian(j, k + r) = fit.common[j] / theta;
      jacobian(j, k + r + 1) = -lambda * fit.common[j] / (theta * theta);
    }
    reported.estimates[k + r] = 1 / theta;
    jacobian(k + r, k + r + 1) = -1 / (theta * theta);
    reported.estimates[k + r + 1] = lambda;
    jacobian(k + r + 1, k + r) = 1;
    reported.covariance = DeltaCovariance(jacobian, covariance);
    return reported;
  }
  if (data.kind.family == PanelFamily::Frontier) {
    // The density's last two swap places: sigma comes first.
    Matrix jacobian(k + 2, k + 2);
    for (size_t j = 0; j < k; ++j) jacobian(j, j) = 1;
    jacobian(k, k + 1) = 1;
    jacobian(k + 1, k) = 1;
    Reported reported{fit.common, DeltaCovariance(jacobian, covariance), 1};
    std::swap(reported.estimates[k], reported.estimates[k + 1]);
    return reported;
  }
  return {fit.common, covariance, 1};
}

// The Poisson forms head the first step's coefficients as such; the negative binomial forms by
// their equation.
std::string SplitHeading(const PanelData& data) {
  if (data.kind.negative_binomial) {
    return data.kind.hurdle ? "Variables in hurdle participation equation"
                            : "Variables in LOGIT regime probability";
  }
  return data.kind.hurdle ? "First Step Estimates of Hurdle Participation Equation"
                          : "First Step Estimates of Zero Inflation Equation";
}

// The coefficients of a zero regime or a hurdle: held at the pooled model's values, the first step.
std::vector<bool> HeldOf(const PanelData& data) {
  std::vector<bool> held = FixedOf(data);
  if (!data.count_model || !data.count_model->has(CountRole::Split)) return held;
  const size_t begin = data.count_model->position(CountRole::Split);
  held.assign(data.count_model->parameter_count(), false);
  for (size_t j = 0; j < data.count_model->z.size(); ++j) held[begin + j] = true;
  return held;
}

// Where the negative binomial's theta is, if the model has one.
std::optional<size_t> ThetaPosition(const PanelData& data) {
  if (data.kind.endogenous_stratification) return std::nullopt;  // its parameter is alpha
  if (data.count_model) {
    if (!data.count_model->has(CountRole::Dispersion)) return std::nullopt;
    return data.count_model->position(CountRole::Dispersion);
  }
  if (data.kind.negative_binomial) return data.sample.x.size();
  return std::nullopt;
}

ParameterLayout CountLayoutOf(const PanelData& data) {
  const CountModel& model = *data.count_model;
  const bool split = model.second != SecondEquation::None;
  std::vector<ParameterBlock> blocks;
  for (const CountRole role : model.roles()) {
    switch (role) {
      case CountRole::Mean:
        blocks.push_back(Coefficients(split ? "Variables in count data regression" : kIndexHeading,
                                      data.sample.x, "B", BlockRole::Index));
        break;
      case CountRole::Split:
        blocks.push_back(Coefficients(SplitHeading(data), model.z, "G", BlockRole::SecondIndex));
        break;
      default:
        if (split) {
          blocks.push_back(
              {"Overdispersion parameter in NegBin model", {{"Theta"}}, BlockRole::Dispersion});
        } else {
          blocks.push_back({"Overdispersion parameter", {{"Alpha"}}, BlockRole::Dispersion});
        }
    }
  }
  return {blocks};
}

ParameterLayout LayoutOf(const PanelData& data) {
  if (data.count_model) return CountLayoutOf(data);
  std::vector<ParameterBlock> blocks{
      Coefficients(kIndexHeading, data.sample.x, "B", BlockRole::Index)};
  if (data.kind.family == PanelFamily::Limited ||
      (data.kind.family == PanelFamily::Survival && !data.kind.exponential_survival())) {
    blocks.push_back({"Variance parameter given is sigma", {{"Std.Dev."}}, BlockRole::Scale});
  }
  if (data.kind.negative_binomial) {
    blocks.push_back({"Overdispersion parameter", {{"Alpha"}}, BlockRole::Dispersion});
  }
  if (data.kind.size_family == SizeFamily::Gamma && data.kind.family == PanelFamily::Loglinear) {
    blocks.push_back(
        {"Scale parameter for gamma distribution", {{"P_scale"}}, BlockRole::Dispersion});
  }
  if (data.kind.size_family == SizeFamily::Weibull && data.kind.family == PanelFamily::Loglinear) {
    blocks.push_back(
        {"Scale parameter for Weibull distribution", {{"P_scale"}}, BlockRole::Dispersion});
  }
  if (data.kind.size_family == SizeFamily::InverseGaussian &&
      data.kind.family == PanelFamily::Loglinear) {
    blocks.push_back(
        {"Scale parameter for InvGauss distribution", {{"P_scale"}}, BlockRole::Dispersion});
  }
  if (data.kind.family == PanelFamily::Ordered) {
    ParameterBlock thresholds{"Threshold parameters for index", {}, BlockRole::Thresholds};
    for (size_t j = 1; j + 1 < data.outcome_count; ++j) {
      thresholds.parameters.push_back({format::Text("('Mu(',I2.2,')')", j)});
    }
    blocks.push_back(thresholds);
  }
  if (data.kind.heteroscedastic) {
    return {{Coefficients("Production / Cost parameters", data.frontier_x, "B", BlockRole::Index),
             Coefficients("Parameters in variance of u (one sided)", data.sample.x, "D",
                          BlockRole::SecondIndex),
             {"Variance parameter for v, ln sigma(v)^2", {{"LnSgma_v"}}, BlockRole::Scale}}};
  }
  if (data.kind.family == PanelFamily::Frontier) {
    blocks[0].heading = "Production / Cost parameters";
    if (data.kind.truncated) {
      blocks.push_back(Coefficients("Offset [mean=mu(i)] parameters in one sided error", data.mean,
                                    "D", BlockRole::SecondIndex));
    }
    blocks.push_back({"Variance parameter for v +/- u", {{"Sigma"}}, BlockRole::Scale});
    if (data.kind.exponential) {
      blocks.push_back({"Asymmetry parameter, Theta(u)", {{"Theta(u)"}}, BlockRole::Dispersion});
    } else {
      blocks.push_back({"Asymmetry parameter, lambda", {{"Lambda"}}, BlockRole::Dispersion});
    }
  }
  return {blocks};
}

// One row a group: its constant on the scale of the data, or +-1e10 where it runs off.
Matrix ConstantsMatrix(const PanelData& data, const GroupConstantsFit& fit, double scale) {
  const GroupLayout& groups = data.sample.groups;
  Matrix constants(groups.size(), 1);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (data.estimable[g]) {
      constants(g, 0) = fit.constants[g] * scale;
    } else {
      constants(g, 0) = data.runs_up[g] ? kInestimableConstant : -kInestimableConstant;
    }
  }
  return constants;
}

std::vector<std::string> PanelNotes(const ModelOptions& options, const PanelData& data,
                                    size_t skipped, bool clustered) {
  const GroupLayout& groups = data.sample.groups;
  std::vector<std::string> notes;
  if (options.panel.periods.size > 0) {
    notes.push_back(format::Text("('Sample is',I4,' pds and',I6,' individuals')",
                                 options.panel.periods.size, groups.size()));
  } else {
    notes.push_back(format::Text("('Unbalanced panel has',I7,' individuals')", groups.size()));
  }
  notes.push_back(format::Text("('Skipped',I5,' groups with inestimable ai')", skipped));
  if (clustered) notes.push_back("Cluster correction of VC is based on panel spec.");
  notes.push_back(std::string(data.kind.description));
  notes.insert(notes.end(), data.notes.begin(), data.notes.end());
  return notes;
}

// The standard deviations of u and v that the frontier's parameters imply.
struct FrontierScales {
  double u = 0;
  double v = 0;
};

// Of the frontier whose variance of u is that of each firm: the root of the mean of su(i,t)^2 over
// the rows of the groups that take part.
FrontierScales HeteroscedasticScalesOf(const PanelData& data, const GroupConstantsFit& fit) {
  const size_t k = data.sample.x.size();
  double sum = 0, count = 0;
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    if (!data.estimable[g]) continue;
    for (size_t i = data.sample.groups[g].begin; i < data.sample.groups[g].end; ++i) {
      double h = fit.constants[g];
      for (size_t j = 0; j < k; ++j) h += fit.common[j] * data.sample.x[j][i];
      sum += std::exp(std::clamp(h, -100.0, 100.0));
      ++count;
    }
  }
  return {std::sqrt(sum / std::max(count, 1.0)), std::exp(fit.common.back() / 2)};
}

FrontierScales FrontierScalesOf(const PanelKind& kind, VectorView reported) {
  const double sigma = reported[reported.size() - 2];
  const double last = reported.back();
  if (kind.exponential) return {1 / last, sigma};
  const double root = std::sqrt(1 + last * last);
  return {sigma * last / root, sigma / root};
}

// The model with the mean of the estimated constants as its constant, after the slopes: what its
// predictions and its partial effects at the means take. The constant is held fixed.
struct MeanConstantModel {
  EstimationSample sample;  // the slopes' regressors and ONE
  std::shared_ptr<const Density> density;
  Fit fit;  // in the density's parameters
};

// The model at the mean constant, times `scale`, which goes after the slopes of `estimates`: the
// parameters of `make_density`'s density with their covariance.
template <class MakeDensityOver>
MeanConstantModel AtMeanConstant(const PanelData& data, const GroupConstantsFit& fit,
                                 MakeDensityOver make_density, Vector estimates,
                                 const SymmetricMatrix& covariance, double scale) {
  double sum = 0;
  double count = 0;
  for (size_t g = 0; g < data.estimable.size(); ++g) {
    if (data.estimable[g]) sum += fit.constants[g], ++count;
  }
  MeanConstantModel model{data.sample};
  model.sample.x.push_back(ConstantSeries(data.sample.size()));
  model.density = make_density(model.sample.x);
  const size_t k = data.sample.x.size();
  Vector& b = estimates;
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(k), count > 0 ? scale * sum / count : 0.0);
  SymmetricMatrix v(b.size());
  const auto from = [k](size_t i) { return i < k ? i : i - 1; };
  for (size_t i = 0; i < b.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) {
      if (i != k && j != k) v(i, j) = covariance(from(i), from(j));
    }
  }
  model.fit = {.estimates = std::move(b),
               .covariance = std::move(v),
               .free_count = covariance.order(),
               .log_likelihood = fit.log_likelihood};
  return model;
}

MeanConstantModel WithMeanConstant(const PanelData& data, const GroupConstantsFit& fit,
                                   const SymmetricMatrix& covariance) {
  return AtMeanConstant(
      data, fit, [&](const SeriesList& x) { return MakeDensity(data, x); }, fit.common, covariance,
      1);
}

// The model whose mean the partial effects take, in the parameters that the table reports: b and
// sigma of the censored, truncated and linear models (the last with the covariance of its
// table), the Poisson mean of the negative binomial.
MeanConstantModel EffectsModelOf(const PanelData& data, const GroupConstantsFit& fit,
                                 const SymmetricMatrix& covariance, const Reported& reported,
                                 const Reported& shown) {
  const size_t k = data.sample.x.size();
  const PanelFamily family = data.kind.family;
  if (family == PanelFamily::Limited || family == PanelFamily::Linear) {
    SymmetricMatrix v = reported.covariance;
    if (family == PanelFamily::Linear) {
      v = SymmetricMatrix(k + 1);
      SetBlock(v, 0, shown.covariance);
    }
    return AtMeanConstant(
        data, fit,
        [&](const SeriesList& x) {
          return std::make_shared<const LimitedDensity>(*data.limited, x);
        },
        reported.estimates, v, reported.constant_scale);
  }
  if (data.kind.negative_binomial && !data.count_model) {
    return AtMeanConstant(
        data, fit,
        [&](const SeriesList& x) {
          return std::make_shared<const PoissonDensity>(data.sample.y(), x, data.log_exposure);
        },
        Vector(fit.common.begin(), fit.common.begin() + static_cast<std::ptrdiff_t>(k)),
        SubMatrix(covariance, 0, k), 1);
  }
  return WithMeanConstant(data, fit, covariance);
}

// The kinds whose density has a mean.
bool HasMean(const PanelKind& kind) {
  switch (kind.family) {
    case PanelFamily::Binary:
    case PanelFamily::Loglinear:
    case PanelFamily::Frontier:
    case PanelFamily::Count:
    case PanelFamily::Linear:
      return true;
    case PanelFamily::Limited:
      // The cells of grouped data have no mean.
      return !kind.grouped;
    default:
      return false;
  }
}

PredictionKind StoredKindOf(LinkCdf link) {
  switch (link) {
    case LinkCdf::Logistic:
      return PredictionKind::Logit;
    case LinkCdf::ComplementaryLogLog:
      return PredictionKind::ComplementaryLogLog;
    case LinkCdf::Gompertz:
      return PredictionKind::Gompertz;
    case LinkCdf::Arctangent:
      return PredictionKind::Arctangent;
    default:
      return PredictionKind::Probit;
  }
}

// What PARTIALS, SIMULATE and the listings of a binary model take: the model at the mean constant.
FittedModel BinaryFittedModel(const ModelOptions& options, const PanelData& data,
                              const MeanConstantModel& model) {
  TermList index = WithoutConstant(options.variables.rhs);
  index.push_back(Term(VariableId::One));
  const ModelRecord record{.kind = StoredKindOf(data.kind.link),
                           .index = index,
                           .outcome = options.variables.lhs.front()};
  return {.parameters = model.fit.estimates,
          .covariance = model.fit.covariance,
          .layout = {Coefficients(kIndexHeading, model.sample.x, "B", BlockRole::Index)},
          .record = record,
          .predictions = BinaryChoicePredictions(record, model.sample.x)};
}

// ;Margin: the effects on E[y] at the means of the regressors and the mean constant.
void ReportEffectsAtMeans(Engine& engine, const ModelOptions& options, const PanelData& data,
                          const MeanConstantModel& model) {
  if (!WantsPartialEffects(engine, options)) return;
  if (data.kind.family == PanelFamily::Ordered) {
    return ReportOrderedMarginalEffects(engine, options, model.sample, data.kind.link, model.fit);
  }
  // The effects on E[y] of a frontier whose variance of u is that of each firm are not computed.
  if (!HasMean(data.kind) || data.kind.heteroscedastic) return WarnNotApplied(engine, ";Margin");
  const IndexPrediction mean = MeanOf(model.density);
  const Vector means = model.sample.Means(mean.variables());
  const Vector& b = model.fit.estimates;
  const size_t k = data.sample.x.size();
  constexpr double kStep = 1e-5;
  Vector up = b, down = b;
  up[k] += kStep;
  down[k] -= kStep;
  const double scale = (mean.AtPoint(up, means) - mean.AtPoint(down, means)) / (2 * kStep);
  EffectsReport report{.model_name = std::string(data.kind.name)};
  report.description = {
      "Partial derivatives of E[y] = F[*]   with", "respect to the vector of characteristics.",
      format::Text("('Estimated E[y|means,mean alphai]=',F8.3)", mean.AtPoint(b, means)),
      format::Text("('Estimated scale factor for dE/dx=',F8.3)", scale)};
  report.marks_dummies = data.kind.family == PanelFamily::Binary;
  ReportPartialEffects(engine, options, model.sample, mean, model.fit, report);
}

// The density whose mean is E[y], in the parameters that it takes, and the factor of the constants.
struct MeanModel {
  std::shared_ptr<const Density> density;
  Vector parameters;
  double constant_scale = 1;
};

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
  if (data.count_model) return {data.density, fit.common};
  if (data.kind.negative_binomial) {
    return {std::make_shared<const PoissonDensity>(data.sample.y(), x, data.log_exposure),
            Vector(fit.common.begin(), fit.common.begin() + static_cast<std::ptrdiff_t>(x.size()))};
  }
  return {data.density, fit.common};
}

// E[u|e] of a frontier's observation i, given e = y - x'b - a.
double InefficiencyOf(const PanelData& data, VectorView common, size_t i, double residual) {
  const size_t k = data.sample.x.size();
  if (data.kind.heteroscedastic) {
    // `residual` is y less the index of the variance of u, which is ln su^2.
    const size_t kx = data.frontier_x.size();
    double xb = 0;
    for (size_t j = 0; j < kx; ++j) xb += common[k + j] * data.frontier_x[j][i];
    const double e = data.sample.y()[i] - xb;
    const double su2 = std::exp(std::clamp(data.sample.y()[i] - residual, -100.0, 100.0));
    const double sv2 = std::exp(common.back());
    const double u = ConditionalMean(NormalPosterior(data.sign * e, 0, su2, sv2));
    return std::isfinite(u) ? u : std::max(0.0, -data.sign * e);
  }
  if (data.kind.truncated) {
    const size_t r = data.mean.size();
    const double lambda = common[k + r];
    const double sigma = 1 / common[k + r + 1];
    double m = 0;
    for (size_t j = 0; j < r; ++j) m += common[k + j] * data.mean[j][i];
    const double share = lambda * lambda / (1 + lambda * lambda);
    const double u =
        ConditionalMean(NormalPosterior(data.sign * residual, m * sigma * lambda,
                                        share * sigma * sigma, (1 - share) * sigma * sigma));
    return std::isfinite(u) ? u : std::max(0.0, -data.sign * residual);
  }
  if (data.kind.exponential) {
    const double theta = common[k];
    const double sv = common[k + 1];
    const double u =
        ConditionalMean({.centre = -data.sign * residual - theta * sv * sv, .spread = sv});
    return std::isfinite(u) ? u : std::max(0.0, -data.sign * residual);
  }
  const double lambda = common[k];
  const double sigma = common[k + 1];
  const double share = lambda * lambda / (1 + lambda * lambda);
  const double u = ConditionalMean(
      NormalPosterior(data.sign * residual, 0, share * sigma * sigma, (1 - share) * sigma * sigma));
  // Without noise the residual is the inefficiency itself.
  return std::isfinite(u) ? u : std::max(0.0, -data.sign * residual);
}

PanelFittedValues FittedValuesOf(const PanelData& data, const GroupConstantsFit& fit,
                                 const Reported& reported) {
  const size_t n = data.sample.size();
  const PanelFamily family = data.kind.family;
  const bool probabilities = family == PanelFamily::Binary || family == PanelFamily::Ordered;
  PanelFittedValues values{Vector(n), Vector(n), Vector(n)};
  values.log_density = Vector(n);
  if (probabilities) values.joint = Vector(n);
  values.lists_inefficiencies = family == PanelFamily::Frontier;
  const MeanModel mean = MeanModelOf(data, fit, reported);
  const auto* ordered = dynamic_cast<const OrderedDensity*>(data.density.get());
  const Series& y = data.sample.y();
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    const Block rows = data.sample.groups[g];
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
    for (double& index : own.indexes().row(0)) index += fit.constants[g];
    Vector logs(rows.size());
    own.Evaluate(*data.density, logs, false);
    IndexBatch at(mean.density->indexes(), mean.parameters, rows);
    for (double& index : at.indexes().row(0)) index += fit.constants[g] * mean.constant_scale;
    const Vector indexes = ToVector(at.indexes().row(0));
    Vector means(rows.size());
    if (family == PanelFamily::Survival) {
      for (size_t t = 0; t < rows.size(); ++t) means[t] = std::exp(indexes[t]);
    } else if (ordered) {
      at.Evaluate(
          [&](DensityPoint& point) {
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
        values.fitted[i] = InefficiencyOf(data, fit.common, i, y[i] - indexes[t]);
      } else {
        values.fitted[i] = probabilities ? std::exp(logs[t]) : means[t];
      }
      sum += logs[t];
      values.log_density[i] = data.sample.weight(i) * logs[t];
    }
    if (probabilities) {
      const double joint = std::exp(std::max(sum, -100.0));
      for (size_t i = rows.begin; i < rows.end; ++i) values.joint[i] = joint;
    }
  }
  return values;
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
      if (!(b[k] > 0))
        Fail(engine, Message::PanelBadStartValue, "Starting value for sigma must be > 0.");
      const double theta = 1 / b[k];
      for (size_t j = 0; j < k; ++j) b[j] *= theta;
      b[k] = theta;
      break;
    }
    case PanelFamily::Count: {
      const size_t d = data.count_model ? data.count_model->position(CountRole::Dispersion) : k;
      if (data.kind.negative_binomial) {
        if (!(b[d] > 0))
          Fail(engine, Message::PanelBadStartValue,
               "Starting value for theta in negbin must be > 0.");
      }
      break;
    }
    case PanelFamily::Frontier:
      if (data.kind.heteroscedastic) {
        // (b, d, ln sv^2) to (d, b, ln sv^2).
        const size_t kx = data.frontier_x.size();
        std::rotate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(kx),
                    b.begin() + static_cast<std::ptrdiff_t>(kx + k));
      } else if (data.kind.truncated) {
        // (b, d, sigma, lambda) to (b, m = d / (sigma lambda), lambda, 1 / sigma).
        const size_t r = data.mean.size();
        const double sigma = b[k + r], lambda = b[k + r + 1];
        if (!(sigma > 0) || !(lambda > 0)) {
          Fail(engine, Message::PanelBadStartValue,
               "Starting values for sigma and lambda must be > 0.");
        }
        for (size_t j = k; j < k + r; ++j) b[j] /= sigma * lambda;
        b[k + r] = lambda;
        b[k + r + 1] = 1 / sigma;
      } else {
        std::swap(b[k], b[k + 1]);
      }
      break;
    case PanelFamily::Loglinear:
      if (data.kind.size_family == SizeFamily::Weibull) {
        if (!(b[k] > 0))
          Fail(engine, Message::PanelBadStartValue, "Starting value for P must be > 0.");
        b[k] = std::log(b[k]);
      }
      break;
    default:
      break;
  }
  return b;
}

// The linear model's table: the slopes, whose covariance takes the variance of e with the degrees
// of freedom that the constants use, s^2 = SS / (N - G - K). The scale is that s.
Reported AsLinearRegression(const PanelData& data, const GroupConstantsFit& pooled,
                            const Reported& reported, std::vector<std::string>& notes) {
  const size_t k = data.sample.x.size();
  const double n = static_cast<double>(data.sample.size());
  const double groups = static_cast<double>(data.sample.groups.size());
  const double sigma = reported.estimates[k];
  const double sum_of_squares = n * sigma * sigma;
  const double freedom = std::max(1.0, n - groups - static_cast<double>(k));
  const double pooled_sigma = 1 / pooled.common[k];
  const double ols =
      std::sqrt(n * pooled_sigma * pooled_sigma / std::max(1.0, n - static_cast<double>(k) - 1));
  Reported shown{Vector(reported.estimates.begin(),
                        reported.estimates.begin() + static_cast<std::ptrdiff_t>(k)),
                 (n / freedom) * SubMatrix(reported.covariance, 0, k),
                 std::sqrt(sum_of_squares / freedom)};
  notes.push_back(format::Text("('Sum of squares=',D24.8)", sum_of_squares));
  notes.push_back(format::Text("(A3,' estimated sigma(e) =',F15.7)", "OLS", ols));
  notes.push_back(format::Text("(A3,' estimated sigma(e) =',F15.7)", "FEM", shown.constant_scale));
  return shown;
}

// The normal regression with the mean exp(x'b + a) is fitted by least squares: its criterion is
// -SS / 2, without the variance.
bool IsLeastSquares(const PanelKind& kind) {
  return kind.family == PanelFamily::Loglinear && kind.size_family == SizeFamily::ExponentialMean;
}

// Its variance s^2 = SS / (N - G - K), with the degrees of freedom that the constants use, and its
// ln L, that of the normal at the variance SS / N.
struct LeastSquaresScale {
  double observations = 0;
  double variance = 0;

  double LogLikelihood(double criterion) const {
    constexpr double kGaussianConstant = 2.837877066409345;  // 1 + ln 2 pi
    return -0.5 * observations * (std::log(-2 * criterion / observations) + kGaussianConstant);
  }
};

LeastSquaresScale LeastSquaresScaleOf(const PanelData& data, const GroupConstantsFit& fit) {
  const double n = static_cast<double>(data.sample.size());
  const double freedom =
      n - static_cast<double>(fit.groups_used) - static_cast<double>(data.sample.x.size());
  return {n, -2 * fit.log_likelihood / std::max(1.0, freedom)};
}

void FailToConverge(Engine& engine, const GroupConstantsFit& fit) {
  switch (fit.exit) {
    case ExitStatus::Stopped:
      Fail(engine, Message::PanelFitStopped, "Iterations aborted by user request. Exit status=-1.",
           fit.exit);
    case ExitStatus::BadStartValues:
      Fail(engine, Message::PanelStartFailed,
           "Unsuccessful initial estimation to get start values.", fit.exit);
    case ExitStatus::SingularCovariance:
      Fail(engine, Message::CovarianceSingular,
           "Cannot invert Hessian at current values. Exit status=2.", fit.exit);
    case ExitStatus::NoImprovement:
      Fail(engine, Message::PanelFitNoImprovement,
           format::Text("('Exit from iterative procedure.',I5,' iterations completed.')",
                        fit.iterations),
           fit.exit);
    default:
      break;
  }
  // Stopped by the limit of iterations, the Hessian may have no inverse either.
  if (fit.covariance.order() != fit.common.size()) {
    Fail(engine, Message::CovarianceSingular,
         "Cannot invert Hessian at current values. Exit status=2.", ExitStatus::SingularCovariance);
  }
}

}  // namespace

void EstimateNonlinearPanelModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (options.code == ModelCode::Selection) {
      const HeldSelectionEquation* const held = FindHeldEquation(engine);
      if (!held) Fail(engine, Message::SelectionNeedsHeldEquation);
      return EstimateFixedEffectsSelection(engine, options, *held);
    }
    const PanelKind kind = PanelKindOf(engine, options);
    const PanelData data = PrepareData(engine, options, kind);
    const GroupConstantsSettings settings = SettingsFor(engine, options);
    const GroupConstantsFit pooled = FitPooled(engine, data, settings);

    const GroupConstantsProblem problem{*data.density, data.sample.groups, data.estimable,
                                        data.sample.weights.values(), HeldOf(data)};
    const std::optional<size_t> theta = ThetaPosition(data);
    GroupConstantsSettings panel_settings = settings;
    if (theta) {
      panel_settings.acceptable = [k = *theta](VectorView b) {
        return b[k] > kSmallestTheta && b[k] <= kLargestTheta;
      };
    }
    std::optional<IterationDisplay> display(std::in_place, engine, settings.maximum_iterations);
    const GroupConstantsFit fit = FitGroupConstants(
        problem, PanelStart(engine, options, data, pooled),
        Vector(data.sample.groups.size(), pooled.constants.front()), panel_settings);
    display.reset();
    if (theta && fit.exit == ExitStatus::NotComputable) {
      ReportWarning(engine, Message::PanelCountNotComputable);
      AbandonCommand(ExitStatus::NotComputable);
    }
    FailToConverge(engine, fit);
    if (fit.exit == ExitStatus::Converged) {
      engine.out().WriteOutputLine("Normal exit from iterations. Exit status=0.");
    } else {
      engine.out().WriteOutputLine("Maximum iterations. Exit iterations with status=1.");
    }

    bool clustered = options.covariance.cluster_switch || options.covariance.cluster.given();
    if (clustered && kind.family == PanelFamily::Frontier) {
      ReportWarning(engine, Message::ClusterCorrectionNotSupported,
                    "Cluster correction is not supported for this model");
      clustered = false;
    }
    SymmetricMatrix covariance = fit.covariance;
    if (clustered && fit.groups_used > 1) {
      const double groups = static_cast<double>(fit.groups_used);
      covariance = SandwichProduct(covariance, groups / (groups - 1) * fit.group_scores);
    }
    // The first step's block, with no covariance with the rest.
    for (size_t i = 0; i < problem.held.size(); ++i) {
      for (size_t j = 0; j <= i; ++j) {
        if (problem.held[i] && problem.held[j]) covariance(i, j) = pooled.covariance(i, j);
      }
    }
    std::vector<std::string> regression_notes;
    double log_likelihood = fit.log_likelihood;
    double start_log_likelihood = fit.start_log_likelihood;
    double pooled_log_likelihood = pooled.log_likelihood;
    if (IsLeastSquares(kind)) {
      const LeastSquaresScale scale = LeastSquaresScaleOf(data, fit);
      if (!clustered) covariance = scale.variance * covariance;
      log_likelihood = scale.LogLikelihood(fit.log_likelihood);
      start_log_likelihood = scale.LogLikelihood(fit.start_log_likelihood);
      pooled_log_likelihood = scale.LogLikelihood(pooled.log_likelihood);
      regression_notes.push_back(
          format::Text("('Estimate of sigma(epsilon)  =',F10.7)", std::sqrt(scale.variance)));
    }
    const Reported reported = Report(data, fit, covariance);

    const size_t skipped = static_cast<size_t>(std::ranges::count(data.estimable, false));
    const Reported shown = kind.family == PanelFamily::Linear
                               ? AsLinearRegression(data, pooled, reported, regression_notes)
                               : reported;
    const Fit whole{.estimates = shown.estimates,
                    .covariance = shown.covariance,
                    .free_count = reported.estimates.size() + fit.groups_used,
                    .log_likelihood = log_likelihood,
                    .start_log_likelihood = start_log_likelihood,
                    .exit = fit.exit,
                    .iterations = fit.iterations};
    ModelSummary summary{
        .title = "FIXED EFFECTS " + std::string(kind.name) + " Model",
        .notes = PanelNotes(options, data, skipped, clustered),
    };
    summary.notes.insert(summary.notes.end(), regression_notes.begin(), regression_notes.end());
    std::optional<FrontierScales> scales;
    if (kind.family == PanelFamily::Frontier) {
      scales = kind.heteroscedastic ? HeteroscedasticScalesOf(data, fit)
                                    : FrontierScalesOf(kind, reported.estimates);
      if (kind.heteroscedastic) summary.notes.push_back("Variances averaged over observations");
      summary.notes.push_back(format::Text("('Sigma(',A16,F17.5)", "u) (1 sided)  =", scales->u));
      summary.notes.push_back(format::Text("('Sigma(',A16,F17.5)", "v) (symmetric)=", scales->v));
    }
    ModelReport report = LikelihoodReport(engine, options, data.sample, whole, summary);
    report.short_name = kind.table_code;
    report.table.layout = LayoutOf(data);
    report.statistics.push_back({"LogLNoFE", pooled_log_likelihood});
    report.scalars.kreg = kind.heteroscedastic ? data.frontier_x.size() : data.sample.x.size();
    report.scalars.others.push_back({"NGROUP", static_cast<double>(data.sample.groups.size())});
    if (kind.family == PanelFamily::Limited ||
        (kind.family == PanelFamily::Survival && !kind.exponential_survival())) {
      report.scalars.s = reported.estimates.back();
    }
    if (kind.family == PanelFamily::Linear) report.scalars.s = shown.constant_scale;
    if (scales) {
      const size_t k = data.sample.x.size();
      if (kind.exponential) {
        report.scalars.theta = NamedValue{"THETA", reported.estimates[k + 1]};
      } else if (!kind.heteroscedastic) {
        report.scalars.s = reported.estimates[reported.estimates.size() - 2];
        report.scalars.lmda = NamedValue{"LMDA", reported.estimates.back()};
      }
      report.scalars.others.push_back({"SIGMAU", scales->u});
      report.scalars.others.push_back({"SIGMAV", scales->v});
    }
    if (kind.family == PanelFamily::Loglinear) {
      const char* name = kind.size_family == SizeFamily::Gamma             ? "PGAMMA"
                         : kind.size_family == SizeFamily::Weibull         ? "PWEIBULL"
                         : kind.size_family == SizeFamily::InverseGaussian ? "PNVGAUSS"
                                                                           : nullptr;
      if (name) report.scalars.lmda = NamedValue{name, reported.estimates.back()};
    }
    if (kind.family == PanelFamily::Ordered) {
      const size_t k = data.sample.x.size();
      Matrix thresholds(data.outcome_count - 2, 1);
      for (size_t j = 0; j + 2 < data.outcome_count; ++j)
        thresholds(j, 0) = reported.estimates[k + j];
      report.matrices.push_back({"MU", thresholds});
    }
    report.matrices.push_back({"ALPHAFE", ConstantsMatrix(data, fit, reported.constant_scale)});
    const MeanConstantModel at_mean = WithMeanConstant(data, fit, covariance);
    if (kind.family == PanelFamily::Binary && data.period_effects == 0) {
      report.fitted = BinaryFittedModel(options, data, at_mean);
    }
    ReportAndStore(engine, options, report);
    if (WantsPartialEffects(engine, options)) {
      ReportEffectsAtMeans(engine, options, data,
                           EffectsModelOf(data, fit, covariance, reported, shown));
    }
    if (options.log_likelihood_variable) {
      StoreSeries(engine, data.sample, *options.log_likelihood_variable,
                  FittedValuesOf(data, fit, reported).log_density);
    }
    KeepAndListFittedValues(engine, options, data.sample,
                            [&] { return FittedValuesOf(data, fit, reported); });
  });
}

}  // namespace rorode
