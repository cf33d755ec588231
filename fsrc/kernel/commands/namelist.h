// NAMELIST, which defines, combines and deletes named lists of variables.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunNamelistCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
