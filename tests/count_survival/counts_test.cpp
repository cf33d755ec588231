// The figures are those of R: glm, pscl, and each model's formula under optim.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>

#include "estimation/fitted_model.h"
#include "estimation/held_equation.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::AllOf;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// Runs count model commands in a session and compares what they leave there with reference figures
// or with a second route to the same fit. The fixture gives each of its tests a new session with
// the count data and the list X; the panel tests load or type in their own. Results are read back
// as scalars, named matrices, variables, printed text and the stored model. A later command can
// replace these, so the tests copy what they need before they run the next one.
class Counts : public testing::Test {
 protected:
  Counts() {
    session.Run(R"(IMPORT;File="cases/counts/counts.csv"$)");
    session.Run("NAMELIST;X=one,x1,x2$");
  }

  std::string Shown(const std::string& command) { return Squeezed(session.Run(command)); }
  // This dereferences the model the engine holds, so a fit must have been run first.
  const ModelRecord& Stored() { return session.engine().table<FittedModelSetup>().model->record; }

  Session session;
};

struct Reference {
  std::string command;
  double log_likelihood;
  // These follow the order of B under ;Par: the index coefficients come first. The hurdle entry
  // below repeats the truncated fit's coefficients, puts its zero equation next and ends with the
  // dispersion.
  Vector estimates;
};

void ExpectAgreement(Session& session, const Reference& reference) {
  SCOPED_TRACE(reference.command);
  // The suffix ends the command, so a reference carries no $ of its own. ;Par is what brings the
  // dispersion and other ancillary parameters into B.
  session.Run(reference.command + ";Par$");
  EXPECT_NEAR(session.Scalar("LOGL"), reference.log_likelihood, 1e-3);
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(2e-5), reference.estimates));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
}

TEST_F(Counts, CrossSectionModelsAgreeWithR) {
  // A claims value of 7 becomes 7 - 3 = 4 while 3 stays 3. The side variable marks a true 4 as
  // well, because Limit=4 treats a count at the limit as censored; both spellings must give one
  // fit.
  session.Run("CREATE;capped=claims-(claims>4)*(claims-4);side=claims>=4$");
  const Vector censored{0.6097417, 0.3847686, -0.3623677};
  const Reference references[] = {
      {"POISSON;Lhs=claims;Rhs=X;Exposure=years;Limit=4", -999.817, censored},
      {"POISSON;Lhs=capped,side;Rhs=X;Exposure=years", -999.817, censored},
      {"POISSON;Lhs=claims;Rhs=X;Exposure=years;Limit=1;Maximum",
       -1276.74253,
       {0.6178318, 0.3594908, -0.3700251}},
      {"POISSON;Lhs=visits;Rhs=X;Limit=5;Truncation;Upper",
       -1057.38691,
       {0.4428151, 0.2928957, -0.5563313}},
      {"NEGBIN;Lhs=visits;Rhs=X;Limit=0;Truncation",
       -853.3045,
       {0.6844475, 0.3250199, -0.5255652, 0.4996916}},
      {"NEGBIN;Lhs=visits;Rhs=X;Model=NB1",
       -1340.02934,
       {0.6491843, 0.3438362, -0.5728007, 0.9882486}},
      {"NEGBIN;Lhs=visits;Rhs=X;Model=NBP(1)",
       -1340.02934,
       {0.6491843, 0.3438362, -0.5728007, 0.9882486, 1}},
      {"POISSON;Lhs=visits;Rhs=X;Het;Hpt=64",
       -1340.91381,
       {0.4099814, 0.3773651, -0.6276047, 0.7092738}},
      {"POISSON;Lhs=trips;Rhs=X;ZIP=Normal;Rh2=one,z",
       -1246.475,
       {0.993233, 0.3427762, -0.3773517, -0.4126926, 0.4895492}},
      {"NEGBIN;Lhs=trips;Rhs=X;Model=NB1;ZIP;Rh2=one,z",
       -1246.582171,
       {0.9924726, 0.3430366, -0.3773005, 0.006426484, -0.6814641, 0.8110376}},
      {"NEGBIN;Lhs=visits;Rhs=X;Hurdle;Cloglog;Rh2=one,x1",
       -1352.745,
       {0.6844475, 0.3250199, -0.5255653, 0.03816222, 0.3115577, 0.4996916}},
  };
  for (const Reference& reference : references) ExpectAgreement(session, reference);
}

