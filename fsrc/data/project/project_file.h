// Project files, and the session files of older versions.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/data_area.h"
#include "data/project/project_image.h"

namespace rorode {

// The data come from `columns`, so that they need not be copied into the image.
void WriteProjectFile(const ProjectImage& image, std::span<const ColumnView> columns,
                      const std::function<void(std::string_view bytes)>& write);

enum class ProjectForm { ByteStream, Records, OlderSession, DosSave };

ProjectForm RecognizeProjectFile(std::string_view bytes);

// Gives the content of the data file that a DOS save file names.
using DosDataFinder = std::function<std::optional<std::string>(const std::string& name)>;

// These throw InvalidProject or format::DamagedData.
ProjectImage ReadProjectFile(std::string_view bytes, ProjectForm form);
ProjectImage ReadOlderSession(std::string_view bytes);
ProjectImage ReadDosSaveFile(std::string_view bytes, const DosDataFinder& find_data);

}  // namespace rorode
