#include "count_survival/frontier/latent_class_frontier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "count_survival/frontier/frontier.h"
#include "count_survival/frontier/frontier_forms.h"
#include "count_survival/frontier/frontier_model.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/frontier/panel_frontier_likelihoods.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kVarianceIndexBound = 100;
constexpr double kExponentialIndexBound = 10;  // of the rate of u and of sv, as the density has it
constexpr double kUnboundedIndex = std::numeric_limits<double>::infinity();

// The density of one class, and E[u|e] of a row at its parameters.
template <typename FormDensity>
void UseDensity(LatentClassModel& model, std::shared_ptr<const FormDensity> density) {
  model.density = density;
  model.inefficiency = [density](DensityPoint& at) { return density->Inefficiency(at); };
}

// lambda and sigma, after b: of the half normal and the truncated form.
void AddLambdaAndSigma(LatentClassModel& model, double lambda, double sigma) {
  model.class_parameters.push_back({"Lambda"});
  model.class_parameters.push_back({"Sigma"});
  model.start.push_back(lambda);
  model.start.push_back(sigma);
  model.scalars = [](ResultScalars& scalars, VectorView averaged) {
    const double lambda = averaged[averaged.size() - 2];
    const double sigma = averaged.back();
    const double sv = sigma / std::sqrt(1 + lambda * lambda);
    scalars.lmda = {"LMDA", lambda};
    scalars.s = sigma;
    scalars.others = {{"SIGMAU", lambda * sv}, {"SIGMAV", sv}};
  };
}

// The coefficients of two variance functions after the form's own parameters, which start at 0.
void AddVarianceFunctions(LatentClassModel& model, const SeriesList& first,
                          std::string_view first_prefix, const SeriesList& second,
                          std::string_view second_prefix) {
  for (const auto& [list, prefix] : {std::pair{&first, first_prefix}, {&second, second_prefix}}) {
    for (ParameterName& name : ListParameters(*list, prefix)) {
      model.class_parameters.push_back(std::move(name));
    }
    model.start.insert(model.start.end(), list->size(), 0.0);
  }
}

// The mean over the sample of scale exp(w'g), w'g held to +-bound, g the averaged coefficients of
// a variance function; without its variables, the scale itself.
double MeanScale(const SeriesList& list, VectorView g, double scale = 1,
                 double bound = kVarianceIndexBound) {
  if (list.empty()) return scale;
  const Vector index = IndexesOf(list, g);
  double sum = 0;
  for (const double value : index) sum += std::exp(std::clamp(value, -bound, bound));
  return index.empty() ? scale : scale * sum / static_cast<double>(index.size());
}

// The time-decay frontier of a firm's T rows (Battese and Coelli, 1992): e(t) = S (y(t) - x(t)'b),
// u(t) = g(t) |U| with g(t) = exp(eta (T - t)), or exp(w(t)'d) over the ;Hfu list, and U normal of
// mean mu = z'delta (the ;Rh2 list at the firm's last row, or 0) before its truncation at 0; gamma
// = su^2 / sigma^2 and sigma^2 = su^2 + sv^2. ln L of the firm's rows is that of the form without
// classes, with its exact slopes in the indexes.
class TimeDecayFrontierRows : public UnitModel {
 public:
  TimeDecayFrontierRows(FrontierData data, SeriesList mean, SeriesList decay)
      : data_(std::move(data)), has_mean_(!mean.empty()), has_decay_list_(!decay.empty()) {
    indexes_.emplace_back(data_.x);
    if (has_mean_) indexes_.emplace_back(std::move(mean));
    indexes_.push_back(LinearIndex::Scalar());  // gamma
    indexes_.push_back(LinearIndex::Scalar());  // sigma^2
    indexes_.push_back(has_decay_list_ ? LinearIndex(std::move(decay)) : LinearIndex::Scalar());
  }

  const std::vector<LinearIndex>& indexes() const override { return indexes_; }

  // x(t)'b of every row at parameters b: the frontier, which ;Keep keeps.
  Vector Frontier(VectorView b) const {
    Vector fitted(data_.y.size());
    for (size_t t = 0; t < fitted.size(); ++t) fitted[t] = IndexOf(data_.x, b, t);
    return fitted;
  }

