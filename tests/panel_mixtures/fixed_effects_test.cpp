// The fixed-effects panel models, checked against the same models fitted with a dummy variable for
// every group by the general optimizer.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "criteria/index_likelihood.h"
#include "estimation/maximum_likelihood.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/limited/limited_densities.h"
#include "numerics/probability/normal.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

constexpr size_t kGroups = 200;
constexpr size_t kPeriods = 5;

// Two regressors that vary within groups and are correlated with the groups' effects, and the
// four outcomes.
void MakePanel(Session& session) {
  std::mt19937 generator(20260501);
  std::normal_distribution<double> normal;
  const size_t n = kGroups * kPeriods;
  Vector x1(n), x2(n), yl(n), yp(n), yc(n), yt(n), id(n);
  for (size_t g = 0; g < kGroups; ++g) {
    const double effect = 0.5 * normal(generator);
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t i = g * kPeriods + t;
      id[i] = static_cast<double>(g);
      x1[i] = normal(generator) + 0.5 * effect;
      x2[i] = normal(generator);
      const double index = effect + 0.8 * x1[i] - 0.6 * x2[i];
      yl[i] = index + std::log(1 / std::uniform_real_distribution<double>()(generator) - 1) > 0;
      yp[i] = index + normal(generator) > 0;
      std::poisson_distribution<int> count(std::exp(0.3 + 0.4 * (index - effect) + effect));
      yc[i] = count(generator);
      yt[i] = std::max(0.0, index + normal(generator));
    }
  }
  for (const auto& [name, values] : {std::pair{"X1", x1},
                                     {"X2", x2},
                                     {"YL", yl},
                                     {"YP", yp},
                                     {"YC", yc},
                                     {"YT", yt},
                                     {"ID", id}}) {
    session.SetVariable(name, values);
  }
}

// The model with a dummy variable for each group in `kept`, fitted by Newton's method to the
// groups' observations.
struct DummyFit {
  Vector slopes;
  Vector standard_errors;
  Vector constants;  // of the kept groups
  double log_likelihood = 0;
};

template <class MakeDensity>
DummyFit FitWithDummies(Session& session, const std::vector<size_t>& kept, size_t ancillaries,
                        MakeDensity make_density) {
  EstimationSample sample;
  const Vector x1 = session.Variable("X1"), x2 = session.Variable("X2");
  Vector y1, y2;
  std::vector<Vector> dummies(kept.size());
  for (size_t d = 0; d < kept.size(); ++d) {
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t i = kept[d] * kPeriods + t;
      sample.rows.push_back(i);
      y1.push_back(x1[i]);
      y2.push_back(x2[i]);
    }
  }
  for (size_t d = 0; d < kept.size(); ++d) {
    dummies[d] = Vector(sample.size());
    for (size_t t = 0; t < kPeriods; ++t) dummies[d][d * kPeriods + t] = 1;
  }
  SeriesList x{{"X1", y1}, {"X2", y2}};
  for (size_t d = 0; d < kept.size(); ++d) x.push_back({"D", dummies[d]});
  sample.x = x;
  FitRequest request;
  request.largest_model = kLargestModelWithClassesOrGroups;
  request.settings.gradient_tolerance = 1e-16;
  request.settings.maximum_iterations = 200;
  Vector start(x.size() + ancillaries);
  for (size_t a = 0; a < ancillaries; ++a) start[x.size() + a] = 1;
  const IndexLikelihood likelihood(sample, make_density(sample.x, kept));
  const std::optional<Fit> fit = FitQuietly(session.engine(), likelihood, start, request);
  EXPECT_TRUE(fit.has_value());
  DummyFit result;
  result.log_likelihood = fit->log_likelihood;
  for (size_t k = 0; k < fit->estimates.size(); ++k) {
    const bool slope = k < 2 || k >= x.size();
    (slope ? result.slopes : result.constants).push_back(fit->estimates[k]);
    if (slope) result.standard_errors.push_back(std::sqrt(fit->covariance(k, k)));
  }
  return result;
}

Vector Sliced(const Vector& y, const std::vector<size_t>& kept) {
  Vector values;
  for (const size_t g : kept) {
    for (size_t t = 0; t < kPeriods; ++t) values.push_back(y[g * kPeriods + t]);
  }
  return values;
}

// Gamma outcomes of shape 2 with the log of the rate -0.4 x1 + 0.3 x2 + a(i), the a(i) normal.
Vector GammaOutcome(Session& session) {
  std::mt19937 generator(7);
  std::normal_distribution<double> normal(0, 0.5);
  std::gamma_distribution<double> gamma(2, 1);
  const Vector x1 = session.Variable("X1"), x2 = session.Variable("X2");
  Vector y(x1.size());
  for (size_t g = 0; g < kGroups; ++g) {
    const double effect = normal(generator);
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t i = g * kPeriods + t;
      y[i] = gamma(generator) * std::exp(-(effect - 0.4 * x1[i] + 0.3 * x2[i]));
    }
  }
  return y;
}

class FixedEffects : public testing::Test {
 protected:
  void SetUp() override { MakePanel(session); }

  // The groups whose constants the command estimated, by ALPHAFE.
  std::vector<size_t> EstimatedGroups() {
    const Matrix constants = session.NamedMatrix("ALPHAFE");
    std::vector<size_t> kept;
    for (size_t g = 0; g < constants.rows(); ++g) {
      if (std::abs(constants(g, 0)) < 1e9) kept.push_back(g);
    }
    return kept;
  }

  template <class MakeDensity>
  void ExpectAgreement(const std::string& command, size_t ancillaries, MakeDensity make_density) {
    SCOPED_TRACE(command);
    session.Run(command);
    const std::vector<size_t> kept = EstimatedGroups();
    EXPECT_GT(kept.size(), kGroups * 3 / 4);
    const Vector estimates = session.Estimates();
    const Vector errors = session.StandardErrors();
    const Matrix alpha = session.NamedMatrix("ALPHAFE");
    const double logl = session.Scalar("LOGL");
    const DummyFit dummies = FitWithDummies(session, kept, ancillaries, make_density);
    EXPECT_THAT(estimates, Pointwise(DoubleNear(1e-6), dummies.slopes));
    EXPECT_THAT(errors, Pointwise(DoubleNear(1e-6), dummies.standard_errors));
    EXPECT_NEAR(logl, dummies.log_likelihood, 1e-6);
    for (size_t d = 0; d < kept.size(); ++d) {
      EXPECT_NEAR(alpha(kept[d], 0), dummies.constants[d], 1e-6) << "group " << kept[d];
    }
  }

  Session session;
};

TEST_F(FixedEffects, AgreeWithDummyVariablesForEveryGroup) {
  const auto y = [&](const char* name, const std::vector<size_t>& kept) {
    return Series(name, Sliced(session.Variable(name), kept));
  };
  ExpectAgreement("LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM$", 0,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    return BinaryDensity(y("YL", kept), x, LinkCdf::Logistic);
                  });
  ExpectAgreement("PROBIT;Lhs=yp;Rhs=one,x1,x2;Pds=5;FEM$", 0,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    return BinaryDensity(y("YP", kept), x, LinkCdf::Normal);
                  });
  ExpectAgreement("POISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM$", 0,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    return PoissonDensity(y("YC", kept), x, {});
                  });
  ExpectAgreement("TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM$", 1,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    return LimitedDensity({.y = y("YT", kept)}, x);
                  });
  EXPECT_EQ(session.Scalar("S"), session.Estimates().back());
  // LOGLINEAR hands its panel form over, and the status of the fit is what it leaves.
  session.SetVariable("YG", GammaOutcome(session));
  ExpectAgreement("LOGLINEAR;Lhs=yg;Rhs=x1,x2;Pds=5;FEM;Model=G$", 1,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    return SizeDistributionDensity(SizeFamily::Gamma, x, {.y = y("YG", kept)});
                  });
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  session.Run("TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM$");
  // From another start, to the same estimates.
  const Vector estimates = session.Estimates();
  session.Run("TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Start=0.1,0.1,2$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-8), estimates));
  EXPECT_EQ(session.Scalar("NGROUP"), kGroups);
}

