#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "format/format.h"
#include "support/halton_points.h"
#include "support/logit_probability.h"
#include "support/optimum.h"
#include "support/session.h"

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr size_t kAlternatives = 3;
constexpr size_t kPeriods = 5;

struct Panel {
  Vector x1, x2, chosen, income;
};

// Individuals of two classes, who choose among A, B and C in five situations: in the first class
// the coefficient of X1 is normal of mean 1.5 and deviation 1, that of X2 -1; in the second the
// coefficient of X1 is -0.5 with deviation 0.3, that of X2 -0.2. The first class holds 60%.
Panel SimulatePanel(Session& session, size_t individuals) {
  std::mt19937 bits(17);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  std::normal_distribution<double> normal;
  Panel panel;
  for (size_t i = 0; i < individuals; ++i) {
    const double income = uniform(bits);
    const bool first = uniform(bits) < 0.4 + 0.4 * income;
    const double x1 = first ? 1.5 + normal(bits) : -0.5 + 0.3 * normal(bits);
    const double x2 = first ? -1.0 : -0.2;
    for (size_t t = 0; t < kPeriods; ++t) {
      size_t best = 0;
      double largest = -HUGE_VAL;
      for (size_t j = 0; j < kAlternatives; ++j) {
        panel.x1.push_back(2 * uniform(bits) - 1);
        panel.x2.push_back(2 * uniform(bits));
        panel.income.push_back(income);
        const double utility =
            x1 * panel.x1.back() + x2 * panel.x2.back() - std::log(-std::log(uniform(bits)));
        if (utility > largest) largest = utility, best = j;
      }
      for (size_t j = 0; j < kAlternatives; ++j) panel.chosen.push_back(j == best);
    }
  }
  session.SetVariable("X1", panel.x1);
  session.SetVariable("X2", panel.x2);
  session.SetVariable("INCOME", panel.income);
  session.SetVariable("CHOSEN", panel.chosen);
  return panel;
}

// The simulated log likelihood written out, with b = (X1|1, X2|1, NsX1|1, X1|2, X2|2, NsX1|2,
// theta of class 1, theta of INCOME in class 1) and the class probabilities a logit in ONE (and
// INCOME): for each individual, the sum over the classes of the prior times the mean over the
// Halton points of index 10 + i R + r, base 2, the same in both classes, of the product of the
// logit probabilities of its choices; in the classes from `first_regret` on, the utility of an
// alternative minus its regret, the sum over the others and the attributes of
// ln(1 + exp(b (x_other - x_own))).
double SimulatedLogLikelihood(const Panel& panel, size_t individuals, size_t draws, const Vector& b,
                              bool income, size_t first_regret = 2) {
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    const double index = b[6] + (income ? b[7] * panel.income[i * kPeriods * kAlternatives] : 0);
    const double priors[2] = {std::exp(index) / (1 + std::exp(index)), 1 / (1 + std::exp(index))};
    double likelihood = 0;
    for (size_t c = 0; c < 2; ++c) {
      double mean = 0;
      for (size_t r = 0; r < draws; ++r) {
        const auto at = HaltonIndex(i, draws, r);
        const double x1 = b[3 * c] + b[3 * c + 2] * HaltonNormal(at, 2);
        double product = 1;
        for (size_t t = 0; t < kPeriods; ++t) {
          const size_t first = (i * kPeriods + t) * kAlternatives;
          product *= ChosenLogitProbability(panel.chosen, first, kAlternatives, [&](size_t j) {
            if (c < first_regret) return x1 * panel.x1[j] + b[3 * c + 1] * panel.x2[j];
            return MinusRegret(panel.x1, panel.x2, first, kAlternatives, j, x1, b[3 * c + 1]);
          });
        }
        mean += product / static_cast<double>(draws);
      }
      likelihood += priors[c] * mean;
    }
    total += std::log(likelihood);
  }
  return total;
}

