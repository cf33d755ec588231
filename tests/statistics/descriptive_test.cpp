// The figures are R's.
#include <sstream>

#include "described_session.h"
#include "statistics/described_data.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST(Dstat, LeavesOutMissingValuesAndCountsThem) {
  DescribedSession s;
  const std::string output = Squeezed(
      s.Run("DSTAT;Rhs=m,x,c,z;All;Conf;Quantiles$\nDSTAT;Rhs=y;AR1$\nDSTAT;Rhs=m,x,c,z$"));
  EXPECT_THAT(s.Row("LASTDSTA", 0),
              Near({2.979478646, 1.565039518, -1.578452802, 7.006281551, 195, 5}));
  EXPECT_THAT(s.Row("LASTDSTA", 2), ElementsAre(3, 0, 3, 3, 200, 0));
  EXPECT_THAT(s.Row("LASTDSTA", 3), ElementsAre(-999, -999, -999, -999, 0, 200));
  EXPECT_NEAR(s.NamedMatrix("LASTQNTL")(0, 0), -1.063508785, 1e-7);
  for (const char* row :
       {"M| -0.168293 3.107776", " 2.758437 3.200520", "Y| -0.149106", "Z| - - - - 0 200"}) {
    EXPECT_THAT(output, HasSubstr(row));
  }
  s.Run("DSTAT;Rhs=m,x,c;Output=3$");
  EXPECT_NEAR(s.NamedMatrix("LASTCOV")(0, 1), 0.945570462, 1e-7);
  EXPECT_THAT(s.Row("LASTCORR", 0), Near({1, 0.600955939, 0}));
}

// A variable without values leaves the matrices empty, and the rest of the command goes on.
TEST(Dstat, CorrelatesNothingWithoutCompleteObservations) {
  DescribedSession s;
  const std::string output = s.Run("CORRELATE;Rhs=x,z;Str=k$");
  EXPECT_THAT(output, HasSubstr("for all observations"));
  EXPECT_THAT(output, HasSubstr("No observation has all the variables"));
  EXPECT_THAT(s.Row("LASTDSTA", 0)[4], 200);
}

TEST(Dstat, KeepsItsDigitsFarFromZero) {
  Session s;
  s.SetVariable("X", {1e9 + 1, 1e9 + 2, 1e9 + 3});
  s.Run("DSTAT;Rhs=x$");
  EXPECT_DOUBLE_EQ(s.NamedMatrix("LASTDSTA")(0, 1), 1);
}

TEST(Dstat, UnscaledWeightsRepeatObservations) {
  DescribedSession s;
  s.Run("DSTAT;Rhs=y;Wts=w,N;Quantiles$");
  EXPECT_NEAR(s.NamedMatrix("LASTDSTA")(0, 0), 3.00383575, 1e-7);
  EXPECT_NEAR(s.NamedMatrix("LASTDSTA")(0, 1), 1.51695455, 1e-7);
  EXPECT_NEAR(s.NamedMatrix("LASTQNTL")(5, 0), 2.05009373, 1e-7);
  s.Run("DSTAT;Rhs=y;Wts=w$");
  EXPECT_NEAR(s.NamedMatrix("LASTDSTA")(0, 1), 1.5192397, 1e-7);
}

// A row without its weight is a row with every value missing: DSTAT counts it so, and describes
// the others as if it had been rejected.
TEST(Dstat, CountsARowWithoutWeightAmongTheMissing) {
  DescribedSession s;
  s.Run("CREATE;wm=w;far=x>1$\nCREATE;IF(far=1)wm=-999$\nCALC;nw=SUM(far)$");
  const double unweighted = s.Scalar("NW");
  s.Run("DSTAT;Rhs=y,m;Wts=wm$");
  const Vector y = s.Row("LASTDSTA", 0), m = s.Row("LASTDSTA", 1);
  EXPECT_EQ(y[4] + y[5], 200);
  EXPECT_EQ(y[5], unweighted);
  EXPECT_EQ(m[4] + m[5], 200);
  s.Run("REJECT;far=1$\nDSTAT;Rhs=y,m;Wts=w$");
  EXPECT_THAT(s.Row("LASTDSTA", 0), Near({y[0], y[1], y[2], y[3], y[4], 0}, 1e-12));
  EXPECT_THAT(s.Row("LASTDSTA", 1), Near({m[0], m[1], m[2], m[3], m[4], m[5] - unweighted}, 1e-12));
}

