// The figures are R's: acf, ar.burg, arima by CSS, and the other formulas written out.
#include "described_session.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using testing::HasSubstr;

TEST(Identify, CorrelogramAndSpectrum) {
  DescribedSession s;
  s.Run("IDENTIFY;Rhs=a;Pds=3$");
  EXPECT_THAT(s.Row("LASTACF", 2), Near({0.1663192424, 0.0344013169, 127.3330712, 129.4430945}));
  s.Run("IDENTIFY;Rhs=a;Pds=3;Alg=Burg$");
  EXPECT_THAT(s.NamedMatrix("LASTACF").column(1),
              Near({0.6922838657, -0.2266459082, 0.0341890667}));
  s.Run("SPECTRAL;Rhs=a;Truncate;Window=Parzen$");
  EXPECT_THAT(s.Row("SPECTRUM", 4), Near({0.04 * M_PI, 1.62852004}));
  EXPECT_THAT(s.Run("IDENTIFY;Rhs=m$"), HasSubstr("195 observations"));
}

// Each command names the variable that has no values; 421 is left for variables that have values
// but never in the same observation.
TEST(Describing, SaysThatAVariableHasNoValues) {
  const std::pair<const char*, int> cases[] = {
      {"IDENTIFY;Rhs=z$", 1130},          {"ALPHA;Rhs=x,z$", 1130},
      {"PLOT;Lhs=x;Rhs=z$", 1130},        {"PLOT;Rhs=z$", 1130},
      {"HISTOGRAM;Rhs=z$", 1130},         {"HISTOGRAM;Rhs=z;Str=g$", 1130},
      {"ARMAX;Lhs=z;Model=1,0,0$", 1130}, {"ARMAX;Lhs=a;Rhs=z;Model=1,0,0$", 1130},
      {"ALPHA;Rhs=early,late$", 421},     {"PLOT;Lhs=early;Rhs=late$", 421}};
  for (const auto& [command, error] : cases) {
    DescribedSession s;
    s.Run("CREATE;early=x;late=x;If(_Obsno>100)early=-999;If(_Obsno<=100)late=-999$");
    EXPECT_THAT(s.Errors(command), testing::ElementsAre(error)) << command;
    if (error == 1130) {
      EXPECT_THAT(s.output(), HasSubstr("Z has no valid observations.")) << command;
    }
    EXPECT_THAT(s.output(), testing::Not(HasSubstr("to plot"))) << command;
  }
}

TEST(Armax, EstimatesWithRegressors) {
  DescribedSession s;
  s.Run("ARMAX;Lhs=a;Rhs=one,x;Model=1,0,1;Res=res$");
  EXPECT_THAT(s.Estimates(), Near({0.029957, 0.526139, 0.484295, 0.490728}, 1e-5));
  // R takes the Hessian, of which G'G is the expectation.
  EXPECT_THAT(s.StandardErrors(), Near({0.1050, 0.0622, 0.0713, 0.0778}, 0.004));
  EXPECT_EQ(s.Variable("RES")[0], -999);
  EXPECT_NEAR(SumOfSquares(VectorView(s.Variable("RES")).subspan(1)), s.Scalar("SUMSQDEV"), 1e-9);
}

TEST(Armax, ForecastsTheLevelsOfAnIntegratedSeries) {
  DescribedSession s;
  const std::string output = s.Run("ARMAX;Lhs=lev;Model=1,1,1;Pds=8;Keep=f$\nSAMPLE;201-208$");
  EXPECT_THAT(s.Estimates(), Near({0.556905, 0.280699}, 1e-5));
  EXPECT_NEAR(s.Scalar("SSQRD"), 1.308407487, 1e-7);
  EXPECT_NEAR(s.Variable("F").front(), 3.145815, 1e-5);
  EXPECT_THAT(Squeezed(output), HasSubstr("208| 3.62463"));
  EXPECT_THAT(output, HasSubstr("7.89001"));
}

// Over-differenced white noise: the search runs into the boundary of invertible moving averages.
TEST(Armax, SaysThatTheMovingAverageIsExplosive) {
  DescribedSession s;
  EXPECT_THAT(s.Errors("ARMAX;Lhs=x;Model=1,1,1$"), testing::ElementsAre(411));
  EXPECT_THAT(s.output(), HasSubstr("Moving average terms are explosive."));
  EXPECT_THAT(s.output(), testing::Not(HasSubstr("Cannot compute function")));
}

// ARMAX and GARCH leave out the missing values at the start of a series, and say nothing of taking
// them as data; GARCH's least squares with Q = 0 takes them as data, and says so.
TEST(Series, LeaveOutTheMissingValuesAtTheStart) {
  const std::tuple<const char*, double, bool> cases[] = {
      {"ARMAX;Lhs=m;Rhs=one;Model=1,0,1$", 194, false},
      {"REGRESS;Lhs=m;Rhs=one,x;Model=GARCH(1,1)$", 195, false},
      {"REGRESS;Lhs=m;Rhs=one,x;Model=GARCH(1, 0)$", 200, true}};
  for (const auto& [command, rows, warned] : cases) {
    DescribedSession s;
    const std::string output = s.Run(command);
    EXPECT_EQ(s.Scalar("NREG"), rows) << command;
    EXPECT_EQ(output.find("used as data") != std::string::npos, warned) << command << output;
  }
}

