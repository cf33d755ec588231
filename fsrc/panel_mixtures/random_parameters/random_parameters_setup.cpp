// The first step of a random-parameters fit: the kind of the model, its random parameters, its
// sample and the draws that mix its coefficients.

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
#include "common/options/regression_options.h"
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
namespace {

// Apart from the seeds 123 i + seed (less 1 for even i) of the individuals' own draws.
constexpr double kEffectSeedOffset = 61;

}  // namespace

bool HoldsProbit(const ModelOptions& options, const ModelKind& kind) {
  return options.code == ModelCode::Probit && kind.family == Family::Binary &&
         kind.link == LinkCdf::Normal;
}

std::optional<RandomParametersProblem> SetUpRandomParametersProblem(Engine& engine,
                                                                    const ModelOptions& options) {
  // ;Com and ;Mgt count the same way: either asks that every random parameter move with one draw;
  // both, of a frontier, ask for its fixed-management form.
  const int same_effect =
      int{options.partials->common_support} + int{options.mixture->fixed_management};
  if (options.code == ModelCode::Ordered && options.choice->misreporting) {
    EstimateMixedMisreportedHealth(engine, options);
    return std::nullopt;
  }
  ModelKind kind = KindOf(engine, options);
  // A selected regression whose ;Fcn names a variable of the held probit in brackets, x[n], has
  // random parameters in both equations, and the probit among its own.
  const HeldSelectionEquation* const held_probit =
      kind.family == Family::Selection ? FindHeldEquation(engine) : nullptr;
  if (held_probit) {
    const RandomParameterSpecification both = ReadRandomParameterSpecification(
        engine, options, {.equations = {options.variables.rhs, held_probit->regressors}}, 2);
    if (std::ranges::any_of(both.random, [](const RandomParameter& r) { return r.equation > 0; })) {
      // Both equations are fitted where y is seen with d = 1, and not censored.
      if (kind.observed != ObservedWhen::One || kind.censoring != Censoring::None) {
        FailNotAvailable(engine, "SELECT;RPM in both equations with ;Limits, ;All or ;Tobit",
                         ExitStatus::BadStartValues);
      }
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
  RandomParameterSpecification specification = ReadRandomParameterSpecification(
      engine, options,
      {.equations = kind.has_two_equations()
                        ? std::vector<TermList>{options.variables.rhs, second_list}
                        : std::vector<TermList>{options.variables.rhs},
       .frontier = kind.family == Family::Frontier},
      kind.own_parameters());
  // Spreads that move with ;Hfr take neither correlations nor autocorrelation.
  if (!specification.spread_shifters.empty()) {
    const size_t r = specification.random_count();
    const bool ar1 =
        options.mixture->ar1 || (options.code == ModelCode::Regress && options.regression->ar1);
    if (options.heterogeneity.correlated && r > 1) WarnNotApplied(engine, ";Cor");
    if (ar1 && r > 0) WarnNotApplied(engine, ";AR1");
  }
  if (same_effect >= 2 && kind.family == Family::Frontier) {
    FailNotAvailable(engine, "The fixed-management frontier (;Com with ;Mgt)",
                     ExitStatus::BadStartValues);
  }
  // The variable of ;Mgt=name would keep the management effect of the fixed-management form.
  if (const std::string name = options.Find("MGT").value_or(""); !name.empty()) {
    WarnNotApplied(engine, ";Mgt=" + name);
  }
  if (same_effect > 0) {
    specification.same_effect = true;
    // Below the diagonal a Cholesky element would load the one draw again, beside the spread.
    if (specification.correlated) {
      WarnNotApplied(engine, ";Cor");
      specification.correlated = false;
      specification.free_correlations.clear();
    }
  }
  if (std::ranges::any_of(specification.random, &RandomParameter::closed_skew_normal) &&
      !kind.frontier->closed_skew_normal) {
    MakeClosedSkewNormal(engine, *kind.frontier);
  }
  // The long-run a(i) of the closed skew normal: an effect of the constant, whose loading follows
  // the frontier's own parameters; then the coefficients of the variables of f(i) and a(i).
  const bool skewed = kind.frontier && kind.frontier->closed_skew_normal;
  const size_t extra =
      skewed ? 1 + kind.frontier->long_run_f.size() + kind.frontier->long_run_a.size() : 0;
  if (extra > 0 && specification.autocorrelated) {
    FailNotAvailable(engine, "The closed skew normal frontier with ;AR1",
                     ExitStatus::BadStartValues);
  }
  // Its random constant, whose term is the long-run f(i); the other random parameters are those
  // of any frontier, a model of one equation.
  size_t long_run_constant = 0;
  if (extra > 0) {
    const auto constant = std::ranges::find_if(specification.random, [&](const RandomParameter& p) {
      return p.closed_skew_normal || options.variables.rhs[p.regressor].is_one();
    });
    if (constant == specification.random.end()) {
      FailNotAvailable(engine, "The closed skew normal frontier without a random constant",
                       ExitStatus::BadStartValues);
    }
    long_run_constant = static_cast<size_t>(std::distance(specification.random.begin(), constant));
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
  // Of the random parameters forms only the probit keeps its equation for a later model.
  if (options.selection.hold && !HoldsProbit(options, kind)) WarnNotApplied(engine, ";Hold");
  // The means move with the variables of ;RPM=list; a binary choice has no variance function,
  // whether ;Het names its variables or not.
  if (kind.family == Family::Binary && !options.heterogeneity.variance.empty()) {
    WarnNotApplied(engine, ";Hfn");
  } else if (kind.family == Family::Binary && options.heterogeneity.requested) {
    WarnNotApplied(engine, ";Het");
  }
  const bool two_equations = kind.has_two_equations();
  // The last parameter, the correlation of two equations or of a selection, estimated as
  // t = 2 atanh(rho); the sigma of a selection as ln sigma. No step of the search leaves them out
  // of bounds.
  const bool selected_regression = kind.family == Family::Selection || in_both;
  const bool unbounded_correlation =
      kind.family == Family::Bivariate || kind.correlated_parts || selected_regression;
  // The autocorrelated terms are built for a model of one index.
  if (two_equations && specification.autocorrelated) {
    FailNotAvailable(engine, "Random parameters of two equations with ;AR1",
                     ExitStatus::BadStartValues);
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
    for (const TermList* list : {&kind.frontier->long_run_f, &kind.frontier->long_run_a}) {
      const SeriesList long_run = GatherSeries(engine, panel, *list);
      also.insert(also.end(), long_run.begin(), long_run.end());
    }
  }
  for (const TermList& effect : specification.effects) {
    const SeriesList codes = GatherSeries(engine, panel, effect);
    also.insert(also.end(), codes.begin(), codes.end());
  }
  EstimationSample sample = WithoutMissing(engine, panel, also);
  // A selected regression keeps only the rows where y is seen; the probit's correction reads all
  // the rows that have its variables.
  HeldSelection selection;
  if (kind.family == Family::Selection || in_both || kind.selection_regressors > 0) {
    selection.held = FindHeldEquation(engine);
    const SeriesList v = GatherSeries(engine, panel, selection.held->regressors);
    Series d = GatherSeries(engine, panel, selection.held->dependent);
    // Where d is not missing, 1 where the outcome is read.
    if (kind.family == Family::Selection) {
      const MissingValue missing = engine.data().missing();
      Vector seen(d.size());
      for (size_t i = 0; i < seen.size(); ++i) {
        seen[i] = missing.Matches(d[i]) ? d[i] : kind.sees(d[i]) ? 1 : 0;
      }
      d = Series(d.name(), std::move(seen));
    }
    selection.rows =
        WithoutIncompleteSelected(engine, panel, d, Joined(v, also), Joined(panel.lhs, panel.x));
    sample = selection.rows;
    // A duration not selected enters by the probability of that.
    if (kind.family == Family::Selection) {
      const Series chosen = GatherSeries(engine, selection.rows, selection.held->dependent);
      sample = selection.rows.Select(
          selection.rows.Where([&](size_t i) { return kind.sees(chosen[i]); }));
    }
  }
  if (kind.pair == ProbitPair::Selection || kind.family == Family::TwoPart) {
    // The first outcome and its regressors are read only where the second selects them.
    const auto second = panel.x.begin() + static_cast<std::ptrdiff_t>(options.variables.rhs.size());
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
      EstimateMixedMultinomialLogit(engine, options, specification, sample, outcomes, skipped);
      return std::nullopt;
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
    mixing.coefficients.push_back({.index = at.index,
                                   .regressor = at.place,
                                   .dimension = specification.same_effect ? 0 : r,
                                   .form = form.form});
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
    // Apart from the random parameters: no correlated terms, no shifts of its mean or spread. Its
    // law is not symmetric, and a(i) is |theta_a| times the half normal term: -theta_a is the same
    // model, not a(i) of the other sign.
    mixing.coefficients.push_back(
        {.dimension = specification.random_count(),
         .plain = true,
         .absolute_loading = true,
         .spread_variables = GatherSeries(engine, sample, kind.frontier->long_run_a)});
    mixing.coefficients[long_run_constant].spread_variables =
        GatherSeries(engine, sample, kind.frontier->long_run_f);
    spreads.push_back(long_run_place);
  }
  // su and sv of the frontier's reported variance parameters, over the rows of the sample.
  const SeriesList frontier_variables =
      kind.frontier ? GatherSeries(engine, sample, kind.frontier->variables()) : SeriesList{};
  return RandomParametersProblem{.kind = std::move(kind),
                                 .specification = specification,
                                 .in_both = in_both,
                                 .two_equations = two_equations,
                                 .unbounded_correlation = unbounded_correlation,
                                 .logarithmic_sigma = selected_regression,
                                 .extra = extra,
                                 .long_run_constant = long_run_constant,
                                 .long_run_place = long_run_place,
                                 .kept = kept,
                                 .sample = std::move(sample),
                                 .selection = std::move(selection),
                                 .skipped = skipped,
                                 .limited = std::move(limited),
                                 .grouped = grouped,
                                 .group_numbers = group_numbers,
                                 .shifters = std::move(shifters),
                                 .spread_shifters = std::move(spread_shifters),
                                 .x = std::move(x),
                                 .names = std::move(names),
                                 .order = order,
                                 .index_places = index_places,
                                 .density_order = density_order,
                                 .plan = std::move(plan),
                                 .mixing = std::move(mixing),
                                 .spreads = std::move(spreads),
                                 .frontier_variables = frontier_variables};
}

}  // namespace random_parameters_detail
}  // namespace rorode
