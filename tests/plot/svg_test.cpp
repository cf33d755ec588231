/*
 * Checks the axis labels made from round ticks and the SVG text that RenderSvg returns for a plot
 * description. The SVG tests look for fragments, count them or measure the text, so they do not
 * fix the whole layout. Each test builds its own input.
 */
#include "plot/svg.h"

#include <gmock/gmock.h>

#include <cmath>

#include "plot/scale.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

std::vector<std::string> Labels(PlotRange range) {
  std::vector<std::string> labels;
  // The 4 is not a ceiling on the labels: 1957 to 2003 gets five, in steps of 10.
  for (const PlotTick& tick : plot::RoundTicks(range, 4)) labels.push_back(tick.label);
  return labels;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PlotScale, TicksAreRoundAndDistinct) {
  EXPECT_THAT(Labels({1957, 2003}), ElementsAre("1960", "1970", "1980", "1990", "2000"));
  EXPECT_THAT(Labels({-0.1, 0.3}), ElementsAre("\u22120.1", "0.0", "0.1", "0.2", "0.3"));
  // The mantissas of one axis keep the same decimals.
  EXPECT_THAT(Labels({0, 1.6e9}), ElementsAre("0", "5.0e+08", "1.0e+09", "1.5e+09"));
  EXPECT_THAT(Labels({-1.6e-7, 0}),
              ElementsAre("\u22121.5e-07", "\u22121.0e-07", "\u22125.0e-08", "0"));
  EXPECT_THAT(Labels({1000.001, 1000.004}),
              ElementsAre("1000.001", "1000.002", "1000.003", "1000.004"));
}

TEST(Svg, EscapesTextsAndKeepsTheirAccents) {
  const std::string svg = RenderSvg({.title = "a<b & \x01 caf\xc3\xa9 caf\xe9"});
  // The control character becomes a space, hence three in a row. The lone byte E9 is not valid
  // UTF-8 and comes out as the Latin-1 character 233.
  EXPECT_THAT(svg, HasSubstr(">a&#60;b &#38;   caf\xc3\xa9 caf&#233;</text>"));
}

TEST(Svg, LinesBreakAtGapsAndStopAtTheFrame) {
  const auto pieces = [](std::vector<double> y) {
    // Width 7 marks the strokes of this series, so counting it counts the pieces of its line.
    const PlotSeries series{.x = {1, 2, 3, 4, 5}, .y = std::move(y), .pen = {.width = 7}};
    return Count(RenderSvg({.y_axis = {.range = {{0, 10}}}, .series = {series}}),
                 "stroke-width=\"7\"");
  };
  EXPECT_EQ(pieces({1, 2, 3, 2, 1}), 1);
  EXPECT_EQ(pieces({1, 2, NAN, 2, 1}), 2);
  EXPECT_EQ(pieces({1, 2, 50, 2, 1}), 2);
  EXPECT_EQ(pieces({11, 12, 13, 12, 11}), 0);
}

TEST(Svg, AnyDataGiveFiniteCoordinates) {
  using enum SeriesStyle;
  // The span from -1e308 to 1e308 overflows a double, 1e-320 is subnormal, and doubles near 1e18
  // lie 128 apart.
  const std::vector<double> columns[] = {
      {}, {3}, {5, 5}, {NAN, INFINITY}, {-1e308, 1e308}, {0, 1e-320}, {1e18, 1e18 + 256}};
  for (const SeriesStyle style : {Line, Points, Steps, Stems, Bars}) {
    for (const std::vector<double>& values : columns) {
      const std::string svg = RenderSvg({.x_axis = {.range = {{2, 2}}},
                                         .series = {{"", values, values, style}},
                                         .diagonal = true});
      EXPECT_THAT(svg, Not(testing::ContainsRegex("nan|inf")));
    }
  }
}

TEST(Svg, ALongSeriesMakesASmallFile) {
  PlotSeries series;
  for (int t = 0; t < 200'000; ++t) {
    series.x.push_back(t);
    series.y.push_back(std::sin(t));
  }
  // This allows under 1.5 bytes a point, too few to write each one out.
  EXPECT_LT(RenderSvg({.series = {series}}).size(), 300'000);
}

}  // namespace
}  // namespace rorode
