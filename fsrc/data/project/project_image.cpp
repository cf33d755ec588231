/*
 * Adds and takes out the named matrices that carry extra tables, and turns real elements back into
 * counts.
 */
#include "data/project/project_image.h"

#include "data/project/layout.h"

namespace rorode {

void ProjectImage::AddCarrier(std::string_view name, Matrix elements) {
  matrices.push_back({std::string(name), std::move(elements)});
}

std::optional<Matrix> ProjectImage::TakeCarrier(std::string_view name) {
  // Searches from the back, so the later of two equal names wins, and stops before the four system
  // matrices.
  for (std::size_t k = matrices.size(); k-- > project_layout::kPoolOffsets.size();) {
    if (matrices[k].name != name) continue;
    Matrix elements = std::move(matrices[k].elements);
    matrices.erase(matrices.begin() + static_cast<std::ptrdiff_t>(k));
    return elements;
  }
  return std::nullopt;
}

std::optional<std::size_t> CountIn(double element, std::size_t most) {
  // Negated so that NaN fails too. 3.0 gives 3; 3.5 gives nothing.
  if (!(element >= 0 && element <= static_cast<double>(most))) return std::nullopt;
  const auto count = static_cast<std::size_t>(element);
  return static_cast<double>(count) == element ? std::optional(count) : std::nullopt;
}

}  // namespace rorode
