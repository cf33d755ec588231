// What each family of the fixed-effects panel kinds reads beside the sample (limits, trials, the
// mean of u), the notes of its box, and where its pooled model starts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/limited/limited_forms.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/starting_regression.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_data_steps.h"

namespace rorode {
namespace {

double MeanOf(VectorView values) {
  return values.empty() ? 0.0 : Sum(values) / static_cast<double>(values.size());
}

double StandardDeviationOf(VectorView values) {
  const double mean = MeanOf(values);
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / std::max<double>(1.0, static_cast<double>(values.size()) - 1));
}

// The limit of the censored or truncated outcome, or the cells of grouped data, for the box.
std::vector<std::string> LimitLines(Engine& engine, const LimitedProblem& problem) {
  if (problem.outcome.form == LimitForm::Grouped) return DescribeLimits(engine, problem);
  const char* form = problem.outcome.form == LimitForm::Truncated ? "truncation" : "censoring";
  std::vector<std::string> lines;
  for (size_t side = 0; side < problem.limits.size(); ++side) {
    const Limit& limit = problem.limits[side];
    if (!limit.variable && std::isinf(limit.value)) continue;
    const char* which = side == 0 ? "(Lower)" : "(Upper)";
    lines.push_back(limit.variable
                        ? format::Text("(A7,1X,A10,' given by     ',A8)", which, form,
                                       engine.data().name(*limit.variable))
                        : format::Text("(A7,1X,A10,' limit is',F12.2)", which, form, limit.value));
  }
  return lines;
}

std::string_view OrderedTitle(LinkCdf link) {
  switch (link) {
    case LinkCdf::Logistic:
      return "Ordered LOGIT probability model";
    case LinkCdf::ComplementaryLogLog:
      return "Ordered WEIBULL probability model";
    case LinkCdf::Arctangent:
      return "Ordered ARCTANGENT probability model";
    case LinkCdf::Gompertz:
      return "Ordered GOMPERTZ probability model";
    default:
      return "Ordered probit (normal) model";
  }
}

EstimationSample WithConstant(const ModelOptions& options, const EstimationSample& sample) {
  EstimationSample with_constant = sample;
  if (!HasConstant(options.variables.rhs)) with_constant.x.push_back(ConstantSeries(sample.size()));
  return with_constant;
}

}  // namespace

// The tobit, truncation, linear and survival kinds and the second step of the selection model
// show the least squares regression that starts them, with the constant that the panel model
// leaves out, under this title.
constexpr std::string_view kLeastSquaresStartTitle = "OLS Starting values for fixed effects model";

LeastSquaresFit ShowLeastSquaresStart(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample) {
  return FitStartingRegression(engine, options, sample, std::string(kLeastSquaresStartTitle));
}

LeastSquaresStart StartFrom(const LeastSquaresFit& fit, VectorView y, bool scaled) {
  LeastSquaresStart start;
  if (!fit.has_coefficients() || !fit.constant) {
    start.s = std::max(StandardDeviationOf(y), 1e-3);
    start.constant = MeanOf(y) / (scaled ? start.s : 1.0);
    return start;
  }
  start.s = std::max(std::sqrt(fit.variance), 1e-3);
  const double divisor = scaled ? start.s : 1.0;
  for (size_t j = 0; j < fit.coefficients.size(); ++j) {
    if (j == *fit.constant) {
      start.constant = fit.coefficients[j] / divisor;
    } else {
      start.slopes.push_back(fit.coefficients[j] / divisor);
    }
  }
  return start;
}

