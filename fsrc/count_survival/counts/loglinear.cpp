// LOGLINEAR and the inverse Gaussian form of SURVIVAL: the data, the start values, the fit, the
// report and the results kept, with the fixed effects form handed over to its own estimator and
// the random effects form fitted in its own step.

#include "count_survival/counts/loglinear_steps.h"

#include "common/command.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/mixture_options.h"
#include "common/run_control.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"

namespace rorode {
namespace loglinear {
namespace {

// The binomial's zero inflation has its own list (;Hfn); the count models' ;ZIP and a second
// list belong to no family.
ModelOptions WithoutCountOptions(Engine& engine, const ModelOptions& given) {
  ModelOptions options = given;
  DropOption(engine, options.count->zero_inflation, ";ZIP");
  options.count->normal_splitting = false;
  DropOption(engine, options.variables.rh2, ";Rh2");
  return options;
}

void Estimate(Engine& engine, const ModelOptions& given, bool survival) {
  const ModelOptions options = survival ? given : WithoutCountOptions(engine, given);
  if (options.heterogeneity.random_parameters &&
      options.mixture->kind == MixtureKind::LatentClass) {
    return FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
      FitLatentClasses(engine, survival ? options : LoglinearOptions(options), survival);
    });
  }
  if (!survival && options.heterogeneity.random_parameters) {
    return EstimateMixtureForm(engine, "This LOGLINEAR model", LoglinearOptions(options));
  }
  if (options.panel.true_fixed_effects && !survival) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  FailingBeforeResultsWith(engine, ExitStatus::IterationLimit, [&] {
    Problem problem = SetUp(engine, options, survival);
    const LoglinearFit fit = FitLoglinear(engine, options, problem);
    LoglinearReport report = ReportFit(engine, options, problem, fit);
    SetResults(engine, options, problem, fit, report.report);
    ReportAndStore(engine, options, report.report);
    if (engine.run().IsReplicatePass()) return;
    KeepResults(engine, options, problem, report);
    if (survival) {
      ListAndPlotSurvival(engine, options, problem, fit.working);
    } else {
      AddFramedNote(engine, options);
    }
  });
}

}  // namespace
}  // namespace loglinear

void EstimateLoglinearModel(Engine& engine, const ModelOptions& options) {
  loglinear::Estimate(engine, options, false);
}

void EstimateInverseGaussianSurvival(Engine& engine, const ModelOptions& options) {
  loglinear::Estimate(engine, options, true);
}

}  // namespace rorode
