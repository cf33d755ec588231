/*
 * Fits the pooled ordered model first and makes from it the description of a single class, which
 * the general latent class estimation then works with. The pooled estimates are the start values,
 * and the pooled parameter blocks, set end to end, name the parameters of a class. The marginal
 * effects go along as a callback that the estimation can call with the averaged fit.
 */
#include "choice/ordered/latent_class_ordered.h"

#include <memory>

#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "likelihoods/ordered/ordered_densities.h"

namespace rorode {
namespace {

std::string TitleOf(LinkCdf link) {
  switch (link) {
    case LinkCdf::Normal:
      return "Ordered probit (normal) model";
    case LinkCdf::Logistic:
      return "Ordered LOGIT probability model";
    case LinkCdf::ComplementaryLogLog:
      return "Ordered WEIBULL probability model";
    case LinkCdf::Arctangent:
      return "Ordered ArcTangent probability model";
    case LinkCdf::Gompertz:
      return "Ordered GOMPERTZ probability model";
  }
  // Reached by a link that has no case above.
  return "Ordered probability model";
}

}  // namespace

void EstimateLatentClassOrdered(Engine& engine, const ModelOptions& options) {
  if (options.variables.lhs.size() > 1 || !options.heterogeneity.variance.empty()) {
    RefuseLatentClasses(engine, options);
  }
  LatentClassSample data = PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  const OrderedLink& link = OrderedLinkOf(options);
  const PooledOrdered pooled =
      FitPooledOrdered(engine, options, OrderedForm::StepOf(options), data.sample, false);
  const EstimationSample& sample = data.sample;
  LatentClassModel model{.kind_name = "OrdProbs",
                         .title = TitleOf(link.cdf),
                         .density = std::make_shared<OrderedDensity>(pooled.data.outcome, sample.x,
                                                                     pooled.thresholds, link.cdf),
                         .start = pooled.fit.estimates,
                         .coefficients = sample.x.size(),
                         .information = Curvature::OuterProduct,
                         .notes = {format::Text("('LHS variable = values 0,1,...,',I2)",
                                                pooled.data.counts.size() - 1)},
                         .prediction = LatentClassPrediction::None};
  // The order of the blocks must stay that of the pooled estimates, which are given as the start
  // without names.
  for (const ParameterBlock& block : pooled.layout.blocks) {
    model.class_parameters.insert(model.class_parameters.end(), block.parameters.begin(),
                                  block.parameters.end());
  }
  // Kept for PARTIALS: the probabilities at the parameters averaged over the classes.
  model.fitted = StoredOrderedModel(link.stored_kind, pooled.model, {});
  model.fitted->layout = pooled.layout;
  // The callback holds references to locals of this function, among them `pooled` and `sample`, so
  // it must not be called once the function has returned.
  model.own_effects = [&](const Fit& averaged) {
    constexpr size_t kMostOutcomes = 9;
    // Outcomes are counted with 0 among them: 0 to 8 pass, while 0 to 9 give the message and no
    // effects.
    if (pooled.data.counts.size() > kMostOutcomes) {
      engine.out().WriteOutputLine("RP cannot compute ME for ORDERED when J > 9..");
      return;
    }
    ReportOrderedMarginalEffects(engine, options, sample, link.cdf, averaged);
  };
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