// The estimates as the likelihood above takes them: B shows the class probabilities in place of
// the constant of the classes' logit.
Vector WithTheta(Vector b) {
  const double p = b[6];
  b[6] = std::log(p / (1 - p));
  b.pop_back();
  return b;
}

TEST(LatentClassMixedLogit, MaximisesTheSimulatedLikelihoodOfTheClasses) {
  Session session;
  constexpr size_t kIndividuals = 300;
  constexpr size_t kDraws = 25;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=5;Pts=2;Draws=25;Halton;"
      "Par$");
  const Vector shown = session.Estimates();
  ASSERT_EQ(shown.size(), 8);
  const Vector b = WithTheta(shown);
  const double logl = session.Scalar("LOGL");
  ExpectTheMaximum(b, logl, [&](const Vector& moved) {
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, moved, false);
  });
  EXPECT_NEAR(shown[6] + shown[7], 1.0, 1e-12);
  const std::string& out = session.output();
  EXPECT_THAT(out, HasSubstr("| Latent Class Mixed (RP) Logit Model"));
  EXPECT_THAT(out, HasSubstr("| Replications for simulated probs. =  25"));
  EXPECT_THAT(out, HasSubstr("| Number of latent classes =            2"));
  EXPECT_THAT(out, HasSubstr("Random utility parameters in latent class -->>  2"));
  EXPECT_THAT(out, HasSubstr("Estimated latent class probabilities"));
  EXPECT_THAT(out, HasSubstr("NsX1|2  |"));
  EXPECT_THAT(out, HasSubstr("PrbCls 1|"));
  EXPECT_EQ(session.Scalar("N_CLASS"), 2);
  EXPECT_EQ(session.Scalar("LC_KREG"), 2);
  const Matrix classes = session.NamedMatrix("B_LC");
  EXPECT_EQ(classes(1, 0), shown[3]);
  // The posterior class probabilities of each individual add up to 1; its coefficients are the
  // classes' means weighted by them.
  const Matrix posterior = session.NamedMatrix("CLASSP_I");
  const Matrix coefficients = session.NamedMatrix("BETA_I");
  ASSERT_EQ(posterior.rows(), kIndividuals);
  for (size_t i = 0; i < kIndividuals; i += 37) {
    EXPECT_NEAR(posterior(i, 0) + posterior(i, 1), 1.0, 1e-12);
    EXPECT_NEAR(coefficients(i, 1), posterior(i, 0) * shown[1] + posterior(i, 1) * shown[4], 1e-12);
  }
}

// The regret factor of the willingness to pay of X2 in X1 of individual i at coefficients b1 and
// b2: the mean over its situations of the ratio of the slopes of minus the regret of the
// alternative chosen, each the coefficient's sum over the other alternatives of the logistic of the
// coefficient times the difference of their attribute from the chosen one's, without the
// coefficient.
double RegretSlopes(const Panel& panel, size_t i, double b1, double b2) {
  double slopes = 0;
  for (size_t t = 0; t < kPeriods; ++t) {
    const size_t first = (i * kPeriods + t) * kAlternatives;
    size_t own = first;
    while (panel.chosen[own] != 1) ++own;
    const auto logistic_sum = [&](const Vector& x, double coefficient) {
      double total = 0;
      for (size_t row = first; row < first + kAlternatives; ++row) {
        if (row != own) total += 1 / (1 + std::exp(-coefficient * (x[row] - x[own])));
      }
      return total;
    };
    slopes += logistic_sum(panel.x2, b2) / logistic_sum(panel.x1, b1) / kPeriods;
  }
  return slopes;
}

