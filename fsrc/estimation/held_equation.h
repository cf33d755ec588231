// The first-step equation that ;Hold keeps for SELECT, ;Selection and ;2Step.
#pragma once

#include <optional>

#include "common/term.h"
#include "criteria/estimation_sample.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct SelectionTerms;

struct HeldSelectionEquation {
  enum class Kind { Probit, Logit, MultinomialLogit, BivariateProbit, Poisson, Linear };

  Kind kind = Kind::Probit;
  Term dependent;
  TermList regressors;
  // A multinomial logit has a block for each outcome, that of outcome 0 all zero. A bivariate
  // probit has its two equations and then the correlation.
  Vector coefficients;
  SymmetricMatrix covariance;
  Vector regressor_means;

  double residual_variance = 1;  // Linear
  Term second_dependent;         // BivariateProbit
  TermList second_regressors;    // BivariateProbit

  // The data rows of the fit, which alone have a first-step score; empty if they are not known
  // (an equation of an older project file), and no longer known once values move between rows.
  RowList rows;
  size_t row_moves = 0;  // The data's count of moves when the equation was held.
};

// engine.table<HeldEquationSlot>(). Estimators go through the functions below.
struct HeldEquationSlot {
  std::optional<HeldSelectionEquation> equation;
};

// Replaces the held equation.
void HoldEquation(Engine& engine, HeldSelectionEquation equation);
void DropHeldEquation(Engine& engine);

// The rows of the held fit, or null if they are not known.
const RowList* RowsOfHeldFit(Engine& engine, const HeldSelectionEquation& held);

// Null if none is held. One that has lost a variable is dropped, with a message.
const HeldSelectionEquation* FindHeldEquation(Engine& engine);

// For the listing of constructed variables.
SelectionTerms DescribeHeldEquation(Engine& engine);

}  // namespace rorode
