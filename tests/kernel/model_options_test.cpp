#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/frontier_options.h"
#include "common/options/imputation_options.h"
#include "common/options/limited_options.h"
#include "common/options/mixture_options.h"
#include "common/options/plot_options.h"
#include "common/options/regression_options.h"
#include "common/options/smoothing_options.h"
#include "common/options/user_model_options.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "kernel/options/parse_model_options.h"
#include "numerics/regression/least_squares.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

constexpr double kMissing = -999;

class ModelOptionsTest : public testing::Test {
 protected:
  ModelOptionsTest() {
    session.SetVariable("Y", {0, 1, 1, 0, 1, 0});
    session.SetVariable("X", {1, 2, 3, 4, 5, 6});
    session.SetVariable("Z", {1, kMissing, 2, 7, 1, 8});
    session.SetVariable("W", {1, 2, 3, 0, 2, 4});
    session.SetVariable("ID", {1, 1, 1, 2, 2, 3});
    session.SetVariable("T", {3, 3, 3, 2, 2, 1});
    session.SetVariable("NONE", Vector(6, kMissing));
    engine.matrices().Set("M", Matrix(5, 5, 1.0));
  }

  // "PROB;LHS=Y", as the reader leaves it.
  ModelOptions Parse(std::string_view command) {
    return ParseModelOptions(engine, FindModelVerb(command.substr(0, 4)).value(),
                             command.substr(5));
  }
  ModelOptions Model(std::string_view verb, std::string_view options) {
    return Parse(std::string(verb) + ";LHS=Y;RHS=ONE,X;" + std::string(options));
  }
  VariableId Id(std::string_view name) { return engine.data().Find(name).value(); }
  std::vector<size_t> Rows() { return {engine.sample().begin(), engine.sample().end()}; }

  Session session;
  Engine& engine = session.engine();
};

struct Case {
  std::string_view verb;
  std::string_view options;
  bool (*holds)(const ModelOptions&);
};
#define HOLDS(condition) [](const ModelOptions& o) -> bool { return condition; }

TEST_F(ModelOptionsTest, VerbsAndOptionsChooseTheEstimatorAndItsForm) {
  using enum ModelCode;
  const Case cases[] = {
      {"LIML", "INST=ONE,W", HOLDS(o.code == TwoStageLeastSquares && o.variables.rh2.size() == 2)},
      {"COMP", "", HOLDS(o.code == Probit && o.choice->link == ChoiceLink::ExtremeValue)},
      {"PROB", "MODEL=ARCTANGENT",
       HOLDS(o.code == Logit && o.choice->logit_form == LogitForm::Arctangent)},
      {"ORDE", "MODEL=NORMAL", HOLDS(o.choice->link == ChoiceLink::Normal)},
      {"SEMI", "KERNEL=N", HOLDS(o.code == Logit && o.smoothing->kernel == KernelShape::Normal)},
      {"GLIM", "MODEL=LOGIT", HOLDS(o.code == Logit && o.choice->logit_form == LogitForm::Plain)},
      {"GLIM", "MODEL=NBP",
       HOLDS(o.code == Poisson && o.count->form == CountForm::NegativeBinomialP)},
      {"GLIM", "MODEL=GAMMA", HOLDS(o.code == Loglinear && o.model.code == 6)},
      {"POIS", "MODEL=GP1", HOLDS(o.count->form == CountForm::GeneralizedPoisson1)},
      {"LOGL", "MODEL=GB2(D)", HOLDS(o.model.code == 192)},
      {"SURV", "MODEL=INVERSEGAUSS",
       HOLDS(o.model.code == 30 && o.settings.maximum_iterations == 50)},
      {"CRMO", "MODEL=GARCH(1,2)", HOLDS(o.regression->garch == "(1,2)")},
      {"CRMO", "TSCS;PDS=4;MODEL=S1,R2",
       HOLDS(o.code == Tscs && o.regression->tscs_model->autocorrelation == 2)},
      {"FRON", "MODEL=LOWESS;EFF=U", HOLDS(o.code == Frontier && o.regression->local_frontier)},
      {"FRON", "TRE;PDS=3",
       HOLDS(o.mixture->distributions == "ONE(N)" && o.heterogeneity.random_parameters)},
      {"LCRR", "PTS=4",
       HOLDS(o.code == Tarnex && o.discrete_choice->random_regret && o.mixture->classes == 4 &&
             o.settings.draws == 100)},
      {"PROB", "LCM=ONE,X", HOLDS(o.mixture->class_covariates.size() == 2)},

      {"CRMO", "PANEL;STR=ID", HOLDS(o.code == PanelRegression)},
      {"CRMO", "FIXED;PDS=T", HOLDS(o.code == PanelRegression && o.panel.fixed_effects)},
      {"CRMO", "PDS=4",
       HOLDS(o.code == Regress && o.regression->newey_west_lags == 4 && !o.panel.periods.given())},
      {"CRMO", "FEM;PDS=3", HOLDS(o.code == Regress && o.panel.periods.size == 3)},
      {"2SLS", "INST=ONE,W;PANEL;PDS=2", HOLDS(o.code == PanelTwoStage && o.panel.fixed_effects)},
      {"RE2S", "INST=ONE,W;PDS=2", HOLDS(o.code == PanelTwoStage && !o.panel.fixed_effects)},
      {"PROB", "PDS=4;NEW", HOLDS(o.panel.periods.size == 4)},
  };
  for (const auto& [verb, options, holds] : cases) {
    EXPECT_TRUE(holds(Model(verb, options))) << verb << ';' << options;
  }
  EXPECT_EQ(Parse("ANOV;LHS=X;STR=ID").code, PanelRegression);
  EXPECT_EQ(Parse("DSTA;RHS=X,W;PANEL;STR=ID").variables.lhs.size(), 2u);
  const ModelOptions maximize = Parse("MAXI;FCN=(A+B)(C+D)(E)");
  EXPECT_TRUE(maximize.user_model->maximize);
  EXPECT_EQ(maximize.user_model->function, "(A+B)*(C+D)*(E)");
}

