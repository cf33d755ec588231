// After the report of a random-parameters fit: the partial effects, the listed and kept values of
// the rows, the efficiencies of a frontier, and the tables of the effects and of the implied
// covariance.
#include "panel_mixtures/random_parameters/random_parameters_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "choice/selected_sample.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/output.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/count_fit.h"
#include "criteria/likelihood_sums.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "estimation/two_step.h"
#include "format/format.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/probability/normal.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"
#include "panel_mixtures/random_parameters/fit_report.h"
#include "panel_mixtures/random_parameters/mixed_misreporting.h"
#include "panel_mixtures/random_parameters/mixed_multinomial_logit.h"
#include "panel_mixtures/random_parameters/predictions_at_estimates.h"

namespace rorode {
namespace random_parameters_detail {

void KeepRandomParametersPredictions(Engine& engine, const ModelOptions& options,
                                     const RandomParametersProblem& problem,
                                     const PooledModel& pooled, const MixedLikelihood* simulated,
                                     size_t own, const ReportedFit& reported) {
  const ModelKind& kind = problem.kind;
  const RandomParameterSpecification& specification = problem.specification;
  const EstimationSample& sample = problem.sample;
  const Fit& fit = reported.fit;
  const Vector& mixed_estimates = reported.mixed_estimates;
  const std::optional<LongRunScales>& long_run = reported.long_run;
  const Matrix& gamma = reported.gamma;
  const VectorView variances = VectorView(fit.estimates).subspan(specification.size(), own);
  const auto frontier_scales = [&](VectorView reported_variances) {
    return problem.frontier_scales(reported_variances);
  };
  if (problem.in_both || kind.family == Family::TwoPart) {
    // Two parts, and the selection in both equations, have no partial effects at the means,
    // which are those of one equation. Their listing shows E[y | d = 1] and y where it is seen,
    // d of the second outcome or of the held probit.
    if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
    const Series d = problem.in_both
                         ? GatherSeries(engine, sample, problem.selection.held->dependent)
                         : sample.lhs[1];
    EstimationSample listed = sample;
    listed.lhs = {SeenOutcome(sample, d, engine.data().missing())};
    KeepAndListRowPredictions(engine, options, listed, problem.group_numbers, [&] {
      return PredictTwoPartRows(kind, specification, sample, d, problem.x, problem.index_places,
                                problem.shifters, fit.estimates, engine.data().missing());
    });
  } else if (problem.two_equations) {
    // The probits of two equations have no partial effects here.
    if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
    // Their listing shows whether both outcomes are 1.
    EstimationSample listed = sample;
    listed.lhs = {BothOutcomes(sample)};
    KeepAndListRowPredictions(engine, options, listed, problem.group_numbers, [&] {
      return PredictProbitPairRows(specification, sample, problem.x, problem.index_places,
                                   problem.shifters, fit.estimates, fit.estimates.back(),
                                   engine.data().missing());
    });
  } else if (!kind.frontier) {
    // A duration model, a selected regression and a grouped one have no partial
    // effects here, and a linear one's are its coefficients.
    if (kind.family != Family::Survival && kind.family != Family::Linear &&
        kind.family != Family::Selection && !problem.grouped) {
      ReportEffectsAtMeans(engine, options, kind, specification, sample, problem.x,
                           problem.shifters, problem.order, pooled, fit);
    } else if (WantsPartialEffects(engine, options)) {
      WarnNotApplied(engine, ";Margin");
    }
    KeepAndListRowPredictions(engine, options, sample, problem.group_numbers, [&] {
      RowPredictions rows =
          PredictRows(kind, specification, sample, problem.shifters, pooled, fit.estimates);
      // A duration that the held probit does not select is not seen: it keeps
      // neither a fitted value nor a residual.
      if (kind.selection_regressors > 0) {
        const Series chosen = GatherSeries(engine, sample, problem.selection.held->dependent);
        for (size_t t = 0; t < sample.size(); ++t) {
          if (chosen[t] >= 0.5) continue;
          rows.fitted[t] = rows.residual[t] = std::numeric_limits<double>::quiet_NaN();
        }
      }
      return rows;
    });
  } else if (simulated) {
    std::optional<Vector> inefficiency;
    const auto estimated = [&]() -> const Vector& {
      if (!inefficiency) {
        inefficiency = FrontierInefficiencies(sample, *simulated, *pooled.density, mixed_estimates);
      }
      return *inefficiency;
    };
    // The closed skew normal's efficiencies, once for the listing and the variables. Each firm's
    // f(i) has the law of the random constant: its spread times exp(h'z) of ;Hfr at the firm's
    // first row, and with ;Cor the length of its row of the Cholesky factor.
    // Of the heteroscedastic form, also exp(g'h) of the variables of f(i) and a(i).
    std::optional<LongAndShortRun> long_and_short;
    const auto long_and_short_run = [&](VectorView residuals) {
      if (!long_and_short) {
        const size_t c = problem.long_run_constant;
        const SeriesList& f_list = problem.mixing.coefficients[c].spread_variables;
        const SeriesList& a_list = problem.mixing.coefficients.back().spread_variables;
        const VectorView estimates = fit.estimates;
        Vector theta_f;
        if (specification.correlated || !problem.spread_shifters.empty() || !f_list.empty()) {
          double spread = 0;
          for (size_t m = 0; m <= c; ++m) spread += gamma(c, m) * gamma(c, m);
          theta_f = GroupScales(sample.groups, f_list,
                                estimates.subspan(problem.long_run_place + 1, f_list.size()),
                                std::sqrt(spread));
          for (size_t i = 0; i < sample.groups.size(); ++i) {
            const size_t first = sample.groups[i].begin;
            double exponent = 0;
            for (size_t g = 0; g < problem.spread_shifters.size(); ++g) {
              exponent +=
                  estimates[specification.spread_shift(c, g)] * problem.spread_shifters[g][first];
            }
            theta_f[i] *= std::exp(exponent);
          }
        }
        const Vector theta_a =
            a_list.empty()
                ? Vector()
                : GroupScales(
                      sample.groups, a_list,
                      estimates.subspan(problem.long_run_place + 1 + f_list.size(), a_list.size()),
                      long_run->theta_a);
        long_and_short =
            ClosedSkewNormalEfficiencies(sample.groups, residuals, frontier_scales(variances),
                                         *long_run, kind.frontier->sign, theta_f, theta_a);
      }
      return *long_and_short;
    };
    KeepAndListRowPredictions(engine, options, sample, problem.group_numbers, [&] {
      RowPredictions rows = PredictFrontierRows(specification, sample, problem.x, problem.shifters,
                                                fit.estimates, long_run ? Vector() : estimated());
      if (long_run) {
        LongAndShortRun efficiencies = long_and_short_run(rows.residual);
        rows.listing = RowListing::LongAndShortRunEfficiencies;
        rows.listed = std::move(efficiencies.short_run);
        rows.long_run = std::move(efficiencies.long_run);
      }
      return rows;
    });
    if (long_run && options.frontier->keep_effects) {
      const RowPredictions rows = PredictFrontierRows(specification, sample, problem.x,
                                                      problem.shifters, fit.estimates, Vector());
      KeepLongAndShortRunEfficiencies(engine, sample, long_and_short_run(rows.residual));
    }
    if (WantsFrontierEfficiencies(engine, options)) {
      KeepFrontierEfficiencies(engine, options, sample, estimated());
    }
  }
  if (!specification.effects.empty()) {
    ShowRandomEffects(engine, specification, fit.estimates);
  }
  if (specification.correlated) {
    std::vector<std::string> random_names;
    for (const RandomParameter& parameter : specification.random) {
      random_names.push_back(problem.names[parameter.regressor]);
    }
    ShowImpliedCovariance(engine, specification, gamma, random_names);
  }
}

}  // namespace random_parameters_detail
}  // namespace rorode