namespace {

// The size distributions start from the mean of y, or from the share of successes.
void StartSizeDistribution(Engine& engine, const ModelOptions& options,
                           const EstimationSample& full, PanelData& data) {
  const PanelKind& kind = data.kind;
  const Series& y = full.y();
  const double mean = MeanOf(y.values());
  switch (kind.size_family) {
    case SizeFamily::Gamma:
      data.start_ancillaries = {1.0};
      data.start_constant = -std::log(mean);
      break;
    case SizeFamily::Weibull:
      data.start_ancillaries = {0.0};  // ln P
      data.start_constant = -std::log(mean);
      break;
    case SizeFamily::Rayleigh: {
      double squares = 0;
      for (const double v : y) squares += v * v;
      data.start_constant = -std::log(squares / static_cast<double>(y.size()) / 2);
      break;
    }
    case SizeFamily::Geometric:
    case SizeFamily::ExponentialMean:
      data.start_constant = std::log(std::max(mean, 1e-3));
      break;
    case SizeFamily::InverseGaussian: {
      // The mean is P / lambda and the variance P / lambda^3.
      const double deviation = std::max(StandardDeviationOf(y.values()), 1e-3);
      const double scale = std::sqrt(mean * mean * mean) / deviation;
      data.start_ancillaries = {scale};
      data.start_constant = std::log(scale / mean);
      break;
    }
    case SizeFamily::Power:
      break;
    case SizeFamily::Binomial: {
      data.trials = BinomialTrials(engine, options, full);
      double share = 0;
      for (size_t i = 0; i < y.size(); ++i) share += y[i] / data.trials[i];
      share = std::clamp(share / static_cast<double>(y.size()), 0.01, 0.99);
      data.start_constant = std::log(share / (1 - share));
      break;
    }
    default:
      data.start_constant = -std::log(mean);
  }
}

// The frontier's sign, its mean of u or variance of u, and its start.
void SetUpFrontier(Engine& engine, const ModelOptions& options, const EstimationSample& full,
                   PanelData& data) {
  const PanelKind& kind = data.kind;
  const Series& y = full.y();
  data.sign = options.frontier->cost ? -1.0 : 1.0;
  const double s = std::max(StandardDeviationOf(y.values()), 1e-3);
  // Half normal: lambda and sigma; exponential: theta(u) and sigma(v); truncated normal: the
  // mean's coefficients, lambda and 1 / sigma.
  data.start_ancillaries = kind.exponential ? Vector{1 / (0.5 * s), 0.5 * s} : Vector{1.0, s};
  if (kind.truncated) {
    for (size_t j = 0; j < options.variables.rh2.size(); ++j) {
      if (!options.variables.rh2[j].is_one()) data.mean.push_back(full.z[j]);
    }
    if (data.mean.empty() && !kind.constant_in_mean) {
      Fail(engine, Message::PanelBadFrontierMean,
           "FEM truncated frontier needs ;Rh2 with variables but ONE.");
    }
    data.start_ancillaries = Vector(data.mean.size(), 0.0);
    data.start_ancillaries.push_back(1.0);
    data.start_ancillaries.push_back(1 / s);
  }
  data.start_constant = MeanOf(y.values()) + data.sign * 0.5 * s;
  if (kind.heteroscedastic) {
    // Least squares, its constant moved by E[u] with half the variance in u: b, then ln sv^2;
    // the constants start at ln su^2.
    const LeastSquaresFit ols = TryLeastSquares(full);
    if (ols.coefficients.size() != full.x.size()) {
      Fail(engine, Message::PanelStartFailed,
           "Unsuccessful initial estimation to get start values.", ExitStatus::BadStartValues);
    }
    const double half = 0.5 * std::max(ols.variance, 1e-6);
    data.start_ancillaries = ols.coefficients;
    for (size_t j = 0; j < full.x.size(); ++j) {
      if (options.variables.rhs[j].is_one()) {
        data.start_ancillaries[j] += data.sign * std::sqrt(2 / std::numbers::pi * half);
      }
    }
    data.start_ancillaries.push_back(std::log(half));
    data.start_constant = std::log(half);
  }
}

}  // namespace

