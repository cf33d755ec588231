/*
 * Provides the parts that the selection models share: the setup of a problem, the first-step
 * correction of a covariance, partial effects and predictions. SetUpSelectionProblem comes first,
 * as the correction and the listed predictions read the sample and rule it prepares. A corrected
 * regression travels as b followed by c, the coefficient of lambda, and CorrectedLayout defines
 * that order for those who write it and those who read it. SelectionPredictions works from a
 * stored ModelRecord instead, and returns an empty result when the record does not have the form
 * it needs.
 */
#include "count_survival/selection/selection_forms.h"

#include <algorithm>
#include <memory>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/restricted_start.h"
#include "estimation/results/combined_effects.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "estimation/two_step.h"
#include "likelihoods/limited/normal_terms.h"
#include "likelihoods/selection/selection_densities.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

using Kind = HeldSelectionEquation::Kind;

// b, and then c d lambda / dv at the means, from b and c as `regression` places them, and g after
// them.
Vector DirectAndIndirectEffects(const SelectionRule& rule, const ParameterLayout& regression,
                                VectorView parameters) {
  const Vector& means = rule.equation.regressor_means;
  // The parameters are b, c and g in one vector, so that the delta method can differentiate with
  // respect to both equations; g begins where the regression's layout ends.
  const VectorView g = parameters.subspan(regression.size());
  const double c = regression.range(BlockRole::Selectivity).of(parameters)[0];
  const Vector slopes = rule.At(g, means, rule.selected_value()).slopes;
  // The matrix holds g with one row for each index of the selection equation, so the product sums
  // the effects of a variable over all indexes. With one index, c = 2, a slope of -0.5 and g =
  // (0.4, 0.1), the indirect effects are -0.4 and -0.1.
  return Concatenate(regression.range(BlockRole::Index).of(parameters),
                     c * TransposeTimes(Matrix(slopes.size(), means.size(), ToVector(g)), slopes));
}

ReportLines EffectsHeading() {
  ReportLines box = ReportLines::StartFramedBox(0, 45);
  box.AddText("Partial effects of E[y] = Xb + c*L   with");
  box.AddText("respect to the vector of characteristics.");
  box.AddText("They are computed at the means of the Xs.");
  box.AddText("Means for direct effects are for selected");
  box.AddText("observations.  Means for indirect effects");
  box.AddText("are the  full sample used for the probit.");
  box.AddText("If a variable appears in both Xb and in L");
  box.AddText("the second  effect shown in the  table is");
  box.AddText("b+c*dL/dx =direct effect+indirect effect.");
  box.AddBoxRule();
  return box;
}

// Gives 1 for anything but selection on 0, so callers must deal with a y that is always observed
// before they ask.
std::string Suffix(const SelectionRule& rule) {
  return rule.observed == ObservedWhen::Zero ? "0" : "1";
}

}  // namespace

// Keeps the results of two runs apart: selection on z = 0 stores SIGMA0 and selection on 1 stores
// SIGMA1, so the second does not replace the first. The matrix name follows the same pattern.
std::string SelectionProblem::sigma_name() const {
  return rule.observed == ObservedWhen::Always ? "SIGMA" : "SIGMA" + Suffix(rule);
}

std::string SelectionProblem::matrix_name() const {
  return rule.observed == ObservedWhen::Always ? "BETA" : "BSR" + Suffix(rule);
}

std::string SelectionProblem::Description() const {
  // The multinomial test goes first, and what is neither multinomial nor a logit is called a
  // probit.
  const std::string_view kind = rule.is_multinomial()               ? "MLogit"
                                : rule.equation.kind == Kind::Logit ? "Logit"
                                                                    : "Probit";
  return format::Text("(A6,' selection equation based on ',A8)", kind, z.name());
}