// A regressor that differs from another by a constant in each group is the other within the groups:
// the Hessian of the slopes is singular but for rounding, and there is no estimate (where the two
// had standard errors of 1e5 and EXITCODE 0).
TEST_F(FixedEffects, RegressorsThatAreOneWithinTheGroupsHaveNoEstimate) {
  session.Run("CREATE;xw=x1+Sin(id)$");
  for (const char* command :
       {"POISSON;Lhs=yc;Rhs=x1,xw,x2;Pds=5;FEM$", "LOGIT;Lhs=yl;Rhs=x1,xw,x2;Pds=5;FEM$"}) {
    SCOPED_TRACE(command);
    EXPECT_THAT(session.Errors(command), ElementsAre(143));
    EXPECT_EQ(session.Scalar("EXITCODE"), 2);
  }
}

TEST_F(FixedEffects, TheInverseGaussianAgreesWithDummyVariables) {
  session.Run("CALC;Ran(6)$\nCREATE;yg=Exp(0.3*Sin(id)-0.4*x1+0.3*x2)*(0.5-Log(Rnu(0,1)))$");
  ExpectAgreement("LOGLINEAR;Lhs=yg;Rhs=x1,x2;Pds=5;FEM;Model=Inverse Gaussian$", 1,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    return SizeDistributionDensity(
                        SizeFamily::InverseGaussian, x,
                        {.y = Series("YG", Sliced(session.Variable("YG"), kept))});
                  });
  EXPECT_THAT(session.output(), HasSubstr("Scale parameter for InvGauss distribution"));
  EXPECT_EQ(session.Scalar("PNVGAUSS"), session.Estimates().back());
}

TEST_F(FixedEffects, TheEndogenouslyStratifiedCountAgreesWithDummyVariables) {
  // y - 1 is negative binomial with size 1 / alpha + 1 = 2 and mean 2 lambda: alpha = 1.
  session.Run(
      "CALC;Ran(9)$\nCREATE;ys=1+Rnp(Exp(0.5*Sin(id)+0.8*x1-0.6*x2)*(-Log(Rnu(0,1))-Log(Rnu(0,1))))"
      "$");
  ExpectAgreement("NEGBIN;Lhs=ys;Rhs=x1,x2;Pds=5;FEM;Model=NBE$", 1,
                  [&](const SeriesList& x, const std::vector<size_t>& kept) {
                    CountModel model{.law = CountLaw::EndogenousStratification,
                                     .y = Series("YS", Sliced(session.Variable("YS"), kept)),
                                     .x = x};
                    return CountDensityOf(model);
                  });
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS NBEndS Model"));
  // A group whose counts are all 1 has no finite constant.
  const Matrix constants = session.NamedMatrix("ALPHAFE");
  const Vector ys = session.Variable("YS");
  for (size_t g = 0; g < kGroups; ++g) {
    double above = 0;
    for (size_t t = 0; t < kPeriods; ++t) above += ys[g * kPeriods + t] - 1;
    if (above == 0) {
      EXPECT_EQ(constants(g, 0), -1e10);
    }
  }
  EXPECT_THAT(session.Errors("NEGBIN;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Model=NBE$"), ElementsAre(679));
}

TEST_F(FixedEffects, TheExponentialMeanIsLeastSquaresWithDummyVariables) {
  session.Run("CALC;Ran(10)$\nCREATE;ym=Exp(0.5*Sin(id)+0.3*x1-0.2*x2)+0.3*Rnn(0,1)$");
  session.Run("LOGLINEAR;Lhs=ym;Rhs=x1,x2;Pds=5;FEM;Model=Z$");
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS ExpReg Model"));
  const Vector b = session.Estimates(), errors = session.StandardErrors();
  const double logl = session.Scalar("LOGL");
  const std::vector<size_t> kept = EstimatedGroups();
  ASSERT_EQ(kept.size(), kGroups);
  const DummyFit dummies =
      FitWithDummies(session, kept, 0, [&](const SeriesList& x, const std::vector<size_t>& kept) {
        return SizeDistributionDensity(SizeFamily::ExponentialMean, x,
                                       {.y = Series("YM", Sliced(session.Variable("YM"), kept))});
      });
  // The criterion is -SS/2; s^2 = SS / (N - G - K).
  const double n = kGroups * kPeriods, ss = -2 * dummies.log_likelihood;
  const double s = std::sqrt(ss / (n - kGroups - 2));
  EXPECT_THAT(b, Pointwise(DoubleNear(1e-6), dummies.slopes));
  for (size_t j = 0; j < 2; ++j) EXPECT_NEAR(errors[j], s * dummies.standard_errors[j], 1e-6);
  EXPECT_NEAR(logl, -0.5 * n * (std::log(ss / n) + 1 + std::log(2 * M_PI)), 1e-6);
  EXPECT_NEAR(s, 0.3, 0.03);
}

TEST_F(FixedEffects, LeaveOutTheGroupsWhoseOutcomeNeverVaries) {
  session.Run("CREATE;yb=yl;if(id<3)yb=1;if(id>196)yb=0$\nLOGIT;Lhs=yb;Rhs=x1,x2;Pds=5;FEM$");
  const Matrix alpha = session.NamedMatrix("ALPHAFE");
  EXPECT_EQ(alpha(0, 0), 1e10);
  EXPECT_EQ(alpha(199, 0), -1e10);
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS Logit  Model"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);

  // At an upper limit as at a lower one: a group that is always at the limit is left out.
  session.Run(
      "CREATE;yu=Min(yt,1);if(id<2)yu=1$\nTOBIT;Lhs=yu;Rhs=x1,x2;Pds=5;FEM;Limits=1;Upper$");
  const Matrix upper = session.NamedMatrix("ALPHAFE");
  size_t skipped = 0;
  for (size_t g = 0; g < upper.rows(); ++g) skipped += std::abs(upper(g, 0)) == 1e10;
  EXPECT_EQ(upper(0, 0), 1e10);
  EXPECT_EQ(upper(1, 0), 1e10);
  EXPECT_LT(skipped, 10u);
  EXPECT_THAT(session.output(),
              HasSubstr("Skipped" + std::string(5 - std::to_string(skipped).size(), ' ') +
                        std::to_string(skipped) + " groups"));
}