namespace panel_steps {

void SetUpFamily(Engine& engine, const ModelOptions& options, EstimationSample& full,
                 PanelData& data) {
  const PanelKind& kind = data.kind;
  const Series& y = full.y();
  switch (kind.family) {
    case PanelFamily::Binary: {
      data.proportions = std::ranges::any_of(y, [](double v) { return v > 0 && v < 1; });
      const double mean = std::clamp(MeanOf(y.values()), 0.01, 0.99);
      data.start_constant = kind.link == LinkCdf::Normal ? 0.0 : std::log(mean / (1 - mean));
      if (data.proportions) data.notes.push_back("Model fit with fractional response data");
      break;
    }
    case PanelFamily::Count: {
      CheckExposurePositive(engine, options, full);
      data.start_constant = std::log(std::max(MeanOf(y.values()), 1e-3));
      if (kind.negative_binomial) data.start_ancillaries = {5.0};
      if (kind.endogenous_stratification) {
        // Each count is at least the one of the visit that sampled it.
        for (size_t i = 0; i < y.size(); ++i) {
          if (y[i] < 1) {
            Fail(engine, Message::PanelBadOutcome,
                 format::Text("('Obs.',I6,'=0. Invalid for truncation model.')", i + 1));
          }
        }
        data.start_ancillaries = {0.5};  // alpha
      }
      break;
    }
    case PanelFamily::Limited: {
      // Grouped data start from their pooled model, which is fitted quietly.
      const bool grouped = options.code == ModelCode::Grouped;
      const LimitedProblem problem = [&] {
        const auto quiet = engine.out().Silence(grouped);
        return SetUpLimitedProblem(engine, options, WithConstant(options, full),
                                   grouped ? "" : kLeastSquaresStartTitle);
      }();
      full = problem.sample;
      full.x.resize(full.x.size() - (HasConstant(options.variables.rhs) ? 0 : 1));
      data.limited = problem.outcome;
      data.limits = problem.limits;
      const LeastSquaresStart start = StartFrom(problem.least_squares, full.y().values(), true);
      data.start_slopes = start.slopes;
      data.start_constant = start.constant;
      data.start_ancillaries = {1 / start.s};
      for (std::string& line : LimitLines(engine, problem)) data.notes.push_back(line);
      break;
    }
    case PanelFamily::Ordered: {
      data.outcome_count = RequireOrderedOutcome(engine, y);
      for (size_t j = 1; j + 1 < data.outcome_count; ++j) {
        data.start_ancillaries.push_back(static_cast<double>(j));
      }
      data.notes.push_back(std::string(OrderedTitle(kind.link)));
      data.notes.push_back(
          format::Text("('LHS variable = values 0,1,...,',I2)", data.outcome_count - 1));
      break;
    }
    case PanelFamily::Linear: {
      const LeastSquaresStart start = StartFrom(
          ShowLeastSquaresStart(engine, options, WithConstant(options, full)), y.values(), true);
      data.limited = LimitedOutcome{.y = y, .lower = -kNoLimit, .upper = kNoLimit};
      data.start_slopes = start.slopes;
      data.start_constant = start.constant;
      data.start_ancillaries = {1 / start.s};
      break;
    }
    case PanelFamily::Survival: {
      // y is the logarithm of the duration; the location-scale forms start from b / s and 1 / s,
      // the exponential from b and its sigma of 1.
      const LeastSquaresStart start =
          StartFrom(ShowLeastSquaresStart(engine, options, WithConstant(options, full)), y.values(),
                    kind.location_scale_survival());
      data.start_slopes = start.slopes;
      data.start_constant = start.constant;
      const double s = kind.exponential_survival() ? 1.0 : start.s;
      data.start_ancillaries = {kind.location_scale_survival() ? 1 / s : s};
      break;
    }
    case PanelFamily::Loglinear: {
      StartSizeDistribution(engine, options, full, data);
      break;
    }
    case PanelFamily::Frontier:
      SetUpFrontier(engine, options, full, data);
      break;
  }
}

}  // namespace panel_steps
}  // namespace rorode