TEST(PanelCounts, RandomEffectsAgreeWithR) {
  Session session;
  session.Run(R"(IMPORT;File="cases/counts/firms.csv"$)");
  const std::string model = "POISSON;Lhs=patents;Rhs=one,x1,x2;Pds=5;Random";
  ExpectAgreement(session, {model, -1109.06226, {0.2267586, 0.4300567, -0.4034095, 0.5220348}});
  // R integrates exactly, which so many Hermite points do to two decimals.
  session.Run(model + ";Normal;Hpt=96;Par$");
  EXPECT_THAT(session.Estimates(),
              Pointwise(DoubleNear(5e-3), {-0.023391, 0.421969, -0.392747, 0.696092}));
  // The comparison is exact: the scalar must be the very number that ends B.
  EXPECT_EQ(session.Scalar("SIGMAU"), session.Estimates().back());
}

// The covariance is the inverse Hessian: R's Poisson fit with a dummy for each firm, and the second
// derivatives of the gamma model's likelihood in R (alpha's by the delta method).
TEST(PanelCounts, StandardErrorsAgreeWithR) {
  Session session;
  session.Run(R"(IMPORT;File="cases/counts/firms.csv"$)");
  // The fixed effects entry has two errors for three regressors, since the firm constants absorb
  // the common one. In the other, the product is about 0.07716: an error of 1/alpha times alpha
  // squared, the size of the derivative that turns it into one of alpha.
  const struct {
    std::string command;
    Vector errors;
  } references[] = {
      {"POISSON;Lhs=patents;Rhs=one,x1,x2;Pds=5$", {0.03324865, 0.05947956}},
      {"POISSON;Lhs=patents;Rhs=one,x1,x2;Pds=5;Random;Par$",
       {0.06897827, 0.03240992, 0.05790799, 0.283132645 * 0.5220348 * 0.5220348}},
  };
  for (const auto& [command, errors] : references) {
    session.Run(command);
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(2e-6), errors)) << command;
  }
}

