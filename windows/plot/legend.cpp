/*
 * Lays out the names of a plot's series with their keys, and draws them below the plot or inside
 * its frame. Legend settles its columns when it is built, so width(), height() and Draw() agree.
 * The two functions at the end divide the positions between them: one acts on Automatic alone, the
 * other on the corners, so calling both draws one legend at most.
 */
#include "plot/legend.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "plot/series_painter.h"

namespace rorode::plot {
namespace {

constexpr double kFontSize = 13;
constexpr double kRowHeight = 20;
constexpr double kKeyWidth = 30;
constexpr double kPadding = 8;

// The named series in rows and columns, under the legend's title.
class Legend {
 public:
  Legend(const PlotDescription& plot, double room) : plot_(plot) {
    std::vector<double> widths;
    for (size_t place = 0; place < plot.series.size(); ++place) {
      const std::string& name = plot.series[place].name;
      if (name.empty()) continue;
      listed_.push_back(place);
      // Key, name and 28 of space: 8 between key and name, then 20 up to the next key.
      widths.push_back(kKeyWidth + TextWidth(name, kFontSize) + 3.5 * kPadding);
    }
    // The defaults, one column and an edge at 0, keep width() and height() valid here.
    if (listed_.empty()) return;
    const bool fits_one_row = std::reduce(widths.begin(), widths.end()) <= room;
    // The widest entry decides: 100, 120 and 90 do not fit in a room of 250, so 250 / 120 gives 2
    // columns.
    columns_ = fits_one_row ? widths.size() : static_cast<size_t>(room / std::ranges::max(widths));
    columns_ = std::max<size_t>(columns_, 1);
    edges_.resize(columns_ + 1);
    for (size_t i = 0; i < widths.size(); ++i) {
      edges_[i % columns_ + 1] = std::max(edges_[i % columns_ + 1], widths[i]);
    }
    // Turns widths into left edges: columns of 100 and 120 give 0, 100 and 220, the last being the
    // width of all.
    std::partial_sum(edges_.begin(), edges_.end(), edges_.begin());
  }

  // A single name needs no legend unless there is a title.
  bool is_shown() const { return listed_.size() > 1 || has_title(); }
  double width() const {
    return std::max(edges_.back(), TextWidth(plot_.legend.title, kFontSize) + 3 * kPadding);
  }
  double height() const {
    // Rounds the rows up and adds one for a title: 3 entries in 2 columns take 2 + 1 rows, so 68
    // in height.
    return kRowHeight * ((listed_.size() + columns_ - 1) / columns_ + has_title()) + kPadding;
  }

  void Draw(Canvas& canvas, Point corner) const {
    const Rectangle area{corner.x, corner.y, corner.x + width(), corner.y + height()};
    canvas.DrawRectangle(area, {kPaper, 0.85}, plot_.legend.border ? Stroke{kInk, 0.8} : Stroke());
    const double first_row = area.top + (kPadding + kRowHeight) / 2;
    canvas.DrawText({area.centre().x, first_row + kFontSize / 3}, plot_.legend.title,
                    {.size = kFontSize, .anchor = Anchor::Middle, .bold = true});
    for (size_t i = 0; i < listed_.size(); ++i) {
      const PlotSeries& series = plot_.series[listed_[i]];
      const double x = area.left + kPadding + edges_[i % columns_];
      const double y = first_row + kRowHeight * (i / columns_ + has_title());
      // The key gets the series' place in the plot, as DrawSeries() does, and not its place in the
      // list, which leaves out unnamed series.
      DrawKey(canvas, {x, y - 5, x + kKeyWidth, y + 5}, series, listed_[i],
              plot_.legend.dots ? SeriesStyle::Points : series.style);
      canvas.DrawText({x + kKeyWidth + kPadding, y + kFontSize / 3}, series.name, {kFontSize});
    }
  }

 private:
  bool has_title() const { return !plot_.legend.title.empty(); }

  const PlotDescription& plot_;
  std::vector<size_t> listed_;
  std::vector<double> edges_{0};  // of the columns
  size_t columns_ = 1;
};

}  // namespace

double DrawLegendBelow(Canvas& canvas, const PlotDescription& plot, double left, double right,
                       double top) {
  const Legend legend(plot, right - left);
  if (!legend.is_shown() || plot.legend.position != LegendPosition::Automatic) return 0;
  legend.Draw(canvas, {(left + right - legend.width()) / 2, top});
  return legend.height();
}

void DrawLegendInside(Canvas& canvas, const PlotDescription& plot, const Rectangle& frame) {
  using enum LegendPosition;
  const LegendPosition corner = plot.legend.position;
  // A room of 0 forces a single column.
  const Legend legend(plot, 0);
  if (!legend.is_shown() || corner == Automatic) return;
  const bool left = corner == UpperLeft || corner == LowerLeft;
  const bool upper = corner == UpperLeft || corner == UpperRight;
  legend.Draw(canvas, {left ? frame.left + kPadding : frame.right - kPadding - legend.width(),
                       upper ? frame.top + kPadding : frame.bottom - kPadding - legend.height()});
}

}  // namespace rorode::plot
