/*
 * Turns pen definitions such as PEN2=(RED,3,DASH) into changes to a set of plot pens. ReadPlotPens
 * hands the text to ParsePlotPens, which passes what follows each equals sign to ParsePlotPen. A
 * bad item makes the whole text fail as nullopt, which ReadPlotPens reports through the engine.
 */
#include "common/options/plot_pens.h"

#include "common/messages.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

constexpr int kMaxPenWidth = 20;

std::optional<PenPattern> ParsePattern(std::string_view name) {
  if (name == "SOLID") return PenPattern::Solid;
  if (name == "DASH") return PenPattern::Dash;
  if (name == "DOT") return PenPattern::Dot;
  if (name == "DASHDOT") return PenPattern::DashDot;
  return std::nullopt;
}

}  // namespace

std::optional<PlotColour> ParsePlotColour(std::string_view name) {
  const std::string capitals = UpperCaseText(name);
  // Must precede the lookup by initial, where the B would give index 2.
  if (capitals == "BLACK") return PlotColour::Black;
  constexpr std::string_view kInitials = "RGBYOPD";
  // The position becomes the enumerator's value, so the letters must keep PlotColour's order:
  // "green" gives G, 1. An empty name looks up a blank, which is not found.
  const size_t place = kInitials.find(capitals.empty() ? ' ' : capitals.front());
  if (place == std::string_view::npos) return std::nullopt;
  return static_cast<PlotColour>(place);
}

std::optional<PlotPen> ParsePlotPen(std::string_view definition) {
  if (definition.starts_with('(') && definition.ends_with(')')) {
    definition = definition.substr(1, definition.size() - 2);
  }
  // Starts afresh, so items left out take PlotPen's defaults, not the pen's earlier settings.
  PlotPen pen;
  // Patterns are tried before colours, because DASH and DOT would also match the colour initial D.
  // A later item of the same kind wins.
  for (const std::string_view item : Split(definition, ',')) {
    if (const auto width = ParseDigitString(item)) {
      if (*width < 1 || *width > kMaxPenWidth) return std::nullopt;
      pen.width = width;
    } else if (const auto pattern = ParsePattern(item)) {
      pen.pattern = pattern;
    } else if (const auto colour = ParsePlotColour(item)) {
      pen.colour = colour;
    } else {
      return std::nullopt;
    }
  }
  return pen;
}

std::optional<PlotPens> ParsePlotPens(std::string_view definitions, PlotPens pens) {
  constexpr std::string_view kKey = "PEN";
  for (const std::string_view definition : SplitSpecifications(definitions)) {
    const std::string_view name = Before(definition, '=');
    if (!name.starts_with(kKey)) return std::nullopt;
    const auto number = ParseDigitString(name.substr(kKey.size()));
    const auto pen = ParsePlotPen(After(definition, '='));
    if (!pen || !number || *number < 1 || *number > int{PlotPens::kCount}) return std::nullopt;
    // Pens are numbered from 1, so PEN2 replaces element 1 of this function's own copy.
    pens.pens[*number - 1] = *pen;
  }
  return pens;
}

PlotPens ReadPlotPens(Engine& engine, std::string_view definitions, PlotPens pens) {
  const std::optional<PlotPens> changed = ParsePlotPens(definitions, pens);
  if (!changed)
    Fail(engine, Message::SetupConflict, "Check PEN setup. Expected PENn=(colour,width,pattern).");
  return *changed;
}

}  // namespace rorode