  // E[u(t)|e] of every row of the firms at parameters b: g(t) E[U|e], U given the firm's residuals
  // being normal, truncated at 0.
  Vector Inefficiencies(const GroupLayout& firms, VectorView b) const {
    const size_t k = data_.x.size();
    const SeriesList no_mean;
    const SeriesList& mean = has_mean_ ? indexes_[1].regressors() : no_mean;
    const SeriesList& decay = indexes_.back().regressors();
    const size_t gamma = k + mean.size();
    Vector inefficiencies(data_.y.size());
    for (size_t i = 0; i < firms.size(); ++i) {
      const Block rows = firms[i];
      TimeVaryingFirmSums sums;
      for (size_t row = rows.begin; row < rows.end; ++row) {
        const double log_decay = has_decay_list_ ? IndexOf(decay, b.subspan(gamma + 2), row)
                                                 : b[gamma + 2] * ToLast(rows, row);
        inefficiencies[row] = std::exp(log_decay);
        sums.Add(inefficiencies[row], Residual(row, IndexOf(data_.x, b, row)));
      }
      const double mu = has_mean_ ? IndexOf(mean, b.subspan(k), rows.end - 1) : 0;
      const FirmPosterior<double> posterior =
          TimeVaryingFirmPosterior(mu, b[gamma], b[gamma + 1], sums.squares, sums.products);
      const double spread = std::sqrt(posterior.variance);
      const double z = posterior.centre / spread;
      const double mean_of_u = spread * (z + LogNormalCdfWithMills(z).mills);
      for (size_t row = rows.begin; row < rows.end; ++row) inefficiencies[row] *= mean_of_u;
    }
    return inefficiencies;
  }

  void Check(VectorView b) const override {
    const size_t gamma = b.size() - 2 - (has_decay_list_ ? indexes_.back().parameter_count() : 1);
    if (!(b[gamma] > 0 && b[gamma] < 1)) throw NotComputable{Obstacle::CorrelationOutOfRange};
    RequirePositiveScale(b[gamma + 1]);
  }

  double LogLikelihood(IndexBatch& batch, double /*effect*/,
                       Workspace* /*workspace*/) const override {
    const Block rows = batch.observations();
    const size_t count = rows.size();
    const Matrix& at = batch.indexes();
    const size_t mean = 1, gamma = has_mean_ ? 2 : 1, variance = gamma + 1, decay = gamma + 2;
    Vector etas(count), residuals(count);
    TimeVaryingFirmSums sums;
    for (size_t t = 0; t < count; ++t) {
      const size_t row = rows.begin + t;
      etas[t] = std::exp(has_decay_list_ ? at(decay, t) : at(decay, 0) * ToLast(rows, row));
      residuals[t] = Residual(row, at(0, t));
      sums.Add(etas[t], residuals[t]);
    }
    const double mu = has_mean_ ? at(mean, count - 1) : 0;
    const TimeVaryingFirmLogLikelihood log_l =
        TimeVaryingFirmTerm(sums, mu, at(gamma, 0), at(variance, 0));
    Matrix& first = batch.first();
    for (size_t m = 0; m < first.rows(); ++m) {
      for (size_t t = 0; t < count; ++t) first(m, t) = 0;
    }
    for (size_t t = 0; t < count; ++t) {
      const double eta = etas[t];
      const double e = residuals[t];
      // e falls by S as x'b rises; ln g(t) moves g^2 by 2 g^2 and g e by g e.
      first(0, t) = -data_.sign * (log_l.by_products * eta + 2 * log_l.by_residuals * e);
      const double by_log_decay = 2 * log_l.by_squares * eta * eta + log_l.by_products * eta * e;
      if (has_decay_list_) {
        first(decay, t) = by_log_decay;
      } else {
        first(decay, 0) += by_log_decay * ToLast(rows, rows.begin + t);
      }
    }
    if (has_mean_) first(mean, count - 1) = log_l.by_mu;
    first(gamma, 0) = log_l.by_gamma;
    first(variance, 0) = log_l.by_variance;
    return log_l.value;
  }

 private:
  // T - t of a row of a firm's rows.
  static double ToLast(Block rows, size_t row) { return static_cast<double>(rows.end - 1 - row); }

