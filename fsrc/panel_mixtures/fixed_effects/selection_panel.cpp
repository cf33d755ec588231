// The two-step models with fixed effects, after Greene (2004): a probit of d with a constant for
// every group, then the model of y with constants of its own and the probit's index, its constants
// included, held at the first step's values. The standard errors of the second step treat the
// probit as known, unless the groups are drawn again for a bootstrap of both steps.
//   SELECT:              y = x'b + a + e where d = 1, e correlated with the probit's error;
//   SELECT;Treatment=d:  the same in every observation, with d among the regressors;
//   BIVARIATEPROBIT:     y = 1 if x'b + a + e > 0, seen everywhere or, with ;Selection, where d
//   = 1.

#include "panel_mixtures/fixed_effects/selection_panel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choice/selected_sample.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "count_survival/counts/count_data.h"
#include "criteria/delta_method.h"
#include "criteria/dual.h"
#include "criteria/index_prediction.h"
#include "criteria/likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/least_squares_fit.h"
#include "estimation/replication/resampling.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/bivariate/bivariate_densities.h"
#include "likelihoods/limited/normal_terms.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_effects.h"
#include "panel_mixtures/fixed_effects/panel_fit.h"
#include "panel_mixtures/fixed_effects/panel_listing.h"

namespace rorode {
namespace {

constexpr size_t kUsualReplications = 20;
constexpr size_t kMostAttempts = 10;

// Where a group's d never varies its probit constant runs off to infinity; the index is then held
// here, far enough that Phi is 0 or 1.
constexpr double kUnboundedIndex = 40;

// What ALPHAFE holds for a group whose constant cannot be estimated.
constexpr double kUnboundedConstant = 1e10;

enum class TwoStepModel { Selected, Treatment, BivariateProbit };

struct TwoStepSpec {
  TwoStepModel step = TwoStepModel::Selected;
  Term selection;  // d
  TermList first;  // the probit's regressors, ONE perhaps among them
  BivariateObservation observation = BivariateObservation::Both;

  // Whether y is seen only where d is 1.
  bool selects() const {
    return step == TwoStepModel::Selected || (step == TwoStepModel::BivariateProbit &&
                                              observation == BivariateObservation::FirstIfSecond);
  }
  bool is_regression() const { return step != TwoStepModel::BivariateProbit; }
};

// ln of the density of y and of d given the selection index a, in theta = 1 / sigma and an
// unbounded r with rho = r / sqrt(1 + r^2), in which the search needs no bounds:
// ln theta + ln phi(e) + ln Phi(q (a sqrt(1 + r^2) + r e)), e = theta y - x'b theta - constant,
// q = 2d - 1. The parameters are b theta, theta and r. Without the treatment form an observation
// with d = 0 adds nothing: its y is not seen, and its probit term is held.
class HeldProbitSelectionDensity : public Density {
 public:
  HeldProbitSelectionDensity(Series y, SeriesList x, Series d, Vector index, bool treatment)
      : Density({std::move(x), LinearIndex::Scalar(), LinearIndex::Scalar()}),
        y_(std::move(y)),
        d_(std::move(d)),
        index_(std::move(index)),
        treatment_(treatment) {}

  bool has_hessian() const override { return true; }

  double LogDensity(DensityPoint& at) const override {
    const size_t i = at.observation();
    const bool chosen = d_[i] >= 0.5;
    const bool seen = chosen || treatment_;
    const double y = seen ? y_[i] : 0;
    const double a = index_[i];
    const double q = chosen ? 1 : -1;
    return Differentiate<3>(at, [&](auto z, auto theta, auto r) {
      using D = decltype(z);
      if (!seen) return D(0) * z;
      const D e = theta * y - z;
      return Log(theta) + LogStandardNormalDensity(e) +
             LogNormalCdf(q * (a * Sqrt(1 + r * r) + r * e));
    });
  }

