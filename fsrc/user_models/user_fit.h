// What the fits of the user's functions share: the table's names, the title, the covariance.
#pragma once

#include <string_view>
#include <vector>

#include "estimation/results/estimates_table.h"
#include "expressions/user_functions/user_functions.h"

namespace rorode {

class Engine;

std::vector<ParameterName> ParameterNames(const UserFunctionSpecification& specification);

// The framed title of the estimation, before its iterations.
void PrintTitle(Engine& engine, std::string_view title);

// Keeps EXITCODE 2 and fails if the matrix is singular.
SymmetricMatrix InvertOrFail(Engine& engine, const SymmetricMatrix& a);

}  // namespace rorode
