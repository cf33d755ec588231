// The report of a random-parameters fit: the estimates as the table shows them, the table with its
// notes, the stored results and matrices, and the notes that follow the table.
#include "panel_mixtures/random_parameters/random_parameters_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "choice/binary/probit_forms.h"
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
#include "common/term.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/frontier/frontier_model.h"
#include "criteria/likelihood_sums.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/fitted_model.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "estimation/two_step.h"
#include "format/format.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"
#include "panel_mixtures/random_parameters/fit_report.h"
#include "panel_mixtures/random_parameters/mixed_misreporting.h"
#include "panel_mixtures/random_parameters/mixed_multinomial_logit.h"
#include "panel_mixtures/random_parameters/predictions_at_estimates.h"

namespace rorode {
namespace random_parameters_detail {
namespace {

constexpr double kRootTwoOverPi = std::numbers::sqrt2 * std::numbers::inv_sqrtpi;  // E|z|

// Of a selection with random parameters in both equations, whose first `k` variables are the
// regression's: the nonrandom coefficients of the regression, then those of the probit, each under
// its heading; and the constants' spreads. A variable of both equations gives the names made of
// its first letters twice: the later takes a digit after them.
void NameSelectionBlocks(Engine& engine, ParameterLayout& layout,
                         const RandomParameterSpecification& specification, size_t k) {
  std::vector<ParameterBlock>& blocks = layout.blocks;
  for (ParameterBlock& block : blocks) {
    if (block.role != BlockRole::CoefficientSpread) continue;
    for (ParameterName& name : block.parameters) {
      if (name.name == "One_Regr") name = {"One_Regs"};
      if (name.name == "One_Prbt") name = {"One_Prb"};
    }
  }
  const auto constructed = [](const ParameterBlock& block) {
    return block.heading == "Below diagonal elements of Cholesky matrix" ||
           block.heading == "Heterogeneity in the means of random parameters" ||
           block.heading == "Heterogeneity in the variances of random parameters";
  };
  std::vector<std::string> labels;
  for (const ParameterBlock& block : blocks | std::views::filter(constructed)) {
    for (const ParameterName& name : block.parameters) labels.push_back(name.name);
  }
  MakeLabelsUnique(engine, labels, 0, kAfterName);
  auto label = labels.begin();
  for (ParameterBlock& block : blocks | std::views::filter(constructed)) {
    for (ParameterName& name : block.parameters) name.name = *label++;
  }
  const auto nonrandom =
      std::ranges::find(blocks, "Nonrandom parameters", &ParameterBlock::heading);
  if (nonrandom == blocks.end()) return;
  const auto regression = static_cast<std::ptrdiff_t>(
      std::ranges::count_if(specification.nonrandom, [&](size_t place) { return place < k; }));
  ParameterBlock probit{"Selection equation parameters",
                        {nonrandom->parameters.begin() + regression, nonrandom->parameters.end()}};
  nonrandom->parameters.resize(static_cast<size_t>(regression));
  nonrandom->heading = "Selection corrected regression parameters";
  if (nonrandom->parameters.empty()) {
    probit.role = nonrandom->role;
    *nonrandom = std::move(probit);
  } else if (!probit.parameters.empty()) {
    blocks.insert(nonrandom + 1, std::move(probit));
  }
}

// Where the parameters of SELECT;MLE stand among the estimates, with the means of the random
// coefficients: the probit's coefficients (of a probit with random parameters), the regression's,
// whose `k` variables come first on the right-hand side, sigma and, `with_rho`, rho.
std::vector<size_t> SelectionPlaces(const RandomParameterSpecification& specification,
                                    std::span<const size_t> order, size_t k, bool with_rho = true) {
  const size_t probit = specification.coefficients - k;
  std::vector<size_t> places(specification.coefficients + (with_rho ? 2 : 1));
  for (size_t j = 0; j < order.size(); ++j) {
    places[order[j] < k ? probit + order[j] : order[j] - k] = j;
  }
  places[specification.coefficients] = specification.size();
  if (with_rho) places[specification.coefficients + 1] = specification.size() + 1;
  return places;
}

// B of SELECT;MLE at the estimates, for its partial effects.
Matrix StartOfSelection(const RandomParameterSpecification& specification, VectorView estimates,
                        std::span<const size_t> order, size_t k) {
  const Vector b = Gather(estimates, SelectionPlaces(specification, order, k));
  Matrix start(b.size(), 1);
  for (size_t i = 0; i < b.size(); ++i) start(i, 0) = b[i];
  return start;
}

// What PARTIALS and SIMULATE predict with: E[y|z=1] of SELECT;MLE at the means of the
// coefficients, which is also the mean of the outcome of two parts where it is seen, d taking the
// place of z (with rho = 0 if their errors are apart); E[y|z=0] where y is seen where z = 0. A
// probit held from an earlier command, whose coefficients the fit takes as known, brings its own
// covariance; a probit with random parameters and the participation of two parts have theirs among
// the model's. A held logit has no place in that record.
std::optional<FittedModel> StoredSelection(Engine& engine, const ModelOptions& options,
                                           const RandomParametersProblem& problem, const Fit& fit) {
  const ModelKind& kind = problem.kind;
  const bool two_parts = kind.family == Family::TwoPart;
  const HeldSelectionEquation* const held = two_parts ? nullptr : FindHeldEquation(engine);
  if (!two_parts && (!held || held->kind != HeldSelectionEquation::Kind::Probit)) {
    return std::nullopt;
  }
  const VariableOptions& variables = options.variables;
  const TermList& probit = two_parts ? variables.rh2 : held->regressors;
  const bool with_rho = !two_parts || kind.correlated_parts;
  const std::vector<size_t> places =
      SelectionPlaces(problem.specification, problem.order, variables.rhs.size(), with_rho);
  Vector parameters = Gather(fit.estimates, places);
  SymmetricMatrix covariance = SubMatrix(fit.covariance, places);
  if (!with_rho) {
    parameters.push_back(0);
    covariance = BlockDiagonal(covariance, SymmetricMatrix(1));
  }
  if (held && !problem.in_both) {
    parameters = Concatenate(held->coefficients, parameters);
    covariance = BlockDiagonal(held->covariance, covariance);
  }
  // Seen where z = 0 (;Limits), as selection on 1 - z, for which g and rho change their signs.
  Fit stored{.estimates = std::move(parameters), .covariance = std::move(covariance)};
  if (kind.observed == ObservedWhen::Zero) {
    const size_t probit_count = probit.size();
    for (size_t j = 0; j < probit_count; ++j)
      stored = Reparameterized(stored, j, -stored.estimates[j], -1);
    const size_t rho = stored.estimates.size() - 1;
    stored = Reparameterized(stored, rho, -stored.estimates[rho], -1);
  }
  const auto names_of = [&](const TermList& terms) {
    std::vector<std::string> names;
    for (const Term& term : terms) names.push_back(TermName(engine.data(), term));
    return names;
  };
  return FittedModel{.parameters = std::move(stored.estimates),
                     .covariance = std::move(stored.covariance),
                     .layout = {Coefficients("Selection equation parameters", names_of(probit), "A",
                                             BlockRole::SecondIndex),
                                Coefficients("Selection corrected regression parameters",
                                             names_of(variables.rhs), "B", BlockRole::Index),
                                {"", {{"Sigma", "SIGMA"}}, BlockRole::Scale},
                                {"", {{"Rho", "R12"}}, BlockRole::Correlation}},
                     .record = {.kind = PredictionKind::MaximumLikelihoodSelection,
                                .index = probit,
                                .second_index = variables.rhs,
                                .outcome = variables.lhs.front(),
                                .second_outcome = two_parts ? variables.lhs[1] : held->dependent,
                                // Censored at 0 (;Tobit): a mean that the record does not give.
                                .ancillary = {kind.censoring == Censoring::None ? 1.0 : 0.0}}};
}

void ShowSelectPartialEffectsNote(Engine& engine) {
  Output& out = engine.out();
  const std::string rule(51, '-');
  out.Blank();
  out.WriteOutputLine(rule);
  out.WriteOutputLine("To obtain partial effects for SELECT model with");
  out.WriteOutputLine("Random Effects, Use model the following command");
  out.WriteOutputLine("SELECT;MLE;Maxit=0;Start=B0SELECT;Partial Effects");
  out.WriteOutputLine("          ;Lhs=...;Rhs=... $");
  out.WriteOutputLine("Matrix B0SELECT is configured for this second step.");
  out.WriteOutputLine(rule);
  out.Blank();
}

// Murphy and Topel's covariance of the selected regression, whose likelihood takes the held
// probit's estimates as known. An individual's score in the probit's coefficients is that of the
// regression's simulated likelihood, with v'g in place of the held index, and that of the probit
// over all the individual's rows that it was fitted to. `estimates` are the users' parameters, in
// the search's forms, and `covariance` theirs; `places` gives the place among them of each
// parameter of `mixed`, the likelihood without ;AR1.
SymmetricMatrix CorrectedForHeldProbit(Engine& engine, const RandomParametersProblem& problem,
                                       const MixedLikelihood* mixed, std::span<const size_t> places,
                                       VectorView estimates, const SymmetricMatrix& covariance) {
  const HeldSelection& selection = problem.selection;
  const EstimationSample& sample = problem.sample;
  const HeldSelectionEquation& held = *selection.held;
  const size_t k = held.regressors.size();
  const auto with_probit = std::make_shared<const SelectionDensity>(
      ProbitRule{.z = GatherSeries(engine, sample, held.dependent),
                 .observed = problem.kind.observed,
                 .v = GatherSeries(engine, sample, held.regressors)},
      sample.y(), problem.x, SeriesList{}, problem.kind.censoring, ErrorScale::Unbounded);
  // Of each score, the place of its parameter among the users', or none for the probit's.
  constexpr size_t kOfProbit = std::numeric_limits<size_t>::max();
  std::vector<size_t> place_of;
  SeriesList scores;
  if (mixed) {
    // The mixture's parameters: the density's, the probit's first, then the mixing block.
    place_of.assign(k, kOfProbit);
    place_of.insert(place_of.end(), places.begin(), places.end());
    const MixedLikelihood likelihood(sample, with_probit, mixed->draws(), mixed->mixing());
    scores = ScoresAt(likelihood, Concatenate(held.coefficients, Gather(estimates, places)));
  } else {
    // The autocorrelated model's are the users', the probit's ahead of the density's own.
    const size_t first_own = problem.specification.size();
    Vector b(estimates.begin(), estimates.end());
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(first_own), held.coefficients.begin(),
             held.coefficients.end());
    for (size_t j = 0; j < estimates.size(); ++j) place_of.push_back(j);
    place_of.insert(place_of.begin() + static_cast<std::ptrdiff_t>(first_own), k, kOfProbit);
    const std::shared_ptr<const Likelihood> likelihood =
        AutocorrelatedModel(problem.specification, sample, with_probit, problem.plan,
                            problem.shifters, problem.mixing.cell_effects, problem.mixed_index());
    scores = ScoresAt(*likelihood, b);
  }

