// The random-parameters form of the single-equation models recovers the parameters of data drawn
// from it, lays out and fixes its parameters as ;Fcn says, and refuses what it cannot fit.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <random>
#include <regex>
#include <sstream>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr size_t kIndividuals = 300;
constexpr size_t kPeriods = 6;

class RandomParameters : public testing::Test, public Session {
 protected:
  using Session::Run;

  // For individual i: b0(i) = 0.5 + 0.8 u(i) and b1(i) = 1 + 0.4 u(i) + 0.3 v(i), so that the
  // Cholesky factor of their covariance is [[0.8, 0], [0.4, 0.3]]. The probit's outcome is
  // 1[b0 + b1 x + 0.7 w > e], the linear one b0 + b1 x + 0.7 w + e. In ya the slope of x wanders
  // from period to period: 1 + 0.5 v(t), v(t) = 0.6 v(t - 1) + a normal innovation.
  RandomParameters() {
    std::mt19937_64 generator(20261229);
    std::normal_distribution<double> normal;
    const size_t n = kIndividuals * kPeriods;
    Vector x(n), w(n), yp(n), yr(n), z(n), ya(n);
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double u = normal(generator);
      const double v = normal(generator);
      const double zi = normal(generator);
      const double b0 = 0.5 + 0.8 * u;
      const double b1 = 1 + 0.4 * u + 0.3 * v;
      double wander = normal(generator) / std::sqrt(1 - 0.6 * 0.6);
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = i * kPeriods + t;
        x[row] = normal(generator);
        w[row] = normal(generator);
        z[row] = zi;
        const double index = b0 + b1 * x[row] + 0.7 * w[row];
        yp[row] = index > normal(generator) ? 1 : 0;
        yr[row] = index + normal(generator);
        if (t > 0) wander = 0.6 * wander + normal(generator);
        ya[row] = 0.5 + (1 + 0.5 * wander) * x[row] + 0.5 * normal(generator);
      }
    }
    SetVariable("X", x);
    SetVariable("W", w);
    SetVariable("Z", z);
    SetVariable("YP", yp);
    SetVariable("YR", yr);
    SetVariable("YA", ya);
    // In ye each individual's periods fall into three cells of two, and each cell has an effect
    // 0.6 e(i, c) of its own on top of the individual's 0.8 u(i): ye = 0.5 + 0.8 u + 0.6 e + x + w
    // + 0.7 normal. The codes of the cells are 7, 9 and 40000.
    std::mt19937_64 cell_generator(20261230);
    Vector cell(n), ye(n);
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double u = normal(cell_generator);
      double effect = 0;
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = i * kPeriods + t;
        constexpr double kCodes[] = {7, 9, 40000};
        cell[row] = kCodes[t / 2];
        if (t % 2 == 0) effect = normal(cell_generator);
        ye[row] = 0.5 + 0.8 * u + 0.6 * effect + x[row] + w[row] + 0.7 * normal(cell_generator);
      }
    }
    SetVariable("CELL", cell);
    SetVariable("YE", ye);
  }

  void ExpectNear(const Vector& truth, double errors) {
    const Vector b = Estimates();
    const Vector se = StandardErrors();
    ASSERT_EQ(b.size(), truth.size());
    for (size_t k = 0; k < b.size(); ++k) {
      if (std::isnan(truth[k])) continue;
      EXPECT_NEAR(b[k], truth[k], errors * se[k]) << k;
    }
  }
};

TEST_F(RandomParameters, RefusesWhatItCannotFit) {
  const std::string probit = "PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=20;Halton";
  const struct {
    std::string options;
    int error;
  } cases[] = {
      {";Fcn=z(n)", 695},                 // not on the right-hand side
      {";Fcn=x(n),x(u)", 695},            // random twice
      {";Fcn=nothere(n)", 694},           // no such variable
      {";Fcn=x(q)", 694},                 // no such distribution
      {";Fcn=x n", 694},                  // no bracket
      {";Fcn=x(n,what)", 694},            // a value that does not read
      {";Fcn=one(s)", 693},               // the closed skew normal is a frontier's
      {";Fcn=one(n),x(n);Cor=1,0", 694},  // one element below the diagonal, two values
      {";Fcn=one(n),x(n);Cor=0.5", 694},  // neither 0 nor 1
      {";Fcn=x(n);Rst=b1,b2,b3,b4", 736},
      {";Fcn=x(n);REM=nothere", 699},                     // no such variable
      {";Fcn=x(n);REM=x*w*z*yp*yr,ya*x*w*z*yp*yr", 699},  // eleven names
      {";Fcn=x(n);REM=z", 699},                           // not a code from 1 to 50000
      {";Fcn=x(n);REM=one", 699},                         // a single code
      {";Fcn=x(n);REM=cell;Hold", 736},                   // a held probit without its effects
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Errors(probit + c.options + "$"), ElementsAre(c.error)) << c.options;
  }
}

