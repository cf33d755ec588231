#include "count_survival/counts/latent_class_counts.h"

#include <cmath>
#include <memory>

#include "common/model_options.h"
#include "common/options/count_options.h"
#include "count_survival/counts/count_data.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/counts/loglinear_count_densities.h"

namespace rorode {

void EstimateLatentClassCounts(Engine& engine, const ModelOptions& options,
                               const EstimationSample& gathered) {
  const CountOptions& count = *options.count;
  const bool negative_binomial = count.form == CountForm::NegativeBinomial;
  if ((count.form != CountForm::Poisson && !negative_binomial) || count.zero_inflation ||
      count.hurdle) {
    FailMixtureNotAvailable(engine, "This count model", options);
  }
  LatentClassSample data = PrepareLatentClassSample(engine, options, gathered);
  const CountData counts = PrepareCountData(engine, options, data.sample);
  data.sample = counts.sample;
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  const Series& log_exposure = counts.poisson.log_exposure;

  LatentClassModel model{.class_parameters = Coefficients("", sample.x).parameters,
                         .start = Vector(k),
                         .coefficients = k};
  // The pooled model starts from the log of the mean count in its constant.
  const TermList& rhs = options.variables.rhs;
  const double mean = sample.Mean(sample.y());
  for (size_t j = 0; j < k && j < rhs.size(); ++j) {
    if (rhs[j].is_one() && mean > 0) model.start[j] = std::log(mean);
  }
  if (negative_binomial) {
    model.kind_name = "NegBnReg";
    model.title = "Negative binomial regression model";
    model.density = std::make_shared<NegativeBinomialDensity>(sample.y(), sample.x, log_exposure);
    model.class_parameters.push_back({"Theta"});
    model.prediction = LatentClassPrediction::None;
    model.start.push_back(1.0);
    model.scalars = [](ResultScalars& scalars, VectorView averaged) {
      scalars.theta = {"THETA", averaged.back()};
    };
  } else {
    model.kind_name = "Poisson ";
    model.title = "POISSON regression model";
    model.density = std::make_shared<PoissonDensity>(sample.y(), sample.x, log_exposure);
  }
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
