// Sets of model codes, for the tables that say which commands an option or a rule is for.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "common/verbs.h"

namespace rorode {

class ModelSet {
 public:
  constexpr ModelSet(std::initializer_list<ModelCode> codes) {
    for (const ModelCode code : codes) members_[static_cast<size_t>(code)] = true;
  }

  constexpr bool Contains(ModelCode code) const { return members_[static_cast<size_t>(code)]; }

  constexpr ModelSet operator|(ModelSet other) const {
    for (size_t i = 0; i < kCodes; ++i) other.members_[i] = other.members_[i] || members_[i];
    return other;
  }

  constexpr ModelSet operator~() const {
    ModelSet others = *this;
    for (bool& member : others.members_) member = !member;
    return others;
  }

 private:
  static constexpr size_t kCodes = static_cast<size_t>(ModelCode::Groups) + 1;
  std::array<bool, kCodes> members_{};
};

inline constexpr ModelSet kEveryModel = ~ModelSet{};
inline constexpr ModelSet kLinearModels{ModelCode::Regress, ModelCode::TwoStageLeastSquares};
inline constexpr ModelSet kDiscreteChoiceModels{ModelCode::DiscreteChoice, ModelCode::Tarnex};
inline constexpr ModelSet kPartialsCommands{ModelCode::Partials, ModelCode::Decompose};
// The models whose random-parameters and latent-class forms are fitted by the common estimators,
// as against the choice models, which have their own.
inline constexpr ModelSet kIndexModelsWithMixtures = [] {
  using enum ModelCode;
  return ModelSet{
      Regress,   Tobit,   Truncation, Probit,   Logit,   BivariateProbit, Ordered,
      Selection, Grouped, Frontier,   Survival, Poisson, Loglinear,       TetrachoricCorrelation};
}();

}  // namespace rorode