// A code that is not a whole number is refused with the row that holds it, rows without an
// outcome before it notwithstanding.
TEST_F(RandomParameters, NamesTheRowOfAnEffectCodeThatIsNotAWholeNumber) {
  const size_t n = kIndividuals * kPeriods;
  Vector code(n), y = Variable("YP");
  for (size_t row = 0; row < n; ++row) code[row] = 1 + static_cast<double>(row % 2);
  code[16] = 2.5;
  y[2] = -999;
  SetVariable("CODE", code);
  SetVariable("YQ", y);
  EXPECT_THAT(Errors("PROBIT;Lhs=yq;Rhs=one,x,w;Pds=6;RPM;Pts=20;Halton;Fcn=x(n);REM=code$"),
              ElementsAre(699));
  EXPECT_THAT(output(), HasSubstr("CODE     is not an integer 1-50000. Obs.    17=     2.5000"));
}

TEST_F(RandomParameters, ProbitRecoversItsRandomConstantAndSlope) {
  const std::string out =
      Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=200;Halton;Fcn=one(n),x(n)$");
  EXPECT_THAT(out, HasSubstr("Random Coefficients  Probit   Model"));
  EXPECT_THAT(out, HasSubstr("Sample is  6 pds and    300 individuals"));
  EXPECT_THAT(out, HasSubstr("Simulation  based on   200 Halton draws"));
  EXPECT_THAT(out, HasSubstr("Nonrandom parameters"));
  EXPECT_THAT(out, HasSubstr("Means for random parameters"));
  EXPECT_THAT(out, HasSubstr("Scale parameters for dists. of random parameters"));
  // w, then the means of one and x, then their spreads: sd(b1) = 0.5.
  ExpectNear({0.7, 0.5, 1, 0.8, 0.5}, 4);
  const Vector b = Estimates();
  EXPECT_EQ(NamedMatrix("SDRPM")(1, 0), b[4]);
  EXPECT_EQ(NamedMatrix("GAMMARPM")(0, 0), b[3]);
  EXPECT_EQ(NamedMatrix("GAMMARPM")(1, 0), 0);
  // Each individual's coefficients given its rows: over the individuals their means average to
  // the mean of the distribution, and each is known better than the distribution says.
  const Matrix beta = NamedMatrix("BETA_I");
  const Matrix deviations = NamedMatrix("SDBETA_I");
  ASSERT_EQ(beta.rows(), kIndividuals);
  ASSERT_EQ(beta.columns(), 2u);
  double sum = 0;
  for (size_t i = 0; i < kIndividuals; ++i) sum += beta(i, 1);
  EXPECT_NEAR(sum / kIndividuals, b[2], 0.05);
  EXPECT_GT(deviations(0, 0), 0);
  EXPECT_LT(deviations(0, 0), b[3]);
}

// Where the search stops at a point whose second derivatives are not those of a maximum, the
// covariance comes of them made positive definite, and the model is not refused.
TEST(RandomParametersCovariance, ComesOfAnIndefiniteHessianMadePositiveDefinite) {
  Session session;
  session.Run(R"(CALC;Ran(99)$
                 SAMPLE;1-400$
                 CREATE;id=Trn(4,0);x=Rnn(0,1);bx=Rnn(1,.8);If(id=id[-1])bx=bx[-1]$
                 CREATE;y=(.3+bx*x+Rnn(0,1))>0$)");
  EXPECT_THAT(session.Errors("PROBIT;Lhs=y;Rhs=one,x;RPM;Fcn=x(n);Pds=4;Halton;Pts=20;Maxit=1;"
                             "Start=3,-2,.01$"),
              ::testing::IsEmpty());
  const Vector errors = session.StandardErrors();
  ASSERT_EQ(errors.size(), 3u);
  for (const double error : errors) EXPECT_TRUE(error > 0 && std::isfinite(error)) << error;
}

TEST_F(RandomParameters, LinearModelWithCorrelatedParametersGivesTheirCovariance) {
  const std::string out =
      Run("REGRESS;Lhs=yr;Rhs=one,w,x;Pds=6;RPM;Pts=500;Halton;Fcn=one(n),x(n);Cor$");
  EXPECT_THAT(out, HasSubstr("Diagonal elements of Cholesky matrix"));
  EXPECT_THAT(out, HasSubstr("lX_ONE"));
  EXPECT_THAT(out, HasSubstr("Implied covariance matrix of random parameters"));
  EXPECT_THAT(out, HasSubstr("Implied correlation matrix of random parameters"));
  // w; the means; the Cholesky factor; sigma.
  ExpectNear({0.7, 0.5, 1, 0.8, 0.3, 0.4, 1}, 4);
  const Matrix gamma = NamedMatrix("GAMMARPM");
  const Vector b = Estimates();
  EXPECT_EQ(gamma(1, 0), b[5]);
  EXPECT_EQ(gamma(0, 1), 0);
  EXPECT_NEAR(Scalar("S"), b[6], 1e-12);
}

