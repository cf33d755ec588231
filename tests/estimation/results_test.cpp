// Tables, tests, listings and kept results, as REGRESS uses them. Figures are R's.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "estimation/criteria/estimation_sample.h"
#include "estimation/linear_restrictions.h"
#include "estimation/optimize.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/model_report.h"
#include "estimation/results/results_box.h"
#include "estimation/results/table_numbers.h"
#include "support/regression_session.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::AllOf;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

class Results : public testing::Test, public RegressionSession {
 protected:
  using RegressionSession::Run;
  std::string Output(std::string_view commands) { return Squeezed(Run(commands)); }
};

TEST(TableNumbers, TakeTheLayoutOfTheirSize) {
  const std::pair<double, const char*> estimates[] = {{2, "2.0"},
                                                      {0, "0.0"},
                                                      {12.5, "12.5000"},
                                                      {-1234.567, "-1234.57"},
                                                      {123456.7, "123456"},
                                                      {3e-9, "0.30000D-08"},
                                                      {-1.234e-5, "-.12340D-04"},
                                                      {2.5e9, "0.25000D+10"}};
  for (const auto& [value, text] : estimates)
    EXPECT_EQ(FormatEstimate(value), RightJustifyText(text, 11));
  EXPECT_EQ(Trim(FormatTableNumber(3)), "3");
  EXPECT_EQ(Trim(FormatConfidenceLimit(-2.5e7, 0.5)), "-.25000D+08");
  // MAKETABLE's standard errors have 9 characters; one that five decimals would show as 0.00000
  // takes an exponent, as the estimate beside it does.
  const std::pair<double, const char*> errors[] = {{0.10515, "0.10515"},
                                                   {0.0001, "0.00010"},
                                                   {1.082e-7, "0.108D-06"},
                                                   {3e-6, "0.300D-05"},
                                                   {123456.7, "123456.70"}};
  for (const auto& [value, text] : errors)
    EXPECT_EQ(FormatTableStandardError(value), RightJustifyText(text, 9));
}

// Up to 10^8 observations and a log-likelihood of -10^9, a label never touches its figure.
TEST(ModelBox, KeepsItsColumnsForLargeSamples) {
  Session session;
  const ModelOptions options;
  const ModelSummary model{
      .restricted = {{-1'386'294'349.67, 1}},
      .notes = {"Coefficients are hazard ratios = exp(b) for each."},
      .sample = {.dependent = "Y", .observations = 100'000'000},
      .parameters = 3,
      .log_likelihood = -999'999'999.5,
  };
  const ReportLines box = ModelResultsBox(session.engine(), options, model);
  std::vector<std::string> seen;
  for (const std::string& line : box.lines()) {
    EXPECT_LE(line.size(), 47U) << line;
    if (line.find("likelihood") != line.npos || line.find("based on") != line.npos ||
        line.find("AIC") != line.npos) {
      seen.push_back(Squeezed(line));
    }
  }
  EXPECT_THAT(seen, ElementsAre("| Log likelihood function -999999999.50 |",
                                "| Restricted log likelihood -1386294349.7 |",
                                "| Estimation based on N = 100000000, K = 3 |",
                                "| Inf.Cr.AIC = 0.20D+10 AIC/N = 20.000 |"));
  // A note that is too long for the frame goes on in the next line.
  const std::vector<std::string>& lines = box.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "| Coefficients are hazard ratios = exp(b) for |"),
      lines.end());
}

