// The figures are those of R, from each model's formula with numerical derivatives.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "estimation/held_equation.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/generator.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

auto Near(Vector expected, double tolerance = 1e-5) {
  return Pointwise(DoubleNear(tolerance), std::move(expected));
}

class Logit : public testing::Test {
 protected:
  Logit() {
    session.Run(R"(IMPORT;File="cases/choice/choices.csv"$
                   SAMPLE;1-900$
                   NAMELIST;X=one,x1,x2,dum$
                   CREATE;share=grade/3;w=1+dum+mode;s0=(3-grade)/6;s2=y/2;s1=1-s0-s2$)");
  }

  Session session;
};

TEST_F(Logit, EveryFormAgreesWithR) {
  struct Case {
    const char* command;
    double log_likelihood;
    Vector last_estimates;
    Vector last_errors;
  };
  const Case cases[] = {
      // Shares take the inverse Hessian: the outer product of their scores is far smaller than the
      // information, and its inverse gave errors half again too large here.
      {"LOGIT;Lhs=share;Rhs=X$", -520.511907, {-0.7169541, 0.7515324}, {0.0891624, 0.1532394}},
      {"LOGIT;Lhs=y;Rhs=X;Wts=w;Choice based$",
       -1164.440411,
       {-0.6049574, 1.087459},
       {0.1016451, 0.1742702}},
      {"BURR;Lhs=y;Rhs=X$", -469.717947, {1.06069, 1.299883}, {0.2640444, 0.9006936}},
      {"ARCTANGENT;Lhs=y;Rhs=X$", -470.239245, {-0.4926207, 0.9546237}, {0.07750205, 0.1373752}},
      {"LOGIT;Lhs=y;Rhs=X;Het;Rh2=one,x2$",
       -469.597975,
       {1.15013, -0.05512502},
       {0.1651013, 0.08759565}},
      {"LOGIT;Lhs=mode;Rhs=one,x1;Wts=w,N$",
       -2017.565797,
       {1.048293, -0.5565041},
       {0.06865876, 0.07407313}},
      {"LOGIT;Lhs=s0,s1,s2;Rhs=one,x1$",
       -896.156853,
       {-0.138172, 0.8664547},
       {0.1024218, 0.1069032}},
      {"SEQLOGIT;Lhs=grade;Rhs=one,x1$",
       -1142.028756,
       {-0.2652157, 0.5880595},
       {0.1082971, 0.1119801}},
      {"LOGIT;Lhs=mode;Rhs=one,x1;GME=4,2,.1,.2,.3,.4$",
       -907.056154,
       {-0.06839287, -0.5725968},
       {0.0948716, 0.10072}},
      {"LOGIT;Lhs=mode;Rhs=one,x1;Pds=5;Random$",
       -902.604811,
       {-0.5564149, 0.1681599},
       {0.1064383, 0.2941555}},
      // Each probability is smoothed over the other observations. With two free slopes, smoothing
      // over all of them drove the criterion towards 0 as the index spread out.
      {"SEMIPARAMETRIC;Lhs=y;Rhs=one,x2,dum,x1$", -478.6180694, {0.97123072, 1}, {0.18364422, 0}},
      {"SEMIPARAMETRIC;Lhs=y;Rhs=x2,dum,x1;Kernel=N$",
       -473.4817899,
       {0.85509712, 1},
       {0.14578493, 0}},
      {"SEMIPARAMETRIC;Lhs=y;Rhs=x1,x2,dum$", -475.5889948, {-0.79786853, 1}, {0.17553288, 0}},
  };
  const auto last_two = [](const Vector& values) { return Vector(values.end() - 2, values.end()); };
  for (const Case& tested : cases) {
    SCOPED_TRACE(tested.command);
    session.Run(tested.command);
    EXPECT_NEAR(session.Scalar("LOGL"), tested.log_likelihood, 1e-5);
    EXPECT_THAT(last_two(session.Estimates()), Near(tested.last_estimates));
    EXPECT_THAT(last_two(session.StandardErrors()), Near(tested.last_errors));
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  }
}