// ;RRM: the classes minimise regret at the coefficients of each draw. ;Use evaluates the model at
// the last estimates and takes the steps after the fit there. The willingness to pay is the ratio
// of the individual's posterior coefficients times the posterior mean over the classes of the
// ratio of the slopes of minus the regret of the alternative chosen in the attribute and in the
// cost at the class's coefficients, each the coefficient times the sum over the other alternatives
// of the logistic of the coefficient times the difference of their attribute from the chosen
// one's, averaged over the situations.
TEST(LatentClassMixedLogit, RandomRegretWithinTheClasses) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 10;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const std::string model =
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RRM;Pds=5;Pts=2;Draws=10;Halton";
  session.Run(model + ";Par;WTP=x2/x1$");
  const Vector shown = session.Estimates();
  ASSERT_EQ(shown.size(), 8);
  const Vector b = WithTheta(shown);
  const double logl = session.Scalar("LOGL");
  const auto simulated = [&](const Vector& at) {
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, at, false, 0);
  };
  ExpectTheMaximum(b, logl, simulated);
  EXPECT_THAT(session.output(), HasSubstr("Random regret  parameters in latent class -->>  2"));
  EXPECT_THAT(session.output(), HasSubstr("Behavioral Model: Minimum Random Regret"));
  const Matrix coefficients = session.NamedMatrix("BETA_I");
  const Matrix posterior = session.NamedMatrix("CLASSP_I");
  const Matrix wtp = session.NamedMatrix("WTP_I");
  ASSERT_EQ(wtp.rows(), kIndividuals);
  for (size_t i = 0; i < kIndividuals; ++i) {
    const double slopes = posterior(i, 0) * RegretSlopes(panel, i, shown[0], shown[1]) +
                          posterior(i, 1) * RegretSlopes(panel, i, shown[3], shown[4]);
    const double expected = std::abs(coefficients(i, 1) / coefficients(i, 0)) * slopes;
    EXPECT_NEAR(wtp(i, 0), expected, 1e-9 * expected) << i;
  }
  session.Run(model + ";Use;Prob=pu;Par$");
  EXPECT_EQ(session.Scalar("LOGL"), logl);
  EXPECT_THAT(session.output(), HasSubstr("| Model Simulation Using Previous Estimates"));
  EXPECT_EQ(session.NamedMatrix("BETA_I"), coefficients);
  // ;Prob keeps the regret logit at the individual's posterior coefficients.
  const Vector kept = session.Variable("PU");
  for (size_t i = 0; i < kIndividuals; i += 13) {
    const size_t first = i * kPeriods * kAlternatives;
    const auto regret = [&](size_t j) {
      return std::exp(MinusRegret(panel.x1, panel.x2, first, kAlternatives, j, coefficients(i, 0),
                                  coefficients(i, 1)));
    };
    const double total = regret(first) + regret(first + 1) + regret(first + 2);
    EXPECT_NEAR(kept[first], regret(first) / total, 1e-6) << i;
  }
}

