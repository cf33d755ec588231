/*
 * Fits a choice model whose utilities are functions written by the user, optionally with random
 * parameters, error components and a random scale. The command becomes one parameter vector: the
 * written parameters, then those of RandomParameters, then, with ;Tau, the coefficients of the
 * ;Hfr variables and last TauScale. The start values, the positions of the spreads, the kept
 * estimates and the blocks of the table all count on that order. The variables that the functions
 * read become the columns of the choice sample, which must be gathered before the draws and the
 * likelihood are made. The likelihood is then either evaluated at kept estimates, for ;Use, or
 * handed to EstimateMixture through a recipe of callbacks.
 */
#include "tarnex/nonlinear_utility_logit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/text.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "expressions/user_functions/user_functions.h"
#include "format/format.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_results.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/mixed_logit_fit.h"
#include "tarnex/mixed_logit_likelihood.h"
#include "tarnex/mixed_logit_report.h"
#include "tarnex/nonlinear_utility_logit_after_fit.h"
#include "tarnex/nonlinear_utility_logit_likelihood.h"
#include "tarnex/nonlinear_utility_logit_reading.h"
#include "tarnex/random_parameters.h"
#include "tarnex/simulation_only.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// A spread starts here, away from 0, where the likelihood is flat in it.
constexpr double kStartSpread = 0.1;

// The blocks of the table.
ParameterLayout LayoutOf(const UtilitySpecification& parameters, const RandomParameters& random) {
  // Takes the half-open range [first, end) of a list, so that neighbouring blocks can share a
  // boundary without repeating or losing a parameter. The blocks must be pushed in the order of
  // the parameter vector.
  const auto block = [](std::string heading, const std::vector<ChoiceCoefficient>& of, size_t first,
                        size_t end, BlockRole role) {
    ParameterBlock added{.heading = std::move(heading), .role = role};
    for (size_t k = first; k < end; ++k) added.parameters.push_back({of[k].label, of[k].label});
    return added;
  };
  const std::vector<ChoiceCoefficient>& named = parameters.coefficients;
  const size_t r = random.count();
  ParameterLayout layout;
  const std::vector<ChoiceCoefficient>& own = random.parameters;
  // The end of what RandomParameters itself lays out. Whatever lies beyond it in `own` was
  // appended for the scale, which is how the last two blocks are recognised without a flag.
  const size_t skew_end = random.skewness(random.skewed().size());
  if (r == 0) {
    layout.blocks.push_back(block("Structural Parameters in Utility Functions", named, 0,
                                  named.size(), BlockRole::Index));
  } else {
    // The random coefficients are taken to be the first r of the written ones: with r = 2 and five
    // parameters, 0 and 1 go here and 2 to 4 in the nonrandom block.
    layout.blocks.push_back(
        block("Random parameters in utility functions", named, 0, r, BlockRole::Index));
  }
  if (r > 0 && named.size() > r) {
    layout.blocks.push_back(block("Nonrandom parameters in utility functions", named, r,
                                  named.size(), BlockRole::Unnamed));
  }
  if (r > 0 && !random.mean_shifters.empty()) {
    layout.blocks.push_back(block("Heterogeneity in mean, Parameter:Variable", own, 0,
                                  random.spread(0), BlockRole::MeanShift));
  }
  if (r > 0) {
    layout.blocks.push_back(
        block(random.correlated ? "Diagonal values in Cholesky matrix, L."
                                : "Distns. of RPs. Std.Devs or limits of triangular",
              own, random.spread(0), random.spread(r), BlockRole::CoefficientSpread));
  }
  if (random.correlated) {
    layout.blocks.push_back(block("Below diagonal values in L matrix. V = L*Lt", own,
                                  random.spread(r), random.autocorrelation(0),
                                  BlockRole::Correlation));
  }
  if (!random.components.empty()) {
    layout.blocks.push_back(block("Standard deviations of latent random effects", own,
                                  random.component(0), random.component_shift(0, 0),
                                  BlockRole::Heterogeneity));
  }
  if (random.skewness(0) < skew_end) {
    layout.blocks.push_back(block("Skewness parameters of skew normal random parameters", own,
                                  random.skewness(0), skew_end, BlockRole::Shape));
  }
  // TauScale is the last parameter, so shifters exist only if at least two follow the skewness.
  // With skew_end = 5 and two ;Hfr variables the size is 8: the shifters are 5 and 6, and tau is
  // 7. With none the size is 6 and this block is left out.
  if (skew_end + 1 < own.size()) {
    layout.blocks.push_back(block("Heteroscedasticity in NLRPLRP scale factor", own, skew_end,
                                  own.size() - 1, BlockRole::Variance));
  }
  if (skew_end < own.size()) {
    layout.blocks.push_back(block("Variance parameter tau in scale factor", own, own.size() - 1,
                                  own.size(), BlockRole::Scale));
  }
  return layout;
}

}  // namespace

