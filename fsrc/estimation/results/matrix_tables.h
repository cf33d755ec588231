// Matrices whose rows are a model's variables: marginal effects side by side, and covariances.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// `effects` has a row for each regressor and a column for each outcome or point. The constant is
// left out, and a regressor that enters more than once also gets the sum of its effects.
void PrintMarginalEffectsTable(Engine& engine, std::string_view model_name,
                               std::span<const std::string> regressors,
                               std::span<const std::string> column_names, const Matrix& effects);

enum class MomentKind { Covariance, Correlation };

// The blocks of six rows and columns on and below the diagonal.
void DisplayCovarianceMatrix(Engine& engine, const SymmetricMatrix& matrix,
                             std::span<const std::string> names,
                             MomentKind kind = MomentKind::Covariance);

}  // namespace rorode