TEST_F(ModelOptionsTest, KeysAreReadByTheirMeaningOnEachCommand) {
  const Case cases[] = {
      {"PROB", ";MAX=500;OUTPUT=;", HOLDS(o.settings.maximum_iterations == 500)},
      {"PROB", "MAXITERATIONS=7;TLG",
       HOLDS(o.settings.maximum_iterations == 7 && o.settings.gradient_tolerance == 0)},
      {"PROB", "ALG=BHHH", HOLDS(o.method.algorithm == Algorithm::Bhhh)},
      {"CRMO", "ALG=GRID(-.5,.5,.1)", HOLDS(o.method.grid.size() == 3 && o.method.grid[0] == -0.5)},
      {"LOGI", "OUTPUT=9", HOLDS(o.settings.technical_output == 3)},
      {"POIS", "MAXIMUM;LIMIT=4",
       HOLDS(o.count->limit_is_maximum && o.settings.maximum_iterations == 100)},
      {"SWIT", "RH2=ONE;MAX", HOLDS(o.limited->maximum && !o.method.iterations_given)},
      {"LOGI", "CHOICES=A,B", HOLDS(o.output.labels == "A,B" && !o.covariance.choice_based)},
      {"LOGI", "CHOICEBASED;WTS=W", HOLDS(o.covariance.choice_based && o.weights.scale == 1)},
      {"CRMO", "RESET;RES=E;PRINT",
       HOLDS(o.regression->reset_test && o.predictions.residuals == "E" &&
             o.output.print_covariance)},
      {"CRMO", "CLS:B(1)=0", HOLDS(o.parameters.test == "B(1)=0" && o.parameters.impose_test)},
      {"PROB", "CLS:B(1)=0", HOLDS(o.parameters.test && !o.parameters.impose_test)},
      {"PROB", "PARTIALEFFECTS", HOLDS(o.output.partial_effects && !o.parameters.keep_all)},
      {"TOBI", "LIMITS=0,W;HFN=X",
       HOLDS(o.limits.values.at(1).variable && o.variables.rh2.size() == 1)},
      {"GROU", "LIMITS=M", HOLDS(o.limits.values.size() == 25)},
      {"LOGI", "GME=4,2(.25,.25,.25,.25)", HOLDS(o.choice->entropy->priors.size() == 4)},
      {"SURE", "EQ2=X;EQ01=ONE,X",
       HOLDS(o.variables.equations.at(0).size() == 2 && o.variables.equations.at(1).size() == 1)},
      {"PLOT", "SPIKES=1,2,3,4,5,6;YAXIS=LongerName",
       HOLDS(o.plot->spikes.size() == 5 && o.plot->y_axis_name == "LongerNa")},
      {"KERN", "KERNEL=T;SMOOTH=PI",
       HOLDS(o.smoothing->kernel == KernelShape::Triangle && o.smoothing->bandwidth > 3)},

      // Options that can be given together leave each other alone.
      {"CRMO", "PLOT(X);NBT=9;RCM",
       HOLDS(o.regression->residual_plot == "X" && o.simulation.bootstrap_replications == 9 &&
             o.regression->random_coefficients)},
      {"POIS", "RANDOM;PDS=3", HOLDS(o.panel.random_effects && !o.count->zero_inflation)},
      {"DSTA", "BOXPLOTS;QUANTILES", HOLDS(o.descriptive->box_plots && o.descriptive->quantiles)},
      {"FRON", "NBT=9", HOLDS(o.simulation.bootstrap_replications == 9 && !o.frontier->cost)},
      // The clusters of a choice model are not its individuals.
      {"DISC", "PDS=3;CLUSTER=ID",
       HOLDS(o.panel.periods.size == 3 && !o.panel.periods.variable &&
             o.covariance.cluster.variable)},
      {"DISC", "CLUSTER=ID", HOLDS(!o.panel.periods.given() && o.covariance.cluster.variable)},
      {"BIVA", "RH1=ONE;RH2=ONE,X;DENSITY=D",
       HOLDS(o.predictions.density == "D" && !o.predictions.utility)},
      // Switches that take any value, or whose value the command reads itself.
      {"MSCO", "TIES=5", HOLDS(o.choice->check_ties)},
      {"NLCO", "CHOICES=A,B;NAMES=Q;FILE=c.csv", HOLDS(!o.predictions.fill)},
  };
  for (const auto& [verb, options, holds] : cases) {
    EXPECT_TRUE(holds(Model(verb, options))) << verb << ';' << options;
  }
  const MatrixData column = Parse("KERN;RHS=M[2,INCOME]").variables.matrices;
  EXPECT_EQ(column.column, 1u);
  EXPECT_EQ(column.label, "INCOME");
}