// Cases are the rows that have every variable; each mean is of all the values of its variable.
TEST(Tables, MeansCountTheRowsWithValues) {
  DescribedSession s;
  const std::string one = Squeezed(s.Run("MEAN;Rhs=m;Str=g$"));
  EXPECT_THAT(one, HasSubstr("All| 195"));
  EXPECT_THAT(one, Not(HasSubstr("Cases counts")));
  const std::string two = Squeezed(s.Run("MEAN;Rhs=y,m;Str=g$"));
  EXPECT_THAT(two, HasSubstr("All| 195 2.98194"));
  EXPECT_THAT(two, HasSubstr("Cases counts the rows with a value of every variable"));
  EXPECT_NEAR(s.NamedMatrix("LASTMEAN")(3, 0), 2.981942, 1e-6);
}

TEST(Tables, GroupsHaveTheirOwnMeans) {
  DescribedSession s;
  s.Run("MEAN;Rhs=y;Str=g$");
  EXPECT_THAT(s.NamedMatrix("LASTMEAN").column(0),
              Near({2.169850, 2.881456, 3.882398, 2.981942}, 1e-6));
  EXPECT_THAT(Squeezed(s.Run("DSTAT;Rhs=y;Str=g$")), HasSubstr("Y| 2.881456"));
  EXPECT_THAT(Squeezed(s.Run("TABLES;Rhs=y;Cluster=g$")), HasSubstr("3| 3.882398"));
  EXPECT_THAT(Squeezed(s.Run("TABLES;Rhs=m;Pds=50$")), HasSubstr(" 45 5\n 2|"));
  EXPECT_THAT(Squeezed(s.Run("FREQ;Rhs=g;Labels=Low,Mid$")), HasSubstr("Mid| 67 33.50 133 66.50"));
}

// The descriptive commands show a title as it was typed, as DSTAT does.
TEST(Tables, ShowTheTitleAsTyped) {
  for (const char* command : {"FREQ;Rhs=g", "TABLES;Rhs=y;Str=g", "TABLES;Rhs=k;Str=g;Category",
                              "MEAN;Rhs=y;Str=g", "CORR;Rhs=x,y", "QUANTILES;Rhs=x"}) {
    DescribedSession s;
    EXPECT_THAT(s.Run(command + std::string(";Title=Counts by group$")),
                HasSubstr("Counts by group"))
        << command;
  }
}

// Labels name the values present from the lowest up; a list of another length says so and names the
// values, since with a value absent the labels after it land on the next.
TEST(Tables, WarnWhenTheLabelsDoNotFitTheValues) {
  for (const char* command :
       {"FREQ;Rhs=g", "CROSSTAB;Lhs=g;Rhs=k", "MEAN;Rhs=y;Str=g", "TABLES;Rhs=k;Str=g;Category"}) {
    DescribedSession s;
    s.Run("REJECT;g=2$");
    const std::string uneven = s.Run(command + std::string(";Labels=Low,Mid,High$"));
    EXPECT_THAT(uneven,
                HasSubstr("3 labels for the 2 values of G (1 3), which take them in order."))
        << command;
    EXPECT_THAT(s.Errors(command + std::string(";Labels=Low,High$")), testing::IsEmpty());
    EXPECT_THAT(s.output(), Not(HasSubstr("labels for the"))) << command;
    EXPECT_THAT(Squeezed(s.output()),
                testing::AnyOf(HasSubstr("HIGH| 67"), HasSubstr("High| 36"), HasSubstr("High| 67")))
        << command;
  }
}

TEST(Crosstab, TestsVariablesAndMatricesAlike) {
  for (const char* table :
       {"CROSSTAB;Lhs=g;Rhs=k", "MATRIX;t=[31,35/34,33/0,0/36,31]$\nCROSSTAB;Lhs=t"}) {
    DescribedSession s;
    const std::string output = s.Run(table + std::string(";Exact;Store=R;Labels=North/No,Yes$"));
    EXPECT_THAT((Vector{s.Scalar("CSQRD"), s.Scalar("GSQRD"), s.Scalar("EXACT_P")}),
                Near({0.610544998, 0.610979906, 0.756508581}));
    EXPECT_THAT(s.Row("RTAB", 0), Near({31.0 / 66, 35.0 / 66}));
    EXPECT_THAT(Squeezed(output), HasSubstr("North| 31 35 66"));
    EXPECT_THAT(Squeezed(output), HasSubstr("Chi-squared [ 2]"));
    EXPECT_THAT(output, Not(HasSubstr("rounded")));
  }
}