// ;Regret=1: the last class minimises regret, the first maximises utility, each at the
// coefficients of each draw. ;Prob keeps each form at its class's means, weighted by the posterior
// class probabilities; the willingness to pay takes the regret factor of the slopes, at the regret
// class's coefficients, in that class's share of the posterior.
TEST(LatentClassMixedLogit, ClassesOfBothForms) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 10;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RRM;Regret=1;Pds=5;Pts=2;Draws=10;"
      "Halton;Par;Prob=pb;WTP=x2/x1$");
  const Vector shown = session.Estimates();
  ASSERT_EQ(shown.size(), 8);
  ExpectTheMaximum(WithTheta(shown), session.Scalar("LOGL"), [&](const Vector& at) {
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, at, false, 1);
  });
  const std::string& out = session.output();
  EXPECT_THAT(out, HasSubstr("Random utility parameters in latent class -->>  1"));
  EXPECT_THAT(out, HasSubstr("Nonrandom parameters in utility functions"));
  EXPECT_THAT(out, HasSubstr("Random regret  parameters in latent class -->>  2"));
  EXPECT_THAT(out, HasSubstr("Nonrandom parameters in regret functions"));
  EXPECT_THAT(out, HasSubstr("Behavioral Model: Minimum Random Regret"));
  const Matrix posterior = session.NamedMatrix("CLASSP_I");
  const Matrix coefficients = session.NamedMatrix("BETA_I");
  const Matrix wtp = session.NamedMatrix("WTP_I");
  const Vector kept = session.Variable("PB");
  for (size_t i = 0; i < kIndividuals; i += 11) {
    const size_t first = i * kPeriods * kAlternatives;
    double utility = 0;
    double regret = 0;
    for (size_t j = 0; j < kAlternatives; ++j) {
      utility += std::exp(shown[0] * panel.x1[first + j] + shown[1] * panel.x2[first + j]);
      regret += std::exp(
          MinusRegret(panel.x1, panel.x2, first, kAlternatives, first + j, shown[3], shown[4]));
    }
    const double own = posterior(i, 0) *
                           std::exp(shown[0] * panel.x1[first] + shown[1] * panel.x2[first]) /
                           utility +
                       posterior(i, 1) *
                           std::exp(MinusRegret(panel.x1, panel.x2, first, kAlternatives, first,
                                                shown[3], shown[4])) /
                           regret;
    EXPECT_NEAR(kept[first], own, 1e-9) << i;
    const double slopes = RegretSlopes(panel, i, shown[3], shown[4]);
    const double expected = std::abs(coefficients(i, 1) / coefficients(i, 0)) *
                            (posterior(i, 0) + posterior(i, 1) * slopes);
    EXPECT_NEAR(wtp(i, 0), expected, 1e-9 * expected) << i;
  }
}

// Of classes of both forms, ;Utility keeps each form at its classes' means shifted by the
// individual's INCOME of ;RPL=, weighted by the posterior class probabilities: b = (X1|1, X2|1,
// X1:INC|1, NsX1|1, X1|2, ...).
TEST(LatentClassMixedLogit, KeepsBothFormsAtTheShiftedMeans) {
  Session session;
  constexpr size_t kIndividuals = 60;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RPL=income;RRM;Regret=1;Pds=5;Pts=2;"
      "Draws=10;Halton;Par;Utility=ub$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 10);
  const Matrix posterior = session.NamedMatrix("CLASSP_I");
  const Vector kept = session.Variable("UB");
  for (size_t row = 0; row < kept.size(); row += 7) {
    const size_t i = row / (kPeriods * kAlternatives);
    const size_t first = row - row % kAlternatives;
    const double income = panel.income[row];
    const double utility = (b[0] + b[2] * income) * panel.x1[row] + b[1] * panel.x2[row];
    const double regret =
        MinusRegret(panel.x1, panel.x2, first, kAlternatives, row, b[4] + b[6] * income, b[5]);
    EXPECT_NEAR(kept[row], posterior(i, 0) * utility + posterior(i, 1) * regret, 1e-9) << row;
  }
}

