// The figures are those of R on 700 simulated observations: survreg, glm and lm, and for the power
// model its likelihood under optim.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "estimation/fitted_model.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

class Loglinear : public testing::Test {
 protected:
  Loglinear() { session.Run("IMPORT;File=\"cases/counts/sizes.csv\"$"); }

  Vector Fitted(const std::string& command) {
    session.Run(command);
    return Concatenate(session.Estimates(), {{session.Scalar("LOGL")}});
  }

  Session session;
};

TEST_F(Loglinear, FamiliesAgreeWithR) {
  struct Case {
    const char* command;
    Vector expected;  // B and LOGL
  };
  const Case cases[] = {
      // The rate exp(x'b) of the exponential and its Weibull and Rayleigh relatives.
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2$", {-0.47743879, -0.29986715, 0.36454188, -905.88419223}},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Weibull$",
       {-0.56532761, -0.30961658, 0.35507760, 1.37407116, -853.19128250}},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Rayleigh$",
       {-0.69701872, -0.65598231, 0.66781839, -963.33878287}},
      // Means that rise with x'b.
      {"LOGLINEAR;Lhs=cnt;Rhs=one,x1,x2;Model=Geometric$",
       {0.47303608, 0.25804820, -0.37108435, -1120.24502685}},
      {"LOGLINEAR;Lhs=k;Rhs=x1,x2;Model=Binomial;Trials=tr$",
       {-0.26916654, 0.44580337, 0.02505140, -1083.50405588}},
      {"LOGLINEAR;Lhs=u;Rhs=one,x1,x2;Model=Power$",
       {0.72924069, 0.60068420, -0.44742268, 288.39582575}},
      // Least squares of ln y, whose s^2 has n - K degrees of freedom.
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=L$",
       {0.18225651, 0.28822661, -0.38482178, 0.86324748, -888.81604629}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_THAT(Fitted(c.command), Pointwise(DoubleNear(2e-6), c.expected));
  }
  // The inverse Gaussian of mean P exp(-x'b): glm's log link gives -b and a constant of ln P - b0.
  session.Run("LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=I$");
  const Vector b = session.Estimates();
  EXPECT_NEAR(std::log(b[3]) - b[0], 0.48112569, 2e-6);
  EXPECT_NEAR(-b[1], 0.28569139, 2e-6);
  EXPECT_NEAR(-b[2], -0.37328136, 2e-6);
}

TEST_F(Loglinear, TheLognormalKeepsTheRegressionOfLogY) {
  session.Run("CREATE;ly=Log(y)$\nREGRESS;Lhs=ly;Rhs=one,x1,x2$");
  const double ssqrd = session.Scalar("SSQRD"), sumsqdev = session.Scalar("SUMSQDEV");
  const double rsqrd = session.Scalar("RSQRD"), degfrdm = session.Scalar("DEGFRDM");
  session.Run("LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=L$");
  EXPECT_NEAR(session.Scalar("SSQRD"), ssqrd, 1e-10);
  EXPECT_NEAR(session.Scalar("SUMSQDEV"), sumsqdev, 1e-8);
  EXPECT_NEAR(session.Scalar("RSQRD"), rsqrd, 1e-10);
  EXPECT_EQ(session.Scalar("DEGFRDM"), degfrdm);
}

// With weights, the restricted model is the weighted fit of a constant only, as the model is a
// weighted fit.
TEST_F(Loglinear, TheRestrictedModelIsWeightedAsTheModelIs) {
  session.Run("CREATE;w=Exp(x2)$");
  const std::pair<std::string, std::string> cases[] = {
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Weibull;Wts=w$", "LOGLINEAR;Lhs=y;Rhs=one;Wts=w$"},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma;Wts=w$", "LOGLINEAR;Lhs=y;Rhs=one;Wts=w$"},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Rayleigh;Wts=w$",
       "LOGLINEAR;Lhs=y;Rhs=one;Model=Rayleigh;Wts=w$"},
      {"LOGLINEAR;Lhs=cnt;Rhs=one,x1,x2;Model=Geometric;Wts=w$",
       "LOGLINEAR;Lhs=cnt;Rhs=one;Model=Geometric;Wts=w$"},
      {"LOGLINEAR;Lhs=k;Rhs=x1,x2;Model=Binomial;Trials=tr;Wts=w$",
       "LOGLINEAR;Lhs=k;Rhs=one;Model=Binomial;Trials=tr;Wts=w$"},
  };
  for (const auto& [model, constant_only] : cases) {
    session.Run(constant_only);
    char line[64];
    std::snprintf(line, sizeof line, "Restricted log likelihood %.5f", session.Scalar("LOGL"));
    EXPECT_THAT(Squeezed(session.Run(model)), HasSubstr(line)) << model;
  }
}

