// The sample selection model with fixed effects in both equations.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <utility>

#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

constexpr size_t kGroups = 50;
constexpr size_t kPeriods = 200;

void SetVariables(Session& session, std::initializer_list<std::pair<const char*, Vector>> named) {
  for (const auto& [name, values] : named) session.SetVariable(name, values);
}

// d = 1 if a + 0.8 w + 0.4 x1 + u > 0, and y = a + 0.8 x1 - 0.5 x2 + e where d = 1, missing
// elsewhere; sigma = 1.5 and rho = 0.5, and the regressors are correlated with the groups' a. WT is
// 2 in the first `doubled` groups and 1 elsewhere; with `written_twice` those groups are written
// again after the others, as groups of their own.
void MakeSelectedPanel(Session& session, size_t doubled = 0, bool written_twice = false) {
  std::mt19937 generator(20261229);
  std::normal_distribution<double> normal;
  const size_t n = kGroups * kPeriods;
  Vector w(n), x1(n), x2(n), d(n), y(n), wt(n, 1.0);
  for (size_t g = 0; g < kGroups; ++g) {
    const double a = 0.5 * normal(generator);
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t i = g * kPeriods + t;
      w[i] = normal(generator) + 0.3 * a;
      x1[i] = normal(generator) + 0.3 * a;
      x2[i] = normal(generator);
      const double u = normal(generator);
      const double e = 1.5 * (0.5 * u + std::sqrt(0.75) * normal(generator));
      d[i] = a + 0.8 * w[i] + 0.4 * x1[i] + u > 0;
      y[i] = d[i] > 0 ? a + 0.8 * x1[i] - 0.5 * x2[i] + e : -999;
      if (g < doubled) wt[i] = 2;
    }
  }
  if (written_twice) {
    for (Vector* values : {&w, &x1, &x2, &d, &y, &wt}) {
      const Vector first(values->begin(),
                         values->begin() + static_cast<std::ptrdiff_t>(doubled * kPeriods));
      values->insert(values->end(), first.begin(), first.end());
    }
  }
  SetVariables(session, {{"W", w}, {"X1", x1}, {"X2", x2}, {"D", d}, {"Y", y}, {"WT", wt}});
}

TEST(FixedEffectsSelection, RecoversTheParametersOfBothSteps) {
  Session session;
  MakeSelectedPanel(session);
  session.Run("PROBIT;Lhs=d;Rhs=one,w,x1;Hold$\nSELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM$");
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS Select Model"));
  EXPECT_THAT(session.output(), HasSubstr("Std. errors treat probit as known."));
  // b1, b2, sigma, rho.
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_THAT(b, Pointwise(DoubleNear(0.08), (Vector{0.8, -0.5, 1.5, 0.5})));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_DOUBLE_EQ(session.Scalar("RHO"), b[3]);
  // Without ;Nbt the covariance is that of 20 bootstrap samples of the groups; with ;Nbt=1 it is
  // the second step's own, which treats the probit as known and so is smaller.
  EXPECT_THAT(session.output(), HasSubstr("Std. errors based on 20 bootstraps."));
  EXPECT_THAT(session.output(), HasSubstr("Completed 21 bootstrap replications of 21."));
  const Vector bootstrapped = session.StandardErrors();
  session.Run("SELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));
  const Vector known = session.StandardErrors();
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_GT(known[j], 0);
    EXPECT_GT(bootstrapped[j], 0.5 * known[j]);
    EXPECT_LT(bootstrapped[j], 3 * known[j]);
  }
  EXPECT_GT(bootstrapped[0], known[0]);
}

