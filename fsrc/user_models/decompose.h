// DECOMPOSE: the difference between the average of the last model's prediction in two groups,
// split into the parts due to the data and to the coefficients.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// After a model fitted in a FOR[...] loop over two values of a variable and the pooled sample:
// the two-fold decompositions with either group's coefficients, the three-fold one, and that
// against the pooled coefficients (or, with ;Theta=t, t times the first group's and 1 - t times
// the second's). Stores nothing.
void RunDecomposeCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