TEST_F(Loglinear, TheTableShowsTheCoefficientsOfTheMean) {
  const std::string output = session.Run("LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma$");
  // B holds the rate's coefficients; the table those of the mean.
  EXPECT_THAT(output, HasSubstr("X1      |    0.29987"));
  EXPECT_LT(session.Estimates()[1], 0);
  EXPECT_GT(session.Scalar("PGAMMA"), 1);
  // The geometric mean rises with x'b: the table shows b as it is.
  EXPECT_THAT(session.Run("LOGLINEAR;Lhs=cnt;Rhs=one,x1,x2;Model=Geometric$"),
              HasSubstr("X1      |    0.25805"));
}

TEST_F(Loglinear, TheFittedModelPredictsTheMean) {
  session.Run("LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma$");
  const FittedModel* model = FindFittedModel(session.engine());
  ASSERT_NE(model, nullptr);
  ASSERT_FALSE(model->predictions.empty());
  // E[y] = P / lambda, lambda = exp(x'b).
  const Vector b = session.Estimates();
  const Vector x1 = session.Variable("X1"), x2 = session.Variable("X2");
  const Vector means = model->predictions.mean().ForEachObservation(model->parameters);
  EXPECT_NEAR(means[0], b[3] * std::exp(-(b[0] + b[1] * x1[0] + b[2] * x2[0])), 1e-10);
}

TEST_F(Loglinear, DataOutsideTheFamilyAreRefused) {
  EXPECT_THAT(session.Errors("CREATE;z=y-1$\nLOGLINEAR;Lhs=z;Rhs=one,x1;Model=Weibull$"),
              ElementsAre(675));
  EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=y;Rhs=one,x1;Model=Beta$"), ElementsAre(675));
  EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=k;Rhs=one,x1;Model=Binomial$"), ElementsAre(675));
  EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=k;Rhs=one,x1;Model=Binomial;Trials=2$"),
              ElementsAre(802));
  EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=y;Rhs=one,x1;Model=GB2;Rst=b0,b1,1,q,q$"),
              ElementsAre(451));
}

// The binomial's zero inflation is ;Hfn's: the count models' ;ZIP and a second list are set aside
// with a word, and the fit is the model without them.
TEST_F(Loglinear, SetsAsideTheZeroInflationOfTheCountModels) {
  const char* const plain = "LOGLINEAR;Lhs=k;Rhs=one,x1;Model=Binomial;Trials=tr";
  session.Run(std::string(plain) + "$");
  const double logl = session.Scalar("LOGL");
  const std::string output = session.Run(std::string(plain) + ";ZIP;Rh2=one,x2$");
  EXPECT_THAT(output, HasSubstr("Warning 1161: ;ZIP is not applied to this model."));
  EXPECT_THAT(output, HasSubstr("Warning 1161: ;Rh2 is not applied to this model."));
  EXPECT_DOUBLE_EQ(session.Scalar("LOGL"), logl);
}

TEST_F(Loglinear, RestrictedFormsOfTheGeneralizedBetaFixTheirShapes) {
  const std::string output = session.Run("LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=GB2(Lomax)$");
  EXPECT_THAT(output, HasSubstr("Restricted form of GB2 model is   Lomax"));
  const Vector b = session.Estimates();
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(session.StandardErrors()[3], 0);
}

// ln L of each observation, or of the sample, at b, from the model run at b without a search.
class LoglinearCovariance : public Loglinear {
 protected:
  Vector TermsAt(const std::string& command, VectorView b) {
    std::string start;
    for (const double value : b) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%.17g", start.empty() ? "" : ",", value);
      start += text;
    }
    session.Run(command + ";Start=" + start + ";Maxit=0$");
    return session.Variable("LOGL_OBS");
  }
  double LogLikelihoodAt(const std::string& command, VectorView b) {
    return Sum(TermsAt(command, b));
  }
};

