/*
 * Estimates a system of up to 20 probit equations with correlated disturbances by simulated
 * maximum likelihood. EstimateMultivariateProbit refuses bad commands and bad data first, then
 * fits from scaled least squares values, reports, and stores the probabilities and indexes asked
 * for. The helpers share one ProbitSystem, which says through EquationsOf which equations an
 * observation has. Its stages, selection flag and regressors must be set before the outcome check
 * and the start values rely on them.
 */
#include "choice/bivariate/multivariate_probit.h"

#include <algorithm>
#include <cmath>

#include "choice/bivariate/multivariate_effects.h"
#include "choice/selected_sample.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "numerics/regression/least_squares.h"

namespace rorode {
namespace {

constexpr size_t kMaxEquations = 20;
constexpr size_t kMostParameters = 340;
constexpr size_t kDrawsIfNoneAreSet = 50;

void CheckCommand(Engine& engine, const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  if (options.selection.requested && options.panel.periods.given()) {
    Fail(engine, Message::MultivariateProbitRefused, "Cannot have both :SEL and ;PDS in MPROBIT");
  }
  if (lists.lhs.size() > kMaxEquations) {
    Fail(engine, Message::MultivariateProbitRefused, "MPROBIT may have at most 20 equations.");
  }
  for (size_t m = 0; m < lists.lhs.size(); ++m) {
    // The list of equations can be shorter than the list of outcomes, so the length is tested
    // before the element is read.
    if (m < lists.equations.size() && !lists.equations[m].empty()) continue;
    Fail(engine, Message::MultivariateProbitEquationMissing,
         format::Text("('You did not define EQ',I2.2,' for ',A8)", m + 1,
                      TermName(engine.data(), lists.lhs[m])));
  }
}

size_t ParameterCount(const VariableOptions& lists) {
  size_t count = 0;
  // Equation m brings its slopes and its correlations with the m equations before it. Three
  // equations with 4, 3 and 5 regressors have 4 + 0, 3 + 1 and 5 + 2, which makes 15.
  for (size_t m = 0; m < lists.lhs.size(); ++m) count += lists.equations[m].size() + m;
  return count;
}

EstimationSample GatherSystemSample(Engine& engine, const ModelOptions& options) {
  const EstimationSample sample = GatherSample(engine, options);
  if (!options.selection.requested) return sample;
  const std::vector<TermList>& equations = options.variables.equations;
  const size_t last = sample.lhs.size() - 1;
  TermList others;
  // Stops before the last equation, which is the selection rule; its regressors are passed on
  // apart from the other equations' variables.
  for (size_t m = 0; m < last; ++m) others = Joined(others, equations[m]);
  return SkipIncompleteSelected(engine, sample, sample.lhs[last],
                                GatherSeries(engine, sample, equations[last]),
                                Joined(sample.lhs, GatherSeries(engine, sample, others)));
}

// ;Pds=name counts the equations of each observation. With a number, all have every equation.
Series GatherStages(Engine& engine, const Grouping& periods, const EstimationSample& sample) {
  const auto equations = static_cast<double>(sample.lhs.size());
  if (!periods.given()) return {};
  if (!periods.variable) return {"", Vector(sample.size(), equations)};
  const Series stages = GatherSeries(engine, sample, *periods.variable);
  // The bound is open at the top, so with 3 equations 3.9 passes and 4 does not. A NaN fails both
  // comparisons and is refused.
  if (!std::ranges::all_of(stages, [&](double n) { return n >= 1 && n < equations + 1; })) {
    Fail(engine, Message::MultivariateProbitRefused,
         "The ;PDS variable must be from 1 to the number of equations.");
  }
  return stages;
}

void CheckOutcomes(Engine& engine, const ProbitSystem& system, size_t observations) {
  for (size_t i = 0; i < observations; ++i) {
    // Outcomes outside the observation's own equations are not looked at, so they may hold values
    // other than 0 and 1.
    const Block equations = system.EquationsOf(i);
    for (size_t m = equations.begin; m < equations.end; ++m) {
      const double y = system.outcomes[m][i];
      // A value of 0.99995 passes as 1. The first outcome outside the tolerance ends the command.
      if (std::min(std::abs(y), std::abs(y - 1)) <= 0.0001) continue;
      Fail(engine, Message::MultivariateProbitOutcomeNotBinary,
           format::Text("('Obs.',I5,' of ',A8,'=',F10.4,', not 0 or 1.')", i + 1,
                        system.outcomes[m].name(), y));
    }
  }
}

// A quarter of each equation's least squares coefficients, and no correlation.
Vector StartValues(Engine& engine, const ProbitSystem& system, const EstimationSample& sample) {
  const ParameterLayout layout = system.layout();
  const std::vector<ParameterRange> blocks = layout.ranges(BlockRole::Equation);
  Vector start(layout.size());
  for (size_t m = 0; m < system.size(); ++m) {
    // Least squares uses just the observations that have equation m, because CheckOutcomes has not
    // vouched for its outcome in the others.
    const std::vector<size_t> shown = sample.Where([&](size_t i) {
      const Block equations = system.EquationsOf(i);
      return m >= equations.begin && m < equations.end;
    });
    const SeriesList x = Select(system.regressors[m], shown);
    // The outcome may be the same in all the rows kept, and that alone must not stop the start
    // values.
    const LeastSquaresFit fit = ComputeLeastSquares(
        {.x = ViewsOf(x), .y = Select(system.outcomes[m], shown), .y_may_be_constant = true});
    if (!fit.has_coefficients()) Fail(engine, Message::RegressorsCollinear);
    // Writes into the equation's own block, so a least squares coefficient of 0.4 starts at 0.1.
    // The correlations are not written and keep their initial value.
    std::ranges::copy(fit.coefficients / 4,
                      start.begin() + static_cast<std::ptrdiff_t>(blocks[m].first));
  }
  return start;
}

ParameterLayout LayoutOf(const ProbitSystem& system) {
  return Named(system.layout(), [&](BlockRole role, size_t m) {
    if (role == BlockRole::Equation) {
      const bool selects = system.last_selects && m + 1 == system.size();
      return Coefficients(
          (selects ? "Index function for selection rule by " : "Index function for ") +
              system.outcomes[m].name(),
          system.regressors[m], format::Text("('B',I2.2)", m + 1));
    }
    ParameterBlock correlations{"Correlation coefficients"};
    // Goes through the pairs as (1,2), (1,3), (2,3), (1,4) and so on. The names go with the
    // estimates by position, so this order must be that of the system's correlations.
    for (size_t k = 1; k < system.size(); ++k) {
      for (size_t l = 0; l < k; ++l) {
        correlations.parameters.push_back({format::Text("('R(',I2.2,',',I2.2,')')", l + 1, k + 1),
                                           format::Text("('R',I2.2,'_',I2.2)", l + 1, k + 1)});
      }
    }
    return correlations;
  });
}

void Report(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
            const ProbitSystem& system, const Fit& fit, size_t draws) {
  ModelSummary summary{
      .title = format::Text("('Multivariate Probit Model:',I3,' equations.')", system.size()),
      .notes = {format::Text("('Replications for simulated probs. =',I4)", draws)},
      .sample = SampleSummary::Of(sample)};
  summary.sample.dependent = "MVProbit";
  if (system.last_selects) summary.notes.push_back("The last equation is a selection rule.");
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "MVProbit";
  report.table.layout = LayoutOf(system);
  report.third_matrix = {"OMEGA", system.Correlations(fit.estimates).ToFull()};
  ReportAndStore(engine, options, report);
}

// The probability of each observation's own outcomes.
void KeepProbabilities(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       const Likelihood& likelihood, VectorView b) {
  const auto variable = PrepareKeptVariable(engine, options, *options.predictions.probabilities);
  if (!variable) return;
  // A term is the log of the probability of an observation's outcomes together, so exp turns
  // -0.693 into 0.5.
  Vector probabilities = LogLikelihoodTermsAt(likelihood, b);
  for (double& p : probabilities) p = std::exp(p);
  StoreSeries(engine, sample, *variable, probabilities);
}

TermList UtilityVariables(Engine& engine, std::string_view name, size_t count) {
  if (name.empty())
    Fail(engine, Message::UtilityNameInvalid, "Did not find a valid name in UTILITY=name");
  const std::optional<NamelistId> list = LookupName(engine, engine.namelists(), name);
  if (!list)
    Fail(engine, Message::UtilityNamelistUnknown, "Cannot identify namelist in ;UTILITY=namelist");
  const TermList& terms = engine.namelists()[*list];
  // KeepUtilities stores the index of equation m in entry m, so the namelist must have exactly one
  // plain variable for each equation.
  if (terms.size() != count || !std::ranges::all_of(terms, &Term::is_variable)) {
    Fail(engine, Message::UtilityNamelistSize, ";UTILITY=name must specify a namelist of NY names");
  }
  if (HasConstant(terms))
    Fail(engine, Message::UtilityNamelistHasOne,
         "The namelist in UTILITY=name may not contain ONE.");
  return terms;
}

void KeepUtilities(Engine& engine, const TermList& targets, const EstimationSample& sample,
                   const ProbitSystem& system, VectorView b) {
  for (size_t m = 0; m < system.size(); ++m) {
    Vector indexes = IndexesOf(system.regressors[m], system.CoefficientsOf(m, b));
    for (size_t i = 0; i < indexes.size(); ++i) {
      // An equation that comes before the observation's first one gets the missing code in place
      // of an index.
      if (m < system.EquationsOf(i).begin) indexes[i] = engine.data().missing().code;
    }
    StoreSeries(engine, sample, targets[m].variable, indexes);
  }
}

}  // namespace

void EstimateMultivariateProbit(Engine& engine, const ModelOptions& given) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    CheckCommand(engine, given);
    // Counted from the command alone, so an oversized model is refused before data are gathered.
    const size_t parameters = ParameterCount(given.variables);
    if (parameters > kMostParameters) {
      Fail(engine, Message::MultivariateProbitRefused, "MPROBIT may have at most 340 parameters.");
    }
    ModelOptions options = given;
    // Here the periods count equations and do not group observations, so the copy loses them
    // before the general routines see it. GatherStages reads them from given instead.
    options.panel.periods = {};
    if (parameters > kMaxParameters) DropClusters(engine, options);