TEST_F(Logit, EffectsAreThoseOfEachModelsOwnProbabilities) {
  session.Run("BURR;Lhs=y;Rhs=X;Margin$");
  EXPECT_NEAR(session.NamedMatrix("PARTIALS")(0, 1), 0.313195, 1e-5);
  EXPECT_NEAR(session.Scalar("GAMMA"), 1.299883, 1e-5);
  session.Run("SEMIPARAMETRIC;Lhs=y;Rhs=x2,dum,x1;Margin$");
  EXPECT_NEAR(session.NamedMatrix("PARTIALS")(0, 2), 0.25841405, 1e-5);
  session.Run("SEQLOGIT;Lhs=grade;Rhs=one,x1;Margin$");
  EXPECT_THAT(session.NamedMatrix("PARTIALS").column(1),
              Near({-0.1704477, -0.02055527, 0.04320082, 0.1478021}));
  EXPECT_THAT(session.NamedMatrix("ELAST_ML").column(1),
              Near({-0.1572692, -0.2361113, -0.3179792, -0.3219872}));
}

// A form whose box has no room for the test by groups of fitted probabilities says so.
TEST_F(Logit, TheHosmerLemeshowTestIsShownOrSaidToBeLeftOut) {
  const std::pair<const char*, bool> cases[] = {
      {"LOGIT;Lhs=y;Rhs=X", true},       {"LOGIT;Lhs=y;Rhs=X;Het;Rh2=x2", true},
      {"PROBIT;Lhs=y;Rhs=X", true},      {"BURR;Lhs=y;Rhs=X", false},
      {"ARCTANGENT;Lhs=y;Rhs=X", false}, {"LOGIT;Lhs=mode;Rhs=X", false},
      {"GOMPERTZ;Lhs=y;Rhs=X", false},   {"PROBIT;Lhs=y;Rhs=X;Hfn=x2", false}};
  for (const auto& [command, shown] : cases) {
    const std::string output = session.Run(std::string(command) + ";Hosmer$");
    EXPECT_EQ(output.find("Hosmer-Lemeshow chi-squared") != std::string::npos, shown) << command;
    EXPECT_EQ(output.find("Warning 1161: ;Hosmer") != std::string::npos, !shown) << command;
  }
}

// With constants, the fitted probabilities sum to the counts of the outcomes.
TEST_F(Logit, KeepsProbabilitiesAndTheHeldEquation) {
  session.Run("MLOGIT;Lhs=mode;Rhs=X;Prob=choice;Hold$\nCALC;slope=B2_2$\nNAMELIST;all=choiprob$");
  EXPECT_NEAR(Sum(session.Variable("CHOIPR00")), 230, 1e-4);
  EXPECT_NEAR(Sum(session.Variable("CHOIPR02")), 285, 1e-4);
  const HeldSelectionEquation* const held = FindHeldEquation(session.engine());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->coefficients, Concatenate(Vector(4), session.Estimates()));
  EXPECT_EQ(held->coefficients, ToVector(session.NamedMatrix("B_LOGIT").elements()));

  session.Run("LOGIT;Lhs=share;Rhs=X;Keep=fitted;Odds$");
  EXPECT_NEAR(Sum(session.Variable("FITTED")), Sum(session.Variable("SHARE")), 1e-4);
  EXPECT_NEAR(session.Estimates().back(), 0.7515324, 1e-5);
}

TEST_F(Logit, RefusesWhatItCannotFit) {
  session.Run("CREATE;high=mode+1;gap=2*y;big=26*y;clean=(x1>0)$");
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"LOGIT;Lhs=big;Rhs=X$", {88}},
      {"LOGIT;Lhs=mode;Rhs=X;Pds=5$", {88}},
      {"LOGIT;Lhs=high;Rhs=X$", {543}},
      {"LOGIT;Lhs=gap;Rhs=X$", {101, 221}},
      {"SEMIPARAMETRIC;Lhs=mode;Rhs=X$", {543}},
      {"SEMIPARAMETRIC;Lhs=y;Rhs=X;Robust$", {542}},
      {"BURR;Lhs=y;Rhs=X;Pds=5$", {544}},
      {"LOGIT;Lhs=y;Rhs=X;Random$", {545}},
      {"LOGIT;Lhs=s0,s1,s2;Rhs=X;Pds=5$", {546}},
      {"LOGIT;Lhs=mode;Rhs=X;Het;Rh2=x1$", {547}},
      // ;Rh2 is the variance of the heteroscedastic form, and nothing without ;Het.
      {"LOGIT;Lhs=y;Rhs=X;Rh2=x1$", {547}},
      {"LOGIT;Lhs=mode;Rhs=X;Rh2=x1$", {547}},
      {"LOGIT;Lhs=y;Rhs=X;Rh2=x1;Pds=5;FEM$", {547}},
      {"LOGIT;Lhs=y;Rhs=X;Rh2=x1;RPM;Fcn=x1(n);Pds=5$", {547}},
      {"LOGIT;Lhs=y;Rhs=X;Rh2=x1;LCM;Pds=5$", {547}},
      {"FEMLOGIT;Lhs=y;Rhs=X;Pds=5;Choices=2$", {801}},
      {"FEMLOGIT;Lhs=y;Rhs=X;Pds=7;Choices=1$", {801}},
      {"MSCORE;Lhs=y;Rhs=X;Start=1,2$", {32}},
  };
  for (const auto& [command, errors] : cases) EXPECT_EQ(session.Errors(command), errors) << command;
  EXPECT_FALSE(session.Errors("LOGIT;Lhs=clean;Rhs=X$").empty());
  EXPECT_NE(session.Scalar("EXITCODE"), 0);
}

