// The standard table of estimates, with standard errors, P values and confidence intervals.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "criteria/group_layout.h"
#include "criteria/parameter_layout.h"
#include "criteria/series.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The coefficients of these variables, labelled with the prefix: B_ONE, B_INCOME.
ParameterBlock Coefficients(std::string heading, const SeriesList& x, std::string_view prefix = "B",
                            BlockRole role = BlockRole::Unnamed);
ParameterBlock Coefficients(std::string heading, std::span<const std::string> variables,
                            std::string_view prefix = "B", BlockRole role = BlockRole::Unnamed);

enum class EstimatesKind {
  Coefficients,
  Functions,
  OddsRatios,      // Of the logit coefficients given.
  PartialEffects,  // With their elasticities, if those are given.
};

struct BootstrapSummary {
  size_t replications = 0;
  size_t draws = 0;
};

struct EstimatesTable {
  std::string dependent;  // The corner of the table: up to 16 characters.
  ParameterLayout layout;
  Vector estimates;
  SymmetricMatrix covariance;  // A parameter without a positive variance is shown as fixed.

  EstimatesKind kind = EstimatesKind::Coefficients;
  Vector elasticities;
  // Given for a linear model, whose ratios are t up to 500 observations. Otherwise they are z.
  std::optional<size_t> linear_observations;
  // The degrees of freedom of those t ratios, if the model estimated more than the table shows (the
  // constants of a fixed-effects model); otherwise the observations less the table's parameters.
  std::optional<size_t> residual_degrees;
  std::optional<ClusterSummary> clusters;
  std::optional<BootstrapSummary> bootstrap;
  std::vector<std::string> footnotes;
  // Gives this parameter a star and the others none, and leaves out the footnotes.
  std::optional<size_t> marked_parameter;

  std::vector<std::string> names() const;
  std::vector<std::string> labels() const;
};

// A parameter's name as tables show it: "Constant" for ONE, and "X*Z" for a constructed term.
std::string RowLabel(Engine& engine, const std::string& name);

// Names of at most 8 characters, from `first` on: one equal to a name before it takes a digit 1,
// 2, ... in its character `digit_at` (from 0) until it is new, and a line says so; after five such
// changes the names are left as they are. With kAfterName the digit follows the name, or is its
// eighth character.
inline constexpr size_t kAfterName = std::string::npos;
void MakeLabelsUnique(Engine& engine, std::vector<std::string>& labels, size_t first,
                      size_t digit_at);

// What the table says of one parameter.
struct Inference {
  double estimate = 0;
  double standard_error = 0;
  double ratio = 0;
  double p_value = 0;
  double lower = 0;
  double upper = 0;

  bool is_fixed() const { return standard_error == 0; }
};

std::vector<Inference> Infer(const EstimatesTable& table, double confidence_level);

// Only prints: for partial effects and preliminary fits. A model's own table goes through
// ReportAndStore.
void PrintEstimatesTable(Engine& engine, const ModelOptions& options, const EstimatesTable& table);

// Under multiple imputation, a table of effects of a model with ;Imputation combined over the
// passes so far (the last pass shows them). Any other table is given back as it is.
EstimatesTable CombinedOverImputations(Engine& engine, const ModelOptions& options,
                                       EstimatesTable table);
// The same for effects shown without standard errors: their mean over the passes so far.
Vector AveragedOverImputations(Engine& engine, const ModelOptions& options, VectorView effects);

}  // namespace rorode