// The slope of w does not vary, and with a few Halton draws the search may end at a negative
// spread of it, which is shown positive. The draws are not symmetric, so that the likelihood there
// is another: the fit ends where the spread is positive, and its LOGL is that of the estimates as
// shown, which ;Start=B;Maxit=0 gives back.
TEST_F(RandomParameters, TheLogLikelihoodIsThatOfTheSpreadsShownPositive) {
  for (const std::string model : {"REGRESS;Lhs=yr;Rhs=one,x,w;Pds=6;RPM;Pts=13;Halton;Fcn=w(n)",
                                  "PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=13;Halton;Fcn=w(n)"}) {
    Run(model + "$");
    const double fitted = Scalar("LOGL");
    const Vector b = Estimates();
    EXPECT_GE(b[3], 0) << model;  // the spread, after the constant, x and the mean of w
    Run(model + ";Start=B;Maxit=0$");
    EXPECT_NEAR(Scalar("LOGL"), fitted, 1e-9 * std::abs(fitted)) << model;
  }
}

// The slope of w does not vary, and its spread ends below zero from both sides and is held at 0:
// what acts through that spread alone, its shift by ;Hfr or its rho of ;AR1, then moves nothing and
// is held at 0 with it, where it was shown with a standard error and a z ratio of its own.
TEST_F(RandomParameters, WhatActsThroughASpreadHeldAtZeroIsHeldWithIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"REGRESS;Lhs=yr;Rhs=one,x,w;Pds=6;RPM;Hfr=z;Pts=13;Halton;Fcn=w(n)$", "hW_Z"},
      {"REGRESS;Lhs=yr;Rhs=one,x,w;Pds=6;RPM;AR1;Pts=13;Halton;Fcn=w(n)$", "ar1W"},
      {"PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;AR1;Pts=13;Fcn=w(n)$", "ar1W"}};
  for (const auto& [model, acting] : cases) {
    const std::string out = Run(model);
    EXPECT_THAT(out, HasSubstr("W       |        0.0    .....(Fixed Parameter)")) << model;
    EXPECT_THAT(out, HasSubstr(acting + "    |        0.0    .....(Fixed Parameter)")) << model;
  }
}

TEST_F(RandomParameters, RandomEffectsOfCellsWithinTheIndividuals) {
  const std::string out =
      Run("REGRESS;Lhs=ye;Rhs=one,x,w;Pds=6;RPM;Pts=300;Halton;Fcn=one(n);REM=cell$");
  EXPECT_THAT(out, HasSubstr("Model contained  1 random effects."));
  EXPECT_THAT(out, HasSubstr("Standard Deviations of Random Effects"));
  EXPECT_THAT(out, HasSubstr("R.E.(01)"));
  EXPECT_THAT(out, HasSubstr("| R.E.(01) = CELL "));
  // x, w; the mean and spread of the constant; the effect of the cells; sigma.
  ExpectNear({1, 1, 0.5, 0.8, 0.6, 0.7}, 4);
  const Vector b = Estimates();
  std::ostringstream variance;
  variance << std::fixed << std::setprecision(6) << b[4] * b[4] << " |";
  EXPECT_THAT(out, HasSubstr(variance.str()));
  // Without the effect the cells' variance goes to the rows: sigma is sqrt(0.49 + 0.36).
  Run("REGRESS;Lhs=ye;Rhs=one,x,w;Pds=6;RPM;Pts=300;Halton;Fcn=one(n)$");
  ExpectNear({1, 1, 0.5, 0.8, std::sqrt(0.85)}, 4);
}

// LOGIT's ;REM asks for the random parameters form too, and its list names the random effects, as
// on the other models: no shifts of the means.
TEST_F(RandomParameters, LogitTakesRandomEffectsOfCells) {
  for (const std::string rpm : {"", ";RPM"}) {
    const std::string out =
        Run("LOGIT;Lhs=yp;Rhs=one,x,w;Pds=6" + rpm + ";Pts=20;Halton;Fcn=one(n);REM=cell$");
    EXPECT_THAT(out, HasSubstr("Model contained  1 random effects.")) << rpm;
    EXPECT_THAT(out, HasSubstr("R.E.(01)")) << rpm;
    EXPECT_THAT(out, Not(HasSubstr("Heterogeneity in the means"))) << rpm;
  }
}

