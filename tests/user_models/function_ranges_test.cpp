/*
 * Runs SOLVE, FINT, FPLOT and CPLOT commands as text and checks the roots, integrals, curves and
 * contours they give over a range of one or two parameters. Each test opens its own Session,
 * passes it command strings through Run or Errors, then reads the results back from the printed
 * output, the named scalars and variables, or the list of plots. Plots pile up in a session from
 * one command to the next, so a test has to index the newest one or clear the list first.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "common/plot_description.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

TEST(FunctionRanges, SolveFindsRootsByNewtonAndOnTheGrid) {
  Session session;
  session.Run("SOLVE;Fcn=x^2-2;Labels=x;Start=1;Vary(x);Limits=-3,3;Pts=31$");
  // Newton's method from Start=1 goes 1, 1.5, 1.416667, 1.414216, 1.414214, so the fifth row shows
  // the root with a function value that rounds to zero.
  EXPECT_THAT(session.output(), HasSubstr("    5    1.414214    0.000000      0.000000"));
  EXPECT_THAT(session.output(), HasSubstr("Found  2 roots in the range X       =   -3.0000 to"));
  // The 31 points lie 0.2 apart, and x^2-2 changes sign between -1.6 (0.56) and -1.4 (-0.04). The
  // expected root matches one Newton step from the midpoint: -1.5 + 0.25/3 = -1.41667, where the
  // function is still 0.00694444.
  EXPECT_THAT(session.output(),
              HasSubstr("  -1.60000     -1.40000       -1.41667       0.00694444"));
  EXPECT_TRUE(session.plots.empty());
  // Roots that fall on grid points are found too, and ;Plot draws them.
  session.Run("SOLVE;Fcn=(x-1)*(x-2);Labels=x;Start=1;Plot(x);Limits=0,3;Pts=31$");
  EXPECT_THAT(session.output(), HasSubstr("Starting value is a root of the function."));
  // With steps of 0.1 the root 2 is itself a grid point, so both ends of its interval equal the
  // root.
  EXPECT_THAT(session.output(),
              HasSubstr("   2.00000      2.00000        2.00000       0.00000000"));
  ASSERT_EQ(session.plots.size(), 1);
  EXPECT_THAT(session.plots[0].x_axis.marks, ElementsAre(1.0, 2.0));
}

TEST(FunctionRanges, IntegratesOnAGridAndByQuadrature) {
  Session session;
  const std::pair<std::string, double> cases[] = {
      {"FINT;Fcn=Exp(-x*x/2);Labels=x;Start=0;Plot(x);Limits=-9,9;Pts=1801$",
       std::sqrt(2 * std::numbers::pi)},
      {"FINT;Fcn=x;Labels=x;Start=0;Plot(x);Limits=0,1;Pts=11$", 0.5},
      {"FINT;Fn1=Exp(-x);Labels=x;Start=0;Plot(x);GL2$", 1.0},
      {"FINT;Fcn=x*x;Labels=x;Start=0;Plot(x);HR1$", std::sqrt(std::numbers::pi) / 2},
  };
  // The expected values fix what is integrated. Exp(-x) with GL2 must give 1, its own integral
  // from 0 to infinity, so the function is taken whole; x*x with HR1 must give sqrt(pi)/2, the
  // integral of x^2*Exp(-x^2), so there the weight is supplied.
  for (const auto& [command, value] : cases) {
    session.Run(command);
    EXPECT_NEAR(session.Scalar("INTEGRAL"), value, 1e-9) << command;
  }
  session.Run("FINT;Fcn=x*x;Labels=x;Start=0;Plot(x);Pts=20000;Sim$");
  // The mean of x^2 over standard normal draws is 1. Its standard error with 10000 draws is
  // sqrt(2)/100, about 0.014, hence the wide tolerance. The command asks for 20000 points, yet
  // 10000 draws are reported.
  EXPECT_NEAR(session.Scalar("INTEGRAL"), 1.0, 0.05);
  EXPECT_THAT(session.output(), HasSubstr("Monte Carlo integral with10000 draws"));
}

TEST(FunctionRanges, PlotsTheFunctionOverItsRange) {
  Session session;
  session.Run(
      "SAMPLE;1-4$\nCREATE;w=Trn(1,1)$\nFPLOT;Fcn=a*w;Labels=a;Start=1;Plot(a);Limits=-1,2;Pts="
      "13$");
  ASSERT_EQ(session.plots.size(), 1);
  const PlotSeries& series = session.plots[0].series[0];
  // The step is 3/12 = 0.25, which binary floating point holds exactly, so both ends can be
  // compared without a tolerance.
  EXPECT_EQ(series.x.front(), -1);
  EXPECT_EQ(series.x.back(), 2);
  EXPECT_DOUBLE_EQ(series.y.back(), 2 * (1 + 2 + 3 + 4));  // summed over the sample
  EXPECT_EQ(session.plots[0].y_axis.label, "Function");
  // The grid's points and values are kept in the first rows.
  session.Run(
      "FPLOT;Fcn=a*w;Labels=a;Start=1;Plot(a);Limits=-1,2;Pts=13;Keep=point;Res=value$\n"
      "SAMPLE;1-13$");
  ASSERT_EQ(session.plots.size(), 2);
  // FPLOT ran while the sample was rows 1-4, which keeps the sum over w at 10*a; the sample is
  // widened to 13 rows afterwards so that it covers the kept points.
  EXPECT_THAT(session.Variable("POINT"), ElementsAreArray(session.plots[1].series[0].x));
  EXPECT_THAT(session.Variable("VALUE"), ElementsAreArray(session.plots[1].series[0].y));
}

// ;List lists the grid; ;Endpoints= sets the ends of the axis only if they hold the whole range.
TEST(FunctionRanges, ListsTheGridAndTakesTheEndsOfTheAxis) {
  Session session;
  session.Run("FPLOT;Fcn=a*a;Labels=a;Start=1;Plot(a);Limits=-1,2;Pts=13;List;Endpoints=-2,3$");
  EXPECT_THAT(session.output(), HasSubstr("  Point      A               FUNCTION\n"
                                          "      1   -1.000000        1.000000\n"));
  EXPECT_THAT(session.output(), HasSubstr("     13    2.000000        4.000000\n"));
  ASSERT_EQ(session.plots.size(), 1);
  ASSERT_TRUE(session.plots[0].x_axis.range);
  EXPECT_EQ(session.plots[0].x_axis.range->lower, -2);
  EXPECT_EQ(session.plots[0].x_axis.range->upper, 3);
  session.Run("FPLOT;Fcn=a*a;Labels=a;Start=1;Plot(a);Limits=-1,2;Pts=13;Endpoints=0,3$");
  ASSERT_EQ(session.plots.size(), 2);
  // The lower end 0 would cut off the part of the curve from -1 to 0, so the axis gets no range.
  EXPECT_FALSE(session.plots[1].x_axis.range);
  EXPECT_THAT(session.output(), testing::Not(HasSubstr("     14 ")));
}

// Along the edges of the grid's cells these functions are linear, so every point of a contour lies
// on its level exactly; a*b has a saddle.
TEST(FunctionRanges, DrawsTheContoursOfAFunctionOfTwoParameters) {
  Session session;
  const std::pair<std::string, std::function<double(double, double)>> cases[] = {
      {"a+2*b", [](double a, double b) { return a + 2 * b; }},
      {"a*b", [](double a, double b) { return a * b; }},
  };
  for (const auto& [text, f] : cases) {
    // Without this the second case would find two plots and fail the size check below.
    session.plots.clear();
    session.Run("CPLOT;Fcn=" + text + ";Labels=a,b;Start=0,0;Plot(a,b);Limits=-1,2,-3,1;Pts=21$");
    ASSERT_EQ(session.plots.size(), 1) << text;
    const PlotDescription& plot = session.plots[0];
    EXPECT_EQ(plot.x_axis.label, "A");
    EXPECT_EQ(plot.y_axis.label, "B");
    EXPECT_EQ(plot.series.size(), 10) << text;
    for (const PlotSeries& series : plot.series) {
      // The level is taken from the first finite point of the series and the rest are held to it,
      // so the test needs no knowledge of which levels CPLOT picks.
      std::optional<double> level;
      for (size_t i = 0; i < series.x.size(); ++i) {
        if (!std::isfinite(series.x[i])) continue;
        const double value = f(series.x[i], series.y[i]);
        if (!level) level = value;
        EXPECT_NEAR(value, *level, 1e-9) << text;
      }
      // A series without a single finite point would pass the loop unchecked; this makes it fail.
      EXPECT_TRUE(level) << text;
    }
  }
}

TEST(FunctionRanges, RefusesAnIncompleteRange) {
  Session session;
  const std::pair<std::string, int> cases[] = {
      {"FPLOT;Fcn=x^2;Labels=x;Start=1;Limits=0,3;Pts=31$", 367},
      {"FPLOT;Fcn=x^2;Labels=x;Start=1;Plot(y);Limits=0,3;Pts=31$", 576},
      {"FPLOT;Fcn=x^2;Labels=x;Start=1;Plot(x);Limits=0,3;Pts=10$", 364},
      {"FPLOT;Fcn=x^2;Labels=x;Start=1;Plot(x);Pts=31$", 365},
      {"SOLVE;Fcn=x^2;Labels=x;Start=1;Vary(x);Limits=2,3;Pts=31$", 366},
      {"CPLOT;Fcn=x*y;Labels=x,y;Start=1,1;Plot(x);Limits=0,3,0,3;Pts=11$", 576},
      {"CPLOT;Fcn=x*y;Labels=x,y;Start=1,1;Plot(x,y);Limits=0,3;Pts=11$", 365},
      {"CPLOT;Fcn=x*y;Labels=x,y;Start=1,5;Plot(x,y);Limits=0,3,0,3;Pts=11$", 366},
  };
  for (const auto& [command, number] : cases) {
    // ElementsAre with one number also demands that nothing else is reported. For 366 the start
    // lies outside the limits: 1 against 2 to 3, or 5 against 0 to 3 for y.
    EXPECT_THAT(session.Errors(command), ElementsAre(number)) << command;
  }
  // A function that cannot be computed at the start or at a point of the range says so.
  const char* not_computable[] = {
      "FINT;Fcn=Log(x-2);Labels=x;Start=1;Plot(x);Limits=0,3;Pts=31$",
      "FINT;Fcn=Sqr(x);Labels=x;Start=1;Plot(x);Limits=0,3;Pts=31$",
      "FPLOT;Fcn=Log(2-x);Labels=x;Start=1;Plot(x);Limits=0,3;Pts=11$",
      "SOLVE;Fcn=Log(x)-1;Labels=x;Start=1;Vary(x);Limits=0,3;Pts=31$",
      "CPLOT;Fcn=Log(x*y);Labels=x,y;Start=1,1;Plot(x,y);Limits=0,3,0,3;Pts=11$",
  };
  // Log(x-2) already fails at the start, 1. Log(2-x) is fine there and fails further along the
  // grid, at 2.1, the first point past 2.
  for (const char* command : not_computable) {
    EXPECT_THAT(session.Run(command), HasSubstr("137: Iterations: function not computable"))
        << command;
    EXPECT_EQ(session.Scalar("EXITCODE"), 4) << command;
  }
}

}  // namespace
}  // namespace rorode