 private:
  Series y_;
  Series d_;
  Vector index_;
  bool treatment_;
};

bool Usable(const GroupConstantsFit& fit) {
  return (fit.exit == ExitStatus::Converged || fit.exit == ExitStatus::IterationLimit) &&
         fit.covariance.order() == fit.common.size();
}

void RequireConverged(Engine& engine, const GroupConstantsFit& fit) {
  if (fit.exit != ExitStatus::Converged && fit.exit != ExitStatus::IterationLimit) {
    Fail(engine, Message::PanelFitNoImprovement,
         format::Text("('Exit from iterative procedure.',I5,' iterations completed.')",
                      fit.iterations),
         fit.exit);
  }
  if (fit.covariance.order() != fit.common.size()) {
    Fail(engine, Message::CovarianceSingular,
         "Cannot invert Hessian at current values. Exit status=2.", ExitStatus::SingularCovariance);
  }
}

// Whether the values of a group vary where `counts` says: else its constant cannot be estimated.
template <class Counts>
std::vector<bool> VaryingGroups(const GroupLayout& groups, const Series& values, Counts counts) {
  std::vector<bool> varying(groups.size(), false);
  for (size_t g = 0; g < groups.size(); ++g) {
    std::optional<double> first;
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      if (!counts(i)) continue;
      if (!first) first = values[i];
      if (std::abs(values[i] - *first) > 0.1) varying[g] = true;
    }
  }
  return varying;
}

// The data of both steps, of the sample in force.
struct TwoStepSample {
  EstimationSample sample;      // its outcomes are y and d
  SeriesList x;                 // of the second step, without the constant
  SeriesList w;                 // of the probit, without the constant
  std::vector<bool> varying;    // groups whose d varies
  std::vector<bool> estimable;  // groups whose second step's constant can be estimated
  // The second step starts from the least squares regression of the y that are seen.
  LeastSquaresStart start;

  const Series& y() const { return sample.lhs[0]; }
  const Series& d() const { return sample.lhs[1]; }
  // The weight of each row in the fits with the group constants, which weight a group as a whole
  // by its first row; empty for none.
  Series fit_weights;
  VectorView weights() const { return fit_weights.values(); }
  double weight(size_t i) const { return fit_weights.empty() ? 1.0 : fit_weights[i]; }
  // Under SKIP, the groups that had a row left out for a missing value, which the box reports.
  size_t groups_missing_data = 0;
};

// The groups of `gathered` that lost a row in `kept`, whose rows are some of its own, in order.
size_t GroupsThatLostARow(const EstimationSample& gathered, const EstimationSample& kept) {
  size_t count = 0;
  size_t next = 0;
  for (size_t g = 0; g < gathered.groups.size(); ++g) {
    const Block rows = gathered.groups[g];
    size_t found = 0;
    for (; next < kept.size() && kept.rows[next] <= gathered.rows[rows.end - 1]; ++next) ++found;
    count += found < rows.size();
  }
  return count;
}

bool Seen(const TwoStepSpec& spec, const TwoStepSample& data, size_t i) {
  return !spec.selects() || data.d()[i] >= 0.5;
}

// Nothing for a replicate in which a step cannot be set up; the full sample's faults end the
// command with their messages.
std::optional<TwoStepSample> GatherTwoSteps(Engine& engine, const ModelOptions& options,
                                            const TwoStepSpec& spec, bool full) {
  EstimationSample gathered = GatherSample(engine, options);
  gathered.lhs.resize(spec.step == TwoStepModel::BivariateProbit ? 2 : 1);
  if (spec.step != TwoStepModel::BivariateProbit) {
    gathered.lhs.push_back(GatherSeries(engine, gathered, spec.selection));
  }
  gathered.z = GatherSeries(engine, gathered, spec.first);
  // Where y is seen only if d = 1, it and its regressors need be there only then.
  SeriesList rule = gathered.z;
  SeriesList outcome = Joined({gathered.lhs[0]}, gathered.x);
  if (!spec.selects()) rule = Joined(rule, std::exchange(outcome, {}));
  // A row that misses a value that the model reads is left out of its group, with or without SKIP.
  TwoStepSample data{
      .sample = WithoutIncompleteSelected(engine, gathered, gathered.lhs[1], rule, outcome)};
  if (engine.run().skip_missing && data.sample.size() < gathered.size()) {
    data.groups_missing_data = GroupsThatLostARow(gathered, data.sample);
  }
  if (data.sample.size() < gathered.size()) AverageWeightsToOne(options, data.sample);
  data.fit_weights = GroupWeightOfEachRow(data.sample, GroupWeight::FirstRow);
  const EstimationSample& sample = data.sample;
  const Term* treatment = spec.step == TwoStepModel::Treatment ? &spec.selection : nullptr;
  data.x = Slopes(options.variables.rhs, sample.x, treatment);
  if (treatment) data.x.push_back(data.d());
  data.w = Slopes(spec.first, sample.z);
  const auto refuse = [&] {
    if (full)
      Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  };
  if (data.x.empty() || data.w.empty()) return refuse(), std::nullopt;
  if (full && (!CheckFixedEffectsData(engine, data.x, sample.groups).empty() ||
               !CheckFixedEffectsData(engine, data.w, sample.groups).empty())) {
    Fail(engine, Message::PanelTimeInvariantVariable,
         "Cannot fit FEM with time invariant variables.");
  }
  const GroupLayout& groups = sample.groups;
  data.varying = VaryingGroups(groups, data.d(), [](size_t) { return true; });
  const auto seen = [&](size_t i) { return Seen(spec, data, i); };
  data.estimable = spec.is_regression() ? std::vector<bool>(groups.size(), false)
                                        : VaryingGroups(groups, data.y(), seen);
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      if (seen(i) && spec.is_regression()) data.estimable[g] = true;
    }
  }
  const std::vector<size_t> rows = sample.Where(seen);
  if (rows.size() < 2) return refuse(), std::nullopt;
  if (spec.is_regression()) {
    // Shown once, for the full sample; a replicate starts from its own regression quietly.
    const EstimationSample regression =
        sample.WithEquation(data.y(), Joined(data.x, {ConstantSeries(sample.size())})).Select(rows);
    const LeastSquaresFit fit =
        full ? ShowLeastSquaresStart(engine, options, regression) : TryLeastSquares(regression);
    data.start = StartFrom(fit, regression.y().values(), true);
  }
  return data;
}