// The families whose Hessian has no simple form report the inverse of the sum of w g g' over the
// observations' scores g (BHHH), here by differences of each observation's ln L; the parameters
// that a restricted form fixes are left out. The gamma keeps the inverse Hessian of -ln L.
TEST_F(LoglinearCovariance, IsTheOuterProductOfTheScoresOrTheHessianByFamily) {
  // kz: k with zeros in place of a share of the counts, more of them where x2 = 0.
  session.Run(
      "CREATE;w=Exp(x2)$\nCALC;Ran(12345)$\nCREATE;r=Rnu(0,1);kz=k$\n"
      "CREATE;if(r<0.1+0.4*(1-x2))kz=0$");
  struct Case {
    const char* command;
    bool outer_product;
    bool weibull = false;  // B holds P, the search ln P
  };
  const Case cases[] = {
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Weibull", true, true},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Weibull;Wts=w", true, true},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=GG", true},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1;Model=GB2(Dagum)", true},
      {"LOGLINEAR;Lhs=u;Rhs=one,x1,x2;Model=Beta;Wts=w", true},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=I;Hfn=x1", true},
      {"LOGLINEAR;Lhs=kz;Rhs=one,x1;Model=Binomial;Trials=tr;Hfn=one,x2", true},
      {"LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma;Wts=w", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string command = c.command;
    session.Run(command + "$");
    const Vector reported = session.Estimates();
    const Vector errors = session.StandardErrors();
    Vector b = reported;
    if (c.weibull) b.back() = std::log(b.back());
    std::vector<size_t> free;
    for (size_t j = 0; j < b.size(); ++j) {
      if (errors[j] > 0) free.push_back(j);
    }
    Vector weights(session.Variable("Y").size(), 1.0);
    if (command.ends_with("Wts=w")) {
      weights = session.Variable("W");
      const double mean = Sum(weights) / static_cast<double>(weights.size());
      for (double& w : weights) w /= mean;
    }
    SymmetricMatrix information(free.size());
    const auto step = [&](size_t j) { return 1e-5 * std::max(1.0, std::abs(b[j])); };
    const auto moved = [&](std::initializer_list<std::pair<size_t, double>> moves) {
      Vector at = b;
      for (const auto& [j, by] : moves) at[free[j]] += by * step(free[j]);
      return at;
    };
    if (c.outer_product) {
      std::vector<Vector> scores;  // w g of each observation, for each free parameter
      for (size_t j = 0; j < free.size(); ++j) {
        const Vector up = TermsAt(command, moved({{j, 1}}));
        const Vector down = TermsAt(command, moved({{j, -1}}));
        Vector score(up.size());
        for (size_t i = 0; i < up.size(); ++i) score[i] = (up[i] - down[i]) / (2 * step(free[j]));
        scores.push_back(std::move(score));
      }
      for (size_t j = 0; j < free.size(); ++j) {
        for (size_t k = 0; k <= j; ++k) {
          double sum = 0;
          for (size_t i = 0; i < weights.size(); ++i) {
            sum += scores[j][i] * scores[k][i] / weights[i];
          }
          information(j, k) = sum;
        }
      }
    } else {
      // Second differences of ln L, with steps ten times as long.
      const auto at = [&](std::initializer_list<std::pair<size_t, double>> moves) {
        return LogLikelihoodAt(command, moved(moves));
      };
      const double centre = at({});
      for (size_t j = 0; j < free.size(); ++j) {
        const double h = 10 * step(free[j]);
        information(j, j) = -(at({{j, 10}}) - 2 * centre + at({{j, -10}})) / (h * h);
        for (size_t k = 0; k < j; ++k) {
          const double h2 = 100 * step(free[j]) * step(free[k]);
          information(j, k) = -(at({{j, 10}, {k, 10}}) - at({{j, 10}, {k, -10}}) -
                                at({{j, -10}, {k, 10}}) + at({{j, -10}, {k, -10}})) /
                              (4 * h2);
        }
      }
    }
    const std::optional<SymmetricMatrix> covariance = InvertSymmetricMatrix(information);
    ASSERT_TRUE(covariance.has_value());
    for (size_t j = 0; j < free.size(); ++j) {
      double expected = std::sqrt((*covariance)(j, j));
      if (c.weibull && free[j] == b.size() - 1) expected *= reported.back();
      EXPECT_NEAR(errors[free[j]], expected, 2e-6 * expected) << "parameter " << free[j] + 1;
    }
  }
}

