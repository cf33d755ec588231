#include "panel_mixtures/random_parameters/random_parameters_model.h"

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
namespace {

constexpr double kLeastSpread = 0.1;
constexpr double kLeastLognormalStart = 0.01;
// Apart from the seeds 123 i + seed (less 1 for even i) of the individuals' own draws.
constexpr double kEffectSeedOffset = 61;

// ---- The parameters as users see them (mixture_specification.h) and as the mixed likelihood
// keeps them, with the model's own parameters right after the coefficients: for each of its
// parameters, the place of that parameter among the users'.
// The mixing block may end with `extra` loadings of effects of the model's own, which the users'
// vector has after the model's own parameters.
// The coefficients are in the density's order, `density_order` giving the users' place of each.
std::vector<size_t> PlacesForMixture(const RandomParameterSpecification& specification,
                                     std::span<const size_t> density_order, size_t own,
                                     size_t extra = 0) {
  const size_t k = specification.coefficients;
  const size_t mixing = specification.size() - k;
  std::vector<size_t> places(density_order.begin(), density_order.end());
  for (size_t j = 0; j < own; ++j) places.push_back(specification.size() + j);
  for (size_t j = 0; j < mixing; ++j) places.push_back(k + j);
  for (size_t j = 0; j < extra; ++j) places.push_back(specification.size() + own + j);
  return places;
}

// What the command fixes of the random block: spreads held at 0, means held at a value, the masks
// of the mean shifters, ;Cor=list, and spreads tied to their means.
void ApplyFixings(const RandomParameterSpecification& specification, RestrictedStart& start) {
  const auto& random = specification.random;
  size_t element = 0;
  for (size_t r = 0; r < random.size(); ++r) {
    const RandomParameter& parameter = random[r];
    if (parameter.spread_held_at_zero) {
      start.Fix(specification.spread(r), 0);
      if (specification.autocorrelated) start.Fix(specification.autocorrelation(r), 0);
      if (specification.correlated) {
        for (size_t m = 0; m < r; ++m) start.Fix(specification.correlation(r, m), 0);
      }
    }
    for (size_t h = 0; h < specification.mean_shifters.size(); ++h) {
      if (parameter.mean_held || !parameter.shifted_by[h]) {
        start.Fix(specification.mean_shift(r, h), 0);
      }
    }
    if (parameter.mean_held) start.Fix(specification.mean(r), *parameter.mean_held);
    if (parameter.spread_tied_to_mean) {
      start.rules[specification.spread(r)] = start.rules[specification.mean(r)];
      start.values[specification.spread(r)] = start.values[specification.mean(r)];
    }
    for (size_t m = 0; m < r && specification.correlated; ++m, ++element) {
      if (!specification.free_correlations[element]) start.Fix(specification.correlation(r, m), 0);
    }
  }
}

// The correlation c / sqrt(1 + c^2) of the errors of two equations, the second of which loads c
// on the first's random term.
double CorrelationOfLoading(double c) { return c / std::sqrt(1 + c * c); }

// Of a selection with random parameters in both equations, whose first `k` variables are the
// regression's: the nonrandom coefficients of the regression, then those of the probit, each under
// its heading; and the constants' spreads.
void NameSelectionBlocks(ParameterLayout& layout, const RandomParameterSpecification& specification,
                         size_t k) {
  std::vector<ParameterBlock>& blocks = layout.blocks;
  for (ParameterBlock& block : blocks) {
    if (block.role != BlockRole::CoefficientSpread) continue;
    for (ParameterName& name : block.parameters) {
      if (name.name == "One_Regr") name = {"One_Regs"};
      if (name.name == "One_Prbt") name = {"One_Prb"};
    }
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

// B of SELECT;MLE at the estimates, with the means of the random coefficients: the probit's
// coefficients, the regression's, sigma and rho, for its partial effects.
Matrix StartOfSelection(const RandomParameterSpecification& specification, VectorView estimates,
                        std::span<const size_t> order, size_t k) {
  const size_t probit = specification.coefficients - k;
  Matrix b(specification.coefficients + 2, 1);
  for (size_t j = 0; j < order.size(); ++j) {
    b(order[j] < k ? probit + order[j] : order[j] - k, 0) = estimates[j];
  }
  b(specification.coefficients, 0) = estimates[specification.size()];
  b(specification.coefficients + 1, 0) = estimates[specification.size() + 1];
  return b;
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

// What a regression seen where the held probit selects it knows of that probit: the rows that
// have its variables, selected or not, and the probit's coefficients, which the likelihood takes
// as known.
struct HeldSelection {
  const HeldSelectionEquation* held = nullptr;
  EstimationSample rows;
};

// Murphy and Topel's covariance of the selected regression, whose likelihood takes the held
// probit's estimates as known. An individual's score in the probit's coefficients is that of the
// regression's simulated likelihood, with v'g in place of the held index, and that of the probit
// over all the individual's rows that it was fitted to. `covariance` is that of the users'
// parameters, and `places` gives the place among them of each parameter of `mixed`, which are
// `estimates`.
SymmetricMatrix CorrectedForHeldProbit(Engine& engine, const HeldSelection& selection,
                                       const EstimationSample& sample, const SeriesList& x,
                                       const MixedLikelihood& mixed, VectorView estimates,
                                       std::span<const size_t> places,
                                       const SymmetricMatrix& covariance) {
  const HeldSelectionEquation& held = *selection.held;
  const size_t k = held.regressors.size();
  const MixedLikelihood with_probit(
      sample,
      std::make_shared<const SelectionDensity>(
          ProbitRule{.z = GatherSeries(engine, sample, held.dependent),
                     .v = GatherSeries(engine, sample, held.regressors)},
          sample.y(), x, SeriesList{}, Censoring::None),
      mixed.draws(), mixed.mixing());
  const SeriesList scores = ScoresAt(with_probit, Concatenate(held.coefficients, estimates));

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

  const size_t n = places.size();
  Matrix c(n, k);
  Matrix r(n, k);
  Vector score(n);
  Vector in_probit(k);
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const size_t first = sample.groups[i].begin;
    const double w = sample.weight(first);
    for (size_t m = 0; m < n; ++m) score[places[m]] = scores[k + m][i];
    for (size_t j = 0; j < k; ++j) in_probit[j] = scores[j][i];
    AddOuterProduct(c, w, score, in_probit);
    AddOuterProduct(r, w, score, probit_scores.row(unit_of_row[sample.rows[first]]));
  }
  return MurphyTopelCovariance(held.covariance, covariance, c, r);
}

}  // namespace

void EstimateRandomParametersModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // ;Com and ;Mgt ask that every random parameter move with one draw, the second in the
    // fixed-management frontier.
    if (options.partials->common_support || options.mixture->fixed_management) {
      FailNotAvailable(engine, "One random effect shared by all random parameters (;Com, ;Mgt)",
                       ExitStatus::BadStartValues);
    }
    if (options.code == ModelCode::Ordered && options.choice->misreporting) {
      return EstimateMixedMisreportedHealth(engine, options);
    }
    ModelKind kind = KindOf(engine, options);
    // A selected regression whose ;Fcn names a variable of the held probit in brackets, x[n], has
    // random parameters in both equations, and the probit among its own.
    const HeldSelectionEquation* const held_probit =
        kind.family == Family::Selection ? FindHeldEquation(engine) : nullptr;
    if (held_probit) {
      const RandomParameterSpecification both = ReadRandomParameterSpecification(
          engine, options, {.equations = {options.variables.rhs, held_probit->regressors}}, 2);
      if (std::ranges::any_of(both.random,
                              [](const RandomParameter& r) { return r.equation > 0; })) {
        kind = RandomEffectsSelectionKind();
        if (!HasConstant(options.variables.rhs) || !HasConstant(held_probit->regressors)) {
          Fail(engine, Message::MixtureSpecificationConflict,
               "In SelectREM, both equations must contain ONE.");
        }
      }
    }
    const bool in_both = kind.family == Family::RandomEffectsSelection;
    const TermList& second_list = in_both ? held_probit->regressors : options.variables.rh2;
    // The group means of ;Means in both equations of a selection are not fitted here; the
    // probit is the held one, or the participation of two parts.
    const HeldSelectionEquation* const held_for_means = FindHeldEquation(engine);
    if (options.output.at_means &&
        (kind.family == Family::TwoPart ||
         (held_for_means && (kind.family == Family::Selection || in_both)))) {
      const TermList& probit =
          kind.family == Family::TwoPart ? options.variables.rh2 : held_for_means->regressors;
      if (!HasConstant(options.variables.rhs) || !HasConstant(probit)) {
        Fail(engine, Message::MixtureSpecificationConflict,
             "For ;MEANS, need ONE in both SELECT and PROBIT");
      }
      FailNotAvailable(engine, "SELECT;RPM with ;Means", ExitStatus::BadStartValues);
    }
    const RandomParameterSpecification specification = ReadRandomParameterSpecification(
        engine, options,
        {.equations = kind.has_two_equations()
                          ? std::vector<TermList>{options.variables.rhs, second_list}
                          : std::vector<TermList>{options.variables.rhs},
         .frontier = kind.family == Family::Frontier},
        kind.own_parameters());
    if (std::ranges::any_of(specification.random, &RandomParameter::closed_skew_normal)) {
      kind.frontier->closed_skew_normal = true;
    }
    // The long-run a(i) of the closed skew normal: an effect of the constant, whose loading follows
    // the frontier's own parameters.
    const size_t extra = kind.frontier && kind.frontier->closed_skew_normal ? 1 : 0;
    if (extra > 0 && (specification.correlated || specification.autocorrelated ||
                      !specification.mean_shifters.empty() ||
                      !specification.spread_shifters.empty() || !specification.effects.empty())) {
      FailNotAvailable(engine,
                       "The closed skew normal frontier with ;Cor, ;AR1, ;RPM, ;Hfr or ;REM",
                       ExitStatus::BadStartValues);
    }
    // Its random constant, whose term is the long-run f(i); the other random parameters are those
    // of any frontier, a model of one equation.
    size_t long_run_constant = 0;
    if (extra > 0) {
      const auto constant =
          std::ranges::find_if(specification.random, [&](const RandomParameter& p) {
            return p.closed_skew_normal || options.variables.rhs[p.regressor].is_one();
          });
      if (constant == specification.random.end()) {
        FailNotAvailable(engine, "The closed skew normal frontier without a random constant",
                         ExitStatus::BadStartValues);
      }
      long_run_constant =
          static_cast<size_t>(std::distance(specification.random.begin(), constant));
    }
    const size_t long_run_place = specification.size() + kind.own_parameters();
    if (specification.random.empty()) {
      Fail(engine, Message::RandomParametersBadFunction,
           "FCN for RP model is variable(t),<t> or [t]. t=N,T,or U.");
    }
    // What a later model reads of a held probit has no place for the effects.
    if (!specification.effects.empty() && options.selection.hold &&
        options.code == ModelCode::Probit && kind.link == LinkCdf::Normal) {
      Fail(engine, Message::MixtureOptionRefused, "Cannot HOLD probit results from an R.E. model.");
    }
    const bool two_equations = kind.has_two_equations();
    // The last parameter, the correlation of two equations, estimated as t = 2 atanh(rho).
    const bool unbounded_correlation = kind.family == Family::Bivariate || kind.correlated_parts;
    // The autocorrelated terms are built for a model of one index.
    if (two_equations && specification.autocorrelated) {
      FailNotAvailable(engine, "Random parameters of two equations with ;AR1",
                       ExitStatus::BadStartValues);
    }
    if (kind.family == Family::Selection && specification.autocorrelated) {
      FailNotAvailable(engine, "SELECT;RPM with ;AR1", ExitStatus::BadStartValues);
    }
    // The right-hand side, the lists of the equations in turn.
    const TermList rhs =
        two_equations ? Joined(options.variables.rhs, second_list) : options.variables.rhs;
    std::vector<std::string> random_names;
    for (const RandomParameter& parameter : specification.random) {
      random_names.push_back(TermName(engine.data(), rhs[parameter.regressor]));
    }
    const std::vector<size_t> kept =
        KeptParameterPlaces(engine, options, random_names, random_names.size());
    EstimationSample panel = GatherSample(engine, options);
    if (two_equations) {
      panel.x = Joined(panel.x, in_both ? GatherSeries(engine, panel, second_list) : panel.z);
      panel.z = {};
    }
    SeriesList shifters = GatherSeries(engine, panel, specification.mean_shifters);
    SeriesList spread_shifters = GatherSeries(engine, panel, specification.spread_shifters);
    SeriesList also = shifters;
    also.insert(also.end(), spread_shifters.begin(), spread_shifters.end());
    if (kind.frontier) {
      const SeriesList mean = GatherSeries(engine, panel, kind.frontier->variables());
      also.insert(also.end(), mean.begin(), mean.end());
    }
    for (const TermList& effect : specification.effects) {
      const SeriesList codes = GatherSeries(engine, panel, effect);
      also.insert(also.end(), codes.begin(), codes.end());
    }
    EstimationSample sample = WithoutMissing(engine, panel, also);
    // A selected regression keeps only the rows that the held probit selects; the probit's
    // correction reads all the rows that have its variables.
    HeldSelection selection;
    if (kind.family == Family::Selection || in_both || kind.selection_regressors > 0) {
      selection.held = FindHeldEquation(engine);
      const SeriesList v = GatherSeries(engine, panel, selection.held->regressors);
      const Series d = GatherSeries(engine, panel, selection.held->dependent);
      selection.rows =
          WithoutIncompleteSelected(engine, panel, d, Joined(v, also), Joined(panel.lhs, panel.x));
      sample = selection.rows;
      // A duration not selected enters by the probability of that.
      if (kind.family == Family::Selection) {
        const Series chosen = GatherSeries(engine, selection.rows, selection.held->dependent);
        sample =
            selection.rows.Select(selection.rows.Where([&](size_t i) { return chosen[i] >= 0.5; }));
      }
    }
    if (kind.pair == ProbitPair::Selection || kind.family == Family::TwoPart) {
      // The first outcome and its regressors are read only where the second selects them.
      const auto second =
          panel.x.begin() + static_cast<std::ptrdiff_t>(options.variables.rhs.size());
      sample = WithoutIncompleteSelected(
          engine, panel, panel.lhs[1], Joined(SeriesList(second, panel.x.end()), also),
          Joined(SeriesList{panel.lhs[0]}, SeriesList(panel.x.begin(), second)));
    }
    if (sample.size() == 0) {
      Fail(engine, Message::MixtureNoCompleteObservations,
           "There are no complete obs. in the data set!");
    }
    // The weights average 1 over the rows that have no missing value.
    if (sample.size() < panel.size()) AverageWeightsToOne(options, sample);
    if (sample.groups.empty()) sample.groups = GroupLayout::Balanced(sample.size(), 1);
    size_t skipped = panel.groups.empty() ? 0 : panel.groups.size() - sample.groups.size();
    if (options.code == ModelCode::Logit) {
      const size_t outcomes = CheckLogitOutcomes(engine, sample.y());
      if (outcomes > 2) {
        return EstimateMixedMultinomialLogit(engine, options, specification, sample, outcomes,
                                             skipped);
      }
    }
    // The limits of the censored family, checked against the data, and its least squares start;
    // truncation leaves out the rows beyond the limits.
    std::optional<LimitedProblem> limited;
    if (kind.family == Family::Censored) {
      limited = SetUpLimitedProblem(engine, options, sample,
                                    "OLS Starting values for random parameters model");
      sample = limited->sample;
    }
    // So does a count's, as without random parameters; an individual left without rows is skipped.
    if (kind.count_limits && options.limits.truncation) {
      sample = PrepareCountData(engine, options, std::move(sample)).sample;
      skipped = panel.groups.empty() ? 0 : panel.groups.size() - sample.groups.size();
    }
    const bool grouped = limited && limited->outcome.form == LimitForm::Grouped;
    // The listing numbers the individuals as the panel does, those skipped included.
    const std::vector<size_t> group_numbers = PanelGroupNumbers(panel, sample);
    shifters = GatherSeries(engine, sample, specification.mean_shifters);
    spread_shifters = GatherSeries(engine, sample, specification.spread_shifters);

    SeriesList x;
    std::vector<std::string> names;
    for (size_t k = 0; k < sample.x.size(); ++k) {
      const std::string& name = sample.x[k].name();
      // Of a model of two equations, with the number of its equation.
      const bool first = k < options.variables.rhs.size();
      if (in_both) {
        // The constants of the regression and of the probit.
        const bool constant = (first ? options.variables.rhs
                                     : second_list)[first ? k : k - options.variables.rhs.size()] ==
                              Term(VariableId::One);
        names.push_back(!constant ? name : first ? "One_Regr" : "One_Prbt");
        continue;
      }
      names.push_back(!two_equations ? name : name.substr(0, 6) + "_" + (first ? "1" : "2"));
    }
    const std::vector<size_t> order = specification.CoefficientOrder();
    for (const size_t k : order) x.push_back(sample.x[k]);
    const std::vector<IndexPlace> index_places = IndexPlaces(options, kind, order);
    const std::vector<size_t> density_order = DensityOrder(index_places);

    DrawPlan plan = DrawPlanInForce(engine, options);
    plan.draws = std::max<size_t>(plan.draws, 1);
    Mixing mixing{.correlated = specification.correlated,
                  .mean_shifters = shifters,
                  .spread_shifters = spread_shifters};
    for (size_t r = 0; r < specification.random_count(); ++r) {
      const DrawForm form = FormOf(specification.random[r]);
      plan.terms.push_back({.law = form.law, .sign = form.sign, .shift = form.shift});
      const IndexPlace at = index_places[specification.mean(r)];
      mixing.coefficients.push_back(
          {.index = at.index, .regressor = at.place, .dimension = r, .form = form.form});
    }
    std::vector<size_t> spreads;
    for (size_t r = 0; r < specification.random_count(); ++r) {
      if (!specification.random[r].spread_tied_to_mean) spreads.push_back(specification.spread(r));
    }
    // The effects take pseudo-random draws of their own, a normal term for each cell of an
    // individual, from a seed apart from that of the random parameters.
    const std::vector<std::vector<size_t>> cells = CellsOfEffects(engine, specification, sample);
    for (size_t e = 0; e < cells.size(); ++e) {
      DrawPlan effect_plan{.method = DrawMethod::PseudoRandom,
                           .draws = plan.draws,
                           .terms = std::vector<DrawTerm>(std::ranges::max(cells[e]) + 1),
                           .seed = plan.seed + kEffectSeedOffset * static_cast<double>(e + 1)};
      mixing.cell_effects.push_back(
          {.cells = cells[e], .draws = Draws::Make(effect_plan, sample.groups.size())});
      spreads.push_back(specification.effect(e));
    }
    if (extra > 0) {
      // -S theta_a |z|: a production frontier's a(i) lowers it.
      plan.terms.push_back({.law = TermLaw::HalfNormal, .sign = -kind.frontier->sign});
      mixing.coefficients.push_back({.dimension = specification.random_count()});
      spreads.push_back(long_run_place);
    }
    const auto names_of = [](const SeriesList& list) {
      std::vector<std::string> of;
      for (const Series& series : list) of.push_back(series.name());
      return of;
    };

    // su and sv of the frontier's reported variance parameters, over the rows of the sample.
    const SeriesList frontier_variables =
        kind.frontier ? GatherSeries(engine, sample, kind.frontier->variables()) : SeriesList{};
    const auto frontier_scales = [&](VectorView variances) {
      return ScalesOf(*kind.frontier, variances, frontier_variables);
    };

    FitRequest request = FitRequest::From(options);
    request.covariance.repairs_indefinite = true;
    std::optional<PooledModel> pooled;
    std::shared_ptr<const MixedLikelihood> simulated;
    size_t own = 0;
    EstimateMixture(
        engine, request, sample,
        {.pooled =
             [&] {
               pooled = FitPooledModel(engine, options, kind, sample, x, order, request,
                                       limited ? &*limited : nullptr);
               own = pooled->fit.estimates.size() - x.size();
               CheckModelSize(engine, specification.size() + own + extra);
               return pooled->fit;
             },
         .mixture = [&](const Fit&) -> MixedModel {
           if (specification.autocorrelated) {
             return {AutocorrelatedModel(specification, sample, pooled->density, plan, shifters,
                                         mixing.cell_effects),
                     spreads};
           }
           const auto mixed = std::make_shared<const MixedLikelihood>(
               sample, pooled->density, Draws::Make(plan, sample.groups.size()), mixing);
           simulated = mixed;
           return MixedModel{std::make_shared<const ReorderedLikelihood>(
                                 mixed, PlacesForMixture(specification, density_order, own, extra)),
                             spreads};
         },
         .start =
             [&](const Fit& pooled_fit) {
               Vector start(specification.size() + own + extra, 0.0);
               std::copy_n(pooled_fit.estimates.begin(), x.size(), start.begin());
               // A lognormal coefficient's mean is that of its logarithm.
               for (size_t r = 0; r < specification.random_count(); ++r) {
                 if (specification.random[r].distribution != RandomDistribution::Lognormal) {
                   continue;
                 }
                 double& mean = start[specification.mean(r)];
                 mean = std::log(std::max(std::abs(mean), kLeastLognormalStart));
               }
               for (size_t j = 0; j < own; ++j) {
                 start[specification.size() + j] = pooled_fit.estimates[x.size() + j];
               }
               // ;Start and ;Rst give the frontier's variance parameters as the table shows them.
               const std::span<double> variances(start.data() + specification.size(), own);
               if (kind.frontier) {
                 const Vector reported = ReportedVariances(*kind.frontier, variances);
                 std::copy(reported.begin(), reported.end(), variances.begin());
               }
               // ;Start and ;Rst give the correlation of two equations as rho, estimated as
               // t = 2 atanh(rho).
               if (unbounded_correlation) start.back() = std::tanh(start.back() / 2);
               // ... and the correlation of a selected duration with its selection as rho,
               // estimated as c = rho / sqrt(1 - rho^2).
               const bool selected_durations = kind.selection_regressors > 0;
               if (selected_durations) start.back() = CorrelationOfLoading(start.back());
               RestrictedStart restricted = ParseParameterRestrictions(engine, options, start);
               // sigma, the negative binomial's theta and the scale of a duration, which ;Start
               // may give.
               if (kind.has_scale() && !(restricted.values[specification.size()] > 0)) {
                 Fail(engine, Message::MixtureBadStartScale,
                      "Start value for sigma, theta (or lambda) must be > 0.");
               }
               if (kind.family == Family::TwoPart &&
                   !(restricted.values[specification.size()] > 0)) {
                 Fail(engine, Message::MixtureBadStartScale,
                      "Start value for sigma, theta (or lambda) must be > 0.");
               }
               if (kind.family == Family::Selection || in_both) {
                 // sigma and rho as they hold: fixed by ;Rst, or where the search starts.
                 const auto value = [&](size_t j) {
                   const ParameterRule& rule = restricted.rules[j];
                   return rule.label.empty() ? rule.fixed_value : restricted.values[j];
                 };
                 if (!(value(specification.size()) > 0)) {
                   Fail(engine, Message::MixtureBadStartScale,
                        "Start value for sigma, theta (or lambda) must be > 0.");
                 }
                 if (!(std::abs(value(specification.size() + 1)) < 1)) {
                   Fail(engine, Message::MixtureCorrelationStart,
                        "Start value for RHO must be in (-1,1).");
                 }
               }
               if (pooled->dispersion &&
                   !(restricted.values[specification.size() + *pooled->dispersion] > 0)) {
                 Fail(engine, Message::MixtureBadStartScale,
                      "Starting value for sigma or theta must be > 0.");
               }
               // The last parameter, a correlation that ;Start or ;Rst give, as the search has it.
               const auto working_correlation = [&](const char* refusal,
                                                    double (*working)(double)) {
                 double& rho = restricted.values.back();
                 ParameterRule& rule = restricted.rules.back();
                 if (rule.label.empty()) rho = rule.fixed_value;
                 if (!(std::abs(rho) < 1)) Fail(engine, Message::MixtureCorrelationStart, refusal);
                 rho = working(rho);
                 if (rule.label.empty()) rule.fixed_value = rho;
               };
               if (selected_durations) {
                 working_correlation("Start value for RHO must be in (-1,1).",
                                     [](double rho) { return rho / std::sqrt(1 - rho * rho); });
               }
               if (unbounded_correlation) {
                 working_correlation("Starting value for RHO must be in (-1,1).",
                                     [](double rho) { return 2 * std::atanh(rho); });
               }
               if (kind.frontier) {
                 const std::span<double> given(restricted.values.data() + specification.size(),
                                               own);
                 // What ;Rst says of a reported parameter holds for the working one it becomes,
                 // at the working value of what it holds.
                 const auto rules = restricted.rules.begin() + specification.size();
                 const std::vector<ParameterRule> reported(rules, rules + own);
                 Vector values(given.begin(), given.end());
                 for (size_t j = 0; j < own; ++j) {
                   if (reported[j].label.empty()) values[j] = reported[j].fixed_value;
                 }
                 const Vector working = WorkingVariances(*kind.frontier, values);
                 std::copy(working.begin(), working.end(), given.begin());
                 const std::vector<size_t> from = ReportedPlaces(*kind.frontier, own);
                 for (size_t j = 0; j < own; ++j) {
                   rules[j] = reported[from[j]];
                   if (rules[j].label.empty()) rules[j].fixed_value = working[j];
                 }
               }
               ApplyFixings(specification, restricted);
               return restricted;
             },
         .least_spread = kLeastSpread,
         .spreads_have_a_free_sign = false,
         // The simulated likelihood's own curvature, as its second derivatives give it.
         .information = Curvature::Hessian,
         .report =
             [&](const MixtureFit& mixture) {
               const std::vector<size_t> mixed_places =
                   PlacesForMixture(specification, density_order, own, extra);
               const Vector mixed_estimates = Gather(mixture.fit.estimates, mixed_places);
               Fit estimated = mixture.fit;
               if (kind.family == Family::Selection && simulated) {
                 const SymmetricMatrix corrected =
                     CorrectedForHeldProbit(engine, selection, sample, x, *simulated,
                                            mixed_estimates, mixed_places, estimated.covariance);
                 // In a small sample the correction can outweigh a variance.
                 if (std::ranges::min(Diagonal(corrected)) >= 0) {
                   estimated.covariance = corrected;
                 }
               }
               Fit fit = WithPositiveScales(std::move(estimated), specification, mixture.start);
               if (unbounded_correlation) {
                 // rho = tanh(t / 2).
                 const double rho = std::tanh(fit.estimates.back() / 2);
                 fit = Reparameterized(std::move(fit), fit.estimates.size() - 1, rho,
                                       (1 - rho * rho) / 2);
               }
               const size_t first_own = specification.size();
               if (kind.selection_regressors > 0) {
                 const double c = fit.estimates.back();
                 fit = Reparameterized(std::move(fit), fit.estimates.size() - 1,
                                       CorrelationOfLoading(c), std::pow(1 + c * c, -1.5));
               }
               // The Weibull's P, which the search has as ln P.
               if (kind.family == Family::Size && kind.size == SizeFamily::Weibull) {
                 const double p = std::exp(fit.estimates[first_own]);
                 fit = Reparameterized(std::move(fit), first_own, p, p);
               }
               if (kind.frontier) {
                 fit = Reparameterized(std::move(fit), [&](VectorView b) {
                   Vector reported(b.begin(), b.end());
                   const Vector variances =
                       ReportedVariances(*kind.frontier, b.subspan(first_own, own));
                   std::copy(variances.begin(), variances.end(), reported.begin() + first_own);
                   return reported;
                 });
               }
               ModelSummary summary{
                   .title = format::Text("(A20,1X,A8,' Model')", "Random Coefficients", kind.name),
                   .restricted = {{mixture.pooled.log_likelihood, mixture.pooled.free_count}},
                   .notes = HeaderNotes(options, kind, sample, skipped, specification, plan, own)};
               summary.notes.insert(summary.notes.end(), pooled->notes.begin(),
                                    pooled->notes.end());
               if (grouped) {
                 const std::vector<std::string> cells = DescribeLimits(engine, *limited);
                 summary.notes.insert(summary.notes.end(), cells.begin(), cells.end());
               }
               const VectorView variances = VectorView(fit.estimates).subspan(first_own, own);
               std::optional<LongRunScales> long_run;
               if (extra > 0) {
                 long_run = {
                     .theta_f = std::abs(fit.estimates[specification.spread(long_run_constant)]),
                     .theta_a = std::abs(fit.estimates[long_run_place])};
               }
               if (kind.frontier) {
                 const std::vector<std::string> lines =
                     MixedFrontierNotes(frontier_scales(variances), long_run);
                 summary.notes.insert(summary.notes.end(), lines.begin(), lines.end());
               }
               if (sample.lhs.size() == 2) {
                 summary.sample = SampleSummary::Of(sample);
                 summary.sample.dependent =
                     format::Text("(A3,2X,A3)", sample.lhs[0].name(), sample.lhs[1].name());
               }
               ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
               if (sample.lhs.size() == 2) {
                 report.table.dependent =
                     format::Text("(2A8)", sample.lhs[0].name(), sample.lhs[1].name());
               }
               report.table.layout = LayoutOf(specification, names, *pooled,
                                              kind.frontier ? &*kind.frontier : nullptr,
                                              names_of(shifters), names_of(spread_shifters));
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
                 NameSelectionBlocks(report.table.layout, specification,
                                     options.variables.rhs.size());
               }
               if (kind.frontier) {
                 const ResultScalars scalars = MixedFrontierScalars(
                     *kind.frontier, variances, frontier_scales(variances), long_run);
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
                 AddIndividualCoefficients(engine, options, sample, report, *simulated,
                                           mixed_estimates, kept);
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
               if (pooled->dispersion) {
                 report.scalars.theta = {"THETA",
                                         fit.estimates[specification.size() + *pooled->dispersion]};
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
               // The kept frontier is the FRONTIER command's density, in its own parameters.
               const Fit kept_fit =
                   kind.frontier ? Reparameterized(fit,
                                                   [&](VectorView b) {
                                                     Vector stored(b.begin(), b.end());
                                                     const Vector own_part = StoredVariances(
                                                         *kind.frontier, b.subspan(first_own, own));
                                                     std::copy(own_part.begin(), own_part.end(),
                                                               stored.begin() + first_own);
                                                     return stored;
                                                   })
                                 : fit;
               report.fitted = StoredModel(options, kind, specification, x, *pooled, kept_fit);
               if (in_both) {
                 report.matrices.push_back(
                     {"B0SELECT", StartOfSelection(specification, fit.estimates, order,
                                                   options.variables.rhs.size())});
               }
               ReportAndStore(engine, options, report);
               if (in_both) ShowSelectPartialEffectsNote(engine);
               if (kind.count_law == CountLaw::NegativeBinomialX) {
                 engine.out().WriteOutputLine(
                     "NOTE: Use PARTIALS and SIMULATE commands for partial");
                 engine.out().WriteOutputLine(
                     "***** effects and predictions for NegBin - X model.");
               }
               if (kind.family == Family::TwoPart || in_both) {
                 // Two parts have neither partial effects nor predictions here, nor has the
                 // selection in both equations.
                 if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
                 if (WantsRowPredictions(engine, options)) {
                   WarnNotApplied(engine, ";List, ;Keep and ;Res");
                 }
               } else if (two_equations) {
                 // The probits of two equations have no partial effects here.
                 if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
                 // Their listing shows whether both outcomes are 1.
                 EstimationSample listed = sample;
                 listed.lhs = {BothOutcomes(sample)};
                 KeepAndListRowPredictions(engine, options, listed, group_numbers, [&] {
                   return PredictProbitPairRows(specification, sample, x, index_places, shifters,
                                                fit.estimates, fit.estimates.back(),
                                                engine.data().missing());
                 });
               } else if (!kind.frontier) {
                 // A duration model, a selected regression and a grouped one have no partial
                 // effects here, and a linear one's are its coefficients.
                 if (kind.family != Family::Survival && kind.family != Family::Linear &&
                     kind.family != Family::Selection && !grouped) {
                   ReportEffectsAtMeans(engine, options, kind, specification, sample, x, shifters,
                                        order, *pooled, fit);
                 } else if (WantsPartialEffects(engine, options)) {
                   WarnNotApplied(engine, ";Margin");
                 }
                 KeepAndListRowPredictions(engine, options, sample, group_numbers, [&] {
                   RowPredictions rows =
                       PredictRows(kind, specification, sample, shifters, *pooled, fit.estimates);
                   // A duration that the held probit does not select is not seen: it keeps
                   // neither a fitted value nor a residual.
                   if (kind.selection_regressors > 0) {
                     const Series chosen = GatherSeries(engine, sample, selection.held->dependent);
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
                     inefficiency = FrontierInefficiencies(sample, *simulated, *pooled->density,
                                                           mixed_estimates);
                   }
                   return *inefficiency;
                 };
                 // The closed skew normal's efficiencies, once for the listing and the variables.
                 std::optional<LongAndShortRun> long_and_short;
                 const auto long_and_short_run = [&](VectorView residuals) {
                   if (!long_and_short) {
                     long_and_short = ClosedSkewNormalEfficiencies(sample.groups, residuals,
                                                                   frontier_scales(variances),
                                                                   *long_run, kind.frontier->sign);
                   }
                   return *long_and_short;
                 };
                 KeepAndListRowPredictions(engine, options, sample, group_numbers, [&] {
                   RowPredictions rows =
                       PredictFrontierRows(specification, sample, x, shifters, fit.estimates,
                                           long_run ? Vector() : estimated());
                   if (long_run) {
                     LongAndShortRun efficiencies = long_and_short_run(rows.residual);
                     rows.listing = RowListing::LongAndShortRunEfficiencies;
                     rows.listed = std::move(efficiencies.short_run);
                     rows.long_run = std::move(efficiencies.long_run);
                   }
                   return rows;
                 });
                 if (long_run && options.frontier->keep_effects) {
                   const RowPredictions rows = PredictFrontierRows(
                       specification, sample, x, shifters, fit.estimates, Vector());
                   KeepLongAndShortRunEfficiencies(engine, sample,
                                                   long_and_short_run(rows.residual));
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
                   random_names.push_back(names[parameter.regressor]);
                 }
                 ShowImpliedCovariance(engine, specification, gamma, random_names);
               }
             }});
  });
}

}  // namespace rorode
