// EXECUTE;FOR[[tag]=list]: one pass for the observations of each tag.
#pragma once

#include <string_view>

#include "kernel/procedures/execute_plan.h"

namespace rorode {

// Reads "[tag]=list", "{tag}=*" or a bare "[tag]", and shows the subsamples that it found.
TagLoop SelectTagSubsamples(Engine& engine, std::string_view specification);

}  // namespace rorode
