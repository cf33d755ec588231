// What can be said of a binary outcome without estimating anything: CALC's CHK and FIT.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "numerics/matrix.h"
#include "numerics/parallel.h"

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
// The same for a y that is known to be binary: reports each regressor that separates the zeros
// from the ones.
bool CheckSeparation(Engine& engine, const NamedColumn& y, std::span<const NamedColumn> regressors);

// The box of fit measures, with `heading` as its third line. The information criteria need the
// number of parameters. A y that is not binary or never varies is reported instead.
void ReportBinaryFitMeasures(Engine& engine, std::string_view heading, VectorView y,
                             VectorView probabilities, std::optional<size_t> parameters);

// The sums behind that box, for a pass over the rows that makes their probabilities as it goes:
// StartBinaryFit counts the outcomes, AddBinaryFitTerms adds the rows of each block and += the
// blocks in their order, and the overload below shows them.
struct BinaryFitSums {
  double n = 0.0;
  double ones = 0.0;
  double squared_errors = 0.0;
  double log_likelihood = 0.0;
  double probability_of_outcome = 0.0;  // its mean
  double separation = 0.0;  // the mean probability among the ones, less that among the zeros

  // Adds those of other observations of the same sample.
  BinaryFitSums& operator+=(const BinaryFitSums& other) {
    squared_errors += other.squared_errors;
    log_likelihood += other.log_likelihood;
    probability_of_outcome += other.probability_of_outcome;
    separation += other.separation;
    return *this;
  }
};

// Nothing, after the message, if y is not binary.
std::optional<BinaryFitSums> StartBinaryFit(Engine& engine, VectorView y);
void AddBinaryFitTerms(VectorView y, VectorView probabilities, Block block, BinaryFitSums& sums);
void ReportBinaryFitMeasures(Engine& engine, std::string_view heading, const BinaryFitSums& sums,
                             std::optional<size_t> parameters);

}  // namespace rorode
