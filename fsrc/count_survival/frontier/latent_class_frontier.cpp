#include "count_survival/frontier/latent_class_frontier.h"

#include <cmath>
#include <memory>

#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "count_survival/frontier/frontier_forms.h"
#include "count_survival/frontier/frontier_model.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/frontier/frontier_densities.h"

namespace rorode {

void EstimateLatentClassFrontier(Engine& engine, const ModelOptions& options,
                                 FrontierProblem problem) {
  const FrontierForm form = problem.spec.form;
  if (form == FrontierForm::Truncated || form == FrontierForm::HeteroscedasticTruncated) {
    RefuseLatentClasses(engine, options);
  }
  if (form != FrontierForm::HalfNormal && form != FrontierForm::Exponential) {
    FailMixtureNotAvailable(engine, "This stochastic frontier", options);
  }
  LatentClassSample data = PrepareLatentClassSample(engine, options, problem.sample);
  problem.sample = data.sample;
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{.kind_name = "Frontier",
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .coefficients = k,
                         .notes = {OrientationLine(problem.spec.sign)}};
  if (form == FrontierForm::HalfNormal) {
    model.title = "Stochastic frontier (half normal model)";
    const auto density = std::make_shared<HalfNormalFrontierDensity>(problem.data());
    model.density = density;
    model.inefficiency = [density](DensityPoint& at) { return density->Inefficiency(at); };
    model.class_parameters.push_back({"Lambda"});
    model.class_parameters.push_back({"Sigma"});
    const MomentStart start = HalfNormalStart(problem);
    model.start = start.coefficients;
    model.start.push_back(std::sqrt(std::abs(start.sigma_u2 / start.sigma_v2)));
    model.start.push_back(std::sqrt(start.sigma_v2 + start.sigma_u2));
    model.scalars = [](ResultScalars& scalars, VectorView averaged) {
      const double lambda = averaged[averaged.size() - 2];
      const double sigma = averaged.back();
      const double sv = sigma / std::sqrt(1 + lambda * lambda);
      scalars.lmda = {"LMDA", lambda};
      scalars.s = sigma;
      scalars.others = {{"SIGMAU", lambda * sv}, {"SIGMAV", sv}};
    };
  } else {
    model.title = "Stochastic frontier (exponential model)";
    const auto density =
        std::make_shared<ExponentialFrontierDensity>(problem.data(), SeriesList{}, SeriesList{});
    model.density = density;
    model.inefficiency = [density](DensityPoint& at) { return density->Inefficiency(at); };
    model.class_parameters.push_back({"Theta"});
    model.class_parameters.push_back({"Sigmav"});
    model.start = ExponentialStart(problem, false);
    model.scalars = [](ResultScalars& scalars, VectorView averaged) {
      const double theta = averaged[averaged.size() - 2];
      scalars.theta = {"THETA", theta};
      scalars.others = {{"SIGMAU", 1 / theta}, {"SIGMAV", averaged.back()}};
    };
  }
  model.inefficiency_variable = options.frontier->inefficiency;
  model.efficiency_variable = options.frontier->technical_efficiency
                                  ? options.frontier->technical_efficiency
                                  : options.frontier->cost_efficiency;
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