// A sample that skips rows within a series is taken as it stands, with a warning, since the lags
// join the rows on either side of a gap. Rows left out before or after the series make no gap.
TEST(Series, WarnOfGapsThatTheLagsCross) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"REJECT;_Obsno=50$", "IDENTIFY;Rhs=a;Pds=3$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=50$", "SPECTRAL;Rhs=a$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=50$", "DSTAT;Rhs=a;Pds=2$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=50$", "DSTAT;Rhs=a;AR1$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=3$", "DSTAT;Rhs=m;AR1$", nullptr},
      {"SAMPLE;1-80,100-200$", "ARMAX;Lhs=a;Model=1,0,1$", "1 gap, between 80 and 100."},
      {"SAMPLE;1-80,91,100-200$", "REGRESS;Lhs=r;Rhs=one,x;Model=GARCH(1,1)$",
       "2 gaps, the first between 80 and 91."},
      {"REJECT;_Obsno<4|_Obsno>190$", "ARMAX;Lhs=a;Model=1,0,1$", nullptr},
      {"REJECT;_Obsno=3$", "IDENTIFY;Rhs=m$", nullptr},
      {"REJECT;_Obsno=3$", "ARMAX;Lhs=m;Rhs=one;Model=1,0,1$", nullptr},
      {"REJECT;_Obsno=3$", "REGRESS;Lhs=r;Rhs=one,x;Model=GARCH(1,0)$", nullptr},
      {"REJECT;_Obsno=50$", "REGRESS;Lhs=r;Rhs=one,x;AR1$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=50$", "REGRESS;Lhs=r;Rhs=one,x;Pds=2$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=50$", "2SLS;Lhs=r;Rhs=one,x;Inst=one,a;AR1$", "1 gap, between 49 and 51."},
      {"REJECT;_Obsno=50$", "REGRESS;Lhs=r;Rhs=one,x;Het$", nullptr}};
  for (const auto& [sample, command, gaps] : cases) {
    DescribedSession s;
    s.Run(sample);
    const std::string output = s.Run(command);
    if (gaps) {
      EXPECT_THAT(output, HasSubstr("Warning 1170: The sample of")) << sample << command;
      EXPECT_THAT(output, HasSubstr(gaps)) << sample << command;
    } else {
      EXPECT_THAT(output, testing::Not(HasSubstr("1170"))) << sample << command;
    }
  }
}

TEST(Garch, MaximizesTheLikelihoodAndKeepsItsTerms) {
  DescribedSession s;
  s.Run("REGRESS;Lhs=r;Rhs=one,x;Model=GARCH(1,1);Cvar=h;Res=u$");
  const Vector b = s.Estimates();
  EXPECT_THAT(b, Near({0.979562, 0.430336, 0.273765, 0.367346, 0.430777}, 2e-5));
  EXPECT_NEAR(Sum(s.Variable("LOGL_OBS")), -284.298579794, 1e-6);
  const Vector h = s.Variable("H");
  EXPECT_NEAR(h[9], b[2] + b[3] * h[8] + b[4] * std::pow(s.Variable("U")[8], 2), 1e-10);

  s.Run("REGRESS;Lhs=r;Rhs=one,x;Model=GARCH(1,1,1)$");
  EXPECT_THAT(s.Estimates(),
              Near({1.017762, 0.431195, -0.042667, 0.279182, 0.359945, 0.431846}, 2e-5));
  EXPECT_THAT(s.Run("REGRESS;Lhs=r;Rhs=one,x;Model=GARCH(1,0)$"), HasSubstr("Q=0 is fit by OLS."));
}

// With the ARCH term fixed at zero the information is that of the normal regression.
TEST(Garch, HasTheStandardErrorsOfAConstantVariance) {
  DescribedSession s;
  s.Run("REGRESS;Lhs=r;Rhs=one,x$");
  const double variance = s.Scalar("SUMSQDEV") / 200;
  Vector expected = std::sqrt(198.0 / 200) * s.StandardErrors();
  expected.insert(expected.end(), {variance * std::sqrt(2.0 / 200), 0});
  s.Run("REGRESS;Lhs=r;Rhs=one,x;Model=GARCH(0,1);Rst=b1,b2,a0,0$");
  EXPECT_THAT(s.StandardErrors(), Near(expected, 1e-6));
}

TEST(Cusum, UsesTheRecursiveResiduals) {
  DescribedSession s;
  const std::string output = Squeezed(s.Run("REGRESS;Lhs=a;Rhs=one,x;Cusum$"));
  EXPECT_THAT(output, HasSubstr("CUSUM| 0.909990"));
  EXPECT_THAT(output, HasSubstr("squares| 0.117139"));
  // A regressor that is zero at first costs its residual when it comes in.
  EXPECT_THAT(s.Run("CREATE;late=Trn(1,1)>100$\nREGRESS;Lhs=a;Rhs=one,late,x;Cusum$"),
              HasSubstr("197 recursive"));
}

TEST(Period, SetsTheSampleByDates) {
  DescribedSession s;
  s.Run("CREATE;t=Trn(1,1)$\nDATES;1990.3$\nPERIOD;1991.1-1991.2$");
  EXPECT_EQ(s.Variable("T"), (Vector{3, 4}));
  s.Run("DATES;1990.09$\nPERIOD;1990.10-1991.01$");
  EXPECT_EQ(s.Variable("T"), (Vector{2, 3, 4, 5}));
}

}  // namespace
}  // namespace rorode
