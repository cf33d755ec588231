// The files that WRITE and EXPORT make.
#pragma once

#include <functional>
#include <string>

#include "data/write/observation_table.h"

namespace rorode {

// The records of one observation. May throw format::FormatError.
using RecordFormatter = std::function<std::vector<std::string>(VectorView values)>;

enum class NamesHeader { Omitted, Written };

void WriteTextFile(Engine& engine, const std::string& path, const ObservationTable& table,
                   const RecordFormatter& formatter, NamesHeader header);

// The extension of the path becomes ".csv".
void WriteCsvFile(Engine& engine, std::string path, const ObservationTable& table);

}  // namespace rorode
