// ORDERED;QMV: self-assessed health on a scale of five, on which some report a middle value
// whatever their health.
#include "choice/ordered/misreporting.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "choice/ordered/ordered_forms.h"
#include "common/command.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/mixture_options.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kOutcomes = MisreportingDensity::kOutcomes;
// Four limits part five outcomes, and one of them is not a parameter, which leaves 3.
constexpr size_t kThresholds = kOutcomes - 2;
constexpr size_t kEquations = MisreportingProblem::kEquations;
constexpr std::string_view kStartMatrix = "B0QMV";

// The variables of y, r and m, without their constants.
using Equations = std::array<TermList, kEquations>;

void CheckOutcome(Engine& engine, const Series& y) {
  const auto takes = [&](double j) {
    // The tolerance is on the upper side only: 2.00005 counts as 2, while 1.9999 counts as
    // nothing.
    return std::ranges::count_if(y, [&](double value) { return value >= j && value <= j + 1e-4; });
  };
  size_t valid = 0;
  bool complete = true;
  for (size_t j = 0; j < kOutcomes; ++j) {
    const auto count = static_cast<size_t>(takes(static_cast<double>(j)));
    valid += count;
    complete &= count > 0;
  }
  // No value can fall under two outcomes, so `valid` equals the number of observations only if
  // each of them has one of the five. An outcome that nobody reports is refused too.
  if (!complete || valid < y.size()) {
    Fail(engine, Message::MisreportingSetup, "Y must take values 0,1,2,3,4 for QMV SAH model");
  }
}

Equations FindEquations(Engine& engine, const TermList& rhs) {
  if (!rhs.front().is_one())
    Fail(engine, Message::MisreportingSetup, "RHS for this model must be ONE,...");
  const NamelistTable& namelists = engine.namelists();
  const std::optional<NamelistId> reporting = namelists.Find("XR");
  const std::optional<NamelistId> inflation = namelists.Find("XM");
  if (!reporting || !inflation) {
    Fail(engine, Message::MisreportingSetup, "Did not find namelists XR and XM for QMV model");
  }
  Equations equations{rhs, namelists[*reporting], namelists[*inflation]};
  // The constants are taken off because they are parameters of their own, in the last block of the
  // layout. A list that holds only ONE becomes empty and is accepted.
  for (TermList& terms : equations) {
    if (terms.empty() || !terms.front().is_one()) {
      Fail(engine, Message::MisreportingSetup, "First name in XR and XM namelists must be ONE.");
    }
    terms.erase(terms.begin());
  }
  return equations;
}

Vector StartValues(Engine& engine, const Equations& equations, const ParameterLayout& layout) {
  const size_t count = layout.size();
  const MatrixTable& matrices = engine.matrices();
  // The longer vectors go on with parameters of the panel model.
  if (const Matrix* const whole = matrices.GetNamedMatrix(kStartMatrix)) {
    // With 20 parameters and three equations, sizes of 20, 23 and 26 are taken. The vector is
    // returned whole, so the caller may have to cut it. A matrix of another size is passed over
    // without a message, and the separate vectors are read instead.
    for (const size_t size : {count, count + kEquations, count + 2 * kEquations}) {
      if (whole->size() == size) return ToVector(whole->elements());
    }
  }
  // Gives a view of the matrix's own elements, so the matrix must stay in place until the values
  // have been copied into the layout.
  const auto read = [&](std::string_view name, size_t size, std::string_view complaint) {
    const Matrix* const matrix = matrices.GetNamedMatrix(name);
    if (!matrix || matrix->size() != size)
      Fail(engine, Message::MisreportingNoStartValues, complaint);
    return matrix->elements();
  };
  const VectorView y =
      read("B", equations[0].size() + 1, "Did not find right start values from OPROBIT");
  const VectorView mu = read("MU", kThresholds, "Did not find start vector MU with 3 values");
  const VectorView r =
      read("BR", equations[1].size() + 1, "Did not find start vector BR with 1+kr values");
  const VectorView m =
      read("BM", equations[2].size() + 1, "Did not find start vector BM with 1+km values");
  // Each vector has its constant first, which moves to the block of constants: a B of 1.2, 0.5 and
  // -0.3 gives 1.2 to the constants and the rest to the index of y. The correlations get no value
  // from these vectors.
  const Vector constants{y[0], r[0], m[0]};
  return PlacedByRole(layout, {{BlockRole::Index, y.subspan(1)},
                               {BlockRole::SecondIndex, r.subspan(1)},
                               {BlockRole::ThirdIndex, m.subspan(1)},
                               {BlockRole::Thresholds, mu},
                               {BlockRole::Constants, constants}});
}