TEST_F(FixedEffects, FrontiersKeepTheDistributionOfTheInefficiency) {
  session.Run(
      "CALC;Ran(7)$\nCREATE;firm=Trn(20,0);yf=Sin(firm)+0.5*x1+0.3*x2+Rnn(0,0.3)-Abs(Rnn(0,0.6))$");
  session.Run("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Pds=20;FEM$");
  const double half_normal = session.Scalar("LOGL");
  EXPECT_EQ(session.Scalar("LMDA"), session.Estimates()[3]);
  session.Run("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Pds=20;FEM;Model=E$");
  EXPECT_THAT(session.output(), HasSubstr("Exponential stochastic frontier"));
  EXPECT_THAT(session.output(), HasSubstr("Theta(u)"));
  EXPECT_NE(session.Scalar("LOGL"), half_normal);
  EXPECT_DOUBLE_EQ(session.Scalar("SIGMAU"), 1 / session.Scalar("THETA"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_EQ(session.Scalar("TFEMLE"), 1);
  EXPECT_EQ(session.Scalar("WRNGSKEW"), 0);
}

TEST_F(FixedEffects, AFrontierThatRunsOffBreaksDownToTheMethodOfMoments) {
  // An inefficiency that raises output: the skewness is wrong, and lambda goes to 0.
  session.Run(
      "CALC;Ran(7)$\nCREATE;firm=Trn(20,0);yw=Sin(firm)+0.5*x1+0.3*x2+Rnn(0,0.3)+Abs(Rnn(0,0.6))$");
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=yw;Rhs=one,x1,x2;Pds=20;FEM$"), ElementsAre(461));
  EXPECT_THAT(session.output(), HasSubstr("Warning  315"));
  EXPECT_THAT(session.output(), HasSubstr("TFE-MLE has broken down."));
  EXPECT_THAT(session.output(), Not(HasSubstr("Normal exit")));
  EXPECT_EQ(session.Scalar("WRNGSKEW"), 1);
  EXPECT_EQ(session.Scalar("EXITCODE"), 4);
  // No noise: sv goes to 0 and lambda to infinity, in the half normal as in the exponential; the
  // moments give the results.
  session.Run("CREATE;yd=Sin(firm)+0.5*x1+0.3*x2-Abs(Rnn(0,0.6))$");
  for (const char* model : {"FRONTIER;Lhs=yd;Rhs=one,x1,x2;Pds=20;FEM$",
                            "FRONTIER;Lhs=yd;Rhs=one,x1,x2;Pds=20;FEM;Model=E$"}) {
    SCOPED_TRACE(model);
    EXPECT_THAT(session.Errors(model), testing::IsEmpty());
    EXPECT_THAT(session.output(), HasSubstr("Did not complete estimation step"));
    EXPECT_THAT(session.output(), HasSubstr("Final ML estimates: sigma="));
    EXPECT_THAT(session.output(), HasSubstr("Method of Moments  (Wikstrom) Estimator"));
    EXPECT_THAT(session.output(), Not(HasSubstr("Normal exit")));
    EXPECT_THAT(session.output(), Not(HasSubstr("Warning 1169")));
    EXPECT_EQ(session.Scalar("TFEMLE"), 2);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  }
}

// The fit with the group constants weights a group as a whole, by its first row: a weight that
// varies within the groups but not in their first rows moves no estimate. The half-normal frontier
// is the pooled frontier with a dummy variable for each firm, which weights each row.
TEST_F(FixedEffects, AGroupTakesTheWeightOfItsFirstRow) {
  session.Run(
      "CREATE;t=Trn(-5,0);w=1+Abs(Sin(7*_obsno))$\nCREATE;if(t=1)first=w$\n"
      "CREATE;if(t>1)first=first[-1]$");
  for (const char* model :
       {"PROBIT;Lhs=yp;Rhs=x1,x2;Pds=5;FEM", "POISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM",
        "TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM"}) {
    SCOPED_TRACE(model);
    session.Run(std::string(model) + ";Wts=first$");
    const Vector expected = session.Estimates();
    session.Run(std::string(model) + ";Wts=w$");
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), expected));
  }
  session.Run(
      "CALC;Ran(7)$\nCREATE;firm=Trn(20,0);p=Trn(-20,0);"
      "yf=Sin(firm)+0.5*x1+0.3*x2+Rnn(0,0.3)-Abs(Rnn(0,0.6))$\n"
      "CREATE;if(p=1)firstf=w$\nCREATE;if(p>1)firstf=firstf[-1]$");
  session.Run("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Pds=20;FEM;Wts=firstf$");
  EXPECT_EQ(session.Scalar("TFEMLE"), 1);
  const Vector by_groups = session.Estimates();
  session.Run("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Pds=20;FEM;Wts=w$");
  EXPECT_EQ(session.Scalar("TFEMLE"), 1);
  EXPECT_GT(std::abs(session.Estimates()[0] - by_groups[0]), 1e-4);
}

// No inefficiency, lambda = su / sv = 0, is a stationary point of the half normal's and the
// exponential's likelihoods. The pooled model, whose residuals hold the spread of the firms, starts
// there; the panel model's residuals are skewed as a frontier's, and its maximum is elsewhere.
TEST(FixedEffectsFrontier, IsNotHeldAtNoInefficiencyByItsPooledStart) {
  Session session;
  session.Run(
      "SAMPLE;1-1000$\nCALC;Ran(1)$\nCREATE;x1=Rnn(0,1);x2=Rnn(0,1);firm=Trn(20,0)$\n"
      "CREATE;ys=3*(Sin(firm)>0.9)+0.5*x1+0.3*x2+Rnn(0,0.25)-Abs(Rnn(0,0.5))$\n"
      "CREATE;ye=Exp(Sin(firm))+0.5*x1+0.3*x2+Rnn(0,0.25)-Abs(Rnn(0,0.5))$");
  const struct {
    std::string model;
    const char* start;  // near the maximum
  } cases[] = {{"FRONTIER;Lhs=ys;Rhs=one,x1,x2;Pds=20;FEM", "0.5,0.3,0.55,2"},
               {"FRONTIER;Lhs=ye;Rhs=one,x1,x2;Pds=20;FEM;Model=E", "0.5,0.3,0.3,3"}};
  for (const auto& tested : cases) {
    SCOPED_TRACE(tested.model);
    EXPECT_THAT(session.Errors(tested.model + "$"), testing::IsEmpty());
    EXPECT_THAT(session.output(), Not(HasSubstr("TFE-MLE has broken down.")));
    EXPECT_EQ(session.Scalar("TFEMLE"), 1);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    const double logl = session.Scalar("LOGL");
    const Vector b = session.Estimates();
    EXPECT_THAT(session.Errors(tested.model + ";Start=" + tested.start + "$"), testing::IsEmpty());
    EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-7);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-5), b));
  }
}

// A frontier whose inefficiency is normal with mean 0.8 z, cut at 0, for production (sign 1) and
// cost (sign -1): 60 firms of 50 years, enough for the bias of sigma in the years to be small.
void MakeTruncatedFrontier(Session& session, double sign) {
  std::mt19937 generator(20261229);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  constexpr size_t kFirms = 60, kYears = 50;
  constexpr double kSigmaU = 0.6, kSigmaV = 0.3;
  Vector x1(kFirms * kYears), x2(x1.size()), z(x1.size()), y(x1.size());
  for (size_t g = 0; g < kFirms; ++g) {
    const double effect = normal(generator);
    for (size_t t = 0; t < kYears; ++t) {
      const size_t i = g * kYears + t;
      x1[i] = normal(generator) + 0.5 * effect;
      x2[i] = normal(generator);
      z[i] = 0.5 + 1.5 * uniform(generator);
      const double mu = 0.8 * z[i];
      const double below = StandardNormalCdf(-mu / kSigmaU);
      const double u = mu + kSigmaU * InverseNormalCdf(below + uniform(generator) * (1 - below));
      y[i] = effect + 0.5 * x1[i] - 0.3 * x2[i] + kSigmaV * normal(generator) - sign * u;
    }
  }
  for (const auto& [name, values] : {std::pair{"X1", x1}, {"X2", x2}, {"Z", z}, {"YF", y}}) {
    session.SetVariable(name, values);
  }
}

// Runs a frontier, production or ;Cost, and expects every parameter within two standard errors of
// the truth, the block of the inefficiency headed as `heading` says.
void ExpectRecovered(Session& session, const std::string& command, double sign,
                     const std::vector<double>& truth, const std::string& heading) {
  session.Run(command + (sign < 0 ? ";Cost$" : "$"));
  SCOPED_TRACE(session.output());
  EXPECT_THAT(session.output(), HasSubstr(heading));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), truth.size());
  for (size_t j = 0; j < b.size(); ++j) {
    EXPECT_NEAR(b[j], truth[j], 2 * se[j]) << "parameter " << j << ", sign " << sign;
  }
}

TEST(FixedEffectsFrontier, TheTruncatedNormalRecoversItsParameters) {
  // b1, b2, d, sigma, lambda.
  const std::vector<double> truth{0.5, -0.3, 0.8, std::sqrt(0.6 * 0.6 + 0.3 * 0.3), 2.0};
  for (const double sign : {1.0, -1.0}) {
    Session session;
    MakeTruncatedFrontier(session, sign);
    ExpectRecovered(session, "FRONTIER;Lhs=yf;Rhs=one,x1,x2;Rh2=one,z;Pds=50;FEM", sign, truth,
                    "Trunc. normal stochastic frontier");
    EXPECT_DOUBLE_EQ(session.Scalar("LMDA"), session.Estimates().back());
    // ;Keep gives E[u|e] at each firm's constant, which is not negative.
    session.Run(std::string("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Rh2=one,z;Pds=50;FEM;Keep=ui") +
                (sign < 0 ? ";Cost$" : "$"));
    const Vector ui = session.Variable("UI");
    EXPECT_GE(*std::min_element(ui.begin(), ui.end()), 0.0);
  }
  // A mean of u that is only a constant is refused, with the whole of the reason.
  Session session;
  MakeTruncatedFrontier(session, 1.0);
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Rh2=one;Pds=50;FEM$"),
              ElementsAre(682));
  EXPECT_THAT(session.output(), HasSubstr(" but ONE.\n"));
}

