// The model at the mean constant: the partial effects and the predictions of a fixed-effects model.

#include "panel_mixtures/fixed_effects/panel_effects.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choice/binary/binary_model.h"
#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/loglinear_steps.h"
#include "count_survival/limited/limited_model.h"
#include "criteria/index_prediction.h"
#include "estimation/gather_sample.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/limited/limited_densities.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_report.h"

namespace rorode {
namespace {

// The model at the mean constant, times `scale`, which goes after the slopes of `estimates`, or
// after the mean's coefficients where the constants are in the mean of u: the parameters of
// `make_mean`'s prediction with their covariance.
template <class MakeMeanOver>
MeanConstantModel AtMeanConstant(const PanelData& data, const GroupConstantsFit& fit,
                                 MakeMeanOver make_mean, Vector estimates,
                                 const SymmetricMatrix& covariance, double scale) {
  double sum = 0;
  double count = 0;
  for (size_t g = 0; g < data.estimable.size(); ++g) {
    if (data.estimable[g]) sum += fit.constants[g], ++count;
  }
  MeanConstantModel model{data.sample};
  const bool in_mean = data.kind.constant_in_mean;
  if (!in_mean) model.sample.x.push_back(ConstantSeries(data.sample.size()));
  model.mean = make_mean(model.sample.x);
  const size_t k = data.sample.x.size() + (in_mean ? data.mean.size() : 0);
  model.index_constant = in_mean ? data.frontier_constant : std::optional<size_t>(k);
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

// E[t] of ln t = x'b + sigma w: exp(x'b) E[exp(sigma w)], which the loglogistic has only for
// sigma < 1; the exponential's sigma is 1, and not a parameter.
IndexPrediction ExpectedDuration(SurvivalForm form, const SeriesList& x) {
  if (form == SurvivalForm::Exponential) {
    return {{LinearIndex(x)},
            [](DensityPoint& at) { return Differentiate<1>(at, [](auto xb) { return Exp(xb); }); }};
  }
  return {{LinearIndex(x), LinearIndex::Scalar()}, [form](DensityPoint& at) {
            return Differentiate<2>(at, [form](auto xb, auto sigma) {
              switch (form) {
                case SurvivalForm::Lognormal:
                  return Exp(xb + Square(sigma) / 2);
                case SurvivalForm::Loglogistic:
                  return Exp(xb + LogGamma(1 + sigma) + LogGamma(1 - sigma));
                default:  // the Weibull, whose exp(w) is a unit exponential
                  return Exp(xb + LogGamma(1 + sigma));
              }
            });
          }};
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

// The pooled model of the kind whose record describes the binary, count, ordered, loglinear or
// frontier model: false for the forms that none describes (the counts of the general density, the
// inverse Gaussian and binomial regressions, and the frontiers with u's mean or variance of each
// firm).
bool DescribeAsPooled(const ModelOptions& options, const PanelData& data, ModelRecord& record) {
  const PanelKind& kind = data.kind;
  switch (kind.family) {
    case PanelFamily::Binary:
      record.kind = StoredKindOf(kind.link);
      break;
    case PanelFamily::Count:
      if (kind.general_count || kind.endogenous_stratification || data.count_model) {
        return false;
      }
      // The mean exp(x'b) of the Poisson model and of the negative binomial, whose alpha is not
      // kept.
      record.kind = PredictionKind::LoglinearCount;
      if (options.count->exposure) record.exposure = Term(*options.count->exposure);
      break;
    case PanelFamily::Ordered: {
      if (OrderedLinkOf(options).cdf != kind.link) return false;
      record.kind = OrderedLinkOf(options).stored_kind;
      record.highest_outcome = data.outcome_count - 1;
      break;
    }
    case PanelFamily::Loglinear:
      if (kind.size_family == SizeFamily::InverseGaussian ||
          kind.size_family == SizeFamily::Binomial) {
        return false;
      }
      record.kind = loglinear::KindOf(kind.size_family);
      break;
    case PanelFamily::Frontier:
      if (kind.truncated || kind.heteroscedastic) return false;
      record.kind = kind.exponential ? PredictionKind::ExponentialFrontier
                                     : PredictionKind::HalfNormalFrontier;
      record.is_cost_frontier = data.sign < 0;
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

MeanConstantModel WithMeanConstant(const PanelData& data, const GroupConstantsFit& fit,
                                   const SymmetricMatrix& covariance) {
  const auto make_mean = [&](const SeriesList& x) {
    if (!data.kind.constant_in_mean) return MeanOf(MakeDensity(data, x));
    PanelData with_constant = data;
    with_constant.mean.push_back(ConstantSeries(data.sample.size()));
    return MeanOf(MakeDensity(with_constant, x));
  };
  return AtMeanConstant(data, fit, make_mean, fit.common, covariance, 1);
}

// The model whose mean the partial effects take, in the parameters that the table reports: b and
// sigma of the censored, truncated and linear models (the last with the covariance of its
// table), the Poisson mean of the negative binomial.
MeanConstantModel EffectsModelOf(const PanelData& data, const GroupConstantsFit& fit,
                                 const SymmetricMatrix& covariance, const Reported& reported,
                                 const Reported& shown) {
  const size_t k = data.sample.x.size();
  const PanelFamily family = data.kind.family;
  if (data.kind.grouped) {
    // The slopes' block, apart from sigma.
    return AtMeanConstant(
        data, fit, [](const SeriesList& x) { return LinearIndexPrediction(x); },
        Vector(reported.estimates.begin(),
               reported.estimates.begin() + static_cast<std::ptrdiff_t>(k)),
        SubMatrix(reported.covariance, 0, k), reported.constant_scale);
  }
  if (family == PanelFamily::Limited || family == PanelFamily::Linear) {
    SymmetricMatrix v = reported.covariance;
    if (family == PanelFamily::Linear) {
      v = SymmetricMatrix(k + 1);
      SetBlock(v, 0, shown.covariance);
    }
    return AtMeanConstant(
        data, fit,
        [&](const SeriesList& x) {
          return MeanOf(std::make_shared<const LimitedDensity>(*data.limited, x));
        },
        reported.estimates, v, reported.constant_scale);
  }
  if (data.kind.negative_binomial && !data.count_model) {
    return AtMeanConstant(
        data, fit,
        [&](const SeriesList& x) {
          return MeanOf(
              std::make_shared<const PoissonDensity>(data.sample.y(), x, data.log_exposure));
        },
        Vector(fit.common.begin(), fit.common.begin() + static_cast<std::ptrdiff_t>(k)),
        SubMatrix(covariance, 0, k), 1);
  }
  if (family == PanelFamily::Survival) {
    const SurvivalForm form = data.kind.survival_form;
    MeanConstantModel model = AtMeanConstant(
        data, fit, [form](const SeriesList& x) { return ExpectedDuration(form, x); },
        reported.estimates, reported.covariance, reported.constant_scale);
    // A loglogistic duration whose sigma is 1 or more has no mean.
    model.has_mean = form != SurvivalForm::Loglogistic ||
                     PanelLayout(data).range(BlockRole::Scale).of(reported.estimates)[0] < 1;
    return model;
  }
  return WithMeanConstant(data, fit, covariance);
}

std::optional<FittedModel> MeanConstantFittedModel(const ModelOptions& options,
                                                   const PanelData& data,
                                                   const MeanConstantModel& model) {
  // A frontier's row is inefficient given its own firm's constant, which the mean's is not.
  if (data.period_effects > 0 || data.kind.family == PanelFamily::Frontier) return std::nullopt;
  TermList index = WithoutConstant(options.variables.rhs);
  index.push_back(Term(VariableId::One));
  FittedModel fitted{.parameters = model.fit.estimates,
                     .covariance = model.fit.covariance,
                     .record = {.index = index, .outcome = options.variables.lhs.front()}};
  ModelRecord& record = fitted.record;
  if (!DescribeAsPooled(options, data, record)) return std::nullopt;
  if (data.kind.family == PanelFamily::Binary) {
    fitted.predictions = BinaryChoicePredictions(record, model.sample.x);
  }
  if (data.kind.family == PanelFamily::Count) {
    fitted.parameters.resize(index.size());
    fitted.covariance = SubMatrix(model.fit.covariance, 0, index.size());
  }
  fitted.layout = Leading({Coefficients(kIndexHeading, model.sample.x, "B", BlockRole::Index)},
                          fitted.parameters.size());
  return fitted;
}

std::optional<FittedModel> OwnConstantsFittedModel(Engine& engine, const ModelOptions& options,
                                                   const PanelData& data, VectorView constants,
                                                   const GroupConstantsFit& fit,
                                                   const SymmetricMatrix& fit_covariance,
                                                   const Reported& reported,
                                                   const Reported& shown) {
  const PanelKind& kind = data.kind;
  if (constants.size() != data.sample.groups.size()) return std::nullopt;
  const ParameterLayout layout = PanelLayout(data);
  const ParameterRange slopes = layout.range(BlockRole::Index);
  const ParameterRange periods =
      layout.find(BlockRole::Effects).value_or(ParameterRange{slopes.end(), 0});
  const size_t k = periods.end();
  TermList index = WithoutConstant(options.variables.rhs);
  index.push_back(Term(VariableId::One));
  FittedModel fitted{.record = {.index = index, .outcome = options.variables.lhs.front()}};
  ModelRecord& record = fitted.record;
  if (data.period_effects > 0 && options.panel.period_variable) {
    record.period_variable = Term(*options.panel.period_variable);
  }
  // The estimates and their covariance after the slopes, which ONE's held 1 is put before.
  Vector estimates = reported.estimates;
  SymmetricMatrix covariance = reported.covariance;
  switch (kind.family) {
    case PanelFamily::Limited:
      if (kind.grouped || !data.limited || data.limits.size() != 2) return std::nullopt;
      record.kind = data.limited->form == LimitForm::Censored ? PredictionKind::Tobit
                                                              : PredictionKind::TruncatedRegression;
      record.lower_limit = StoredLimitOf(data.limits.front());
      record.upper_limit = StoredLimitOf(data.limits.back());
      break;
    case PanelFamily::Linear:
      record.kind = PredictionKind::Linear;
      estimates.resize(k);
      covariance = shown.covariance;
      break;
    case PanelFamily::Survival: {
      // The kinds of the pooled model: 270 and the form's code.
      const auto form = static_cast<double>(kind.survival_form);
      record.kind = static_cast<PredictionKind>(270 + static_cast<int>(kind.survival_form));
      // An exponential duration's sigma is 1, held.
      const bool exponential = kind.exponential_survival();
      const double sigma = exponential ? 1 : estimates[layout.range(BlockRole::Scale).first];
      if (exponential) {
        estimates.push_back(sigma);
        covariance = BlockDiagonal(covariance, SymmetricMatrix(1));
      }
      record.ancillary = {1 / sigma, form};
      break;
    }
    default:
      // In the parameters of the fit, as the model at the mean constant has them.
      if (!DescribeAsPooled(options, data, record)) return std::nullopt;
      estimates = fit.common;
      covariance = fit_covariance;
      if (kind.family == PanelFamily::Count) {
        estimates.resize(k);
        covariance = SubMatrix(fit_covariance, 0, k);
      }
  }
  if (covariance.order() != estimates.size() || estimates.size() < k) return std::nullopt;
  // The effects of the periods go to the record, held as the constants are, and ONE's held 1
  // stands in their place.
  const VectorView period_effects = periods.of(estimates);
  record.period_effects.assign(period_effects.begin(), period_effects.end());
  std::vector<size_t> kept;
  for (size_t i = 0; i < estimates.size(); ++i) {
    if (i < periods.first || i >= periods.end()) kept.push_back(i);
  }
  const size_t n = kept.size() + 1;
  const size_t one = slopes.end();
  const auto from = [&](size_t i) { return kept[i < one ? i : i - 1]; };
  fitted.parameters = Vector(n);
  fitted.covariance = SymmetricMatrix(n);
  for (size_t i = 0; i < n; ++i) {
    fitted.parameters[i] = i == one ? 1.0 : estimates[from(i)];
    for (size_t j = 0; j <= i; ++j) {
      if (i != one && j != one) fitted.covariance(i, j) = covariance(from(i), from(j));
    }
  }
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    record.group_sizes.push_back(data.sample.groups[g].size());
    record.group_constants.push_back(constants[g]);
  }
  const PredictionRecipe recipe = engine.table<PredictionRecipes>().Find(record.kind);
  const std::optional<SeriesList> inputs =
      WithGroupConstants(record, GatherSeries(engine, data.sample, record.inputs()));
  if (!recipe || !inputs) return std::nullopt;
  fitted.predictions = recipe(record, *inputs);
  const auto slope_block =
      std::ranges::find(layout.blocks, BlockRole::Index, &ParameterBlock::role);
  fitted.layout = Leading({{kIndexHeading, slope_block->parameters, BlockRole::Index}},
                          fitted.parameters.size());
  return fitted;
}

// ;Margin: the effects on E[y] at the means of the regressors and the mean constant.
void DescribeEffectsAtMeans(EffectsReport& report, double mean, double scale) {
  report.description = {"Partial derivatives of E[y] = F[*]   with",
                        "respect to the vector of characteristics.",
                        "They are computed at the means of the Xs.",
                        format::Text("('Estimated E[y|means,mean alphai]=',F8.3)", mean),
                        format::Text("('Estimated scale factor for dE/dx=',F8.3)", scale)};
  report.at_means.clear();
}

void ReportEffectsAtMeans(Engine& engine, const ModelOptions& options, const PanelData& data,
                          const MeanConstantModel& model) {
  if (!WantsPartialEffects(engine, options)) return;
  if (data.kind.family == PanelFamily::Ordered) {
    return ReportOrderedMarginalEffects(engine, options, model.sample, data.kind.link, model.fit);
  }
  // The effects on E[y] of a frontier whose variance of u is that of each firm are not computed.
  if (data.kind.heteroscedastic) return WarnNotApplied(engine, ";Margin");
  const IndexPrediction& mean = model.mean;
  if (!model.has_mean) return WarnNotApplied(engine, ";Margin");
  const Vector means = model.sample.Means(mean.variables());
  const Vector& b = model.fit.estimates;
  // dE[y] / d(x'b); a frontier's E[y] moves with x'b one for one.
  double scale = 1;
  if (model.index_constant) {
    constexpr double kStep = 1e-5;
    Vector up = b, down = b;
    up[*model.index_constant] += kStep;
    down[*model.index_constant] -= kStep;
    scale = (mean.AtPoint(up, means) - mean.AtPoint(down, means)) / (2 * kStep);
  }
  EffectsReport report{.model_name = std::string(data.kind.name)};
  DescribeEffectsAtMeans(report, mean.AtPoint(b, means), scale);
  report.marks_dummies = data.kind.family == PanelFamily::Binary;
  ReportPartialEffects(engine, options, model.sample, mean, model.fit, report);
}

}  // namespace rorode
