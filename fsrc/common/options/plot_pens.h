// The pens with which the curves of a plot are drawn.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace rorode {

class Engine;

enum class PlotColour { Red, Green, Blue, Yellow, Orange, Purple, Black };

enum class PenPattern { Solid, Dash, Dot, DashDot };

// What is not given is left to whoever draws the plot.
struct PlotPen {
  std::optional<PlotColour> colour{};
  std::optional<int> width{};
  std::optional<PenPattern> pattern{};

  bool operator==(const PlotPen&) const = default;
};

struct PlotPens {
  static constexpr size_t kCount = 6;
  std::array<PlotPen, kCount> pens;
};

// By the first letter of the name: R, G, B, Y, O, P, or D for dark; and BLACK.
[[nodiscard]] std::optional<PlotColour> ParsePlotColour(std::string_view name);

// A colour, a width and a pattern in any order, such as "(RED,2,DASH)". Nothing if it is malformed.
[[nodiscard]] std::optional<PlotPen> ParsePlotPen(std::string_view definition);

// `pens` changed by definitions such as "PEN1=(RED,2);PEN2=(DOT)". Nothing if one is malformed.
[[nodiscard]] std::optional<PlotPens> ParsePlotPens(std::string_view definitions, PlotPens pens);
// The same, but a malformed definition ends the command.
[[nodiscard]] PlotPens ReadPlotPens(Engine& engine, std::string_view definitions, PlotPens pens);

}  // namespace rorode