struct TwoStepFit {
  GroupConstantsFit probit;
  std::shared_ptr<const Density> density;  // of the second step
  GroupConstantsFit second;

  bool usable() const { return Usable(probit) && density && Usable(second); }
};

// The probit's index of each observation, its group's constant included.
Vector FirstStepIndex(const TwoStepSample& data, const GroupConstantsFit& probit) {
  Vector index(data.d().size());
  const GroupLayout& groups = data.sample.groups;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      if (!data.varying[g]) {
        index[i] = data.d()[groups[g].begin] >= 0.5 ? kUnboundedIndex : -kUnboundedIndex;
        continue;
      }
      double value = probit.constants[g];
      for (size_t j = 0; j < data.w.size(); ++j) value += probit.common[j] * data.w[j][i];
      index[i] = value;
    }
  }
  return index;
}

// The second step's parameters as its search holds them: the slopes, b theta of the regression;
// theta = 1 / sigma of the regression, or the coefficient of the bivariate probit's held index;
// and r, with rho = r / sqrt(1 + r^2), or t, with rho = tanh(t / 2).
ParameterLayout SecondStepLayout(const TwoStepSpec& spec, size_t slopes) {
  return {{"", std::vector<ParameterName>(slopes), BlockRole::Index},
          spec.is_regression() ? ParameterBlock{"", {{"Theta"}}, BlockRole::Scale}
                               : ParameterBlock{"", {{"Index"}}, BlockRole::SecondIndex},
          {"", {{"R"}}, BlockRole::Correlation}};
}

// The blocks of the table: the slopes, the regression's sigma, and rho.
ParameterLayout TableLayout(const TwoStepSpec& spec, const SeriesList& x) {
  if (!spec.is_regression()) {
    return {Coefficients("Parameters of selected probit equation", x, "B", BlockRole::Index),
            {"Correlation coefficient", {{"Rho"}}, BlockRole::Correlation}};
  }
  return {Coefficients("Selected regression parameters", x, "B", BlockRole::Index),
          {"Regression standard deviation", {{"Sigma"}}, BlockRole::Scale},
          {"Correlation coefficient", {{"Rho"}}, BlockRole::Correlation}};
}

// What the constants of the search are multiplied by in the table: 1 / theta of the regression.
double ThetaOf(const TwoStepSpec& spec, const SeriesList& x, VectorView common) {
  if (!spec.is_regression()) return 1;
  return SecondStepLayout(spec, x.size()).range(BlockRole::Scale).of(common)[0];
}

