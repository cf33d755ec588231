// The checked reading of what all generations of project files have in common.
#pragma once

#include <span>

#include "data/project/layout.h"
#include "data/project/project_image.h"
#include "format/bytes.h"

namespace rorode::project_layout {

// Room for the carriers beside a full table and a full pool.
inline constexpr std::size_t kMaxMatrices = 120;
inline constexpr std::size_t kMaxPoolElements = 2'000'000;

// These throw InvalidProject.
void Require(bool holds);
std::size_t Checked(std::int64_t count, std::size_t most);
std::size_t CheckedVariableCount(std::int64_t count);

std::string ReadName(format::ByteReader& section);
std::vector<std::string> ReadNames(format::ByteReader& section, std::size_t count);

enum class Precision { Single, Double };
Vector ReadReals(format::ByteReader& section, std::size_t count, Precision precision);

void AppendRow(ProjectImage& image, VectorView values);

struct MatrixPlace {
  std::size_t offset;  // from 1
  std::size_t rows;
  std::size_t columns;

  static MatrixPlace Of(std::int64_t offset, std::int64_t rows, std::int64_t columns);
  std::size_t size() const { return rows * columns; }
};

// Adds matrices without names, from a stretch of the pool that begins at the offset `first`.
// Elements beyond its end are 0.
void AppendMatrices(ProjectImage& image, std::span<const MatrixPlace> places, VectorView pool,
                    std::size_t first);

// Cuts the text of a procedure at the ends of its commands, and drops the closing one.
std::vector<std::string> SplitCommands(std::string_view text, std::span<const std::int32_t> ends);

// The first `count` rows whose flags are set, among `rows` rows.
std::vector<std::size_t> FlaggedRows(std::span<const std::int32_t> words, std::size_t count,
                                     std::size_t rows);

void ReadPanelAndChoice(ProjectImage& image, const SetupBlock& block);

}  // namespace rorode::project_layout