// Groups of one row each are still a panel: nothing varies within them for the fixed effects, and
// the random effects are fitted, where both fell back to the pooled model without a word.
TEST(PanelCounts, GroupsOfOneRowAreStillAPanel) {
  Session session;
  session.SetVariable("Y", {1, 2, 0, 0, 3, 5, 4, 1, 2, 5});
  session.SetVariable("X", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
  // A group size of 1 on each row makes ten groups out of ten rows.
  session.SetVariable("T", Vector(10, 1.0));
  EXPECT_THAT(session.Errors("POISSON;Lhs=y;Rhs=x;Pds=t$"), ElementsAre(630));
  EXPECT_THAT(session.Run("POISSON;Lhs=y;Rhs=one,x;Pds=t;Random$"),
              AllOf(HasSubstr("Panel Model with Group Effects"), HasSubstr("Random Effects")));
}

TEST(PanelCounts, FixedEffectsSkipEmptyGroupsAndKeepTheConstants) {
  Session session;
  session.SetVariable("Y", {1, 2, 0, 0, 3, 5, 4, -999, 2, 5});
  session.SetVariable("X", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
  // The second pair, 0 and 0, is the skipped group: its total is zero, so it says nothing about
  // the slope.
  EXPECT_THAT(session.Run("POISSON;Lhs=y;Rhs=one,x;Pds=2$"), HasSubstr("Skipped     1 groups"));
  // In the complete pairs the counts sum to 1 + 0 + 3 + 2 = 6 at x = 0 and 2 + 0 + 5 + 5 = 12 at x
  // = 1, a ratio of 2. The row with -999 is dropped, and its lone partner cannot inform the slope.
  EXPECT_NEAR(session.Estimates().at(0), std::log(2), 1e-7);
  const Vector constants = session.NamedMatrix("ALPHAFE").column(0);
  // With exp(b) = 2 a full pair's constant is ln(total / 3), so the totals 3, 8 and 7 give 0,
  // ln(8/3) and ln(7/3); the lone row with y = 4 gives ln 4. The skipped group is given the mean
  // of these four.
  const double others = std::log(1 * 8.0 / 3 * 4 * 7 / 3) / 4;
  EXPECT_THAT(constants, Pointwise(DoubleNear(1e-6), {0.0, others, std::log(8.0 / 3), std::log(4),
                                                      std::log(7.0 / 3)}));
}

TEST_F(Counts, RestrictedModelsAndTheScaledCovariance) {
  EXPECT_THAT(Shown("POISSON;Lhs=claims;Rhs=X;Exposure=years$"),
              HasSubstr("Restricted log likelihood -1633.39"));
  EXPECT_THAT(Shown("NEGBIN;Lhs=visits;Rhs=X$"), HasSubstr("null logL= -1405.60"));
  EXPECT_EQ(session.Estimates().size(), 3U);
  session.Run("POISSON;Lhs=visits;Rhs=X;HC1$");
  EXPECT_THAT(session.StandardErrors(),
              Pointwise(DoubleNear(1e-7), {0.0472616, 0.03795976, 0.08520945}));
  session.Run("NEGBIN;Lhs=visits;Rhs=X;Dsp=.5;Par$");
  EXPECT_EQ(session.Scalar("ALPHA"), 0.5);
  EXPECT_EQ(session.StandardErrors().back(), 0);
}

// ;Dsp holds the block of the dispersion, or the constant of the index in its place, wherever the
// law lays it out; a law without one is fitted as it stands.
TEST_F(Counts, AGivenDispersionHoldsItsOwnBlock) {
  // The held place is 3 each time, right after the three coefficients of X. A further parameter
  // follows in each law, and its positive standard error shows that only the one place was fixed.
  const struct {
    std::string command;
    size_t held;
    double value;
  } cases[] = {
      {"NEGBIN;Lhs=visits;Rhs=X;Model=NBP;Dsp=.5;Par$", 3, 0.5},
      {"POISSON;Lhs=visits;Rhs=X;Model=GP;Hfn=x1;Dsp=.2;Par$", 3, 0.2},
      {"POISSON;Lhs=trips;Rhs=X;Model=GPP;ZIP;Rh2=one,z;Dsp=.2;Par$", 3, 0.2},
  };
  for (const auto& [command, held, value] : cases) {
    SCOPED_TRACE(command);
    session.Run(command);
    const Vector b = session.Estimates();
    const Vector se = session.StandardErrors();
    ASSERT_GT(b.size(), held + 1);
    EXPECT_DOUBLE_EQ(b[held], value);
    EXPECT_EQ(se[held], 0);
    EXPECT_GT(se[held + 1], 0);
  }
  session.Run("POISSON;Lhs=visits;Rhs=X$");
  const double plain = session.Scalar("LOGL");
  const Vector b = session.Estimates();
  session.Run("POISSON;Lhs=visits;Rhs=X;Dsp=.5$");
  // Equality is exact here: a plain Poisson has no dispersion to hold, so the option must not
  // alter the fit at all.
  EXPECT_EQ(session.Scalar("LOGL"), plain);
  EXPECT_EQ(session.Estimates(), b);
}

// With alpha held, the constant-only model holds it too, and its mean is that of y.
TEST_F(Counts, AHeldDispersionIsHeldInTheNullModel) {
  const std::string shown = Shown("NEGBIN;Lhs=visits;Rhs=X;Dsp=.5$");
  const Vector y = session.Variable("VISITS");
  double mean = 0;
  for (const double value : y) mean += value / static_cast<double>(y.size());
  // The formula below is written in 1/alpha, and ;Dsp=.5 makes that 2.
  const double theta = 2;
  double null = 0;
  for (const double value : y) {
    null += std::lgamma(value + theta) - std::lgamma(theta) - std::lgamma(value + 1) +
            theta * std::log(theta / (theta + mean)) + value * std::log(mean / (theta + mean));
  }
  const double statistic = 2 * (session.Scalar("LOGL") - null);
  // The expected row is built from the computed numbers in the printed layout; the 2 in brackets
  // counts the slopes, x1 and x2, that the null model drops.
  char row[80];
  std::snprintf(row, sizeof row, "NB (b=0) %.2f %.1f [ 2]", null, statistic);
  EXPECT_THAT(shown, HasSubstr(row));
  EXPECT_GT(statistic, 0);
  EXPECT_THAT(shown, Not(HasSubstr("NB v. Poisson")));
}

TEST_F(Counts, EffectsAndPredictionsAgreeWithR) {
  const std::string poisson = Shown("POISSON;Lhs=visits;Rhs=X;Margin$");
  EXPECT_THAT(poisson, HasSubstr("X1 | 0.60554*** 0.04806"));
  EXPECT_THAT(poisson, HasSubstr("X2 | -0.92346*** 0.08787"));

  const std::string inflated = Shown("POISSON;Lhs=trips;Rhs=X;ZIP;Rh2=X;Margin;Keep=mean;Prob=p$");
  // The same variable names can occur in earlier tables, so the search starts at the combined one.
  // If the heading is absent, substr throws and the test fails.
  const std::string combined = inflated.substr(inflated.find("Combined effect"));
  EXPECT_THAT(combined, HasSubstr("X1 | 0.47184"));
  EXPECT_THAT(combined, HasSubstr("X2 | -0.51885"));
  EXPECT_NEAR(session.Variable("MEAN")[2], 2.37227, 1e-4);
  // The kept probability is that of the observed count, so its log is the row's term of the
  // log-likelihood.
  EXPECT_NEAR(std::log(session.Variable("P")[2]), session.Variable("LOGL_OBS")[2], 1e-12);
}

TEST_F(Counts, TwoStepSelectionCorrectsTheCovariance) {
  // A row that is not seen gets y = 0 - 999 = -999, and a seen row keeps its visits. The probit
  // has to be held before the selection model, which names no equation of its own.
  session.Run(R"(CREATE;seen=(z+claims)>1.5;y=seen*visits-999*(1-seen)$
                 PROBIT;Lhs=seen;Rhs=one,z;Hold$
                 POISSON;Lhs=y;Rhs=one,x1;Selection$)");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), {0.4698027, 0.3607366, 0.03346877}));
  EXPECT_THAT(session.StandardErrors(),
              Pointwise(DoubleNear(1e-6), {0.0646224, 0.0321334, 0.119557}));
}

// The joint fit leaves the held probit as PROBIT;Hold estimated it: the two steps after it give
// the figures they gave before it, standard errors too. The treatment's own probit is held.
TEST_F(Counts, TheJointFitLeavesTheHeldProbitAsItWasFitted) {
  session.Run(R"(CREATE;seen=(z+claims)>1.5;y=seen*visits-999*(1-seen)$
                 PROBIT;Lhs=seen;Rhs=one,z;Hold$
                 POISSON;Lhs=y;Rhs=one,x1;Selection$)");
  const Vector b = session.Estimates();
  const Vector errors = session.StandardErrors();
  for (const char* joint :
       {"POISSON;Lhs=y;Rhs=one,x1;Selection;MLE$", "NEGBIN;Lhs=y;Rhs=one,x1;Selection;MLE$",
        "POISSON;Lhs=visits;Rhs=one,x1,seen;Treatment=seen$"}) {
    SCOPED_TRACE(joint);
    session.Run(joint);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    // Repeating the two steps after each joint fit exposes a change to the held coefficients or to
    // their covariance, as the corrected standard errors depend on both.
    session.Run("POISSON;Lhs=y;Rhs=one,x1;Selection$");
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-12), errors));
  }
  // The coefficients are copied to a matrix because the next fit replaces B.
  session.Run("PROBIT;Lhs=seen;Rhs=one,z$\nMATRIX;own=b$");
  session.Run("POISSON;Lhs=visits;Rhs=one,x1;Treatment=seen;Rh2=one,z$");
  EXPECT_THAT(FindHeldEquation(session.engine())->coefficients,
              Pointwise(DoubleNear(1e-7), session.NamedMatrix("OWN").elements()));
}

