/*
 * Runs plotting commands in a session and checks the plot descriptions they append to its plots,
 * without drawing anything. Most expected figures follow from the 200 observations of
 * DescribedSession, so a change to its formulas changes them too. Where one session runs several
 * commands, the newest plot is the last.
 */
#include "described_session.h"

namespace rorode {
namespace {

using testing::ElementsAre;

TEST(Plot, TakesTheTextsAndMarkingsOfItsCommand) {
  DescribedSession s;
  s.Run(
      "PLOT;Lhs=x;Rhs=y;Regress;Title=My plot;Vaxis=Output;Limits=0,9;Endpoints=-1,1;Bars=2;"
      "Spikes=0;Pen1=(Green,3)$");
  // Lhs is the horizontal variable here: Limits and Bars act on the y axis, Endpoints and Spikes
  // on the x axis.
  const PlotDescription& plot = s.plots.at(0);
  EXPECT_EQ(plot.title, "My plot");
  EXPECT_EQ(plot.y_axis.label, "Output");
  EXPECT_EQ(plot.y_axis.range->upper, 9);
  EXPECT_EQ(plot.x_axis.range->lower, -1);
  EXPECT_THAT(plot.y_axis.marks, ElementsAre(2));
  EXPECT_THAT(plot.x_axis.marks, ElementsAre(0));
  EXPECT_EQ(plot.series.at(0).pen, (PlotPen{PlotColour::Green, 3}));
  const PlotSeries& line = plot.series.at(1);
  // Series 0 holds the points and series 1 the fitted line of Y on X.
  EXPECT_NEAR(line.y[1], 3.023469361 + 0.935896775 * line.x[1], 1e-7);
}

// The commands of series and PPLOT take the texts of their plots as typed, as PLOT does.
TEST(Plot, SeriesCommandsKeepTheirTextsAsTyped) {
  for (const char* command :
       {"IDENTIFY;Rhs=a;Pds=3", "SPECTRAL;Rhs=a", "ARMAX;Lhs=a;Model=1,0,1;Plot", "PPLOT;Rhs=a"}) {
    DescribedSession s;
    s.Run(std::string(command) + ";Title=Growth of a$");
    // The count must hold before the plot is indexed, so this stops the test on failure.
    ASSERT_EQ(s.plots.size(), 1) << command;
    EXPECT_EQ(s.plots[0].title, "Growth of a") << command;
  }
}

TEST(Plot, OverTimeUsesDatesAndLeavesGaps) {
  DescribedSession s;
  s.Run("DATES;1990.3$\nPLOT;Rhs=m$\nPLOT;Rhs=m;Quietly$");
  ASSERT_EQ(s.plots.size(), 1);
  const PlotSeries& series = s.plots[0].series.at(0);
  // 1990.3 is the third quarter, drawn at 1990.5; five quarters later is 1991.75.
  EXPECT_EQ(series.x[5], 1991.75);
  // M lacks its first five values, which stay in the series as NaN so that the line breaks there.
  EXPECT_TRUE(std::isnan(series.y[4]));
}

TEST(Plot, BoxesFollowTukey) {
  Session s;
  s.SetVariable("X", {1, 2, 3, 4, 5, 6, 7, 8, 30});
  s.Run("BOXPLOT;Rhs=x$");
  const BoxAndWhiskers& box = s.plots.at(0).boxes.at(0);
  // The quartiles 3 and 7 put the upper fence at 7 + 1.5 * 4 = 13, so the whisker stops at 8 and
  // 30 is an outlier.
  EXPECT_THAT((Vector{box.lower_whisker, box.lower_quartile, box.median, box.upper_quartile,
                      box.upper_whisker}),
              ElementsAre(1, 3, 5, 7, 8));
  EXPECT_THAT(box.outliers, ElementsAre(30));
}

TEST(Histogram, CountsInTheBinsThatAreAskedFor) {
  // Unequal bins show densities: 89 of 200 values in a bin of width 2 give 89 / 400. The last bin
  // includes its upper end, so .3 and .4 share one.
  const std::pair<std::string, Vector> cases[] = {{"Rhs=y", {3, 4, 6, 40, 49, 45, 34, 14, 4, 1}},
                                                  {"Rhs=g", {66, 67, 67}},
                                                  {"Rhs=g10", {66, 67, 67}},
                                                  {"Rhs=c", {200}},
                                                  {"Rhs=y;Width=2", {7, 46, 94, 48, 5}},
                                                  {"Rhs=y;Int=2;Limits=0,4", {46, 94}},
                                                  {"Rhs=y;Limits=0,1,3", {6.0 / 200, 89.0 / 400}},
                                                  {"Rhs=k;Prob", {0.505, 0.495}},
                                                  {"Rhs=w;Count=w", {50, 100, 150, 200}},
                                                  {"Rhs=tenths;Width=.1", {1, 1, 2}}};
  DescribedSession s;
  // 3 x 0.1 x 10 is whole but for rounding.
  s.Run("MATRIX;tenths=[.1,.2,.3,.4]$\nCREATE;g10=g*0.1*10$");
  for (const auto& [options, heights] : cases) {
    s.Run("HISTOGRAM;" + options + "$");
    EXPECT_THAT(s.plots.back().series.at(0).y, Near(heights)) << options;
  }
  s.Run("HISTOGRAM;Rhs=y;Bin=.25$");
  const PlotSeries& bars = s.plots.back().series.at(0);
  // Bin=.25 makes bars of equal probability; sizes holds their widths, so height times width is
  // 0.25.
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(bars.y.at(k) * bars.sizes.at(k), 0.25, 1e-12);
}

TEST(Histogram, CurvesHaveTheAreaOfTheBars) {
  DescribedSession s;
  s.Run("HISTOGRAM;Rhs=y;Int=10;Limits=-7,13;Normal;Kernel$");
  for (const size_t curve : {1, 2}) {
    double area = 0;
    for (const double height : s.plots.at(0).series.at(curve).y) area += 0.1 * height;
    // Ten bins over 20 units are 2 wide, so bars of 200 counts cover 400. The limits lie far
    // enough out to lose almost nothing of the tails.
    EXPECT_NEAR(area, 2 * 200, 1e-3);
  }
}

}  // namespace
}  // namespace rorode
