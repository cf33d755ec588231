// What can be said of a binary outcome without estimating anything: CALC's CHK and FIT.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

struct NamedColumn {
  std::string name;
  VectorView values;
};

// Whether a model of y on the regressors, which leave out the constant, can be estimated. Reports a
// y that is not binary, and each regressor that separates the zeros from the ones.
bool CheckBinaryDependent(Engine& engine, const NamedColumn& y,
                          std::span<const NamedColumn> regressors);

// The box of fit measures, with `heading` as its third line. The information criteria need the
// number of parameters. A y that is not binary or never varies is reported instead.
void ReportBinaryFitMeasures(Engine& engine, std::string_view heading, VectorView y,
                             VectorView probabilities, std::optional<size_t> parameters);

}  // namespace rorode