// Drops the rows that lack a value they need, where the need depends on the row's own z: if_one
// lists the variables read where z counts as one, if_zero those read elsewhere. The regressors
// given are only names, kept for reports and predictions.
SelectionProblem SetUpSelectionProblem(Engine& engine, const EstimationSample& sample,
                                       SelectionRule rule, TermList regressors,
                                       const SeriesList& if_one, const SeriesList& if_zero) {
  const HeldSelectionEquation& held = rule.equation;
  const Series z = GatherSeries(engine, sample, held.dependent);
  // z and the probit's regressors are needed in each row whatever its regime, since z chooses the
  // list and both enter the selection equation.
  const SeriesList equation = Joined({z}, GatherSeries(engine, sample, held.regressors));
  const SeriesList one = Joined(equation, if_one);
  const SeriesList zero = Joined(equation, if_zero);
  SelectionProblem problem{
      .sample = WithoutMissingIn(engine, sample, [&](size_t i) -> const SeriesList& {
        // For a multinomial choice only the selected outcome counts as one, and all other outcomes
        // use the second list.
        const bool is_one =
            rule.is_multinomial() ? rule.Observes(z[i]) : CountsAsOne(rule.observed, z[i]);
        return is_one ? one : zero;
      })};
  // Gathered again from the reduced sample, because the z above still has the rows that were
  // dropped and would no longer line up with y and x.
  problem.z = GatherSeries(engine, problem.sample, held.dependent);
  problem.v = GatherSeries(engine, problem.sample, held.regressors);
  // Moved only now, since held refers into rule and has been used up to the line before.
  problem.rule = std::move(rule);
  problem.regressors = std::move(regressors);
  return problem;
}

// Adds to the covariance what the estimation of g in the first step contributes, by the formula of
// Murphy and Topel. If the matrix of outer products cannot be inverted, or the result has a
// negative variance, the covariance stays as it was.
void CorrectForHeldProbit(Fit& fit, const SelectionProblem& problem, const Likelihood& likelihood,
                          const RestrictedStart& start) {
  const ParameterMap map = start.Map();
  // The derivatives are reduced to the free parameters before the inversion, as a fixed or tied
  // parameter would make the matrix singular. The inverse is expanded again afterwards to match
  // the full covariance.
  const CriterionValue at_estimates = map.ReduceDerivatives(
      NegativeLogLikelihood(likelihood).Evaluate(fit.estimates, Curvature::OuterProduct));
  const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(at_estimates.curvature);
  if (!inverse) return;
  const SymmetricMatrix plain = map.ExpandCovariance(*inverse);

  const HeldSelectionEquation& held = problem.rule.equation;
  // These are the slopes of this model's log likelihood in the selection index, and those below
  // the probit's own. Multiplied by v they give the derivatives with respect to g that the two
  // cross products need. The weight is put into the slopes so that it enters each product.
  Vector slopes = GeneralizedResidualsAt(likelihood, fit.estimates);
  Vector probit_slopes(slopes.size());
  for (size_t i = 0; i < slopes.size(); ++i) {
    const double w = problem.sample.weight(i);
    slopes[i] *= w;
    probit_slopes[i] =
        w * problem.rule.At(held.coefficients, ObservationOf(problem.v, i), problem.z[i]).lambda;
  }
  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  // Only the difference between the corrected and the plain covariance is added, so a robust form
  // in the fit is preserved. With a variance of 0.05 in the fit, 0.04 plain and 0.06 corrected,
  // the result is 0.05 - 0.04 + 0.06 = 0.07.
  const SymmetricMatrix corrected =
      fit.covariance - plain +
      MurphyTopelCovariance(held.covariance, plain,
                            CrossProducts(ViewsOf(scores), ViewsOf(problem.v), slopes),
                            CrossProducts(ViewsOf(scores), ViewsOf(problem.v), probit_slopes));
  // In a small sample the correction can outweigh a variance.
  if (std::ranges::min(Diagonal(corrected)) >= 0) fit.covariance = corrected;
}