TEST_F(RandomParameters, AutocorrelatedSlopeWandersOverThePeriods) {
  const std::string out = Run("REGRESS;Lhs=ya;Rhs=one,x;Pds=6;RPM;AR1;Pts=200;Halton;Fcn=x(n)$");
  EXPECT_THAT(out, HasSubstr("First order autocorrelation model"));
  EXPECT_THAT(out, HasSubstr("First order autocorrelation parameters"));
  EXPECT_THAT(out, HasSubstr("ar1X"));
  // The constant; the mean, spread and rho of the slope; sigma.
  ExpectNear({0.5, 1, 0.5, 0.6, 0.5}, 4);
}

// The cells' effects stay the same from period to period while the slope wanders: in yac each
// pair of periods of ya has an effect 0.6 e(i, c) of its own.
TEST_F(RandomParameters, AutocorrelatedSlopeWithRandomEffectsOfCells) {
  std::mt19937_64 generator(20261231);
  std::normal_distribution<double> normal;
  Vector yac = Variable("YA");
  double effect = 0;
  for (size_t row = 0; row < yac.size(); ++row) {
    if (row % 2 == 0) effect = normal(generator);
    yac[row] += 0.6 * effect;
  }
  SetVariable("YAC", yac);
  const std::string out =
      Run("REGRESS;Lhs=yac;Rhs=one,x;Pds=6;RPM;AR1;Pts=1000;Halton;Fcn=x(n);REM=cell$");
  EXPECT_THAT(out, HasSubstr("First order autocorrelation model"));
  EXPECT_THAT(out, HasSubstr("Model contained  1 random effects."));
  // The constant; the mean and spread of the slope; the effect of the cells; rho; sigma.
  ExpectNear({0.5, 1, 0.5, 0.6, 0.6, 0.5}, 4);
}

// With ;AR1 the Cholesky elements of ;Cor and the shifts of ;RPM=list take their places in the
// vector: held at 0 they leave the fit of the plain model, and free they move the likelihood.
TEST_F(RandomParameters, AutocorrelatedParametersMayBeCorrelatedAndShifted) {
  const std::string model = "REGRESS;Lhs=ya;Rhs=one,x;Pds=6;RPM;AR1;Pts=50;Halton;Fcn=one(n),x(n)";
  Run(model + "$");
  const Vector plain = Estimates();
  const double plain_logl = Scalar("LOGL");
  // The means, spreads and rhos of one and x, sigma; with the Cholesky element or the shifts
  // held at 0 between the spreads and the rhos.
  const auto without = [](Vector b, size_t at, size_t count) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
            b.begin() + static_cast<std::ptrdiff_t>(at + count));
    return b;
  };
  const std::string out = Run(model + ";Cor=0$");
  EXPECT_THAT(out, HasSubstr("Below diagonal elements of Cholesky matrix"));
  EXPECT_NEAR(Scalar("LOGL"), plain_logl, 1e-6);
  const Vector held = without(Estimates(), 4, 1);
  ASSERT_EQ(held.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) EXPECT_NEAR(held[k], plain[k], 1e-4) << k;
  Run("REGRESS;Lhs=ya;Rhs=one,x;Pds=6;RPM=z;AR1;Pts=50;Halton;Fcn=one(n|#0),x(n|#0)$");
  EXPECT_NEAR(Scalar("LOGL"), plain_logl, 1e-6);

  Run(model + ";Cor$");
  EXPECT_GE(Scalar("LOGL"), plain_logl - 1e-6);
  Run("REGRESS;Lhs=ya;Rhs=one,x;Pds=6;RPM=z;AR1;Pts=50;Halton;Fcn=one(n),x(n)$");
  EXPECT_GE(Scalar("LOGL"), plain_logl - 1e-6);
  // z shifts nothing in ya.
  ExpectNear({NAN, NAN, NAN, NAN, 0, 0, NAN, NAN, NAN}, 4);
  // A spread tied to its mean: the slope is its mean times 1 + v(t), v(t) of the triangular law.
  Run("REGRESS;Lhs=ya;Rhs=one,x;Pds=6;RPM;AR1;Pts=50;Halton;Fcn=x(o)$");
  const Vector tied = Estimates();
  EXPECT_EQ(tied[1], tied[2]);
  EXPECT_NEAR(tied[1], 1, 0.1);
}

