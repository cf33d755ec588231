// TRUNCATION, TOBIT with two limits and GROUPED with a random constant, against their likelihoods
// coded in R: 120 individuals of 5 periods, y* = 0.5 + 0.6 v + x + e, truncated below at 0,
// censored at 0 and 2, or grouped in the cells of 0, 1 and 2. R integrates the constant out with
// 48 Hermite points and maximises under optim.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace rorode {
namespace {

using testing::HasSubstr;

TEST(LimitedMixtures, RandomConstantAgreesWithTheIntegralOfR) {
  Session session;
  session.Run("IMPORT;File=\"cases/limited/limited_mixtures.csv\"$");
  session.Run("SETPANEL;Group=id;Pds=ti$");
  const struct {
    std::string command, title, limits;
    double logl, slope, constant, spread, sigma;
  } cases[] = {
      {"TRUNCATION;Lhs=ys", "TruncReg", "(Lower) truncation limit is        0.00", -424.9304,
       0.92547, 0.46971, 0.54065, 1.05571},
      {"TOBIT;Lhs=yc;Limits=0,2", "Tobit   ", "(Upper) censoring  limit is        2.00", -642.2091,
       0.99421, 0.41268, 0.45952, 1.01001},
      {"GROUPED;Lhs=yg;Limits=0,1,2", "GroupReg", "  3    1.00    2.00  4    2.00    +inf",
       -647.2198, 0.98495, 0.41039, 0.44921, 1.00726},
  };
  for (const auto& expected : cases) {
    const std::string out =
        session.Run(expected.command + ";Rhs=one,x;RPM;Fcn=one(n);Pds=ti;Pts=400;Halton$");
    EXPECT_THAT(out, HasSubstr("Random Coefficients  " + expected.title + " Model"));
    EXPECT_THAT(out, HasSubstr(expected.limits));
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), 4U) << expected.command;
    EXPECT_NEAR(session.Scalar("LOGL"), expected.logl, 0.2) << expected.command;
    EXPECT_NEAR(b[0], expected.slope, 0.005) << expected.command;
    EXPECT_NEAR(b[1], expected.constant, 0.005) << expected.command;
    EXPECT_NEAR(b[2], expected.spread, 0.005) << expected.command;
    EXPECT_NEAR(b[3], expected.sigma, 0.005) << expected.command;
    EXPECT_DOUBLE_EQ(session.Scalar("S"), b[3]) << expected.command;
  }
  // The truncated model predicts E[y | y > 0] at the individual's coefficients.
  session.Run("TRUNCATION;Lhs=ys;Rhs=one,x;RPM;Fcn=one(n);Pds=ti;Pts=50;Halton;Keep=fit$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4U);
  session.Run("CREATE;a=(b(2)+b(1)*x)/b(4);m=b(2)+b(1)*x+b(4)*N01(a)/Phi(a)$");
  const Vector fit = session.Variable("FIT"), m = session.Variable("M"), y = session.Variable("YS");
  for (size_t i = 0; i < y.size(); ++i) {
    if (y[i] > 0) {
      EXPECT_NEAR(fit[i], m[i], 1e-9) << i;
    }
  }
}

// A grouped and a linear model give no partial effects under random parameters: ;Margin says so
// rather than passing unseen.
TEST(LimitedMixtures, ModelsWithoutPartialEffectsSaySo) {
  Session session;
  session.Run("IMPORT;File=\"cases/limited/limited_mixtures.csv\"$");
  session.Run("SETPANEL;Group=id;Pds=ti$");
  for (const std::string model : {"GROUPED;Lhs=yg;Limits=0,1,2", "REGRESS;Lhs=yc"}) {
    const std::string out =
        session.Run(model + ";Rhs=one,x;RPM;Fcn=one(n);Pds=ti;Pts=20;Halton;Margin$");
    EXPECT_THAT(out, HasSubstr("Warning 1161: ;Margin is not applied to this model.")) << model;
    EXPECT_THAT(out, testing::Not(HasSubstr("Partial derivatives"))) << model;
  }
}

}  // namespace
}  // namespace rorode