// The three indexes without their constants, the thresholds, the correlations of reporting with the
// outcome and with inflation, and the three constants.
ParameterLayout LayoutOf(const SeriesList& x, const SeriesList& reporting,
                         const SeriesList& inflation) {
  // MisreportingSearchStart counts on the correlation with y standing before that with m.
  return {
      Coefficients("Index function for ordered choice (y)", x, "B", BlockRole::Index),
      Coefficients("Index function for misreporting   (r)", reporting, "R", BlockRole::SecondIndex),
      Coefficients("Index function for inflation      (m)", inflation, "M", BlockRole::ThirdIndex),
      WithRole(BlockRole::Thresholds,
               ThresholdBlock("Threshold parameters for ordered choice", {kThresholds})),
      {"Correlations of reporting with (y) and (m)",
       {{"Rho(r,y)"}, {"Rho(r,m)"}},
       BlockRole::Correlation},
      {"Means of random effects constant terms",
       {{"Alpha(y)"}, {"Alpha(r)"}, {"Alpha(m)"}},
       BlockRole::Constants}};
}

// The fit as the density takes its parameters, the correlations as 2 atanh, and as reported.
struct MisreportingFit {
  // Predictions need this one, since they evaluate the density again; the other goes to the table.
  Fit working;
  Fit reported;
};

MisreportingFit FitModel(Engine& engine, const ModelOptions& options,
                         const EstimationSample& sample, const MisreportingDensity& density,
                         const ParameterRange correlations, const Vector& values) {
  const Fit working = FitByMaximumLikelihood(
      engine, FitRequest::From(options), sample, IndexLikelihood(sample, density),
      MisreportingSearchStart(engine, options, correlations, values));
  return {working, WithReportedCorrelations(working, correlations)};
}

}  // namespace

// The checks come first, and the variables are gathered again from the reduced sample, so that all
// three lists have the same observations as its outcome.
MisreportingProblem SetUpMisreporting(Engine& engine, const ModelOptions& options) {
  if (options.variables.lhs.size() > 1)
    FailNotAvailable(engine, ";QMV with several ;Lhs variables");
  const EstimationSample all = GatherSample(engine, options);
  CheckOutcome(engine, all.y());
  MisreportingProblem problem{.equations = FindEquations(engine, options.variables.rhs)};
  const Equations& equations = problem.equations;
  // SKIP knows only the variables that the command names.
  problem.sample =
      WithoutMissing(engine, all, GatherSeries(engine, all, Joined(equations[1], equations[2])));
  problem.x = GatherSeries(engine, problem.sample, equations[0]);
  problem.reporting = GatherSeries(engine, problem.sample, equations[1]);
  problem.inflation = GatherSeries(engine, problem.sample, equations[2]);
  problem.layout = LayoutOf(problem.x, problem.reporting, problem.inflation);
  return problem;
}

// With a longer B0QMV the result has more values than the layout has parameters.
Vector MisreportingStart(Engine& engine, const MisreportingProblem& problem) {
  return StartValues(engine, problem.equations, problem.layout);
}

