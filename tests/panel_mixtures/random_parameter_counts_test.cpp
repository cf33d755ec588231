// The count forms of the random-parameters model: each fits its own likelihood, or is refused;
// none is fitted as the plain law.
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr size_t kIndividuals = 200;
constexpr size_t kPeriods = 5;

class RandomParameterCounts : public testing::Test, public Session {
 protected:
  using Session::Run;

  // Individual i has the constant 0.4 + 0.5 u(i) in ln lambda = b0(i) + 0.6 x; y is 0 with
  // probability Lambda(-0.5 + z) (YZ), or is 0 unless it crosses the hurdle of probability
  // Lambda(0.3 + z), beyond which it is a Poisson count above 0 (YH). In YZN and YHN the count is
  // a negative binomial one of theta 2. YT is the Poisson count above 0, YTN the negative binomial
  // one, YC the count at most 3.
  RandomParameterCounts() {
    std::mt19937_64 generator(20261230);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::gamma_distribution<double> heterogeneity(2.0, 0.5);
    const size_t n = kIndividuals * kPeriods;
    Vector x(n), z(n), yz(n), yh(n), yp(n), yzn(n), yhn(n), yt(n), ytn(n), yc(n);
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double b0 = 0.4 + 0.5 * normal(generator);
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = i * kPeriods + t;
        x[row] = normal(generator);
        z[row] = normal(generator);
        const double lambda = std::exp(b0 + 0.6 * x[row]);
        std::poisson_distribution<int> poisson(lambda);
        yp[row] = poisson(generator);
        const bool zero_state = uniform(generator) < 1 / (1 + std::exp(0.5 - z[row]));
        yz[row] = zero_state ? 0 : yp[row];
        const bool crossed = uniform(generator) < 1 / (1 + std::exp(-0.3 - z[row]));
        int positive = 0;
        while (positive == 0) positive = poisson(generator);
        yh[row] = crossed ? positive : 0;
        yt[row] = positive;
        yc[row] = std::min(yp[row], 3.0);
        const auto negative_binomial = [&] {
          return std::poisson_distribution<int>(lambda * heterogeneity(generator))(generator);
        };
        yzn[row] = zero_state ? 0 : negative_binomial();
        positive = 0;
        while (positive == 0) positive = negative_binomial();
        yhn[row] = crossed ? positive : 0;
        ytn[row] = positive;
      }
    }
    SetVariable("X", x);
    SetVariable("Z", z);
    SetVariable("YP", yp);
    SetVariable("YZ", yz);
    SetVariable("YH", yh);
    SetVariable("YZN", yzn);
    SetVariable("YHN", yhn);
    SetVariable("YT", yt);
    SetVariable("YTN", ytn);
    SetVariable("YC", yc);
  }
};

TEST_F(RandomParameterCounts, RefusesTheFormsItDoesNotFit) {
  const std::string poisson = "POISSON;Lhs=yp;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=10;Halton";
  for (const std::string form :
       {";ZIP", ";ZIP=Normal;Rh2=one,z", ";Hurdle;Normal", ";Hurdle;Limit=3", ";Model=NB1",
        ";Model=X;Rh2=z;Limit=3", ";Rh2=z", ";Selection", ";Het"}) {
    EXPECT_THAT(Errors(poisson + form + "$"), ElementsAre(1140)) << form;
  }
}

