// LOGIT with ;Pds and ;Random: one standard normal effect for each individual, which enters the
// index of each outcome with a scale of its own. Users see each scale after its coefficients.

#include <cmath>
#include <numbers>
#include <optional>

#include "choice/logit/outcome_model.h"
#include "choice/logit/panel_logit.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_mixture.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr double kStartScale = 0.01;
constexpr double kLogisticVariance = std::numbers::pi * std::numbers::pi / 3;

// Each outcome's coefficients, followed by the scale of the effect in its index: the users' order.
// The last scale is the spread of the effect.
ParameterLayout LayoutOf(const ModelOptions& options, const LogitData& data) {
  std::vector<ParameterBlock> outcomes = OutcomeBlocks(options, data);
  ParameterLayout layout;
  for (size_t m = 1; m <= outcomes.size(); ++m) {
    const bool is_last = m == outcomes.size();
    layout.blocks.push_back(std::move(outcomes[m - 1]));
    layout.blocks.push_back({"",
                             {{is_last ? "Sigma(u)" : "RndmEfct", "Q_" + std::to_string(m)}},
                             is_last ? BlockRole::Heterogeneity : BlockRole::Unnamed});
  }
  return layout;
}

// Where the likelihood's parameters, the coefficients of every outcome and then the scales, stand
// in the users' order.
struct UsersOrder {
  std::vector<size_t> places;
  std::vector<size_t> scales;
};

UsersOrder OrderOf(const ParameterLayout& layout) {
  UsersOrder order;
  size_t first = 0;
  for (size_t outcome = 0; outcome < layout.blocks.size(); outcome += 2) {
    for (size_t j = 0; j < layout.blocks[outcome].parameters.size(); ++j) {
      order.places.push_back(first++);
    }
    order.scales.push_back(first);
    first += layout.blocks[outcome + 1].parameters.size();
  }
  order.places.insert(order.places.end(), order.scales.begin(), order.scales.end());
  return order;
}

bool IsArctangent(const ModelOptions& options) {
  return options.choice->logit_form == LogitForm::Arctangent;
}

// One effect, which enters the index of each outcome with a scale of its own.
MixedLikelihood EffectLikelihood(const ModelOptions& options, const LogitData& data) {
  const EstimationSample& sample = data.sample;
  Draws rule = Draws::Quadrature(NormalRule(options));
  if (data.is_binary()) {
    const LinkCdf link = IsArctangent(options) ? LinkCdf::Arctangent : LinkCdf::Logistic;
    return {sample, BinaryDensity(sample.y(), sample.x, link), std::move(rule),
            Mixing::Effect(1, GroupWeight::LastRow)};
  }
  Mixing mixing{.group_weight = GroupWeight::LastRow};
  for (size_t m = 0; m + 1 < data.outcome_count(); ++m) mixing.coefficients.push_back({.index = m});
  return {sample, OutcomeDensity(options, data), std::move(rule), std::move(mixing)};
}

// The binary model without the effect, fitted quietly from the mixture's coefficients.
Fit PooledBinaryFit(Engine& engine, const ModelOptions& options, const LogitData& data,
                    const Fit& mixture, size_t spread) {
  const EstimationSample& sample = data.sample;
  const LinkCdf link = IsArctangent(options) ? LinkCdf::Arctangent : LinkCdf::Logistic;
  const IndexLikelihood pooled(sample, BinaryDensity(sample.y(), sample.x, link));
  FitRequest request = FitRequest::From(options).OnTheWay();
  request.covariance.information = LogitInformation(options, data, std::nullopt);
  Vector start(mixture.estimates.begin(), mixture.estimates.begin() + spread);
  return FitQuietly(engine, pooled, std::move(start), request).value_or(Fit{});
}

// A spread that ends below kNegligibleSpread is taken at 0, where the binary model is the one
// without the effect, whose parameters are those before the spread. With ;Maxit=0 the start is
// what was asked for. The spread of the multinomial model is that of several scales, which stay.
bool TakeNegligibleBinarySpreadAtZero(Engine& engine, const ModelOptions& options,
                                      const LogitData& data, MixtureFit& mixture, size_t spread) {
  if (!data.is_binary() || options.settings.maximum_iterations == 0 ||
      !(std::abs(mixture.fit.estimates[spread]) < kNegligibleSpread)) {
    return false;
  }
  mixture.pooled = PooledBinaryFit(engine, options, data, mixture.fit, spread);
  return TakeNegligibleSpreadAtZero(mixture, spread);
}

