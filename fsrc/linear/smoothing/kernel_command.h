// KERNEL and NPREG: kernel densities, and the kernel regression.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunKernelEstimator(Engine& engine, const ModelOptions& options);

}  // namespace rorode