  // S (y - x'b) of a row at its fitted value x'b.
  double Residual(size_t row, double fitted) const { return data_.sign * (data_.y[row] - fitted); }

  FrontierData data_;
  bool has_mean_;
  bool has_decay_list_;
  std::vector<LinearIndex> indexes_;
};

// Kept for PARTIALS and SIMULATE: the model of a firm's rows as the frontier without classes keeps
// it, whose parameters are those of a class in the same order, at their averages over the priors;
// its lists keep the names that the frontier without classes gives them.
FittedModel TimeDecayFitted(Engine& engine, const ModelOptions& options,
                            const FrontierProblem& problem,
                            const std::vector<ParameterName>& class_parameters) {
  const size_t k = problem.sample.x.size();
  const size_t means = problem.mean.size();
  const auto names = [&](size_t first, size_t count) {
    const auto begin = class_parameters.begin() + static_cast<std::ptrdiff_t>(first);
    return std::vector<ParameterName>(begin, begin + static_cast<std::ptrdiff_t>(count));
  };
  ParameterLayout layout{Coefficients("", problem.sample.x, "B", BlockRole::Index)};
  if (means > 0) {
    layout.blocks.push_back({"Offset [mean=z(i)*delta] parameters in one sided error",
                             ListParameters(problem.mean, "D"), BlockRole::ThirdIndex});
  }
  layout.blocks.push_back(
      {"Variance parameters for compound error", names(k + means, 2), BlockRole::Scale});
  layout.blocks.push_back({"Parameters of the time decay of u",
                           problem.decay.empty()
                               ? names(k + means + 2, class_parameters.size() - k - means - 2)
                               : ListParameters(problem.decay, "ETA"),
                           BlockRole::SecondIndex});
  FittedModel fitted{.layout = std::move(layout),
                     .record = {.kind = PredictionKind::TimeVaryingPanelFrontier,
                                .index = options.variables.rhs,
                                .second_index = problem.spec.decay,
                                .third_index = problem.spec.mean,
                                .outcome = options.variables.lhs.front(),
                                .is_cost_frontier = problem.spec.sign < 0}};
  for (size_t g = 0; g < problem.sample.groups.size(); ++g) {
    fitted.record.group_sizes.push_back(problem.sample.groups[g].size());
  }
  fitted.record.group_rows = RunsOf(problem.sample.rows);
  fitted.predictions = FrontierPredictions(
      fitted.record, GatherSeries(engine, problem.sample, fitted.record.inputs()));
  return fitted;
}

// The rows of a list of the time-decay form in a class's table: two letters and the first six of
// the variable's name ("muZ" of the mean of U, "suZ" of ln u(i,t)), which sets them apart from the
// frontier's own coefficients, and its B label with the prefix.
std::vector<ParameterName> TimeDecayListParameters(const SeriesList& list,
                                                   std::string_view row_prefix,
                                                   std::string_view label_prefix) {
  std::vector<ParameterName> names = ListParameters(list, label_prefix);
  for (ParameterName& name : names) name.name = std::string(row_prefix) + name.name.substr(0, 6);
  return names;
}

