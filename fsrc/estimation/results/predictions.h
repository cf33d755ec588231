// Listing and keeping a fitted model's predictions: ;List, ;Keep=, ;Res=, ;Prob= and ;Fill.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "common/term.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

// One row of the data, with none of its inputs missing.
struct ListedObservation {
  size_t row = 0;
  std::optional<double> y;
  VectorView x;                    // The values of PredictionListing::inputs.
  bool needs_last_columns = true;  // If not, a costly fourth and fifth may be left out.
};

// The five columns of a line of the listing.
struct Prediction {
  enum class Status {
    Computed,
    MissingData,
    NotSelected,  // The line says so, and nothing is kept.
    Skipped,      // No line, and nothing is kept.
  };

  double predicted = 0;
  double fourth = 0;
  std::optional<double> fifth = 0;
  // For a model that has other things to show than y and y - predicted.
  std::optional<double> first;
  std::optional<double> third;
  Status status = Status::Computed;
};

enum class ListingColumn { First, Predicted, Third, Fourth, Fifth };

struct PredictionListing {
  std::optional<Term> dependent;
  TermList inputs;  // Whatever `predict` reads: the regressors, then any other variables.
  std::function<Prediction(const ListedObservation&)> predict;
  std::string_view last_headings;  // Of the fourth and fifth columns: "   x(i)b    Prob[Y=1]".
  std::string_view first_headings = "Observed Y   Predicted Y   Residual";

  ListingColumn kept_by_res = ListingColumn::Third;
  ListingColumn kept_by_keep = ListingColumn::Predicted;
  ListingColumn kept_by_prob = ListingColumn::Fifth;
};

// Whether the command asks for anything that ListPredictedValues would do.
bool WantsPredictions(Engine& engine, const ModelOptions& options);

void ListPredictedValues(Engine& engine, const ModelOptions& options,
                         const PredictionListing& listing);

// A standardized residual is divided by its own standard error, the root of s^2 - x'Vx.
enum class ResidualScale { Plain, Standardized };

// x'b with its 95% forecast interval, for a linear model fitted to that many observations.
PredictionListing LinearPredictions(Term dependent, TermList regressors, Vector b,
                                    SymmetricMatrix covariance, double s, size_t observations,
                                    ResidualScale scale = ResidualScale::Plain);

// The variable of ;Keep=name or the like, made if need be and cleared, for an estimator that fills
// it itself. A name that cannot be used gives way to the default. Nothing if there is no default
// or no room; the user is told.
std::optional<VariableId> PrepareKeptVariable(Engine& engine, const ModelOptions& options,
                                              std::string_view name,
                                              std::string_view default_name = {});

}  // namespace rorode