void ReportSelectionEffects(Engine& engine, const ModelOptions& options, const SelectionRule& rule,
                            const EstimationSample& sample, const CorrectedRegression& regression) {
  if (!WantsPartialEffects(engine, options)) return;
  // The guard must live to the end of the function: the output stays silent as long as it exists,
  // while the effects are still computed.
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const HeldSelectionEquation& held = rule.equation;
  const ParameterLayout layout = CorrectedLayout(sample.x);
  // The two equations' estimates are taken as independent.
  const DerivedEstimates effects =
      DeltaMethod([&](VectorView all) { return DirectAndIndirectEffects(rule, layout, all); },
                  Concatenate(regression.estimates, held.coefficients),
                  BlockDiagonal(regression.covariance, held.covariance));
  EstimatesTable table{
      .dependent = sample.y().name(),
      .layout = {Coefficients("Direct effects in the regression", sample.x),
                 Coefficients("Indirect effects in LAMBDA (means are for all obs.)",
                              TermNames(engine.data(), held.regressors))},
      .estimates = effects.values,
      .covariance = effects.covariance,
      .kind = EstimatesKind::PartialEffects};
  // The table must hold both blocks and their joint covariance by now, because a total for a
  // variable in both parts is the sum of two correlated effects.
  AppendCombinedEffects(table, "Total effect for variables in both parts");
  engine.out().FlushReportLines(EffectsHeading());
  PrintEstimatesTable(engine, options, table);
}

// The coefficient of lambda comes last, after one coefficient for each column of x. RegressionOf
// in the joint models writes its values in this order without using the layout, so a change here
// must be made there too.
ParameterLayout CorrectedLayout(const SeriesList& x) {
  return {Coefficients("", x, "B", BlockRole::Index),
          {"", {{"LAMBDA", "THETA"}}, BlockRole::Selectivity}};
}

// An empty regime_zero means a model with one regression. Otherwise each observation is predicted
// with the coefficients of the regime its z puts it in.
void ListSelectionPredictions(Engine& engine, const ModelOptions& options,
                              const SelectionProblem& problem, const SelectionRule& rule,
                              VectorView coefficients, VectorView regime_zero) {
  const HeldSelectionEquation& held = rule.equation;
  const VariableOptions& variables = options.variables;
  // The inputs of an observation are laid out as the regressors of regime 1, those of regime 0 if
  // present, the probit's, and z last. With 3, 2 and 2 of them, regime 0 starts at 3, v at 5 and z
  // stands at 7.
  const TermList regressors =
      regime_zero.empty() ? problem.regressors : Joined(problem.regressors, variables.rh2);
  struct Regime {
    VectorView b;
    double c = 0;
  };
  // The regime keeps a view of b and not a copy, so the estimates passed in must outlive the
  // listing. Empty estimates give a regime that is never chosen.
  const auto regime_of = [](VectorView estimates, const SeriesList& x) {
    if (estimates.empty()) return Regime{};
    const ParameterLayout layout = CorrectedLayout(x);
    return Regime{layout.range(BlockRole::Index).of(estimates),
                  layout.range(BlockRole::Selectivity).of(estimates)[0]};
  };
  const Regime one = regime_of(coefficients, problem.sample.x);
  const Regime zero = regime_of(regime_zero, problem.sample.z);
  const auto predict = [&](const ListedObservation& observation) {
    const double z = observation.x.back();
    const VectorView v = observation.x.subspan(regressors.size(), held.regressors.size());
    const bool in_zero = !regime_zero.empty() && !CountsAsOne(rule.observed, z);
    const Regime& regime = in_zero ? zero : one;
    // Only regime 0 skips the first block of inputs; the length of b then limits the columns to
    // those of the regime.
    const double xb = Dot(
        regime.b, observation.x.subspan(in_zero ? problem.regressors.size() : 0, regime.b.size()));
    // Evaluated at the observation's own z, so the correction term fits the side of the selection
    // on which the observation lies.
    const double lambda = rule.At(held.coefficients, v, z).lambda;
    // The fitted value comes first, then the two figures that go under the last headings, in the
    // same order.
    return Prediction{xb + regime.c * lambda, xb, lambda};
  };
  ListPredictedValues(engine, options,
                      {.dependent = variables.lhs.front(),
                       .inputs = Joined(Joined(regressors, held.regressors), {held.dependent}),
                       .predict = predict,
                       .last_headings = "  X(i)b   Mills Ratio"});
}

