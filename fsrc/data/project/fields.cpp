/*
 * Turns the words, names and reals of project files into parts of a ProjectImage, and throws
 * InvalidProject when a number is out of range. ReadOlderSession and ProjectReader both build on
 * it: they read a count, pass it through Checked, and then size or index with the result. Matrices
 * take two steps, since MatrixPlace::Of checks a place before AppendMatrices copies its elements
 * out of the pool; the callers fill in the names afterwards.
 */
#include "data/project/fields.h"

#include <algorithm>

#include "common/data_area.h"

namespace rorode::project_layout {

void Require(bool holds) {
  if (!holds) throw InvalidProject();
}

std::size_t Checked(std::int64_t count, std::size_t most) {
  Require(count >= 0 && static_cast<std::size_t>(count) <= most);
  return static_cast<std::size_t>(count);
}

// Exactly kMaxVariables is refused as well. Only a count that is too large sets the flag; a
// negative one goes through Checked and throws without it.
std::size_t CheckedVariableCount(std::int64_t count) {
  if (count < static_cast<std::int64_t>(kMaxVariables)) return Checked(count, kMaxVariables);
  InvalidProject fault;
  fault.too_many_variables = true;
  throw fault;
}

std::string ReadName(format::ByteReader& section) { return std::string(section.Text(kNameWidth)); }

std::vector<std::string> ReadNames(format::ByteReader& section, std::size_t count) {
  std::vector<std::string> names;
  while (names.size() < count) names.push_back(ReadName(section));
  return names;
}

Vector ReadReals(format::ByteReader& section, std::size_t count, Precision precision) {
  if (precision == Precision::Double) return section.ReadArray<double>(count);
  const std::vector<float> values = section.ReadArray<float>(count);
  return {values.begin(), values.end()};
}

void AppendRow(ProjectImage& image, VectorView values) {
  Require(++image.rows <= kMaxRows);
  image.columns.resize(values.size());
  for (std::size_t j = 0; j < values.size(); ++j) image.columns[j].push_back(values[j]);
}

// Each factor is bounded before the product is formed, so rows * columns is at most 4e12 and
// cannot wrap in 64 bits.
MatrixPlace MatrixPlace::Of(std::int64_t offset, std::int64_t rows, std::int64_t columns) {
  const MatrixPlace place{Checked(offset, kMaxPoolElements), Checked(rows, kMaxPoolElements),
                          Checked(columns, kMaxPoolElements)};
  Require(place.size() <= kMaxPoolElements);
  return place;
}

void AppendMatrices(ProjectImage& image, std::span<const MatrixPlace> places, VectorView pool,
                    std::size_t first) {
  std::size_t total = 0;
  for (const MatrixPlace& place : places) {
    Require(place.offset >= first && (total += place.size()) <= kMaxPoolElements);
    // The start is held within the pool, because subspan must not begin past the end. With `first`
    // 151, a place at 161 starts at pool[10].
    const VectorView rest = pool.subspan(std::min(place.offset - first, pool.size()));
    Matrix matrix(place.rows, place.columns);
    std::copy_n(rest.begin(), std::min(place.size(), rest.size()), matrix.elements().begin());
    image.matrices.push_back({"", std::move(matrix)});
  }
}

std::vector<std::string> SplitCommands(std::string_view text, std::span<const std::int32_t> ends) {
  std::vector<std::string> commands;
  std::size_t start = 0;
  for (const std::int32_t position : ends) {
    const std::size_t end = Checked(position, text.size());
    // Ends must rise strictly, so an empty command is refused. Ends 5 and 12 give the characters 0
    // to 4 and 5 to 11.
    Require(end > start);
    commands.emplace_back(text.substr(start, end - start));
    start = end;
  }
  if (!commands.empty() && commands.back() == kClosingCommand) commands.pop_back();
  Require(commands.size() < Procedure::kMaxLines);
  return commands;
}

std::vector<std::size_t> FlaggedRows(std::span<const std::int32_t> words, std::size_t count,
                                     std::size_t rows) {
  std::vector<std::size_t> flagged;
  rows = std::min(rows, words.size() * kFlagsPerWord);
  for (std::size_t row = 0; row < rows && flagged.size() < count; ++row) {
    // A word holds 30 flags from its lowest bit up: row 31 is bit 1 of word 1.
    if (words[row / kFlagsPerWord] >> row % kFlagsPerWord & 1) flagged.push_back(row);
  }
  return flagged;
}

void ReadPanelAndChoice(ProjectImage& image, const SetupBlock& block) {
  if (block[kPanelWord] == kPanelMark) image.panel = {block[kPanelWord + 1], block[kPanelWord + 2]};
  // The mark alone is not enough; the active word must be 1 too, or `choice` stays empty.
  if (block[kChoiceWord] == kChoiceMark && block[kChoiceActiveWord] == 1) {
    std::copy_n(&block[kChoiceWord + 1], 4, image.choice.emplace().begin());
  }
}

}  // namespace rorode::project_layout
