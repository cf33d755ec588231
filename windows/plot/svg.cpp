/*
 * Lays out a plot from the top down: title, subtitle, chart or panels, legend, footnote and
 * source. Page keeps the height reached so far in `bottom_`; what is added starts there and moves
 * it on, so the order of calls in Render is the order on the page. Document must come last, as it
 * takes the height of the picture from `bottom_`.
 */
#include "plot/svg.h"

#include <algorithm>
#include <vector>

#include "plot/chart.h"
#include "plot/legend.h"

namespace rorode::plot {
namespace {

constexpr double kBorder = 14;
constexpr double kUsualWidth = 720;
constexpr double kChartHeight = 420;
constexpr double kNarrowestPanel = 190;
constexpr std::string_view kNoteColour = "#555555";

// Is filled from the top down, and grows to hold what is put on it.
class Page {
 public:
  explicit Page(double width) : right_(kBorder + width) {}

  void AddText(std::string_view text, const Font& font) {
    if (text.empty()) return;
    const double x = font.anchor == Anchor::Middle ? (kBorder + right_) / 2 : kBorder;
    canvas_.DrawText({x, bottom_ + font.size}, text, font, right_ - kBorder);
    bottom_ += 1.45 * font.size;
  }

  void AddChart(const PlotDescription& plot) {
    const Chart chart(plot, {kBorder, bottom_, right_, bottom_ + kChartHeight});
    chart.Draw(canvas_, chart.margins());
    bottom_ += kChartHeight;
    AddLegend(plot);
  }

  // A panel without data leaves its place empty.
  void AddPanels(const std::vector<PlotDescription>& panels, size_t columns) {
    const size_t rows = (panels.size() + columns - 1) / columns;
    const double width = (right_ - kBorder) / columns;
    // Two columns on a page 720 wide make panels 360 wide, and three rows of them are 250 high
    // each. A single row gets the whole 420.
    const double height = std::max(kChartHeight / rows, std::min(0.9 * width, 250.0));
    std::vector<Chart> charts;
    Margins shared;
    // This loop draws nothing: the shared margins, which line up the frames, are not known until
    // the last chart is made.
    for (size_t i = 0; i < panels.size(); ++i) {
      if (panels[i].series.empty() && panels[i].boxes.empty()) continue;
      const Point corner{kBorder + width * (i % columns), bottom_ + height * (i / columns)};
      const Rectangle cell{corner.x, corner.y, corner.x + width, corner.y + height};
      const Margins own = charts.emplace_back(panels[i], cell, panels[i].title).margins();
      shared = {std::max(shared.left, own.left), std::max(shared.top, own.top), own.right,
                std::max(shared.bottom, own.bottom)};
    }
    for (const Chart& chart : charts) chart.Draw(canvas_, shared);
    bottom_ += height * rows;
    // The legend of the first panel stands for the whole grid, so `panels` must not be empty.
    AddLegend(panels.front());
  }

  std::string Document(std::string_view title) const {
    return canvas_.Document(right_ + kBorder, std::ceil(bottom_ + kBorder / 2), title);
  }

 private:
  void AddLegend(const PlotDescription& plot) {
    bottom_ += DrawLegendBelow(canvas_, plot, kBorder, right_, bottom_);
  }

  Canvas canvas_;
  double right_;
  double bottom_ = kBorder;
};

std::string Render(const PlotDescription& plot) {
  // At least 1, or a `panel_columns` of zero would make AddPanels divide by zero.
  const size_t columns = std::max<size_t>(std::min(plot.panel_columns, plot.panels.size()), 1);
  Page page(std::max(kUsualWidth, kNarrowestPanel * columns));
  page.AddText(plot.title, {.size = 17, .anchor = Anchor::Middle, .bold = true});
  page.AddText(plot.subtitle, {.size = 13, .anchor = Anchor::Middle, .colour = kNoteColour});
  plot.panels.empty() ? page.AddChart(plot) : page.AddPanels(plot.panels, columns);
  const Font note{.size = 11, .colour = kNoteColour};
  page.AddText(plot.footnote, note);
  // Tested here, as the prefix would make an empty source look like text to AddText.
  if (!plot.source.empty()) page.AddText("Source: " + plot.source, note);
  return page.Document(plot.title);
}

}  // namespace
}  // namespace rorode::plot

// Before `::` the parameter `plot` is passed over and the namespace is found.
std::string rorode::RenderSvg(const PlotDescription& plot) { return plot::Render(plot); }
