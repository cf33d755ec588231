// The sample selection model with fixed effects, in two steps: a probit of the selection with a
// constant for every group, then y = x'b + a + e where d = 1, with e correlated with the probit's
// error, and the probit's index, its constants included, held at the first step's values. The
// standard errors of the second step treat the probit as known.

#include "panel_mixtures/fixed_effects/selection_panel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "criteria/dual.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/limited/normal_terms.h"
#include "likelihoods/selection/selection_densities.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/random/generator.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"

namespace rorode {
namespace {

constexpr size_t kUsualReplications = 20;
constexpr size_t kMostAttempts = 10;

// Where a group's selection never varies its probit constant runs off to infinity; the index is
// then held here, far enough that Phi is 0 or 1.
constexpr double kUnboundedIndex = 40;

// ln of the density of y and of d = 1 given the selection index a, in theta = 1 / sigma and an
// unbounded r with rho = r / sqrt(1 + r^2), in which the search needs no bounds:
// ln theta + ln phi(e) + ln Phi(a sqrt(1 + r^2) + r e), e = theta y - x'b theta - constant.
// The parameters are b theta, theta and r. An observation that is not selected adds nothing.
class HeldProbitSelectionDensity : public Density {
 public:
  HeldProbitSelectionDensity(Series y, SeriesList x, Series selected, Vector index)
      : Density({std::move(x), LinearIndex::Scalar(), LinearIndex::Scalar()}),
        y_(std::move(y)),
        selected_(std::move(selected)),
        index_(std::move(index)) {}

  bool has_hessian() const override { return true; }

  double LogDensity(DensityPoint& at) const override {
    const size_t i = at.observation();
    const bool seen = selected_[i] >= 0.5;
    const double y = seen ? y_[i] : 0;
    const double a = index_[i];
    return Differentiate<3>(at, [&](auto z, auto theta, auto r) {
      using D = decltype(z);
      if (!seen) return D(0) * z;
      const D e = theta * y - z;
      return Log(theta) + LogStandardNormalDensity(e) + LogNormalCdf(a * Sqrt(1 + r * r) + r * e);
    });
  }

