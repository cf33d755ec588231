// The estimators that SELECT chooses among, and what they share.
#pragma once

#include "count_survival/selection/selection_rule.h"
#include "criteria/likelihood.h"
#include "estimation/fit_request.h"
#include "estimation/results/model_report.h"

namespace rorode {

struct RestrictedStart;

struct SelectionProblem {
  SelectionRule rule;
  bool is_treatment = false;  // The last regressor is z, and the command fitted the probit itself.
  EstimationSample sample;    // Selected or not, but with every value that the model reads.
  TermList regressors;        // Of the regression, whose columns are sample.x.
  Series z;
  SeriesList v;  // The regressors of the selection equation.

  // Of the scalar and the matrix that are kept: SIGMA1 and BSR1, say.
  std::string sigma_name() const;
  std::string matrix_name() const;
  // "Probit selection equation based on WORKS"
  std::string Description() const;
};

// `if_one` and `if_zero` are the variables that the model reads where z is 1 and where it is 0.
SelectionProblem SetUpSelectionProblem(Engine& engine, const EstimationSample& sample,
                                       SelectionRule rule, TermList regressors,
                                       const SeriesList& if_one, const SeriesList& if_zero);

// E[y | z] = x'b + c lambda
struct CorrectedRegression {
  Vector estimates;  // b and c, as CorrectedLayout places them.
  SymmetricMatrix covariance;
};

// The coefficients b of the regressors x, then c of LAMBDA, the selectivity term, which the table
// of the two steps shows as the last row of one block.
ParameterLayout CorrectedLayout(const SeriesList& x);

struct TwoStepFit {
  CorrectedRegression regression;
  ResultScalars scalars;
};

// What Heckman's estimator is to the command: its model, whose results are kept; the start of
// the maximum likelihood that follows, whose results are shown with their effects; or a step on the
// way to another model, whose results are only shown.
enum class TwoStepRole { Model, BeforeMaximumLikelihood, Step };
TwoStepFit EstimateTwoStepSelection(Engine& engine, const ModelOptions& options,
                                    const SelectionProblem& problem, TwoStepRole role);

// The parameters of the homoscedastic model by maximum likelihood: the probit, the regression, and
// sigma and rho of its disturbance.
ParameterLayout JointSelectionLayout(const SelectionProblem& problem);

// The fits by maximum likelihood take the command's request, which leaves out ;2Step: the held
// equation is their first step, and they correct for it themselves.
//
// Each leaves its own estimates of the selection equation in the held one. As a step on the way
// to another model, a short search from its own start whose results are only shown.
Fit EstimateJointSelection(Engine& engine, const ModelOptions& options, const FitRequest& request,
                           const SelectionProblem& problem, const TwoStepFit& two_step,
                           bool is_step = false);
void EstimateTwoRegimeModel(Engine& engine, const ModelOptions& options, const FitRequest& request,
                            const SelectionProblem& problem);

// These two take the selection equation as it is held.
void EstimateHeteroscedasticSelection(Engine& engine, const ModelOptions& options,
                                      const FitRequest& request, const SelectionProblem& problem);
void EstimateAttritionModel(Engine& engine, const ModelOptions& options, const FitRequest& request,
                            const SelectionProblem& problem);

// Murphy and Topel's covariance for a fit whose generalised residual is the slope in the held
// index.
void CorrectForHeldProbit(Fit& fit, const SelectionProblem& problem, const Likelihood& likelihood,
                          const RestrictedStart& start);

// Serves ;Margin.
void ReportSelectionEffects(Engine& engine, const ModelOptions& options, const SelectionRule& rule,
                            const EstimationSample& sample, const CorrectedRegression& regression);

// Serves ;List, ;Keep= and ;Res=, given b and c of the problem's regressors. A model of two
// regimes also gives those of regime 0, whose regressors are the second list.
void ListSelectionPredictions(Engine& engine, const ModelOptions& options,
                              const SelectionProblem& problem, const SelectionRule& rule,
                              VectorView coefficients, VectorView regime_zero = {});

// The recipe of the kinds MaximumLikelihoodSelection, TwoStepSelection and
// HeteroscedasticSelection: E[y | selected] =
// x'b + rho sigma lambda(v'g). The first's parameters are g, b, sigma and rho, and its ancillary
// value is 1 for the uncensored form; the second's are b and c = rho sigma, at the g of its held
// probit, whose regressors are its second index. HeteroscedasticSelection has b, d, sigma and rho,
// the variables of exp(h'd) as its second index and the regressors of its held probit as its
// third. LinearTreatment is stored as the first, with the treatment last among the regressors of
// its second index; its mean is x'b.
Predictions SelectionPredictions(const ModelRecord& record, const SeriesList& inputs);

// The recipe of the kind SwitchingRegression: E[y], the mean of the smaller or the larger of the
// two regimes, whose parameters are b1, b0, rho if the errors are correlated, sigma1 and sigma0;
// then "Predicted Y", the two regimes weighted by the chance of each, or by the regime where it is
// observed (the record's second outcome). The ancillary values are 1 if y is the larger, and 1 if
// the errors are correlated.
Predictions SwitchingPredictions(const ModelRecord& record, const SeriesList& inputs);

}  // namespace rorode
