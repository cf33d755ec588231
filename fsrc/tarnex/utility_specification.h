// The utility functions of the alternatives: ;Rhs (one coefficient for all alternatives), ;Rh2
// (a coefficient for each alternative but the last) or equations U(names)=terms after ;Model:.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/term.h"
#include "likelihoods/situations/nested_logit.h"
#include "numerics/matrix.h"
#include "tarnex/choice_set.h"

namespace rorode {

class Engine;
struct ModelOptions;
struct ChoiceTree;

inline constexpr size_t kMostChoiceCoefficients = 300;
inline constexpr size_t kMostOmittedAlternatives = 5;

struct ChoiceCoefficient {
  std::string label;
  double start = 0;
  std::optional<double> fixed;
  // Written label() or label[]: the estimate of that label in the previous model of the family,
  // or 0, as its start value or its fixed value.
  bool from_previous_model = false;
  // One parameter with the others that a list or a set gave the same label.
  bool tied = false;
  // A set of ;IVSET: ties its members by the label of the first, each keeping its own.
  std::string tied_label;
};

// The labelled estimates of the last model of the family that was fitted: engine.table<>.
struct KeptChoiceEstimates {
  std::vector<std::string> labels;
  Vector estimates;
};

// Coefficient k times the value of a term in the utility of an alternative. Terms of one
// coefficient and alternative add up.
struct UtilityTerm {
  size_t alternative = 0;
  size_t coefficient = 0;
  Term term;  // a variable, LOG(x) or x*y; ONE for a constant
  // BCX(x) and the attributes of ;BCL: the variable enters by its Box-Cox transform
  // (x^lambda - 1) / lambda, with lambda the coefficient `lambda` (LAMBDA, or the attribute's own).
  bool box_cox = false;
  size_t lambda = 0;
};

// Coefficient k of a level of the tree (alphas of branches, gammas of limbs, thetas of trunks)
// times the value of a term in the utility of a nest, taken on the row of the first alternative
// below the nest that is present.
struct NestUtilityTerm {
  TreeLevel level = TreeLevel::Branch;
  size_t nest = 0;         // among the nests of its level, in the order of the tree
  size_t coefficient = 0;  // among the coefficients of its level
  Term term;
  std::vector<size_t> alternatives;  // below the nest, in the order of the tree
  // A covariate of the branch's scale (;Hfn), whose coefficient is among those of the scale.
  bool of_scale = false;
};

inline constexpr size_t kTreeLevels = 3;

struct UtilitySpecification {
  std::vector<ChoiceCoefficient> coefficients;
  std::vector<UtilityTerm> terms;
  size_t constants = 0;         // the alternative constants
  bool full_constants = false;  // one for every alternative but one
  std::vector<size_t> omitted;  // ;IAS=: alternatives left out for the test of IIA
  // The coefficients of the attributes of the branches, limbs and trunks, by level.
  std::array<std::vector<ChoiceCoefficient>, kTreeLevels> nest_coefficients;
  std::vector<NestUtilityTerm> nest_terms;
  // LAMBDA, the last of the coefficients, when a term is BCX(x).
  std::optional<size_t> lambda;
  // The Box-Cox logit (BCLOGIT, ;BCL=list): the lambda of each listed attribute, the last of the
  // coefficients, in the order of the list.
  std::vector<size_t> box_cox_lambdas;
  // ;Start= gave the betas alone, and the lambdas keep their starts.
  bool start_without_lambdas = false;
  // ;Start= gave every parameter of the model: these values follow the coefficients, for the
  // model's own parameters (of the tree, or of the random terms), of which they must be as many.
  Vector start_of_own_parameters;
  // Of a tree, those of the lambdas too, which its B holds after its own parameters.
  Vector start_of_lambdas;

  bool has_box_cox() const { return lambda || !box_cox_lambdas.empty(); }
  // The lambdas of both, which a tree reports after its own parameters.
  std::vector<size_t> box_cox_parameters() const;

  std::vector<std::string> labels() const;
};

// BCLOGIT or ;BCL=list: the Box-Cox logit, which rank or best and worst data set aside, and so does
// the fit of the constants alone of ;ASC, which has no attribute to transform.
bool IsBoxCoxLogit(const ModelOptions& options);

// Reads the utilities of the command, its ;Fix= values and its ;IAS= list. ;ASC keeps only the
// constants. Equations may also give the utilities of the nests of the tree. A fault ends the
// command with its numbered message.
UtilitySpecification ParseUtilities(Engine& engine, const ModelOptions& options,
                                    const ChoiceSet& choices, const ChoiceTree& tree);

// ;Start= with more values than the coefficients must give each of the model's own parameters:
// error 1065 otherwise.
void CheckStartCount(Engine& engine, const UtilitySpecification& utilities, size_t own_count);

}  // namespace rorode
