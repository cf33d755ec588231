// LOGLINEAR with random parameters and with latent classes, against the likelihoods of R: 120
// individuals of 5 periods whose constant is normal, each family's outcome drawn at rate
// lambda = exp(-0.3 + 0.5 v + 0.6 x), and ynrm normal about exp(1 + 0.4 v + 0.5 x) with standard
// deviation 0.3. R integrates the constant out with 48 Hermite points and
// maximises under optim; its two-class mixture is a logit of the prior under optim.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class LoglinearMixtures : public testing::Test {
 protected:
  LoglinearMixtures() {
    session.Run("IMPORT;File=\"cases/counts/size_mixtures.csv\"$");
    session.Run("SETPANEL;Group=id;Pds=ti$");
  }

  Session session;
};

// B: the slope of x, the mean and the spread of the constant, and P of the gamma, the Weibull and
// the inverse Gaussian. 400 Halton draws stand in for R's quadrature.
TEST_F(LoglinearMixtures, RandomConstantAgreesWithTheIntegralOfR) {
  const struct {
    std::string model, name;
    double logl, slope, constant, spread, p;
  } cases[] = {
      {"E", "Expnontl", -816.7555, 0.57493, -0.27258, 0.53927, NAN},
      {"G", "GammaReg", -1154.5681, 0.62161, -0.21875, 0.52740, 1.98896},
      {"W", "WeiblReg", -663.7877, 0.58803, -0.23140, 0.42861, 1.56096},
      {"R", "Rayleigh", -681.4279, 0.55877, -0.22970, 0.50947, NAN},
      {"I", "NvrsGaus", -1063.3474, 0.59387, -0.24027, 0.48126, 1.97426},
      {"BI;Trials=6", "Binomial", -964.2327, 0.54152, -0.24782, 0.44582, NAN},
      {"P", "Power   ", 105.1385, 0.62130, -0.27496, 0.48682, NAN},
  };
  const std::string y[] = {"yexp", "ygam", "ywei", "yray", "yig", "ybin", "ypow"};
  for (size_t c = 0; c < std::size(cases); ++c) {
    const auto& expected = cases[c];
    const std::string out =
        session.Run("LOGLINEAR;Lhs=" + y[c] + ";Rhs=one,x;Model=" + expected.model +
                    ";RPM;Fcn=one(n);Pds=ti;Pts=400;Halton$");
    EXPECT_THAT(out, HasSubstr("Random Coefficients  " + expected.name + " Model"));
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), std::isnan(expected.p) ? 3U : 4U) << expected.model;
    EXPECT_NEAR(session.Scalar("LOGL"), expected.logl, 0.5) << expected.model;
    EXPECT_NEAR(b[0], expected.slope, 0.01) << expected.model;
    EXPECT_NEAR(b[1], expected.constant, 0.01) << expected.model;
    EXPECT_NEAR(b[2], expected.spread, 0.01) << expected.model;
    if (!std::isnan(expected.p)) {
      EXPECT_NEAR(b[3], expected.p, 0.01) << expected.model;
    }
  }
}

// The same model by Hermite quadrature: ;Panel;Random puts a normal effect in the constant. B keeps
// b of the rate, the table -b.
TEST_F(LoglinearMixtures, RandomEffectOfEachFamilyAgreesWithR) {
  const struct {
    std::string model, y;
    double logl, constant, slope, p, sigma;
  } cases[] = {
      {"G", "ygam", -1154.5681, -0.21875, 0.62161, 1.98896, 0.52740},
      {"W", "ywei", -663.7877, -0.23140, 0.58803, 1.56096, 0.42861},
      {"R", "yray", -681.4279, -0.22970, 0.55877, NAN, 0.50947},
      {"I", "yig", -1063.3474, -0.24027, 0.59387, 1.97426, 0.48126},
      {"P", "ypow", 105.1385, -0.27496, 0.62130, NAN, 0.48682},
  };
  for (const auto& expected : cases) {
    session.Run("LOGLINEAR;Lhs=" + expected.y + ";Rhs=one,x;Model=" + expected.model +
                ";Panel;Random$");
    const Vector b = session.Estimates();
    const bool shape = !std::isnan(expected.p);
    ASSERT_EQ(b.size(), shape ? 4U : 3U) << expected.model;
    EXPECT_NEAR(session.Scalar("LOGL"), expected.logl, 1e-3) << expected.model;
    EXPECT_NEAR(b[0], expected.constant, 1e-3) << expected.model;
    EXPECT_NEAR(b[1], expected.slope, 1e-3) << expected.model;
    if (shape) {
      EXPECT_NEAR(b[2], expected.p, 1e-3) << expected.model;
    }
    EXPECT_NEAR(b.back(), expected.sigma, 1e-3) << expected.model;
  }
  // Least squares has no likelihood to mix, and the beta's effect would be in one shape only.
  for (const std::string model : {"L", "Z", "B"}) {
    EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=ypow;Rhs=one,x;Model=" + model + ";Panel;Random$"),
                ElementsAre(1140))
        << model;
  }
}