TEST_F(Results, SmallSamplesGetStudentsIntervalsAtTheLevelInForce) {
  EXPECT_THAT(Output("DEFAULTS;C=.9$\nREGRESS;Lhs=y;Rhs=one,x1,x2$"),
              AllOf(HasSubstr("90% Confidence"), HasSubstr("|t|>T*"),
                    HasSubstr("X1 | 1.34905*** 0.33528 4.02 0.0002 0.78845 1.90964"),
                    HasSubstr("X2 | -0.14843 0.18902 -0.79 0.4356")));
  const Matrix table = NamedMatrix("LASTOUTP");
  EXPECT_THAT(Vector(table.row(2).begin(), table.row(2).end()),
              Pointwise(DoubleNear(1e-9), {-0.148428887291, 0.189019373572, -0.785257534642,
                                           0.435554475233, -0.464474740383, 0.167616965801}));
  Run("CALC;slope=B_X1$");
  EXPECT_EQ(Scalar("SLOPE"), Estimates()[1]);
}

// A table of t ratios takes its interval from t as well, whatever its degrees of freedom.
TEST(EstimatesTableInference, TakesIntervalAndPValueFromOneDistribution) {
  const std::tuple<size_t, double, double> cases[] = {
      {50, 2.0095752371292397, 0.051059148257418099},
      {300, 1.9679296690656691, 0.046404539887223040},
      {500, 1.9647293909876884, 0.046041766787855931},
      {501, 1.9599639845400536, 0.045500263896358424}};
  for (const auto& [observations, critical, p_value] : cases) {
    EstimatesTable table{.layout = {{"Index", {{"X"}}}},
                         .estimates = {1},
                         .covariance = SymmetricMatrix::Identity(1)};
    table.covariance(0, 0) = 0.25;
    table.linear_observations = observations;
    const Inference row = Infer(table, 0.95).front();
    EXPECT_NEAR(row.p_value, p_value, 1e-14) << observations;
    EXPECT_NEAR(row.lower, 1 - 0.5 * critical, 1e-14) << observations;
    EXPECT_NEAR(row.upper, 1 + 0.5 * critical, 1e-14) << observations;
  }
}

TEST_F(Results, EffectsAndOddsRatiosLeaveOutTheConstant) {
  EstimatesTable table{.layout = {{"Index", {{"ONE"}, {.name = "D", .is_dummy = true}}}},
                       .estimates = {1, 0.693147180560},
                       .covariance = SymmetricMatrix::Identity(2)};
  table.covariance(1, 1) = 0.09;
  table.kind = EstimatesKind::OddsRatios;
  PrintEstimatesTable(engine(), ModelOptions(), table);
  EXPECT_THAT(Squeezed(output()), HasSubstr("D | 2.0** 0.60000 2.31 0.0209"));
  table.kind = EstimatesKind::PartialEffects;
  table.elasticities = {0, 0.25};
  PrintEstimatesTable(engine(), ModelOptions(), table);
  EXPECT_THAT(Squeezed(output()),
              AllOf(HasSubstr("D | 0.69315** 0.25000 2.31 0.0209 0.10516 1.28114#"),
                    HasSubstr("Partial effect for dummy"), Not(HasSubstr("Constant"))));
}

TEST_F(Results, MarginalEffectsOfARepeatedRegressorAreSummed) {
  const std::vector<std::string> names = {"ONE", "X", "Z", "X"};
  PrintMarginalEffectsTable(engine(), "Tobit", names, std::vector<std::string>{"A", "B"},
                            Matrix::FromRows({{9, 9}, {1, 2}, {3, 4}, {0.5, -3}}));
  EXPECT_THAT(Squeezed(output()),
              AllOf(HasSubstr("| X *| 1.50000 | -1.00000 |"), Not(HasSubstr("ONE"))));
}

TEST_F(Results, EstimatesThatAreNotFiniteAreNeitherShownNorKept) {
  Run("REGRESS;Lhs=y;Rhs=one,x1;Quiet$");
  const Vector before = Estimates();
  const ModelReport report{.table = {.layout = {{"", {{"Sigma"}}}},
                                     .estimates = {std::nan("")},
                                     .covariance = SymmetricMatrix::Identity(1)}};
  EXPECT_THROW(ReportAndStore(engine(), ModelOptions(), report), CommandError);
  EXPECT_THAT(output(), Not(HasSubstr("Sigma")));
  EXPECT_EQ(Estimates(), before);
  // The failure tells that the results could not be computed, though no search told a status.
  try {
    FailingBeforeResultsWith(engine(), ExitStatus::BadStartValues,
                             [&] { ReportAndStore(engine(), ModelOptions(), report); });
    ADD_FAILURE() << "the estimates were kept";
  } catch (const CommandError& error) {
    EXPECT_EQ(error.status(), ExitStatus::NotComputable);
  }
}

