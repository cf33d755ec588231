// A bivariate probit as the command has set it up, and the reports on its estimates.
#pragma once

#include <array>
#include <string>

#include "common/term.h"
#include "criteria/criterion.h"
#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/fitted_model.h"
#include "likelihoods/bivariate/bivariate_densities.h"

namespace rorode {

class Engine;
struct FitRequest;
struct ModelOptions;

enum class BivariateStructure {
  Separate,
  Recursive,  // The first outcome is the last regressor of the second equation.
  Treatment,  // The same, where the first outcome is the treatment of a PROBIT command.
};

// The two standardized indexes at a point, with the standard deviations that divided them.
struct BivariatePoint {
  std::array<double, 2> z{};
  std::array<double, 2> scale{};
  double rho = 0;
};

// The command's lists as its form reads them: the outcomes (or the shares of the cells), the
// regressors of each equation, and the variables of each equation's variance.
struct BivariateTerms {
  TermList outcomes;
  std::array<TermList, 2> regressors;
  std::array<TermList, 2> variances;
};

// What the command asks for, where its form heeds it. A treatment's model shows no least squares
// start, no joint frequencies and no effects, and is not corrected for a choice based sample;
// partial observability is neither corrected nor held nor loaded.
struct BivariateRequests {
  bool choice_based = false;   // ;Choice based
  bool holds = false;          // ;Hold
  bool loads = false;          // ;Load
  bool shows_start = false;    // ;OLS
  bool summarizes = false;     // ;Summarize
  bool shows_effects = false;  // ;Margin
};

// Where each equation's parameters stand, made once from the layout: its regressors (a treatment,
// the last of the second equation, among them) and the coefficients of its variance, which are also
// the places of their variables in a point; and rho.
struct BivariatePlaces {
  std::array<ParameterRange, 2> regressors;
  std::array<ParameterRange, 2> variances;
  size_t rho = 0;

  static BivariatePlaces In(const ParameterLayout& layout);
};

// The parameters are b1, b2, c1, c2 and rho, as `layout` places them. A point has a value for each
// slope and each coefficient of a variance, in their order.
struct BivariateModel {
  BivariateTerms terms;
  BivariateRequests asked;
  // Its lhs holds the two outcomes, or the shares of the cells (0,0), (0,1), (1,0) and (1,1).
  EstimationSample sample;
  std::array<ProbitIndex, 2> equations;
  TermList inputs;  // What variables() was gathered from.
  BivariateObservation observation = BivariateObservation::Both;
  BivariateStructure structure = BivariateStructure::Separate;
  // The table's (BivariateLayout), made once the rest is set up, and its places.
  ParameterLayout layout;
  BivariatePlaces places;

  bool has_shares() const { return sample.lhs.size() > 2; }
  bool has_selection() const { return observation == BivariateObservation::FirstIfSecond; }
  bool is_partial() const { return observation == BivariateObservation::SecondIfFirst; }
  size_t slope_count() const { return sample.x.size() + sample.z.size(); }
  size_t parameter_count() const { return inputs.size() + 1; }

  std::string OutcomeName(size_t equation) const;
  bool Outcome(size_t equation, size_t i) const { return sample.lhs[equation][i] >= 0.5; }
  bool IsSelected(size_t i) const { return !has_selection() || Outcome(1, i); }
  // The observations that show the first outcome.
  EstimationSample SelectedSample() const;

  SeriesList variables() const;
  // Those of the first equation are over the selected observations.
  Vector Means() const;
  BivariatePoint At(VectorView b, VectorView point) const;
};

// The recipe of the bivariate probits, recursive or with a treatment too: P(y1 = 1, y2 = 1), the
// mean of y1 y2, where an outcome that explains the other is a regressor like any other.
Predictions BivariateProbitPredictions(const ModelRecord& record, const SeriesList& inputs);

// The parameters as the table shows them: b1, b2, c1, c2 and rho, where a treatment, the last
// regressor of b2, has a block of its own.
ParameterLayout BivariateLayout(const BivariateModel& model);
// The box and the table of estimates, and all that is stored.
void ReportBivariateProbit(Engine& engine, const ModelOptions& options, const BivariateModel& model,
                           const Fit& fit);
// Serves ;Margin.
void ReportBivariateEffects(Engine& engine, const ModelOptions& options,
                            const BivariateModel& model, const Fit& fit);
// The tables of ;Summarize.
void ReportJointFrequencies(Engine& engine, const BivariateModel& model, VectorView b);
// Serves ;List, ;Keep=, ;Res=, ;Prob= and ;Density=.
void ListBivariatePredictions(Engine& engine, const ModelOptions& options,
                              const BivariateModel& model, VectorView b);

// The covariance of a bivariate probit or an incidental truncation is the inverse of the outer
// product of the scores; after ;Alg=DFP, of the second derivatives at the estimates.
Curvature BivariateInformation(const FitRequest& request);

}  // namespace rorode