// A half-normal frontier whose su^2 is exp(a(i) + 0.5 w), a(i) that of each firm, and sv = 0.15:
// 40 firms of 100 years, for each firm's su to be well told from sv.
void MakeHeteroscedasticFrontier(Session& session, double sign) {
  std::mt19937 generator(20261230);
  std::normal_distribution<double> normal;
  constexpr size_t kFirms = 40, kYears = 100;
  Vector x1(kFirms * kYears), x2(x1.size()), w(x1.size()), y(x1.size());
  for (size_t g = 0; g < kFirms; ++g) {
    const double effect = std::log(0.25) + 0.3 * normal(generator);
    for (size_t t = 0; t < kYears; ++t) {
      const size_t i = g * kYears + t;
      x1[i] = normal(generator);
      x2[i] = normal(generator);
      w[i] = normal(generator) + 0.3 * effect;
      const double u = std::abs(normal(generator)) * std::exp((effect + 0.5 * w[i]) / 2);
      y[i] = 1 + 0.5 * x1[i] - 0.3 * x2[i] + 0.15 * normal(generator) - sign * u;
    }
  }
  for (const auto& [name, values] : {std::pair{"X1", x1}, {"X2", x2}, {"W", w}, {"YF", y}}) {
    session.SetVariable(name, values);
  }
}

TEST(FixedEffectsFrontier, TheHeteroscedasticRecoversItsParameters) {
  // The frontier's constant and slopes, d, ln sv^2.
  const std::vector<double> truth{1.0, 0.5, -0.3, 0.5, std::log(0.0225)};
  for (const double sign : {1.0, -1.0}) {
    Session session;
    MakeHeteroscedasticFrontier(session, sign);
    ExpectRecovered(session, "FRONTIER;Lhs=yf;Rhs=one,x1,x2;Het;Hfu=w;Pds=100;FEM", sign, truth,
                    "Parameters in variance of u (one sided)");
    EXPECT_NEAR(session.Scalar("SIGMAV"), std::exp(session.Estimates().back() / 2), 1e-12);
    EXPECT_NEAR(session.Scalar("LMDA"), session.Scalar("SIGMAU") / session.Scalar("SIGMAV"), 1e-12);
  }
}

// A proportion y = k / 5 has a fifth of the ln L of its 5 trials written as rows of 0 and 1, so
// that the two fits have the same estimates: the proportion's ln L is y ln F + (1 - y) ln(1 - F)
// for every link.
TEST(FixedEffectsProportions, AreTheBinaryModelOfTheTrialsThatTheyCount) {
  constexpr size_t kFirms = 40, kRows = 6, kTrials = 5;
  std::mt19937 generator(20261231);
  std::normal_distribution<double> normal;
  Vector x1, x2, share, x1_trials, x2_trials, outcome;
  for (size_t g = 0; g < kFirms; ++g) {
    const double effect = 0.6 * normal(generator) - 0.3;
    for (size_t t = 0; t < kRows; ++t) {
      x1.push_back(normal(generator) + 0.3 * effect);
      x2.push_back(normal(generator));
      const double p = 1 - std::exp(-std::exp(effect + 0.5 * x1.back() - 0.4 * x2.back()));
      size_t successes = 0;
      for (size_t trial = 0; trial < kTrials; ++trial) {
        const bool success = std::uniform_real_distribution<double>()(generator) < p;
        successes += success;
        x1_trials.push_back(x1.back());
        x2_trials.push_back(x2.back());
        outcome.push_back(success);
      }
      share.push_back(static_cast<double>(successes) / kTrials);
    }
  }
  Session proportions, trials;
  proportions.SetVariable("X1", x1);
  proportions.SetVariable("X2", x2);
  proportions.SetVariable("Y", share);
  trials.SetVariable("X1", x1_trials);
  trials.SetVariable("X2", x2_trials);
  trials.SetVariable("Y", outcome);
  for (const char* verb : {"LOGIT", "PROBIT", "COMPLOG", "GOMPERTZ"}) {
    SCOPED_TRACE(verb);
    proportions.Run(std::string(verb) + ";Lhs=y;Rhs=x1,x2;Pds=6;FEM$");
    EXPECT_THAT(proportions.output(), HasSubstr("Model fit with fractional response data"));
    trials.Run(std::string(verb) + ";Lhs=y;Rhs=x1,x2;Pds=30;FEM$");
    EXPECT_THAT(proportions.Estimates(), Pointwise(DoubleNear(1e-6), trials.Estimates()));
    EXPECT_NEAR(kTrials * proportions.Scalar("LOGL"), trials.Scalar("LOGL"), 1e-6);
  }
}

// A frontier leaves out a row that misses a value, in the group that ;Pds gives it: a balanced
// panel is fitted as the same groups given by their sizes.
TEST(FixedEffectsFrontier, LeaveOutARowThatMissesAValueFromItsGroup) {
  Session session;
  MakeHeteroscedasticFrontier(session, 1.0);
  session.Run("CREATE;If(_obsno=3)w=-999;If(_obsno=250)x1=-999;size=100$");
  for (const char* model : {"FRONTIER;Lhs=yf;Rhs=one,x1,x2;Het;Hfu=w;FEM",
                            "FRONTIER;Lhs=yf;Rhs=one,x1,x2;Rh2=one,w;FEM"}) {
    SCOPED_TRACE(model);
    EXPECT_THAT(session.Errors(std::string(model) + ";Pds=100$"), testing::IsEmpty());
    EXPECT_EQ(session.Scalar("NREG"), 4000 - 2);
    const Vector b = session.Estimates();
    EXPECT_THAT(session.Errors(std::string(model) + ";Pds=size$"), testing::IsEmpty());
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
  }
}

// Without noise in y the likelihood rises as sigma(v) goes to 0: the fit is at that boundary, and
// says so.
TEST(FixedEffectsFrontier, WarnWhereSigmaVRunsOffToZero) {
  Session session;
  MakeHeteroscedasticFrontier(session, 1.0);
  session.Run("FRONTIER;Lhs=yf;Rhs=one,x1,x2;Het;Hfu=w;Pds=100;FEM$");
  EXPECT_THAT(session.output(), Not(HasSubstr("Warning 1169")));
  session.Run("CALC;Ran(3)$\nCREATE;yn=1+0.5*x1-0.3*x2-Abs(Rnn(0,1))*Exp(0.25*w)$");
  session.Run("FRONTIER;Lhs=yn;Rhs=one,x1,x2;Het;Hfu=w;Pds=100;FEM$");
  EXPECT_THAT(session.output(), HasSubstr("Warning 1169"));
  EXPECT_LT(session.Scalar("SIGMAV"), 1e-3 * session.Scalar("SIGMAU"));
}

TEST_F(FixedEffects, OrderedModelsEstimateTheirThresholds) {
  session.Run("CREATE;yo=(yt>0.2)+(yt>1)+(yt>2)$\nORDERED;Lhs=yo;Rhs=x1,x2;Pds=5;FEM$");
  EXPECT_THAT(session.output(), HasSubstr("LHS variable = values 0,1,..., 3"));
  const Matrix mu = session.NamedMatrix("MU");
  ASSERT_EQ(mu.rows(), 2u);
  EXPECT_GT(mu(1, 0), mu(0, 0));
  EXPECT_GT(mu(0, 0), 0);
  session.Run("ORDERED;Lhs=yo;Rhs=x1,x2;Pds=5;FEM;Margin$");
  EXPECT_THAT(session.output(), HasSubstr("Marginal effects for ordered probability model"));
}