// The reserved matrix that a model renames would hide the user's, and show it again when the next
// model renames it once more.
TEST_F(Results, AModelsThirdMatrixReplacesTheUsersOfItsNameAndSaysSo) {
  Run("MATRIX;MU=[1,2,3];KEEP=[4]$\nREGRESS;Lhs=y;Rhs=one,x1;Quiet$");
  const auto store = [&](std::string name, double value) {
    const ModelReport report{
        .table = {.layout = {{"", {{"Mu"}}}},
                  .estimates = {value},
                  .covariance = SymmetricMatrix::Identity(1)},
        .third_matrix = rorode::NamedMatrix{name, Matrix::Column(Vector{value})}};
    ReportAndStore(engine(), ModelOptions(), report);
  };
  const size_t matrices = engine().matrices().size();
  store("MU", 0.5);
  EXPECT_THAT(output(), HasSubstr("Matrix MU now holds this model's results; yours is replaced."));
  EXPECT_EQ(NamedMatrix("MU").rows(), 1);
  EXPECT_EQ(NamedMatrix("MU")(0, 0), 0.5);
  store("SIGMA", 2);
  EXPECT_FALSE(engine().matrices().Find("MU"));
  EXPECT_EQ(NamedMatrix("KEEP")(0, 0), 4);
  EXPECT_EQ(engine().matrices().size(), matrices - 1);
}

// A model that names a reserved scalar after one that an earlier model or the user keeps among the
// other scalars: the earlier one would stand behind it, and a project file would give it back in
// its place.
TEST_F(Results, AModelsNamedScalarReplacesAnEarlierOneOfItsName) {
  const ScratchFolder folder;
  const auto store = [&](ResultScalars scalars) {
    const ModelReport report{.table = {.layout = {{"", {{"Mu"}}}},
                                       .estimates = {1},
                                       .covariance = SymmetricMatrix::Identity(1)},
                             .scalars = std::move(scalars)};
    ReportAndStore(engine(), ModelOptions(), report);
  };
  const auto count = [&](std::string_view name) {
    return std::ranges::count_if(engine().scalars().ids(),
                                 [&](ScalarId id) { return engine().scalars().name(id) == name; });
  };
  Run("CALC;gamma=7$");
  store({.others = {{"SIGMAU", 0.25}}});
  store({.lmda = {{"GAMMA", 2}}, .theta = {{"SIGMAU", 0.5}}});
  for (const std::string_view name : {"SIGMAU", "GAMMA"}) EXPECT_EQ(count(name), 1) << name;
  Run("SAVE;File=kept$\nLOAD;File=kept.vsw$");
  EXPECT_EQ(Scalar("SIGMAU"), 0.5);
  EXPECT_EQ(Scalar("GAMMA"), 2);
}

