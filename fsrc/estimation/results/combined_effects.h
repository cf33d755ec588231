// The total effect of a variable that enters two equations of a model.
#pragma once

#include <string>

namespace rorode {

struct EstimatesTable;

// Adds a block with the sum of the effects of each variable that is in both of the table's first
// two blocks. Adds nothing if only the constant is.
void AppendCombinedEffects(EstimatesTable& table, std::string heading);

}  // namespace rorode
