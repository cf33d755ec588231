// DSTAT, and CORRELATE, QUANTILES and BOXPLOT, which are forms of it.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunDescriptiveStatistics(Engine& engine, const ModelOptions& options);

}  // namespace rorode