// The second step of the bivariate probit has the probit's index as the one regressor of its
// second equation, with its coefficient held at 1.
TwoStepFit FitTwoSteps(const TwoStepSpec& spec, const TwoStepSample& data,
                       const GroupConstantsSettings& settings) {
  const GroupLayout& groups = data.sample.groups;
  const BinaryDensity probit(data.d(), data.w, LinkCdf::Normal);
  const GroupConstantsProblem first{probit, groups, data.varying, data.weights()};
  TwoStepFit fit{
      FitGroupConstants(first, Vector(data.w.size(), 0.0), Vector(groups.size(), 0.0), settings),
      nullptr,
      {}};
  if (!Usable(fit.probit)) return fit;
  Vector index = FirstStepIndex(data, fit.probit);
  const ParameterLayout searched = SecondStepLayout(spec, data.x.size());
  if (spec.step == TwoStepModel::BivariateProbit) {
    const Series held("Index", SharedColumn(std::move(index)));
    fit.density = std::make_shared<const BivariateProbitDensity>(
        SeriesList{data.y(), data.d()}, spec.observation, ProbitIndex{data.x, {}},
        ProbitIndex{{held}, {}}, CorrelationScale::Unbounded);
    const size_t held_at = searched.range(BlockRole::SecondIndex).first;
    std::vector<bool> fixed(searched.size(), false);
    fixed[held_at] = true;
    const GroupConstantsProblem second{*fit.density, groups, data.estimable, data.weights(),
                                       std::move(fixed)};
    Vector start(searched.size(), 0.0);
    start[held_at] = 1;
    fit.second = FitGroupConstants(second, start, Vector(groups.size(), 0.0), settings);
    return fit;
  }
  fit.density = std::make_shared<const HeldProbitSelectionDensity>(
      data.y(), data.x, data.d(), std::move(index), spec.step == TwoStepModel::Treatment);
  const GroupConstantsProblem second{*fit.density, groups, data.estimable, data.weights()};
  const size_t theta = searched.range(BlockRole::Scale).first;
  GroupConstantsSettings positive_theta = settings;
  positive_theta.acceptable = [theta](VectorView b) { return b[theta] > 0; };
  // b / s, 1 / s and rho = 0.
  Vector start(searched.size(), 0.0);
  std::ranges::copy(data.start.slopes, start.begin() + static_cast<std::ptrdiff_t>(
                                                           searched.range(BlockRole::Index).first));
  start[theta] = 1 / data.start.s;
  fit.second =
      FitGroupConstants(second, start, Vector(groups.size(), data.start.constant), positive_theta);
  return fit;
}

// The table's parameters from those of the search, with their derivatives: of the regression,
// (b theta, theta, r) to (b, sigma, rho); of the bivariate probit, (b, 1, t) to (b, rho) with
// rho = tanh(t / 2).
struct TwoStepReported {
  Vector estimates;
  Matrix jacobian;
};

TwoStepReported Reported(const TwoStepSpec& spec, const SeriesList& x, VectorView common) {
  const ParameterLayout searched = SecondStepLayout(spec, x.size());
  const ParameterLayout shown = TableLayout(spec, x);
  const ParameterRange from = searched.range(BlockRole::Index);
  const size_t to = shown.range(BlockRole::Index).first;
  const size_t rho = shown.range(BlockRole::Correlation).first;
  const size_t at_r = searched.range(BlockRole::Correlation).first;
  const double r = common[at_r];
  TwoStepReported reported{Vector(shown.size()), Matrix(shown.size(), searched.size())};
  Vector& b = reported.estimates;
  Matrix& jacobian = reported.jacobian;
  if (!spec.is_regression()) {
    for (size_t j = 0; j < from.count; ++j) {
      b[to + j] = common[from.first + j];
      jacobian(to + j, from.first + j) = 1;
    }
    const double tanh = std::tanh(r / 2);
    b[rho] = tanh;
    jacobian(rho, at_r) = (1 - tanh * tanh) / 2;
    return reported;
  }
  const size_t at_theta = searched.range(BlockRole::Scale).first;
  const size_t sigma = shown.range(BlockRole::Scale).first;
  const double theta = common[at_theta];
  for (size_t j = 0; j < from.count; ++j) {
    b[to + j] = common[from.first + j] / theta;
    jacobian(to + j, from.first + j) = 1 / theta;
    jacobian(to + j, at_theta) = -common[from.first + j] / (theta * theta);
  }
  b[sigma] = 1 / theta;
  jacobian(sigma, at_theta) = -1 / (theta * theta);
  b[rho] = r / std::sqrt(1 + r * r);
  jacobian(rho, at_r) = std::pow(1 + r * r, -1.5);
  return reported;
}