// Both options.discrete_choice and options.mixture are dereferenced here without a test, so the
// caller must have them set. The steps depend on each other: the random parameters are read
// against the written ones, the scale is appended after them, and the sample is gathered once the
// variables of the functions are known.
void FitNonlinearUtilityLogit(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  // The written utilities give the probability of one choice in each situation.
  if (choice.ranks || choice.best_worst) {
    Fail(engine, Message::ChoiceConflictingKinds,
         "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model");
  }
  const ChoiceSet choices = ParseChoicesSpecification(
      engine, choice.choices, options.variables.lhs.size(), LargestChoiceSetSize(engine, options));
  WrittenUtilities written = ReadWrittenUtilities(engine, options, choices);
  // The scaled form: its ;Hfr variables move the scale, not the spreads.
  const bool scaled = choice.tau.has_value();
  // The changes below are made to this copy, which ReadRandomParameters receives, while the
  // sample, the draws and the reports go on using the options as given.
  ModelOptions read = options;
  SetAsideOtherKinds(engine, read);
  TermList scale_shifters;
  if (scaled) {
    for (const Term& term : options.mixture->variance_covariates) {
      // The constant is left out, so a ;Hfr list holding only the constant gives a scale with no
      // shifters.
      if (!term.is_one()) scale_shifters.push_back(term);
    }
    read.mixture->variance_covariates.clear();
  }
  // The spreads of the random parameters and the deviations of the error components have no
  // shifters of their own here.
  const auto variable = [](const Term& term) { return !term.is_one(); };
  if (!scaled && std::ranges::any_of(read.mixture->variance_covariates, variable)) {
    WarnNotApplied(engine, ";Hfr without ;Tau");
  }
  if (!scaled) read.mixture->variance_covariates.clear();
  if (std::ranges::any_of(read.discrete_choice->component_covariates, variable)) {
    WarnNotApplied(engine, ";Hfe");
  }
  read.discrete_choice->component_covariates.clear();
  // ;WTP is taken away from ReadRandomParameters because its names are variables of the functions
  // here; it is read further down, once those variables are known.
  read.discrete_choice->willingness_to_pay.reset();
  RandomParameters random;
  const bool named =
      options.mixture->distributions && !Trim(*options.mixture->distributions).empty();
  // Error components can be asked for without any random parameter. The kind is then set to none,
  // and ReadRandomParameters is still called for the components.
  if (!named) read.mixture->kind = MixtureKind::None;
  if (named || HasErrorComponents(options)) {
    random = ReadRandomParameters(engine, read, choices, written.parameters);
  }
  RefuseWhatItDoesNotTake(engine, random);
  std::optional<NonlinearScale> scale;
  if (scaled) {
    // The position of the scale's first parameter in the whole vector, so it must be computed
    // before anything is appended to random.parameters. With 4 written parameters and 3 random
    // ones it is 7; two ;Hfr variables then take 7 and 8, and tau 9.
    scale =
        NonlinearScale{.first = written.parameters.coefficients.size() + random.parameters.size()};
    for (const std::string& name : TermNames(engine.data(), scale_shifters)) {
      // At most six characters of the name are kept, so that with the prefix a label has no more
      // than eight: INCOMEHH gives sdINCOME.
      const std::string_view head =
          std::string_view(name).substr(0, std::min<size_t>(6, name.size()));
      random.parameters.push_back(ChoiceCoefficient{.label = "sd" + std::string(Trim(head))});
    }
    // Tau must be appended after the shifters, because the search at its bound and the table both
    // find it as the last parameter.
    AddTauScale(engine, *choice.tau, random.parameters);
  }
  UserFunctionSpecification specification{.labels = written.parameters.labels(),
                                          .functions = written.functions};
  const UserFunctions functions(engine, std::move(specification));
  // The data are the variables that the functions read, an attribute of every alternative each.
  UtilitySpecification reading;
  const TermList& variables = functions.variables();
  for (size_t v = 0; v < variables.size(); ++v) {
    // These coefficients are not estimated: each stands for a column of the data, numbered as the
    // functions number their variables. Three variables and four alternatives give 12 terms, and
    // coefficient v is always variable v.
    reading.coefficients.push_back({.label = TermName(engine.data(), variables[v])});
    for (size_t j = 0; j < choices.size(); ++j) {
      reading.terms.push_back({.alternative = j, .coefficient = v, .term = variables[v]});
    }
  }
  // ;WTP= names variables of the functions.
  if (const OptionText& ratios = choice.willingness_to_pay) {
    // Set before the likelihood is built, since `random` is handed to it, and to the steps that
    // keep and report the ratios.
    random.ratios = ReadWillingnessToPay(engine, *ratios, choices, reading);
  }
  // The order fixes the columns that ValuesOfIndividuals is asked for later: the shifters of the
  // means from 0, those of the scale right after them. With two of the first and one of the
  // second, the scale's is column 2.
  TermList situation_terms = random.mean_shifters;
  situation_terms.insert(situation_terms.end(), scale_shifters.begin(), scale_shifters.end());
  const ChoiceSample sample =
      GatherChoiceSample(engine, options, choices, reading, {}, situation_terms);
  ReportSkippedSituations(engine, options, sample);
  const ChoiceData& data = sample.data;

  std::optional<Draws> draws;
  DrawMethod method = DrawMethod::Halton;
  // Without a random term the probabilities have nothing to be averaged over, so no draws are made
  // and the likelihood gets an empty optional.
  const bool simulated = random.count() > 0 || !random.components.empty() || scaled;
  if (simulated) {
    DrawPlan plan = DrawPlanInForce(engine, options);
    if (options.simulation.draw_type == DrawType::Shuffled) plan.method = DrawMethod::Shuffled;
    // One dimension for each random term, in this order: the random parameters, the error
    // components, the scale, the skewed parameters. Three random parameters, one of them skewed,
    // one component and ;Tau make 3 + 1 + 1 + 1 = 6.
    for (const RandomParameter& parameter : random.random) {
      plan.terms.push_back({.law = parameter.law.term});
    }
    plan.terms.insert(plan.terms.end(), random.components.size(), {.law = TermLaw::Normal});
    if (scaled) plan.terms.push_back({.law = TermLaw::TruncatedNormal});
    // A skew normal variable combines a normal with a half normal, so a skewed parameter needs
    // this second dimension beside its own.
    for (size_t j = 0; j < random.skewed().size(); ++j) {
      plan.terms.push_back({.law = TermLaw::HalfNormal});
    }
    method = plan.method;
    // Sized by individuals, not by situations.
    draws = Draws::Make(plan, data.layout.individuals.size());
  }
  // The number of written parameters, and so the offset that turns an index into random.parameters
  // into a position in the whole vector.
  const size_t labels = written.parameters.coefficients.size();
  const std::vector<IgnoredAttribute> pairs =
      ReadIgnoredAttributes(engine, choice.ignored, written.parameters.labels());
  if (scale) {
    // Filled only now because the values come from the sample, and before the scale is moved into
    // the likelihood.
    scale->shifters =
        ValuesOfIndividuals(sample, random.mean_shifters.size(), scale_shifters.size());
  }
  const EstimationSample individuals = IndividualsOf(sample, data);
  constexpr size_t kIndividualsPerThread = 16;
  // After this `draws` and `scale` are moved from. A moved-from std::optional keeps its has_value,
  // so the tests of `scale` below still tell whether there is a scale, but its contents must not
  // be read again.
  const auto likelihood = std::make_shared<const NonlinearUtilityLogit>(
      Units::Groups(individuals, kIndividualsPerThread), data, functions, written.function_of,
      random, std::move(draws), ValuesOfIndividuals(sample, 0, random.mean_shifters.size()),
      std::move(scale), labels, IgnoredParameters(engine, sample, pairs));

  // ;Use: the likelihood at the estimates of the last model of the family, in place of a fit.
  constexpr std::string_view kTitle = "Nonlinear Utility Mixed Logit Model";
  // The kept estimates are matched by position, so their number must equal that of the
  // likelihood's parameters; otherwise the command ends.
  if (choice.use) {
    const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
    if (previous.estimates.size() != likelihood->parameter_count()) {
      Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
    }
    ReportPreviousEstimates(engine, *likelihood, previous.estimates, kTitle, sample.used());
    // No table is reported on this path, so this report only collects the matrices that the two
    // Keep calls add, which are then stored one by one.
    ModelReport kept;
    KeepIndividualEstimates(engine, options, sample, individuals, *likelihood, random,
                            previous.estimates, kept);
    KeepWillingnessToPay(engine, options, sample, choices, individuals, *likelihood, random,
                         previous.estimates, kept);
    for (NamedMatrix& matrix : kept.matrices) {
      StoreNamedMatrix(engine, matrix.name, std::move(matrix.value));
    }
    ReportSavedWtp(engine, random, individuals.groups.size());
    // The kept table holds labels and estimates but no covariance, hence the empty matrix.
    RunNonlinearStepsAfterTheFit(engine, options, choices, reading, scale_shifters, sample,
                                 *likelihood, random, previous.estimates, SymmetricMatrix());
    return;
  }

  // The logit at no coefficients: every alternative present equally likely.
  double no_coefficients = 0;
  std::vector<ObservedTerm> observed;
  for (size_t s = 0; s < data.layout.situation_count(); ++s) {
    ObservedTerms(data, data.layout.situations[s], observed);
    const double weight = sample.weighted ? sample.units.weights[s] : 1.0;
    for (const ObservedTerm& term : observed) {
      // Each choice adds minus its weight times the log of the number of alternatives present. Two
      // unweighted single choices, from 4 and from 2 alternatives, give -(ln 4 + ln 2) = -2.079. A
      // situation with one alternative adds 0.
      no_coefficients -=
          weight * term.amount * std::log(static_cast<double>(data.layout.present(s)));
    }
  }

  std::vector<size_t> spreads;
  // Positions in the whole vector: with 4 written parameters and spread(0) = 2, the first spread
  // is 6.
  for (size_t k = 0; k < random.count(); ++k) spreads.push_back(labels + random.spread(k));
  for (size_t c = 0; c < random.components.size(); ++c) {
    spreads.push_back(labels + random.component(c));
  }
  // Written parameters first, then the others, as the likelihood's parameters are numbered; the
  // loop over `fixed` below splits the index at `labels` in the same way.
  Vector start_values;
  for (const ChoiceCoefficient& parameter : written.parameters.coefficients) {
    start_values.push_back(parameter.start);
  }
  for (const ChoiceCoefficient& parameter : random.parameters) {
    start_values.push_back(parameter.start);
  }
  RestrictedStart start(start_values);
  start.given = true;
  for (size_t j = 0; j < start_values.size(); ++j) {
    const ChoiceCoefficient& parameter =
        j < labels ? written.parameters.coefficients[j] : random.parameters[j - labels];
    if (parameter.fixed) start.Fix(j, *parameter.fixed);
  }
  FitRequest request = FitRequest::From(options);
  request.covariance.sandwich = options.covariance.robust;
  request.covariance.cluster_sample_size_correction = false;
  // TauScale, last of the parameters, from a search that ran off to tau's bound is held there; the
  // ;Hfr coefficients, which move the scale itself, stay free.
  bool tau_at_bound = false;
  // Gives the start of a second search with tau held, or nothing when there is no scale, when
  // constraints are in force, or when tau is already fixed. Tau is estimated as its logarithm,
  // hence the exp. The comparison is negated so that an estimate that is not a number also gives
  // nothing. The other parameters go on from where the first search ended.
  const auto at_the_bound = [&](const Fit& fit) -> std::optional<RestrictedStart> {
    const size_t tau = start.values.size() - 1;
    if (!scale || start.constraints || start.is_fixed(tau) ||
        !(std::exp(fit.estimates[tau]) < kNegligibleSpread)) {
      return std::nullopt;
    }
    RestrictedStart at_bound = start;
    at_bound.values = fit.estimates;
    at_bound.values[tau] = std::log(kTauAtItsBound);
    at_bound.Fix(tau, at_bound.values[tau]);
    return at_bound;
  };
  // The callbacks capture local variables by reference, so the recipe must not be used after this
  // function returns. No simpler model is fitted first: `pooled` gives an empty Fit, which
  // `mixture` and `start` ignore.
  const MixtureRecipe recipe{
      .pooled = [] { return Fit{}; },
      .mixture =
          [&](const Fit&) {
            return MixedModel{likelihood, spreads};
          },
      .start = [&](const Fit&) { return start; },
      .least_spread = kStartSpread,
      .spreads_have_a_free_sign = false,
      .fit =
          [&](const Likelihood& fitted, const RestrictedStart& from, const FitRequest& asked) {
            if (!scale) return FitByMaximumLikelihood(engine, asked, individuals, fitted, from);
            return FitUpToTheBoundOfTau(engine, asked, individuals, fitted, from, at_the_bound,
                                        tau_at_bound);
          },
      .report =
          [&](const MixtureFit& fitted) {
            // The order matters: the Keep calls add to the report before ReportAndStore uses it,
            // and the estimates are kept before the steps after the fit run.
            const Fit& fit = fitted.fit;
            std::vector<std::string> notes;
            notes.emplace_back("Response data are given as ind. choices");
            notes.push_back(format::Text("('Number of obs.=',I6,', skipped',I5,' obs')",
                                         static_cast<int>(sample.used()),
                                         static_cast<int>(sample.skipped.size())));
            if (simulated) {
              notes.push_back(format::Text("('Replications for simulated probs. =',I4)",
                                           static_cast<int>(options.settings.draws)));
              notes.emplace_back(
                  method == DrawMethod::PseudoRandom ? "Pseudo random draws (Mersenne twister)."
                  : method == DrawMethod::Shuffled   ? "Used shuffled uniform draws in simulations"
                                                     : "Used Halton sequences in simulations.");
            }
            if (options.panel.periods.given()) {
              notes.push_back(format::Text("('NLRPL model with panel has',I8,' groups')",
                                           static_cast<int>(data.layout.individuals.size())));
            }
            AddRobustNote(notes, fit);
            // Read only here, after the search, because `fit` passes the flag to
            // FitUpToTheBoundOfTau.
            if (tau_at_bound) {
              const std::vector<std::string> lines = TauAtItsBoundNote(false);
              notes.insert(notes.end(), lines.begin(), lines.end());
            }
            ModelSummary summary{.title = std::string(kTitle),
                                 .restricted = RestrictedModel{no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout = LayoutOf(written.parameters, random);
            report.table.dependent = sample.response_name;
            report.short_name = "NLRPLogt";
            const double logl = fit.log_likelihood;
            // The ratio compares with equally likely alternatives: a log likelihood of -150
            // against -200 gives 1 - 0.75 = 0.25.
            report.statistics = {{"Log-L", logl}, {"R2nocoef", 1 - logl / no_coefficients}};
            KeepIndividualEstimates(engine, options, sample, individuals, *likelihood, random,
                                    fit.estimates, report);
            KeepWillingnessToPay(engine, options, sample, choices, individuals, *likelihood, random,
                                 fit.estimates, report);
            ReportAndStore(engine, options, report);
            ReportSavedWtp(engine, random, individuals.groups.size());
            // Labels in the order of the estimates, including those of the scale, so that a later
            // ;Use of the same specification finds the same number of parameters.
            std::vector<std::string> kept = written.parameters.labels();
            for (const ChoiceCoefficient& parameter : random.parameters) {
              kept.push_back(parameter.label);
            }
            engine.table<KeptChoiceEstimates>() = {std::move(kept), fit.estimates};
            RunNonlinearStepsAfterTheFit(engine, options, choices, reading, scale_shifters, sample,
                                         *likelihood, random, fit.estimates, fit.covariance);
          }};
  EstimateMixture(engine, std::move(request), individuals, recipe);
}

}  // namespace rorode
