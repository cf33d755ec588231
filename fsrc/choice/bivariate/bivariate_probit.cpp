#include "choice/bivariate/bivariate_probit.h"

#include <algorithm>
#include <cmath>

#include "choice/bivariate/bivariate_model.h"
#include "choice/selected_sample.h"
#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "criteria/link.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"

namespace rorode {
namespace {

constexpr size_t kCells = 4;

// ---- The command.

bool HasTreatment(const ModelOptions& options) {
  return options.selection.treatment_variable && options.variables.lhs.size() == 1;
}

// The command as two equations. A treatment ends the first equation, and it is the second
// outcome. Tetrachoric correlation has two outcomes and two constants.
BivariateTerms TermsOf(const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  const HeterogeneityOptions& variances = options.heterogeneity;
  BivariateTerms terms{.outcomes = lists.lhs,
                       .regressors = {lists.rhs, lists.rh2},
                       .variances = {variances.variance, variances.second_variance}};
  if (HasTreatment(options)) {
    terms.outcomes.push_back(*options.selection.treatment_variable);
    terms.regressors[0].push_back(terms.outcomes.back());
  } else if (options.code == ModelCode::TetrachoricCorrelation) {
    if (terms.outcomes.size() > 2) terms.outcomes.resize(2);
    terms.regressors = {TermList{Term()}, TermList{Term()}};
  }
  // Neither a treatment's model nor a choice based or held one has a variance function.
  if (HasTreatment(options) || options.covariance.choice_based || options.selection.hold) {
    terms.variances = {};
  }
  return terms;
}

BivariateRequests RequestsOf(const ModelOptions& options) {
  const bool treatment = HasTreatment(options);
  const bool partial = options.choice->partial_observability;
  const OutputOptions& output = options.output;
  return {.choice_based = options.covariance.choice_based && !treatment && !partial,
          .holds = options.selection.hold && !partial,
          .loads = options.parameters.load && !partial,
          .shows_start = output.show_least_squares && !treatment,
          .summarizes = output.summary && !treatment,
          .shows_effects = output.partial_effects && !treatment};
}

BivariateObservation ObservationOf(Engine& engine, const ModelOptions& options) {
  using enum BivariateObservation;
  const bool selection = options.selection.requested && !HasTreatment(options);
  const BivariateObservation asked = options.choice->partial_observability ? SecondIfFirst
                                     : selection                           ? FirstIfSecond
                                                                           : Both;
  const size_t outcomes = TermsOf(options).outcomes.size();
  if (outcomes == 2 || (outcomes == kCells && asked == Both)) return asked;
  Fail(engine, Message::WrongOutcomeCount, "This BIVARIATE probit model needs two LHS variables.");
}

// If one outcome explains the other, its equation comes first and it ends the other's list.
BivariateStructure OrderEquations(Engine& engine, BivariateTerms& terms) {
  TermList& lhs = terms.outcomes;
  auto& [rhs, rh2] = terms.regressors;
  const bool second_explains = std::ranges::count(rhs, lhs[1]) > 0;
  const bool first_explains = std::ranges::count(rh2, lhs[0]) > 0;
  if (!first_explains && !second_explains) return BivariateStructure::Separate;
  if (first_explains && second_explains) {
    Fail(engine, Message::BivariateProbitNotIdentified,
         "Fully simultaneous BVP model is not identified");
  }
  if (second_explains) {
    std::swap(lhs[0], lhs[1]);
    std::swap(rhs, rh2);
  }
  std::erase(rh2, lhs[0]);
  rh2.push_back(lhs[0]);
  return BivariateStructure::Recursive;
}

// ---- The data.

void CheckOutcomes(Engine& engine, const BivariateModel& model) {
  const SeriesList& outcomes = model.sample.lhs;
  for (size_t i = 0; i < model.sample.size(); ++i) {
    double sum = 0;
    for (size_t m = model.IsSelected(i) ? 0 : 1; m < outcomes.size(); ++m) {
      const double y = outcomes[m][i];
      sum += y;
      if (y >= 0 && y <= 1) continue;
      ReportNumberedMessage(engine, Message::BadDependentValue);
      Fail(engine, Message::BivariateBadOutcome,
           format::Text("(A8,': Obs. in sample=',I6,G14.5)", outcomes[m].name(), i + 1, y));
    }
    if (model.has_shares() && std::abs(sum - 1) > 0.001) {
      Fail(engine, Message::BivariateCellsDoNotSum,
           format::Text("('Obs=',I5,' Sum of Pij=',F6.4,'. Should be 1.')", i + 1, sum));
    }
  }
}

// ---- Start values.

void PrintStartValues(Engine& engine, const ModelOptions& options, const BivariateModel& model,
                      const LeastSquaresFit& first, const LeastSquaresFit& second) {
  ModelReport report{
      .box = ReportLines::StartFramedBox(0, 50),
      .table = {
          .layout = {Coefficients("Index function for " + model.OutcomeName(0), model.sample.x),
                     Coefficients("Index function for " + model.OutcomeName(1), model.sample.z)},
          .estimates = Concatenate(first.coefficients, second.coefficients),
          .covariance = BlockDiagonal(first.Covariance(), second.Covariance())}};
  report.box.AddText("OLS Starting Estimates for Bivariate Probit");
  report.box.AddBoxRule();
  PrintResults(engine, options, report);
}

// The slope of the first equation's residual on the second's generalised residual.
double StartingCorrelation(const EstimationSample& selected, VectorView b1, VectorView b2) {
  constexpr double kLargest = 0.95;
  const Vector sums = ParallelSum(selected.size(), Vector(2), [&](Block block, Vector& sum) {
    for (size_t i = block.begin; i < block.end; ++i) {
      const double g =
          LogBernoulli(LinkCdf::Normal, selected.lhs[1][i], IndexOf(selected.z, b2, i)).first;
      sum[0] += (selected.lhs[0][i] - IndexOf(selected.x, b1, i)) * g;
      sum[1] += g * g;
    }
  });
  return sums[1] > 0 ? std::clamp(sums[0] / sums[1], -kLargest, kLargest) : 0;
}

Vector LinearProbabilityStart(Engine& engine, const ModelOptions& options,
                              const BivariateModel& model) {
  const bool shown = model.asked.shows_start;
  if (model.has_shares()) {
    if (shown) engine.out().WriteOutputLine("OLS estimates are not computed for proportions data.");
    return Vector(model.parameter_count());
  }
  const EstimationSample& sample = model.sample;
  const EstimationSample selected = model.SelectedSample();
  const LeastSquaresFit first = FitLeastSquares(engine, selected);
  const LeastSquaresFit second =
      FitLeastSquares(engine, sample.WithEquation(sample.lhs[1], sample.z));
  if (shown) PrintStartValues(engine, options, model, first, second);
  // The two fits' coefficients in the blocks of the table's regressors, where a treatment, the
  // last of the second equation, has a block of its own.
  using enum BlockRole;
  const ParameterLayout& layout = model.layout;
  ParameterLayout fits{layout.block(Index), layout.block(SecondIndex)};
  if (layout.has(Endogenous)) fits.blocks.push_back(layout.block(Endogenous));
  Vector start = PlacedByRole(layout, fits, Concatenate(first.coefficients, second.coefficients));
  start[model.places.rho] = StartingCorrelation(selected, first.coefficients, second.coefficients);
  return start;
}

// The list may end after the slopes. A correlation that is out of range counts as left out, with
// all that follows it.
Vector GivenStartValues(Engine& engine, const ParameterOptions& parameters,
                        const BivariateModel& model) {
  std::optional<Vector> given = TryReadGivenStart(engine, parameters);
  if (!given || given->size() < model.slope_count()) Fail(engine, Message::ProbitBadStartValues);
  Vector values = std::move(*given);
  if (values.size() < model.parameter_count()) return values;
  values.resize(model.parameter_count());
  const size_t rho = model.places.rho;
  if (std::abs(values[rho]) >= 1) values.resize(rho);
  return values;
}

// ---- Estimation.

IndexLikelihood LikelihoodOf(const BivariateModel& model, CorrelationScale scale) {
  return {model.sample, BivariateProbitDensity(model.sample.lhs, model.observation,
                                               model.equations[0], model.equations[1], scale)};
}

// Only the plain model is so nearly concave that Newton's method can be trusted from the start.
FitRequest RequestFor(const ModelOptions& options, const BivariateModel& model) {
  const bool plain = model.observation == BivariateObservation::Both &&
                     model.structure == BivariateStructure::Separate &&
                     model.inputs.size() == model.slope_count();
  const TermList& first = model.terms.regressors[0];
  FitRequest request = FitRequest::From(options);
  request.covariance.sandwich = options.covariance.robust || model.asked.choice_based;
  request.start.named = first;
  if (request.covariance.two_step) request.covariance.two_step->regressors = first;
  request.Prefer(plain ? SearchMethod::Newton : SearchMethod::Bfgs, BivariateInformation(request));
  return request;
}

// Restrictions speak of rho itself; without them the search is in a parameter that has no bounds.
Fit FitModel(Engine& engine, const FitRequest& request, const BivariateModel& model,
             Vector values) {
  values.resize(model.parameter_count());
  RestrictedStart start(std::move(values));
  start.given = true;
  start = WithRestrictions(engine, request.start, std::move(start));
  const bool direct = start.is_restricted();
  const size_t rho = model.places.rho;
  if (!direct) start.values[rho] = 2 * std::atanh(start.values[rho]);

  const IndexLikelihood likelihood =
      LikelihoodOf(model, direct ? CorrelationScale::Direct : CorrelationScale::Unbounded);
  const Fit fit = FitByMaximumLikelihood(engine, request, model.sample, likelihood, start);
  if (direct) return fit;
  const double r = std::tanh(fit.estimates[rho] / 2);
  return Reparameterized(fit, rho, r, (1 - r * r) / 2);
}

// Each observation becomes four, one for each cell, weighted by its share.
BivariateModel WithCellsAsObservations(BivariateModel model) {
  const EstimationSample shares = model.sample;
  std::vector<size_t> sources;
  Vector y1, y2, weights;
  for (size_t i = 0; i < shares.size(); ++i) {
    for (size_t cell = 0; cell < kCells; ++cell) {
      sources.push_back(i);
      y1.push_back(cell / 2);
      y2.push_back(cell % 2);
      weights.push_back(shares.weight(i) * shares.lhs[cell][i]);
    }
  }
  model.sample = shares.Select(sources);
  model.sample.lhs = {{"", std::move(y1)}, {"", std::move(y2)}};
  model.sample.weights = {"", std::move(weights)};
  for (auto& [x, h] : model.equations) {
    x = Select(x, sources);
    h = Select(h, sources);
  }
  return model;
}

// The cells' ln L add up to each observation's, which are kept, if asked, in place of the cells'.
Fit FitShares(Engine& engine, const ModelOptions& options, const BivariateModel& model,
              Vector start) {
  BivariateModel cells = WithCellsAsObservations(model);
  FitRequest request = RequestFor(options, cells);
  // In a sandwich the cells of an observation count as one.
  if (!cells.sample.clusters && request.covariance.sandwich) {
    cells.sample.clusters =
        ClusterLayout::OfGroups(GroupLayout::Balanced(cells.sample.size(), kCells));
  }
  const std::optional<VariableId> kept = std::exchange(request.contributions, {});
  Fit fit = FitModel(engine, request, cells, std::move(start));
  if (!model.sample.clusters) fit.clusters.reset();
  if (!kept) return fit;

  const Vector terms =
      LogLikelihoodTermsAt(LikelihoodOf(cells, CorrelationScale::Direct), fit.estimates);
  Vector sums(model.sample.size());
  for (size_t i = 0; i < terms.size(); ++i) sums[i / kCells] += cells.sample.weight(i) * terms[i];
  StoreSeries(engine, model.sample, *kept, sums);
  return fit;
}

// For SELECT: both equations and their correlation, or the equation of a treatment alone.
void Hold(Engine& engine, const BivariateModel& model, const Fit& fit) {
  const BivariateTerms& terms = model.terms;
  const BivariatePlaces& places = model.places;
  const bool both = model.structure != BivariateStructure::Treatment;
  std::vector<size_t> kept;
  const auto keep = [&kept](ParameterRange range) {
    for (size_t j = range.first; j < range.end(); ++j) kept.push_back(j);
  };
  keep(places.regressors[0]);
  if (both) keep(places.regressors[1]);
  HeldSelectionEquation held{.dependent = terms.outcomes[0],
                             .regressors = terms.regressors[0],
                             .regressor_means = Gather(model.Means(), kept)};
  if (both) {
    kept.push_back(places.rho);
    held.kind = HeldSelectionEquation::Kind::BivariateProbit;
    held.second_dependent = terms.outcomes[1];
    held.second_regressors = terms.regressors[1];
  }
  held.coefficients = Gather(fit.estimates, kept);
  held.covariance = SubMatrix(fit.covariance, kept);
  HoldEquation(engine, std::move(held));
}

void Estimate(Engine& engine, const ModelOptions& options, const BivariateModel& model) {
  CheckOutcomes(engine, model);
  Vector start = LinearProbabilityStart(engine, options, model);
  if (options.parameters.start) start = GivenStartValues(engine, options.parameters, model);
  if (model.asked.loads && start.size() == model.parameter_count() && !model.has_shares()) {
    Hold(engine, model, {start, SymmetricMatrix(start.size())});
    ListBivariatePredictions(engine, options, model, start);
    // The values were given, not estimated.
    return SetExitCode(engine, ExitStatus::BadStartValues);
  }

  const Fit fit = model.has_shares() ? FitShares(engine, options, model, start)
                                     : FitModel(engine, RequestFor(options, model), model, start);
  ReportBivariateProbit(engine, options, model, fit);
  const bool replicate = engine.run().IsReplicatePass();
  ReportBivariateEffects(engine, options, model, fit);
  if (model.is_partial()) return;
  DropHeldEquation(engine);
  if (model.has_shares()) return;
  if (model.asked.holds) Hold(engine, model, fit);
  if (model.asked.summarizes && !replicate) ReportJointFrequencies(engine, model, fit.estimates);
  ListBivariatePredictions(engine, options, model, fit.estimates);
}

// The command as the random parameters form reads it: two outcomes, each on its own list. The
// treatment form's are y, on ;Rhs and its treatment d, and d, on ;Rh2, with no variance function;
// partial observability, which sees only their product, sets ;Selection aside. Tetrachoric
// correlation is the model of two constants.
ModelOptions AsMixtureForm(Engine& engine, const ModelOptions& options) {
  ModelOptions form = options;
  form.code = ModelCode::BivariateProbit;
  // Neither keeps a selection equation for a later model nor corrects for choice based sampling,
  // nor tabulates the joint frequencies of the two outcomes.
  DropOption(engine, form.selection.hold, ";Hold");
  DropOption(engine, form.covariance.choice_based, ";ChoiceBased");
  DropOption(engine, form.output.summary, ";Summary");
  if (options.code == ModelCode::TetrachoricCorrelation) {
    const BivariateTerms terms = TermsOf(options);
    form.variables.lhs = terms.outcomes;
    form.variables.rhs = terms.regressors[0];
    form.variables.rh2 = terms.regressors[1];
  }
  if (!HasTreatment(options)) {
    form.selection.treatment_variable.reset();
    if (options.choice->partial_observability) form.selection.requested = false;
    return form;
  }
  const Term treatment = *options.selection.treatment_variable;
  form.variables.lhs.push_back(treatment);
  form.variables.rhs.push_back(treatment);
  form.selection.requested = false;
  form.choice->partial_observability = false;
  if (!form.heterogeneity.variance.empty() || !form.heterogeneity.second_variance.empty()) {
    WarnNotApplied(engine, ";Hf1 and ;Hf2");
  }
  form.heterogeneity.variance.clear();
  form.heterogeneity.second_variance.clear();
  return form;
}

}  // namespace

void EstimateBivariateProbit(Engine& engine, const ModelOptions& options) {
  BivariateModel model{.terms = TermsOf(options), .asked = RequestsOf(options)};
  BivariateTerms& terms = model.terms;
  const TermList variance_terms = Joined(terms.variances[0], terms.variances[1]);
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (options.heterogeneity.random_parameters) {
      RefuseLatentClasses(engine, options);
      return EstimateMixtureForm(engine, "BIVARIATE", AsMixtureForm(engine, options));
    }
    if (options.panel.true_fixed_effects) {
      if (options.choice->partial_observability || HasTreatment(options) ||
          !variance_terms.empty()) {
        FailNotAvailable(engine, "This BIVARIATE form with fixed effects");
      }
      // The fixed-effects estimator reads the two equations from the command's lists, which this
      // form takes as they stand.
      return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
    }
    // A treatment's model and a choice based or held one are fitted without the variance
    // functions, and say so.
    const HeterogeneityOptions& asked_variances = options.heterogeneity;
    if (variance_terms.empty() &&
        (!asked_variances.variance.empty() || !asked_variances.second_variance.empty())) {
      WarnNotApplied(engine, ";Hf1 and ;Hf2");
    }
    // The limit comes before any other check of the outcomes and the data: b1, b2, c1, c2 and rho,
    // as the command lists them.
    CheckModelSize(engine, terms.regressors[0].size() + terms.regressors[1].size() +
                               variance_terms.size() + 1);

    model.observation = ObservationOf(engine, options);
    if (model.observation == BivariateObservation::Both && terms.outcomes.size() == 2 &&
        variance_terms.empty()) {
      model.structure = OrderEquations(engine, terms);
    }
    if (HasTreatment(options)) model.structure = BivariateStructure::Treatment;
    model.sample = GatherSample(engine, options);
    model.sample.lhs = GatherSeries(engine, model.sample, terms.outcomes);
    model.sample.x = GatherSeries(engine, model.sample, terms.regressors[0]);
    model.sample.z = GatherSeries(engine, model.sample, terms.regressors[1]);
    if (model.has_selection()) {
      const EstimationSample& all = model.sample;
      model.sample = SkipIncompleteSelected(
          engine, all, all.lhs[1], Joined(all.z, GatherSeries(engine, all, variance_terms)),
          Joined(all.lhs, all.x));
    }
    model.equations = {{{model.sample.x, GatherSeries(engine, model.sample, terms.variances[0])},
                        {model.sample.z, GatherSeries(engine, model.sample, terms.variances[1])}}};
    model.inputs = Joined(Joined(terms.regressors[0], terms.regressors[1]), variance_terms);
    model.layout = BivariateLayout(model);
    model.places = BivariatePlaces::In(model.layout);
    Estimate(engine, options, model);
  });
}

}  // namespace rorode