// Where sigma is small, 48 Hermite points miss the peak of each individual's likelihood: R's
// adaptive integral gives ln L = -426.107 at these estimates.
TEST_F(LoglinearMixtures, ExponentialMeanIsNormalWithItsSigma) {
  const std::string out =
      session.Run("LOGLINEAR;Lhs=ynrm;Rhs=one,x;Model=Z;RPM;Fcn=one(n);Pds=ti;Pts=400;Halton$");
  EXPECT_THAT(out, HasSubstr("Random Coefficients  NormalRP Model"));
  EXPECT_THAT(out, HasSubstr("Normal regression with exponential mean"));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4U);
  EXPECT_NEAR(b[0], 0.50392, 1e-4);
  EXPECT_NEAR(b[1], 1.00671, 1e-4);
  EXPECT_NEAR(b[2], 0.38582, 1e-4);
  EXPECT_NEAR(b[3], 0.31427, 1e-4);
  EXPECT_NEAR(session.Scalar("LOGL"), -426.107, 1.5);
  EXPECT_DOUBLE_EQ(session.Scalar("S"), b[3]);
}

TEST_F(LoglinearMixtures, WeibullKeepsPAndPredictsAtTheIndividualsCoefficients) {
  session.Run(
      "LOGLINEAR;Lhs=ywei;Rhs=one,x;Model=W;RPM;Fcn=one(n);Pds=ti;Pts=100;Halton;Keep=fit$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4U);
  EXPECT_DOUBLE_EQ(session.Scalar("PWEIBULL"), b[3]);
  // E[y] = Gamma(1 + 1/P) / lambda at the mean of the constant, in the first row.
  const double x = session.Variable("X")[0];
  EXPECT_NEAR(session.Variable("FIT")[0], std::tgamma(1 + 1 / b[3]) / std::exp(b[1] + b[0] * x),
              1e-9);
}

TEST_F(LoglinearMixtures, TwoClassesAgreeWithTheMixtureOfR) {
  const struct {
    std::string model, y;
    double logl;
    std::vector<double> b;  // class 1, class 2, the prior of class 1
  } cases[] = {
      {"E", "yexp", -814.35299, {-1.00771, 0.47265, 0.07923, 0.61842, 0.33110}},
      {"G", "ygam", -1153.80790, {-0.68501, 0.65248, 2.15226, 0.03967, 0.61132, 1.71214, 0.44656}},
      {"GE", "ygeo", -817.72870, {0.13648, 0.93886, -0.41489, 0.34417, 0.47375}},
      // Normal about exp(x'b), with its sigma.
      {"Z", "ynrm", -833.08216, {1.43938, 0.48824, 1.28005, 0.79187, 0.48018, 0.66767, 0.38075}},
  };
  for (const auto& expected : cases) {
    session.Run("LOGLINEAR;Lhs=" + expected.y + ";Rhs=one,x;Model=" + expected.model +
                ";LCM;Pds=ti;Pts=2$");
    EXPECT_NEAR(session.Scalar("LOGL"), expected.logl, 1e-4) << expected.model;
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), expected.b.size() + 1) << expected.model;
    for (size_t j = 0; j < expected.b.size(); ++j) {
      EXPECT_NEAR(b[j], expected.b[j], 2e-4) << expected.model << " " << j;
    }
  }
}

// The Weibull's classes have ln P, whose exp follows the table with its delta-method error.
// They predict nothing of a row, and say so of ;Keep, ;Res and ;Margin.
TEST_F(LoglinearMixtures, WeibullClassesShowTheirP) {
  const std::string out =
      session.Run("LOGLINEAR;Lhs=ywei;Rhs=one,x;Model=W;LCM;Pds=ti;Pts=2;Keep=fit;Res=e;Margin$");
  EXPECT_THAT(out, HasSubstr("Warning 1161: ;Margin is not applied to this model."));
  EXPECT_THAT(out, testing::Not(HasSubstr(";Keep is not applied")));
  EXPECT_NEAR(session.Variable("E")[0], session.Variable("YWEI")[0] - session.Variable("FIT")[0],
              1e-12);
  EXPECT_THAT(out, testing::Not(HasSubstr("Partial derivatives")));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 8U);
  EXPECT_THAT(out, HasSubstr("Weibull P of each class, exp(Ln_P)"));
  for (const size_t j : {0, 1}) {
    const double p = std::exp(b[3 * j + 2]);
    const double se = p * session.StandardErrors()[3 * j + 2];
    const std::string row = format::Text("('P(',I1,')    |',F11.5)", j + 1, p);
    const std::string error = format::Text("(F12.5)", se);
    const size_t at = out.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    const std::string rest = out.substr(at + row.size(), out.find('\n', at) - at - row.size());
    EXPECT_THAT(rest, testing::StartsWith("***" + error)) << error;
  }
}

TEST_F(LoglinearMixtures, FamiliesWithoutTheFormsSaySo) {
  for (const std::string model : {"L", "B", "GG", "GB2"}) {
    for (const std::string form : {";RPM;Fcn=one(n)", ";LCM;Pts=2"}) {
      EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=ypow;Rhs=one,x;Pds=ti;Model=" + model + form + "$"),
                  ElementsAre(1140))
          << model << form;
    }
  }
  // The binomial's zero inflation has no place beside the mixture's lists.
  EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=BI;Trials=6;Hfn=x;Pds=ti;RPM;"
                             "Fcn=one(n)$"),
              ElementsAre(1140));
}

}  // namespace
}  // namespace rorode
