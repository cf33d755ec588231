/*
 * Estimates a binary choice model whose coefficients differ between latent classes. The link picks
 * a row of titles and a stored kind, the sample is prepared and checked, and one density over the
 * whole sample is handed to EstimateLatentClasses, which does the fitting and reporting. The
 * record passed along describes the plain model of the same link, so its predictions take a single
 * vector b.
 */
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

// What changes with the link: the names to print and the kind under which the result is kept.
struct BinaryClassModel {
  LinkCdf link;
  const char* kind_name;
  const char* title;
  PredictionKind stored_kind;
};

// The short names are padded with blanks to eight characters.
constexpr BinaryClassModel kModels[] = {
    {LinkCdf::Normal, "Probit  ", "PROBIT (normal)  probability model", PredictionKind::Probit},
    {LinkCdf::Logistic, "Logit   ", "LOGIT (Logistic) probability model", PredictionKind::Logit},
    {LinkCdf::ComplementaryLogLog, "CmpLogLg", "Complementary log log probability",
     PredictionKind::ComplementaryLogLog},
    {LinkCdf::Gompertz, "Gompertz", "Loglog (Gompertz) probability model",
     PredictionKind::Gompertz},
    {LinkCdf::Arctangent, "ArcTngnt", "Arc Tangent binary choice model",
     PredictionKind::Arctangent},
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
  // The result of find is used without a test for the end, so a link must have its row in kModels
  // before it may be passed in.
  const BinaryClassModel& kind = *std::ranges::find(kModels, link, &BinaryClassModel::link);
  const size_t k = sample.x.size();
  // Shared, because the same object serves as the density of the classes and as the source of the
  // partial effects.
  const auto density = std::make_shared<BinaryDensity>(sample.y(), sample.x, link);
  // Kept for PARTIALS at the coefficients averaged over the classes.
  const ModelRecord record{.kind = kind.stored_kind,
                           .index = options.variables.rhs,
                           .outcome = options.variables.lhs.front()};
  // The names, the start vector and the count of coefficients all describe one class and must
  // agree on k.
  EstimateLatentClasses(
      engine, options, data,
      {.kind_name = kind.kind_name,
       .title = kind.title,
       .density = density,
       .class_parameters = Coefficients("", sample.x).parameters,
       .start = Vector(k),
       .coefficients = k,
       .notes_class_count = false,
       .fitted = FittedModel{.layout = {{Coefficients("", sample.x, "B", BlockRole::Index)}},
                             .record = record,
                             .predictions = BinaryChoicePredictions(record, sample.x)},
       .prediction = LatentClassPrediction::Outcome,
       .effects = density});
}

}  // namespace rorode
