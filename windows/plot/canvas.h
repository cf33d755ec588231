// The shapes and texts of an SVG document. The origin is at the upper left, and a unit is a pixel.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rorode::plot {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rectangle {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  Point centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
  bool Contains(Point point) const;
};

struct Stroke {
  std::string_view colour = "none";
  double width = 1;
  std::span<const double> dashes;  // in widths of the line; none for a solid one
};

struct Fill {
  std::string_view colour = "none";
  double opacity = 1;
};

enum class Marker { Circle, Square, Triangle, Diamond, InvertedTriangle };

struct Symbol {
  Point centre;
  double radius = 0;
};

enum class Anchor { Start, Middle, End };

inline constexpr std::string_view kInk = "#222222";
inline constexpr std::string_view kPaper = "#ffffff";

struct Font {
  double size = 13;
  Anchor anchor = Anchor::Start;
  bool bold = false;
  std::string_view colour = kInk;
  double angle = 0;  // in degrees, clockwise
};

// An estimate: the viewer chooses the typeface.
double TextWidth(std::string_view text, double font_size);

class Canvas {
 public:
  void DrawLine(std::span<const Point> points, const Stroke& stroke);
  void DrawLine(Point from, Point to, const Stroke& stroke);
  void DrawRectangle(const Rectangle& area, const Fill& fill, const Stroke& stroke = {});
  void DrawSymbols(std::span<const Symbol> symbols, Marker marker, const Fill& fill,
                   const Stroke& stroke);
  // `at` is on the base line. A text that is wider than `room` is set smaller.
  void DrawText(Point at, std::string_view text, Font font, double room = 1e9);

  std::string Document(double width, double height, std::string_view title) const;

 private:
  std::string body_;
};

}  // namespace rorode::plot