RestrictedStart MisreportingSearchStart(Engine& engine, const ModelOptions& options,
                                        const ParameterRange correlations, const Vector& values) {
  StartRules rules = StartRules::From(options);
  // The restrictions are held back at first, because they speak of correlations while the values
  // are still on the search's scale. They are applied below, once the values have been turned into
  // correlations.
  rules.restrictions.reset();
  RestrictedStart start = ParseParameterRestrictions(engine, rules, values);
  // ;Start and B0QMV give the correlations on the search's scale, and ;Rst, as ;RhoRY does, as the
  // table shows them: "()" in it fixes one at the start value.
  const Vector search_start = start.values;
  for (size_t j = correlations.first; j < correlations.end(); ++j) {
    // A search value of 1.0986 becomes tanh(0.5493) = 0.5.
    start.values[j] = std::tanh(search_start[j] / 2);
  }
  const Vector shown_start = start.values;
  start = WithRestrictions(engine, options, std::move(start));
  // The values go back as they were, not by way of atanh, so that rounding cannot move the start.
  start.values = search_start;
  for (size_t j = correlations.first; j < correlations.end(); ++j) {
    if (!start.is_fixed(j)) continue;
    double& value = start.rules[j].fixed_value;
    // An unchanged value was fixed at the start, so the search's own number is put back exactly.
    // This matters for large ones: tanh(40 / 2) rounds to 1, whose atanh is infinite.
    if (value == shown_start[j]) {
      value = search_start[j];
    } else {
      // Written with a negation so that a value that is not a number fails as well.
      if (!(std::abs(value) < 1)) Fail(engine, Message::CorrelationOutOfRange);
      value = 2 * std::atanh(value);
    }
  }
  // In the order of the layout: first the correlation with the outcome, then that with inflation.
  // They are applied after the restrictions.
  const std::optional<double> fixed[] = {options.choice->rho_reporting_outcome,
                                         options.choice->rho_reporting_inflation};
  for (size_t j = 0; j < 2; ++j) {
    if (fixed[j]) start.Fix(correlations.first + j, 2 * std::atanh(*fixed[j]));
  }
  return start;
}

Fit WithReportedCorrelations(Fit fit, const ParameterRange correlations) {
  for (size_t j = correlations.first; j < correlations.end(); ++j) {
    const double rho = std::tanh(fit.estimates[j] / 2);
    // The last argument is the derivative of tanh(v / 2), which carries the variance over to the
    // new scale: at a correlation of 0.5 it is 0.375. The estimates must still be on the search's
    // scale, so a fit may pass through here only once.
    fit = Reparameterized(fit, j, rho, (1 - rho * rho) / 2);
  }
  return fit;
}

void DeleteMisreportingStart(Engine& engine) {
  // Looks the name up again after each removal, until none is left. A matrix that may not be
  // deleted ends the loop, which would otherwise find it for ever.
  while (const std::optional<MatrixId> used = engine.matrices().Find(kStartMatrix)) {
    if (!engine.matrices().IsDeletable(*used)) break;
    engine.matrices().Remove(*used);
  }
}

void EstimateMisreportedHealth(Engine& engine, const ModelOptions& options) {
  if (options.heterogeneity.random_parameters &&
      options.mixture->kind != MixtureKind::RandomParameters) {
    FailMixtureNotAvailable(engine, "ORDERED;QMV", options);
  }
  const MisreportingProblem problem = SetUpMisreporting(engine, options);
  const EstimationSample& sample = problem.sample;
  // Of a panel, or with ;RPM, the three constants are random effects of the individual.
  if (options.heterogeneity.random_parameters || sample.groups.largest_size() > 1) {
    return HandOverTo(engine, ModelCode::RandomParameters, options);
  }
  const Equations& equations = problem.equations;
  const ParameterLayout& layout = problem.layout;
  const size_t count = layout.size();
  CheckModelSize(engine, count);
  const OrderedData data = ScanOrderedData(engine, options, sample, LinkCdf::Normal);
  Vector start = MisreportingStart(engine, problem);
  // Cuts off the panel model's parameters at the end: of 23 values the first 20 stay.
  start.resize(count);
  const auto [working, fit] = FitModel(
      engine, options, sample, {sample.y(), problem.x, problem.reporting, problem.inflation},
      layout.range(BlockRole::Correlation), start);

  // The test against constants alone has no degrees of freedom, since that model is not nested.
  ModelSummary summary{.title = "SAH Model",
                       .restricted = {{data.constants_only.log_likelihood, fit.free_count}}};
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "SAHModel";
  report.table.layout = layout;
  // The parameters are stored on the search's scale, as the density takes them, though the table
  // shows correlations.
  report.fitted = FittedModel{.parameters = working.estimates,
                              .covariance = working.covariance,
                              .record = {.kind = PredictionKind::MisreportedHealth,
                                         .index = equations[0],
                                         .second_index = equations[1],
                                         .third_index = equations[2],
                                         .outcome = options.variables.lhs.front(),
                                         .highest_outcome = kOutcomes - 1}};
  ReportAndStore(engine, options, report);
  // Comes after a finished estimation, so that these start values do not serve a later model
  // unasked. If a step above fails, the matrix stays.
  DeleteMisreportingStart(engine);
}

}  // namespace rorode