// The outcome of a sample of several blocks is looked at in every row.
TEST(LogitData, LooksAtEveryRowOfALargeSample) {
  Session session;
  session.Run(
      "SAMPLE;1-70001$\nCALC;Ran(7)$\n"
      "CREATE;x=Rnn(0,1);y=(x+Rnn(0,1))>0;row=Trn(1,1);bad=y;part=y$\n"
      "CREATE;if(row=70001)bad=-1$\nCREATE;if(row=69901)part=.5$");
  EXPECT_THAT(session.Errors("LOGIT;Lhs=bad;Rhs=one,x$"), ElementsAre(88));
  EXPECT_THAT(session.Run("LOGIT;Lhs=part;Rhs=one,x$"), HasSubstr("Proportions Data"));
  EXPECT_THAT(session.Run("LOGIT;Lhs=y;Rhs=one,x$"), HasSubstr("Binary Choice"));
  // A code that is not whole, far into the sample, is taken as the nearest whole one.
  session.Run("CREATE;g=y+(x>1);if(row=69901)g=1;near=g;if(row=69901)near=1.2$");
  session.Run("LOGIT;Lhs=g;Rhs=one,x$");
  const Vector whole = session.Estimates();
  session.Run("LOGIT;Lhs=near;Rhs=one,x$");
  EXPECT_EQ(session.Estimates(), whole);
  EXPECT_EQ(whole.size(), 4u);
}

// Seven choices among three outcomes cannot identify eight parameters.
TEST(LogitFit, ASingularHessianIsItsOwnMessage) {
  Session session;
  session.Run(
      "SAMPLE;1-7$\nCALC;Ran(1)$\n"
      "CREATE;x1=Rnn(0,1);x2=Rnn(0,1);x3=Rnn(0,1);m=Trn(1,1)-3*Int((Trn(1,1)-1)/3)-1$");
  EXPECT_THAT(session.Errors("LOGIT;Lhs=m;Rhs=one,x1,x2,x3$"), ElementsAre(135));
  EXPECT_EQ(session.Scalar("EXITCODE"), 2);
}

class PanelLogit : public testing::Test {
 protected:
  PanelLogit() { session.Run("IMPORT;File=\"cases/choice/panel.csv\"$\nSAMPLE;1-900$"); }

  Session session;
};

TEST_F(PanelLogit, RandomEffectsAgreeWithR) {
  session.Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Random$");
  EXPECT_NEAR(session.Scalar("LOGL"), -496.363286, 1e-5);
  EXPECT_NEAR(session.Estimates().back(), 1.312821, 1e-5);
  EXPECT_NEAR(session.StandardErrors().back(), 0.1698793, 1e-5);
  EXPECT_NEAR(session.Scalar("RHO"), 0.343781, 1e-5);
}

// ;Robust takes the sandwich of the groups' scores, as the other panel models do. R's figures are
// those of the same likelihoods with numerical derivatives: the random effects by 60-point Hermite
// quadrature at the maximum by optim, the fixed effects at the estimates of clogit.
TEST_F(PanelLogit, RandomAndFixedEffectsAreRobustOverTheGroups) {
  session.Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Random;Robust$");
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-5), {0.1319333280, 0.1205306706,
                                                                     0.1132091955, 0.1560274057}));
  session.Run("LOGIT;Lhs=y;Rhs=x1,x2;Pds=5;Robust$");
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-6), {0.13508340, 0.12391333}));
}

