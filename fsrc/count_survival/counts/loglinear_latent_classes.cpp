// LOGLINEAR;LCM: the family of ;Model= with the parameters of each class.

#include "count_survival/counts/loglinear_steps.h"

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "count_survival/counts/count_fit.h"
#include "criteria/delta_method.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "numerics/lanes.h"
#include "numerics/probability/special_functions.h"

namespace rorode::loglinear {
namespace {

// The Weibull law of a class, which takes its shape as ln P: the mean of a row, Gamma(1 + 1/P) /
// exp(x'b), is what ;Keep and ;Res take of it.
class WeibullClassDensity final : public Density {
 public:
  // The base is initialized before the member, so law->indexes() is read while `law` still holds
  // the pointer that is then moved.
  explicit WeibullClassDensity(std::shared_ptr<const Density> law)
      : Density(law->indexes()), law_(std::move(law)) {}

  bool has_hessian() const override { return law_->has_hessian(); }
  void Check(VectorView b) const override { law_->Check(b); }
  // The likelihood, alone or in batches, is the wrapped law's own, with index 1 as ln P; only the
  // mean is computed here.
  double LogDensity(DensityPoint& at) const override { return law_->LogDensity(at); }
  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override {
    law_->LogDensities(batch, values, wants_second);
  }
  double TotalLogDensity(IndexBatch& batch, double effect, bool wants_second,
                         double start) const override {
    return law_->TotalLogDensity(batch, effect, wants_second, start);
  }
  double Mean(DensityPoint& at) const override {
    const double p = std::exp(at.index(1));
    const double mean = std::exp(LogGamma(1 + 1 / p) - at.index(0));
    // The derivatives are with respect to x'b and ln P. The second follows from d(1/P)/d ln P =
    // -1/P. At x'b = 0 and ln P = 0 the mean is Gamma(2) = 1, and they are -1 and -0.423.
    at.first(0) = -mean;
    at.first(1) = -mean * Digamma(1 + 1 / p) / p;
    return mean;
  }