// Both steps again on a sample of whole groups drawn with replacement; nothing if they cannot be
// fitted there.
std::optional<Vector> FitReplicate(Engine& engine, const ModelOptions& options,
                                   const TwoStepSpec& spec, const GroupConstantsSettings& settings,
                                   Sample replicate) {
  const SampleGuard sample(engine, std::move(replicate));
  const auto silence = engine.out().Silence(true);
  const std::optional<TwoStepSample> data = GatherTwoSteps(engine, options, spec, false);
  if (!data) return std::nullopt;
  GroupConstantsSettings quiet = settings;
  quiet.show_iteration = nullptr;
  const TwoStepFit fit = FitTwoSteps(spec, *data, quiet);
  if (!fit.usable()) return std::nullopt;
  return Reported(spec, data->x, fit.second.common).estimates;
}

// The sum of the outer products of b_r - b over R replicates, b the whole sample's estimates,
// divided by the R + 1 passes, the whole sample's among them. A replicate that cannot be fitted
// is drawn again, ten times at most.
SymmetricMatrix BootstrapCovariance(Engine& engine, const ModelOptions& options,
                                    const TwoStepSpec& spec, const GroupConstantsSettings& settings,
                                    const Vector& estimates, size_t replications) {
  const BootstrapSettings plan{.replications = replications,
                               .group_sizes = PanelGroupSizes(engine, options.panel.periods)};
  const Resampling resampling(engine, plan, engine.sample());
  Output& out = engine.out();
  SymmetricMatrix spread(estimates.size());
  for (size_t r = 1; r <= replications; ++r) {
    std::optional<Vector> replicate;
    for (size_t attempt = 1; attempt <= kMostAttempts && !replicate; ++attempt) {
      replicate = FitReplicate(engine, options, spec, settings, resampling.Replicate(r - 1));
      if (!replicate && engine.run().stop_requested.load()) {
        Fail(engine, Message::PanelFitNoImprovement, "Bootstrap estimation was stopped.",
             ExitStatus::Stopped);
      }
      if (!replicate) {
        out.Line("('Bootstrap rep.',I3,', attempt',I3,' failed. Continuing.')", r, attempt);
      }
    }
    if (!replicate) {
      out.WriteOutputLine("10 tries, unable to complete bootstrap estimation");
      Fail(engine, Message::CovarianceSingular,
           "Cannot invert Hessian at current values. Exit status=2.",
           ExitStatus::SingularCovariance);
    }
    AddOuterProduct(spread, 1.0, *replicate - estimates);
    out.Line("('Completed',I3,' bootstrap replications of',I3,'.')", r + 1, replications + 1);
  }
  return (1 / static_cast<double>(replications + 1)) * spread;
}

// Whether every y of group g that is seen is 1.
bool AllOnes(const TwoStepSpec& spec, const TwoStepSample& data, size_t g) {
  const Block rows = data.sample.groups[g];
  for (size_t i = rows.begin; i < rows.end; ++i) {
    if (Seen(spec, data, i) && data.y()[i] < 0.5) return false;
  }
  return true;
}

// Group g's constant in the second step's index. One that cannot be estimated is 0 in a regression,
// where the group has no y that is seen, and far off towards its outcome in the bivariate probit.
double ConstantOf(const TwoStepSpec& spec, const TwoStepSample& data, const TwoStepFit& fit,
                  size_t g) {
  if (data.estimable[g]) return fit.second.constants[g];
  if (spec.is_regression()) return 0;
  return AllOnes(spec, data, g) ? kUnboundedIndex : -kUnboundedIndex;
}