    const EstimationSample sample = GatherSystemSample(engine, options);
    ProbitSystem system{.outcomes = sample.lhs,
                        .last_selects = options.selection.requested,
                        .stages = GatherStages(engine, given.panel.periods, sample)};
    // Filled in the order of the outcomes, since regressors[m] and outcomes[m] are read as one
    // equation.
    for (size_t m = 0; m < system.size(); ++m) {
      system.regressors.push_back(GatherSeries(engine, sample, options.variables.equations[m]));
    }
    // A namelist that cannot take the indexes is refused before the simulated fit, not after it.
    const PredictionOptions& kept = options.predictions;
    const std::optional<TermList> utility_targets =
        kept.utility ? std::optional(UtilityVariables(engine, *kept.utility, system.size()))
                     : std::nullopt;
    CheckOutcomes(engine, system, sample.size());
    const Vector start = StartValues(engine, system, sample);
    // More observations than parameters are required: 15 parameters need at least 16.
    if (sample.size() <= parameters) Fail(engine, Message::InsufficientDegreesOfFreedom);

    // One number of draws serves the fit, the report and the partial effects.
    const size_t draws = options.settings.draws > 0 ? options.settings.draws : kDrawsIfNoneAreSet;
    const MultivariateProbitLikelihood likelihood(sample, system, draws);
    const Fit fit =
        FitByMaximumLikelihood(engine, FitRequest::From(options), sample, likelihood, start);
    Report(engine, options, sample, system, fit, draws);
    if (WantsPartialEffects(engine, options)) {
      // Needs a name, so that the silence lasts to the end of the block and covers the effects.
      const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
      ReportMultivariateEffects(engine, options, system, fit, draws);
    }
    // A replicate pass goes no further, so it does not overwrite the stored probabilities or
    // indexes.
    if (engine.run().IsReplicatePass()) return;

    if (kept.probabilities) KeepProbabilities(engine, options, sample, likelihood, fit.estimates);
    if (utility_targets) KeepUtilities(engine, *utility_targets, sample, system, fit.estimates);
  });
}

}  // namespace rorode