// A group of weight 2 counts as the same group written twice, in both steps.
TEST(FixedEffectsSelection, WeighsTheObservationsByWts) {
  constexpr size_t kDoubled = 10;
  Session weighted;
  MakeSelectedPanel(weighted, kDoubled);
  weighted.Run("PROBIT;Lhs=d;Rhs=one,w,x1;Hold$\nSELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1;Wts=wt$");
  Session twice;
  MakeSelectedPanel(twice, kDoubled, true);
  twice.Run("PROBIT;Lhs=d;Rhs=one,w,x1;Hold$\nSELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1$");
  EXPECT_THAT(weighted.Estimates(), Pointwise(DoubleNear(1e-6), twice.Estimates()));
}

// Both steps weight a group as a whole, by its first row.
TEST(FixedEffectsSelection, AGroupTakesTheWeightOfItsFirstRow) {
  Session session;
  MakeSelectedPanel(session, 10);
  session.Run(
      "CREATE;t=Trn(-200,0);wv=wt*(1+(t>1)*Abs(Sin(_obsno)))$\nPROBIT;Lhs=d;Rhs=one,w,x1;Hold$");
  session.Run("SELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1;Wts=wt$");
  const Vector expected = session.Estimates();
  session.Run("SELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1;Wts=wv$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), expected));
}

// Under SKIP a selected row that misses a regressor is left out, and the weights average 1 over the
// rows kept, as they do once that row is rejected.
TEST(FixedEffectsSelection, WeightsAverageOneOverTheRowsKept) {
  Session session;
  MakeSelectedPanel(session, 10);
  const Vector d = session.Variable("D");
  const size_t row = static_cast<size_t>(std::ranges::find(d, 1.0) - d.begin()) + 1;
  session.Run(
      "PROBIT;Lhs=d;Rhs=one,w,x1;Hold$\nSKIP$\nCREATE;size=200;If(_obsno<=200)size=199;If(_obsno=" +
      std::to_string(row) + ")x2=-999$");
  const std::string select = "SELECT;Lhs=y;Rhs=x1,x2;FEM;Nbt=1;Wts=wt";
  session.Run(select + ";Pds=200$");
  const Vector b = session.Estimates();
  const Vector errors = session.StandardErrors();
  const double log_l = session.Scalar("LOGL");
  session.Run("REJECT;_obsno=" + std::to_string(row) + "$\n" + select + ";Pds=size$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-9), errors));
  EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-8);
}

TEST(FixedEffectsSelection, RefusesWhatItCannotFit) {
  Session session;
  MakeSelectedPanel(session);
  EXPECT_THAT(session.Errors("SELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM$"), ElementsAre(217));
  session.Run("PROBIT;Lhs=d;Rhs=one,w,x1;Hold$");
  EXPECT_THAT(session.Errors("SELECT;Lhs=y;Rhs=x1,x2;FEM$"), ElementsAre(676));
  EXPECT_THAT(session.Errors("SELECT;Lhs=y;Rhs=one;Pds=200;FEM$"), ElementsAre(734));
}

TEST(FixedEffectsSelection, WarnsOnlyOfTheValuesThatTheModelReads) {
  Session session;
  MakeSelectedPanel(session);
  session.Run("PROBIT;Lhs=d;Rhs=one,w,x1;Hold$\nSELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1;Res=r$");
  // y is -999 wherever d = 0, and is not read there.
  EXPECT_THAT(session.output(), Not(HasSubstr("used as data")));
  const Vector d = session.Variable("D"), y = session.Variable("Y"), r = session.Variable("R");
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(r[i] == -999, d[i] < 0.5) << i;
  }
  // ;Cluster: the sandwich with the groups as clusters.
  const Vector known = session.StandardErrors();
  session.Run("SELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1;Cluster$");
  EXPECT_THAT(session.output(), HasSubstr("Cluster correction of VC is based on panel"));
  EXPECT_THAT(session.StandardErrors(), Not(Pointwise(DoubleNear(1e-9), known)));
  // A selected observation without its x2 is one that the model reads: it is left out of its
  // group, with or without SKIP, as if it were rejected.
  Vector x2 = session.Variable("X2");
  const size_t seen = static_cast<size_t>(std::ranges::find(d, 1.0) - d.begin());
  ASSERT_LT(seen, kPeriods);
  x2[seen] = -999;
  session.SetVariable("X2", x2);
  session.Run("SELECT;Lhs=y;Rhs=x1,x2;Pds=200;FEM;Nbt=1$");
  EXPECT_THAT(session.output(), Not(HasSubstr("missing value code")));
  const Vector b = session.Estimates();
  const std::string at = std::to_string(seen + 1);
  session.Run("CREATE;size=200;If(_obsno<=200)size=199$\nREJECT;_obsno=" + at +
              "$\nSELECT;Lhs=y;Rhs=x1,x2;Pds=size;FEM;Nbt=1$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
}

// d = 1 if a + 0.8 w + u > 0, and y = a + 0.8 x + d + e everywhere, with e correlated with u
// (sigma = 1.5, rho = 0.5).
TEST(FixedEffectsSelection, FitsTheTreatmentForm) {
  Session session;
  std::mt19937 generator(20261230);
  std::normal_distribution<double> normal;
  const size_t n = kGroups * kPeriods;
  Vector w(n), x(n), d(n), y(n);
  for (size_t g = 0; g < kGroups; ++g) {
    const double a = 0.5 * normal(generator);
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t i = g * kPeriods + t;
      w[i] = normal(generator) + 0.3 * a;
      x[i] = normal(generator) + 0.3 * a;
      const double u = normal(generator);
      const double e = 1.5 * (0.5 * u + std::sqrt(0.75) * normal(generator));
      d[i] = a + 0.8 * w[i] + u > 0;
      y[i] = a + 0.8 * x[i] + d[i] + e;
    }
  }
  SetVariables(session, {{"W", w}, {"X", x}, {"D", d}, {"Y", y}});
  const std::string fit = "REGRESS;Lhs=y;Rhs=x;Treatment=d;Rh2=w;FEM;Nbt=1";
  session.Run(fit + ";Pds=200$");
  EXPECT_THAT(session.output(), HasSubstr("Treatment effects model based on D"));
  // b_x, b_d, sigma, rho.
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(0.1), (Vector{0.8, 1.0, 1.5, 0.5})));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  // A row that misses a value is left out of its group, with or without SKIP, as if rejected.
  session.Run("CREATE;size=200;If(_obsno<=200)size=199;If(_obsno=7)w=-999$");
  session.Run(fit + ";Pds=200$");
  EXPECT_THAT(session.output(), Not(HasSubstr("missing value code")));
  const Vector b = session.Estimates();
  EXPECT_THAT(session.Run("SKIP$\n" + fit + ";Pds=200$\nNOSKIP$"),
              HasSubstr("Missing data: Skipped        1 individuals."));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
  session.Run("REJECT;_obsno=7$\n" + fit + ";Pds=size$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
}

