// A parametric duration model with censoring and truncation: the spells end with f(t) and are
// censored with S(t). A split population (Schmidt and Witte, 1989) fails at all only with the
// probability P = F(z'd); a variance function makes sigma exp(w'g); a gamma heterogeneity of
// variance theta mixes the Weibull hazard. Parameters: beta, d, g, then theta (with the
// heterogeneity) or the generalized F's shapes m1 and m2, sigma, and the generalized gamma's shape.
#pragma once

#include <optional>

#include "criteria/density.h"
#include "likelihoods/survival/survival_laws.h"

namespace rorode {

struct SurvivalSpells {
  Series durations;  // t itself, not its logarithm
  Series ended;      // 1 when the spell ended, 0 when it was censored; empty when all ended
  // Each spell is observed only within its limits. Empty when there is no truncation; an upper
  // limit may be infinite.
  Vector lower;
  Vector upper;

  bool is_truncated() const { return !lower.empty(); }
  bool has_ended(size_t i) const { return ended.empty() || ended[i] > 0.5; }
};

class ParametricSurvivalDensity : public Density {
 public:
  ParametricSurvivalDensity(SurvivalForm form, SurvivalSpells spells, SeriesList x,
                            SeriesList split, SeriesList variance, bool heterogeneity,
                            LinkCdf split_link);

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  // The last parameters, which must all be positive.
  size_t ShapeCount() const;

  SurvivalForm form_;
  SurvivalSpells spells_;
  bool split_;
  bool heterogeneity_;
  LinkCdf split_link_;
};

}  // namespace rorode

namespace rorode {

// A duration observed only where a probit selection equation holds: ln Phi(c z'g) and, for the
// selected spells, the duration's ln f or ln S. A normal effect that both share enters through the
// mixture. Parameters: beta, g, sigma.
class SelectedSurvivalDensity : public Density {
 public:
  SelectedSurvivalDensity(SurvivalForm form, SurvivalSpells spells, Series selected, SeriesList x,
                          SeriesList z)
      : Density({std::move(x), std::move(z), LinearIndex::Scalar()}),
        form_(form),
        spells_(std::move(spells)),
        selected_(std::move(selected)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }
  double LogDensity(DensityPoint& at) const override;

 private:
  SurvivalForm form_;
  SurvivalSpells spells_;
  Series selected_;
};

// The same with random parameters: the probit's error shares the first random term w of the
// mixture, so that P(selected | w) = Phi(k z'g + c w) with k = sqrt(1 + c^2), z'g the index of the
// probit without it, and c / k the correlation of the two. Parameters: beta, sigma, g, c.
class SelectedSurvivalOfDrawDensity : public Density {
 public:
  SelectedSurvivalOfDrawDensity(SurvivalForm form, SurvivalSpells spells, Series selected,
                                SeriesList x, SeriesList z)
      : Density({std::move(x), LinearIndex::Scalar(), std::move(z), LinearIndex::Scalar()}),
        form_(form),
        spells_(std::move(spells)),
        selected_(std::move(selected)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  SurvivalForm form_;
  SurvivalSpells spells_;
  Series selected_;
};

}  // namespace rorode