TEST_F(Counts, SelectionKeepsTheUnselectedAndDropsTheIncomplete) {
  // Where z is 1.4, gappy is 1.4 - 1000.4 = -999, and where z is 0.3 it stays 0.3. So SKIP has to
  // drop just the rows that REJECT;z>1 removes in the second route.
  session.Run(R"(CREATE;seen=(z+claims)>1.5;y=seen*visits-999*(1-seen)$
                 CREATE;gappy=z-(z>1)*(z+999)$
                 SKIP$
                 PROBIT;Lhs=seen;Rhs=one,gappy;Hold$
                 POISSON;Lhs=y;Rhs=one,x1;Selection$)");
  const Vector two_steps = session.Estimates();
  session.Run("POISSON;Lhs=y;Rhs=one,x1;Selection;MLE$");
  const double joint = session.Scalar("LOGL");
  // This route uses visits in place of y, so the unselected rows now carry real counts. Equal
  // results show that those counts are not used.
  session.Run(R"(NOSKIP$
                 REJECT;z>1$
                 PROBIT;Lhs=seen;Rhs=one,z;Hold$
                 POISSON;Lhs=visits;Rhs=one,x1;Selection$)");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-7), two_steps));
  session.Run("POISSON;Lhs=visits;Rhs=one,x1;Selection;MLE$");
  EXPECT_NEAR(session.Scalar("LOGL"), joint, 1e-6);
}

