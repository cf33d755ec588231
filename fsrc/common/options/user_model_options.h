// Options of the models that the user writes out, and of the commands on user functions.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

// Of FINTEGRATE: ;GL1  ;GL2  ;HR1  ;HR2
enum class IntegrationRule { Trapezoid, Laguerre, WeightedLaguerre, Hermite, WeightedHermite };

// The parameters' names are output.labels.
struct UserModelOptions {
  bool maximize = false;                 // MAXIMIZE, RPMAXIMIZE
  bool nonlinear_least_squares = false;  // NLSQ, RPNLSQ
  bool evaluate_only = false;            // FUNCTION
  bool contour_plot = false;             // CPLOT
  OptionText function;                   // ;Fcn=expression
  std::vector<std::string> functions;    // ;Fn1=expression  ;Eq1=expression ..., in the order given
  OptionText repeated_function;          // ;Fn*=expression
  OptionText derivatives;                // ;Derivatives=namelist
  OptionText jacobian;                   // ;Jacobian=expression
  OptionText running_variable;           // ;Plot(label)  ;Vary(label)
  bool plot_solution = false;            // ;Plot on SOLVE
  OptionText covariance;                 // ;Var=matrix  ;Covariance=matrix
  std::vector<MatrixId> limit_matrices;  // ;Limits=matrices  ;Periods=matrices
  std::vector<double> kept_values;       // ;Keep=values on WALD
  bool no_standard_errors = false;       // ;NoSE
  bool krinsky_robb = false;             // ;K&R
  bool average = false;                  // ;Average
  bool store = false;                    // ;Store
  bool simulated = false;                // ;Simulation on FINTEGRATE
  IntegrationRule integration = IntegrationRule::Trapezoid;
  OptionText hermite_variable;     // ;Hrq=name
  OptionText laguerre_variable;    // ;Glq=name
  OptionText simulation_variable;  // ;Sim=name
  // NLSQ with ;Inst and ;Pds=L: GMM, whose weights allow for L lags of the moments.
  std::optional<size_t> moment_lags;
};

}  // namespace rorode