// y2 = 1 if a2 + 0.8 w + u2 > 0 and y1 = 1 if a1 + 0.7 x + u1 > 0, with corr(u1, u2) = 0.5.
void MakeBivariatePanel(Session& session) {
  std::mt19937 generator(20261231);
  std::normal_distribution<double> normal;
  const size_t n = kGroups * kPeriods;
  Vector w(n), x(n), y1(n), y2(n), seen(n);
  for (size_t g = 0; g < kGroups; ++g) {
    const double a1 = 0.5 * normal(generator), a2 = 0.5 * normal(generator);
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t i = g * kPeriods + t;
      w[i] = normal(generator) + 0.3 * a2;
      x[i] = normal(generator) + 0.3 * a1;
      const double u2 = normal(generator);
      const double u1 = 0.5 * u2 + std::sqrt(0.75) * normal(generator);
      y2[i] = a2 + 0.8 * w[i] + u2 > 0;
      y1[i] = a1 + 0.7 * x[i] + u1 > 0;
      seen[i] = y2[i] > 0 ? y1[i] : -999;
    }
  }
  SetVariables(session, {{"W", w}, {"X", x}, {"Y1", y1}, {"Y2", y2}, {"SEEN", seen}});
}

TEST(FixedEffectsSelection, FitsTheBivariateProbitInBothForms) {
  Session session;
  MakeBivariatePanel(session);
  session.Run("BIVARIATE;Lhs=y1,y2;Rh1=x;Rh2=w;Pds=200;FEM;Nbt=1$");
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS BivPrb Model"));
  EXPECT_THAT(session.output(), HasSubstr("Sample selected bivar.probit model"));
  // b_x, rho.
  const Vector both = session.Estimates();
  EXPECT_THAT(both, Pointwise(DoubleNear(0.08), (Vector{0.7, 0.5})));
  EXPECT_DOUBLE_EQ(session.Scalar("RHO"), both[1]);
  EXPECT_EQ(session.NamedMatrix("ALPHAFE").rows(), kGroups);
  // Seen only where y2 = 1: rho is less well determined.
  session.Run("BIVARIATE;Lhs=seen,y2;Rh1=x;Rh2=w;Pds=200;FEM;Selection;Nbt=5$");
  EXPECT_THAT(session.output(), HasSubstr("Completed  6 bootstrap replications of  6."));
  EXPECT_THAT(session.output(), HasSubstr("Std. errors based on  5 bootstraps."));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(0.2), (Vector{0.7, 0.5})));
  EXPECT_THAT(session.output(), Not(HasSubstr("used as data")));
  // ;Margin: the effect on P(y1 = 1) at the means of x and of the constants, Phi(x'b + a).
  session.Run("CREATE;logl_obs=0$\nBIVARIATE;Lhs=y1,y2;Rh1=x;Rh2=w;Pds=200;FEM;Nbt=1;Margin$");
  const Matrix constants = session.NamedMatrix("ALPHAFE");
  double constant = 0;
  for (size_t g = 0; g < kGroups; ++g) constant += constants(g, 0) / kGroups;
  const Vector x = session.Variable("X");
  const double z = both[0] * std::accumulate(x.begin(), x.end(), 0.0) / x.size() + constant;
  const std::string output = session.output();
  const std::string scale = "Estimated scale factor for dE/dx=";
  ASSERT_NE(output.find(scale), std::string::npos);
  EXPECT_NEAR(std::stod(output.substr(output.find(scale) + scale.size())),
              std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi), 6e-4);
  // LOGL_OBS holds each observation's ln L.
  const Vector terms = session.Variable("LOGL_OBS");
  EXPECT_NEAR(std::accumulate(terms.begin(), terms.end(), 0.0), session.Scalar("LOGL"), 1e-6);
  // The bivariate probit has no cluster form.
  session.Run("BIVARIATE;Lhs=y1,y2;Rh1=x;Rh2=w;Pds=200;FEM;Nbt=1;Cluster$");
  EXPECT_THAT(session.output(), HasSubstr("Cluster correction is not supported for this model"));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), both));
}