TEST_F(RandomParameters, FixesWhatTheItemsHold) {
  // x(c) keeps x in the random block without a spread; one(n,0.5) holds its mean.
  Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=50;Halton;Fcn=one(n,0.5),x(c)$");
  Vector b = Estimates();
  Vector se = StandardErrors();
  EXPECT_EQ(b[1], 0.5);
  EXPECT_EQ(se[1], 0);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(se[4], 0);
  EXPECT_GT(se[3], 0);

  // ;Cor=0 holds the one element below the diagonal at 0.
  Run("REGRESS;Lhs=yr;Rhs=one,w,x;Pds=6;RPM;Pts=50;Halton;Fcn=one(n),x(n);Cor=0$");
  b = Estimates();
  se = StandardErrors();
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(se[5], 0);

  // The means of x shift with z: one coefficient for each random parameter, but the mask holds
  // that of the constant at 0.
  const std::string out =
      Run("REGRESS;Lhs=yr;Rhs=one,w,x;Pds=6;RPM=z;Pts=50;Halton;Fcn=one(n|#0),x(n)$");
  EXPECT_THAT(out, HasSubstr("Heterogeneity in the means of random parameters"));
  b = Estimates();
  se = StandardErrors();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(se[5], 0);
  EXPECT_GT(se[6], 0);
  EXPECT_EQ(NamedMatrix("GAMMA")(1, 0), b[6]);
}

// The average partial effect that PARTIALS prints.
std::string AverageEffect(const std::string& out) {
  std::smatch found;
  if (!std::regex_search(out, found, std::regex("APE\\. Function +(\\S+)"))) return "none";
  return found[1];
}