TEST_F(ModelOptionsTest, ARefusedCommandGivesItsMessageAndChangesNothing) {
  engine.run().skip_missing = true;
  const std::pair<std::string, int> whole_commands[] = {
      {"REGRESS", 97},
      {"REGRESS;Lhs=y", 94},
      {"2SLS", 98},
      {"REGRESS;Lhs=q;Rhs=x", 82},
      {"REGRESS;Lhs=y;Rhs=q", 83},
      {"KERNEL;Rhs=m[6]", 83},
      {"WALD;Fn51=1", 212},
      {"DSTAT;Rhs=x;Spikes=1,2", 750},
      {"PARTIALS;Prob(y=1)", 785},
      {"IMPUTE;Wts=w;Lhs=z;Rhs=x;Type=M", 798},
      {"IMPUTE;Lhs=z;Rhs=x;Type=Q", 798},
      {"IMPUTE;Lhs=new;Rhs=one;Type=Fill", 851},
  };
  const std::pair<std::string, int> options[] = {
      {"PROBIT;Foo=1", 999},
      {"PROBIT;Maxit=many", 90},
      {"PROBIT;Output=much", 91},
      {"PROBIT;Keep", 739},
      {"PROBIT;Logit", 756},
      {"PROBIT;Hold(x)", 100},
      {"PROBIT;Hold(IMR=x)", 757},
      {"PROBIT;Hold(IMR=w);Pts=0", 756},
      {"PROBIT;Pds=4", 668},
      {"PROBIT;Pds=y", 669},
      {"PROBIT;Pds=x", 352},
      {"PROBIT;Pds=q", 742},
      {"PROBIT;Cluster=0", 743},
      {"PROBIT;Cluster=id;Pds=2", 745},
      {"PROBIT;Hfn=q", 41},
      {"PROBIT;Imputation", 851},
      {"PROBIT;Title", 701},
      {"PROBIT;Rho=.5", 755},
      {"REGRESS;Rho=1", 646},
      {"REGRESS;Panel", 451},
      {"REGRESS;Wts=z;IF[x<5];Str=q", 251},
      {"REGRESS;Wts=w;IF[x>4]", 421},
      {"REGRESS;IF[x>9]", 29},
      {"REGRESS;IF[x>1", 804},
      {"REGRESS;(LOGL>1)", 804},
      {"FE2SLS;Inst=one,w", 451},
      {"TOBIT;Limits=m", 240},
      {"TOBIT;Limits=0,q", 752},
      {"TOBIT;Upper=2", 756},  // a switch given a value: ;Limit=2;Upper
      {"PROBIT;Halton=5", 756},
      {"PROBIT;Shuffle=5", 756},
      {"LOGIT;GME=10", 542},
      {"LOGIT;GME=2,2(.5,.49)", 542},
      {"ORDERED;RhoRY=.9995", 99},
      {"SURE;Eq21=x", 212},
      {"SURE;Sigma=q", 250},
      {"NEGBIN;Dsp=0", 756},
      {"GLIM;Model=XXXX", 802},
      {"REGRESS;Inst=Expand(id);Foo", 999},
  };
  const size_t variables = engine.data().size();
  const auto expect_refusal = [&](const std::string& command, int number) {
    const std::vector<int> errors = session.Errors(command + "$");
    EXPECT_EQ(errors.empty() ? 0 : errors.back(), number) << command;
    EXPECT_EQ(engine.data().size(), variables) << command;
    EXPECT_EQ(session.Variable("W"), (Vector{1, 2, 3, 0, 2, 4})) << command;
  };
  for (const auto& [command, number] : whole_commands) expect_refusal(command, number);
  for (const auto& [command, number] : options)
    expect_refusal(command + ";Lhs=y;Rhs=one,x", number);
}

TEST_F(ModelOptionsTest, WeightsAverageOneUnlessUnscaled) {
  EXPECT_DOUBLE_EQ(Model("CRMO", "WTS=W").weights.scale, 0.5);
  EXPECT_DOUBLE_EQ(Model("CRMO", "WTS=W,N").weights.scale, 1);
  session.SetVariable("W", {4, 4, -2, 4, 1, 1});
  EXPECT_THROW(Model("LOGI", "WTS=W"), CommandError);
  EXPECT_DOUBLE_EQ(Parse("HIST;RHS=X;COUNT=W").weights.scale, 0.5);
}

