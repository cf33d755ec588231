// The specification tests and the fit measures of a tobit, as lines of its results box.
#pragma once

#include <string>
#include <vector>

#include "count_survival/limited/limited_forms.h"

namespace rorode {

// None unless the model has one constant limit. The layout has b and sigma, and no variance
// function.
void AddTobitTests(std::vector<std::string>& notes, const LimitedProblem& problem,
                   const ParameterLayout& layout, VectorView estimates);

// The layout has b, sigma and, if z is not empty, the g of a standard deviation sigma exp(z'g).
void AddTobitFitMeasures(std::vector<std::string>& notes, const LimitedProblem& problem,
                         const SeriesList& z, const ParameterLayout& layout, VectorView estimates);

}  // namespace rorode