TEST_F(Counts, ClustersOfOneGiveTheRobustCovariance) {
  const std::string model = "POISSON;Lhs=visits;Rhs=X;ZIP;Rh2=one,z";
  // The variable own numbers the rows one by one, which makes every cluster a single observation.
  session.Run("CREATE;own=trn(1,1)$\n" + model + ";Robust$");
  Vector robust = session.StandardErrors();
  // K is 5, three coefficients of X and two of the zero equation. The factor applies to variances,
  // hence the square root on the errors.
  for (double& error : robust) error *= std::sqrt(800.0 / 795);  // N / (N - K)
  session.Run(model + ";Cluster=own$");
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-7), robust));
}

TEST_F(Counts, LinearConstraintsGoWithAFixedDispersion) {
  // The repeated b1 ties the two slopes, as b(2)-b(3)=0 does below. The 2 is the reciprocal of
  // ;Dsp=.5, so both commands state one model.
  session.Run("NEGBIN;Lhs=visits;Rhs=X;Rst=a,b1,b1,2;Par$");
  const Vector b = session.Estimates();
  const Vector errors = session.StandardErrors();
  session.Run("NEGBIN;Lhs=visits;Rhs=X;Dsp=.5;Par;CML:b(2)-b(3)=0$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), b));
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-6), errors));
}