TEST_F(ModelOptionsTest, SkipDropsIncompleteRowsOfTheVariablesNamed) {
  Model("CRMO", "INST=Z");
  EXPECT_EQ(Rows().size(), 6u);

  engine.run().skip_missing = true;
  Model("SURE", "SIGMA=M");
  EXPECT_EQ(Rows().size(), 6u);
  EXPECT_THROW(Model("CRMO", "SKIP=Z,NONE"), CommandError);
  EXPECT_EQ(Rows().size(), 6u);
  EXPECT_NE(session.output().find("NONE              6            0"), std::string::npos);

  // The weights are those of the rows that remain.
  EXPECT_DOUBLE_EQ(Model("CRMO", "WTS=W;INST=X*Z").weights.scale, 0.5);
  EXPECT_EQ(Rows(), (std::vector<size_t>{0, 2, 3, 4, 5}));
  EXPECT_NE(session.output().find("Deleted      1 observations with missing data. N is now      5"),
            std::string::npos);
}

// The rows are looked at in blocks on all cores: a row that misses values in two columns, the rows
// at the ends of the blocks and of the sample, and the rows of a sample that is not a range.
TEST(SkipManyRowsTest, LeavesOutEachIncompleteRowOnce) {
  constexpr size_t kRows = 99'997;  // in blocks of 33,333 rows
  Session session;
  Vector x(kRows), z(kRows), y(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    x[i] = std::sin(0.37 * i);
    z[i] = std::cos(0.11 * i);
    y[i] = 1 + x[i] - z[i] + std::sin(1.7 * i);
  }
  const std::vector<size_t> gaps_in_x = {0, 33'332, 33'333, 50'000, kRows - 1};
  const std::vector<size_t> gaps_in_z = {1, 50'000, 66'665, 66'666};
  for (const size_t row : gaps_in_x) x[row] = kMissing;
  for (const size_t row : gaps_in_z) z[row] = kMissing;
  session.SetVariable("X", x);
  session.SetVariable("Z", z);
  session.SetVariable("Y", y);
  Vector even(kRows);
  for (size_t i = 0; i < kRows; i += 2) even[i] = 1;
  session.SetVariable("EVEN", even);

  const auto complete = [&](bool even_only) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < kRows; ++i) {
      const bool gap = std::ranges::count(gaps_in_x, i) + std::ranges::count(gaps_in_z, i) > 0;
      if (!gap && (!even_only || i % 2 == 0)) rows.push_back(i);
    }
    return rows;
  };
  session.Run("SKIP$\nREGRESS;Lhs=y;Rhs=one,x,z$");
  EXPECT_NE(session.output().find("Deleted      8 observations with missing data. N is now  99989"),
            std::string::npos);
  EXPECT_EQ(session.Scalar("NREG"), complete(false).size());
  session.Run("REJECT;even=0$\nREGRESS;Lhs=y;Rhs=one,x,z;Res=e$");
  EXPECT_EQ(session.Scalar("NREG"), complete(true).size());
  const DataAreaState& data = session.engine().data();
  const ColumnView residuals = data.column(data.Find("E").value());
  std::vector<size_t> with_residual;
  for (size_t i = 0; i < kRows; ++i) {
    if (residuals[i] != kMissing) with_residual.push_back(i);
  }
  EXPECT_EQ(with_residual, complete(true));
}

// Columns of many rows in which some values are the missing-value code, which without SKIP are
// data: eight rows hold it, one of them in two columns.
class MissingValuesInManyRowsTest : public ::testing::Test {
 protected:
  static constexpr size_t kRows = 99'997;

  MissingValuesInManyRowsTest() : x(kRows), z(kRows), y(kRows), d(kRows) {
    for (size_t i = 0; i < kRows; ++i) {
      x[i] = std::sin(0.37 * i);
      z[i] = std::cos(0.11 * i);
      y[i] = 1 + x[i] - z[i] + std::sin(1.7 * i);
      d[i] = y[i] > 1;
    }
    const std::vector<size_t> gaps_in_x = {0, 191, 192, 33'332, 50'000, kRows - 1};
    const std::vector<size_t> gaps_in_z = {1, 192, 50'000, 66'666};
    for (const size_t row : gaps_in_x) x[row] = kMissing;
    for (const size_t row : gaps_in_z) z[row] = kMissing;
    session.SetVariable("X", x);
    session.SetVariable("Z", z);
    session.SetVariable("Y", y);
    session.SetVariable("D", d);
    session.SetVariable("W", 2 * z);
  }

  bool WarnedOfEightRows() const {
    return session.output().find(
               "Warning 1164: 8 observations hold the missing value code -999.") !=
           std::string::npos;
  }