// PARTIALS after a censored or ordered model with a random constant takes the model at the mean
// of its coefficients, with sigma or the thresholds: the fixed model at those values.
TEST_F(RandomParameters, PartialEffectsOfCensoredAndOrderedModelsAreAtTheMeans) {
  Run("CREATE;yt=yr*(yr>0);yo=(yr>0)+(yr>1)+(yr>2)+(yr>3)$");
  const struct {
    std::string model;
    std::string fixed;
    std::vector<size_t> kept;  // w, x, the mean of one and the model's own parameters
    std::vector<std::string> notes;
  } cases[] = {
      {"TOBIT;Lhs=yt", "TOBIT;Lhs=yt", {0, 1, 2, 4}, {"(Lower) censoring  limit is        0.00"}},
      {"ORDERED;Lhs=yo",
       "ORDERED;Lhs=yo",
       {0, 1, 2, 4, 5, 6},
       {"Ordered probit (normal) model", "LHS variable = values 0,1,..., 4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string out = Run(c.model + ";Rhs=one,w,x;Pds=6;RPM;Pts=30;Halton;Fcn=one(n)$");
    for (const std::string& note : c.notes) EXPECT_THAT(out, HasSubstr(note));
    const Vector b = Estimates();
    const std::string random = Run("PARTIALS;Effects:x$");
    std::ostringstream start;
    start << std::setprecision(17);
    for (const size_t k : c.kept) start << (k == c.kept.front() ? "" : ",") << b[k];
    Run(c.fixed + ";Rhs=w,x,one;Maxit=0;Start=" + start.str() + "$");
    const std::string fixed = Run("PARTIALS;Effects:x$");
    EXPECT_THAT(random, Not(HasSubstr("did not store model setup")));
    EXPECT_NE(AverageEffect(fixed), "none");
    EXPECT_EQ(AverageEffect(random), AverageEffect(fixed));
  }
}

// ;Par=namelist keeps each individual's coefficients, those of BETA_I, on all of its rows.
TEST_F(RandomParameters, KeepsTheIndividualsCoefficientsInTheVariablesOfPar) {
  Run("CREATE;b0=0;b1=0$");
  Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=20;Halton;Fcn=one(n),x(n);Par=b0,b1$");
  const Matrix beta = NamedMatrix("BETA_I");
  const Vector b0 = Variable("B0");
  const Vector b1 = Variable("B1");
  for (const size_t row : {size_t{0}, size_t{5}, size_t{6}, kIndividuals * kPeriods - 1}) {
    EXPECT_EQ(b0[row], beta(row / kPeriods, 0)) << row;
    EXPECT_EQ(b1[row], beta(row / kPeriods, 1)) << row;
  }
  EXPECT_NE(beta(0, 0), beta(1, 0));

  // A selection keeps the parameters that it names, in its order, in BETA_I and SDBETA_I too.
  Run("CREATE;bx=0$");
  Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=20;Halton;Fcn=one(n),x(n);Par=bx,b0(x,one)$");
  const Matrix selected = NamedMatrix("BETA_I");
  ASSERT_EQ(selected.columns(), 2u);
  EXPECT_EQ(selected.rows(), kIndividuals);
  EXPECT_EQ(NamedMatrix("SDBETA_I").columns(), 2u);
  for (size_t i = 0; i < kIndividuals; i += 37) {
    EXPECT_EQ(selected(i, 0), beta(i, 1)) << i;
    EXPECT_EQ(selected(i, 1), beta(i, 0)) << i;
    EXPECT_EQ(Variable("BX")[i * kPeriods + 1], beta(i, 1)) << i;
    EXPECT_EQ(Variable("B0")[i * kPeriods], beta(i, 0)) << i;
  }
  const std::string probit = "PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM;Pts=20;Fcn=one(n),x(n);Par=";
  for (const std::string selection : {"b0(nothere)", "b0(x,one)", "b0(w)"}) {
    EXPECT_THAT(Errors(probit + selection + "$"), ElementsAre(803)) << selection;
  }
}

// ;Keep=, ;Res= and ;Prob= take each row's prediction at its individual's coefficients: the means
// shifted by ;RPM=list, a lognormal one exponentiated; ;List shows them group by group.
TEST_F(RandomParameters, KeepsAndListsEachRowAtItsIndividualsCoefficients) {
  const std::string out =
      Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM=z;Pts=20;Halton;Fcn=one(n);List;Keep=pf;Res=rf;"
          "Prob=pp$");
  Vector b = Estimates();  // x, w, the mean of one, its scale, its shift by z
  const Vector x = Variable("X"), w = Variable("W"), z = Variable("Z"), y = Variable("YP");
  const Vector fitted = Variable("PF"), residual = Variable("RF"), probability = Variable("PP");
  for (size_t row = 0; row < x.size(); ++row) {
    const double p =
        0.5 * std::erfc(-(b[0] * x[row] + b[1] * w[row] + b[2] + b[4] * z[row]) / std::sqrt(2.0));
    ASSERT_NEAR(fitted[row], p, 1e-12) << row;
    ASSERT_NEAR(residual[row], y[row] - p, 1e-12) << row;
    ASSERT_EQ(probability[row], fitted[row]) << row;
  }
  EXPECT_THAT(out, HasSubstr("Obs.  Periods Fitted probabilities and actual outcomes\n"
                             "------------------------------------------------------\n"
                             "   1  |01-06|"));
  EXPECT_THAT(out, HasSubstr("\n      Actual    " + std::string(y[0] > 0 ? "1.0" : "0.0")));
  const std::regex group_line(
      R"(\n 300  \|01-06\|\d\.\d{4}( \d\.\d{4}){5}\n      Actual( +[01]\.0){6}\n)");
  EXPECT_TRUE(std::regex_search(out, group_line));

  // Without ;List nothing is shown; a lognormal slope enters as exp of its mean.
  const std::string quiet =
      Run("REGRESS;Lhs=yr;Rhs=one,x,w;Pds=6;RPM;Pts=20;Halton;Fcn=x(l);Res=lr$");
  EXPECT_THAT(quiet, Not(HasSubstr("Obs.  Periods")));
  b = Estimates();  // one, w, the mean of log x's slope
  const Vector yr = Variable("YR"), kept = Variable("LR");
  for (size_t row = 0; row < x.size(); ++row) {
    ASSERT_NEAR(kept[row], yr[row] - (b[0] + b[1] * w[row] + std::exp(b[2]) * x[row]), 1e-10);
  }
}

// The listing numbers the individuals as the panel does: when all of the third's rows miss a
// value, the fourth is listed as 4.
TEST_F(RandomParameters, TheListingNumbersTheIndividualsOfThePanel) {
  Vector x = Variable("X");
  for (size_t row = 2 * kPeriods; row < 3 * kPeriods; ++row) x[row] = -999;
  SetVariable("XM", x);
  const std::string out =
      Run("PROBIT;Lhs=yp;Rhs=one,xm,w;Pds=6;RPM;Pts=10;Halton;Fcn=one(n);List$");
  EXPECT_THAT(out, HasSubstr("Missing data: Skipped        1 individuals."));
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(\n   2  \|01-06\|.*\n      Actual.*\n   4  \|01-06\|)")));
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n 300  \|01-06\|)")));
}

// The effect and z of a row of the table of partial effects.
std::pair<double, double> EffectAndZ(std::string out, const std::string& row) {
  out = out.substr(out.find("Partial derivatives"));
  std::smatch found;
  const std::regex line("\\n" + row + R"( +\| +(-?[0-9.]+)\** +\S+ +(-?[0-9.]+) )");
  if (!std::regex_search(out, found, line)) return {NAN, NAN};
  return {std::stod(found[1]), std::stod(found[2])};
}

