// The small tables that have no section in a project file, and travel as matrices.
#pragma once

#include "common/data_area.h"
#include "data/project/project_image.h"

namespace rorode {

// The descriptions of names, the codebook, the defaults, the tags and the settings of the data.
void AddTableCarriers(Engine& engine, ProjectImage& image);

// What was missing in the data of the image.
MissingValue MissingValueOf(ProjectImage& image);

// Takes their matrices out of the image. The codebook and the defaults are listed.
void RestoreCarriedTables(Engine& engine, ProjectImage& image);

}  // namespace rorode