  Session session;
  Vector x, z, y, d;
  const Vector ones = Vector(kRows, 1.0);
  const std::vector<VectorView> columns = {ones, x, z};
};

// The rows that hold the code are counted in the pass that forms the regression's moments, in
// pieces on all cores: a row that misses values in two columns counts once. The fit takes those
// moments, and its figures are those that its own pass would give, to the last bit.
TEST_F(MissingValuesInManyRowsTest, AreCountedInThePassOfTheRegression) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x,z$");
  EXPECT_TRUE(WarnedOfEightRows());
  const LeastSquaresFit own = ComputeLeastSquares({.x = columns, .y = y});
  EXPECT_EQ(session.Estimates(), own.coefficients);
  EXPECT_EQ(session.Scalar("SUMSQDEV"), own.sum_of_squares);
  EXPECT_EQ(session.Scalar("REGRTYPE"), 1);
  // Another regression of the same command's kind forms its own.
  session.Run("REGRESS;Lhs=y;Rhs=one,x$");
  const LeastSquaresFit shorter = ComputeLeastSquares({.x = {columns.data(), 2}, .y = y});
  EXPECT_EQ(session.Estimates(), shorter.coefficients);
}

// A probit starts from the least squares of its outcome, and a logit looks for collinear regressors
// in it, with the moments of that pass: the start is that of a regression of its own, to the last
// bit, and collinear regressors are found as before.
TEST_F(MissingValuesInManyRowsTest, StartBinaryModelsFromThePassOfTheirRegression) {
  session.Run("PROBIT;Lhs=d;Rhs=one,x,z;Maxit=0$");
  EXPECT_TRUE(WarnedOfEightRows());
  EXPECT_EQ(session.Estimates(), ComputeLeastSquares({.x = columns, .y = d}).coefficients);
  EXPECT_EQ(session.Errors("LOGIT;Lhs=d;Rhs=one,z,w$"), std::vector<int>{131});
}

// A lag has no value before the first row, with or without SKIP; a missing value in the data is a
// number until SKIP is given.
TEST_F(ModelOptionsTest, ALagLeavesOutTheRowsBeforeItsFirstValue) {
  Parse("CRMO;LHS=Y;RHS=ONE,X[-2],Z[-1]");
  EXPECT_EQ(Rows(), (std::vector<size_t>{2, 3, 4, 5}));

  engine.sample() = Sample::Range(0, 6);
  engine.run().skip_missing = true;
  Parse("CRMO;LHS=Y;RHS=ONE,X[-2],Z[-1]");
  EXPECT_EQ(Rows(), (std::vector<size_t>{3, 4, 5}));
}

// The rule stands, but the user is told once a command how many rows hold the code.
TEST_F(ModelOptionsTest, MissingValuesTakenAsDataAreCounted) {
  session.Run("REGRESS;Lhs=x;Rhs=one,z,w$");
  EXPECT_NE(session.output().find("Warning 1164: 1 observations hold the missing value code -999."),
            std::string::npos);
  EXPECT_NE(session.output().find("SKIP"), std::string::npos);
  session.Run("REGRESS;Lhs=x;Rhs=one,w$");
  EXPECT_EQ(session.output().find("1164"), std::string::npos);
  session.Run("SKIP$\nREGRESS;Lhs=x;Rhs=one,z,w$");
  EXPECT_EQ(session.output().find("1164"), std::string::npos);
  EXPECT_NE(session.output().find("Deleted      1 observations"), std::string::npos);
}

// The linear panel models and the commands that count, plot, smooth or tabulate values leave such
// rows out, and say nothing of using them as data.
TEST(MissingValueCodeTest, IsNotCalledDataWhereTheRowIsLeftOut) {
  Session session;
  std::vector<double> x, g, id, z;
  for (int row = 0; row < 24; ++row) {
    x.push_back(row == 5 ? kMissing : (row * 7) % 11);
    g.push_back(row % 2);
    id.push_back(row / 4);
    z.push_back((row * 5) % 7);
  }
  session.SetVariable("X", x);
  session.SetVariable("G", g);
  session.SetVariable("ID", id);
  session.SetVariable("Z", z);
  session.Run("SETPANEL;Group=id;Pds=ti$");
  for (const char* command :
       {"HISTOGRAM;Rhs=x$", "CROSSTAB;Lhs=x;Rhs=g$", "FREQ;Rhs=x$", "KERNEL;Rhs=x$",
        "NPREG;Lhs=g;Rhs=x$", "ALPHA;Rhs=x,g$", "CLASSIFY;Lhs=g;Rhs=one,x$", "PLOT;Lhs=g;Rhs=x$",
        "MEAN;Rhs=x;Str=g$", "TABLES;Rhs=x;Str=g$", "REGRESS;Lhs=x;Rhs=one,g;Panel$",
        "2SLS;Lhs=x;Rhs=one,g;Inst=one,z;Panel$"}) {
    const std::string output = session.Run(command);
    EXPECT_EQ(output.find("used as data"), std::string::npos) << command;
    EXPECT_EQ(("\n" + output).find("\nError"), std::string::npos) << command << output;
  }
  EXPECT_NE(session.Run("LOWESS;Lhs=g;Rhs=x$").find("Warning 1164"), std::string::npos);
}

