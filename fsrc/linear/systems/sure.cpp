#include "linear/systems/sure.h"

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/system_options.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"

namespace rorode {
namespace {

// What neither form estimates: no partial effects, no fitted values or residuals kept, no start
// values, no fixed parameters and no White covariance.
void SetAsideCommonOptions(Engine& engine, ModelOptions& options) {
  DropOption(engine, options.heterogeneity.requested, ";Het");
  DropOption(engine, options.output.partial_effects, ";Margin");
  DropOption(engine, options.predictions.fitted, ";Keep");
  DropOption(engine, options.predictions.residuals, ";Res");
  DropOption(engine, options.parameters.start, ";Start");
  DropOption(engine, options.parameters.fix, ";Fix");
}

// A system of equations has no groups: the robust covariance, the least squares shown in the place
// of GLS, the pooled model and the names of the equations are those of a panel's groups.
void SetAsideForSystem(Engine& engine, ModelOptions& options) {
  SetAsideCommonOptions(engine, options);
  DropOption(engine, options.covariance.robust, ";Robust");
  DropOption(engine, options.output.show_least_squares, ";OLS");
  DropOption(engine, options.system->pooled, ";Pool");
  DropOption(engine, options.output.labels, ";Labels");
  if (options.Find("PDS")) WarnNotApplied(engine, ";Pds");
}

// The groups of a panel are fitted by least squares and feasible GLS alone: no autocorrelation, no
// covariance of ;Sigma, no instruments and no restrictions, and nothing to list. The robust
// covariance is that of the groups' least squares, which only ;OLS shows.
void SetAsideForPanel(Engine& engine, ModelOptions& options) {
  SetAsideCommonOptions(engine, options);
  if (!options.output.show_least_squares) {
    DropOption(engine, options.covariance.robust, ";Robust without ;OLS");
  }
  DropOption(engine, options.system->ar1, ";AR1");
  DropOption(engine, options.system->sigma, ";Sigma");
  DropOption(engine, options.variables.rh2, ";Inst");
  DropOption(engine, options.parameters.test, options.parameters.impose_test ? ";Cls" : ";Test");
  DropOption(engine, options.predictions.list, ";List");
}

// Maximum likelihood of one list of regressors, as ;Pattern restricts it, has no instruments, no
// autocorrelation, no covariance but that of its Hessian and no starting covariance of ;Sigma.
void SetAsideForPattern(Engine& engine, ModelOptions& options) {
  SetAsideCommonOptions(engine, options);
  DropOption(engine, options.variables.rh2, ";Inst");
  DropOption(engine, options.system->ar1, ";AR1");
  DropOption(engine, options.system->sigma, ";Sigma");
  DropOption(engine, options.covariance.robust, ";Robust");
  DropOption(engine, options.output.show_least_squares, ";OLS");
  DropOption(engine, options.system->pooled, ";Pool");
  if (options.Find("PDS")) WarnNotApplied(engine, ";Pds");
}

}  // namespace

void EstimateSure(Engine& engine, const ModelOptions& given) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    ModelOptions options = given;
    const VariableOptions& lists = options.variables;
    if (!lists.equations.empty()) {
      SetAsideForSystem(engine, options);
      return EstimateEquationSystem(engine, options);
    }
    if (lists.rhs.empty()) Fail(engine, Message::RhsRequired);
    if (lists.lhs.size() == 1) {
      SetAsideForPanel(engine, options);
      return EstimatePanelSure(engine, options);
    }
    options.parameters.impose_test = false;  // This form can only test restrictions.
    SetAsideForPattern(engine, options);
    EstimateConstrainedSur(engine, options);
  });
}

}  // namespace rorode