// The time-decay panel form in each class: b, delta of ;Rh2 when it has one, gamma, sigma^2, and
// eta or the coefficients of ;Hfu.
void EstimateLatentClassTimeDecayFrontier(Engine& engine, const ModelOptions& options,
                                          FrontierProblem problem) {
  if (problem.spec.common_alpha) {
    FailMixtureNotAvailable(engine, "The time-decay frontier with a common alpha", options);
  }
  // The bounds of u keep to the frontier without classes, as in the other forms.
  if (options.frontier->interval_level > 0) WarnNotApplied(engine, ";CI");
  LatentClassSample data = PrepareLatentClassSample(engine, options, problem.sample);
  problem.sample = data.sample;
  problem.mean = GatherSeries(engine, problem.sample, problem.spec.mean);
  problem.decay = GatherSeries(engine, problem.sample, problem.spec.decay);
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{.kind_name = "Frontier",
                         .title = "Battese Coelli 92 Stoch. Frontier Model",
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .coefficients = k,
                         .information = Curvature::OuterProduct,
                         .notes = {OrientationLine(problem.spec.sign)}};
  // The classes start from the same frontier fitted without classes, the first class at it.
  const VectorView earlier =
      EarlierTimeDecayFrontierEstimates(engine, options.variables.rhs, problem.spec);
  model.start.assign(earlier.begin(), earlier.end());
  model.start_is_pooled = true;
  for (ParameterName& name : TimeDecayListParameters(problem.mean, "mu", "D")) {
    model.class_parameters.push_back(std::move(name));
  }
  model.class_parameters.push_back({"Gamma"});
  model.class_parameters.push_back({"Sigma_sq"});
  if (problem.decay.empty()) {
    model.class_parameters.push_back({"Eta"});
  } else {
    for (ParameterName& name : TimeDecayListParameters(problem.decay, "su", "ETA")) {
      model.class_parameters.push_back(std::move(name));
    }
  }
  const auto rows =
      std::make_shared<const TimeDecayFrontierRows>(problem.data(), problem.mean, problem.decay);
  model.class_models.assign(LatentClassCount(options), rows);
  // ;Keep and ;Res: x(t)'b and y - x(t)'b of each row in its firm's most likely class; ;Eff and
  // ;Techeff: E[u(t)|e] there, which ;List shows.
  model.class_means = [rows](size_t /*j*/, VectorView parameters) {
    return rows->Frontier(parameters);
  };
  model.class_inefficiencies = [rows, &sample](size_t /*j*/, VectorView parameters) {
    return rows->Inefficiencies(sample.groups, parameters);
  };
  model.inefficiency_variable = options.frontier->inefficiency;
  model.efficiency_variable = options.frontier->technical_efficiency
                                  ? options.frontier->technical_efficiency
                                  : options.frontier->cost_efficiency;
  model.fitted = TimeDecayFitted(engine, options, problem, model.class_parameters);
  EstimateLatentClasses(engine, options, data, model);
}
}  // namespace