// The random effects of a panel, random parameters and latent classes leave such a row out of its
// individual, and say so in N rather than call it data; the pooled model takes it as data.
TEST(MissingValueCodeTest, IsNotCalledDataByTheModelsOfIndividuals) {
  Session session;
  std::vector<double> x, d, k;
  for (int row = 0; row < 40; ++row) {
    x.push_back(row == 5 ? kMissing : std::sin(0.7 * row));
    d.push_back((row * 7) % 5 < 2 ? 1 : 0);
    k.push_back((row * 3) % 4);
  }
  session.SetVariable("X", x);
  session.SetVariable("D", d);
  session.SetVariable("K", k);
  for (const char* command : {"PROBIT;Lhs=d;Rhs=one,x;Pds=4$", "POISSON;Lhs=k;Rhs=one,x;Pds=4$",
                              "PROBIT;Lhs=d;Rhs=one,x;Pds=4;RPM;Fcn=one(n);Pts=5$"}) {
    const std::string output = session.Run(command);
    EXPECT_EQ(output.find("1164"), std::string::npos) << command;
    EXPECT_NE(output.find("N =     39"), std::string::npos) << command << output;
  }
  const std::string pooled = session.Run("PROBIT;Lhs=d;Rhs=one,x$");
  EXPECT_NE(pooled.find("Warning 1164"), std::string::npos);
  EXPECT_NE(pooled.find("N =     40"), std::string::npos);
}

