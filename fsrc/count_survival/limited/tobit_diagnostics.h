// The specification tests and the fit measures of a tobit, as lines of its results box.
#pragma once

#include <string>
#include <vector>

#include "count_survival/limited/limited_forms.h"

namespace rorode {

// None unless the model has one constant limit. `estimates` are b and sigma.
void AddTobitTests(std::vector<std::string>& notes, const LimitedProblem& problem,
                   VectorView estimates);

// `estimates` are b, g and sigma, where the standard deviation is sigma exp(z'g).
void AddTobitFitMeasures(std::vector<std::string>& notes, const LimitedProblem& problem,
                         const SeriesList& z, VectorView estimates);

}  // namespace rorode