TEST_F(Results, RestrictionsAreReadInBothForms) {
  Run("NAMELIST;both=x1,x2$\nCALC;half=.5;j=3$");
  const std::vector<std::string> names = {"ONE", "X1", "X2"};
  const struct {
    const char* text;
    Matrix r;
    Vector q;
  } cases[] = {
      {"-B(1)+2*B(J)=-HALF", Matrix::FromRows({{-1, 0, 2}}), {-0.5}},
      {"1.D-1*X1-HALF*X2=3,ONE=1", Matrix::FromRows({{0, 0.1, -0.5}, {1, 0, 0}}), {3, 1}},
      {"BOTH=2", Matrix::FromRows({{0, 1, 0}, {0, 0, 1}}), {2, 2}},
      {"X1-X2", Matrix::FromRows({{0, 1, -1}}), {0}},
  };
  for (const auto& [text, r, q] : cases) {
    const LinearRestrictions read = ParseRestrictions(engine(), text, names);
    EXPECT_EQ(read.r, r) << text;
    EXPECT_EQ(read.q, q) << text;
  }
  // A parameter that no variable names is found by its label.
  const std::vector<std::string> labels = {"A0", "A1", "A2"};
  EXPECT_EQ(ParseRestrictions(engine(), "A1+2*A2=1", labels).r, Matrix::FromRows({{0, 1, 2}}));
  EXPECT_THAT(Output("NLSQ;Lhs=y;Fcn=a0+a1*x1;Labels=a0,a1;Start=0,0;Test:a1=0$"),
              HasSubstr("1. Restriction:A1=0"));
  // And a row of the table whose name has small letters, as the command's words have none.
  const std::vector<std::string> rows = {"Constant", "X1", "Sigma(1)", "Rho"};
  EXPECT_EQ(ParseRestrictions(engine(), "SIGMA(1)-RHO=0", rows).r,
            Matrix::FromRows({{0, 0, 1, -1}}));
  const std::pair<const char*, int> errors[] = {
      {"B(9)=0", 239}, {"B(Q)=0", 109}, {"B(2)+B(1)", 775}, {"Z1=0", 775}, {"X1=0|ONE=0", 775}};
  for (const auto& [text, number] : errors) {
    EXPECT_THAT(Errors(std::string("REGRESS;Lhs=y;Rhs=one,x1;CLS:") + text + "$"),
                ElementsAre(number));
  }
}

TEST_F(Results, EachGroupOfATestHasItsOwnStatistic) {
  EXPECT_THAT(Output("REGRESS;Lhs=y;Rhs=one,x1,x2;Test:x1=0|x1=1,x2=0$"),
              AllOf(HasSubstr("Chi squared[ 1] = 16.190"), HasSubstr("Chi squared[ 2] = 1.726")));
}

TEST_F(Results, PredictionsAreListedAndKept) {
  EXPECT_THAT(Output("REGRESS;Lhs=y;Rhs=one,x1,x2;List$"),
              testing::ContainsRegex("1 .* 2.0561550 .* -1.5534054 5.6657154"));

  Vector y = Variable("Y");
  Vector x = Variable("X1");
  y[58] = x[59] = -999;
  SetVariable("Y", y);
  SetVariable("X1", x);
  EXPECT_THAT(Output("SAMPLE;1-57$\nREGRESS;Lhs=y;Rhs=one,x1;List;Fill;Keep=x1;Res=e$"),
              AllOf(HasSubstr("\n* 58 "), HasSubstr("* 59 No data"),
                    HasSubstr("* 60 Missing data; no computations done.")));
  Run("SAMPLE;58-60$");
  const auto fitted = [&](size_t i) { return Estimates()[0] + Estimates()[1] * x[i]; };
  EXPECT_THAT(Variable("X1"), Pointwise(DoubleNear(1e-12), {fitted(57), fitted(58), -999.0}));
  EXPECT_THAT(Variable("E"), Pointwise(DoubleNear(1e-12), {y[57] - fitted(57), -999.0, -999.0}));

  EXPECT_THAT(Errors("SAMPLE;1-57$\nREGRESS;Lhs=y;Rhs=one,x2;Keep=logl$"), testing::Contains(403));
  EXPECT_EQ(Variable("YFIT").size(), 57u);
}

