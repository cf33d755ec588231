// The statements that store no matrix: STAT, DSTA, HSMN and C(j)=.
#pragma once

#include <string_view>

#include "matrix/language/context.h"
#include "matrix/matrix_command.h"

namespace rorode::matrix {

// False if the statement is none of these.
bool RunStatisticsStatement(Context& context, std::string_view statement,
                            EstimatesPrinter print_estimates);

}  // namespace rorode::matrix