// ;Maxit=0 gives the results at the start values, which are no maximum: where the Hessian is
// indefinite there, the outer product of the scores is the covariance, with or without ;Robust.
TEST_F(PanelLogit, TheStartValuesOfRandomEffectsHaveACovarianceAlsoWhenRobust) {
  for (const std::string model :
       {"LOGIT;Lhs=y;Rhs=one,x1;Pds=5;Random;Maxit=0", "TOBIT;Lhs=y;Rhs=one,x1;Pds=5;Maxit=0"}) {
    SCOPED_TRACE(model);
    session.Run(model + "$");
    const Vector errors = session.StandardErrors();
    EXPECT_THAT(session.Errors(model + ";Robust$"), testing::IsEmpty());
    EXPECT_THAT(session.output(), HasSubstr("BHHH estimator used for asymptotic covariance"));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-12), errors));
  }
}

TEST_F(PanelLogit, WarnsWhenSkipCutsIntoGroupsOfAFixedSize) {
  const auto after_losing = [&](const std::string& rows) {
    return session.Run("CREATE;row=Trn(1,1);z=x1;if(" + rows + ")z=-999$\nSKIP$\n" +
                       "LOGIT;Lhs=y;Rhs=z;Pds=5$");
  };
  EXPECT_THAT(after_losing("row<6"), testing::Not(HasSubstr("Use SETPANEL")));
  EXPECT_THAT(after_losing("row<5|row=900"), HasSubstr("Use SETPANEL"));
}

TEST_F(PanelLogit, AnIndividualWithoutDataKeepsItsPlaceAmongTheEffects) {
  session.Run("SAMPLE;6-900$\nLOGIT;Lhs=y;Rhs=x1,x2;Pds=5$");
  const Vector estimates = session.Estimates();
  const Vector effects = session.NamedMatrix("ALPHAFE").column(0);
  session.Run("SAMPLE;1-900$\nCREATE;if(id=1)x2=-999$\nLOGIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Prob=p$");
  EXPECT_THAT(Squeezed(session.output()), HasSubstr("Skipped 1 individuals"));
  EXPECT_THAT(session.Estimates(), Near(estimates, 1e-12));
  EXPECT_THAT(session.NamedMatrix("ALPHAFE").column(0), Near(Concatenate({{-1e20}}, effects)));
  EXPECT_NEAR(std::log(session.Variable("P")[5]), 5 * session.Variable("LOGL_OBS")[5], 1e-9);
}

// Each period becomes a row for the choice and one for the base, which differ by x1 and x2.
TEST_F(PanelLogit, TwoAlternativesGiveTheBinaryConditionalLogit) {
  Vector y, x1, x2, income;
  const Vector outcome = session.Variable("Y");
  const Vector first = session.Variable("X1");
  const Vector second = session.Variable("X2");
  for (size_t t = 0; t < outcome.size(); ++t) {
    y.insert(y.end(), {1 - outcome[t], outcome[t]});
    x1.insert(x1.end(), {second[t], second[t] + first[t]});
    x2.insert(x2.end(), {0, second[t]});
    income.insert(income.end(), 2, first[t]);
  }
  session.SetVariable("Y", y);
  session.SetVariable("X1", x1);
  session.SetVariable("X2", x2);
  session.SetVariable("INCOME", income);
  EXPECT_THAT(session.Run("FEMLOGIT;Lhs=y;Rhs=one,x1,income,x2;Pds=5;Choices=bus,car;Base=bus$"),
              HasSubstr("*Choice invariant variable   INCOME has been dropped"));
  EXPECT_THAT(session.Estimates(), Near({1.19795606, -0.84550252}));
  EXPECT_THAT(session.StandardErrors(), Near({0.12799358, 0.12133718}));
  EXPECT_EQ(session.Scalar("NREG"), 180);

  // A period with a missing value is left out, and not taken as data.
  x1[2] = -999;
  session.SetVariable("X1", x1);
  const std::string output =
      session.Run("FEMLOGIT;Lhs=y;Rhs=x1,x2;Pds=5;Choices=bus,car;Base=bus$");
  EXPECT_THAT(output, testing::Not(HasSubstr("used as data"))) << output;
  EXPECT_EQ(session.Scalar("NREG"), 180);
}

