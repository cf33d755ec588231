/*
 * Fits the ordered model of three equations with their constants mixed over simulated draws, one
 * set for each group. EstimateMixedMisreportedHealth gathers the sample, the start and the mixing,
 * then passes EstimateMixture callbacks for the pooled fit, the mixture, its start, its fit and
 * the report. The callbacks share the function's locals by reference, so those must outlive the
 * call. `simulated` is set by the mixture callback and dereferenced by the report, which must
 * therefore run after it.
 */
#include "panel_mixtures/random_parameters/mixed_misreporting.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choice/ordered/misreporting.h"
#include "choice/ordered/ordered_data.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "format/format.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "panel_mixtures/random_parameters/fit_report.h"

namespace rorode {
namespace {

constexpr size_t kEquations = MisreportingProblem::kEquations;
constexpr double kLeastSpread = 0.1;
constexpr size_t kPooledIterations = 4 * kStepIterations;
// Of the results' title and of ;Table=name.
constexpr std::string_view kKindName = "QMV_SAH";
constexpr std::string_view kTitle = "SAH model with misreporting/inflation";
// The equation of each random constant, in the order of the parameters.
constexpr std::array<std::string_view, kEquations> kEquationLetters = {"y", "r", "m"};

// The random block as the random-parameters models lay it out: the three constants are the last of
// the coefficients, the model's own parameters being none, and the standard deviations follow.
RandomParameterSpecification ConstantsAsRandom(size_t coefficients, bool correlated) {
  RandomParameterSpecification specification{.coefficients = coefficients,
                                             .correlated = correlated};
  // The test adds kEquations to k instead of subtracting it from the unsigned count, which could
  // wrap. With 10 coefficients, places 0 to 6 are nonrandom and 7, 8 and 9 are the constants.
  for (size_t k = 0; k + kEquations < coefficients; ++k) specification.nonrandom.push_back(k);
  for (size_t m = 0; m < kEquations; ++m) {
    specification.random.push_back({.name = "Alpha(" + std::string(kEquationLetters[m]) + ")",
                                    .regressor = coefficients - kEquations + m});
  }
  // This has to follow the filling of `random`, since correlation_count() is worked out from it: 3
  // for the three constants when correlated, otherwise 0.
  specification.free_correlations.assign(specification.correlation_count(), true);
  return specification;
}

// Extends a copy of the fixed model's layout. The blocks must come in the order of the parameters,
// the three spreads right after the coefficients and then the elements below the diagonal, because
// the table has only this order to name the estimates by.
ParameterLayout LayoutOf(ParameterLayout layout, bool correlated) {
  ParameterBlock spreads{
      correlated ? "Diagonal elements of Cholesky matrix" : "Standard deviations of random effects",
      {},
      BlockRole::CoefficientSpread};
  for (const std::string_view letter : kEquationLetters) {
    spreads.parameters.push_back({"Sigma(" + std::string(letter) + ")"});
  }
  layout.blocks.push_back(std::move(spreads));
  if (correlated) {
    // These names follow RandomParameterSpecification::correlation(), row by row: with y, r, m as
    // 0, 1, 2, element (1,0) comes first, then (2,0), then (2,1).
    layout.blocks.push_back(
        {"Below diagonal elements of Cholesky matrix", {{"Gma(y,r)"}, {"Gma(y,m)"}, {"Gma(r,m)"}}});
  }
  return layout;
}

}  // namespace

// Needs `options.choice` to be set, as the pooled step reads the fixed correlations from it.
// Restrictions and constraints are refused before any data are gathered.
void EstimateMixedMisreportedHealth(Engine& engine, const ModelOptions& options) {
  if (options.parameters.restrictions) {
    Fail(engine, Message::MixtureOptionRefused,
         "The ;RST=list specification is not available for RPM.");
  }
  if (options.parameters.constraints) {
    Fail(engine, Message::MixtureOptionRefused,
         "The ;CML=list specification is not available for RPM.");
  }
  MisreportingProblem problem = SetUpMisreporting(engine, options);
  const Vector given = MisreportingStart(engine, problem);
  EstimationSample& sample = problem.sample;
  // Without a panel each observation becomes a group of its own, so that the draws, which are made
  // by group, still have one set for every row.
  if (sample.groups.empty()) sample.groups = GroupLayout::Balanced(sample.size(), 1);
  const bool correlated = options.heterogeneity.correlated;
  // `fixed` counts the parameters of the model without random effects and `count` those of the
  // mixture. If `fixed` is 20, `count` is 23 with three spreads, or 26 when their three
  // correlations are estimated too.
  const size_t fixed = problem.layout.size();
  const RandomParameterSpecification specification = ConstantsAsRandom(fixed, correlated);
  const size_t count = specification.size();
  CheckModelSize(engine, count);
  const ParameterRange correlations = problem.layout.range(BlockRole::Correlation);
  ScanOrderedData(engine, options, sample, LinkCdf::Normal);
  const auto density = std::make_shared<const MisreportingDensity>(
      sample.y(), problem.x, problem.reporting, problem.inflation);

  DrawPlan plan = DrawPlanInForce(engine, options);
  plan.draws = std::max<size_t>(plan.draws, 1);
  plan.terms.assign(kEquations, DrawTerm{});
  Mixing mixing{.correlated = correlated};
  // The mixing names a constant by its index in the density, not by its place among the
  // parameters. The constants are the last three indexes, each with its single regressor 0 and its
  // own dimension of the draws.
  const size_t first_constant = density->indexes().size() - kEquations;
  for (size_t m = 0; m < kEquations; ++m) {
    mixing.coefficients.push_back({.index = first_constant + m, .regressor = 0, .dimension = m});
  }
  std::vector<std::string> names;
  for (const RandomParameter& constant : specification.random) names.push_back(constant.name);
  const std::vector<size_t> kept = KeptParameterPlaces(engine, options, names, names.size());

  FitRequest request = FitRequest::From(options);
  request.covariance.repairs_indefinite = true;
  std::shared_ptr<const MixedLikelihood> simulated;
  EstimateMixture(
      engine, request, sample,
      {.pooled =
           [&] {
             // The fixed model, from its own start, with the correlations that ;RhoRY and ;RhoRM
             // fix.
             RestrictedStart start(
                 Vector(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(fixed)));
             const std::optional<double> given[] = {options.choice->rho_reporting_outcome,
                                                    options.choice->rho_reporting_inflation};
             // Inside this callback `given` is the array of two optional correlations, which hides
             // the start vector of the same name. Its order must be that of the correlation block,
             // and the block may not be longer than the array.
             for (size_t j = 0; j < correlations.count; ++j) {
               // The correlation is held in the working form t with rho = tanh(t/2). A given 0.5
               // becomes 2 atanh(0.5) = 1.0986, and tanh(0.5493) gives 0.5 back.
               if (given[j]) start.Fix(correlations.first + j, 2 * std::atanh(*given[j]));
             }
             const IndexLikelihood likelihood(sample, density);
             const std::optional<Fit> pooled =
                 FitQuietly(engine, likelihood, start, request.OnTheWay(kPooledIterations));
             if (!pooled) {
               // Given cut points out of order say so, as the model without random effects does.
               WarnIfNotComputable(engine, NegativeLogLikelihood(likelihood), start.values);
               Fail(engine, Message::PanelStartFailed,
                    "Unsuccessful initial estimation to get start values.");
             }
             return *pooled;
           },
       .mixture =
           [&](const Fit&) {
             simulated = std::make_shared<const MixedLikelihood>(
                 sample, density, Draws::Make(plan, sample.groups.size()), mixing);
             return MixedModel::Of(simulated);
           },
       .start =
           [&](const Fit& pooled) {
             // B0QMV of the whole vector, or the fixed model's estimates with the standard
             // deviations and their correlations at zero.
             Vector values = given;
             // A start of full length is used as it stands, and the pooled estimates then serve
             // only as the restricted fit of the report. A shorter one is replaced: with 20 fixed
             // parameters and 23 in all, the pooled estimates fill places 0 to 19 and the three
             // spreads are 0.
             if (values.size() != count) {
               values.assign(count, 0.0);
               std::ranges::copy(pooled.estimates, values.begin());
             }
             return MisreportingSearchStart(engine, options, correlations, values);
           },
       .least_spread = kLeastSpread,
       .spreads_have_a_free_sign = false,
       .fit =
           [&](const Likelihood& likelihood, const RestrictedStart& start,
               const FitRequest& fit_request) {
             return FitWithPositiveScales(engine, sample, specification, likelihood, start,
                                          fit_request);
           },
       .report =
           [&](const MixtureFit& mixture) {
             // Two versions of the fit are kept from here. `positive` still has the correlations
             // in their working form, which the simulated likelihood expects below, while `fit`
             // has them as reported and goes to the table and the matrices.
             const Fit positive = WithPositiveScales(mixture.fit, specification, mixture.start);
             const Fit fit = WithReportedCorrelations(positive, correlations);
             ModelSummary summary{
                 .title = format::Text("(A20,1X,A8,' Model')", "Random Coefficients", kKindName),
                 .restricted = {{mixture.pooled.log_likelihood, mixture.pooled.free_count}},
                 .notes = SimulationNotes(options, sample, 0, specification, plan)};
             summary.notes.emplace_back(kTitle);
             ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
             report.short_name = std::string(kKindName);
             report.table.layout = LayoutOf(problem.layout, correlated);
             report.scalars.kreg = fixed;
             const Matrix gamma = GammaOf(specification, fit.estimates);
             Matrix scales(kEquations, 1);
             for (size_t m = 0; m < kEquations; ++m) {
               scales(m, 0) = fit.estimates[specification.spread(m)];
             }
             report.matrices.push_back({"GAMMARPM", gamma});
             report.matrices.push_back({"SDRPM", scales});
             AddIndividualCoefficients(engine, options, sample, report, *simulated,
                                       positive.estimates, kept);
             // What PARTIALS and SIMULATE predict with: the model at the means of the constants.
             const Fit means = Leading(positive, fixed);
             // Only the leading `fixed` parameters are kept, without spreads, and in the working
             // form. The outcomes are coded from 0, so the highest is one less than their number.
             report.fitted =
                 FittedModel{.parameters = means.estimates,
                             .covariance = means.covariance,
                             .record = {.kind = PredictionKind::MisreportedHealth,
                                        .index = problem.equations[0],
                                        .second_index = problem.equations[1],
                                        .third_index = problem.equations[2],
                                        .outcome = options.variables.lhs.front(),
                                        .highest_outcome = MisreportingDensity::kOutcomes - 1}};
             ReportAndStore(engine, options, report);
             // The stored start goes only after the results are reported and stored, so it is
             // still there if estimation ends early.
             DeleteMisreportingStart(engine);
             if (correlated) ShowImpliedCovariance(engine, specification, gamma, names);
           }});
}

}  // namespace rorode