  // The probit's score of each of its individuals, over the rows of its own fit.
  const EstimationSample& rows = selection.rows;
  const SeriesList v = GatherSeries(engine, rows, held.regressors);
  const Series d = GatherSeries(engine, rows, held.dependent);
  std::vector<bool> in_fit;
  if (const RowList* fitted = RowsOfHeldFit(engine, held)) {
    in_fit.assign(engine.data().rows(), false);
    for (const size_t row : *fitted) {
      if (row < in_fit.size()) in_fit[row] = true;
    }
  }
  std::vector<size_t> unit_of_row(engine.data().rows(), 0);
  const size_t units = rows.groups.empty() ? rows.size() : rows.groups.size();
  Matrix probit_scores(units, k);
  for (size_t u = 0; u < units; ++u) {
    const Block block = rows.groups.empty() ? Block{u, u + 1} : rows.groups[u];
    for (size_t i = block.begin; i < block.end; ++i) {
      unit_of_row[rows.rows[i]] = u;
      if (!in_fit.empty() && !in_fit[rows.rows[i]]) continue;
      const double q = d[i] >= 0.5 ? 1 : -1;
      // d ln Phi(q v'g) / d v'g
      const double slope = q * NormalHazard(-q * IndexOf(v, held.coefficients, i));
      for (size_t j = 0; j < k; ++j) probit_scores(u, j) += slope * v[j][i];
    }
  }