// ;Margin gives the effects at the means of the data and of the coefficients, the shift of the
// mean by ;RPM=z as the coefficient of z, with delta-method standard errors: phi(m'b) b and its
// Jacobian phi (I - (m'b) b m'), with the means m of x, w, one and z.
TEST_F(RandomParameters, PartialEffectsAtTheMeansOfTheDataAndTheCoefficients) {
  const std::string out =
      Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;RPM=z;Pts=20;Halton;Fcn=one(n);Margin$");
  const Vector b = Estimates();  // x, w, the mean of one, its scale, its shift by z
  const Matrix v = NamedMatrix("VARB");
  const auto mean = [&](const std::string& name) {
    const Vector values = Variable(name);
    double sum = 0;
    for (const double value : values) sum += value;
    return sum / static_cast<double>(values.size());
  };
  const std::vector<size_t> places{0, 1, 2, 4};
  const Vector m{mean("X"), mean("W"), 1, mean("Z")};
  double index = 0;
  for (size_t k = 0; k < 4; ++k) index += m[k] * b[places[k]];
  const double scale = std::exp(-index * index / 2) / std::sqrt(2 * M_PI);
  EXPECT_THAT(out, HasSubstr(format::Text("('| ',A33,F8.4,' |')",
                                          "Scale Factor for Marginal Effects", scale)));
  const char* const rows[] = {"X", "W", "", "Z"};
  for (const size_t k : {size_t{0}, size_t{1}, size_t{3}}) {
    double variance = 0;
    for (size_t i = 0; i < 4; ++i) {
      for (size_t j = 0; j < 4; ++j) {
        const double di = scale * ((i == k) - index * b[places[k]] * m[i]);
        const double dj = scale * ((j == k) - index * b[places[k]] * m[j]);
        variance += di * dj * v(places[i], places[j]);
      }
    }
    const auto [effect, z] = EffectAndZ(out, rows[k]);
    EXPECT_NEAR(effect, scale * b[places[k]], 6e-6) << rows[k];
    EXPECT_NEAR(z, scale * b[places[k]] / std::sqrt(variance), 0.006) << rows[k];
  }

  // An ordered outcome of ten values has no effects; two latent classes average theirs.
  Run("CREATE;yo=int(3*yr)+4;if(yo<0)yo=0;if(yo>9)yo=9$");
  EXPECT_THAT(Run("ORDERED;Lhs=yo;Rhs=one,x;Pds=6;RPM;Pts=10;Halton;Fcn=one(n);Margin$"),
              HasSubstr("\nRP cannot compute ME for ORDERED when J > 9..\n"));
  EXPECT_THAT(Run("PROBIT;Lhs=yp;Rhs=one,x,w;Pds=6;LCM;Pts=2;Margin$"),
              HasSubstr("| B for latent class model is a wghted avrg.|\n"
                        "+-------------------------------------------+"));
}

// A slope shifted by ;RPM=z is c = m + d z at the means, or c = exp(m + d z) of a lognormal one,
// and x c its term of the index there: the effect of x is phi c, that of z phi x dc/dz.
TEST_F(RandomParameters, PartialEffectsTakeARandomSlopeWithItsShift) {
  for (const bool lognormal : {false, true}) {
    SCOPED_TRACE(lognormal ? "lognormal" : "normal");
    Run("CREATE;zs=z+3$");  // far from 0, so that the shift moves the slope at the means
    const std::string out =
        Run(std::string("PROBIT;Lhs=yp;Rhs=one,w,x;Pds=6;RPM=zs;Pts=20;Halton;") +
            (lognormal ? "Fcn=x(l)" : "Fcn=x(n)") + ";Margin$");
    const Vector b = Estimates();  // one, w, the mean of x's slope, its scale, its shift by zs
    const auto mean = [&](const std::string& name) {
      const Vector values = Variable(name);
      double sum = 0;
      for (const double value : values) sum += value;
      return sum / static_cast<double>(values.size());
    };
    const double moved = b[2] + b[4] * mean("ZS");
    const double c = lognormal ? std::exp(moved) : moved;
    const double index = b[0] + b[1] * mean("W") + mean("X") * c;
    const double scale = std::exp(-index * index / 2) / std::sqrt(2 * M_PI);
    EXPECT_THAT(out, HasSubstr(format::Text("('| ',A33,F8.4,' |')",
                                            "Scale Factor for Marginal Effects", scale)));
    const double dc = lognormal ? c * b[4] : b[4];
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(out, shown, std::regex(R"(\nZS +\| *([^ *]+))")));
    std::string effect = shown[1];
    std::ranges::replace(effect, 'D', 'E');
    EXPECT_NEAR(std::stod(effect), scale * mean("X") * dc, 6e-6);
    EXPECT_NEAR(EffectAndZ(out, "X").first, scale * c, 6e-6);
    EXPECT_NEAR(EffectAndZ(out, "W").first, scale * b[1], 6e-6);
  }
}