// The code is matched to within 1e-6, in the rows taken four at a time and in those left over.
TEST(MissingValueCodeTest, IsMatchedWithinItsReachInEveryRow) {
  Session session;
  session.SetVariable("W", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  session.SetVariable("X", {kMissing, 1, kMissing + 9e-7, 2, kMissing - 1.1e-6, 3, 4, 5, 6,
                            kMissing - 9e-7, kMissing + 2e-6});
  session.Run("REGRESS;Lhs=w;Rhs=one,x$");
  EXPECT_NE(session.output().find("Warning 1164: 3 observations hold the missing value code -999."),
            std::string::npos);
}

// A script that tests EXITCODE after a model must not see the success of the one before it.
TEST_F(ModelOptionsTest, AModelRefusedForItsOptionsSetsTheExitCode) {
  session.Run("REGRESS;Lhs=x;Rhs=one,w$");
  ASSERT_EQ(session.Scalar("EXITCODE"), 0);
  for (const char* refused : {"REGRESS;Lhs=x;Rhs=one,nosuch$", "QREG;Lhs=x;Rhs=one,w;Nbt=abc$"}) {
    session.Run("REGRESS;Lhs=x;Rhs=one,w$");
    EXPECT_FALSE(session.Errors(refused).empty()) << refused;
    EXPECT_GT(session.Scalar("EXITCODE"), 0) << refused;
  }
}

// Each failure leaves the status of what stopped the model, whatever ran before it.
TEST_F(ModelOptionsTest, AFailureLeavesItsOwnExitStatus) {
  session.SetVariable("SEP", {0, 0, 0, 1, 1, 1});
  session.SetVariable("NEG", {-2, -1, 0, 1, 2, 3});
  session.SetVariable("X2", {2, 4, 6, 8, 10, 12});
  const struct {
    const char* command;
    double status;
  } cases[] = {
      {"POISSON;Lhs=w;Rhs=one,x;Start=1$", 5},  // start values that cannot be used
      {"POISSON;Lhs=neg;Rhs=one,x$", 4},        // data that the model cannot take
      {"REGRESS;Lhs=w;Rhs=one,x,x2$", 2},       // a singular matrix
      {"LOGIT;Lhs=sep;Rhs=one,x$", 4},          // an outcome predicted perfectly
  };
  for (const auto& [command, status] : cases) {
    session.Run("REGRESS;Lhs=x;Rhs=one,w$");
    EXPECT_FALSE(session.Errors(command).empty()) << command;
    EXPECT_EQ(session.Scalar("EXITCODE"), status) << command;
  }
}

// A model refused in its set-up leaves 5 whatever the estimator, and a failed step of its own the
// status of that step; the table is the check that the statuses stay where they are.
TEST_F(ModelOptionsTest, AModelRefusedInItsSetUpLeavesTheStatusOfTheStepThatRefused) {
  session.SetVariable("K1", Vector(6, 1));
  session.SetVariable("NEG", {-2, -1, 0, 1, 2, 3});
  session.SetVariable("X2", {2, 4, 6, 8, 10, 12});
  const struct {
    const char* command;
    double status;
  } cases[] = {
      {"PROBIT;Lhs=y,w;Rhs=one,x$", 5},
      {"PROBIT;Lhs=k1;Rhs=one,x$", 5},
      {"PROBIT;Lhs=k1;Rhs=one,x;Pds=3;Random$", 5},
      {"BIVARIATE PROBIT;Lhs=k1,y;Rhs=one,x;Rh2=one,w$", 5},
      {"MPROBIT;Lhs=y;Rhs=one,x$", 5},
      {"LOGIT;Lhs=k1;Rhs=one,x$", 5},
      {"ORDERED;Lhs=k1;Rhs=one,x$", 5},
      {"POISSON;Lhs=k1;Rhs=one,x$", 5},
      {"NEGBIN;Lhs=k1;Rhs=one,x$", 5},
      {"SELECT;Lhs=y;Rhs=one,x$", 5},
      {"BTOBIT;Lhs=y;Rhs=one,x;Rh2=one,w$", 5},
      {"MIMIC;Lhs=k1;Rhs=one,x$", 5},
      {"SURE;Lhs=y,w$", 5},
      {"SURE;Lhs=y;Rhs=one,x;Pds=4$", 5},
      {"TSCS;Lhs=y;Rhs=one,x;Pds=4$", 5},
      {"HREG;Lhs=y;Rhs=one,x$", 5},
      {"HREG;Lhs=y;Rhs=one,x;Rh2=w;Start=1,2$", 5},
      {"HREG;Lhs=y;Rhs=one,x,x2;Rh2=w$", 2},
      {"HREG;Lhs=y;Rhs=one,x,x2;Group=w$", 2},
      {"REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=4$", 5},
      {"REGRESS;Lhs=k1;Rhs=one,x;Alg=Steep$", 5},
      {"KERNEL;Rhs=k1$", 5},
      {"REGRESS;Lhs=k1;Rhs=one,x$", 2},  // the regression cannot be computed
      {"BOXCOX;Lhs=k1;Rhs=one,x$", 2},
      {"TOBIT;Lhs=k1;Rhs=one,x$", 2},  // nor the least squares that start it
      {"FRONTIER;Lhs=k1;Rhs=one,x$", 2},
      {"QREG;Lhs=k1;Rhs=one,x$", 1},
      {"TOBIT;Lhs=y;Rhs=one,x;Pds=4$", 5},  // groups that do not fit the sample: 668, 669, 352
      {"POISSON;Lhs=w;Rhs=one,x;Pds=neg$", 5},
      {"TOBIT;Lhs=y;Rhs=one,x;Pds=x$", 5},
      {"SWITCHING;Lhs=y;Rhs=one,x$", 4},
      {"SURVIVAL;Lhs=neg$", 5},
      {"SURVIVAL;Lhs=x;Rhs=w;Plot=nosuch$", 4},  // after the results stand
  };
  for (const auto& [command, status] : cases) {
    session.Run("REGRESS;Lhs=x;Rhs=one,w$");
    EXPECT_FALSE(session.Errors(command).empty()) << command;
    EXPECT_EQ(session.Scalar("EXITCODE"), status) << command;
  }
}

TEST_F(ModelOptionsTest, AConditionTakesRowsOfTheCurrentSampleOnly) {
  engine.sample() = Sample::Range(2, 4);
  Model("CRMO", "IF[Y=1|X[-1]=3];(LOGL<1)");
  EXPECT_EQ(Rows(), (std::vector<size_t>{2, 3, 4}));

  // The model's rows are marked, and the sample comes back.
  engine.sample() = Sample::Range(0, 6);
  session.Run("NAMELIST;IF[x>4];list=x$");
  EXPECT_EQ(session.Variable("_SAMPLE_"), (Vector{0, 0, 0, 0, 1, 1}));
}

TEST_F(ModelOptionsTest, PanelCountsTheGroupsOfTheRowsInUse) {
  engine.table<PanelSetup>().variables = {Id("ID"), Id("T")};
  const ModelOptions options = Model("CRMO", "PANEL;IF[X#2]");
  EXPECT_EQ(options.code, ModelCode::PanelRegression);
  EXPECT_EQ(options.panel.periods.variable, Id("T"));
  EXPECT_EQ(session.Variable("T"), (Vector{2, 2, 2, 2, 1}));
}

// ;Pds counts the rows that IF[...] leaves: where it leaves part of a group, the groups mix
// individuals, and a warning says so; a condition that takes whole groups says nothing.
TEST_F(ModelOptionsTest, AConditionThatCutsIntoTheGroupsOfPdsIsWarnedOf) {
  constexpr std::string_view kWarning =
      "Warning 1167: ;PDS counts only the rows that IF[...] leaves. Use SETPANEL.";
  Model("PROB", "PDS=T;IF[X<6]");
  EXPECT_EQ(session.output().find(kWarning), std::string::npos);
  engine.sample() = Sample::Range(0, 6);
  Model("PROB", "PDS=T;IF[X#2]");
  EXPECT_NE(session.output().find(kWarning), std::string::npos);
}

TEST_F(ModelOptionsTest, ResultVariablesStartEmpty) {
  session.SetVariable("LOGL_OBS", Vector(6, 1.0));
  engine.sample() = Sample::Range(0, 4);
  const ModelOptions options = Model("PROB", "HOLD(IMR=W)");
  EXPECT_EQ(options.selection.mills_ratio, Id("W"));
  EXPECT_EQ(options.log_likelihood_variable, Id("LOGL_OBS"));
  engine.sample() = Sample::Range(3, 2);
  EXPECT_EQ(session.Variable("W"), Vector(2, kMissing));
  EXPECT_EQ(session.Variable("LOGL_OBS"), (Vector{kMissing, 1}));

  // A row that the model leaves out for a missing value keeps no figure of an earlier model.
  session.SetVariable("LOGL_OBS", Vector(6, 1.0));
  engine.sample() = Sample::Range(0, 6);
  engine.run().skip_missing = true;
  Parse("PROB;LHS=Y;RHS=ONE,Z");
  EXPECT_EQ(Rows().size(), 5u);
  engine.sample() = Sample::Range(0, 6);
  EXPECT_EQ(session.Variable("LOGL_OBS"), Vector(6, kMissing));
}

TEST_F(ModelOptionsTest, AnImputationEquationIsAQuietModelOnAllCompleteRows) {
  engine.sample() = Sample::Range(0, 2);
  const ModelOptions options = Parse("IMPU;LHS=Z;RHS=ONE,X;TYPE=C;MAXIT=5");
  EXPECT_EQ(options.code, ModelCode::Poisson);
  EXPECT_EQ(options.imputation->action, ImputeAction::Fit);
  EXPECT_TRUE(options.output.quiet);
  EXPECT_EQ(Rows().size(), 5u);
}

TEST_F(ModelOptionsTest, StandardizedResidualsAllowForLeverage) {
  // e / (s sqrt(1 - h)), with h = 1/6 + (x - 3.5)^2 / 17.5.
  session.Run("REGRESS;Lhs=w;Rhs=one,x;Res=e$\nREGRESS;Lhs=w;Rhs=one,x;Standardize;Res=u$");
  const double leverage = 1.0 / 6 + 2.5 * 2.5 / 17.5;
  EXPECT_NEAR(session.Variable("U")[0],
              session.Variable("E")[0] / (session.Scalar("S") * std::sqrt(1 - leverage)), 1e-12);
}

TEST_F(ModelOptionsTest, OnlyDefaultsOutliveACommand) {
  session.Run("DEFAULTS;Maxit=500;C=.9;H=97;U=601;X=5$\nPENS;Pen2=(red,3,dash)$");
  EXPECT_EQ(session.Errors("DEFAULTS;TOLG=1;MAXIT$"), std::vector{818});
  EXPECT_EQ(session.Errors("PENS;Pen7=(red)$"), std::vector{591});

  const ModelOptions first = Model("PLOT", "MAXIT=20;FEM;HPT=8");
  EXPECT_EQ(first.settings.maximum_iterations, 20u);
  EXPECT_EQ(first.plot->pens.pens[1], (PlotPen{PlotColour::Red, 3, PenPattern::Dash}));
  const ModelOptions second = Model("LOGN", "");
  EXPECT_EQ(second.settings.maximum_iterations, 500u);
  EXPECT_FALSE(second.panel.true_fixed_effects);
  EXPECT_EQ(second.plot->pens.pens[1], PlotPen{});

  const std::string listing = Squeezed(session.Run("RESET$\nDEFAULTS$"));
  for (const char* line : {"Derivative criterion 1.0000000", "Hermite quadrature points 40",
                           "confidence intervals 90%", "multinomial choice 100.0"}) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << '\n' << listing;
  }
}