namespace {

// x'b + c lambda(v'g), whose g, the held probit's, follows c among the parameters and has the
// probit's regressors, the second index.
Predictions TwoStepPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const std::optional<HeldSelectionEquation>& held = record.held_equation;
  // The predictions take g from the parameters and v from the inputs, so they need a held probit
  // whose size agrees with the second index; otherwise none are offered.
  if (!held || held->kind != HeldSelectionEquation::Kind::Probit ||
      held->coefficients.size() != record.second_index.size()) {
    return {};
  }
  RecordSeries series = SplitInputs(record, inputs);
  // The three indexes stand in the order of the parameters, b, c and g, and the function below
  // takes its arguments in that order. c is an index without variables.
  IndexPrediction mean{{LinearIndex(std::move(series.index)), LinearIndex::Scalar(),
                        LinearIndex(std::move(series.second_index))},
                       [](DensityPoint& at) {
                         return Differentiate<3>(at, [](auto xb, auto c, auto vg) {
                           return SelectedMean<decltype(xb)>(xb, c, vg);
                         });
                       }};
  return {{{"E[y|z=1]", std::move(mean)}}};
}

// Of y = x'b + sigma exp(h'd) e, seen where the held probit's v'g + u is positive, or negative if
// the selected value is 0. g, whose regressors are the third index, follows rho among the
// parameters.
Predictions HeteroscedasticPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const std::optional<HeldSelectionEquation>& held = record.held_equation;
  // The ancillary value is the selected value of z, 0 or 1; a record with anything else is not one
  // this function can read.
  const bool is_binary =
      record.ancillary.size() == 1 && (record.ancillary[0] == 0 || record.ancillary[0] == 1);
  if (!held || held->kind != HeldSelectionEquation::Kind::Probit || !is_binary ||
      held->coefficients.size() != record.third_index.size()) {
    return {};
  }
  RecordSeries series = SplitInputs(record, inputs);
  const double sign = record.ancillary[0] == 0 ? -1 : 1;
  IndexPrediction mean{
      {LinearIndex(std::move(series.index)), LinearIndex(std::move(series.second_index)),
       LinearIndex::Scalar(), LinearIndex::Scalar(), LinearIndex(std::move(series.third_index))},
      [sign](DensityPoint& at) {
        // If z = 0 is selected, y is seen where -v'g - u is positive, so both rho and the index
        // change sign. The coefficient of lambda varies with the observation: with sigma 2, h'd 0
        // and rho 0.5 it is 1, and -1 for selection on 0.
        return Differentiate<5>(at, [sign](auto xb, auto hd, auto sigma, auto rho, auto vg) {
          return SelectedMean<decltype(xb)>(xb, sign * rho * ScaledSigma(sigma, hd), sign * vg);
        });
      }};
  return {{{"E[y|z=1]", std::move(mean)}}};
}

}  // namespace

// Two kinds have functions of their own; the rest of the code serves the joint models, whose
// records hold g, b, sigma and rho.
Predictions SelectionPredictions(const ModelRecord& record, const SeriesList& inputs) {
  if (record.kind == PredictionKind::TwoStepSelection) return TwoStepPredictions(record, inputs);
  if (record.kind == PredictionKind::HeteroscedasticSelection) {
    return HeteroscedasticPredictions(record, inputs);
  }
  // Stored writes 1 here for an uncensored outcome. The mean below is that of the uncensored
  // model, so a tobit record gets no predictions.
  const bool is_uncensored = record.ancillary.size() == 1 && record.ancillary[0] == 1;
  const bool is_treatment = record.kind == PredictionKind::LinearTreatment;
  if ((record.kind != PredictionKind::MaximumLikelihoodSelection && !is_treatment) ||
      !is_uncensored) {
    return {};
  }
  // The first index is the probit's and the second the regression's, the reverse of the two-step
  // record above.
  RecordSeries series = SplitInputs(record, inputs);
  // The treatment is the last regressor, and y is always seen.
  ProbitRule rule{.observed = is_treatment ? ObservedWhen::Always : ObservedWhen::One,
                  .v = std::move(series.index)};
  // The mean does not depend on y, so an empty series stands in its place. The density is shared
  // because the prediction still needs it after this function has returned.
  return {{{is_treatment ? "E[y]" : "E[y|z=1]",
            MeanOf(std::make_shared<SelectionDensity>(std::move(rule), Series(),
                                                      std::move(series.second_index), SeriesList(),
                                                      Censoring::None))}}};
}

}  // namespace rorode