// Each person favours the alternatives whose attribute is high for that person on average.
TEST(FixedEffectsChoice, ThreeAlternativesRecoverTheCoefficientAndItsSpread) {
  constexpr size_t kPeople = 200, kPeriods = 6, kRuns = 600;
  RandomGenerator random;
  Session session;
  double sum = 0, squares = 0, errors = 0;
  for (size_t run = 0; run < kRuns; ++run) {
    Vector chosen, z, taste(3), utility(3);
    for (size_t t = 0; t < kPeople * kPeriods; ++t) {
      for (size_t j = 0; j < 3; ++j) {
        if (t % kPeriods == 0) taste[j] = 0.5 * random.DrawStandardNormal();
        z.push_back(taste[j] + random.DrawStandardNormal());
        utility[j] = taste[j] + z.back() - std::log(-std::log(random.DrawUniform()));
      }
      for (const double u : utility) chosen.push_back(u == std::ranges::max(utility));
    }
    session.SetVariable("D", chosen);
    session.SetVariable("Z", z);
    session.Run("FEMLOGIT;Lhs=d;Rhs=z;Pds=6;Choices=3$");
    sum += session.Estimates()[0] / kRuns;
    squares += std::pow(session.Estimates()[0], 2) / kRuns;
    errors += session.StandardErrors()[0] / kRuns;
  }
  EXPECT_NEAR(sum, 1, 0.03);
  EXPECT_NEAR(errors / std::sqrt(squares - sum * sum), 1, 0.15);
}

// With a constant and one regressor every rule is a threshold, and all can be tried.
TEST_F(Logit, MaximumScoreFindsTheBestRuleOfTwoRegressors) {
  const Vector x = session.Variable("X1");
  const Vector y = session.Variable("Y");
  for (const double q : {0.5, 0.25}) {
    double best = 0;
    for (const double threshold : x) {
      double score = 0;
      for (size_t i = 0; i < x.size(); ++i)
        score += 2 * (y[i] - 1 + q) * (x[i] > threshold ? 1 : -1);
      best = std::max(best, std::abs(score) / 900);
    }
    session.Run("MSCORE;Lhs=y;Rhs=one,x1;Nbt=0;Qnt=" + std::to_string(q) + "$");
    EXPECT_NEAR(session.Scalar("SCORE"), best, 1e-12);
    EXPECT_NEAR(Norm(session.Estimates()), 1, 1e-12);
    EXPECT_THAT(session.StandardErrors(), ElementsAre(0, 0));
  }
}

TEST_F(Logit, MaximumScoreSaysThatItCountsEachObservationOnce) {
  session.Run("MSCORE;Lhs=y;Rhs=one,x1;Nbt=0$");
  const Vector unweighted = session.Estimates();
  for (const std::string_view option : {";Wts", ";Cluster"}) {
    const std::string output = session.Run("CREATE;w=1+9*(x1>0)$\nMSCORE;Lhs=y;Rhs=one,x1;Nbt=0" +
                                           std::string(option) + "=w$");
    EXPECT_THAT(output, HasSubstr("Warning 1161: " + std::string(option))) << option;
    EXPECT_EQ(session.Estimates(), unweighted) << option;
  }
}

TEST_F(Logit, MaximumScoreRecoversAnExactRuleRepeatablyAndReportsItsTies) {
  const ScratchFolder folder;
  const std::string command = "MSCORE;Lhs=rule;Rhs=one,x1,x2;Nbt=3;End=10;Ties$";
  session.Run("CREATE;v=1+2*x1-2*x2;rule=(v>0)$\nOPEN;Output=ties.txt$\n" + command + "\nCLOSE$");
  EXPECT_EQ(session.Scalar("SCORE"), 1);
  EXPECT_THAT(session.Estimates(), Near({1.0 / 3, 2.0 / 3, -2.0 / 3}, 0.02));
  EXPECT_THAT(folder.Read("ties.txt"), HasSubstr("Region number  1"));
  const Vector errors = session.StandardErrors();
  EXPECT_GT(errors[0], 0);
  session.Run(command);
  EXPECT_EQ(session.StandardErrors(), errors);
}

}  // namespace
}  // namespace rorode