  const size_t n = covariance.order();
  Matrix c(n, k);
  Matrix r(n, k);
  Vector score(n);
  Vector in_probit(k);
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const size_t first = sample.groups[i].begin;
    const double w = sample.weight(first);
    for (size_t m = 0, j = 0; m < scores.size(); ++m) {
      (place_of[m] == kOfProbit ? in_probit[j++] : score[place_of[m]]) = scores[m][i];
    }
    AddOuterProduct(c, w, score, in_probit);
    AddOuterProduct(r, w, score, probit_scores.row(unit_of_row[sample.rows[first]]));
  }
  return MurphyTopelCovariance(held.covariance, covariance, c, r);
}

// PROBIT;RPM;Hold keeps the probit at the means of its coefficients, in the order of ;Rhs, for a
// later selection model, which takes it as that of a probit without random parameters, and
// ;Hold(IMR=name) its inverse Mills ratio there. A share is not held, as without random parameters.
void HoldProbitAtTheMeans(Engine& engine, const ModelOptions& options,
                          const RandomParametersProblem& problem, const Fit& fit) {
  const EstimationSample& sample = problem.sample;
  if (!std::ranges::all_of(sample.y(), [](double y) { return y == 0 || y == 1; })) {
    return WarnNotApplied(engine, ";Hold");
  }
  HoldProbitEquation(
      engine, options, sample,
      CoefficientsAtTheMeans(problem.specification, problem.shifters, problem.order, fit));
}

}  // namespace

