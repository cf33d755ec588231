#include "choice/binary/latent_class_binary.h"

#include <algorithm>
#include <memory>

#include "choice/binary/binary_model.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/binary/binary_densities.h"

namespace rorode {
namespace {

struct BinaryClassModel {
  LinkCdf link;
  const char* kind_name;
  const char* title;
};

constexpr BinaryClassModel kModels[] = {
    {LinkCdf::Normal, "Probit  ", "PROBIT (normal)  probability model"},
    {LinkCdf::Logistic, "Logit   ", "LOGIT (Logistic) probability model"},
    {LinkCdf::ComplementaryLogLog, "CmpLogLg", "Complementary log log probability"},
    {LinkCdf::Gompertz, "Gompertz", "Loglog (Gompertz) probability model"},
    {LinkCdf::Arctangent, "ArcTngnt", "Arc Tangent binary choice model"},
};

}  // namespace

void EstimateLatentClassBinaryChoice(Engine& engine, const ModelOptions& options, LinkCdf link) {
  const LatentClassSample data =
      PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  const EstimationSample& sample = data.sample;
  // A model of several outcomes, or of partial observability, has no latent-class form.
  if (!sample.z.empty() ||
      std::ranges::any_of(sample.y(), [](double y) { return y < 0 || y > 1; })) {
    RefuseLatentClasses(engine, options);
  }
  const BinaryClassModel& kind = *std::ranges::find(kModels, link, &BinaryClassModel::link);
  const size_t k = sample.x.size();
  const auto density = std::make_shared<BinaryDensity>(sample.y(), sample.x, link);
  EstimateLatentClasses(engine, options, data,
                        {.kind_name = kind.kind_name,
                         .title = kind.title,
                         .density = density,
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .start = Vector(k),
                         .coefficients = k,
                         .notes_class_count = false,
                         .prediction = LatentClassPrediction::Outcome,
                         .effects = density});
}

}  // namespace rorode
