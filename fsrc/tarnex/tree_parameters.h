// The parameters of a tree model beyond the coefficients of the alternatives: those of the
// attributes of the branches, limbs and trunks, then an inclusive value parameter for each branch,
// limb and trunk, with ;IVSET: sets of them that are one parameter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "estimation/restricted_start.h"
#include "likelihoods/situations/nested_logit.h"
#include "numerics/matrix.h"
#include "tarnex/choice_tree.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct TreeParameter {
  std::string label;
  double start = 0;
  std::optional<double> fixed;
  std::optional<size_t> same_as;  // an earlier parameter of its ;IVSET: set, which it is
};

struct TreeParameters {
  NestedLogitData model;  // without the values of the nests' attributes
  std::vector<TreeParameter> parameters;
  size_t attribute_count = 0;                // the leading parameters, of the nests' attributes
  std::array<size_t, kTreeLevels> counts{};  // of the coefficients of each level's attributes
  bool generalized = false;          // the nests of a generalised nested logit: branches alone
  size_t scale_covariate_count = 0;  // the last parameters, of covariance heterogeneity
  // The column of the values of the nests' terms (ChoiceSample::nest_values) of each of the
  // model's attributes.
  std::vector<size_t> value_columns;
};

// ;Hfn=list with a tree: covariates of the scales of its branches, each read on the row of the
// branch's first alternative present. The tree must be of one limb and two branches or more.
void AddScaleCovariates(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                        UtilitySpecification& utilities);

// The start of a model after the multinomial logit: its estimates, with the fixings and equal
// labels of its start, then the model's own parameters with theirs, at the values that ;Start=
// gave when it gave one for each. A ;Rst list of every parameter, in the order of the report, which
// shows the coefficients `shown_last` after the tree's parameters, holds all of them, save what the
// specifications of the utilities and the tree fix or tie.
RestrictedStart StartAfterLogit(Engine& engine, const ModelOptions& options,
                                const UtilitySpecification& utilities,
                                const RestrictedStart& logit_start, const Vector& logit,
                                const std::vector<TreeParameter>& parameters,
                                const std::vector<size_t>& shown_last = {});

// The tree, its form (;RU1, ;RU2; ;RU3 is fitted as RU2) and ;IVSET:. Inclusive value parameters
// start at 1; with one trunk its parameter is fixed at 1, and so on down while a nest holds one
// member; in RU2 a branch of one alternative is fixed too. The generalised nested logit has a free
// parameter for each branch alone, started at 2. A fault ends the command.
TreeParameters ParseTreeParameters(Engine& engine, const ModelOptions& options,
                                   const ChoiceTree& tree, const UtilitySpecification& utilities);

}  // namespace rorode