// The sign of the effect's standard deviation is not identified: it is reported positive, also
// where the data hold no effect and the search ends a rounding error below zero.
TEST(LoglinearRandomEffects, ReportTheStandardDeviationOfTheEffectPositive) {
  Session session;
  session.Run(
      "CALC;Ran(4321)$\nSAMPLE;1-1500$\nCREATE;x=Rnn(0,1);e=Rnn(0,1)$\n"
      "CREATE;mu=exp(0.3+0.5*x+0.6*e);y=-mu*log(Rnu(0,1))$\nCREATE;nt=3+Rnd(5);yc=Rnd(nt)$\n"
      "LOGLINEAR;Lhs=yc;Rhs=one,x;Pds=5;Random;Model=Geometric$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_GE(b[2], 0);
  EXPECT_LT(b[2], 1e-6);
}

// Exponential durations with and without a normal effect for each group of 5. The figures are of
// the likelihood with the same 40 Hermite points under R's optim, the standard errors from the
// groups' scores' outer product. Without an effect the outer product has no information on sigma,
// whose estimate is then 0, at its bound, with no standard error; the slopes' errors are then those
// of the model without the effect, from its Hessian, and no longer depend on where the search
// stopped.
TEST(LoglinearRandomEffects, AgreeWithTheLikelihoodAndShowSigmaAtItsBound) {
  struct Case {
    const char* outcome;
    Vector estimates, errors;  // B (the working slopes, and sigma) and ln L; the standard errors
  };
  const Case cases[] = {
      {"y0", {0.3426066784, 0.5739038520, 0, -651.99965447}, {0.0316241836, 0.0317145642, 0}},
      {"y1",
       {0.3229926986, 0.5683965456, 0.2477038565, -697.93608938},
       {0.0371992620, 0.0324082948, 0.0584494704}},
  };
  Session session;
  session.Run(
      "CALC;Ran(2027)$\nSAMPLE;1-1000$\nCREATE;x=Rnn(0,1);e=Rnn(0,1);r=Rnu(0,1)$\n"
      "CREATE;u=GroupMean(e,Pds=5)$\n"
      "CREATE;y0=-exp(-0.3-0.5*x)*log(r);y1=-exp(-0.3-0.5*x-0.7*u)*log(r)$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    const std::string output =
        session.Run(std::string("LOGLINEAR;Lhs=") + c.outcome + ";Rhs=one,x;Pds=5;REM$");
    const Vector b(c.estimates.begin(), c.estimates.end() - 1);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-6), c.errors));
    EXPECT_NEAR(session.Scalar("LOGL"), c.estimates.back(), 1e-6);
    const bool at_bound = c.errors.back() == 0;
    EXPECT_EQ(output.find("Estimate of sigma is < .001.Set to 0") != output.npos, at_bound);
    EXPECT_EQ(output.find("(Fixed Parameter)") != output.npos, at_bound);
  }
  // With ;Maxit=0 the start is what was asked for, and stays.
  EXPECT_THAT(session.Run("LOGLINEAR;Lhs=y0;Rhs=one,x;Pds=5;REM;Maxit=0$"),
              Not(HasSubstr("Set to 0")));
  EXPECT_EQ(session.Estimates()[2], 1e-5);
}

TEST(InverseGaussianSurvival, HoldsTheCoefficientsOfTheLogOfTheMean) {
  // Censored inverse Gaussian durations; the figures from the likelihood under optim.
  Session session;
  session.Run(
      "IMPORT;File=\"cases/survival/spells.csv\"$\nSAMPLE;1-500$\n"
      "SURVIVAL;Lhs=logdur,ended;Rhs=one,x1,x2;Model=I$");
  EXPECT_THAT(
      Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
      Pointwise(DoubleNear(1e-5), {3.4306505, 0.4776464, -0.7339109, 0.2985159, -1697.6820919}));
  EXPECT_NEAR(session.Scalar("S"), 0.2985159, 1e-6);
}

// P_i = P exp(z_i'd) with the ;Hfn= list; the table shows -d, the coefficients of ln sigma_i. The
// figures from the likelihood under optim, the standard errors from its scores' outer product.
TEST(InverseGaussianSurvival, FitsTheScaleOfTheHeterogeneityList) {
  struct Case {
    const char* options;
    Vector estimates, errors;  // B and LOGL; the standard errors
  };
  const Case cases[] = {
      {";Hfn=x1",
       {3.41369527, 0.26569579, -0.75245221, -0.20639226, 0.28773905, -1683.77465679},
       {0.17068622, 0.09323271, 0.19646592, 0.01964362, 0.00402766}},
      {";Hfn=x1,x2;Wts=w",
       {3.32213937, 0.25574748, -0.27905695, -0.21192617, 0.35615925, 0.23885495, -1670.37416246},
       {0.13326904, 0.09671770, 0.19219523, 0.01761284, 0.02674023, 0.00453592}},
  };
  Session session;
  session.Run("IMPORT;File=\"cases/survival/spells.csv\"$\nCREATE;w=1+0.5*x2$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    session.Run(std::string("SURVIVAL;Lhs=logdur,ended;Rhs=one,x1,x2;Model=I") + c.options + "$");
    const Vector b(c.estimates.begin(), c.estimates.end() - 1);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(2e-6), b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(2e-6), c.errors));
    EXPECT_NEAR(session.Scalar("LOGL"), c.estimates.back(), 1e-5);
    EXPECT_NEAR(session.Scalar("S"), b.back(), 1e-7);
  }
}

}  // namespace
}  // namespace rorode
