// The criterion of a model of the user's own functions, summed over the sample on all cores: a sum
// of the function, least squares, instrumental variables, a system of equations, or moments.
#pragma once

#include <optional>

#include "criteria/criterion.h"
#include "criteria/estimation_sample.h"
#include "expressions/user_functions/user_functions.h"

namespace rorode {

enum class UserCriterionForm {
  Sum,           // the function summed over the observations (or the groups of a panel)
  LeastSquares,  // half the sum of squares of the residuals y - f
  Moments,       // a quadratic form in the instruments' moments with the residuals, m'Wm / 2
  System,        // half the sum over observations of e'S^-1 e, e the residuals of the equations
  Means,         // a quadratic form in the means of the moment functions, m'Wm / 2
};

// What the criterion reads: the sample (its ;Lhs is the dependent variable of each equation, its
// ;Inst the instruments) and the columns that the functions read.
struct UserModelData {
  const UserFunctions* functions = nullptr;
  EstimationSample sample;
  SeriesList variables;  // one for each of functions->variables()
  size_t equations = 1;  // the numbered functions of a system, or 1 for the main function
  // The criterion is the sum over the groups of the sample, evaluated period by period.
  bool by_group = false;
  // Without data the function is evaluated once, with weight 1.
  bool reads_data = true;
};

// Weighted sums over the sample at given parameters.
struct UserModelSums {
  double weights = 0;
  double value = 0;
  double squares = 0;  // of the residuals, over all equations
  Vector gradient;
  SymmetricMatrix products;           // of the derivatives, the curvature of Gauss and Newton
  Vector moments;                     // of e(j) z, equation by equation, or of the moment functions
  Matrix moment_derivatives;          // d moments / d b, a row for each parameter
  SymmetricMatrix residual_products;  // of e e', or of the moment functions
  SymmetricMatrix robust;             // e^2 d d', or e^2 z z' with instruments
  SymmetricMatrix instrument_products;  // z z'

  UserModelSums& operator+=(const UserModelSums& other);
};

class UserModelCriterion : public Criterion {
 public:
  UserModelCriterion(const UserModelData& data, UserCriterionForm form, double sign = 1.0);

  // Of a system: S^-1, between the equations. The identity at first.
  void SetSystemWeights(SymmetricMatrix weights) {
    system_weights_ = std::move(weights);
    last_.reset();
  }
  // Whether the sums hold the middle of White's sandwich, which costs a product an observation.
  void SetRobust(bool robust) {
    robust_ = robust;
    last_.reset();
  }
  // Of Moments and Means: W. Moments takes the q x q weights of the instruments, shared by the
  // equations through S^-1, or the Mq x Mq weights of GMM, of the moments of all the equations.
  void SetMomentWeights(SymmetricMatrix weights) {
    moment_weights_ = std::move(weights);
    last_.reset();
  }
  const SymmetricMatrix& moment_weights() const;

  // Throws NotComputable where a function cannot be computed.
  UserModelSums Sums(VectorView b, bool derivatives) const;
  CriterionValue Evaluate(VectorView b, Curvature wanted) const override;
  // The same, from sums already made.
  CriterionValue Combine(const UserModelSums& sums, bool curvature) const;

  // Of least squares: d f / d b of each observation, a column for each parameter, and the weighted
  // residuals, whose products are the observations' scores.
  struct Scores {
    SeriesList derivatives;
    Vector residuals;
  };
  Scores ObservationScores(VectorView b) const;
  // Of least squares: the sum of w f''(b; v) d f / d b, the second derivative of the function along
  // the direction v carried through its derivatives, from central differences over a tenth of v.
  Vector CurvatureAlong(VectorView b, VectorView v) const;
  // The residuals of each equation at each observation: y - f, or f where there is no dependent
  // variable.
  std::vector<Vector> Residuals(VectorView b) const;

  UserCriterionForm form() const { return form_; }
  const UserModelData& data() const { return data_; }

 private:
  void AddUnit(class UnitWork& work, size_t unit, bool derivatives, UserModelSums& sums) const;
  void AddLeastSquaresBlocks(UnitWork& work, Block units, bool derivatives,
                             UserModelSums& sums) const;
  CriterionValue NumericalHessian(VectorView b) const;
  UserModelSums SumsAt(VectorView b, bool derivatives) const;

  const UserModelData& data_;
  UserCriterionForm form_;
  double sign_;
  bool robust_ = false;
  size_t parameters_;
  std::vector<size_t> instruments_;
  SymmetricMatrix system_weights_;
  mutable std::optional<SymmetricMatrix> moment_weights_;
  // The sums with derivatives at the last point, which the final evaluation of a search asks for
  // again.
  mutable std::optional<std::pair<Vector, UserModelSums>> last_;
};

}  // namespace rorode