 private:
  std::shared_ptr<const Density> law_;
};

}  // namespace

// Refuses what cannot be mixed, builds the density and start of one class, then fills a
// LatentClassModel with names, reported scalars and the model to keep, which the shared estimator
// fits.
void FitLatentClasses(Engine& engine, const ModelOptions& options, bool survival) {
  const SizeFamily family =
      survival ? SizeFamily::InverseGaussian : LoglinearFamily(options.model.code);
  const std::optional<SizeMixtureNames> names = LoglinearMixtureNames(family);
  if (survival && !options.heterogeneity.variance.empty()) {
    FailMixtureNotAvailable(engine, "The inverse Gaussian duration model with ;Hfn", options);
  }
  // `names` is dereferenced further down, so a family without names must stop here.
  if (!names || !options.heterogeneity.zero_inflation.empty()) {
    FailMixtureNotAvailable(engine, "This LOGLINEAR model", options);
  }
  LatentClassSample data = PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  // Built before the outcome is changed below, because for durations it reads y as ln t.
  SizeModel size = LoglinearModelOver(engine, options, data.sample, survival);
  if (survival) {
    // The classes predict t, whose residuals ;Res keeps.
    Series& log_t = data.sample.lhs.front();
    Vector t(log_t.size());
    ExpOfEach(log_t.values(), t);
    log_t = Series(log_t.name(), std::move(t));
  }
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  // The names must match the start values one for one: k coefficients here, then the ancillary
  // parameter, if the family has one, pushed below. That order is why back() finds it in the
  // averaged parameters.
  LatentClassModel model{.kind_name = std::string(names->name),
                         .title = std::string(names->title),
                         .density = size.density,
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .start = std::move(size.start),
                         .coefficients = k};
  // The Weibull's classes have ln P, which its mean does not take.
  const bool weibull = family == SizeFamily::Weibull;
  if (family == SizeFamily::ExponentialMean) {
    model.class_parameters.push_back({"Sigma"});
    model.information = Curvature::OuterProduct;
    model.scalars = [](ResultScalars& scalars, VectorView averaged) {
      scalars.s = averaged.back();
    };
    // Kept for PARTIALS: exp(x'b) at the coefficients averaged over the classes.
    model.fitted = ExponentialMeanModel(options, sample.x);
  } else if (HasLoglinearShape(family)) {
    model.class_parameters.push_back({weibull ? "Ln_P" : "P_scale"});
    const char* name = family == SizeFamily::Gamma ? "PGAMMA" : weibull ? "PWEIBULL" : "PNVGAUSS";
    model.scalars = [name, weibull](ResultScalars& scalars, VectorView averaged) {
      // For the Weibull this is exp of the averaged ln P, not the average of the P's: ln P of 0
      // and 1 in two equally likely classes gives exp(0.5) = 1.649, where the P's average 1.859.
      scalars.lmda = NamedValue{name, weibull ? std::exp(averaged.back()) : averaged.back()};
    };
  }
  if (weibull) {
    // Its classes have ln P, which the law's own mean does not take.
    model.density = std::make_shared<WeibullClassDensity>(size.density);
    // The Weibull leaves model.effects unset, so a request for partial effects gets a warning
    // instead.
    if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");
    // Each class's P = exp(ln P) after the table, with its standard error.
    const size_t classes = LatentClassCount(options);
    model.derived_rows = [k, classes](Fit& reported, ParameterLayout& layout) {
      reported = Reparameterized(std::move(reported), [&](VectorView b) {
        Vector with_p = ToVector(b);
        // Each class holds k coefficients and then ln P, a block of k + 1. With k = 3, ln P is at
        // 3 for the first class and 7 for the second. The P's go at the end, so no earlier
        // position moves.
        for (size_t j = 0; j < classes; ++j) with_p.push_back(std::exp(b[j * (k + 1) + k]));
        return with_p;
      });
      std::vector<ParameterName> names;
      for (size_t j = 0; j < classes; ++j) names.push_back({"P(" + std::to_string(j + 1) + ")"});
      // The layout must grow by as many names as values were appended, and in the same place, at
      // the end, or the table's rows would not match the estimates.
      layout.blocks.push_back({"Weibull P of each class, exp(Ln_P)", names, BlockRole::Shape});
    };
  } else {
    model.effects = size.density;
  }
  // The durations' record would predict t of ln t.
  if (family != SizeFamily::ExponentialMean && !survival) {
    ModelRecord record{.kind = LoglinearPredictionKind(family),
                       .index = options.variables.rhs,
                       .outcome = options.variables.lhs.front()};
    if (family == SizeFamily::Binomial) {
      const Limit& trials = *options.count->trials;
      record.trials = trials.variable ? Term(*trials.variable) : Term(VariableId::One);
      // A variable number of trials is stored with 1, a fixed number with the variable One and its
      // whole part: 5.7 gives One and 5.
      record.ancillary = {trials.variable ? 1.0 : std::trunc(trials.value)};
    }
    ParameterLayout layout{{Coefficients("", sample.x, "B", BlockRole::Index)}};
    if (HasLoglinearShape(family)) {
      layout.blocks.push_back({"", {{"P_scale"}}, BlockRole::Shape});
    }
    // Computed while `record` is still intact, since it is moved into the fitted model below.
    Predictions predictions =
        LoglinearPredictions(record, GatherSeries(engine, sample, record.inputs()));
    if (weibull) {
      // The law takes P = exp(ln P) of the averaged classes.
      model.kept_parameters = [k](VectorView averaged) {
        // Same order as the layout above, coefficients and then the shape, with only position k
        // changed from ln P to P.
        Vector working = ToVector(averaged);
        working[k] = std::exp(averaged[k]);
        return working;
      };
    }
    model.fitted = FittedModel{.layout = std::move(layout),
                               .record = std::move(record),
                               .predictions = std::move(predictions)};
  }
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode::loglinear
