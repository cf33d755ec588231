#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "support/halton_points.h"
#include "support/logit_probability.h"
#include "support/optimum.h"
#include "support/session.h"

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr size_t kAlternatives = 3;
constexpr size_t kPeriods = 4;

struct Panel {
  Vector x1, chosen;
};

// Individuals who choose among A, B and C in four situations, with constants 0.5 and -0.3 of A
// and B that vary over the individuals with deviations 1.0 and 0.6, and 1 on X1.
Panel SimulatePanel(Session& session, size_t individuals) {
  std::mt19937 bits(11);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  std::normal_distribution<double> normal;
  Panel panel;
  for (size_t i = 0; i < individuals; ++i) {
    const double effects[kAlternatives] = {0.5 + 1.0 * normal(bits), -0.3 + 0.6 * normal(bits), 0};
    for (size_t t = 0; t < kPeriods; ++t) {
      size_t best = 0;
      double largest = -HUGE_VAL;
      for (size_t j = 0; j < kAlternatives; ++j) {
        panel.x1.push_back(2 * uniform(bits) - 1);
        const double utility = effects[j] + panel.x1.back() - std::log(-std::log(uniform(bits)));
        if (utility > largest) largest = utility, best = j;
      }
      for (size_t j = 0; j < kAlternatives; ++j) panel.chosen.push_back(j == best);
    }
  }
  session.SetVariable("X1", panel.x1);
  session.SetVariable("CHOSEN", panel.chosen);
  return panel;
}

// The simulated log likelihood written out, b = (reA, reB, X1, sA, sB): for each individual the
// mean over the Halton points of index 10 + i R + r, bases 2 and 3, of the product of the logit
// probabilities of its choices.
double SimulatedLogLikelihood(const Panel& panel, size_t individuals, size_t draws,
                              const Vector& b) {
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const auto index = HaltonIndex(i, draws, r);
      const double effects[kAlternatives] = {b[0] + b[3] * HaltonNormal(index, 2),
                                             b[1] + b[4] * HaltonNormal(index, 3), 0};
      double product = 1;
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t first = (i * kPeriods + t) * kAlternatives;
        product *= ChosenLogitProbability(panel.chosen, first, kAlternatives, [&](size_t j) {
          return effects[j - first] + b[2] * panel.x1[j];
        });
      }
      mean += product / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

// The random effects logit is the mixed logit whose random parameters are the constants, of normal
// law: its estimates are those of RPLOGIT with ;Fcn= naming them, and its likelihood the one
// written out, at a maximum.
TEST(RandomEffectsLogit, IsTheMixedLogitOfRandomConstants) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 40;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const std::string data = ";Lhs=chosen;Choices=A,B,C;Rhs=one,x1;Pds=4;Halton;Pts=40$";
  session.Run("REMLOGIT" + data);
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  ASSERT_EQ(b.size(), 5);
  ExpectTheMaximum(b, logl, [&](const Vector& moved) {
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, moved);
  });
  EXPECT_NEAR(b[2], 1.0, 0.25);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Random Effects Multinomial Logit Model"));
  EXPECT_THAT(shown, HasSubstr("Random effects in utility functions"));
  EXPECT_THAT(shown, HasSubstr("Standard Deviations of Random Effects"));
  EXPECT_THAT(shown, HasSubstr("reA     |"));
  EXPECT_THAT(shown, HasSubstr("sA      |"));
  EXPECT_THAT(shown, HasSubstr("sB      |"));

  session.Run("RPLOGIT;Fcn=A_A(N),A_B(N)" + data);
  const Vector mixed = session.Estimates();
  ASSERT_EQ(mixed.size(), b.size());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(mixed[k], b[k], 1e-6) << k;
}

// Without a full set of constants there are no random effects to mix; the forms that it is not
// are set aside.
TEST(RandomEffectsLogit, NeedsAFullSetOfConstants) {
  Session session;
  SimulatePanel(session, 50);
  EXPECT_THAT(session.Errors("REMLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1;Pds=4;Halton;Pts=10$"),
              ElementsAre(1071));
  EXPECT_THAT(session.output(), HasSubstr("REMLogit needs a full set of ASCs"));
  session.Run("REMLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=one,x1;Pds=4;Halton;Pts=10;Het;LCM$");
  EXPECT_THAT(session.output(), HasSubstr("| Random Effects Multinomial Logit Model"));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Het is not applied to this model."));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;LCM is not applied to this model."));
  EXPECT_EQ(session.Estimates().size(), 5);
}

// What the command sets aside leaves the fit as it is: ;Pts still counts the draws beside ;LCM,
// and ;Fcn= does not name the random parameters.
TEST(RandomEffectsLogit, WhatItSetsAsideLeavesTheFit) {
  Session session;
  SimulatePanel(session, 60);
  const std::string data = "REMLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=one,x1;Pds=4;Halton;Pts=10";
  session.Run(data + "$");
  const double logl = session.Scalar("LOGL");
  session.Run(data + ";LCM;Fcn=x1(N);Scv;Rpasc$");
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Fcn is not applied to this model."));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;SCV is not applied to this model."));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;RPASC is not applied to this model."));
  EXPECT_THAT(session.output(), HasSubstr("Replications for simulated probs. =  10"));
  EXPECT_EQ(session.Scalar("LOGL"), logl);
}

}  // namespace
}  // namespace rorode