// A row that misses a value is left out of its group, with or without SKIP, as if it were rejected.
TEST(FixedEffectsSelection, TheBivariateProbitLeavesOutARowThatMissesAValue) {
  Session session;
  MakeBivariatePanel(session);
  const Vector y1 = session.Variable("Y1"), y2 = session.Variable("Y2");
  size_t row = 0;
  while (y1[row] < 0.5 || y2[row] < 0.5) ++row;
  ASSERT_LT(row, kPeriods);
  const std::string at = std::to_string(row + 1);
  session.Run("CREATE;size=200;If(_obsno<=200)size=199;If(_obsno=" + at + ")x=-999$");
  const std::string fit = "BIVARIATE;Lhs=y1,y2;Rh1=x;Rh2=w;FEM;Nbt=1";
  session.Run(fit + ";Pds=200$");
  EXPECT_THAT(session.output(), Not(HasSubstr("used as data")));
  const Vector b = session.Estimates();
  const double log_l = session.Scalar("LOGL");
  session.Run("SKIP$\n" + fit + ";Pds=200$\nNOSKIP$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
  session.Run("REJECT;_obsno=" + at + "$\n" + fit + ";Pds=size$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
  EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-8);
}

// At 50 groups of 20, each two-step form agrees with the same likelihood fitted in R with a dummy
// variable for every group (optim, then Newton; the probit's index from glm with the dummies): the
// estimates, the standard errors of the second step, which treat the probit as known, and ln L,
// which counts the terms of y2 alone in a group whose y1 never varies.
TEST(FixedEffectsSelection, AgreesWithADummyVariableForEveryGroup) {
  struct Case {
    const char* command;
    Vector b;
    Vector se;
    double log_l;
  };
  const Case cases[] = {
      {"CREATE;if(y2>0)ys=yt;(else)ys=-999$\nPROBIT;Lhs=y2;Rhs=one,w;Hold$\n"
       "SELECT;Lhs=ys;Rhs=x;Pds=20;FEM;Nbt=1$",
       {0.741459158, 1.52530956, 0.690750069},
       {0.067762786, 0.0644222755, 0.0764904707},
       -1088.585018},
      {"BIVARIATE;Lhs=y1,y2;Rh1=x;Rh2=w;Pds=20;FEM;Nbt=1$",
       {0.80799591, 0.532646445},
       {0.0613362493, 0.0584965278},
       -891.0202389},
      {"BIVARIATE;Lhs=seen,y2;Rh1=x;Rh2=w;Pds=20;FEM;Selection;Nbt=1$",
       {0.851570836, 0.565430286},
       {0.102518241, 0.155661372},
       -670.1432559},
      {"REGRESS;Lhs=yt;Rhs=x;Treatment=y2;Rh2=w;Pds=20;FEM;Nbt=1$",
       {0.791795494, 0.823380722, 1.54700854, 0.599247398},
       {0.0483294399, 0.18141934, 0.0438723811, 0.0619090867},
       -2245.334174},
      // The same with the probit held first.
      {"PROBIT;Lhs=y2;Rhs=one,w;Hold$\nSELECT;Lhs=yt;Rhs=x,y2;Treatment;Pds=20;FEM;Nbt=1$",
       {0.791795494, 0.823380722, 1.54700854, 0.599247398},
       {0.0483294399, 0.18141934, 0.0438723811, 0.0619090867},
       -2245.334174},
  };
  for (const Case& tested : cases) {
    SCOPED_TRACE(tested.command);
    Session session;
    session.Run("IMPORT;File=\"cases/choice/fixed_effect_two_steps.csv\"$");
    session.Run(tested.command);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(2e-6), tested.b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(2e-6), tested.se));
    EXPECT_NEAR(session.Scalar("LOGL"), tested.log_l, 1e-5);
  }
}

// Where d varies in a few groups only, a sample of groups that misses them all cannot be fitted: it
// is drawn again, and the estimates stay those of the whole sample.
TEST(FixedEffectsSelection, DrawsAgainAGroupSampleThatCannotBeFitted) {
  Session session;
  session.Run("IMPORT;File=\"cases/choice/fixed_effect_two_steps.csv\"$");
  session.Run("CREATE;ds=(y2>0)*(_obsno<=60)$");
  session.Run("REGRESS;Lhs=yt;Rhs=x;Treatment=ds;Rh2=w;Pds=20;FEM;Nbt=1$");
  const Vector b = session.Estimates();
  session.Run("CALC;Ran(20261229)$\nREGRESS;Lhs=yt;Rhs=x;Treatment=ds;Rh2=w;Pds=20;FEM;Nbt=40$");
  EXPECT_THAT(session.output(), HasSubstr(", attempt  1 failed. Continuing."));
  EXPECT_THAT(session.output(), HasSubstr("Completed 41 bootstrap replications of 41."));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
}

}  // namespace
}  // namespace rorode