// R's fisher.test of the rounded counts; a table of one row has no test at all.
TEST(Crosstab, SaysWhatTheExactTestTakes) {
  DescribedSession s;
  const std::string weighted = s.Run("CROSSTAB;Lhs=g;Rhs=k;Wts=w;Exact$");
  EXPECT_THAT(weighted, HasSubstr("counts rounded to whole numbers"));
  EXPECT_NEAR(s.Scalar("EXACT_P"), 0.275947993, 1e-8);
  const std::string one_row = s.Run("CROSSTAB;Lhs=c;Rhs=k;Exact$");
  EXPECT_THAT(one_row, Not(HasSubstr("Fisher")));
  for (const char* scalar : {"EXACT_P", "CSQRD", "GSQRD"}) EXPECT_EQ(s.Scalar(scalar), -999);
}

// Weights that average 1 do so over the rows counted: leaving out the rows with a missing value
// before the command changes nothing but the count of missing values.
TEST(Counting, WeighsTheRowsItCountsAlike) {
  for (const char* command : {"CROSSTAB;Lhs=gm;Rhs=k;Wts=w$", "FREQ;Rhs=gm;Wts=w$",
                              "HISTOGRAM;Rhs=gm;Wts=w;List$", "TABLES;Rhs=gm;Str=k;Wts=w;Cat$"}) {
    DescribedSession s;
    s.Run("CREATE;gm=g$\nCREATE;IF(m=-999)gm=-999$");
    const auto shown = [&](const char* sample) {
      std::istringstream output(s.Run(sample + std::string(command)));
      std::string kept;
      for (std::string line; std::getline(output, line);) {
        if (line.find("issing") == line.npos && line.find("Plot") == line.npos) kept += line + '\n';
      }
      return kept;
    };
    EXPECT_EQ(shown("SAMPLE;All$\n"), shown("SAMPLE;6-200$\n")) << command;
  }
}

// A row whose weight is missing is a row whose values are missing: each command counts it among
// the missing and shows of the others what it shows with that row rejected.
TEST(Counting, TakesARowWithoutWeightAsARowWithoutValues) {
  // Each command, and the variables whose values it describes.
  const std::pair<const char*, std::vector<const char*>> commands[] = {
      {"FREQ;Rhs=g;Wts=W$", {"g"}},
      {"CROSSTAB;Lhs=g;Rhs=k;Wts=W$", {"g", "k"}},
      {"MEAN;Rhs=y;Str=g;Wts=W$", {"y"}},
      {"TABLES;Rhs=g;Str=k;Wts=W;Cat$", {"g"}},
      {"PLOT;Lhs=y;Rhs=x;Bubble;Wts=W$", {"y", "x"}}};
  const auto shown = [](DescribedSession& s, std::string command, const std::string& weight) {
    command.replace(command.find("=W"), 2, "=" + weight);
    std::istringstream output(s.Run(command));
    std::string kept;
    for (std::string line; std::getline(output, line);) {
      if (line.find("issing") == line.npos && line.find("Plot") == line.npos) kept += line + '\n';
    }
    // The points of a plot, with their sizes against the largest, which is what the plot shows.
    if (s.plots.empty()) return kept;
    for (const PlotSeries& series : s.plots.back().series) {
      std::vector<size_t> shown_points;
      double largest = 0;
      for (size_t i = 0; i < series.x.size(); ++i) {
        if (std::isnan(series.x[i]) || std::isnan(series.y[i])) continue;
        shown_points.push_back(i);
        largest = std::max(largest, series.sizes[i]);
      }
      for (const size_t i : shown_points) {
        kept += std::to_string(series.x[i]) + ' ' + std::to_string(series.y[i]) + ' ' +
                std::to_string(series.sizes[i] / largest) + '\n';
      }
    }
    return kept;
  };
  for (const auto& [command, variables] : commands) {
    DescribedSession rejected;
    rejected.Run("CREATE;far=x>1$\nREJECT;far=1$");
    const std::string expected = shown(rejected, command, "w");
    std::vector<const char*> where_missing = variables;
    where_missing.push_back("wm");
    for (const char* missing : where_missing) {
      DescribedSession s;
      s.Run("CREATE;wm=w;far=x>1$\nCREATE;IF(far=1)" + std::string(missing) + "=-999$");
      EXPECT_EQ(shown(s, command, "wm"), expected) << command << " with " << missing;
    }
  }
  DescribedSession s;
  s.Run("CREATE;wm=w;far=x>1$\nCREATE;IF(far=1)wm=-999$\nCALC;nw=SUM(far)$");
  EXPECT_THAT(Squeezed(s.Run("FREQ;Rhs=g;Wts=wm$")),
              HasSubstr("Missing| " + std::to_string(static_cast<int>(s.Scalar("NW")))));
}