void EstimateLatentClassFrontier(Engine& engine, const ModelOptions& options,
                                 FrontierProblem problem) {
  // A class's frontier is that of the rows of a cross section: the firm is the unit of the
  // classes alone. So the variance functions are the lists of ;Hfu and ;Hfv as the command gives
  // them, which every form takes, with or without ;Het, and not as a panel's frontier reads them.
  // The time-decay panel form is a model of the firm's rows, whose ;Hfu is the decay's list.
  const FrontierForm given = problem.spec.form;
  if (problem.spec.panel == FrontierPanel::TimeVarying &&
      (given == FrontierForm::HalfNormal || given == FrontierForm::Truncated)) {
    return EstimateLatentClassTimeDecayFrontier(engine, options, std::move(problem));
  }
  const TermList u_terms = WithoutConstant(options.heterogeneity.effect_variance);
  const TermList v_terms = WithoutConstant(options.heterogeneity.variance);
  const bool lists = !u_terms.empty() || !v_terms.empty();
  FrontierForm form = problem.spec.form;
  if (form == FrontierForm::HalfNormal && lists) form = FrontierForm::Heteroscedastic;
  const bool truncated_by_variables =
      form == FrontierForm::Truncated && (problem.spec.mean_variables > 0 || lists);
  if (truncated_by_variables || form == FrontierForm::HeteroscedasticTruncated ||
      form == FrontierForm::BatteseCoelliMean) {
    RefuseLatentClasses(engine, options);
  }
  const bool built = form == FrontierForm::HalfNormal || form == FrontierForm::Exponential ||
                     form == FrontierForm::Truncated || form == FrontierForm::Rayleigh ||
                     form == FrontierForm::Heteroscedastic;
  if (!built || problem.spec.panel == FrontierPanel::TimeVarying) {
    FailMixtureNotAvailable(engine, "This stochastic frontier", options);
  }
  // The bounds of u keep to the frontier without classes.
  if (options.frontier->interval_level > 0) WarnNotApplied(engine, ";CI");
  LatentClassSample data = PrepareLatentClassSample(engine, options, problem.sample);
  problem.sample = data.sample;
  const auto with_constant = [](const TermList& terms) {
    return Joined({Term(VariableId::One)}, terms);
  };
  if (form == FrontierForm::Heteroscedastic) {
    problem.u_variance = GatherSeries(engine, problem.sample, with_constant(u_terms));
    problem.v_variance = GatherSeries(engine, problem.sample, with_constant(v_terms));
  } else {
    problem.u_variance = GatherSeries(engine, problem.sample, u_terms);
    problem.v_variance = GatherSeries(engine, problem.sample, v_terms);
  }
  problem.mean = GatherSeries(engine, problem.sample, problem.spec.mean);
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{.kind_name = "Frontier",
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .coefficients = k,
                         .notes = {OrientationLine(problem.spec.sign)}};
  // The classes start from the estimates of an earlier FRONTIER command, the first class at
  // them, and they are not fitted again without classes.
  model.start_is_pooled = true;
  if (form == FrontierForm::Truncated) {
    const VectorView given = EarlierTruncatedFrontierEstimates(engine, k, 1);
    model.start.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(k + 1));
  } else {
    const VectorView given = EarlierFrontierEstimates(engine, k);
    model.start.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(k));
  }
  switch (form) {
    case FrontierForm::HalfNormal: {
      model.title = "Stochastic frontier (half normal model)";
      UseDensity(model, std::make_shared<const HalfNormalFrontierDensity>(problem.data()));
      const auto [su, sv] = EarlierFrontierScalesOf(engine);
      AddLambdaAndSigma(model, su / sv, std::hypot(su, sv));
      break;
    }
    case FrontierForm::Truncated: {
      // The mean of u is one constant: mu, then lambda and sigma, in each class, as B of ;Par has
      // them.
      model.title = "Stochastic frontier, truncated normal";
      UseDensity(model, std::make_shared<const TruncatedFrontierDensity>(
                            problem.data(), problem.mean, TruncatedParameters::Reported));
      model.class_parameters.push_back({"Mu"});
      const VectorView given = EarlierTruncatedFrontierEstimates(engine, k, 1);
      AddLambdaAndSigma(model, given[k + 1], given[k + 2]);
      {
        const auto lambda_and_sigma = model.scalars;
        model.scalars = [lambda_and_sigma](ResultScalars& scalars, VectorView averaged) {
          lambda_and_sigma(scalars, averaged);
          scalars.others.push_back({"MU", averaged[averaged.size() - 3]});
        };
      }
      break;
    }
    case FrontierForm::Rayleigh:
      model.title = "Normal-Rayleigh stoch. frontier model";
      UseDensity(model, std::make_shared<const RayleighFrontierDensity>(
                            problem.data(), problem.v_variance, problem.u_variance));
      {
        const auto [su, sv] = EarlierFrontierScalesOf(engine);
        model.start.push_back(std::log(sv));
        model.start.push_back(std::log(su));
      }
      model.class_parameters.push_back({"lnSIGMAv"});
      model.class_parameters.push_back({"lnSIGMAu"});
      AddVarianceFunctions(model, problem.v_variance, "G", problem.u_variance, "D");
      // With ;Hfv or ;Hfu, sv = exp(a + g'w) and su = exp(c + d'w) averaged over the rows.
      model.scalars = [v = problem.v_variance, u = problem.u_variance, k](ResultScalars& scalars,
                                                                          VectorView averaged) {
        const double sv =
            MeanScale(v, averaged.subspan(k + 2, v.size()), std::exp(averaged[k]), kUnboundedIndex);
        const double su = MeanScale(u, averaged.subspan(k + 2 + v.size(), u.size()),
                                    std::exp(averaged[k + 1]), kUnboundedIndex);
        scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
      };
      break;
    case FrontierForm::Heteroscedastic: {
      // sv^2 = exp(g'w(v)) and su^2 = exp(d'w(u)), each list beginning with ONE.
      model.title = "Stochastic frontier, heteroscedastic";
      UseDensity(model, std::make_shared<const HeteroscedasticFrontierDensity>(
                            problem.data(), problem.v_variance, problem.u_variance));
      const size_t gs = problem.v_variance.size();
      const size_t ds = problem.u_variance.size();
      for (const ParameterName& name : ListParameters(problem.v_variance, "G")) {
        model.class_parameters.push_back(name);
      }
      for (const ParameterName& name : ListParameters(problem.u_variance, "D")) {
        model.class_parameters.push_back(name);
      }
      const VectorView given = EarlierFrontierEstimates(engine, k);
      if (given.size() == k + gs + ds) {
        // An earlier fit of the same form holds all of them after b.
        model.start.assign(given.begin(), given.end());
      } else {
        const auto [su, sv] = EarlierFrontierScalesOf(engine);
        model.start.push_back(2 * std::log(sv));
        model.start.insert(model.start.end(), gs - 1, 0.0);
        model.start.push_back(2 * std::log(su));
        model.start.insert(model.start.end(), ds - 1, 0.0);
      }
      model.notes.push_back("Variances averaged over observations");
      model.scalars = [v = problem.v_variance, u = problem.u_variance, k, gs, ds](
                          ResultScalars& scalars, VectorView averaged) {
        const double v2 = MeanScale(v, averaged.subspan(k, gs));
        const double u2 = MeanScale(u, averaged.subspan(k + gs, ds));
        scalars.lmda = {"LMDA", std::sqrt(u2 / v2)};
        scalars.s = std::sqrt(u2 + v2);
        scalars.others = {{"SIGMAU", std::sqrt(u2)}, {"SIGMAV", std::sqrt(v2)}};
      };
      break;
    }
    default:
      model.title = "Stochastic frontier (exponential model)";
      UseDensity(model, std::make_shared<const ExponentialFrontierDensity>(
                            problem.data(), problem.u_variance, problem.v_variance));
      model.class_parameters.push_back({"Theta"});
      model.class_parameters.push_back({"Sigmav"});
      {
        const auto [su, sv] = EarlierFrontierScalesOf(engine);
        model.start.push_back(1 / su);
        model.start.push_back(sv);
      }
      AddVarianceFunctions(model, problem.u_variance, "D", problem.v_variance, "G");
      // THETA is the class-averaged theta; with ;Hfu or ;Hfv, su = 1 / theta exp(d'w) and
      // sv exp(g'w) are averaged over the rows, as the frontier without classes has them.
      model.scalars = [u = problem.u_variance, v = problem.v_variance, k](ResultScalars& scalars,
                                                                          VectorView averaged) {
        const double theta = averaged[k];
        const double rate =
            MeanScale(u, averaged.subspan(k + 2, u.size()), theta, kExponentialIndexBound);
        const double sv = MeanScale(v, averaged.subspan(k + 2 + u.size(), v.size()),
                                    averaged[k + 1], kExponentialIndexBound);
        scalars.theta = {"THETA", theta};
        scalars.others = {{"SIGMAU", 1 / rate}, {"SIGMAV", sv}};
      };
      break;
  }
  // Kept for PARTIALS and SIMULATE: the frontier of one row at the parameters averaged over the
  // classes.
  {
    ModelRecord record{.kind = StoredKindOf(form),
                       .index = options.variables.rhs,
                       .outcome = options.variables.lhs.front(),
                       .is_cost_frontier = problem.spec.sign < 0};
    if (form == FrontierForm::Heteroscedastic || (form == FrontierForm::Rayleigh && lists)) {
      record.first_variance = with_constant(v_terms);
      record.second_variance = with_constant(u_terms);
    } else {
      record.first_variance = v_terms;
      record.second_variance = u_terms;
    }
    ParameterBlock own{.heading = "Parameters of the frontier's density", .role = BlockRole::Scale};
    own.parameters.assign(model.class_parameters.begin() + static_cast<std::ptrdiff_t>(k),
                          model.class_parameters.end());
    if (form == FrontierForm::Truncated) {
      // Whose density reads the mean in units of lambda sigma, and 1 / sigma: (mu, lambda, sigma)
      // to (mu / (lambda sigma), lambda, 1 / sigma).
      record.third_index = problem.spec.mean;
      model.kept_parameters = [k](VectorView reported) {
        Vector working(reported.begin(), reported.end());
        const double lambda = reported[k + 1];
        const double sigma = reported[k + 2];
        working[k] = reported[k] / (lambda * sigma);
        working[k + 2] = 1 / sigma;
        return working;
      };
    }
    model.fitted =
        FittedModel{.layout = {{Coefficients("", sample.x, "B", BlockRole::Index), std::move(own)}},
                    .record = std::move(record)};
  }
  model.inefficiency_variable = options.frontier->inefficiency;
  model.efficiency_variable = options.frontier->technical_efficiency
                                  ? options.frontier->technical_efficiency
                                  : options.frontier->cost_efficiency;
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