TEST_F(Counts, LargeCountsAreNeitherCensoredNorSlow) {
  session.Run("POISSON;Lhs=visits;Rhs=X$");
  Vector expected = session.Estimates();
  // Multiplying every count by a million scales the fitted means alike, which adds ln(1e6), about
  // 13.8, to the constant and leaves the slopes alone. The limit of 12 iterations makes slow
  // convergence fail the comparison.
  expected[0] += std::log(1e6);
  session.Run("CREATE;many=1000000*visits$\nPOISSON;Lhs=many;Rhs=X;Maxit=12$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), expected));
}

TEST_F(Counts, ModelsAreStoredAndHeld) {
  session.Run("POISSON;Lhs=visits;Rhs=X;Limit=0;Truncation$");
  EXPECT_EQ(Stored().kind, PredictionKind::TruncatedPoisson);
  session.Run("NEGBIN;Lhs=visits;Rhs=X;Limit=0;Truncation$");
  EXPECT_EQ(Stored().kind, PredictionKind::TruncatedNegativeBinomial);
  EXPECT_THAT(Stored().ancillary, ElementsAre(session.Scalar("ALPHA"), 1.0));
  session.Run("POISSON;Lhs=claims;Rhs=X;Exposure=years;Hold$");
  EXPECT_TRUE(Stored().exposure);
  EXPECT_EQ(FindHeldEquation(session.engine())->coefficients, session.Estimates());
}

TEST_F(Counts, GroupConstantsOfZeroInflationAreThoseOfDummies) {
  // The group is 0.95 where x2 is 1 and 1.95 where it is 0. The first constant is therefore b[0] +
  // b[2] and the second b[0].
  session.Run("CREATE;group=1.95-x2$\nPOISSON;Lhs=trips;Rhs=X;ZIP;Rh2=one,z$");
  const Vector b = session.Estimates();
  session.Run("POISSON;Lhs=trips;Rhs=one,x1;ZIP;Rh2=one,z;EPA=group$");
  EXPECT_THAT(session.NamedMatrix("ALPHAFE").column(0),
              Pointwise(DoubleNear(1e-6), {b[0] + b[2], b[0]}));
}

TEST_F(Counts, RefusesWhatCannotBeFitted) {
  // These columns break one condition each: a dependent variable of zeros, an exact multiple of
  // x1, and group numbers 1 and 3 with no 2 between them.
  session.Run("CREATE;nought=0;twice=2*x1;gap=1+2*x2$");
  const std::pair<std::string, int> cases[] = {
      {"POISSON;Lhs=spend;Rhs=X", 203},
      {"POISSON;Lhs=nought;Rhs=X", 793},
      {"POISSON;Lhs=visits;Rhs=X;Exposure=z", 793},
      {"POISSON;Lhs=visits;Rhs=X,twice", 131},
      {"POISSON;Lhs=visits;Rhs=X;Truncation", 40},
      {"POISSON;Lhs=visits;Rhs=X;Limit=0", 39},
      {"POISSON;Lhs=visits;Rhs=X;Limit=999;Maximum", 130},
      {"POISSON;Lhs=visits;Rhs=X;Maxit=1", 136},
      {"NEGBIN;Lhs=visits;Rhs=X;Model=NBE", 793},
      {"NEGBIN;Lhs=visits,x2;Rhs=X;Model=NBX", 721},
      {"NEGBIN;Lhs=visits;Rhs=X;Het;ZIP", 505},
      {"POISSON;Lhs=claims;Rhs=X;Exposure=years;ZIP;Logit;Rh2=one,z", 506},
      {"POISSON;Lhs=x2;Rhs=one,x1;Het;Hpt=8", 505},
      {"POISSON;Lhs=visits;Rhs=X;Selection", 217},
      {"POISSON;Lhs=trips;Rhs=X;ZIP;EPA=gap", 451},
      {"POISSON;Lhs=trips;Rhs=X;ZIP;Rh2=one;EPA=gap", 451},
      {"POISSON;Lhs=trips;Rhs=X;ZIP;Rh2=one;EPA=x2", 451},
      {"POISSON;Lhs=visits;Rhs=X;Pds=2;Hurdle", 1140},
      {"POISSON;Lhs=visits;Rhs=X,years;Pds=2;Pts=2;ZIP", 627},
      {"POISSON;Lhs=visits;Rhs=X;Pds=2;Pts=2;Rh2=x1", 628},
      {"POISSON;Lhs=visits;Rhs=X,nought;Pds=2", 630},
  };
  for (const auto& [command, error] : cases) {
    // The match asks for exactly one error with this number, so a refusal that sets off further
    // errors fails too. One session serves all the cases and must remain usable after each.
    EXPECT_THAT(session.Errors(command + "$"), ElementsAre(error)) << command;
    EXPECT_NE(session.Scalar("EXITCODE"), 0) << command;
  }
}

}  // namespace
}  // namespace rorode