// The fitted values at each observation's own group constant, and what ;Keep=, ;Res=, ;Cprob=,
// ;List and LOGL_OBS keep of them. The regression's fitted value is its mean x'b + a, and its
// residual is there only where y is seen; the bivariate probit's is the probability of what was
// observed, beside the mean Phi(x'b + a) of y.
PanelFittedValues TwoStepFittedValues(Engine& engine, const TwoStepSpec& spec,
                                      const TwoStepSample& data, const TwoStepFit& fit) {
  const size_t n = data.sample.size();
  const double missing = engine.data().missing().code;
  PanelFittedValues values{Vector(n), Vector(n), Vector(n, missing)};
  values.log_density = Vector(n);
  if (!spec.is_regression()) values.joint = Vector(n, 1.0);
  const GroupConstantsFit& second = fit.second;
  const Vector reported = Reported(spec, data.x, second.common).estimates;
  const size_t k = data.x.size();
  const double theta = ThetaOf(spec, data.x, second.common);
  const GroupLayout& groups = data.sample.groups;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    const double constant = ConstantOf(spec, data, fit, g);
    Vector logs(rows.size());
    if (data.estimable[g] || !spec.is_regression()) {
      IndexBatch own(fit.density->indexes(), second.common, rows);
      for (double& index : own.indexes().row(0)) index += constant;
      own.Evaluate(*fit.density, logs, false);
    }
    double sum = 0;
    for (size_t t = 0; t < rows.size(); ++t) {
      const size_t i = rows.begin + t;
      double index = constant / theta;
      for (size_t j = 0; j < k; ++j) index += reported[j] * data.x[j][i];
      values.mean[i] = spec.is_regression() ? index : NormalCdf(index);
      values.fitted[i] = spec.is_regression() ? values.mean[i] : std::exp(logs[t]);
      if (Seen(spec, data, i)) values.residual[i] = data.y()[i] - values.mean[i];
      values.log_density[i] = data.weight(i) * logs[t];
      sum += logs[t];
    }
    if (!spec.is_regression()) {
      const double joint = std::exp(std::max(sum, -100.0));
      for (size_t i = rows.begin; i < rows.end; ++i) values.joint[i] = joint;
    }
  }
  return values;
}

void KeepTwoStepVariables(Engine& engine, const ModelOptions& options, const TwoStepSpec& spec,
                          const TwoStepSample& data, const TwoStepFit& fit) {
  const auto values = [&] { return TwoStepFittedValues(engine, spec, data, fit); };
  if (options.log_likelihood_variable) {
    StoreSeries(engine, data.sample, *options.log_likelihood_variable, values().log_density);
  }
  KeepAndListFittedValues(engine, options, data.sample, values);
}

// What the groups whose y never varies add to ln L at their constants, which run off to infinity:
// nothing in a regression, where such a group has no y that is seen, and the terms of d alone in
// the bivariate probit.
double UnboundedGroupsLogLikelihood(const TwoStepSpec& spec, const TwoStepSample& data,
                                    const TwoStepFit& fit) {
  if (spec.is_regression()) return 0;
  const GroupLayout& groups = data.sample.groups;
  double sum = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (data.estimable[g]) continue;
    const Block rows = groups[g];
    IndexBatch own(fit.density->indexes(), fit.second.common, rows);
    for (double& index : own.indexes().row(0)) index += ConstantOf(spec, data, fit, g);
    Vector logs(rows.size());
    own.Evaluate(*fit.density, logs, false);
    for (size_t t = 0; t < rows.size(); ++t) sum += data.weight(rows.begin + t) * logs[t];
  }
  return sum;
}

// ALPHAFE: each group's constant on the scale of y's index; one that cannot be estimated runs off
// to minus infinity, or to plus infinity where all its outcomes are 1.
Matrix GroupConstants(const TwoStepSpec& spec, const TwoStepSample& data,
                      const GroupConstantsFit& fit, double theta) {
  const GroupLayout& groups = data.sample.groups;
  Matrix constants(groups.size(), 1);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (data.estimable[g]) {
      constants(g, 0) = fit.constants[g] / theta;
      continue;
    }
    const bool up = !spec.is_regression() && AllOnes(spec, data, g);
    constants(g, 0) = up ? kUnboundedConstant : -kUnboundedConstant;
  }
  return constants;
}