// 3 x 0.1 is not the number that 0.3 is read as, yet R's table takes the two as one value, as a
// user does; values that are truly apart keep labels with the digits that tell them apart.
TEST(Counting, TakesValuesApartOnlyByRoundingAsOne) {
  DescribedSession s;
  s.Run("CREATE;v=g/10$\nCREATE;IF(g=3)v=g*0.1$\nCREATE;IF(_OBSNO<10&g=3)v=0.3$");
  const std::string frequencies = Squeezed(s.Run("FREQ;Rhs=v$"));
  EXPECT_THAT(frequencies, HasSubstr(" 0.3| 67 33.50 200 100.00"));
  s.Run("CROSSTAB;Lhs=g;Rhs=k$");
  const double by_g = s.Scalar("CSQRD");
  EXPECT_THAT(Squeezed(s.Run("CROSSTAB;Lhs=v;Rhs=k$")), HasSubstr("Chi-squared [ 2]"));
  EXPECT_DOUBLE_EQ(s.Scalar("CSQRD"), by_g);
  s.Run("MEAN;Rhs=y;Str=v$");
  EXPECT_THAT(s.NamedMatrix("LASTMEAN").column(0),
              Near({2.169850, 2.881456, 3.882398, 2.981942}, 1e-6));

  s.Run("CREATE;u=1+g*1E-9;id=1E15+g;cents=1E12+g/100$");
  const std::string close =
      Squeezed(s.Run("FREQ;Rhs=u$\nFREQ;Rhs=id$\nFREQ;Rhs=cents$\nDSTAT;Rhs=y;Str=u$"));
  for (const char* row :
       {"1.000000001| 66", "1.000000002| 67", "1.000000003| 67", "1000000000000001| 66",
        "1000000000000003| 67", "1000000000000.02| 67", "for U=1.000000002"}) {
    EXPECT_THAT(close, HasSubstr(row));
  }
}

// A value is found in the category whose lowest value it agrees with; one below the lowest, between
// two categories or missing is in none, whichever category the search passes on its way.
TEST(Counting, FindsEachValueInItsOwnCategory) {
  DescribedSession s;
  const Vector values = {5, 0.3, 1e15 + 2, -2, 0.1 * 3, 1e15, 7.5, 0.3, -999, -0.0, 7.5, 1e15 + 1};
  const Categories categories(s.engine(), Series("V", values), 100);
  EXPECT_THAT(categories.values(), ElementsAre(-2, 0, 0.3, 5, 7.5, 1e15, 1e15 + 1, 1e15 + 2));
  const std::pair<double, std::optional<size_t>> cases[] = {{-2, 0},
                                                            {-2.5, std::nullopt},
                                                            {-1.9999, std::nullopt},
                                                            {0, 1},
                                                            {-0.0, 1},
                                                            {0.1 * 3, 2},
                                                            {0.3, 2},
                                                            {0.31, std::nullopt},
                                                            {7.5, 4},
                                                            {8, std::nullopt},
                                                            {1e15 + 1, 6},
                                                            {1e15 + 2, 7},
                                                            {1e16, std::nullopt},
                                                            {-999, std::nullopt},
                                                            {std::nan(""), std::nullopt}};
  for (const auto& [value, category] : cases) {
    EXPECT_EQ(categories.Find(value), category) << value;
  }
}

TEST(Alpha, OfRawAndStandardizedItems) {
  DescribedSession s;
  EXPECT_THAT(s.Run("ALPHA;Rhs=x,y,a;Mean;Keep=scale$"), HasSubstr("0.516603"));
  EXPECT_NEAR(s.Scalar("CRONBACH"), 0.719774712, 1e-7);
  EXPECT_NEAR(3 * s.Variable("SCALE")[7],
              s.Variable("X")[7] + s.Variable("Y")[7] + s.Variable("A")[7], 1e-12);
  s.Run("ALPHA;Rhs=x,y,a;Standardize$");
  EXPECT_NEAR(s.Scalar("CRONBACH"), 0.736819622, 1e-7);
}

// An item far larger than the others must leave the figures of the others whole: alpha without it
// is the alpha of the others alone.
TEST(Alpha, WithoutAnItemOfAnotherMagnitude) {
  DescribedSession s;
  const std::string output = s.Run("CREATE;big=1e7*e+x$\nALPHA;Rhs=x,y,a,big$");
  const size_t second_table = output.find("Alpha without");
  const size_t row = output.find("     BIG|", second_table);
  ASSERT_NE(row, std::string::npos) << output;
  EXPECT_EQ(output.substr(row, output.find('\n', row) - row), "     BIG|       0.719775") << output;
}