TEST_F(FixedEffects, LoglinearModelsReportTheirShape) {
  session.Run("CREATE;ye=Exp(Sin(id)-0.4*x1+0.3*x2)*(-Log(Rnu(0,1)))$");
  session.Run("LOGLINEAR;Lhs=ye;Rhs=x1,x2;Pds=5;FEM;Model=E$");
  const double exponential = session.Scalar("LOGL");
  session.Run("LOGLINEAR;Lhs=ye;Rhs=x1,x2;Pds=5;FEM;Model=W$");
  // The Weibull with P = 1 is the exponential: its fit can only be better.
  EXPECT_GE(session.Scalar("LOGL"), exponential);
  EXPECT_EQ(session.Scalar("PWEIBULL"), session.Estimates().back());
  EXPECT_THAT(session.Errors("CREATE;yz=ye-1$\nLOGLINEAR;Lhs=yz;Rhs=x1,x2;Pds=5;FEM;Model=G$"),
              ElementsAre(679));
  session.Run(
      "CREATE;nt=3;yb=yl+yp+(yt>0)$\nLOGLINEAR;Lhs=yb;Rhs=x1,x2;Pds=5;FEM;Model=Binomial;Trials="
      "nt$");
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS Binoml Model"));
  EXPECT_GT(session.Estimates()[0], 0);
  EXPECT_LT(session.Estimates()[1], 0);
  EXPECT_THAT(session.Errors("LOGLINEAR;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Model=Binomial;Trials=nt$"),
              ElementsAre(802));
}

TEST_F(FixedEffects, KeepAndListTheFittedValuesAtEachGroupsConstant) {
  session.Run("LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM;Keep=pl;Res=rl;Cprob=jl;List;Margin$");
  EXPECT_THAT(session.output(),
              HasSubstr("Obs.  Periods Fitted probabilities and actual outcomes"));
  // The box says where the effects are computed before what the model gives there.
  EXPECT_THAT(session.output(), HasSubstr("| They are computed at the means of the Xs. |\n"
                                          "| Estimated E[y|means,mean alphai]="));
  const Vector y = session.Variable("YL"), p = session.Variable("PL");
  const Vector residual = session.Variable("RL"), joint = session.Variable("JL");
  const Matrix alpha = session.NamedMatrix("ALPHAFE");
  for (size_t g = 0; g < kGroups; ++g) {
    double product = 1;
    for (size_t i = g * kPeriods; i < (g + 1) * kPeriods; ++i) {
      product *= p[i];
      // p is the probability of what was observed; the residual is y - P(y = 1).
      EXPECT_NEAR(residual[i], y[i] - (y[i] == 1 ? p[i] : 1 - p[i]), 1e-12);
    }
    EXPECT_NEAR(joint[g * kPeriods], product, 1e-12);
    if (std::abs(alpha(g, 0)) == 1e10) {
      EXPECT_EQ(product, 1);
    }
  }
  session.Run("TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Keep=mt;Cprob=jt$");
  EXPECT_THAT(session.output(), HasSubstr("Tobit and Poisson/FEM cannot keep cprobs."));
  // Censored at 0 from below, E[y] is positive; a group always at the limit keeps its zeros.
  for (const double mean : session.Variable("MT")) EXPECT_GE(mean, 0);
}

TEST_F(FixedEffects, PeriodEffectsFollowTheSlopes) {
  session.Run("POISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM$");
  const double without = session.Scalar("LOGL");
  session.Run("CREATE;t=Trn(-5,0)$\nPOISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Period=t$");
  EXPECT_THAT(session.output(), HasSubstr("No. of period specific effects= 4"));
  EXPECT_THAT(session.output(), HasSubstr("Period 5"));
  EXPECT_EQ(session.Estimates().size(), 6u);
  EXPECT_GE(session.Scalar("LOGL"), without);
  EXPECT_THAT(session.Errors("CREATE;t=6$\nPOISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Period=t$"),
              ElementsAre(687));
}

TEST_F(FixedEffects, DurationModelsRecoverTheirSlopes) {
  // ln t = a(i) + 0.4 x1 - 0.3 x2 + 0.5 w, w of the extreme value law: a Weibull duration.
  session.Run("CALC;Ran(3)$\nCREATE;lt=Sin(id)+0.4*x1-0.3*x2+0.5*Log(-Log(Rnu(0,1)))$");
  session.Run("SURVIVAL;Lhs=lt;Rhs=one,x1,x2;Model=Weibull;Pds=5;FEM$");
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS SWeibl Model"));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[0], 0.4, 0.05);
  EXPECT_NEAR(b[1], -0.3, 0.05);
  // With five spells a group, sigma is biased towards 0 by about a fifth.
  EXPECT_NEAR(b[2], 0.5 * 0.8, 0.05);
  EXPECT_EQ(session.Scalar("S"), b[2]);
}

// Censored spells, five to an individual, in two sets: the second's individuals are far apart,
// with a smaller sigma. The estimates, standard errors and log-likelihood of the three forms are
// those of the same models with a dummy for each individual, maximised in R, reached within the
// default limit of iterations.
TEST(FixedEffectsDurations, AgreeWithTheModelsWithADummyForEachIndividual) {
  struct Case {
    const char* file;
    const char* form;
    Vector b, se;
    double log_l;
  };
  const Case cases[] = {
      {"fixed_effect_spells",
       "Weibull",
       {0.396896759, -0.330348914, 0.427247731},
       {0.0235533751, 0.0219877481, 0.0140806877},
       -553.984139},
      {"fixed_effect_spells",
       "Normal",
       {0.416353683, -0.349805135, 0.588970461},
       {0.0259054117, 0.0267724174, 0.0167021185},
       -611.210359},
      {"fixed_effect_spells",
       "Logistic",
       {0.410698945, -0.33906144, 0.320584488},
       {0.025609039, 0.0258320343, 0.0107851092},
       -598.057621},
      {"fixed_effect_spells_far_apart",
       "Weibull",
       {0.399379832, -0.313779871, 0.29659913},
       {0.0169321064, 0.0171324047, 0.0105782945},
       -347.941127},
      {"fixed_effect_spells_far_apart",
       "Normal",
       {0.389574764, -0.293782566, 0.431094375},
       {0.0191948286, 0.0196269006, 0.0134047638},
       -410.697941},
      {"fixed_effect_spells_far_apart",
       "Logistic",
       {0.38623367, -0.299616771, 0.226917604},
       {0.0182278071, 0.0182062187, 0.00828377902},
       -384.454603},
  };
  for (const Case& tested : cases) {
    SCOPED_TRACE(std::string(tested.file) + " " + tested.form);
    Session session;
    session.Run(std::string("IMPORT;File=\"cases/survival/") + tested.file + ".csv\"$");
    session.Run(std::string("SURVIVAL;Lhs=lt,st;Rhs=one,x1,x2;Pds=5;FEM;Model=") + tested.form +
                "$");
    EXPECT_THAT(session.output(), HasSubstr("Normal exit from iterations"));
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(2e-6), tested.b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(2e-6), tested.se));
    EXPECT_NEAR(session.Scalar("LOGL"), tested.log_l, 1e-5);
  }
  Session session;
  session.Run("IMPORT;File=\"cases/survival/fixed_effect_spells.csv\"$");
  // Stopped short, it reports where it stopped, with status 1.
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,st;Rhs=one,x1,x2;Pds=5;FEM;Maxit=1;Model=Logistic$"),
              testing::IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("Maximum iterations. Exit iterations with status=1."));
}