// Each form recovers the law's random constant and the logit of its second equation; the
// negative binomial keeps its theta, after the logit's coefficients or before them as the law's
// own layout has it.
TEST_F(RandomParameterCounts, ZeroInflationAndHurdlesFitTheirOwnLikelihoods) {
  const struct {
    std::string command;
    std::string title;
    Vector truth;  // x, the constant's mean and scale, then the logit's, then theta
  } cases[] = {
      {"POISSON;Lhs=yz;Rh2=one,z;ZIP", "PoissnRE", {0.6, 0.4, 0.5, -0.5, 1}},
      {"POISSON;Lhs=yh;Rh2=one,z;Hurdle", "PsnHrdle", {0.6, 0.4, 0.5, 0.3, 1}},
      {"NEGBIN;Lhs=yzn;Rh2=one,z;ZIP", "NegBinRE", {0.6, 0.4, 0.5, -0.5, 1, 2}},
      {"NEGBIN;Lhs=yhn;Rh2=one,z;Hurdle", "NgBHrdle", {0.6, 0.4, 0.5, 0.3, 1, 2}},
  };
  for (const auto& c : cases) {
    const std::string out = Run(c.command + ";Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=50;Halton$");
    EXPECT_THAT(out, HasSubstr("Random Coefficients  " + c.title + " Model")) << c.command;
    const bool hurdle = c.command.ends_with("Hurdle");
    EXPECT_THAT(out, HasSubstr(hurdle ? "|Variables in hurdle participation equation\n"
                                      : "|Variables in ZERO regime logit probability\n"));
    if (hurdle) {
      EXPECT_THAT(out, HasSubstr("|Standard deviation of count equation heterogeneity\n"));
    }
    const Vector b = Estimates();
    const Vector se = StandardErrors();
    ASSERT_EQ(b.size(), c.truth.size()) << c.command;
    for (size_t k = 0; k < b.size(); ++k) {
      EXPECT_NEAR(b[k], c.truth[k], 3.5 * se[k]) << c.command << k;
    }
    if (c.command.starts_with("NEGBIN")) {
      EXPECT_EQ(Scalar("THETA"), b[5]) << c.command;
    }
  }
}

// The count above 0 and the count censored at 3 recover the law's parameters.
TEST_F(RandomParameterCounts, TruncatedAndCensoredCountsFitTheirOwnLikelihoods) {
  for (const std::string lhs : {"yt;Truncation;Limit=0", "yc;Limit=3"}) {
    const std::string out =
        Run("POISSON;Lhs=" + lhs + ";Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=50;Halton$");
    const Vector b = Estimates();
    const Vector se = StandardErrors();
    const Vector truth = {0.6, 0.4, 0.5};
    ASSERT_EQ(b.size(), truth.size()) << lhs;
    for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3.5 * se[k]) << lhs << k;
  }
  EXPECT_THAT(
      Run("POISSON;Lhs=yt;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=10;Halton;Truncation;Limit=0$"),
      HasSubstr("| Truncated at 0 Poisson Regression   "));
}

// The negative binomial above 0 starts as the model without random parameters does, from the
// Poisson model above 0: from the law without the truncation, whose theta is far from it, the
// search went through a theta below 0, and said so, on its way to the same estimates. The first
// fit shown is that start, the Poisson model above 0, not the one without the truncation.
TEST_F(RandomParameterCounts, TruncatedNegativeBinomialStartsFromItsOwnLaw) {
  Run("POISSON;Lhs=ytn;Rhs=one,x;Truncation;Limit=0$");
  const std::string start = format::Text("('F=',D16.7)", -Scalar("LOGL"));
  const std::string out =
      Run("NEGBIN;Lhs=ytn;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=50;Halton;Truncation;Limit=0$");
  const size_t first_exit = out.find("Normal exit:");
  ASSERT_NE(first_exit, std::string::npos);
  EXPECT_EQ(out.substr(out.find("F=", first_exit), start.size()), start);
  EXPECT_THAT(out, Not(HasSubstr("Warning  141")));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  const Vector truth = {0.6, 0.4, 0.5, 2};
  ASSERT_EQ(b.size(), truth.size());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3.5 * se[k]) << k;
}

// The rows beyond the truncation are left out, as without random parameters, and so is an
// individual left without rows.
TEST_F(RandomParameterCounts, TruncationLeavesOutTheRowsBeyondIt) {
  Vector yp = Variable("YP");
  for (size_t t = 0; t < kPeriods; ++t) yp[t] = 0;
  SetVariable("YP", yp);
  const std::string out =
      Run("POISSON;Lhs=yp;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=50;Halton;Truncation;Limit=0$");
  size_t positive = 0, individuals = 0;
  for (size_t i = 0; i < kIndividuals; ++i) {
    size_t rows = 0;
    for (size_t t = 0; t < kPeriods; ++t) rows += yp[i * kPeriods + t] > 0 ? 1 : 0;
    positive += rows;
    individuals += rows > 0 ? 1 : 0;
  }
  EXPECT_EQ(Scalar("NREG"), static_cast<double>(positive));
  EXPECT_LT(individuals, kIndividuals);
  EXPECT_THAT(out,
              HasSubstr(format::Text("('| Unbalanced panel has',I7,' individuals')", individuals)));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  const Vector truth = {0.6, 0.4, 0.5};
  ASSERT_EQ(b.size(), truth.size());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3.5 * se[k]) << k;
}