// ;RPL= with ;RRM: the mean of the random coefficient of each regret class moves with the
// individual's INCOME; the steps after the fit take each class's regret logit at its means so
// shifted, mixed by the posterior class probabilities of each situation.
TEST(LatentClassMixedLogit, ShiftsTheMeansOfTheRegretClasses) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 10;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RPL=income;RRM;Pds=5;Pts=2;Draws=10;"
      "Halton;Simulation$");
  Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 10);
  // b = (X1|c, X2|c, X1:INCOME|c, NsX1|c for the two classes, theta of class 1).
  b[8] = std::log(b[8] / (1 - b[8]));
  b.pop_back();
  const auto regret_of = [&](size_t first, double x1, double x2) {
    return [&panel, first, x1, x2](size_t j) {
      return MinusRegret(panel.x1, panel.x2, first, kAlternatives, j, x1, x2);
    };
  };
  const auto simulated = [&](const Vector& at) {
    double total = 0;
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double income = panel.income[i * kPeriods * kAlternatives];
      const double priors[2] = {1 / (1 + std::exp(-at[8])), 1 / (1 + std::exp(at[8]))};
      double likelihood = 0;
      for (size_t c = 0; c < 2; ++c) {
        for (size_t r = 0; r < kDraws; ++r) {
          const double x1 = at[4 * c] + at[4 * c + 2] * income +
                            at[4 * c + 3] * HaltonNormal(HaltonIndex(i, kDraws, r), 2);
          double product = 1;
          for (size_t t = 0; t < kPeriods; ++t) {
            const size_t first = (i * kPeriods + t) * kAlternatives;
            product *= ChosenLogitProbability(panel.chosen, first, kAlternatives,
                                              regret_of(first, x1, at[4 * c + 1]));
          }
          likelihood += priors[c] * product / kDraws;
        }
      }
      total += std::log(likelihood);
    }
    return total;
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheMaximum(b, logl, simulated);
  // The base shares: of each situation, the regret logits of the classes at their shifted means,
  // weighted by the prior times the probability of the situation's choice in each.
  Vector shares(kAlternatives);
  for (size_t i = 0; i < kIndividuals; ++i) {
    const double income = panel.income[i * kPeriods * kAlternatives];
    const double priors[2] = {1 / (1 + std::exp(-b[8])), 1 / (1 + std::exp(b[8]))};
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t first = (i * kPeriods + t) * kAlternatives;
      Vector mixed(kAlternatives);
      double weights = 0;
      for (size_t c = 0; c < 2; ++c) {
        const auto regret = regret_of(first, b[4 * c] + b[4 * c + 2] * income, b[4 * c + 1]);
        Vector p(kAlternatives);
        double sum = 0;
        for (size_t j = 0; j < kAlternatives; ++j) sum += p[j] = std::exp(regret(first + j));
        double weight = priors[c];
        for (size_t j = 0; j < kAlternatives; ++j) {
          if (panel.chosen[first + j] == 1) weight *= p[j] / sum;
        }
        for (size_t j = 0; j < kAlternatives; ++j) mixed[j] += weight * p[j] / sum;
        weights += weight;
      }
      for (size_t j = 0; j < kAlternatives; ++j) {
        shares[j] += mixed[j] / weights / (kIndividuals * kPeriods);
      }
    }
  }
  for (size_t j = 0; j < kAlternatives; ++j) {
    EXPECT_THAT(session.output(), HasSubstr(format::Text("('|',A1,9X,'|',F7.3)",
                                                         std::string(1, static_cast<char>('A' + j)),
                                                         100 * shares[j])))
        << j;
  }
}

// With a characteristic in the class probabilities, B shows their coefficients; CLASSP keeps them.
TEST(LatentClassMixedLogit, MovesTheClassProbabilitiesWithCharacteristics) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 15;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;LCM=income;LCR;Fcn=x1(N);Pds=5;Pts=2;Draws=15;"
      "Halton$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 10);
  const double logl = session.Scalar("LOGL");
  const Vector theta{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
  EXPECT_NEAR(logl, SimulatedLogLikelihood(panel, kIndividuals, kDraws, theta, true),
              1e-8 * std::abs(logl));
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 0);
  EXPECT_THAT(session.output(), HasSubstr("cINCOM01|"));
  EXPECT_THAT(session.output(), HasSubstr("This is THETA(01) in class probability model."));
  const Matrix kept = session.NamedMatrix("CLASSP");
  EXPECT_EQ(kept(0, 1), b[7]);
}

