// Between the engine's tables and the image of a project.
#pragma once

#include <cstddef>
#include <optional>

#include "data/project/project_image.h"
#include "data/project_commands.h"

namespace rorode {

// All but the columns of data.
ProjectImage CaptureSession(Engine& engine, const ProjectExtension& extension);

struct DataAreaShape {
  std::size_t rows;
  bool widened;  // it has more columns than the area that was saved
};

// Nothing if the data do not fit in so many cells.
std::optional<DataAreaShape> FitDataArea(const ProjectImage& image, std::size_t cells);

// Throws InvalidProject before it changes anything.
void RestoreSession(Engine& engine, ProjectImage& image, std::size_t rows,
                    const ProjectExtension& extension);

}  // namespace rorode