// The weights average 1 over the rows that the model keeps: a row left out for its missing value
// takes no part in their scale.
TEST_F(RandomParameterCounts, WeightsAverageOneOverTheRowsKept) {
  Vector x = Variable("X"), w(x.size(), 1.0);
  x[7] = -999;
  w[7] = 100;
  SetVariable("XM", x);
  SetVariable("WM", w);
  const std::string rpm = "POISSON;Lhs=yp;Rhs=one,xm;Pds=5;RPM;Fcn=one(n);Pts=20;Halton";
  Run(rpm + "$");
  const double unweighted = Scalar("LOGL");
  Run(rpm + ";Wts=wm$");
  EXPECT_NEAR(Scalar("LOGL"), unweighted, 1e-9 * std::abs(unweighted));
}

// NB-X has the odds of its logarithmic law in the variables of ;Rh2, which it needs; the on-site
// negative binomial needs counts above 0.
TEST_F(RandomParameterCounts, NegativeBinomialXAndOnSiteSamplingHaveTheirOwnParameters) {
  const std::string rpm = ";Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=20;Halton$";
  EXPECT_THAT(Run("NEGBIN;Lhs=yzn;Rh2=one,z;Model=X" + rpm),
              HasSubstr("|Parameters of Logarithmic Model in NB-X\n"));
  EXPECT_EQ(Estimates().size(), 5U);
  EXPECT_THAT(Errors("NEGBIN;Lhs=yzn;Model=X" + rpm), ElementsAre(691));
  EXPECT_THAT(Run("NEGBIN;Lhs=yt;Model=NBE" + rpm),
              HasSubstr("Random Coefficients  NegBinES Model"));
  const Vector b = Estimates();
  ASSERT_EQ(b.size(), 4U);
  EXPECT_EQ(Scalar("THETA"), b[3]);
  EXPECT_THAT(Errors("NEGBIN;Lhs=yp;Model=NBE" + rpm), ElementsAre(793));
}

// An exposure that is not positive is named with its row, whatever the form.
TEST_F(RandomParameterCounts, RefusesAnExposureThatIsNotPositive) {
  for (const std::string form : {"", ";Rh2=one,z;ZIP", ";Limit=3"}) {
    EXPECT_THAT(
        Errors("POISSON;Lhs=yz;Rhs=one,x;Exposure=z;Pds=5;RPM;Fcn=one(n);Pts=10" + form + "$"),
        ElementsAre(793))
        << form;
  }
}

// ;Prob keeps the probability of the count observed at the individual's coefficients, whose mean
// ;Keep keeps; REGRESS keeps x'b in both, as it does without random parameters.
TEST_F(RandomParameterCounts, ProbIsThatOfTheCountObserved) {
  Run("POISSON;Lhs=yp;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=20;Halton;Keep=m;Prob=p$");
  const Vector y = Variable("YP"), mean = Variable("M"), p = Variable("P");
  for (const size_t row : {size_t{0}, size_t{3}, size_t{999}}) {
    EXPECT_NEAR(p[row],
                std::exp(y[row] * std::log(mean[row]) - mean[row] - std::lgamma(y[row] + 1)), 1e-12)
        << row;
  }
  Run("REGRESS;Lhs=yp;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=20;Halton;Keep=f;Prob=q$");
  EXPECT_EQ(Variable("F"), Variable("Q"));
}

// A scale that ;Start gives must be positive.
TEST_F(RandomParameterCounts, RefusesANonpositiveScaleToStartFrom) {
  for (const std::string command :
       {"NEGBIN;Lhs=yp;Rhs=one,x;Start=0,1,0.1,0", "REGRESS;Lhs=yp;Rhs=one,x;Start=0,1,0.1,-1",
        "NEGBIN;Lhs=yzn;Rhs=one,x;Rh2=one,z;ZIP;Start=0,1,0.1,0,0,-2"}) {
    EXPECT_THAT(Errors(command + ";Pds=5;RPM;Fcn=one(n);Pts=10;Halton$"), ElementsAre(702))
        << command;
  }
}

}  // namespace
}  // namespace rorode