TEST_F(Results, MakeTableLinesUpTheRowsOfKeptModels) {
  const ScratchFolder folder;
  Run("REGRESS;Lhs=y;Rhs=one,x1,x2;Table=first$\n"
      "REGRESS;Lhs=y;Rhs=x2,x1*z1;CLS:x2=2;Table=second$");
  EXPECT_THAT(Output("OPEN;Export=\"t.csv\"$\n"
                     "MAKETABLE;first,second;Title=Two Fits;CSV;Sign;Foot=a,b\\c$\nCLOSE;Export$"),
              AllOf(HasSubstr("| Two Fits |"), HasSubstr("| X1 | 1.34905 4.024| |"),
                    HasSubstr("| X2 | -0.14843 -0.785| 2 .fixed.|"), HasSubstr("| X1*Z1 | |")));
  EXPECT_THAT(SqueezeBlanks(folder.Read("t.csv")),
              AllOf(HasSubstr("X1,1.34905***,4.024,,"), HasSubstr("\nab\nc\n")));
  // The records keep their blanks and delimiters up to the last that is not a blank.
  EXPECT_THAT(folder.Read("t.csv"),
              AllOf(HasSubstr("\n,FIRST   , ,SECOND  , ,\n"),
                    HasSubstr("\nVariable,Estimate,t ratio, Estimate,t ratio,\n")));
  Run("MAKETABLE;Delete first,unknown$");
  // One model's name is centred in 19 columns at the left of its 21.
  EXPECT_THAT(Run("MAKETABLE;second$"), HasSubstr("\n|          |      SECOND         |\n"));
  EXPECT_THAT(Errors("MAKETABLE;first$"), Not(testing::IsEmpty()));
}

TEST_F(Results, TheStoredModelLastsUntilTheNextEstimation) {
  const FittedModelSetup& setup = engine().table<FittedModelSetup>();
  Run("REGRESS;Lhs=y;Rhs=one,x1$\nNAMELIST;v=x1$");
  ASSERT_TRUE(setup.model);
  EXPECT_EQ(setup.model->parameters, Estimates());
  Errors("REGRESS;Lhs=y;Rhs=one,d,notd$");
  EXPECT_FALSE(setup.model);
}

// KREG counts every parameter that the box counts in K, scales and thresholds too, so that a test
// against the previous model has as many degrees of freedom as it has parameters fewer.
TEST(ResultScalars, KregCountsTheParametersOfTheBoxAndTheTestAgainstThePreviousModel) {
  Session session;
  session.Run(
      "SAMPLE;1-400$\nCALC;Ran(11)$\n"
      "CREATE;x=Rnn(0,1);z=Rnn(0,1);e=Rnn(0,1);ys=.5+x+e;yt=Max(0,ys);lt=.2+.3*x+.6*e$\n"
      "CREATE;c=Rnp(Exp(.3+.4*x));m=(ys>0)+(ys>1.2);d=ys>.4$");
  struct Case {
    const char* command;
    double parameters;  // With ONE and x.
    const char* test;   // When z is added.
  };
  const Case cases[] = {
      {"TOBIT;Lhs=yt", 3, "Chi2 vs prev[  1]"},
      {"NEGBIN;Lhs=c", 3, "Chi2 vs prev[  1]"},
      {"SURVIVAL;Model=Weibull;Lhs=lt", 3, "Chi2 vs prev[  1]"},
      {"LOGIT;Lhs=m", 4, "Chi2 vs prev[  2]"},
      {"ORDERED;Lhs=m", 3, "Chi2 vs prev[  1]"},
      {"PROBIT;Lhs=d", 2, "Chi2 vs prev[  1]"},
      {"HREG;Lhs=ys;Rh2=c", 4, "Chi2 vs prev[  1]"},
      // With a constant for each group that varies in d or is not all at the limit.
      {"PROBIT;Lhs=d;Pds=4;FEM", 77, "Chi2 vs prev[  1]"},
      {"TOBIT;Lhs=yt;Pds=4;FEM", 99, "Chi2 vs prev[  1]"},
  };
  for (const Case& tested : cases) {
    SCOPED_TRACE(tested.command);
    session.Run(std::string(tested.command) + ";Rhs=one,x$");
    EXPECT_EQ(session.Scalar("KREG"), tested.parameters);
    EXPECT_THAT(session.Run(std::string(tested.command) + ";Rhs=one,x,z;Test:(Previous)$"),
                HasSubstr(tested.test));
  }
  // The switching regression counts both regimes and their two scales.
  session.Run("SWITCH;Lhs=ys;Rh1=one,x;Rh2=one$");
  EXPECT_EQ(session.Scalar("KREG"), 5);
  EXPECT_THAT(session.Run("SWITCH;Lhs=ys;Rh1=one,x,z;Rh2=one;Test:(Previous)$"),
              HasSubstr("Chi2 vs prev[  1]"));
  // A restricted model counts its free parameters, as its box does.
  session.Run("PROBIT;Lhs=d;Rhs=one,x,z;Rst=b0,b1,0$");
  EXPECT_EQ(session.Scalar("KREG"), 2);
  EXPECT_THAT(session.Run("PROBIT;Lhs=d;Rhs=one,x,z;Test:(Previous)$"),
              HasSubstr("Chi2 vs prev[  1]"));
}

