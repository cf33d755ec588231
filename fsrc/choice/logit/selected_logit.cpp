// The logit of an outcome that is seen only where the held probit selects, fitted jointly with that
// probit.

#include <algorithm>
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
                   const ParameterLayout& layout, VectorView probit) {
  constexpr double kNearlyZero = 1e-5;
  const std::optional<Fit> logit =
      FitQuietly(engine, IndexLikelihood(data.sample, OutcomeDensity(options, data)),
                 LogitStartValues(engine, options, data));
  if (!logit) Fail(engine, Message::SingularHessian);
  using enum BlockRole;
  if (data.is_binary()) {
    return PlacedByRole(layout, {{Index, logit->estimates},
                                 {SecondIndex, probit},
                                 {Scale, {{0.01}}},
                                 {Correlation, {{0.0}}}});
  }
  return PlacedByRole(layout,
                      {{Index, logit->estimates},
                       {Heterogeneity, Vector(layout.range(Heterogeneity).count, kNearlyZero)},
                       {SecondIndex, probit},
                       {Correlation, {{kNearlyZero}}}});
}

// The loadings of the common term on the outcomes from `first` on.
ParameterBlock Loadings(const LogitData& data, size_t first) {
  ParameterBlock loadings{.heading = "Utility weights on latent heterogeneity",
                          .role = BlockRole::Heterogeneity};
  for (size_t j = first; j < data.outcome_count(); ++j) {
    loadings.parameters.push_back({format::Text("('Theta_',I2.2)", j)});
  }
  return loadings;
}

// The parameters as they are fitted. Of the binary logit: its coefficients, the probit's, the scale
// of the common term in the logit, and its loading in the probit, which is reported as the
// correlation. Of the multinomial logit: the coefficients outcome by outcome, the loadings of the
// common term on every outcome but the first, the probit's coefficients and the probit's loading.
ParameterLayout FittedLayout(const LogitData& data, const SeriesList& z) {
  if (data.is_binary()) {
    return {
        Coefficients("Coefficients in binary logit model", data.sample.x, "B", BlockRole::Index),
        Coefficients("Coefficients in Probit = Alpha/sqr(1-rho^2)", z, "A", BlockRole::SecondIndex),
        {"Standard deviation of e(i) in logit model", {{"Sigma(e)", "SIGMAE"}}, BlockRole::Scale},
        {"Correlation of selection u(i) and logit e(i)",
         {{"Rho(u,e)", "RHOUE"}},
         BlockRole::Correlation}};
  }
  return {{.parameters = std::vector<ParameterName>(data.coefficient_count()),
           .role = BlockRole::Index},
          Loadings(data, 1),
          Coefficients("Reestimated Probit Selection Equation", z, "A", BlockRole::SecondIndex),
          {"Correlation Between Heterogeneity and Selection",
           {{"Rho(e,u)", "RHOEU"}},
           BlockRole::Correlation}};
}

// The probit's loading a gives the correlation a / sqrt(1 + a^2).
Fit WithCorrelation(const Fit& fit, const ParameterLayout& layout) {
  const size_t rho = layout.range(BlockRole::Correlation).first;
  const double a = fit.estimates[rho];
  const double root = std::hypot(1.0, a);
  return Reparameterized(fit, rho, a / root, std::pow(root, -3));
}

// The common term is symmetric, so its two loadings may change their signs together.
Fit WithPositiveScale(Fit fit, const ParameterLayout& layout) {
  const size_t scale = layout.range(BlockRole::Scale).first;
  if (fit.estimates[scale] >= 0) return fit;
  for (const size_t j : {scale, layout.range(BlockRole::Correlation).first}) {
    fit = Reparameterized(fit, j, -fit.estimates[j], -1);
  }
  return fit;
}

ModelReport BinaryReport(Engine& engine, const ModelOptions& options, const LogitData& data,
                         const ParameterLayout& layout, const Fit& fit, ModelSummary summary) {
  summary.title = "Selectivity Corrected Logit Model";
  ModelReport report = LogitReport(engine, options, data, WithPositiveScale(fit, layout), summary);
  report.table.layout = layout;
  report.parameters_in_b = layout.range(BlockRole::Index).end();
  report.scalars.rho = report.table.estimates[layout.range(BlockRole::Correlation).first];
  return report;
}

// The table names the coefficients outcome by outcome, and shows the loading of outcome 0, which
// is 0.
ModelReport MultinomialReport(Engine& engine, const ModelOptions& options, const LogitData& data,
                              const ParameterLayout& layout, const Fit& fit, ModelSummary summary) {
  using enum BlockRole;
  ParameterLayout table = layout;
  std::ranges::replace_if(
      table.blocks, [](const ParameterBlock& block) { return block.role == Heterogeneity; },
      Loadings(data, 0));
  const Fit shown = Reparameterized(fit, [&](VectorView b) {
    const Vector loadings = Concatenate({{0.0}}, layout.range(Heterogeneity).of(b));
    return PlacedByRole(table, {{Index, layout.range(Index).of(b)},
                                {Heterogeneity, loadings},
                                {SecondIndex, layout.range(SecondIndex).of(b)},
                                {Correlation, layout.range(Correlation).of(b)}});
  });
  summary.title = "Sample Selection/Multinomial Logit";
  ModelReport report = LogitReport(engine, options, data, shown, summary);
  std::vector<ParameterBlock>& blocks = report.table.layout.blocks;
  for (const ParameterBlock& block : table.blocks) {
    if (block.role != Index) blocks.push_back(block);
  }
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
    const ParameterLayout layout = FittedLayout(data, z);
    CheckModelSize(engine, layout.size());
    if (data.is_binary()) {
      options.covariance = {};
      sample.clusters.reset();
    }

    const Vector start = StartValues(engine, options, data, layout, probit->coefficients);
    const IndexLikelihood likelihood(
        sample,
        SelectedLogitDensity(OutcomeCodes(data, selected, sample.size()), data.outcome_count(),
                             sample.x, z, NormalDraws(engine, options, sample.size())));
    LogitData whole;
    whole.sample = sample;
    // The search is BFGS's, whatever ;Alg says.
    FitRequest request = FitRequest::From(options);
    request.method = SearchMethod::Bfgs;
    const Fit fit = WithCorrelation(
        FitLogit(engine, options, whole, likelihood, start, std::move(request)), layout);

    ModelSummary summary{.sample = SampleSummary::Of(sample)};
    if (!data.is_binary()) {
      summary.notes = {format::Text("('Sample observations selected:',A8,'=1')", chosen.name())};
    }
    ReportAndStore(engine, options,
                   data.is_binary()
                       ? BinaryReport(engine, options, data, layout, fit, summary)
                       : MultinomialReport(engine, options, data, layout, fit, summary));
    ReportAfterLogit(engine, options, data, CoefficientsOf(data, fit));
  });
}

}  // namespace rorode
