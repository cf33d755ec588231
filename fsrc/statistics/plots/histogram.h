// HISTOGRAM, of variables or of the columns of matrices.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunHistogramCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