// As the pooled model, the duration models keep x'b + a(i), the location of ln t, and the residual
// ln t less it, on the one scale.
TEST(FixedEffectsDurations, KeepTheLocationOfTheLogDurationAndItsResidual) {
  Session session;
  session.Run("IMPORT;File=\"cases/survival/fixed_effect_spells.csv\"$");
  session.Run("SURVIVAL;Lhs=lt,st;Rhs=one,x1,x2;Pds=5;FEM;Model=Weibull;Keep=fit;Res=res$");
  const Vector b = session.Estimates();
  const Matrix constants = session.NamedMatrix("ALPHAFE");
  const Vector x1 = session.Variable("X1"), x2 = session.Variable("X2");
  const Vector lt = session.Variable("LT");
  const Vector fit = session.Variable("FIT"), res = session.Variable("RES");
  for (const size_t i : {0, 1, 7}) {
    const double location = b[0] * x1[i] + b[1] * x2[i] + constants(i / 5, 0);
    EXPECT_NEAR(fit[i], location, 1e-9) << i;
    EXPECT_NEAR(res[i], lt[i] - location, 1e-9) << i;
  }
}

TEST_F(FixedEffects, TheExponentialDurationIsAPoissonCountOfOneInItsSpell) {
  // ln L of a spell t that ends at the rate exp(-z) is that of one event in exposure t at the rate
  // exp(-z): the exponential model is the Poisson model of the counts 1 with the signs turned.
  session.Run(R"(CALC;Ran(4)$
                 CREATE;lt=Sin(id)+0.4*x1-0.3*x2+Log(-Log(Rnu(0,1)));t=Exp(lt);event=1$)");
  session.Run("SURVIVAL;Lhs=lt;Rhs=one,x1,x2;Model=Exponential;Pds=5;FEM$");
  EXPECT_THAT(session.output(), HasSubstr("FIXED EFFECTS SExpon Model"));
  EXPECT_THAT(session.output(), Not(HasSubstr("Std.Dev.")));
  const Vector b = session.Estimates(), errors = session.StandardErrors();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0], 0.4, 0.1);
  session.Run("POISSON;Lhs=event;Rhs=x1,x2;Pds=5;FEM;Exposure=t$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), Vector{-b[0], -b[1]}));
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-6), errors));
}

// The number that the partial effects' box shows after `label`.
double BoxValue(const std::string& output, const std::string& label) {
  const size_t at = output.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? NAN : std::stod(output.substr(at + label.size(), 8));
}

// z = x-bar'b + a-bar of the last model, at the means of x1 and x2 and the mean constant.
double IndexAtTheMeans(Session& session) {
  const Vector b = session.Estimates();
  const Matrix constants = session.NamedMatrix("ALPHAFE");
  double sum = 0, count = 0;
  for (size_t g = 0; g < constants.rows(); ++g) {
    if (std::abs(constants(g, 0)) < 1e9) sum += constants(g, 0), ++count;
  }
  const Vector x1 = session.Variable("X1"), x2 = session.Variable("X2");
  double m1 = 0, m2 = 0;
  for (size_t i = 0; i < x1.size(); ++i) m1 += x1[i] / x1.size(), m2 += x2[i] / x2.size();
  return sum / count + b[0] * m1 + b[1] * m2;
}

TEST_F(FixedEffects, PartialEffectsOfTheCensoredAndLinearModelsAreAtTheMeanConstant) {
  // The tobit's E[y] at z has the derivative Phi(z / sigma).
  session.Run("TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Margin$");
  const Vector b = session.Estimates();
  const double z = IndexAtTheMeans(session);
  EXPECT_NEAR(BoxValue(session.output(), "Estimated scale factor for dE/dx="), NormalCdf(z / b[2]),
              6e-4);
  EXPECT_NEAR(BoxValue(session.output(), "Estimated E[y|means,mean alphai]="),
              z * NormalCdf(z / b[2]) + b[2] * std::exp(-0.5 * z * z / (b[2] * b[2])) / 2.5066283,
              6e-4);
  // The linear model's effects are its slopes.
  session.Run("REGRESS;Lhs=yt;Rhs=one,x1,x2;Pds=5;FEM;Margin$");
  EXPECT_NEAR(BoxValue(session.output(), "Estimated scale factor for dE/dx="), 1, 1e-9);
}

TEST_F(FixedEffects, PartialEffectsOfDurationsAndCellsAreOnTheirMeans) {
  // A duration's are on E[t] = exp(z) E[exp(sigma w)], which for the Weibull is Gamma(1 + sigma),
  // for the lognormal exp(sigma^2 / 2), and 1 for the exponential.
  session.Run("CALC;Ran(3)$\nCREATE;lt=Sin(id)+0.4*x1-0.3*x2+0.5*Log(-Log(Rnu(0,1)))$");
  const struct {
    const char* form;
    double (*mean)(double sigma);
  } forms[] = {{"Weibull", [](double sigma) { return std::tgamma(1 + sigma); }},
               {"Normal", [](double sigma) { return std::exp(sigma * sigma / 2); }},
               {"Exponential", [](double) { return 1.0; }}};
  for (const auto& tested : forms) {
    SCOPED_TRACE(tested.form);
    session.Run(std::string("SURVIVAL;Lhs=lt;Rhs=one,x1,x2;Pds=5;FEM;Margin;Model=") + tested.form +
                "$");
    const Vector b = session.Estimates();
    const double expected =
        std::exp(IndexAtTheMeans(session)) * tested.mean(b.size() > 2 ? b[2] : 1);
    const std::string output = session.output();
    const size_t box = output.rfind("Partial derivatives of E[y]");
    ASSERT_NE(box, std::string::npos);
    EXPECT_NEAR(BoxValue(output.substr(box), "Estimated E[y|means,mean alphai]="), expected, 6e-4);
    EXPECT_NEAR(BoxValue(output.substr(box), "Estimated scale factor for dE/dx="), expected, 6e-4);
  }
  // Grouped data's are on the mean of the latent y*, x'b + a: the slopes themselves.
  session.Run("CREATE;ys=Sin(id)+0.4*x1-0.3*x2+Rnn(0,1);cell=1+(ys>-1)+(ys>0)+(ys>1)$");
  session.Run("GROUPED;Lhs=cell;Rhs=x1,x2;Pds=5;FEM;Limits=-1,0,1;Margin$");
  const std::string output = session.output();
  const size_t box = output.rfind("Partial derivatives of E[y]");
  ASSERT_NE(box, std::string::npos);
  EXPECT_NEAR(BoxValue(output.substr(box), "Estimated E[y|means,mean alphai]="),
              IndexAtTheMeans(session), 6e-4);
  EXPECT_NEAR(BoxValue(output.substr(box), "Estimated scale factor for dE/dx="), 1, 1e-9);
}

TEST_F(FixedEffects, LoglObsHoldsEachObservationsLogLikelihood) {
  session.Run("CREATE;logl_obs=0$\nLOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM$");
  const Vector terms = session.Variable("LOGL_OBS");
  double sum = 0;
  for (size_t i = 0; i < terms.size(); ++i) {
    EXPECT_LE(terms[i], 0);
    sum += terms[i];
  }
  EXPECT_NEAR(sum, session.Scalar("LOGL"), 1e-8);
  // A skipped group's outcomes are certain.
  const Matrix constants = session.NamedMatrix("ALPHAFE");
  size_t skipped = 0;
  for (size_t g = 0; g < constants.rows(); ++g) {
    if (std::abs(constants(g, 0)) < 1e9) continue;
    ++skipped;
    for (size_t t = 0; t < kPeriods; ++t) EXPECT_EQ(terms[g * kPeriods + t], 0);
  }
  EXPECT_GT(skipped, 0u);
}

TEST_F(FixedEffects, TheLinearModelIsLeastSquaresWithDummyVariables) {
  session.Run("REGRESS;Lhs=yt;Rhs=one,x1,x2;Pds=5;Panel;Fixed$");
  const Vector b = session.Estimates(), errors = session.StandardErrors();
  session.Run("REGRESS;Lhs=yt;Rhs=one,x1,x2;Pds=5;FEM$");
  EXPECT_THAT(session.output(), HasSubstr("FEM estimated sigma(e) ="));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-8), b));
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-8), errors));
}

