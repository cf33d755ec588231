// A plot drawn as a picture in SVG, for files and for windows alike.
#pragma once

#include <string>

#include "common/plot_description.h"

namespace rorode {

// A whole document, in the subset of SVG that every viewer knows: no clipping and no style sheets.
[[nodiscard]] std::string RenderSvg(const PlotDescription& plot);

}  // namespace rorode
