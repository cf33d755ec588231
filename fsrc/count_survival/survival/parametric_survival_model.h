// What a parametric duration model is: the form, the spells and the data of each part of the
// model, and where each parameter stands among them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "count_survival/survival/survival_data.h"
#include "criteria/parameter_layout.h"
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
  // The named blocks of the parameters: b (Index), a of the split (SecondIndex), c of the variance
  // (Variance); then the ancillaries, gamma heterogeneity's Theta (Heterogeneity), the generalized
  // F's M1 and M2 (Shape), Sigma (Scale) and the generalized gamma's Theta (Shape); and last, with
  // a normal effect, its standard deviation (Heterogeneity).
  ParameterLayout layout() const;
  // The number of parameters of the spells' density: all but the normal effect's.
  size_t density_count() const;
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