// ;Prob and ;Utility keep the logit at each individual's posterior coefficients, under a scenario
// too, whose shares are those of the classes at their means weighted by the posterior.
TEST(LatentClassMixedLogit, KeepsTheLogitAtThePosteriorCoefficients) {
  Session session;
  constexpr size_t kIndividuals = 60;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run("CREATE;pp=0;uu=0$");
  const std::string model =
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=5;Pts=2;Draws=10;Par;Prob=pp;"
      "Utility=uu";
  session.Run(model + "$");
  const Vector utilities = session.Variable("UU");
  const Matrix coefficients = session.NamedMatrix("BETA_I");
  for (size_t row = 0; row < utilities.size(); row += 7) {
    const size_t i = row / (kPeriods * kAlternatives);
    EXPECT_NEAR(utilities[row],
                coefficients(i, 0) * panel.x1[row] + coefficients(i, 1) * panel.x2[row], 1e-9);
  }
  session.Run(model + ";Simulation;Scenario:x2(A)=[*]1.5$");
  EXPECT_EQ(session.Variable("UU"), utilities);
  EXPECT_THAT(session.output(),
              HasSubstr("|Model: Latent Class Random Parameters Logit           |"));
  // With ;RPL the coefficient of X1 of each class is shifted by the individual's INCOME:
  // b = (X1|1, X2|1, X1:INC|1, NsX1|1, X1|2, ...). ;WTP keeps the ratio of those coefficients.
  session.Run(model + ";RPL=income;WTP=x1/x2$");
  const Vector b = session.Estimates();
  const Matrix posterior = session.NamedMatrix("CLASSP_I");
  const Matrix shifted = session.NamedMatrix("BETA_I");
  const Matrix ratios = session.NamedMatrix("WTP_I");
  ASSERT_EQ(ratios.rows(), kIndividuals);
  EXPECT_THAT(session.output(), HasSubstr("Saved Individual Estimates of WTP in matrix WTP_I"));
  for (size_t i = 0; i < kIndividuals; i += 11) {
    const double income = panel.income[i * kPeriods * kAlternatives];
    EXPECT_NEAR(shifted(i, 0),
                posterior(i, 0) * (b[0] + b[2] * income) + posterior(i, 1) * (b[4] + b[6] * income),
                1e-12);
    EXPECT_NEAR(ratios(i, 0), std::abs(shifted(i, 0) / shifted(i, 1)), 1e-12);
  }
}

// The simulation takes each class at the means of its coefficients, that of X1 shifted by the
// individual's INCOME, weighted in each situation by the posterior of the class given its choice.
// A scenario on the variable of ;RPL= shifts the means of the classes at its changed values.
TEST(LatentClassMixedLogit, SimulatesWithTheShiftsOfTheMeans) {
  Session session;
  const Panel panel = SimulatePanel(session, 80);
  session.Run(
      "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RPL=income;Pds=5;Pts=2;Draws=10;"
      "Halton;Simulation;Scenario:income=[+]1$");
  // b = (X1|1, X2|1, X1:INC|1, NsX1|1, X1|2, X2|2, X1:INC|2, NsX1|2, PrbCls 1, PrbCls 2).
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 10);
  const size_t situations = panel.chosen.size() / kAlternatives;
  // The share of A with INCOME moved by `shift`.
  const auto share_of_a = [&](double shift) {
    double share = 0;
    for (size_t s = 0; s < situations; ++s) {
      const size_t first = s * kAlternatives;
      double p[2][kAlternatives];
      double weight[2];
      for (size_t c = 0; c < 2; ++c) {
        const double* own = &b[4 * c];
        double sum = 0;
        for (size_t j = 0; j < kAlternatives; ++j) {
          const size_t r = first + j;
          p[c][j] = std::exp((own[0] + own[2] * (panel.income[r] + shift)) * panel.x1[r] +
                             own[1] * panel.x2[r]);
          sum += p[c][j];
        }
        weight[c] = b[8 + c];
        for (size_t j = 0; j < kAlternatives; ++j) {
          p[c][j] /= sum;
          if (panel.chosen[first + j] == 1) weight[c] *= p[c][j];
        }
      }
      share += (weight[0] * p[0][0] + weight[1] * p[1][0]) / (weight[0] + weight[1]);
    }
    return 100 * share / static_cast<double>(situations);
  };
  const double base = share_of_a(0);
  const double scenario = share_of_a(1);
  const auto count = [&](double share) {
    return static_cast<int>(share * static_cast<double>(situations) / 100 + 0.5);
  };
  char shown[100];
  std::snprintf(shown, sizeof shown, "|A         |%7.3f%6d |%7.3f%6d |", base, count(base),
                scenario, count(scenario));
  EXPECT_THAT(session.output(), HasSubstr(shown));
  EXPECT_GT(std::abs(scenario - base), 0.01);
}