// The regressor predicted by a held regression, in rows where that regression's outcome is missing:
// those rows add nothing to the first step's scores. Figures are R's, from the formula of Murphy
// and Topel with the probit's Hessian and the regression's VARB; the missing code in the sums made
// a variance negative.
TEST(TwoStepCovariance, RowsThatTheFirstStepCouldNotUseAddNoFirstStepScore) {
  Session session;
  session.Run(
      "SAMPLE;1-200$\nCALC;Ran(23)$\n"
      "CREATE;x=Rnn(0,1);z=Rnn(0,1);w=x+z+Rnn(0,1);d=(.5*x+.3*z+Rnn(0,1))>0;row=Trn(1,1)$\n"
      "CREATE;if(row>180)w=-999$\nSKIP$\nREGRESS;Lhs=w;Rhs=one,x,z;Hold$\n"
      "CREATE;wh=b(1)+b(2)*x+b(3)*z$\nPROBIT;Lhs=d;Rhs=one,wh;2Step=wh$");
  EXPECT_NEAR(session.Scalar("LOGL"), -118.6492037, 1e-6);
  EXPECT_THAT(session.StandardErrors(),
              Pointwise(DoubleNear(1e-6), Vector{0.0978190071, 0.0832724312}));
}

// A first step fitted to rows 1-300 and a second to rows 1-500: only the first step's own rows have
// its score, while every row of the second enters through the prediction. Figures are R's, from the
// formula of Murphy and Topel with each first step's covariance; the rows 301-500 added a score.
TEST(TwoStepCovariance, OnlyTheRowsOfTheFirstStepAddItsScore) {
  Session session;
  session.Run(
      "SAMPLE;1-500$\n"
      "CREATE;row=Trn(1,1);x=Sin(1.3*row);z=Cos(.7*row);d=(x+.5*z+Sin(.37*row*row))>0$\n"
      "CREATE;c=(Sin(1.7*row)>0)+(Sin(.91*row)>.5)+(z>0);y=1+x+.8*z+Sin(2.9*row)$");
  struct Case {
    const char* first_step;
    const char* prediction;
    Vector standard_errors;
  };
  const Case cases[] = {
      {"REGRESS;Lhs=x", "b(1)+b(2)*z", {3.483605635, 0.07636867505, 513.1038712}},
      {"PROBIT;Lhs=d", "Phi(b(1)+b(2)*z)", {0.3337074029, 0.04473547418, 0.6375882997}},
      {"LOGIT;Lhs=d", "Lgp(b(1)+b(2)*z)", {0.334367644, 0.04473545708, 0.6424260398}},
      {"POISSON;Lhs=c", "Exp(b(1)+b(2)*z)", {0.2406222507, 0.04496775064, 0.1897087988}},
  };
  for (const Case& tested : cases) {
    SCOPED_TRACE(tested.first_step);
    session.Run(std::string("SAMPLE;1-300$\n") + tested.first_step + ";Rhs=one,z;Hold$\n" +
                "SAMPLE;ALL$\nCREATE;p=" + tested.prediction + "$\n" +
                "REGRESS;Lhs=y;Rhs=one,x,p;2Step=p$");
    const Vector standard_errors = session.StandardErrors();
    ASSERT_EQ(standard_errors.size(), tested.standard_errors.size());
    for (size_t k = 0; k < standard_errors.size(); ++k) {
      EXPECT_NEAR(standard_errors[k], tested.standard_errors[k], 1e-6 * tested.standard_errors[k]);
    }
    // A project file keeps the rows of the first step with its equation.
    const ScratchFolder folder;
    session.Run("SAVE;File=steps$");
    Session loaded;
    loaded.Run("LOAD;File=steps.vsw$\nREGRESS;Lhs=y;Rhs=one,x,p;2Step=p$");
    EXPECT_THAT(loaded.StandardErrors(), Pointwise(DoubleNear(1e-12), standard_errors));
  }
}