// ;Margin: the effects on E[y] at the means of x and the mean of the estimated constants, x'b + a
// of the regression and Phi(x'b + a) of the bivariate probit's y, with the slopes' block of the
// covariance; the mean constant is held.
void ReportTwoStepEffects(Engine& engine, const ModelOptions& options, const TwoStepSpec& spec,
                          const TwoStepSample& data, const GroupConstantsFit& fit,
                          const Vector& estimates, const SymmetricMatrix& covariance) {
  if (!WantsPartialEffects(engine, options)) return;
  const size_t k = data.x.size();
  const double theta = ThetaOf(spec, data.x, fit.common);
  double sum = 0, count = 0;
  for (size_t g = 0; g < data.estimable.size(); ++g) {
    if (data.estimable[g]) sum += fit.constants[g] / theta, ++count;
  }
  EstimationSample sample = data.sample;
  sample.x = data.x;
  sample.x.push_back(ConstantSeries(sample.size()));
  Vector b(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(k));
  b.push_back(count > 0 ? sum / count : 0.0);
  SymmetricMatrix v(k + 1);
  for (size_t i = 0; i < k; ++i) {
    for (size_t j = 0; j <= i; ++j) v(i, j) = covariance(i, j);
  }
  const IndexPrediction mean =
      spec.is_regression()
          ? LinearIndexPrediction(sample.x)
          : MeanOf(std::make_shared<const BinaryDensity>(data.y(), sample.x, LinkCdf::Normal));
  const Vector means = sample.Means(sample.x);
  const double at_means = mean.AtPoint(b, means);
  double z = 0;
  for (size_t j = 0; j <= k; ++j) z += b[j] * means[j];
  const double scale = spec.is_regression() ? 1.0 : std::exp(LogStandardNormalDensity(z));
  EffectsReport report{.model_name = spec.is_regression() ? "Select" : "BivPrb"};
  DescribeEffectsAtMeans(report, at_means, scale);
  report.marks_dummies = !spec.is_regression();
  ReportPartialEffects(engine, options, sample, mean,
                       {.estimates = std::move(b), .covariance = std::move(v), .free_count = k},
                       report);
}

