// The last table of estimates, whole, for the commands that build on a model that they did not fit
// themselves: engine.table<LastEstimates>().
#pragma once

#include "estimation/results/estimates_table.h"

namespace rorode {

struct LastEstimates {
  EstimatesTable table;
};

}  // namespace rorode