// ORDERED's effects on each outcome's probability take a lognormal slope at exp of its mean: those
// of the model without random parameters at that slope.
TEST_F(RandomParameters, OrderedEffectsTakeALognormalSlopeAtExpOfItsMean) {
  Run("CREATE;yo=(yr>0)+(yr>1)+(yr>2)+(yr>3)$");
  const auto effect_of_x = [](const std::string& out) {
    std::smatch found;
    const std::regex line(R"(Prob\[Y=00\] at means\]-+\nW .*\nX +\| +(-?[0-9.]+))");
    return std::regex_search(out, found, line) ? found[1].str() : "none";
  };
  const std::string random =
      Run("ORDERED;Lhs=yo;Rhs=one,w,x;Pds=6;RPM;Pts=10;Halton;Fcn=x(l);Margin$");
  const Vector b = Estimates();  // one, w, the mean of ln x's slope, its scale, the thresholds
  std::ostringstream start;
  start << std::setprecision(17) << b[0] << "," << b[1] << "," << std::exp(b[2]);
  for (size_t k = 4; k < b.size(); ++k) start << "," << b[k];
  const std::string fixed =
      Run("ORDERED;Lhs=yo;Rhs=one,w,x;Maxit=0;Margin;Start=" + start.str() + "$");
  EXPECT_NE(effect_of_x(fixed), "none");
  EXPECT_EQ(effect_of_x(random), effect_of_x(fixed));
}

// With ;RPM=zs they take the slope at its mean shifted at the mean of zs: those of the model
// without random parameters at b + d'zs.
TEST_F(RandomParameters, OrderedEffectsTakeAShiftedSlopeAtTheMeans) {
  Run("CREATE;yo=(yr>0)+(yr>1)+(yr>2)+(yr>3);zs=z+3$");
  const auto effect_of_x = [](const std::string& out) {
    std::smatch found;
    const std::regex line(R"(Prob\[Y=00\] at means\]-+\nW .*\nX +\| +(-?[0-9.]+))");
    return std::regex_search(out, found, line) ? found[1].str() : "none";
  };
  const std::string random =
      Run("ORDERED;Lhs=yo;Rhs=one,w,x;Pds=6;RPM=zs;Pts=10;Halton;Fcn=x(n);Margin$");
  const Vector b = Estimates();  // one, w, the mean of x's slope, its scale, its shift, thresholds
  const Vector zs = Variable("ZS");
  double mean = 0;
  for (const double value : zs) mean += value / static_cast<double>(zs.size());
  std::ostringstream start;
  start << std::setprecision(17) << b[0] << "," << b[1] << "," << b[2] + b[4] * mean;
  for (size_t k = 5; k < b.size(); ++k) start << "," << b[k];
  const std::string fixed =
      Run("ORDERED;Lhs=yo;Rhs=one,w,x;Maxit=0;Margin;Start=" + start.str() + "$");
  EXPECT_NE(effect_of_x(fixed), "none");
  EXPECT_EQ(effect_of_x(random), effect_of_x(fixed));
}

// The negative binomial keeps exp(x'b) times the exposure at the individual's coefficients, and
// gives its effects at the means, in the random-parameters form and in the latent classes.
TEST_F(RandomParameters, NegativeBinomialKeepsItsMeanAndGivesItsEffects) {
  std::mt19937_64 generator(20261231);
  std::gamma_distribution<double> heterogeneity(2.0, 0.5);
  const Vector x = Variable("X");
  Vector count(x.size()), exposure(x.size());
  for (size_t row = 0; row < x.size(); ++row) {
    exposure[row] = 1 + static_cast<double>(row % 3);
    std::poisson_distribution<int> poisson(exposure[row] * std::exp(0.3 + 0.5 * x[row]) *
                                           heterogeneity(generator));
    count[row] = poisson(generator);
  }
  SetVariable("YN", count);
  SetVariable("EX", exposure);
  const std::string out =
      Run("NEGBIN;Lhs=yn;Rhs=one,x;Pds=6;RPM;Pts=10;Halton;Fcn=one(n);Exposure=ex;Keep=nf;Margin$");
  const Vector b = Estimates();  // x, the mean of one, its scale, theta
  const Vector kept = Variable("NF");
  for (const size_t row : {size_t{0}, size_t{7}, size_t{1799}}) {
    EXPECT_NEAR(kept[row], exposure[row] * std::exp(b[1] + b[0] * x[row]), 1e-10) << row;
  }
  EXPECT_THAT(out, HasSubstr("| Conditional Mean at Sample Point "));
  EXPECT_FALSE(std::isnan(EffectAndZ(out, "X").first));
  EXPECT_THAT(Run("NEGBIN;Lhs=yn;Rhs=one,x;Pds=6;LCM;Pts=2;Margin$"),
              HasSubstr("| B for latent class model is a wghted avrg.|\n"));
}

}  // namespace
}  // namespace rorode