TEST_F(FixedEffects, ZeroRegimesAndHurdlesAreHeldAtTheirPooledEstimates) {
  // Zeros of their own regime with probability L(-1 + 0.5 z).
  session.Run(R"(CALC;Ran(21)$
                 CREATE;z=Rnn(0,1);u=Rnu(0,1);q=1/(1+Exp(1-0.5*z));zero=(u<q);yz=(1-zero)*yc$)");
  for (const char* form : {"ZIP", "Hurdle"}) {
    SCOPED_TRACE(form);
    // The first step: the pooled model, whose hurdle is a logit of the positive counts.
    const bool zip = std::string(form) == "ZIP";
    session.Run(zip ? "POISSON;Lhs=yz;Rhs=one,x1,x2;ZIP;Rh2=one,z$"
                    : "CREATE;pos=(yz>0)$\nLOGIT;Lhs=pos;Rhs=one,z$");
    const Vector first_step =
        zip ? Vector{session.NamedMatrix("ZAPTAU")(0, 0), session.NamedMatrix("ZAPTAU")(1, 0)}
            : session.Estimates();
    session.Run(std::string("POISSON;Lhs=yz;Rhs=x1,x2;Pds=5;FEM;") + form + ";Rh2=one,z$");
    EXPECT_THAT(session.output(), HasSubstr(zip ? "First Step Estimates of Zero Inflation Equation"
                                                : "First Step Estimates of Hurdle Participation"));
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_THAT(Vector(b.begin() + 2, b.end()), Pointwise(DoubleNear(1e-5), first_step));
    const Matrix v = session.NamedMatrix("VARB");
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_GT(v(i + 2, i + 2), 0);
      EXPECT_EQ(v(i, 2), 0);
      EXPECT_EQ(v(i, 3), 0);
    }
    EXPECT_NEAR(b[0], 0.4, 0.1);
  }
}

// Poisson data send theta to infinity, where the model is the Poisson model, which is then the
// estimate: it is fitted in the negative binomial's place.
TEST_F(FixedEffects, TheNegativeBinomialGivesWayToThePoissonWhereThetaRunsOff) {
  const auto results = [&] {
    return Concatenate(session.Estimates(),
                       Concatenate(session.StandardErrors(), {{session.Scalar("LOGL")}}));
  };
  session.Run("POISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM$");
  const Vector poisson = results();
  const std::string output = session.Run("NEGBIN;Lhs=yc;Rhs=x1,x2;Pds=5;FEM$");
  EXPECT_THAT(output, HasSubstr("Warning  265: POIS;MODEL=N... No evidence of overdispersion."));
  EXPECT_THAT(output, Not(HasSubstr("Warning  246")));
  EXPECT_THAT(output, HasSubstr("FIXED EFFECTS Pois.  Model"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_THAT(results(), Pointwise(DoubleNear(1e-10), poisson));
  // From its own start, whatever the negative binomial's was; ;Rst may speak of theta, and stops.
  session.Run("NEGBIN;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Start=0.5,-0.5,5$");
  EXPECT_THAT(results(), Pointwise(DoubleNear(1e-10), poisson));
  EXPECT_THAT(session.Run("NEGBIN;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Rst=b1,b2,t$"),
              HasSubstr("Warning  246"));
  // Overdispersed counts: theta is estimated, and reported as it is.
  session.Run(R"(CALC;Ran(8)$
                 CREATE;yn=Rnp(Exp(0.3+0.8*x1-0.6*x2+0.5*Rnn(0,1)))$
                 NEGBIN;Lhs=yn;Rhs=x1,x2;Pds=5;FEM$)");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_GT(b[2], 1);
  EXPECT_LT(b[2], 60);
  session.Run(format::Text(
      "('NEGBIN;Lhs=yn;Rhs=x1,x2;Pds=5;FEM;Start=',F8.4,',',F8.4,',',F8.4,'$')", b[0], b[1], b[2]));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-4), b));
}

TEST_F(FixedEffects, AnUnfinishedIterationIsNotReportedAsConverged) {
  session.Run("POISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Maxit=1$");
  EXPECT_EQ(session.Scalar("EXITCODE"), 1);
  EXPECT_THAT(session.output(), HasSubstr("Maximum iterations. Exit iterations with status=1."));
}

TEST_F(FixedEffects, TheBoxShowsTheLimitTheStartAndTheClusterNoteWhole) {
  session.Run("CREATE;zero=0$");
  const std::pair<const char*, const char*> cases[] = {
      {"TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM$", "| (Lower) censoring  limit is        0.00     |"},
      {"TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Limit=3;Upper$",
       "| (Upper) censoring  limit is        3.00     |"},
      {"TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Limit=zero$",
       "| (Lower) censoring  given by     ZERO        |"},
      {"TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Cluster$",
       "| Cluster correction of VC is based on panel  |\n| spec.                                   "
       "    |"},
  };
  for (const auto& [command, line] : cases) {
    const std::string shown = session.Run(command);
    EXPECT_THAT(shown, HasSubstr(line)) << command;
    EXPECT_THAT(shown, HasSubstr("OLS Starting values for fixed effects model")) << command;
    EXPECT_THAT(shown, Not(HasSubstr("Lower ="))) << command;
  }
}

// ;Robust asks for the sandwich of the groups' scores, which ;Cluster gives.
TEST_F(FixedEffects, RobustTakesTheClusterCorrectedCovariance) {
  for (const char* model : {"POISSON;Lhs=yc", "LOGIT;Lhs=yl"}) {
    const std::string fem = std::string(model) + ";Rhs=x1,x2;Pds=5;FEM";
    session.Run(fem + "$");
    const Vector plain = session.StandardErrors();
    session.Run(fem + ";Cluster$");
    const Vector clustered = session.StandardErrors();
    const std::string shown = session.Run(fem + ";Robust$");
    EXPECT_THAT(shown, HasSubstr("Cluster correction of VC is based on panel")) << model;
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-12), clustered)) << model;
    EXPECT_GT(std::abs(clustered[0] - plain[0]), 1e-4) << model;
  }
}

TEST_F(FixedEffects, RegressionSurvivalAndSelectionShowTheirLeastSquaresStartFirst) {
  session.Run("CREATE;lt=Sin(id)+0.4*x1-0.3*x2+0.5*Log(-Log(Rnu(0,1)))$");
  for (const char* command :
       {"REGRESS;Lhs=yt;Rhs=one,x1,x2;Pds=5;FEM$",
        "SURVIVAL;Lhs=lt;Rhs=one,x1,x2;Pds=5;FEM;Model=Weibull$",
        "SURVIVAL;Lhs=lt;Rhs=x1,x2;Pds=5;FEM;Model=Exponential$",
        "CREATE;e=x1+x2+Rnn(0,1);d=0;if(e>0)d=1$\nPROBIT;Lhs=d;Rhs=one,x1,x2;Hold$\n"
        "SELECT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM$"}) {
    const std::string shown = session.Run(command);
    const size_t start = shown.find("OLS Starting values for fixed effects model");
    EXPECT_NE(start, std::string::npos) << command;
    EXPECT_LT(start, shown.find("FIXED EFFECTS")) << command;
  }
}

TEST_F(FixedEffects, GroupedDataStartFromTheirPooledModelQuietly) {
  session.Run("CREATE;ys=Sin(id)+0.4*x1-0.3*x2+Rnn(0,1);cell=1+(ys>-1)+(ys>0)+(ys>1)$");
  const std::string shown = session.Run("GROUPED;Lhs=cell;Rhs=x1,x2;Pds=5;FEM;Limits=-1,0,1$");
  EXPECT_THAT(shown, HasSubstr("FIXED EFFECTS Groupd Model"));
  EXPECT_THAT(shown, Not(HasSubstr("least squares regression")));
  EXPECT_THAT(shown, Not(HasSubstr("Limited Dependent Variable Model")));
}

