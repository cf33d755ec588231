// What a parametric duration model is: the form, the spells and the data of each part of the
// model, and where each parameter stands among them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "count_survival/survival/survival_data.h"
#include "estimation/held_equation.h"
#include "estimation/least_squares_fit.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "likelihoods/survival/survival_laws.h"
#include "numerics/probability/links.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct SurvivalModel {
  SurvivalForm form = SurvivalForm::Weibull;
  bool heterogeneity = false;  // gamma, in the hazard
  bool normal_effect = false;  // in the index, after all other parameters
  // Several records for each individual, each a spell from the end of the one before it.
  bool episodes = false;
  std::vector<size_t> last_records;
  std::string records_source;
  LinkCdf split_link = LinkCdf::Normal;
  // A probit selection equation held before: the duration is observed where it holds.
  std::optional<HeldSelectionEquation> selection;
  Series selected;
  SeriesList z;
  DurationSample data;
  SurvivalSpells spells;
  SeriesList split, variance;
  std::vector<std::string> limit_texts;  // lower and upper, when truncated
  // The generalized F's shapes, and the generalized gamma's: given (fixed) or to be estimated.
  std::optional<double> m1 = 1, m2 = 1, kappa = 1;
  bool m1_given = false, m2_given = false, kappa_given = false;

  size_t k() const { return data.sample.x.size(); }
  size_t split_first() const { return k(); }
  size_t variance_first() const { return k() + split.size(); }
  size_t theta() const { return variance_first() + variance.size(); }
  size_t shapes() const { return theta() + (heterogeneity ? 1 : 0); }  // m1, m2
  size_t sigma() const { return shapes() + (form == SurvivalForm::GeneralizedF ? 2 : 0); }
  size_t kappa_place() const { return sigma() + 1; }
  size_t count() const { return sigma() + 1 + (form == SurvivalForm::GeneralizedGamma ? 1 : 0); }
};

// Reads the form and its shapes, gathers the sample, refuses what the form cannot take, and sets
// the spells: their durations, limits or records.
SurvivalModel SetUpModel(Engine& engine, const ModelOptions& options);

// The distribution of one spell, at its index x'b and its variance index w'c.
SurvivalLaw LawAt(const SurvivalModel& model, VectorView b, double index, double variance_index);

// Where the search starts, with the notes that say so in the box.
struct StartValues {
  Vector values;
  std::vector<std::string> notes;
  std::optional<LeastSquaresFit> least_squares;
};

}  // namespace rorode
