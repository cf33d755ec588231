/*
 * Builds an SVG picture as text. A drawing call appends finished markup to `body_`, so what is
 * drawn later lies on top, and Document() wraps the whole in a header, a title and a sheet of
 * paper. Coordinates and sizes are all written by Number(). Only texts and titles are escaped;
 * colours go into attributes as given and must hold no quotes or markup.
 */
#include "plot/canvas.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace rorode::plot {
namespace {

// To two decimals, whatever the locale.
std::string Number(double value) {
  std::array<char, 32> digits;
  // Adding 0.0 turns -0 into 0: -0.001 rounds to -0, which would be written with its sign.
  const double rounded = std::round(value * 100) / 100 + 0.0;
  return {digits.data(), std::to_chars(digits.begin(), digits.end(), rounded).ptr};
}

std::string Attribute(std::string_view name, std::string_view value) {
  return std::string(" ").append(name).append("=\"").append(value).append("\"");
}

std::string Attribute(std::string_view name, double value) {
  return Attribute(name, Number(value));
}

// The length of the UTF-8 sequence that opens the text, if it is a character that XML allows.
size_t SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Plain ASCII gives 0 too, so the caller handles single bytes. C0 and C1 could open only
  // overlong pairs.
  if (lead < 0xC2 || lead > 0xF4 || text.size() < length) return 0;
  // The mask keeps the lead's own bits, 0x0F for a length of three. E2 82 AC grows from 0x2 to
  // 0x82 to 0x20AC.
  char32_t code = lead & (0x7Fu >> length);
  for (const unsigned char byte : text.substr(1, length - 1)) {
    if ((byte & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool reserved = (code >= 0xD800 && code < 0xE000) || code == 0xFFFE || code == 0xFFFF;
  return overlong || reserved || code > 0x10FFFF ? 0 : length;
}

// A byte that is not UTF-8 is taken as Latin-1.
std::string Escaped(std::string_view text) {
  std::string escaped;
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    const size_t sequence = SequenceLength(text);
    if (sequence > 0) {
      escaped += text.substr(0, sequence);
    } else if (byte >= 0x7F || byte == '<' || byte == '>' || byte == '&') {
      escaped += "&#" + std::to_string(byte) + ';';
    } else {
      // XML 1.0 forbids most control characters, so each becomes a blank, tabs and line feeds
      // included.
      escaped += byte < ' ' ? ' ' : text.front();
    }
    // A broken sequence gives up one byte only: E2 41 comes out as character 226 and then A.
    text.remove_prefix(std::max<size_t>(sequence, 1));
  }
  return escaped;
}

std::string Attributes(const Fill& fill, const Stroke& stroke) {
  // Written even for "none", because SVG fills with black by default. A stroke that is left out
  // already means none.
  std::string text = Attribute("fill", fill.colour);
  if (fill.opacity < 1) text += Attribute("fill-opacity", fill.opacity);
  if (stroke.colour == "none") return text;
  text += Attribute("stroke", stroke.colour) + Attribute("stroke-width", stroke.width);
  std::string dashes;
  for (const double dash : stroke.dashes) {
    // Dashes come in line widths: 4 at a width of 1.5 gives 6.
    dashes += (dashes.empty() ? "" : ",") + Number(dash * stroke.width);
  }
  return dashes.empty() ? text : text + Attribute("stroke-dasharray", dashes);
}

std::string PointList(std::span<const Point> points) {
  std::string list;
  for (const Point& point : points) {
    list += (list.empty() ? "" : " ") + Number(point.x) + ',' + Number(point.y);
  }
  return Attribute("points", list);
}

// Each has about the area of the unit circle.
std::vector<Point> Corners(Marker marker) {
  switch (marker) {
    case Marker::Square:
      return {{-0.9, -0.9}, {0.9, -0.9}, {0.9, 0.9}, {-0.9, 0.9}};
    case Marker::Triangle:
      // y runs downwards, so the corner at -1.4 is the top.
      return {{0, -1.4}, {1.25, 0.8}, {-1.25, 0.8}};
    case Marker::InvertedTriangle:
      return {{0, 1.4}, {1.25, -0.8}, {-1.25, -0.8}};
    default:
      // Only Diamond gets here, as Shape() draws circles itself.
      return {{0, -1.25}, {1.25, 0}, {0, 1.25}, {-1.25, 0}};
  }
}

std::string Shape(const Symbol& symbol, Marker marker) {
  const auto& [centre, radius] = symbol;
  if (marker == Marker::Circle) {
    return "<circle" + Attribute("cx", centre.x) + Attribute("cy", centre.y) +
           Attribute("r", radius) + "/>\n";
  }
  std::vector<Point> corners = Corners(marker);
  for (Point& corner : corners) {
    // With the centre at 10 and a radius of 4, a corner at 0.9 lands on 13.6.
    corner = {centre.x + radius * corner.x, centre.y + radius * corner.y};
  }
  return "<polygon" + PointList(corners) + "/>\n";
}

}  // namespace

bool Rectangle::Contains(Point point) const {
  // As fine as the two decimals that Number() keeps, so a point that rounding puts just outside an
  // edge still counts as inside.
  constexpr double kRounding = 0.01;
  return point.x >= left - kRounding && point.x <= right + kRounding &&
         point.y >= top - kRounding && point.y <= bottom + kRounding;
}

double TextWidth(std::string_view text, double font_size) {
  double ems = 0;
  for (const unsigned char byte : text) {
    // Continuation bytes are skipped, so a longer UTF-8 character counts once, as 0.6. "Ab c" is
    // 0.72 + 0.6 + 0.32 + 0.6 = 2.24 ems, or 22.4 at size 10.
    if ((byte & 0xC0) == 0x80) continue;
    ems += byte >= 'A' && byte <= 'Z' ? 0.72 : byte == ' ' || byte == '.' ? 0.32 : 0.6;
  }
  return ems * font_size;
}

void Canvas::DrawLine(std::span<const Point> points, const Stroke& stroke) {
  if (points.size() < 2) return;
  // The default fill writes "none"; SVG would otherwise fill the area under the line.
  body_ += "<polyline" + Attributes({}, stroke) + PointList(points) + "/>\n";
}

void Canvas::DrawLine(Point from, Point to, const Stroke& stroke) {
  DrawLine(std::array{from, to}, stroke);
}

void Canvas::DrawRectangle(const Rectangle& area, const Fill& fill, const Stroke& stroke) {
  body_ += "<rect" + Attribute("x", area.left) + Attribute("y", area.top) +
           Attribute("width", area.width()) + Attribute("height", area.height()) +
           Attributes(fill, stroke) + "/>\n";
}

void Canvas::DrawSymbols(std::span<const Symbol> symbols, Marker marker, const Fill& fill,
                         const Stroke& stroke) {
  if (symbols.empty()) return;
  // The group states the style once, and the shapes inside inherit it.
  body_ += "<g" + Attributes(fill, stroke) + ">\n";
  for (const Symbol& symbol : symbols) body_ += Shape(symbol, marker);
  body_ += "</g>\n";
}

void Canvas::DrawText(Point at, std::string_view text, Font font, double room) {
  if (text.empty()) return;
  constexpr double kBoldWidening = 1.06;
  const double width = TextWidth(text, font.size) * (font.bold ? kBoldWidening : 1);
  // The estimate grows in step with the size, so one scaling is enough: 200 wide in a room of 150
  // takes size 13 to 9.75.
  if (width > room) font.size *= room / width;

  body_ += "<text" + Attribute("x", at.x) + Attribute("y", at.y) +
           Attribute("font-size", font.size) + Attribute("fill", font.colour);
  if (font.anchor != Anchor::Start) {
    body_ += Attribute("text-anchor", font.anchor == Anchor::Middle ? "middle" : "end");
  }
  if (font.bold) body_ += Attribute("font-weight", "bold");
  if (font.angle != 0) {
    // The centre is given because SVG would otherwise turn the text about the origin.
    body_ += Attribute("transform", "rotate(" + Number(font.angle) + ' ' + Number(at.x) + ' ' +
                                        Number(at.y) + ')');
  }
  body_ += '>' + Escaped(text) + "</text>\n";
}

std::string Canvas::Document(double width, double height, std::string_view title) const {
  const std::string size = Attribute("width", width) + Attribute("height", height);
  // The paper comes before `body_`, or it would cover the drawing.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg" +
         Attribute("xmlns", "http://www.w3.org/2000/svg") + size +
         Attribute("viewBox", "0 0 " + Number(width) + ' ' + Number(height)) +
         Attribute("font-family", "Helvetica, Arial, sans-serif") +
         Attribute("stroke-linejoin", "round") + ">\n<title>" + Escaped(title) + "</title>\n<rect" +
         size + Attribute("fill", kPaper) + "/>\n" + body_ + "</svg>\n";
}

}  // namespace rorode::plot