TEST_F(FixedEffects, TheGroupSizesAreCheckedInTheOrderOfTheWalkOverTheGroups) {
  // The first fault that the walk meets is told, with the group counted from 1: here the third
  // group's size, although the sizes also run past the end of the sample.
  Vector size(kGroups * kPeriods, 5.0), big = size, over = size;
  size[10] = 0, big[10] = 1001, over[995] = 6;
  session.SetVariable("SIZE", size);
  session.SetVariable("BIG", big);
  session.SetVariable("OVER", over);
  // A group longer than 300 is warned of first, as in every panel.
  const struct {
    const char* command;
    int error;
    const char* text;
    bool warned;
  } cases[] = {
      {"LOGIT;Lhs=yl;Rhs=x1,x2;Pds=size;FEM$", 816, "counter <=0:     0. Row=    11, group=     3",
       false},
      {"LOGIT;Lhs=yl;Rhs=x1,x2;Pds=big;FEM$", 678,
       "group size for indiv.     3=  1001 is too large.", true},
      {"LOGIT;Lhs=yl;Rhs=x1,x2;Pds=over;FEM$", 352, "Sum of T(i) not equal to full sample size",
       false},
      {"SAMPLE;1-998$\nLOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM$\nSAMPLE;All$", 678,
       "Error: N not a multiple of T. N=     998. T=       5", false},
      {"SAMPLE;1-1001$\nLOGIT;Lhs=yl;Rhs=x1,x2;Pds=1001;FEM$\nSAMPLE;All$", 678,
       "Group size for panel is  1001 This is too large.", true},
  };
  for (const auto& tested : cases) {
    EXPECT_THAT(session.Errors(tested.command), ElementsAre(tested.error)) << tested.command;
    EXPECT_THAT(session.output(), HasSubstr(tested.text)) << tested.command;
    EXPECT_EQ(session.output().find("Warning  595: Warning, NPRD=1001") != std::string::npos,
              tested.warned)
        << tested.command;
    EXPECT_EQ(session.Scalar("EXITCODE"), 5) << tested.command;
  }
  session.Run(
      "SAMPLE;1-600$\nLOGIT;Lhs=yl;Rhs=x1,x2;Pds=300;FEM$\nLOGIT;Lhs=yl;Rhs=x1,x2;Pds=600;FEM$");
  EXPECT_THAT(session.output(), Not(HasSubstr("NPRD= 300")));
  EXPECT_THAT(session.output(),
              HasSubstr("Warning  595: Warning, NPRD= 600; panel may be inaccurate."));
  session.Run("SAMPLE;All$");
  // Other commands keep the checks of every panel.
  EXPECT_THAT(session.Errors("LOGIT;Lhs=yl;Rhs=x1,x2;Pds=size;Panel$"), ElementsAre(669));
}

// A row that misses a value is left out of the group that ;Pds gives it, with or without SKIP: a
// balanced panel keeps its groups, and the fit is that of the panel without the row, its group one
// row shorter. A group whose rows all miss a value stays in the panel as a skipped group: it keeps
// its row of ALPHAFE, and the other groups keep theirs in order.
TEST_F(FixedEffects, LeaveOutARowThatMissesAValueFromItsGroup) {
  constexpr size_t kEmptied = 3;  // the fourth group, rows 16 to 20
  session.Run("CALC;Ran(3)$\nCREATE;lt=Sin(id)+0.4*x1-0.3*x2+0.5*Log(-Log(Rnu(0,1)))$");
  session.Run(
      "CREATE;size=5;If(_obsno=1)size=4;If(_obsno=3)x1=-999;"
      "If(_obsno>15&_obsno<21)x2=-999;w=1+(_obsno>500)+2*(_obsno<3)$");
  // Relative weights average 1 over the rows kept, as they do once the others are rejected.
  for (const char* model :
       {"LOGIT;Lhs=yl;Rhs=x1,x2;FEM", "POISSON;Lhs=yc;Rhs=x1,x2;FEM", "TOBIT;Lhs=yt;Rhs=x1,x2;FEM",
        "LOGIT;Lhs=yl;Rhs=x1,x2;FEM;Wts=w", "POISSON;Lhs=yc;Rhs=x1,x2;FEM;Wts=w",
        "TOBIT;Lhs=yt;Rhs=x1,x2;FEM;Wts=w", "SURVIVAL;Lhs=lt;Rhs=x1,x2;Model=Weibull;FEM",
        "SURVIVAL;Lhs=lt;Rhs=x1,x2;Model=Weibull;FEM;Wts=w"}) {
    SCOPED_TRACE(model);
    EXPECT_THAT(session.Errors(std::string(model) + ";Pds=5$"), testing::IsEmpty());
    EXPECT_THAT(session.output(), Not(HasSubstr("They are used as data.")));
    EXPECT_THAT(session.output(), HasSubstr("Sample is   5 pds and   200 individuals"));
    EXPECT_EQ(session.Scalar("NREG"), kGroups * kPeriods - 1 - kPeriods);
    EXPECT_EQ(session.Scalar("NGROUP"), kGroups);
    const Vector b = session.Estimates();
    const Vector errors = session.StandardErrors();
    const double log_l = session.Scalar("LOGL");
    const Matrix alpha = session.NamedMatrix("ALPHAFE");
    ASSERT_EQ(alpha.rows(), kGroups);
    EXPECT_EQ(alpha(kEmptied, 0), -1e10);
    session.Run("REJECT;_obsno=3|(_obsno>15&_obsno<21)$");
    EXPECT_THAT(session.Errors(std::string(model) + ";Pds=size$"), testing::IsEmpty());
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-9), errors));
    EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-9);
    EXPECT_EQ(session.Scalar("NGROUP"), kGroups - 1);
    const Matrix without = session.NamedMatrix("ALPHAFE");
    ASSERT_EQ(without.rows(), kGroups - 1);
    for (size_t g = 0; g + 1 < kGroups; ++g) {
      EXPECT_NEAR(alpha(g < kEmptied ? g : g + 1, 0), without(g, 0), 1e-8) << "group " << g;
    }
    session.Run("SAMPLE;All$");
  }
  // The listing numbers the groups as the panel does, passing over the one without a row.
  EXPECT_THAT(session.Errors("LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM;List$"), testing::IsEmpty());
  EXPECT_THAT(session.output(), AllOf(HasSubstr("000003 01-05"), Not(HasSubstr("000004 01-05")),
                                      HasSubstr("000005 01-05"), HasSubstr("000200 01-05")));
  EXPECT_THAT(session.output(), Not(HasSubstr("Missing data: Skipped")));
  // Under SKIP the box counts the groups that had a row left out: the first and the emptied one.
  session.Run("SKIP$");
  EXPECT_THAT(session.Errors("LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM$"), testing::IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("Missing data: Skipped        2 individuals."));
  session.Run("NOSKIP$");
}

TEST_F(FixedEffects, RefuseWhatTheyCannotFit) {
  session.Run("CREATE;big=1.2*yl;same=id$");
  const std::pair<const char*, int> cases[] = {
      {"LOGIT;Lhs=yl;Rhs=x1,x2;FEM$", 676},
      {"LOGIT;Lhs=big;Rhs=x1,x2;Pds=5;FEM$", 679},
      {"POISSON;Lhs=x1;Rhs=x2;Pds=5;FEM$", 679},
      {"PROBIT;Lhs=yp;Rhs=x1,same;Pds=5;FEM$", 630},
      {"PROBIT;Lhs=yp;Rhs=one;Pds=5;FEM$", 630},
      {"LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM;Rst=b1,b1$", 685},
      {"TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Start=0.5,-0.5,-1$", 686},
      {"FRONTIER;Lhs=yt;Rhs=one,x1,x2;Model=B;Pds=5;FEM$", 1140},
      {"LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM;Het;Hfn=x2$", 1140},
      {"TOBIT;Lhs=yt;Rhs=x1,x2;Pds=5;FEM;Het;Hfn=x2$", 1140},
      {"POISSON;Lhs=yc;Rhs=x1,x2;Pds=5;FEM;Het$", 1140},
      {"LOGIT;Lhs=yl;Rhs=x1,x2;Pds=5;FEM;Model=Scobit$", 1140},
  };
  for (const auto& [command, error] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(error)) << command;
  }
}

}  // namespace
}  // namespace rorode
