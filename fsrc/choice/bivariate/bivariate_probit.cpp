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
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"

namespace rorode {
namespace {

constexpr size_t kCells = 4;

// ---- The command.

bool HasTreatment(const ModelOptions& options) {
  return options.selection.treatment_variable && options.variables.lhs.size() == 1;
}

// The command as two equations, without the options that its form does not heed.
ModelOptions OptionsInForce(ModelOptions options) {
  VariableOptions& lists = options.variables;
  if (HasTreatment(options)) {
    lists.lhs.push_back(*options.selection.treatment_variable);
    lists.rhs.push_back(lists.lhs.back());
    options.heterogeneity.variance = options.heterogeneity.second_variance = {};
    options.selection.requested = options.covariance.choice_based = false;
    options.output.show_least_squares = options.output.summary = false;
    options.output.partial_effects.reset();
  } else if (options.code == ModelCode::TetrachoricCorrelation) {
    if (lists.lhs.size() > 2) lists.lhs.resize(2);
    lists.rhs = lists.rh2 = {Term()};
  }
  if (options.covariance.choice_based || options.selection.hold) {
    options.heterogeneity.variance = options.heterogeneity.second_variance = {};
  }
  if (options.choice->partial_observability) {
    options.covariance.choice_based = options.parameters.load = false;
    options.selection.hold = options.selection.requested = false;
  }
  return options;
}

BivariateObservation ObservationOf(Engine& engine, const ModelOptions& options) {
  using enum BivariateObservation;
  const BivariateObservation asked = options.choice->partial_observability ? SecondIfFirst
                                     : options.selection.requested         ? FirstIfSecond
                                                                           : Both;
  const size_t outcomes = options.variables.lhs.size();
  if (outcomes == 2 || (outcomes == kCells && asked == Both)) return asked;
  Fail(engine, Message::WrongOutcomeCount, "This BIVARIATE probit model needs two LHS variables.");
}

// If one outcome explains the other, its equation comes first and it ends the other's list.
BivariateStructure OrderEquations(Engine& engine, VariableOptions& lists) {
  const bool second_explains = std::ranges::count(lists.rhs, lists.lhs[1]) > 0;
  const bool first_explains = std::ranges::count(lists.rh2, lists.lhs[0]) > 0;
  if (!first_explains && !second_explains) return BivariateStructure::Separate;
  if (first_explains && second_explains) {
    Fail(engine, Message::BivariateProbitNotIdentified,
         "Fully simultaneous BVP model is not identified");
  }
  if (second_explains) {
    std::swap(lists.lhs[0], lists.lhs[1]);
    std::swap(lists.rhs, lists.rh2);
  }
  std::erase(lists.rh2, lists.lhs[0]);
  lists.rh2.push_back(lists.lhs[0]);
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
  const bool shown = options.output.show_least_squares;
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
  Vector start = Concatenate(first.coefficients, second.coefficients);
  start.resize(model.parameter_count());
  start.back() = StartingCorrelation(selected, first.coefficients, second.coefficients);
  return start;
}

// The list may end after the slopes. A correlation that is out of range counts as left out.
Vector GivenStartValues(Engine& engine, std::string_view text, const BivariateModel& model) {
  const std::optional<OptionValues> given = TryReadOptionValue(engine, text);
  if (!given || given->values.size() < model.slope_count()) {
    Fail(engine, Message::ProbitBadStartValues);
  }
  Vector values = given->values;
  if (values.size() < model.parameter_count()) return values;
  values.resize(model.parameter_count());
  if (std::abs(values.back()) >= 1) values.pop_back();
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
  FitRequest request = FitRequest::From(options);
  request.Prefer(plain ? SearchMethod::Newton : SearchMethod::Bfgs, Curvature::OuterProduct);
  return request;
}

// Restrictions speak of rho itself; without them the search is in a parameter that has no bounds.
Fit FitModel(Engine& engine, const ModelOptions& options, const BivariateModel& model,
             Vector values) {
  values.resize(model.parameter_count());
  RestrictedStart start(std::move(values));
  start.given = true;
  start = WithRestrictions(engine, options, std::move(start));
  const bool direct = start.is_restricted();
  if (!direct) start.values.back() = 2 * std::atanh(start.values.back());

  const IndexLikelihood likelihood =
      LikelihoodOf(model, direct ? CorrelationScale::Direct : CorrelationScale::Unbounded);
  const Fit fit =
      FitByMaximumLikelihood(engine, RequestFor(options, model), model.sample, likelihood, start);
  if (direct) return fit;
  const double rho = std::tanh(fit.estimates.back() / 2);
  return Reparameterized(fit, fit.estimates.size() - 1, rho, (1 - rho * rho) / 2);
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

Fit FitShares(Engine& engine, ModelOptions options, const BivariateModel& model, Vector start) {
  BivariateModel cells = WithCellsAsObservations(model);
  // In a sandwich the cells of an observation count as one.
  if (!cells.sample.clusters && (options.covariance.robust || options.covariance.choice_based)) {
    cells.sample.clusters =
        ClusterLayout::OfGroups(GroupLayout::Balanced(cells.sample.size(), kCells));
  }
  const std::optional<VariableId> kept = std::exchange(options.log_likelihood_variable, {});
  Fit fit = FitModel(engine, options, cells, std::move(start));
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
void Hold(Engine& engine, const ModelOptions& options, const BivariateModel& model,
          const Fit& fit) {
  const VariableOptions& lists = options.variables;
  const bool both = model.structure != BivariateStructure::Treatment;
  std::vector<size_t> kept(both ? model.slope_count() : lists.rhs.size());
  for (size_t j = 0; j < kept.size(); ++j) kept[j] = j;
  HeldSelectionEquation held{.dependent = lists.lhs[0],
                             .regressors = lists.rhs,
                             .regressor_means = Gather(model.Means(), kept)};
  if (both) {
    kept.push_back(fit.estimates.size() - 1);
    held.kind = HeldSelectionEquation::Kind::BivariateProbit;
    held.second_dependent = lists.lhs[1];
    held.second_regressors = lists.rh2;
  }
  held.coefficients = Gather(fit.estimates, kept);
  held.covariance = SubMatrix(fit.covariance, kept);
  HoldEquation(engine, std::move(held));
}

void Estimate(Engine& engine, const ModelOptions& options, const BivariateModel& model) {
  CheckOutcomes(engine, model);
  Vector start = LinearProbabilityStart(engine, options, model);
  if (options.parameters.start) start = GivenStartValues(engine, *options.parameters.start, model);
  if (options.parameters.load && start.size() == model.parameter_count() && !model.has_shares()) {
    Hold(engine, options, model, {start, SymmetricMatrix(start.size())});
    ListBivariatePredictions(engine, options, model, start);
    // The values were given, not estimated.
    return SetExitCode(engine, ExitStatus::BadStartValues);
  }

  const Fit fit = model.has_shares() ? FitShares(engine, options, model, start)
                                     : FitModel(engine, options, model, start);
  ReportBivariateProbit(engine, options, model, fit);
  const bool replicate = engine.run().IsReplicatePass();
  ReportBivariateEffects(engine, options, model, fit);
  if (model.is_partial()) return;
  DropHeldEquation(engine);
  if (model.has_shares()) return;
  if (options.selection.hold) Hold(engine, options, model, fit);
  if (options.output.summary && !replicate) ReportJointFrequencies(engine, model, fit.estimates);
  ListBivariatePredictions(engine, options, model, fit.estimates);
}

}  // namespace

void EstimateBivariateProbit(Engine& engine, const ModelOptions& given) {
  ModelOptions options = OptionsInForce(given);
  VariableOptions& lists = options.variables;
  const HeterogeneityOptions& variances = options.heterogeneity;
  const TermList variance_terms = Joined(variances.variance, variances.second_variance);
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (variances.random_parameters) FailMixtureNotAvailable(engine, "BIVARIATE", options);
    if (options.panel.true_fixed_effects) {
      if (options.choice->partial_observability || HasTreatment(given) || !variance_terms.empty()) {
        FailNotAvailable(engine, "This BIVARIATE form with fixed effects");
      }
      return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
    }
    CheckModelSize(engine, lists.rhs.size() + lists.rh2.size() + variance_terms.size() + 1);

    BivariateModel model;
    model.observation = ObservationOf(engine, options);
    if (model.observation == BivariateObservation::Both && lists.lhs.size() == 2 &&
        variance_terms.empty()) {
      model.structure = OrderEquations(engine, lists);
    }
    if (HasTreatment(given)) model.structure = BivariateStructure::Treatment;
    model.sample = GatherSample(engine, options);
    if (model.has_selection()) {
      const EstimationSample& all = model.sample;
      model.sample = SkipIncompleteSelected(
          engine, all, all.lhs[1], Joined(all.z, GatherSeries(engine, all, variance_terms)),
          Joined(all.lhs, all.x));
    }
    model.equations = {
        {{model.sample.x, GatherSeries(engine, model.sample, variances.variance)},
         {model.sample.z, GatherSeries(engine, model.sample, variances.second_variance)}}};
    model.inputs = Joined(Joined(lists.rhs, lists.rh2), variance_terms);
    Estimate(engine, options, model);
  });
}

}  // namespace rorode