TEST(Classify, LinearAndQuadratic) {
  DescribedSession s;
  s.Run("CLASSIFY;Lhs=g;Rhs=one,x,y;Keep=class$\nCREATE;hit=class=g$\nCALC;hits=Sum(hit)$");
  EXPECT_EQ(s.Scalar("HITS"), 104);
  s.Run("CLASSIFY;Lhs=g;Rhs=x,y;Var;Prior$");
  EXPECT_DOUBLE_EQ(s.Scalar("CORRECT"), 0.55);
}

TEST(Envelopment, AgreesWithLinearProgramsSolvedElsewhere) {
  DescribedSession s;
  s.Run(
      "CREATE;i1=Exp(x/2);i2=Exp(e/2);out=Exp(x/3-Abs(e)/3)$\n"
      "FRONTIER;Lhs=out;Rhs=one,i1,i2;Alg=DEA;Eff=u$\nCALC;mean=Xbr(u)$");
  EXPECT_NEAR(s.Scalar("MEAN"), 0.840284205, 1e-7);
}

TEST(Envelopment, ReturnsToScaleAndTheMalmquistIndex) {
  Session s;
  s.SetVariable("X", {1, 2, 4, 4});
  s.SetVariable("Y", {0.5, 2, 3, 2});
  const std::pair<std::string, Vector> cases[] = {{"", {1, 1, 1, 0.5}},
                                                  {";CRS", {0.5, 1, 0.75, 0.5}},
                                                  {";NRS", {0.5, 1, 1, 0.5}},
                                                  {";NDS", {1, 1, 0.75, 0.5}}};
  for (const auto& [returns, expected] : cases) {
    s.Run("FRONTIER;Lhs=y;Rhs=x;Alg=DEA" + returns + "$");
    EXPECT_THAT(s.Variable("DEAEFF_I"), Near(expected)) << returns;
  }
  // With one input and one output the index is the growth of their ratio.
  s.Run("FRONTIER;Lhs=y;Rhs=x;Alg=DEA;CRS;Pds=2$");
  EXPECT_THAT(s.Variable("MALMQIST"), Near({-999, 2, -999, 0.5 / 0.75}));
  EXPECT_THAT(s.Variable("TECHCHNG"), Near({-999, 1 / 0.75, -999, 1 / 0.75}));
}

TEST(Describing, RefusesWhatItCannotDo) {
  const std::pair<const char*, int> cases[] = {
      {"DSTAT;Rhs=x;Robust$", 1140},
      {"FRONTIER;Lhs=w;Rhs=g;Alg=DEA;Nbt=10$", 1140},
      {"REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1);Wts=w$", 1140},
      {"CROSSTAB;Lhs=x;Rhs=g$", 1130},
      {"CROSSTAB;Lhs=z;Rhs=g$", 1130},
      {"ALPHA;Rhs=x,c$", 1130},
      {"CLASSIFY;Lhs=g;Rhs=x,c$", 1130},
      {"FRONTIER;Lhs=w;Rhs=x;Alg=DEA$", 1130},
      {"IDENTIFY;Rhs=c$", 1130},
      {"CREATE;gap=y;If(g=2)gap=-999$\nSPECTRAL;Rhs=gap$", 1130},
      {"ARMAX;Lhs=a;Model=1.5,0,0$", 1130},
      {"ARMAX;Lhs=a;Model=100,0,60$", 412},
      {"ARMAX;Lhs=a;Rhs=x;Model=1,0,1;Pds=2$", 105},
      {"SAMPLE;1-12$\nARMAX;Lhs=a;Model=1,0,1$", 414},
      {"HISTOGRAM;Rhs=x;Limits=2,1$", 1130},
      {"HISTOGRAM;Rhs=x;Width=1e-9$", 1130},
      {"PLOT;Lhs=c;Rhs=y;Regress$", 1130},
      {"PERIOD;1990-1991$", 357},
      {"DATES;1990.5$", 1130},
      {"DATES;1990$\nPERIOD;1991$", 358},
      {"DATES;1990$\nPERIOD;1989-1995$", 359},
      {"DATES;1990.01$\nPERIOD;1990.1-1991.1$", 359}};
  for (const auto& [commands, error] : cases) {
    EXPECT_THAT(DescribedSession().Errors(commands), ElementsAre(error)) << commands;
  }
}

}  // namespace
}  // namespace rorode