// For two means, the Wald statistic is the square of Welch's t.
TEST_F(Results, TwoSubsamplesAreTestedForEqualParameters) {
  SetVariable("Y", {1, 2, 3, 5, 7, 9});
  SetVariable("G", {0, 0, 0, 1, 1, 1});
  Run("REGRESS;For[g=0,1];Lhs=y;Rhs=one$");
  const auto& test = engine().table<FittedModelSetup>().subsample_test;
  ASSERT_TRUE(test);
  EXPECT_NEAR(test->statistic, 25 / (1.0 / 3 + 4.0 / 3), 1e-10);
}

// A fit whose residuals nobody reads after their sums makes them in pieces and keeps none: the
// summary and Durbin-Watson's statistic are the same to the last bit, with weights and without,
// over several blocks of rows.
TEST(RegressionSummary, SumsAreTheSameWhetherOrNotTheResidualsAreKept) {
  constexpr size_t kRows = 100'003;
  Vector ones(kRows, 1.0), x(kRows), y(kRows), w(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    x[i] = std::sin(0.37 * i);
    y[i] = 2 + x[i] + std::sin(1.7 * i);
    w[i] = 1.5 + std::cos(0.53 * i);
  }
  const Vector b{2.01, 0.99};
  for (const bool weighted : {false, true}) {
    const EstimationSample sample{.rows = RowList(kRows),
                                  .lhs = {Series("Y", y)},
                                  .x = {Series("ONE", ones), Series("X", x)},
                                  .weights = weighted ? Series("W", w) : Series()};
    const auto kept = RegressionSummary::MakingResiduals(sample, 2, 1e5, b);
    const auto lean = RegressionSummary::MakingResiduals(sample, 2, 1e5, b, {.keep = false});
    ASSERT_EQ(kept.residuals.size(), kRows);
    EXPECT_NEAR(kept.residuals[kRows - 1], y[kRows - 1] - b[0] - b[1] * x[kRows - 1], 1e-14);
    EXPECT_TRUE(lean.residuals.empty());
    EXPECT_EQ(lean.durbin_watson, kept.durbin_watson) << weighted;
    EXPECT_EQ(lean.summary.r_squared, kept.summary.r_squared) << weighted;
    EXPECT_EQ(lean.summary.standard_deviation, kept.summary.standard_deviation) << weighted;
    EXPECT_EQ(lean.summary.log_likelihood, kept.summary.log_likelihood) << weighted;
    EXPECT_EQ(lean.durbin_watson,
              DurbinWatsonSums::Of(kept.residuals, sample.weights.values()).Statistic())
        << weighted;
  }
}

}  // namespace
}  // namespace rorode
