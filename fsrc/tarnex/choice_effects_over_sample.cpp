// The effects of ;Effects in each situation and their means, spread and extremes over the sample.

#include "tarnex/choice_effects_over_sample.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "likelihoods/situations/extreme_value_situations.h"

namespace rorode {
namespace {

// The relative step of the central differences.
constexpr double kStep = 1.0e-5;

}  // namespace

EffectOfItem::EffectOfItem(const PredictedChoiceModel& fitted, const ChangeableData& changeable,
                           const EffectItem& item)
    : fitted_(fitted), item_(item) {
  if (item.covariate) {
    MoveCovariate();
    return;
  }
  const ChoiceLayout& layout = fitted.sample.data.layout;
  const Vector& x = changeable.values()[item.input];
  up_ = changeable.values();
  down_ = changeable.values();
  steps_.assign(layout.situation_count(), kStep);
  // A partial effect moves the attribute by a step of its scale in the situation, and at least
  // of its mean size over the sample, so that the step in the utility does not grow as the
  // attribute is measured in larger units (and its coefficient grows with them).
  double sum = 0;
  size_t count = 0;
  for (size_t r = 0; r < layout.row_count(); ++r) {
    if (!changes(layout.alternative[r])) continue;
    sum += std::abs(x[r]);
    ++count;
  }
  const double typical = sum > 0 ? sum / static_cast<double>(count) : 1.0;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    double scale = typical;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (changes(layout.alternative[r])) scale = std::max(scale, std::abs(x[r]));
    }
    if (item.kind == EffectKind::Derivative) steps_[s] = kStep * scale;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (!changes(layout.alternative[r])) continue;
      if (item.kind == EffectKind::Derivative) {
        up_[item.input][r] = x[r] + steps_[s];
        down_[item.input][r] = x[r] - steps_[s];
      } else {
        up_[item.input][r] = x[r] * (1 + kStep);
        down_[item.input][r] = x[r] * (1 - kStep);
      }
    }
  }
  up_data_ = changeable.DataWith(up_);
  down_data_ = changeable.DataWith(down_);
}

Vector EffectOfItem::At(VectorView b) const {
  const ChoiceLayout& layout = fitted_.sample.data.layout;
  const auto at = [&](const std::optional<ChoiceData>& data,
                      const std::unique_ptr<SituationModel>& model) {
    if (!model) return fitted_.predictor.RowProbabilities(*data, b);
    return dynamic_cast<const SituationPredictor&>(fitted_.predictor)
        .RowProbabilitiesOf(*model, fitted_.sample.data, b);
  };
  const Vector up = at(up_data_, up_model_);
  const Vector down = at(down_data_, down_model_);
  Vector probabilities;
  if (item_.kind == EffectKind::Elasticity) {
    probabilities = fitted_.predictor.RowProbabilities(fitted_.sample.data, b);
  }
  Vector effects(layout.row_count());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const double slope = (up[r] - down[r]) / (2 * steps_[s]);
      if (item_.kind == EffectKind::Derivative) {
        effects[r] = slope;
      } else {
        effects[r] = probabilities[r] > 0 ? slope / probabilities[r] : 0;
      }
    }
  }
  return effects;
}

// The covariate of the scales moved in each situation, as an attribute is, in the models of the
// situations up and down.
void EffectOfItem::MoveCovariate() {
  const auto& model =
      dynamic_cast<const ExtremeValueSituations&>(*fitted_.predictor.situation_model());
  const size_t c = *item_.covariate;
  const Matrix& z = model.scale_covariates();
  Matrix up = z;
  Matrix down = z;
  double typical = 0;
  for (size_t s = 0; s < z.rows(); ++s) typical += std::abs(z(s, c));
  typical = typical > 0 ? typical / static_cast<double>(z.rows()) : 1.0;
  steps_.assign(z.rows(), kStep);
  for (size_t s = 0; s < z.rows(); ++s) {
    if (item_.kind == EffectKind::Derivative) {
      steps_[s] = kStep * std::max(typical, std::abs(z(s, c)));
      up(s, c) = z(s, c) + steps_[s];
      down(s, c) = z(s, c) - steps_[s];
    } else {
      up(s, c) = z(s, c) * (1 + kStep);
      down(s, c) = z(s, c) * (1 - kStep);
    }
  }
  const ChoiceData& data = fitted_.sample.data;
  up_model_ = std::make_unique<ExtremeValueSituations>(data, model.rule(), model.largest_utility(),
                                                       std::move(up));
  down_model_ = std::make_unique<ExtremeValueSituations>(data, model.rule(),
                                                         model.largest_utility(), std::move(down));
}

EffectSummary Summarize(const ChoiceLayout& layout, const Vector& effects,
                        const Vector* probabilities) {
  const size_t j = layout.alternative_count;
  EffectSummary summary{Vector(j), Vector(j), Vector(j, 1.0e10), Vector(j, -1.0e10)};
  Vector squares(j);
  Vector weights(j);
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const size_t a = layout.alternative[r];
      const double w = probabilities ? (*probabilities)[r] : 1.0;
      summary.means[a] += w * effects[r];
      squares[a] += w * effects[r] * effects[r];
      weights[a] += w;
      summary.smallest[a] = std::min(summary.smallest[a], effects[r]);
      summary.largest[a] = std::max(summary.largest[a], effects[r]);
    }
  }
  for (size_t a = 0; a < j; ++a) {
    if (weights[a] <= 0) {
      summary.smallest[a] = summary.largest[a] = 0;
      continue;
    }
    summary.means[a] /= weights[a];
    const double variance = squares[a] / weights[a] - summary.means[a] * summary.means[a];
    summary.deviations[a] = variance > 0 ? std::sqrt(variance) : 0;
  }
  return summary;
}

}  // namespace rorode