void EstimateTwoSteps(Engine& engine, const ModelOptions& options, const TwoStepSpec& spec) {
  const GroupConstantsSettings settings = SettingsFor(engine, options);
  const TwoStepSample data = *GatherTwoSteps(engine, options, spec, true);
  const TwoStepFit two_steps = FitTwoSteps(spec, data, settings);
  RequireConverged(engine, two_steps.probit);
  RequireConverged(engine, two_steps.second);
  const GroupConstantsFit& fit = two_steps.second;
  if (fit.exit == ExitStatus::Converged) {
    engine.out().WriteOutputLine("Normal exit from iterations. Exit status=0.");
  } else {
    engine.out().WriteOutputLine("Maximum iterations. Exit iterations with status=1.");
  }
  const TwoStepReported reported = Reported(spec, data.x, fit.common);
  const Vector& estimates = reported.estimates;

  // ;Nbt=R: the covariance of R fits to samples of groups drawn with replacement. 20 without
  // ;Nbt, none with ;Nbt=1.
  const int asked = options.simulation.bootstrap_replications.value_or(0);
  const size_t replications = asked <= 0   ? kUsualReplications
                              : asked == 1 ? 0
                                           : static_cast<size_t>(asked);
  // ;Cluster: the groups are the clusters, which the bootstrap's draws of whole groups allow for
  // already. The bivariate probit has no cluster form.
  std::vector<std::string> covariance_notes;
  bool clustered = options.covariance.cluster_switch || options.covariance.cluster.given();
  if (clustered && !spec.is_regression()) {
    ReportWarning(engine, Message::ClusterCorrectionNotSupported,
                  "Cluster correction is not supported for this model");
    clustered = false;
  }
  SymmetricMatrix iteration_covariance = fit.covariance;
  if (clustered && replications == 0 && fit.groups_used > 1) {
    const double groups = static_cast<double>(fit.groups_used);
    iteration_covariance =
        SandwichProduct(iteration_covariance, groups / (groups - 1) * fit.group_scores);
    covariance_notes.push_back("Cluster correction of VC is based on panel spec.");
  }
  const SymmetricMatrix covariance =
      replications > 0
          ? BootstrapCovariance(engine, options, spec, settings, estimates, replications)
          : DeltaCovariance(reported.jacobian, iteration_covariance);

  const GroupLayout& groups = data.sample.groups;
  const size_t skipped = static_cast<size_t>(std::ranges::count(data.estimable, false));
  const bool bivariate = spec.step == TwoStepModel::BivariateProbit;
  ModelSummary summary{.title =
                           bivariate ? "FIXED EFFECTS BivPrb Model" : "FIXED EFFECTS Select Model"};
  if (options.panel.periods.size > 0) {
    summary.notes.push_back(format::Text("('Sample is',I4,' pds and',I6,' individuals')",
                                         options.panel.periods.size, groups.size()));
  } else {
    summary.notes.push_back(
        format::Text("('Unbalanced panel has',I7,' individuals')", groups.size()));
  }
  summary.notes.push_back(format::Text("('Skipped',I5,' groups with inestimable ai')", skipped));
  summary.notes.insert(summary.notes.end(), covariance_notes.begin(), covariance_notes.end());
  if (data.groups_missing_data > 0) {
    summary.notes.push_back(
        format::Text("('Missing data: Skipped',I9,' individuals.')", data.groups_missing_data));
  }
  summary.notes.push_back(bivariate ? "Sample selected bivar.probit model"
                                    : "Sample selection (by probit) model");
  if (!bivariate) {
    summary.notes.push_back(
        format::Text("(A9,' effects model based on ',A8)",
                     spec.step == TwoStepModel::Treatment ? "Treatment" : "Selection",
                     TermName(engine.data(), spec.selection)));
  }
  summary.notes.push_back("Std. errors treat probit as known.");
  if (replications > 0) {
    summary.notes.push_back(
        format::Text("('Std. errors based on',I3,' bootstraps.')", replications));
  }
  const double unbounded = UnboundedGroupsLogLikelihood(spec, data, two_steps);
  const Fit whole{.estimates = estimates,
                  .covariance = covariance,
                  .free_count = estimates.size() + fit.groups_used,
                  .log_likelihood = fit.log_likelihood + unbounded,
                  .start_log_likelihood = fit.start_log_likelihood + unbounded,
                  .exit = fit.exit,
                  .iterations = fit.iterations};
  EstimationSample shown = data.sample;
  shown.x = data.x;
  ModelReport report = LikelihoodReport(engine, options, shown, whole, summary);
  report.short_name = bivariate ? "BProbtFE" : "SelectFE";
  report.table.layout = TableLayout(spec, data.x);
  if (!bivariate) report.scalars.s = estimates[report.table.layout.range(BlockRole::Scale).first];
  report.scalars.rho = estimates[report.table.layout.range(BlockRole::Correlation).first];
  report.scalars.others.push_back({"NGROUP", static_cast<double>(groups.size())});
  const double theta = ThetaOf(spec, data.x, fit.common);
  report.matrices.push_back({"ALPHAFE", GroupConstants(spec, data, fit, theta)});
  ReportAndStore(engine, options, report);
  ReportTwoStepEffects(engine, options, spec, data, fit, estimates, covariance);
  KeepTwoStepVariables(engine, options, spec, data, two_steps);
}

}  // namespace

void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const HeldSelectionEquation& held) {
  if (options.variables.rhs.empty() || held.regressors.empty()) {
    Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  }
  // ;Treatment: the held probit's outcome is a treatment, and y is seen everywhere.
  EstimateTwoSteps(
      engine, options,
      {.step = options.selection.treatment ? TwoStepModel::Treatment : TwoStepModel::Selected,
       .selection = held.dependent,
       .first = held.regressors});
}

void EstimateFixedEffectsTreatment(Engine& engine, const ModelOptions& options) {
  if (options.variables.rhs.empty() || options.variables.rh2.empty()) {
    Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  }
  EstimateTwoSteps(engine, options,
                   {.step = TwoStepModel::Treatment,
                    .selection = *options.selection.treatment_variable,
                    .first = options.variables.rh2});
}

void EstimateFixedEffectsBivariateProbit(Engine& engine, const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  if (lists.lhs.size() != 2 || lists.rhs.empty() || lists.rh2.empty()) {
    Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  }
  EstimateTwoSteps(engine, options,
                   {.step = TwoStepModel::BivariateProbit,
                    .selection = lists.lhs[1],
                    .first = lists.rh2,
                    .observation = options.selection.requested ? BivariateObservation::FirstIfSecond
                                                               : BivariateObservation::Both});
}

}  // namespace rorode