 private:
  Series y_;
  Series selected_;
  Vector index_;
};

// The slopes without the constant, which the group constants take the place of.
SeriesList Slopes(const TermList& terms, const SeriesList& x) {
  SeriesList slopes;
  for (size_t k = 0; k < x.size(); ++k) {
    if (!terms[k].is_one()) slopes.push_back(x[k]);
  }
  return slopes;
}

GroupConstantsSettings QuietSettings(Engine& engine, const ModelOptions& options) {
  const EstimationSettings asked = FitRequest::From(options).settings;
  const auto positive = [](double tolerance) { return tolerance > 0 ? tolerance : 1e-9; };
  GroupConstantsSettings settings{
      .maximum_iterations = std::max<size_t>(asked.maximum_iterations, 1),
      .gradient_tolerance = positive(asked.gradient_tolerance),
      .function_tolerance = positive(asked.function_tolerance),
      .parameter_tolerance = positive(asked.parameter_tolerance)};
  settings.stop_requested = [&engine] { return engine.run().stop_requested.load(); };
  return settings;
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

// Whether the values of a group vary: else its constant cannot be estimated.
std::vector<bool> VaryingGroups(const GroupLayout& groups, const Series& d) {
  std::vector<bool> varying(groups.size(), false);
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    for (size_t i = rows.begin + 1; i < rows.end; ++i) {
      if (std::abs(d[i] - d[i - 1]) > 0.1) varying[g] = true;
    }
  }
  return varying;
}

struct TwoStepData {
  const Series& y;
  const Series& d;
  const SeriesList& x;
  const SeriesList& w;
  const GroupLayout& groups;
  const std::vector<bool>& varying;   // groups whose selection varies
  const std::vector<bool>& selected;  // groups with an observation selected
  VectorView weights;                 // of the observations, by ;Wts; empty for none
  double mean = 0;                    // of the selected y
  double s = 1;                       // their standard deviation
};

struct TwoStepFit {
  GroupConstantsFit probit;
  GroupConstantsFit selection;
};

bool Usable(const GroupConstantsFit& fit) {
  return (fit.exit == ExitStatus::Converged || fit.exit == ExitStatus::IterationLimit) &&
         fit.covariance.order() == fit.common.size();
}

// Both steps, with these weights of the observations: those of the sample as it is, or those of a
// sample of its groups drawn again. Nothing where a step of a drawn sample cannot be fitted.
std::optional<TwoStepFit> FitTwoSteps(const TwoStepData& data, VectorView weights, bool drawn,
                                      const GroupConstantsSettings& settings) {
  const GroupLayout& groups = data.groups;
  const BinaryDensity probit(data.d, data.w, LinkCdf::Normal);
  const GroupConstantsProblem first{probit, groups, data.varying, weights};
  TwoStepFit fit{
      FitGroupConstants(first, Vector(data.w.size(), 0.0), Vector(groups.size(), 0.0), settings),
      {}};
  if (!Usable(fit.probit) && !drawn) return fit;
  if (!Usable(fit.probit)) return std::nullopt;
  Vector index(data.d.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    for (size_t i = rows.begin; i < rows.end; ++i) {
      if (!data.varying[g]) {
        index[i] = data.d[rows.begin] >= 0.5 ? kUnboundedIndex : -kUnboundedIndex;
        continue;
      }
      double value = fit.probit.constants[g];
      for (size_t j = 0; j < data.w.size(); ++j) value += fit.probit.common[j] * data.w[j][i];
      index[i] = value;
    }
  }
  const size_t k = data.x.size();
  const HeldProbitSelectionDensity density(data.y, data.x, data.d, std::move(index));
  const GroupConstantsProblem second{density, groups, data.selected, weights};
  GroupConstantsSettings positive_theta = settings;
  positive_theta.acceptable = [k](VectorView b) { return b[k] > 0; };
  Vector start(k + 2, 0.0);
  start[k] = 1 / data.s;
  fit.selection =
      FitGroupConstants(second, start, Vector(groups.size(), data.mean / data.s), positive_theta);
  if (!Usable(fit.selection) && drawn) return std::nullopt;
  return fit;
}

// (b theta, theta, r) to (b, sigma, rho).
Vector Reported(VectorView common) {
  const size_t k = common.size() - 2;
  const double theta = common[k], r = common[k + 1];
  Vector b(k + 2);
  for (size_t j = 0; j < k; ++j) b[j] = common[j] / theta;
  b[k] = 1 / theta;
  b[k + 1] = r / std::sqrt(1 + r * r);
  return b;
}

}  // namespace

void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const HeldSelectionEquation& held) {
  if (options.variables.rhs.empty() || held.regressors.empty()) {
    Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  }
  EstimationSample gathered = GatherSample(engine, options);
  gathered.lhs.push_back(GatherSeries(engine, gathered, held.dependent));
  gathered.z = GatherSeries(engine, gathered, held.regressors);
  // The outcome and its regressors need only be there where the selection is 1.
  SeriesList probit_variables = gathered.z;
  probit_variables.push_back(gathered.lhs.back());
  SeriesList all_variables = Joined(Joined(gathered.lhs, gathered.x), gathered.z);
  const Series& selection = gathered.lhs.back();
  const MissingValue missing = engine.data().missing();
  const EstimationSample sample =
      WithoutMissingIn(engine, gathered, [&](size_t i) -> const SeriesList& {
        const bool seen = !missing.Matches(selection[i]) && selection[i] >= 0.5;
        return seen ? all_variables : probit_variables;
      });
  CheckPanel(engine, options, sample);
  const Series& y = sample.lhs.front();
  const Series& d = sample.lhs.back();
  const SeriesList x = Slopes(options.variables.rhs, sample.x);
  const SeriesList w = Slopes(held.regressors, sample.z);
  if (x.empty() || w.empty())
    Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  if (!CheckFixedEffectsData(engine, x, sample.groups).empty() ||
      !CheckFixedEffectsData(engine, w, sample.groups).empty()) {
    Fail(engine, Message::PanelTimeInvariantVariable,
         "Cannot fit FEM with time invariant variables.");
  }
  const GroupLayout& groups = sample.groups;
  const size_t n = sample.size();
  const GroupConstantsSettings settings = QuietSettings(engine, options);

  const std::vector<bool> varying = VaryingGroups(groups, d);
  std::vector<bool> selected_groups(groups.size(), false);
  size_t selected = 0;
  double sum = 0, sum_of_squares = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    for (size_t i = rows.begin; i < rows.end; ++i) {
      if (d[i] < 0.5) continue;
      selected_groups[g] = true;
      ++selected;
      sum += y[i];
      sum_of_squares += y[i] * y[i];
    }
  }
  if (selected < 2)
    Fail(engine, Message::PanelSelectionSetup, "Check setup for fixed effect SELECT model.");
  const double mean = sum / static_cast<double>(selected);
  const double s = std::max(
      std::sqrt(std::max(sum_of_squares / static_cast<double>(selected) - mean * mean, 0.0)), 1e-3);
  const TwoStepData steps{y,    d, x, w, groups, varying, selected_groups, sample.weights.values(),
                          mean, s};

  const std::optional<TwoStepFit> full = FitTwoSteps(steps, steps.weights, false, settings);
  RequireConverged(engine, full->probit);
  RequireConverged(engine, full->selection);
  const GroupConstantsFit& probit_fit = full->probit;
  const GroupConstantsFit& fit = full->selection;
  if (fit.exit == ExitStatus::Converged) {
    engine.out().WriteOutputLine("Normal exit from iterations. Exit status=0.");
  } else {
    engine.out().WriteOutputLine("Maximum iterations. Exit iterations with status=1.");
  }
  // (b theta, theta, r) to (b, sigma, rho), by the delta method.
  const size_t k = x.size();
  const double theta = fit.common[k];
  const double r = fit.common[k + 1];
  const Vector estimates = Reported(fit.common);
  Matrix jacobian(k + 2, k + 2);
  for (size_t j = 0; j < k; ++j) {
    jacobian(j, j) = 1 / theta;
    jacobian(j, k) = -fit.common[j] / (theta * theta);
  }
  jacobian(k, k) = -1 / (theta * theta);
  jacobian(k + 1, k + 1) = std::pow(1 + r * r, -1.5);
  SymmetricMatrix covariance = DeltaCovariance(jacobian, fit.covariance);

  // ;Nbt=R: the covariance of R fits to samples of groups drawn with replacement, about the fit
  // to the whole sample. 20 without ;Nbt, none with ;Nbt=1.
  const int asked = options.simulation.bootstrap_replications.value_or(0);
  const size_t replications = asked <= 0   ? kUsualReplications
                              : asked == 1 ? 0
                                           : static_cast<size_t>(asked);
  std::vector<std::string> bootstrap_notes;
  if (replications > 0) {
    RandomGenerator& random = engine.table<RandomGenerator>();
    SymmetricMatrix spread(k + 2);
    Vector weights(n);
    const double group_count = static_cast<double>(groups.size());
    for (size_t r = 1; r <= replications; ++r) {
      std::optional<TwoStepFit> replicate;
      for (size_t attempt = 1; attempt <= kMostAttempts && !replicate; ++attempt) {
        std::ranges::fill(weights, 0.0);
        for (size_t draw = 0; draw < groups.size(); ++draw) {
          const auto g =
              std::min(static_cast<size_t>(group_count * random.DrawUniform()), groups.size() - 1);
          for (size_t i = groups[g].begin; i < groups[g].end; ++i) weights[i] += sample.weight(i);
        }
        replicate = FitTwoSteps(steps, weights, true, settings);
        if (!replicate) {
          engine.out().Line("('Bootstrap rep.',I3,', attempt',I3,' failed. Continuing.')", r,
                            attempt);
        }
      }
      if (!replicate) {
        engine.out().WriteOutputLine("10 tries, unable to complete bootstrap estimation");
        Fail(engine, Message::CovarianceSingular,
             "Cannot invert Hessian at current values. Exit status=2.",
             ExitStatus::SingularCovariance);
      }
      const Vector b_r = Reported(replicate->selection.common);
      const Vector b_1 = Reported(fit.common);
      for (size_t i = 0; i < k + 2; ++i) {
        for (size_t j = 0; j <= i; ++j) spread(i, j) += (b_r[i] - b_1[i]) * (b_r[j] - b_1[j]);
      }
      engine.out().Line("('Completed',I3,' bootstrap replications of',I3,'.')", r + 1,
                        replications + 1);
    }
    // Over the R + 1 passes, the whole sample's among them.
    covariance = (1 / static_cast<double>(replications + 1)) * spread;
    bootstrap_notes.push_back(
        format::Text("('Std. errors based on',I3,' bootstraps.')", replications));
  }

  const size_t skipped = static_cast<size_t>(std::ranges::count(selected_groups, false));
  ModelSummary summary{.title = "FIXED EFFECTS Select Model"};
  if (options.panel.periods.size > 0) {
    summary.notes.push_back(format::Text("('Sample is',I4,' pds and',I6,' individuals')",
                                         options.panel.periods.size, groups.size()));
  } else {
    summary.notes.push_back(
        format::Text("('Unbalanced panel has',I7,' individuals')", groups.size()));
  }
  summary.notes.push_back(format::Text("('Skipped',I5,' groups with inestimable ai')", skipped));
  summary.notes.push_back("Sample selection (by probit) model");
  summary.notes.push_back(format::Text("(A9,' effects model based on ',A8)", "Selection",
                                       TermName(engine.data(), held.dependent)));
  summary.notes.push_back("Std. errors treat probit as known.");
  summary.notes.insert(summary.notes.end(), bootstrap_notes.begin(), bootstrap_notes.end());
  const Fit whole{.estimates = estimates,
                  .covariance = covariance,
                  .free_count = estimates.size() + fit.groups_used,
                  .log_likelihood = fit.log_likelihood,
                  .start_log_likelihood = fit.start_log_likelihood,
                  .exit = fit.exit,
                  .iterations = fit.iterations};
  EstimationSample shown = sample;
  shown.x = x;
  ModelReport report = LikelihoodReport(engine, options, shown, whole, summary);
  report.short_name = "SelectFE";
  report.table.layout = {{Coefficients("Selected regression parameters", x, "B", BlockRole::Index),
                          {"Regression standard deviation", {{"Sigma"}}, BlockRole::Scale},
                          {"Correlation coefficient", {{"Rho"}}, BlockRole::Correlation}}};
  report.scalars.kreg = k;
  report.scalars.s = estimates[k];
  report.scalars.rho = estimates[k + 1];
  report.scalars.others.push_back({"NGROUP", static_cast<double>(groups.size())});
  Matrix constants(groups.size(), 1);
  for (size_t g = 0; g < groups.size(); ++g) {
    constants(g, 0) = selected_groups[g] ? fit.constants[g] / theta : 0.0;
  }
  report.matrices.push_back({"ALPHAFE", constants});
  // The first step's slopes, which the second holds.
  Matrix probit_slopes(w.size(), 1);
  for (size_t j = 0; j < w.size(); ++j) probit_slopes(j, 0) = probit_fit.common[j];
  report.matrices.push_back({"BPROBIT", probit_slopes});
  ReportAndStore(engine, options, report);
}

}  // namespace rorode