ModelReport Report(Engine& engine, const ModelOptions& options, const LogitData& data,
                   const ParameterLayout& layout, const Fit& shown, const Fit& by_kind,
                   bool spread_at_zero) {
  const double spread = shown.estimates[layout.range(BlockRole::Heterogeneity).first];
  const double variance = spread * spread;
  const double rho = variance / (variance + kLogisticVariance);
  const bool arctangent = IsArctangent(options);
  ModelSummary summary{.title = arctangent ? "ArcTangent Model for Binary Choice"
                                           : "Logit Model for Panel Data"};
  if (!arctangent) {
    AddHosmerLemeshowIfAsked(summary, options, data, BinaryLogitModel(options, data, by_kind));
  }
  summary.notes.insert(
      summary.notes.end(),
      {"RandomEffect Logit Model for Panel Data",
       format::Text("('Variance decomposition: Rho =',F10.6)", rho),
       "[Rho   = Var[u] / {Var[u] + Var[e]}", "Var[e] = pi-squared/3       =  3.289868",
       format::Text("('Var[u] = Var[e]*Rho/(1-Rho) =',F10.6)", variance)});
  if (spread_at_zero) {
    summary.notes.insert(summary.notes.end(), {"NOTE:Estimate of Sigma(u) < .001.Set to 0",
                                               "Covariance is that of the model without it."});
  }
  ModelReport report = LogitReport(engine, options, data, by_kind, summary);
  report.short_name = arctangent ? "ArcTngnt" : "PanlLogt";
  report.statistics.push_back({"Log-L(0)", 0});
  report.table.estimates = shown.estimates;
  report.table.covariance = shown.covariance;
  report.table.layout = layout;
  report.scalars.rho = rho;
  // What the model predicts is averaged over the effect, in the parameters of the search.
  FittedModel& fitted = *report.fitted;
  fitted.record.ancillary = {static_cast<double>(NormalRule(options).size())};
  fitted.parameters = by_kind.estimates;
  fitted.covariance = by_kind.covariance;
  fitted.layout = {};
  fitted.predictions = {};
  if (data.is_binary()) {
    fitted.record.kind =
        arctangent ? PredictionKind::RandomEffectsArctangent : PredictionKind::RandomEffectsLogit;
    fitted.predictions = BinaryChoicePredictions(fitted.record, data.sample.x);
  }
  return report;
}

}  // namespace

void EstimateRandomEffectsLogit(Engine& engine, const ModelOptions& options,
                                const LogitData& data) {
  const EstimationSample& sample = data.sample;
  CheckPanelWorkspace(engine, options);
  ReportLines box;
  AddPanelHeading(box, engine, options, sample.y().name(), sample.groups.size());
  box.AddLine("('Random effects model for panel data.'/50('-'))");
  engine.out().FlushReportLines(box);
  RequireEveryOutcome(engine, data);
  FitLeastSquares(engine, sample, OnPerfectFit::Accept);  // Finds any collinearity.

  // The search is in the users' order: each outcome's coefficients, then its scale.
  const ParameterLayout layout = LayoutOf(options, data);
  const UsersOrder order = OrderOf(layout);
  const std::vector<size_t>& places = order.places;
  const std::vector<size_t>& scales = order.scales;
  const auto likelihood = std::make_shared<const ReorderedLikelihood>(
      std::make_shared<const MixedLikelihood>(EffectLikelihood(options, data)), places);
  EstimateMixture(
      engine, FitRequest::From(options), sample,
      {.mixture =
           [&](const Fit&) {
             return MixedModel{likelihood, scales};
           },
       .start =
           [&](const Fit&) {
             Vector start(layout.size());
             for (const size_t j : scales) start[j] = kStartScale;
             return ParseParameterRestrictions(engine, options, std::move(start));
           },
       .least_spread = kStartScale,
       .fit =
           [&](const Likelihood& mixed, const RestrictedStart& start, const FitRequest& request) {
             return FitLogit(engine, options, data, mixed, start, request);
           },
       .report =
           [&](const MixtureFit& mixture) {
             MixtureFit at_bound = mixture;
             const bool spread_at_zero = TakeNegligibleBinarySpreadAtZero(
                 engine, options, data, at_bound, layout.range(BlockRole::Heterogeneity).first);
             const Fit& shown = at_bound.fit;
             Fit by_kind = shown;
             by_kind.estimates = Gather(shown.estimates, places);
             by_kind.covariance = SubMatrix(shown.covariance, places);
             ReportAndStore(engine, options,
                            Report(engine, options, data, layout, shown, by_kind, spread_at_zero));

             // Effects and predictions are those of an individual whose effect is zero.
             if (!data.is_binary()) {
               return ReportOutcomeModel(engine, options, data, CoefficientsOf(data, by_kind));
             }
             const BinaryModel model = IsArctangent(options)
                                           ? ArctangentModel(options, data, by_kind)
                                           : BinaryLogitModel(options, data, by_kind);
             ReportPartialEffects(engine, options, sample, model.probability, model.fit,
                                  BinaryLogitEffects(options));
             ReportPanelPredictions(engine, options, data, model, *likelihood, shown.estimates);
           }});
}

}  // namespace rorode