// The fit does not depend on the units of an attribute: of 1000 X1 the spreads and means of its
// coefficient are those of X1 over 1000, and the likelihood is the same. The spreads of
// ;Start are taken as given.
TEST(LatentClassMixedLogit, DoesNotDependOnTheUnitsOfTheAttributes) {
  Session session;
  SimulatePanel(session, 200);
  session.Run("CREATE;kx=1000*x1$");
  const std::string model = "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Pds=5;Pts=2;Draws=15;Halton";
  session.Run(model + ";Rhs=x1,x2;Fcn=x1(N)$");
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  session.Run(model + ";Rhs=kx,x2;Fcn=kx(N)$");
  const Vector scaled = session.Estimates();
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-6 * std::abs(logl));
  ASSERT_EQ(scaled.size(), b.size());
  for (const size_t k : {0, 2, 3, 5}) EXPECT_NEAR(1000 * scaled[k], b[k], 1e-2 * std::abs(b[k]));
  session.Run(model + ";Rhs=x1,x2;Fcn=x1(N);Maxit=0;Start=1,-1,0.005,-0.5,-0.2,0.002,0$");
  const Vector started = session.Estimates();
  EXPECT_EQ(started[2], 0.005);
  EXPECT_EQ(started[5], 0.002);
}

// The random parameters are named by ;Fcn=; a tree is not taken.
TEST(LatentClassMixedLogit, RefusesWhatItDoesNotTake) {
  Session session;
  SimulatePanel(session, 40);
  const std::string model = "LCRPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=5;Pts=2;Draws=5";
  EXPECT_THAT(session.Errors(model + "$"), ElementsAre(1052));
  EXPECT_THAT(session.Errors(model + ";Fcn=x1(N);Tree=ab(A,B),c(C)$"), ElementsAre(1140));
  // ;Use needs a model of as many parameters.
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  EXPECT_THAT(session.Errors(model + ";Fcn=x1(N);Use$"), ElementsAre(1023));
  // The lognormal is taken as normal within the classes, as it says; what the model does not take
  // is set aside with a warning.
  EXPECT_THAT(session.Errors(model + ";Fcn=x1(L);Hfr=income;AR1;Scv;Maxit=0$"), IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("NsX1|1"));
  EXPECT_THAT(session.output(),
              HasSubstr("Warning 1161: The law L of ;Fcn=X1, taken as N, is not applied to this "
                        "model."));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Hfr is not applied to this model."));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;AR1 is not applied to this model."));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;SCV is not applied to this model."));
  // ;Regret=n counts the regret classes of ;RRM; without it, and outside latent classes, it is
  // set aside.
  for (const std::string& command :
       {model + ";Fcn=x1(N);Regret=1;Maxit=0$",
        std::string("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RRM;Pds=5;Draws=5;") +
            "Regret=1;Maxit=0$"}) {
    EXPECT_THAT(session.Errors(command), IsEmpty()) << command;
    EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Regret is not applied to this model."))
        << command;
  }
  session.Run(model + ";Fcn=x1(N);RRM;Regret=1;Maxit=0$");
  EXPECT_THAT(session.output(), Not(HasSubstr("Warning 1161")));
}

}  // namespace
}  // namespace rorode
