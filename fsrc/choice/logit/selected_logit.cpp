// The logit of an outcome that is seen only where the held probit selects, fitted jointly with that
// probit.

#include <cmath>

#include "choice/logit/logit_forms.h"
#include "choice/selected_sample.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/index_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "likelihoods/logit/selected_logit_density.h"

namespace rorode {
namespace {

constexpr size_t kMostDraws = 200'000'000;

// A row of standard normal draws for each observation.
Matrix NormalDraws(Engine& engine, const ModelOptions& options, size_t observations) {
  static constexpr std::int64_t kHaltonBase = 7;
  const size_t count = std::max<size_t>(options.settings.draws, 1);
  if (count > kMostDraws / observations) {
    Fail(engine, Message::SelectedLogitTooManyDraws,
         "Too many draws for a sample of this size. Lower ;Pts.");
  }
  DrawPlan plan = DrawPlanInForce(engine, options);
  plan.draws = count;
  plan.terms = {DrawTerm{}};
  plan.bases = {kHaltonBase};
  return Draws::Make(plan, observations).Table(0, observations);
}

// The outcome of each observation of the whole sample, of which `data` has the selected ones.
Series OutcomeCodes(const LogitData& data, std::span<const size_t> selected, size_t observations) {
  Vector codes(observations, SelectedLogitDensity::kNotSelected);
  for (size_t i = 0; i < selected.size(); ++i) {
    for (size_t j = 0; j < data.outcome_count(); ++j) {
      if (data.outcomes.share(i, j) > 0) codes[selected[i]] = static_cast<double>(j);
    }
  }
  return {"", std::move(codes)};
}

// The two equations as they are fitted apart, and next to no common term.
Vector StartValues(Engine& engine, const ModelOptions& options, const LogitData& data,
                   VectorView probit) {
  constexpr double kNearlyZero = 1e-5;
  const std::optional<Fit> logit =
      FitQuietly(engine, IndexLikelihood(data.sample, OutcomeDensity(options, data)),
                 LogitStartValues(engine, options, data));
  if (!logit) Fail(engine, Message::SingularHessian);
  if (data.is_binary()) return Concatenate(Concatenate(logit->estimates, probit), {{0.01, 0.0}});
  return Concatenate(Concatenate(logit->estimates, Vector(data.outcome_count() - 1, kNearlyZero)),
                     Concatenate(probit, {{kNearlyZero}}));
}

// The probit's loading a gives the correlation a / sqrt(1 + a^2).
Fit WithCorrelation(const Fit& fit) {
  const double a = fit.estimates.back();
  const double root = std::hypot(1.0, a);
  return Reparameterized(fit, fit.estimates.size() - 1, a / root, std::pow(root, -3));
}

// The common term is symmetric, so its two loadings may change their signs together.
Fit WithPositiveScale(Fit fit) {
  const size_t scale = fit.estimates.size() - 2;
  if (fit.estimates[scale] >= 0) return fit;
  for (const size_t j : {scale, scale + 1}) fit = Reparameterized(fit, j, -fit.estimates[j], -1);
  return fit;
}

ModelReport BinaryReport(Engine& engine, const ModelOptions& options, const LogitData& data,
                         const Fit& fit, ModelSummary summary, const SeriesList& z) {
  summary.title = "Selectivity Corrected Logit Model";
  ModelReport report = LogitReport(engine, options, data, WithPositiveScale(fit), summary);
  report.table.layout.blocks = {
      Coefficients("Coefficients in binary logit model", data.sample.x),
      Coefficients("Coefficients in Probit = Alpha/sqr(1-rho^2)", z, "A"),
      {"Standard deviation of e(i) in logit model", {{"Sigma(e)", "SIGMAE"}}},
      {"Correlation of selection u(i) and logit e(i)", {{"Rho(u,e)", "RHOUE"}}}};
  report.parameters_in_b = data.sample.x.size();
  report.scalars.rho = report.table.estimates.back();
  return report;
}

// The table shows the loading of outcome 0, which is 0.
ModelReport MultinomialReport(Engine& engine, const ModelOptions& options, const LogitData& data,
                              const Fit& fit, ModelSummary summary, const SeriesList& z) {
  const Fit shown = Reparameterized(fit, [&](VectorView b) {
    const size_t k = data.coefficient_count();
    return Concatenate(Concatenate(b.first(k), {{0.0}}), b.subspan(k));
  });
  ParameterBlock loadings{"Utility weights on latent heterogeneity"};
  for (size_t j = 0; j < data.outcome_count(); ++j) {
    loadings.parameters.push_back({format::Text("('Theta_',I2.2)", j)});
  }
  summary.title = "Sample Selection/Multinomial Logit";
  ModelReport report = LogitReport(engine, options, data, shown, summary);
  report.table.layout.blocks.insert(
      report.table.layout.blocks.end(),
      {loadings,
       Coefficients("Reestimated Probit Selection Equation", z, "A"),
       {"Correlation Between Heterogeneity and Selection", {{"Rho(e,u)", "RHOEU"}}}});
  return report;
}

EstimationSample GatherWholeSample(Engine& engine, const ModelOptions& options,
                                   const HeldSelectionEquation& probit) {
  const EstimationSample sample = GatherSample(engine, options);
  return SkipIncompleteSelected(engine, sample, GatherSeries(engine, sample, probit.dependent),
                                GatherSeries(engine, sample, probit.regressors),
                                Joined(sample.lhs, sample.x));
}

ModelOptions OptionsInForce(ModelOptions options) {
  options.variables.rh2.clear();
  options.choice->logit_form = LogitForm::Plain;
  options.panel = {};
  options.heterogeneity = {};
  return options;
}

}  // namespace

void EstimateLogitWithSelection(Engine& engine, const ModelOptions& given) {
  ModelOptions options = OptionsInForce(given);
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const HeldSelectionEquation* const probit = FindHeldEquation(engine);
    if (!probit || probit->kind != HeldSelectionEquation::Kind::Probit) {
      Fail(engine, Message::SelectionNeedsHeldEquation);
    }
    EstimationSample sample = GatherWholeSample(engine, options, *probit);
    const SeriesList z = GatherSeries(engine, sample, probit->regressors);
    const Series chosen = GatherSeries(engine, sample, probit->dependent);
    const std::vector<size_t> selected = sample.Where([&](size_t i) { return chosen[i] >= 0.5; });
    if (selected.empty()) Fail(engine, Message::SelectionInsufficientDegreesOfFreedom);
    if (selected.size() == sample.size()) Fail(engine, Message::DependentHasNoVariation);
    const LogitData data = ExamineLogitData(engine, options, sample.Select(selected));
    if (data.has_proportions()) {
      Fail(engine, Message::LogitBadCoding,
           "Sample selection model for MLOGIT needs individual data.");
    }
    CheckModelSize(engine, data.coefficient_count() + data.outcome_count() + z.size());
    if (data.is_binary()) {
      options.covariance = {};
      sample.clusters.reset();
    }

    const Vector start = StartValues(engine, options, data, probit->coefficients);
    const IndexLikelihood likelihood(
        sample,
        SelectedLogitDensity(OutcomeCodes(data, selected, sample.size()), data.outcome_count(),
                             sample.x, z, NormalDraws(engine, options, sample.size())));
    LogitData whole;
    whole.sample = sample;
    // The search is BFGS's, whatever ;Alg says.
    FitRequest request = FitRequest::From(options);
    request.method = SearchMethod::Bfgs;
    const Fit fit =
        WithCorrelation(FitLogit(engine, options, whole, likelihood, start, std::move(request)));

    ModelSummary summary{.sample = SampleSummary::Of(sample)};
    if (!data.is_binary()) {
      summary.notes = {format::Text("('Sample observations selected:',A8,'=1')", chosen.name())};
    }
    ReportAndStore(engine, options,
                   data.is_binary() ? BinaryReport(engine, options, data, fit, summary, z)
                                    : MultinomialReport(engine, options, data, fit, summary, z));
    ReportAfterLogit(engine, options, data, CoefficientsOf(data, fit));
  });
}

}  // namespace rorode