ReportedFit ReportRandomParametersModel(Engine& engine, const ModelOptions& options,
                                        const RandomParametersProblem& problem,
                                        const PooledModel& pooled, const MixedLikelihood* simulated,
                                        size_t own, const MixtureFit& mixture) {
  const ModelKind& kind = problem.kind;
  const RandomParameterSpecification& specification = problem.specification;
  const EstimationSample& sample = problem.sample;
  const SeriesList& x = problem.x;
  const std::vector<std::string>& names = problem.names;
  const std::vector<size_t>& order = problem.order;
  const std::vector<size_t>& density_order = problem.density_order;
  const size_t extra = problem.extra;
  const bool in_both = problem.in_both;
  const bool unbounded_correlation = problem.unbounded_correlation;
  const std::optional<LimitedProblem>& limited = problem.limited;
  const auto frontier_scales = [&](VectorView reported_variances) {
    return problem.frontier_scales(reported_variances);
  };
  const auto names_of = [](const SeriesList& list) {
    std::vector<std::string> of;
    for (const Series& series : list) of.push_back(series.name());
    return of;
  };
  const std::vector<size_t> mixed_places =
      PlacesForMixture(specification, density_order, own, extra);
  const Vector mixed_estimates = Gather(mixture.fit.estimates, mixed_places);
  Fit estimated = mixture.fit;
  if (kind.family == Family::Selection) {
    const SymmetricMatrix corrected = CorrectedForHeldProbit(
        engine, problem, simulated, mixed_places, estimated.estimates, estimated.covariance);
    // In a small sample the correction can outweigh a variance.
    if (std::ranges::min(Diagonal(corrected)) >= 0) {
      estimated.covariance = corrected;
    }
  }
  Fit fit = WithPositiveScales(std::move(estimated), specification, mixture.start);
  // The closed skew normal's a(i) takes |theta_a|: -theta_a is the same model.
  if (extra > 0 && fit.estimates[problem.long_run_place] < 0) {
    const size_t place = problem.long_run_place;
    fit = Reparameterized(std::move(fit), place, -fit.estimates[place], -1);
  }
  if (unbounded_correlation) {
    // rho = tanh(t / 2).
    const double rho = std::tanh(fit.estimates.back() / 2);
    fit = Reparameterized(std::move(fit), fit.estimates.size() - 1, rho, (1 - rho * rho) / 2);
  }
  const size_t first_own = specification.size();
  if (problem.logarithmic_sigma) {
    const double sigma = std::exp(fit.estimates[first_own]);
    fit = Reparameterized(std::move(fit), first_own, sigma, sigma);
  }
  if (kind.selection_regressors > 0) {
    const double c = fit.estimates.back();
    fit = Reparameterized(std::move(fit), fit.estimates.size() - 1, CorrelationOfLoading(c),
                          std::pow(1 + c * c, -1.5));
  }
  // The Weibull's P, which the search has as ln P.
  if (kind.family == Family::Size && kind.size == SizeFamily::Weibull) {
    const double p = std::exp(fit.estimates[first_own]);
    fit = Reparameterized(std::move(fit), first_own, p, p);
  }
  if (kind.frontier) {
    fit = Reparameterized(std::move(fit), [&](VectorView b) {
      Vector reported(b.begin(), b.end());
      const Vector variances = ReportedVariances(*kind.frontier, b.subspan(first_own, own));
      std::copy(variances.begin(), variances.end(), reported.begin() + first_own);
      return reported;
    });
  }
  ModelSummary summary{
      .title = format::Text("(A20,1X,A8,' Model')", "Random Coefficients", kind.name),
      .restricted = {{mixture.pooled.log_likelihood, mixture.pooled.free_count}},
      .notes =
          HeaderNotes(options, kind, sample, problem.skipped, specification, problem.plan, own)};
  summary.notes.insert(summary.notes.end(), pooled.notes.begin(), pooled.notes.end());
  if (problem.grouped) {
    const std::vector<std::string> cells = DescribeLimits(engine, *limited);
    summary.notes.insert(summary.notes.end(), cells.begin(), cells.end());
  }
  const VectorView variances = VectorView(fit.estimates).subspan(first_own, own);
  std::optional<LongRunScales> long_run;
  if (extra > 0) {
    long_run = {.theta_f = std::abs(fit.estimates[specification.spread(problem.long_run_constant)]),
                .theta_a = fit.estimates[problem.long_run_place]};
    // The heteroscedastic form's spreads of a(i) and f(i), averaged over the rows.
    const SeriesList& f_list =
        problem.mixing.coefficients[problem.long_run_constant].spread_variables;
    const SeriesList& a_list = problem.mixing.coefficients.back().spread_variables;
    const VectorView f_coefficients =
        VectorView(fit.estimates).subspan(problem.long_run_place + 1, f_list.size());
    const VectorView a_coefficients =
        VectorView(fit.estimates)
            .subspan(problem.long_run_place + 1 + f_list.size(), a_list.size());
    if (!a_list.empty()) {
      long_run->average_theta_a = MeanOverRows(
          sample.groups, GroupScales(sample.groups, a_list, a_coefficients, long_run->theta_a));
    }
    if (!f_list.empty()) {
      long_run->average_theta_f = MeanOverRows(
          sample.groups, GroupScales(sample.groups, f_list, f_coefficients, long_run->theta_f));
    }
  }
  if (kind.frontier) {
    const std::vector<std::string> lines = MixedFrontierNotes(frontier_scales(variances), long_run);
    summary.notes.insert(summary.notes.end(), lines.begin(), lines.end());
  }
  if (sample.lhs.size() == 2) {
    summary.sample = SampleSummary::Of(sample);
    summary.sample.dependent =
        format::Text("(A3,2X,A3)", sample.lhs[0].name(), sample.lhs[1].name());
  }
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  if (sample.lhs.size() == 2) {
    report.table.dependent = format::Text("(2A8)", sample.lhs[0].name(), sample.lhs[1].name());
  }
  report.table.layout =
      LayoutOf(specification, names, pooled, kind.frontier ? &*kind.frontier : nullptr,
               names_of(problem.shifters), names_of(problem.spread_shifters));
  if (extra > 1) {
    // After Theta_ai: the coefficients of the variables of f(i), then of a(i).
    const auto& coefficients = problem.mixing.coefficients;
    const std::pair<const SeriesList*, const char*> lists[] = {
        {&coefficients[problem.long_run_constant].spread_variables,
         "Heteroscedasticity in Time Fixed Normal Component F(i)"},
        {&coefficients.back().spread_variables,
         "Heteroscedasticity in Time Fixed Half Normal Component A(i)"}};
    for (const auto& [list, heading] : lists) {
      if (!list->empty()) report.table.layout.blocks.push_back({heading, ListParameters(*list)});
    }
  }
  if (kind.count_split == SecondEquation::Hurdle) {
    NameCountEquationBlocks(report.table.layout);
  }
  if (kind.family == Family::Selection) {
    for (ParameterBlock& block : report.table.layout.blocks) {
      if (block.heading == "Nonrandom parameters") {
        block.heading = "Selection corrected regression parameters";
      }
    }
  }
  if (in_both) {
    NameSelectionBlocks(engine, report.table.layout, specification, options.variables.rhs.size());
  }
  if (kind.frontier) {
    const ResultScalars scalars =
        MixedFrontierScalars(*kind.frontier, variances, frontier_scales(variances), long_run);
    report.scalars.lmda = scalars.lmda;
    report.scalars.theta = scalars.theta;
    report.scalars.others = scalars.others;
  }
  report.short_name = std::string(kind.name);
  const Matrix gamma = GammaOf(specification, fit.estimates);
  Matrix scales(specification.random_count(), 1);
  for (size_t r = 0; r < specification.random_count(); ++r) {
    scales(r, 0) = fit.estimates[specification.spread(r)];
  }
  report.matrices.push_back({"GAMMARPM", gamma});
  report.matrices.push_back({"SDRPM", scales});
  if (simulated) {
    AddIndividualCoefficients(engine, options, sample, report, *simulated, mixed_estimates,
                              problem.kept);
  }
  if (!specification.mean_shifters.empty()) {
    Matrix delta(specification.random_count(), specification.mean_shifters.size());
    for (size_t r = 0; r < delta.rows(); ++r) {
      for (size_t h = 0; h < delta.columns(); ++h) {
        delta(r, h) = fit.estimates[specification.mean_shift(r, h)];
      }
    }
    report.third_matrix = NamedMatrix{"GAMMA", delta};
  }
  if (kind.family == Family::Ordered) {
    const size_t first = specification.size();
    Matrix thresholds(own, 1);
    for (size_t j = 0; j < own; ++j) thresholds(j, 0) = fit.estimates[first + j];
    report.matrices.push_back({"MU", thresholds});
  }
  if (kind.selection_regressors > 0) {
    report.scalars.s = fit.estimates[first_own];
    report.scalars.rho = fit.estimates.back();
  } else if (kind.family == Family::Survival) {
    report.scalars.theta = {"THETA", fit.estimates.back()};
  }
  if (kind.family == Family::Survival) {
    // The coefficients of ln t in the order of the right-hand side, each with its
    // sign reversed: those of the rate exp(-x'b).
    Matrix coefficients(specification.coefficients, 1);
    for (size_t j = 0; j < order.size(); ++j) {
      coefficients(order[j], 0) = -fit.estimates[j];
    }
    report.matrices.push_back({"B_SRV_RP", std::move(coefficients)});
  } else if (kind.has_scale()) {
    report.scalars.s = fit.estimates.back();
  } else if (kind.family == Family::Selection || in_both) {
    report.scalars.s = fit.estimates[first_own];
    report.scalars.rho = fit.estimates[first_own + 1];
  }
  if (pooled.dispersion) {
    report.scalars.theta = {"THETA", fit.estimates[specification.size() + *pooled.dispersion]};
  }
  if (kind.family == Family::Size && kind.size == SizeFamily::ExponentialMean) {
    report.scalars.s = fit.estimates[first_own];
  } else if (kind.has_shape()) {
    report.scalars.lmda = {kind.size == SizeFamily::Gamma     ? "PGAMMA"
                           : kind.size == SizeFamily::Weibull ? "PWEIBULL"
                                                              : "PNVGAUSS",
                           fit.estimates[first_own]};
  }
  if (unbounded_correlation) report.scalars.rho = fit.estimates.back();
  if (kind.family == Family::TwoPart) report.scalars.s = fit.estimates[first_own];
  // The kept frontier is the FRONTIER command's density, in its own parameters. The closed skew
  // normal's is that of a row whose a(i) stands at its mean E[a] = theta_a sqrt(2/pi) in the
  // constant, so that its mean is x'b - S (E[a] + E[u]).
  const Fit kept_fit =
      kind.frontier
          ? Reparameterized(
                fit,
                [&](VectorView b) {
                  Vector stored(b.begin(), b.end());
                  const Vector own_part =
                      StoredVariances(*kind.frontier, b.subspan(first_own, own));
                  std::copy(own_part.begin(), own_part.end(), stored.begin() + first_own);
                  if (extra > 0) {
                    stored[specification.mean(problem.long_run_constant)] -=
                        kind.frontier->sign * kRootTwoOverPi * std::abs(b[problem.long_run_place]);
                  }
                  return stored;
                })
          : fit;
  report.fitted = kind.family == Family::Selection || in_both || kind.family == Family::TwoPart
                      ? StoredSelection(engine, options, problem, fit)
                      : StoredModel(options, kind, specification, x, pooled, kept_fit);
  if (in_both) {
    report.matrices.push_back({"B0SELECT", StartOfSelection(specification, fit.estimates, order,
                                                            options.variables.rhs.size())});
  }
  ReportAndStore(engine, options, report);
  if (options.selection.hold && HoldsProbit(options, kind)) {
    HoldProbitAtTheMeans(engine, options, problem, fit);
  }
  if (in_both) ShowSelectPartialEffectsNote(engine);
  if (kind.count_law == CountLaw::NegativeBinomialX) {
    engine.out().WriteOutputLine("NOTE: Use PARTIALS and SIMULATE commands for partial");
    engine.out().WriteOutputLine("***** effects and predictions for NegBin - X model.");
  }
  return {.fit = std::move(fit),
          .mixed_estimates = mixed_estimates,
          .long_run = long_run,
          .gamma = gamma};
}

}  // namespace random_parameters_detail
}  // namespace rorode