// ;Pds= the count that SETPANEL made takes SETPANEL's groups over the rows left, as ;Panel does,
// where the count of whole groups ran across the rows that REJECT had left out.
TEST(ModelPreparation, PdsOfSetpanelCountsTheRowsLeftAsPanelDoes) {
  const ScratchFolder folder;
  std::string csv = "id,x,y\n";
  for (int row = 0; row < 60; ++row) {
    csv += std::to_string(row / 6) + "," + std::to_string(((row * 7) % 11 - 5) / 3.0) + "," +
           std::to_string((row * 5) % 4) + "\n";
  }
  folder.Write("panel.csv", csv);
  Session session;
  session.Run("IMPORT;File=\"panel.csv\"$");
  session.Run("SETPANEL;Group=id;Pds=ti$\nREJECT;x>1.2$");
  const std::string fit = "POISSON;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Pts=20;Halton";
  // First, as ;Panel writes the counts of the rows left into the variable.
  const std::string output = session.Run(fit + ";Pds=ti$");
  EXPECT_EQ(("\n" + output).find("\nError"), std::string::npos) << output;
  const double periods = session.Scalar("LOGL");
  session.Run(fit + ";Panel$");
  EXPECT_NEAR(periods, session.Scalar("LOGL"), 1e-9);
}

}  // namespace
}  // namespace rorode
