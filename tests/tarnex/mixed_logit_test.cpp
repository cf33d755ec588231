#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "format/format.h"
#include "numerics/probability/normal.h"
#include "support/halton_points.h"
#include "support/logit_probability.h"
#include "support/optimum.h"
#include "support/session.h"

extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr size_t kAlternatives = 3;
constexpr size_t kPeriods = 4;

struct Panel {
  Vector x1, x2, x3, chosen, age;
};

// Individuals who choose among three alternatives in four situations, with a coefficient on X1 of
// mean 1 + 0.3 AGE and standard deviation `spread`, the same in all of an individual's situations,
// -0.5 on X2 and 0.3 on X3.
Panel SimulatePanel(Session& session, size_t individuals, unsigned seed = 5, double spread = 0.8) {
  std::mt19937 bits(seed);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  std::normal_distribution<double> normal;
  Panel panel;
  for (size_t i = 0; i < individuals; ++i) {
    const double age = uniform(bits);
    const double taste = 1 + 0.3 * age + spread * normal(bits);
    for (size_t t = 0; t < kPeriods; ++t) {
      size_t best = 0;
      double largest = -HUGE_VAL;
      for (size_t j = 0; j < kAlternatives; ++j) {
        panel.x1.push_back(2 * uniform(bits) - 1);
        panel.x2.push_back(3 * uniform(bits));
        panel.x3.push_back(uniform(bits));
        panel.age.push_back(age);
        const double utility = taste * panel.x1.back() - 0.5 * panel.x2.back() +
                               0.3 * panel.x3.back() - std::log(-std::log(uniform(bits)));
        if (utility > largest) largest = utility, best = j;
      }
      for (size_t j = 0; j < kAlternatives; ++j) panel.chosen.push_back(j == best);
    }
  }
  session.SetVariable("X1", panel.x1);
  session.SetVariable("X2", panel.x2);
  session.SetVariable("X3", panel.x3);
  session.SetVariable("AGE", panel.age);
  session.SetVariable("CHOSEN", panel.chosen);
  return panel;
}

// The coefficients of X1 and X2 of individual i at the Halton points of index 10 + i R + r, bases 2
// and 3, from the parameters, and an effect in the utilities of A and B.
struct Taste {
  double x1 = 0;
  double x2 = 0;
  double effect = 0;
};
using Tastes = std::function<Taste(const Vector& b, size_t i, double z1, double z2)>;

// The logit probability of the choice in situation s of the panel, the utility of its row j being
// utility(j).
double ChosenProbability(const Panel& panel, size_t s,
                         const std::function<double(size_t)>& utility) {
  return ChosenLogitProbability(panel.chosen, s * kAlternatives, kAlternatives, utility);
}

// The simulated log likelihood of the panel, written out: for each individual, the mean over the
// points of the product of the logit probabilities of its choices.
double SimulatedLogLikelihood(const Panel& panel, size_t individuals, size_t draws, const Vector& b,
                              const Tastes& tastes, std::int64_t first_base = 2,
                              std::int64_t second_base = 3) {
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const auto index = HaltonIndex(i, draws, r);
      const Taste taste =
          tastes(b, i, HaltonNormal(index, first_base), HaltonNormal(index, second_base));
      double product = 1;
      for (size_t t = 0; t < kPeriods; ++t) {
        product *= ChosenProbability(panel, i * kPeriods + t, [&](size_t j) {
          return taste.x1 * panel.x1[j] + taste.x2 * panel.x2[j] +
                 (j % kAlternatives < 2 ? taste.effect : 0.0);
        });
      }
      mean += product / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

// The simulated log likelihood of the regret form, the utility of an alternative minus its regret
// held at -largest at least, of the panel as individuals of `periods` situations each, with the
// coefficient of X1 b[0] + b[2] z, z at the Halton points of base 2, and b[1] that of X2.
double RegretLogLikelihood(const Panel& panel, size_t individuals, size_t draws, const Vector& b,
                           double largest = HUGE_VAL, size_t periods = kPeriods) {
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const double b1 = b[0] + b[2] * HaltonNormal(HaltonIndex(i, draws, r), 2);
      double product = 1;
      for (size_t t = 0; t < periods; ++t) {
        const size_t s = i * periods + t;
        product *= ChosenProbability(panel, s, [&](size_t j) {
          return std::max(
              MinusRegret(panel.x1, panel.x2, s * kAlternatives, kAlternatives, j, b1, b[1]),
              -largest);
        });
      }
      mean += product / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

// ExpectTheMaximum of the simulated log likelihood of the panel with these tastes.
void ExpectTheSimulatedMaximum(const Panel& panel, size_t individuals, size_t draws,
                               const Vector& b, const Tastes& tastes, double logl,
                               std::int64_t first_base = 2, std::int64_t second_base = 3,
                               const std::vector<size_t>& free = {},
                               std::initializer_list<double> steps = {-1e-3, 1e-3}) {
  ExpectTheMaximum(
      b, logl,
      [&](const Vector& moved) {
        return SimulatedLogLikelihood(panel, individuals, draws, moved, tastes, first_base,
                                      second_base);
      },
      free, steps);
}

TEST(MixedLogit, MaximisesTheSimulatedLikelihoodOfThePanel) {
  Session session;
  constexpr size_t kIndividuals = 300;
  constexpr size_t kDraws = 50;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=50$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3);
  const Tastes normal = [](const Vector& b, size_t, double z, double) {
    return Taste{b[0] + b[2] * z, b[1]};
  };
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, normal, session.Scalar("LOGL"));
  EXPECT_NEAR(b[0], 1.0, 0.3);
  EXPECT_NEAR(b[1], -0.5, 0.15);
  EXPECT_NEAR(b[2], 0.8, 0.4);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Random Parameters Multinom. Logit Model"));
  EXPECT_THAT(shown, HasSubstr("| RPL model with panel has     300 groups"));
  EXPECT_THAT(shown, HasSubstr("| Replications for simulated probs. =  50"));
  EXPECT_THAT(shown, HasSubstr("NsX1    |"));
}

// The spread starts in the units of its attribute: with X1 in thousandths, the same maximum, and
// the coefficient and its spread a thousandth of those of X1.
TEST(MixedLogit, ReachesTheSameMaximumWhateverTheUnitsOfARandomAttribute) {
  Session session;
  SimulatePanel(session, 300);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=50$";
  session.Run(model);
  const Vector b = session.Estimates();
  const double log_l = session.Scalar("LOGL");
  session.Run("CREATE;x1=1000*x1$\n" + model);
  const Vector scaled = session.Estimates();
  ASSERT_EQ(scaled.size(), 3);
  EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-6);
  EXPECT_NEAR(1000 * scaled[0], b[0], 1e-4);
  EXPECT_NEAR(scaled[1], b[1], 1e-4);
  EXPECT_NEAR(1000 * std::abs(scaled[2]), std::abs(b[2]), 1e-4);
}

// ;Pds=name counts each individual's situations on the first row of its first one: the same
// individuals as ;Pds=4, where each situation was taken for an individual of its own.
TEST(MixedLogit, CountsTheSituationsOfAnIndividualByAVariable) {
  Session session;
  constexpr size_t kIndividuals = 100;
  SimulatePanel(session, kIndividuals);
  session.SetVariable("NT", Vector(kIndividuals * kPeriods * kAlternatives, 4.0));
  const std::string model = "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Halton;Pts=20";
  session.Run(model + ";Pds=4$");
  const Vector fixed = session.Estimates();
  session.Run(model + ";Pds=nt$");
  EXPECT_EQ(session.Estimates(), fixed);
  EXPECT_THAT(session.output(), HasSubstr("| RPL model with panel has     100 groups"));
  EXPECT_THAT(session.output(), HasSubstr("| Variable number of obs./group =NT"));
}

// An individual's probability of its whole sequence of choices takes the weight of its last
// situation, whatever the weights of the situations before it.
TEST(MixedLogit, WeighsAnIndividualByItsLastSituation) {
  Session session;
  constexpr size_t kIndividuals = 100;
  SimulatePanel(session, kIndividuals);
  constexpr size_t kRows = kPeriods * kAlternatives;
  Vector varying(kIndividuals * kRows);
  Vector last(varying.size());
  for (size_t row = 0; row < varying.size(); ++row) {
    const size_t i = row / kRows;
    varying[row] = 1 + static_cast<double>((row / kAlternatives) % kPeriods) + 0.1 * (i % 3);
    last[row] = static_cast<double>(kPeriods) + 0.1 * (i % 3);
  }
  session.SetVariable("WV", varying);
  session.SetVariable("WL", last);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;Wts=";
  session.Run(model + "wl,Noscale$");
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  session.Run(model + "wv,Noscale$");
  // The multinomial logit that starts the search weighs each situation by its own weight.
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(session.Estimates()[k], b[k], 1e-5) << k;
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-8 * std::abs(logl));
}

// Both coefficients random, correlated, their means shifted by AGE: B holds the means, the shifts,
// the spreads and the element of L below its diagonal.
// The shares of a scenario are the means over the situations of each one's probabilities, each
// the mean over its individual's points of the logit's, before and after the change.
// The regret form, ;RRM: minus the regret of each alternative, the sum over the others and the
// attributes of ln(1 + exp(b (x_other - x_own))), at the coefficients of each draw of the
// individual, against the simulated likelihood written out; ;Prob= keeps the regret logit at the
// posterior means of the random coefficients. The willingness to pay of a draw is minus the ratio
// of the slopes of minus the regret of the alternative chosen in the attribute and in the cost,
// each its coefficient times the sum over the other alternatives of the logistic of the coefficient
// times the difference of their attribute from the chosen one's, averaged over the situations.
TEST(MixedLogit, RandomRegretOfRandomParameters) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  // The probabilities of situation s's alternatives at the coefficients b1 of X1 and b2 of X2.
  const auto regret_logit = [&](size_t s, double b1, double b2) {
    Vector e(kAlternatives);
    double sum = 0;
    const size_t first = s * kAlternatives;
    for (size_t j = 0; j < kAlternatives; ++j) {
      e[j] = std::exp(MinusRegret(panel.x1, panel.x2, first, kAlternatives, first + j, b1, b2));
      sum += e[j];
    }
    for (double& p : e) p /= sum;
    return e;
  };
  const auto simulated = [&](const Vector& b) {
    return RegretLogLikelihood(panel, kIndividuals, kDraws, b);
  };
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RRM;Pds=4;Halton;Pts=20;Par;Prob=p;"
      "WTP=x2/x1$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3);
  const double logl = session.Scalar("LOGL");
  ExpectTheMaximum(b, logl, simulated, {0, 1, 2});
  const Matrix wtp = session.NamedMatrix("WTP_I");
  ASSERT_EQ(wtp.rows(), kIndividuals);
  for (size_t i = 0; i < kIndividuals; ++i) {
    double weights = 0;
    double sum = 0;
    for (size_t r = 0; r < kDraws; ++r) {
      const double b1 = b[0] + b[2] * HaltonNormal(HaltonIndex(i, kDraws, r), 2);
      double product = 1;
      double slopes = 0;
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t s = i * kPeriods + t;
        const Vector p = regret_logit(s, b1, b[1]);
        size_t chosen = 0;
        for (size_t j = 0; j < kAlternatives; ++j) {
          if (panel.chosen[s * kAlternatives + j] == 1) product *= p[chosen = j];
        }
        const auto logistic_sum = [&](const Vector& x, double coefficient) {
          const size_t own = s * kAlternatives + chosen;
          double total = 0;
          for (size_t j = 0; j < kAlternatives; ++j) {
            const size_t row = s * kAlternatives + j;
            if (row != own) total += 1 / (1 + std::exp(-coefficient * (x[row] - x[own])));
          }
          return total;
        };
        slopes += logistic_sum(panel.x2, b[1]) / logistic_sum(panel.x1, b1) / kPeriods;
      }
      weights += product;
      sum += product * -b[1] / b1 * slopes;
    }
    EXPECT_NEAR(wtp(i, 0), std::abs(sum / weights), 1e-9 * std::abs(sum / weights)) << i;
  }
  const Matrix means = session.NamedMatrix("BETA_I");
  const Vector kept = session.Variable("P");
  for (size_t s = 0; s < kIndividuals * kPeriods; ++s) {
    const Vector p = regret_logit(s, means(s / kPeriods, 0), b[1]);
    for (size_t j = 0; j < kAlternatives; ++j) {
      ASSERT_NEAR(kept[s * kAlternatives + j], p[j], 1e-6) << s;
    }
  }
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Random Parameters Random Regret Model"));
  EXPECT_THAT(shown, HasSubstr("|Random parameters in regret functions"));
  EXPECT_THAT(shown, HasSubstr("|Nonrandom parameters in regret functions"));
  // The random effects logit of the regret form keeps its title and its heading of the effects.
  EXPECT_THAT(session.Errors("REMLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=one,x1,x2;RRM;Pds=4;Pts=5$"),
              IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("| Random Effects Multinomial Logit Model"));
  EXPECT_THAT(session.output(), HasSubstr("|Random effects in utility functions"));
  EXPECT_THAT(session.output(), HasSubstr("|Nonrandom parameters in regret functions"));
  // What the regret form does not take yet it says.
  EXPECT_THAT(session.Errors("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RRM;ECM=(A,B);"
                             "Pds=4;Pts=5$"),
              ElementsAre(1140));
}

// On data without heterogeneity of scale the search of the generalised mixed logit runs off towards
// tau = 0, the bound where sigma is 1, the model the mixed logit and GammaMXL of no effect: the fit
// is taken there, with TauScale and GammaMXL held, and ends at the mixed logit's maximum.
TEST(MixedLogit, GeneralizedMixedLogitEndsAtTheBoundOfTau) {
  Session session;
  SimulatePanel(session, 200, 1);
  const std::string model = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=50$";
  EXPECT_THAT(session.Errors("GMXLOGIT" + model), IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("| NOTE:tau is at its bound, 0: TauScale is"));
  const Vector b = session.Estimates();
  const Vector errors = session.StandardErrors();
  const double logl = session.Scalar("LOGL");
  ASSERT_EQ(b.size(), 5u);
  EXPECT_NEAR(std::exp(b[3]), 1e-9, 1e-20);
  EXPECT_EQ(b[4], 0.01);
  EXPECT_EQ(errors[3], 0);
  EXPECT_EQ(errors[4], 0);
  session.Run("RPLOGIT" + model);
  const Vector mixed = session.Estimates();
  const Vector mixed_errors = session.StandardErrors();
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(b[k], mixed[k], 1e-5) << k;
    EXPECT_NEAR(errors[k], mixed_errors[k], 1e-4) << k;
  }
  EXPECT_NEAR(logl, session.Scalar("LOGL"), 1e-6);
}

// So do the scaled logit and the scaled form of the nonlinear one on data of the logit itself,
// whose scale has no spread: they end at the logit's maximum, with TauScale, the last of their
// parameters, held at its bound.
TEST(MixedLogit, ScaledLogitsEndAtTheBoundOfTau) {
  Session session;
  SimulatePanel(session, 200, 4, 0.0);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  const Vector logit = session.Estimates();
  const double logl = session.Scalar("LOGL");
  for (const std::string command : {"SMNLOGIT;Rhs=x1,x2",
                                    "NLRPLOGIT;Labels=b1,b2;Start=1,-.5;Fn1=u=b1*x1+b2*x2;"
                                    "Model:U(A,B,C)=u;Tau=0.1"}) {
    EXPECT_THAT(session.Errors(command + ";Lhs=chosen;Choices=A,B,C;Pds=4;Halton;Pts=20$"),
                IsEmpty())
        << command;
    EXPECT_THAT(session.output(), HasSubstr("| NOTE:tau is at its bound, 0: TauScale is"))
        << command;
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), 3u) << command;
    EXPECT_NEAR(b[0], logit[0], 1e-5) << command;
    EXPECT_NEAR(b[1], logit[1], 1e-5) << command;
    EXPECT_NEAR(std::exp(b[2]), 1e-9, 1e-20) << command;
    EXPECT_EQ(session.StandardErrors()[2], 0) << command;
    EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-6) << command;
  }
}

// A Hessian that is not positive definite where the search stops (here after one iteration) gives
// way to the outer product of the scores, as the box says, and not to a refusal.
TEST(MixedLogit, IndefiniteHessianGivesWayToTheOuterProduct) {
  Session session;
  SimulatePanel(session, 100);
  for (const std::string command :
       {"RPLOGIT;Fcn=x1(N);Start=-1,0,3", "GMXLOGIT;Fcn=x1(N);Start=-1,0,3,-2.3,.01",
        "ECLOGIT;ECM=(A,B);Start=-2,1,.5"}) {
    EXPECT_THAT(session.Errors(command + ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Halton;Pts=10;"
                                         "Maxit=1$"),
                IsEmpty())
        << command;
    EXPECT_THAT(session.output(), HasSubstr("| BHHH estimator used for asymp. variance"))
        << command;
    for (const double error : session.StandardErrors()) {
      EXPECT_TRUE(error > 0 && std::isfinite(error)) << command;
    }
  }
}

// The largest utility (DEFAULTS;Umax, here below the 20 that the option takes, so that it binds on
// these data) holds minus the regret of an alternative at -Umax at least, where it no longer moves
// with the coefficients: of the regret logit and of the regret form of the mixed logit, against
// their likelihoods written out with the bound.
TEST(MixedLogit, RegretsAreHeldWithinTheLargestUtility) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  constexpr double kLargest = 3.5;
  const Panel panel = SimulatePanel(session, kIndividuals);
  // The regret logit is the mixed one of a single draw at a spread of 0.
  const auto logit = [&](const Vector& b) {
    return RegretLogLikelihood(panel, kIndividuals * kPeriods, 1, {b[0], b[1], 0}, kLargest, 1);
  };
  const auto mixed = [&](const Vector& b) {
    return RegretLogLikelihood(panel, kIndividuals, kDraws, b, kLargest);
  };
  const std::string data = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2";
  const struct {
    std::string command;
    std::function<double(const Vector&)> log_likelihood;
  } cases[] = {{"RRLOGIT" + data + "$", logit},
               {"RPLOGIT" + data + ";Fcn=x1(N);RRM;Pds=4;Halton;Pts=20$", mixed}};
  for (const auto& [command, log_likelihood] : cases) {
    session.Run(command);
    const Vector unbounded = session.Estimates();
    session.Run("DEFAULTS;Umax=3.5$");
    session.Run(command);
    const Vector b = session.Estimates();
    session.Run("DEFAULTS;Umax=100$");
    ExpectTheMaximum(b, session.Scalar("LOGL"), log_likelihood);
    EXPECT_GT(std::abs(b[0] - unbounded[0]), 1e-3) << command;
  }
}

// The regret form takes the coefficients of each draw as the utility form does: with ;Hfr, the
// spread of X1 moved by exp(theta AGE), b = (X1, X2, NsX1, sX1|AG); of the generalised mixed
// logit, X1 at sigma b + (gamma + (1 - gamma) sigma) s v, sigma = exp(tau w - tau^2 / 2), w in base
// 3 and X2 not scaled, b = (X1, X2, NsX1, TauScale, GammaMXL). The scaled logit sets it aside.
TEST(MixedLogit, RegretFormOfTheHeteroscedasticAndGeneralizedMixedLogit) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  // The coefficients of X1 and X2 of individual i at the point of `index`.
  using Coefficients =
      std::function<std::pair<double, double>(const Vector&, size_t, std::int64_t)>;
  const auto simulated = [&](const Vector& b, const Coefficients& coefficients) {
    double total = 0;
    for (size_t i = 0; i < kIndividuals; ++i) {
      double mean = 0;
      for (size_t r = 0; r < kDraws; ++r) {
        const auto [b1, b2] = coefficients(b, i, HaltonIndex(i, kDraws, r));
        double product = 1;
        for (size_t t = 0; t < kPeriods; ++t) {
          const size_t first = (i * kPeriods + t) * kAlternatives;
          product *= ChosenProbability(panel, i * kPeriods + t, [&](size_t j) {
            return MinusRegret(panel.x1, panel.x2, first, kAlternatives, j, b1, b2);
          });
        }
        mean += product / kDraws;
      }
      total += std::log(mean);
    }
    return total;
  };
  const Coefficients heteroscedastic = [&](const Vector& b, size_t i, std::int64_t index) {
    const double spread = b[2] * std::exp(b[3] * panel.age[i * kPeriods * kAlternatives]);
    return std::pair(b[0] + spread * HaltonNormal(index, 2), b[1]);
  };
  const Coefficients generalized = [&](const Vector& b, size_t, std::int64_t index) {
    const double tau = std::exp(b[3]);
    const double sigma = std::exp(tau * HaltonNormal(index, 3) - tau * tau / 2);
    return std::pair(sigma * b[0] + (b[4] + (1 - b[4]) * sigma) * b[2] * HaltonNormal(index, 2),
                     b[1]);
  };
  const std::string data = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Halton;Pts=20;RRM";
  // Without a scale in the data tau runs off to 0: it is held, and gamma free.
  using Free = std::vector<size_t>;
  for (const auto& [command, coefficients, count, free] :
       {std::tuple{"RPLOGIT;Fcn=x1(N);Hfr=age", heteroscedastic, 4, Free{0, 1, 2, 3}},
        std::tuple{"GMXLOGIT;Fcn=x1(N);Tau=[0.5]", generalized, 5, Free{0, 1, 2, 4}}}) {
    session.Run(std::string(command) + data + "$");
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), count) << command;
    ExpectTheMaximum(
        b, session.Scalar("LOGL"),
        [&](const Vector& moved) { return simulated(moved, coefficients); }, free);
    EXPECT_THAT(session.output(), HasSubstr("| Random Parameters Random Regret Model"));
    EXPECT_THAT(session.output(), HasSubstr("| Behavioral Model: Minimum Random Regret"));
  }
  EXPECT_THAT(session.output(), HasSubstr("|Weighting parameter gamma in GMX model\nGammaMXL"));
  session.Run(std::string("RPLOGIT;Fcn=x1(N);Hfr=age") + data + "$");
  EXPECT_THAT(session.output(), HasSubstr("| Heteroscedastic random parameters"));
  EXPECT_THAT(session.output(), HasSubstr("|Heteroscedasticity in random parameters\nsX1|AG"));
  session.Run("SMNL;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Halton;Pts=20$");
  const double scaled = session.Scalar("LOGL");
  session.Run("SMNL;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Halton;Pts=20;RRM$");
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;RRM is not applied to this model."));
  EXPECT_EQ(session.Scalar("LOGL"), scaled);
}

// ;Hfr moves the term s v of the spread of each random parameter, not its Cholesky terms: X1 at
// b1 + exp(t1 AGE) s1 v1, X2 at b2 + exp(t2 AGE) s2 v2 + l21 v1, b = (X1, X2, NsX1, NsX2, X2:X1,
// sX1|AG, sX2|AG), in the utility and the regret forms, and with the attention of ;Attendance
// (in base 5) scaling X2, b then closed by (lambda, a, b).
TEST(MixedLogit, ShiftersOfTheSpreadsLeaveTheCholeskyTermsAlone) {
  Session session;
  constexpr size_t kIndividuals = 60;
  constexpr size_t kDraws = 15;
  const Panel panel = SimulatePanel(session, kIndividuals);
  Vector answer(panel.x3.size());
  for (size_t row = 0; row < answer.size(); ++row) answer[row] = panel.x3[row] > 0.4 ? 1 : 0;
  session.SetVariable("ANSWER", answer);
  const auto written_out = [&](const Vector& b, bool regret, bool attendance) {
    double total = 0;
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double age = panel.age[i * kPeriods * kAlternatives];
      double mean = 0;
      for (size_t r = 0; r < kDraws; ++r) {
        const std::int64_t index = HaltonIndex(i, kDraws, r);
        const double v1 = HaltonNormal(index, 2);
        const double v2 = HaltonNormal(index, 3);
        const double x1 = b[0] + std::exp(b[5] * age) * b[2] * v1;
        double x2 = b[1] + std::exp(b[6] * age) * b[3] * v2 + b[4] * v1;
        const double attention = HaltonNormal(index, 5);
        if (attendance) x2 *= std::exp(b[7] * attention);
        double product = 1;
        for (size_t t = 0; t < kPeriods; ++t) {
          const size_t first = (i * kPeriods + t) * kAlternatives;
          if (attendance) {
            const double sign = answer[first] > 0 ? 1.0 : -1.0;
            product *=
                std::pow(1 / (1 + std::exp(-sign * (b[8] + b[9] * attention))), 1.0 / kPeriods);
          }
          product *= ChosenProbability(panel, i * kPeriods + t, [&](size_t j) {
            return regret ? MinusRegret(panel.x1, panel.x2, first, kAlternatives, j, x1, x2)
                          : x1 * panel.x1[j] + x2 * panel.x2[j];
          });
        }
        mean += product / kDraws;
      }
      total += std::log(mean);
    }
    return total;
  };
  const Vector start{0.9, -0.4, 0.6, 0.5, 0.4, 0.7, -0.8, 0.3, 0.2, 0.5};
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N),x2(N);Cor;Hfr=age;Pds=4;Halton;Pts=15;"
      "Maxit=0";
  for (const bool regret : {false, true}) {
    for (const bool attendance : {false, true}) {
      const size_t count = attendance ? 10 : 7;
      const std::string command =
          model + (regret ? ";RRM" : "") +
          (attendance ? ";Attendance=x2(answer);Start=0.9,-0.4,0.6,0.5,0.4,0.7,-0.8,0.3,0.2,0.5"
                      : ";Start=0.9,-0.4,0.6,0.5,0.4,0.7,-0.8");
      session.Run(command + "$");
      const Vector b = session.Estimates();
      ASSERT_EQ(b, Vector(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(count)))
          << command;
      const double expected = written_out(b, regret, attendance);
      EXPECT_NEAR(session.Scalar("LOGL"), expected, 1e-9 * std::abs(expected)) << command;
    }
  }
}

// The mixed logit's draws are of the logit's random terms, and the latent classes are logits: each
// sets ;Het aside, with the variables of its scales, and says so.
TEST(MixedLogit, SetsAsideTheHeteroscedasticFormAndTheVariablesOfItsScales) {
  Session session;
  SimulatePanel(session, 40);
  const std::string data = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4";
  for (const std::string model : {"RPLOGIT;Fcn=x1(N);Halton;Pts=5", "TARNEX;LCM;Pts=2"}) {
    session.Run(model + data + "$");
    const double logl = session.Scalar("LOGL");
    for (const std::string het : {";Het", ";Het;Hfn=age"}) {
      const std::string command = model + data + het + "$";
      EXPECT_THAT(session.Errors(command), IsEmpty()) << command;
      const std::string& shown = session.output();
      EXPECT_THAT(shown, HasSubstr("Warning 1161: ;Het is not applied to this model.")) << command;
      EXPECT_EQ(shown.find(";Hfn is not applied") != std::string::npos, het.ends_with("age"))
          << command;
      EXPECT_EQ(session.Scalar("LOGL"), logl) << command;
    }
  }
}

TEST(MixedLogit, SimulatesTheSharesOfAScenarioAndTheEffectsOfAnAttribute) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;Simulation;"
      "Scenario:x2(A)=[*]1.5;Effects:x2(A)$");
  const Vector b = session.Estimates();
  const auto shares = [&](double scale) {
    Vector shares(kAlternatives);
    const size_t situations = kIndividuals * kPeriods;
    for (size_t i = 0; i < kIndividuals; ++i) {
      for (size_t r = 0; r < kDraws; ++r) {
        const auto index = HaltonIndex(i, kDraws, r);
        const double x1 = b[0] + b[2] * HaltonNormal(index, 2);
        for (size_t t = 0; t < kPeriods; ++t) {
          const size_t first = (i * kPeriods + t) * kAlternatives;
          Vector e(kAlternatives);
          double sum = 0;
          for (size_t j = 0; j < kAlternatives; ++j) {
            const double x2 = panel.x2[first + j] * (j == 0 ? scale : 1.0);
            sum += e[j] = std::exp(x1 * panel.x1[first + j] + b[1] * x2);
          }
          for (size_t j = 0; j < kAlternatives; ++j) {
            shares[j] += 100 * e[j] / sum / static_cast<double>(kDraws * situations);
          }
        }
      }
    }
    return shares;
  };
  const Vector base = shares(1);
  const Vector scenario = shares(1.5);
  const std::string& shown = session.output();
  for (size_t j = 0; j < kAlternatives; ++j) {
    const std::string name(1, static_cast<char>('A' + j));
    const std::string row = format::Text("('|',A10,'|',F7.3)", name, base[j]);
    EXPECT_THAT(shown, HasSubstr(row)) << name;
    EXPECT_THAT(shown, HasSubstr(format::Text("(F7.3)", scenario[j]))) << name;
  }
  EXPECT_LT(scenario[0], base[0]);
  EXPECT_THAT(shown, HasSubstr("Elasticity of Choice Probabilities with Respect to X2"));
}

TEST(MixedLogit, CorrelatedWithShiftedMeans) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 30;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N),x2(N);RPL=age;Cor;Pds=4;Halton;"
      "Pts=30$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 7);
  const Tastes correlated = [&](const Vector& b, size_t i, double z1, double z2) {
    const double age = panel.age[i * kPeriods * kAlternatives];
    return Taste{b[0] + b[2] * age + b[4] * z1, b[1] + b[3] * age + b[6] * z1 + b[5] * z2};
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, correlated, logl, 2, 3, {}, {1e-3});
  // V = L L', with L = [s1 0; l21 s2].
  EXPECT_THAT(session.output(), HasSubstr("Parameter Matrix for Heterogeneity in Means."));
  EXPECT_THAT(session.output(), HasSubstr("Correlation Matrix for Random Parameters"));
  const Matrix correlation = session.NamedMatrix("LASTCORR");
  EXPECT_NEAR(correlation(1, 0), b[6] * b[4] / std::abs(b[4]) / std::hypot(b[6], b[5]), 1e-12);
  EXPECT_EQ(correlation(0, 0), 1);
}

// ;Par keeps the posterior means and deviations of the random coefficients of each individual,
// ;WTP= those of minus the ratio of two coefficients, written out here over the same points.
TEST(MixedLogit, KeepsIndividualEstimates) {
  Session session;
  constexpr size_t kIndividuals = 60;
  constexpr size_t kDraws = 40;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.SetVariable("WX", Vector(panel.x1.size()));
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=40;Par;"
      "WTP(wx)=x1/x2$");
  const Vector b = session.Estimates();
  const Matrix means = session.NamedMatrix("BETA_I");
  const Matrix deviations = session.NamedMatrix("SDBETA_I");
  const Matrix wtp = session.NamedMatrix("WTP_I");
  ASSERT_EQ(means.rows(), kIndividuals);
  ASSERT_EQ(means.columns(), 1);
  ASSERT_EQ(wtp.rows(), kIndividuals);
  for (size_t i = 0; i < kIndividuals; i += 7) {
    double total = 0, first = 0, second = 0;
    for (size_t r = 0; r < kDraws; ++r) {
      const auto index = HaltonIndex(i, kDraws, r);
      const double taste = b[0] + b[2] * HaltonNormal(index, 2);
      double product = 1;
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = (i * kPeriods + t) * kAlternatives;
        product *= ChosenLogitProbability(panel.chosen, row, kAlternatives, [&](size_t j) {
          return taste * panel.x1[j] + b[1] * panel.x2[j];
        });
      }
      total += product;
      first += product * taste;
      second += product * taste * taste;
    }
    const double mean = first / total;
    EXPECT_NEAR(means(i, 0), mean, 1e-9) << i;
    EXPECT_NEAR(deviations(i, 0), std::sqrt(second / total - mean * mean), 1e-8) << i;
    EXPECT_NEAR(wtp(i, 0), std::abs(mean / b[1]), 1e-9) << i;
    // ;WTP(wx): on every row of the individual's situations.
    const Vector kept = session.Variable("WX");
    for (size_t row = i * kPeriods * kAlternatives; row < (i + 1) * kPeriods * kAlternatives;
         ++row) {
      EXPECT_EQ(kept[row], wtp(i, 0)) << row;
    }
  }
  EXPECT_THAT(session.output(),
              HasSubstr("Saved Individual Estimates of WTP in matrix WTP_I [  60x1]"));
  EXPECT_THAT(session.output(), HasSubstr("     Chosen          X1           X2"));
  EXPECT_THAT(session.Errors("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Pts=5;"
                             "WTP=x1/speed$"),
              ElementsAre(1141));
}

// A skew normal coefficient, b + s z + lambda |w|, takes w from a dimension of its own after the
// others: base 3 here.
TEST(MixedLogit, SkewNormalCoefficient) {
  Session session;
  constexpr size_t kIndividuals = 150;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S);Pds=4;Halton;Pts=30;Par$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4);
  const Tastes skew = [](const Vector& b, size_t, double z1, double z2) {
    return Taste{b[0] + b[2] * z1 + b[3] * std::abs(z2), b[1]};
  };
  EXPECT_NEAR(session.Scalar("LOGL"), SimulatedLogLikelihood(panel, kIndividuals, 30, b, skew),
              1e-8 * std::abs(session.Scalar("LOGL")));
  EXPECT_THAT(session.output(), HasSubstr("SsX1    |"));
  EXPECT_THAT(session.output(), HasSubstr("Theta_01|"));
  const Matrix means = session.NamedMatrix("BETA_I");
  EXPECT_EQ(means.rows(), kIndividuals);
  // ;Par=namelist writes them on every row of the individual.
  session.Run("CREATE;bx1=0$");
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S);Pds=4;Halton;Pts=30;Par=bx1$");
  const Vector kept = session.Variable("BX1");
  for (size_t i = 0; i < kIndividuals; i += 11) {
    for (size_t row = i * kPeriods * kAlternatives; row < (i + 1) * kPeriods * kAlternatives;
         ++row) {
      EXPECT_EQ(kept[row], means(i, 0)) << row;
    }
  }
}

// An error component enters the utilities of the alternatives of its group: of A and B here, with
// the coefficient of X1 random too, whose draws are of base 2 and the component's of base 3.
TEST(MixedLogit, ErrorComponentsEnterTheUtilitiesOfTheirAlternatives) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 30;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const Tastes components = [](const Vector& b, size_t, double z1, double) {
    return Taste{b[0], b[1], b[2] * z1};
  };
  const Tastes with_random_x1 = [](const Vector& b, size_t, double z1, double z2) {
    return Taste{b[0] + b[2] * z1, b[1], b[3] * z2};
  };
  const auto log_likelihood = [&](const Vector& b, bool random_x1) {
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, b,
                                  random_x1 ? with_random_x1 : components);
  };
  session.Run("ECLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;ECM=(A,B);Pds=4;Halton;Pts=30$");
  ASSERT_EQ(session.Estimates().size(), 3);
  EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood(session.Estimates(), false),
              1e-8 * std::abs(session.Scalar("LOGL")));
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Error Components (Random Effects) model"));
  EXPECT_THAT(shown, HasSubstr("Standard deviations of latent random effects"));
  EXPECT_THAT(shown, HasSubstr("SigmaE01|"));
  EXPECT_THAT(shown, HasSubstr(" Alternative   E01\n+-------------+---+\n|  A          | * |\n"
                               "+-------------+---+\n|  B          | * |\n+-------------+---+\n"
                               "|  C          |   |\n"));
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);ECM=(A,B);Pds=4;Halton;Pts=30$");
  ASSERT_EQ(session.Estimates().size(), 4);
  EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood(session.Estimates(), true),
              1e-8 * std::abs(session.Scalar("LOGL")));
  EXPECT_THAT(session.output(), HasSubstr("| Random Parms/Error Comps. Logit Model"));
  // ;Hfe: the deviation of the component is exp(theta AGE) times SigmaE01; a 0 in the pattern of
  // ;ECM=(names!pattern) holds theta at 0.
  const Tastes heteroscedastic = [&](const Vector& b, size_t i, double z1, double) {
    return Taste{b[0], b[1], b[2] * std::exp(b[3] * panel.age[i * kPeriods * kAlternatives]) * z1};
  };
  session.Run("ECLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;ECM=(A,B);Hfe=age;Pds=4;Halton;Pts=30$");
  ASSERT_EQ(session.Estimates().size(), 4);
  EXPECT_NEAR(
      session.Scalar("LOGL"),
      SimulatedLogLikelihood(panel, kIndividuals, kDraws, session.Estimates(), heteroscedastic),
      1e-8 * std::abs(session.Scalar("LOGL")));
  EXPECT_THAT(session.output(), HasSubstr("Heterogeneity in variance of latent random effects"));
  EXPECT_THAT(session.output(), HasSubstr("E01AGE  |"));
  session.Run(
      "ECLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;ECM=(A,B!0);Hfe=age;Pds=4;Halton;Pts=30$");
  EXPECT_EQ(session.Estimates()[3], 0);
  EXPECT_NEAR(
      session.Scalar("LOGL"),
      SimulatedLogLikelihood(panel, kIndividuals, kDraws, session.Estimates(), heteroscedastic),
      1e-8 * std::abs(session.Scalar("LOGL")));
  for (const std::string_view bad : {";ECM=A,B", ";ECM=(A,D)"}) {
    EXPECT_THAT(session.Errors("ECLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5" +
                               std::string(bad) + "$"),
                ElementsAre(1065))
        << bad;
  }
}

// White's sandwich is of the individuals' scores; clusters of whole individuals give the same
// one, but for the factor G / (G - 1) of G = N clusters, as the multinomial logit's clusters do.
TEST(MixedLogit, CorrectsItsCovarianceForClusters) {
  Session session;
  constexpr size_t kIndividuals = 120;
  SimulatePanel(session, kIndividuals);
  const std::string model = "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Pts=20";
  session.Run(model + "$");
  const Vector plain = session.StandardErrors();
  session.Run(model + ";Robust$");
  const Vector robust = session.StandardErrors();
  EXPECT_THAT(session.output(), HasSubstr("Robust Covariance Matrix,  VC = <H>G<H>."));
  session.Run(model + ";Cluster=4$");
  const Vector clustered = session.StandardErrors();
  for (size_t k = 0; k < plain.size(); ++k) {
    EXPECT_NE(robust[k], plain[k]) << k;
    EXPECT_NEAR(clustered[k] / robust[k],
                std::sqrt(kIndividuals / static_cast<double>(kIndividuals - 1)), 1e-9)
        << k;
  }
}

// The primes of the Halton sequences serve 25 random terms; with more the draws are pseudo-random.
TEST(MixedLogit, TakesPseudoRandomDrawsForMoreThan25Terms) {
  Session session;
  constexpr size_t kIndividuals = 200;
  SimulatePanel(session, kIndividuals);
  std::mt19937 bits(7);
  std::normal_distribution<double> normal;
  std::string rhs, fcn;
  for (int k = 1; k <= 26; ++k) {
    Vector values(kIndividuals * kPeriods * kAlternatives);
    for (double& value : values) value = normal(bits);
    const std::string name = "V" + std::to_string(k);
    session.SetVariable(name, values);
    rhs += (k > 1 ? "," : "") + name;
    fcn += (k > 1 ? "," : "") + name + "(N)";
  }
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=" + rhs + ";Fcn=" + fcn +
              ";Pds=4;Halton;Pts=5;Maxit=0$");
  EXPECT_THAT(session.output(), HasSubstr("Halton method is limited to 25 random parameters."));
  EXPECT_THAT(session.output(), HasSubstr("| Pseudo random draws (Mersenne twister)."));
}

TEST(MixedLogit, GivesTheSameEstimatesOnOneAndEightThreads) {
  Session session;
  SimulatePanel(session, 200);
  const auto fit = [&](int threads) {
    omp_set_num_threads(threads);
    session.Run(
        "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2,x3;Fcn=x1(N),x3(U);RPL=age;Cor;Pds=4;"
        "Pts=20$");
    return std::pair{session.Estimates(), session.StandardErrors()};
  };
  const auto one = fit(1);
  const auto eight = fit(8);
  EXPECT_EQ(one.first, eight.first);
  EXPECT_EQ(one.second, eight.second);
}

// The random parameters come first, in the order of ;Fcn=; then the others, the shifts of their
// means, their spreads and the elements of the Cholesky factor, each with its heading.
TEST(MixedLogit, OrdersAndNamesItsParameters) {
  Session session;
  SimulatePanel(session, 100);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2,x3;Fcn=x3(N),-x2(L);RPL=age;Cor;Pds=4;"
      "Pts=20$");
  const std::string& shown = session.output();
  const char* in_order[] = {"Random parameters in utility functions",
                            "X3      |",
                            "X2      |",
                            "Nonrandom parameters in utility functions",
                            "X1      |",
                            "Heterogeneity in mean, Parameter:Variable",
                            "X3:AGE  |",
                            "X2:AGE  |",
                            "Diagonal values in Cholesky matrix, L.",
                            "NsX3    |",
                            "LsX2    |",
                            "Below diagonal values in L matrix. V = L*Lt",
                            "X2:X3   |"};
  size_t at = 0;
  for (const char* text : in_order) {
    const size_t found = shown.find(text, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
  EXPECT_EQ(session.Estimates().size(), 8);
  // -X2(L): the coefficient is -exp(b + s v), whose b is near ln 0.5.
  EXPECT_NEAR(session.Estimates()[1], std::log(0.5), 0.5);
}

// The scaled logit: every coefficient times sigma = exp(tau w - tau^2/2), tau = exp(TauScale), with
// w of base 5 alone.
TEST(GeneralizedMixedLogit, ScaledLogitMaximisesItsSimulatedLikelihood) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 40;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run("SMNLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Halton;Pts=40$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3);
  const Tastes scaled = [](const Vector& b, size_t, double w, double) {
    const double tau = std::exp(b[2]);
    const double sigma = std::exp(tau * w - tau * tau / 2);
    return Taste{sigma * b[0], sigma * b[1]};
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, scaled, logl, 5, 3);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Scaled Multinomial Logit Model"));
  EXPECT_THAT(shown, HasSubstr("|Attributes in the Utility Functions (beta)"));
  EXPECT_THAT(shown, HasSubstr("|Variance parameter tau in scaled MNL model"));
  EXPECT_THAT(shown, Not(HasSubstr("GammaMXL")));
  // ;Tau=[value] holds tau, whose logarithm the parameter is; at a tiny tau it is the logit.
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  const double logit = session.Scalar("LOGL");
  session.Run("SMNLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=10;Tau=[0.00001]$");
  EXPECT_NEAR(session.Estimates()[2], std::log(0.00001), 1e-12);
  EXPECT_NEAR(session.Scalar("LOGL"), logit, 1e-4);
}

// The scaled logit's ;Hft variables move the scale itself, sigma = exp(tau w - tau^2/2 + phi'z),
// not tau; it sets ;Hfr aside.
TEST(GeneralizedMixedLogit, ScaledLogitShiftsItsScaleByItsHftVariables) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run("SMNLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Hft=age;Pds=4;Halton;Pts=20$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4);
  const Tastes scaled = [&](const Vector& b, size_t i, double w, double) {
    const double tau = std::exp(b[2]);
    const double sigma =
        std::exp(tau * w - tau * tau / 2 + b[3] * panel.age[i * kPeriods * kAlternatives]);
    return Taste{sigma * b[0], sigma * b[1]};
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, scaled, logl, 5, 3);
  EXPECT_THAT(session.output(), HasSubstr("|Heterogeneity in tau(i)"));
  session.Run("SMNLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Hft=age;Hfr=x3;Pds=4;Halton;Pts=20$");
  EXPECT_EQ(session.Estimates(), b);
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 0);
}

// The generalised mixed logit: the random coefficient of X1, sigma b + (gamma + (1 - gamma) sigma)
// s v, with v of base 2 and the w of the scale of base 3, and tau moved by AGE; X2 is not random
// and keeps its value.
TEST(GeneralizedMixedLogit, MaximisesItsSimulatedLikelihood) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 40;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Hft=age;Pds=4;Halton;Pts=40;"
      "Gamma=0.3$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 6);
  const Tastes generalized = [&](const Vector& b, size_t i, double v, double w) {
    const double tau = std::exp(b[3] + b[4] * panel.age[i * kPeriods * kAlternatives]);
    const double sigma = std::exp(tau * w - tau * tau / 2);
    const double gamma = b[5];
    return Taste{sigma * b[0] + (gamma + (1 - gamma) * sigma) * b[2] * v, b[1]};
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, generalized, logl);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Generalized Mixed (RP) Logit Model"));
  EXPECT_THAT(shown, HasSubstr("|Variance parameter tau in GMX scale parameter"));
  EXPECT_THAT(shown, HasSubstr("|Heterogeneity in tau(i)"));
  EXPECT_THAT(shown, HasSubstr("|Weighting parameter gamma in GMX model"));
  EXPECT_THAT(shown, HasSubstr("TauAGE  |"));
  EXPECT_THAT(shown, HasSubstr("GammaMXL|"));
}

// ;RPASC=list: the random parameters of the listed variables (and the random constants) are not
// scaled. Here X1 is b + s v, unscaled, and X2, of law C, is sigma b.
TEST(GeneralizedMixedLogit, LeavesTheListedRandomParametersUnscaled) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N),x2(C);RPASC=x1;Gamma=[0.3];Pds=4;"
      "Halton;Pts=20$");
  const Vector b = session.Estimates();
  ASSERT_GE(b.size(), 5);
  const size_t tau = b.size() - 2;
  const Tastes unscaled = [&](const Vector& b, size_t, double v, double w) {
    const double t = std::exp(b[tau]);
    return Taste{b[0] + b[2] * v, std::exp(t * w - t * t / 2) * b[1]};
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, unscaled, logl, 2, 5, {0, 1, 2, tau});
  // The scaled logit's constants, and an unknown name, which sets the list aside.
  session.Run("SMNLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2,one;RPASC;Pds=4;Pts=5$");
  EXPECT_THAT(session.output(), HasSubstr("ASCs are not scaled in this SMNL model"));
  EXPECT_THAT(session.Errors("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RPASC=nosuch;"
                             "Pds=4;Pts=5;Maxit=0$"),
              ElementsAre(1104));
  EXPECT_THAT(session.output(), HasSubstr("Unknown name in ;RPASC=list. Spec. ignored."));
}

// ;Center: sigma = exp(tau w) over the mean of exp(tau w) over the individual's draws.
TEST(GeneralizedMixedLogit, CentresTheScaleOnTheIndividualsDraws) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Center;Pds=4;Halton;Pts=20;"
      "Gamma=0.3$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 5);
  const Tastes centred = [&](const Vector& b, size_t i, double v, double w) {
    const double tau = std::exp(b[3]);
    double mean = 0;
    for (size_t r = 0; r < kDraws; ++r) {
      const auto index = HaltonIndex(i, kDraws, r);
      mean += std::exp(tau * HaltonNormal(index, 3)) / kDraws;
    }
    const double sigma = std::exp(tau * w) / mean;
    return Taste{sigma * b[0] + (b[4] + (1 - b[4]) * sigma) * b[2] * v, b[1]};
  };
  const double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, centred, logl);
  EXPECT_THAT(session.Errors(
                  "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Center;Pds=4;Pts=5001$"),
              ElementsAre(1020));
  EXPECT_THAT(session.output(), HasSubstr("Too many draws for ;Center w/ GMXL. (>5000)"));
}

// ;SCV: ln sigma also moves with each random term v, held to [-2, 2], by its CovS.
TEST(GeneralizedMixedLogit, LetsTheScaleMoveWithTheRandomTerms) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);SCV;Pds=4;Halton;Pts=20;Tau=[0.5];"
      "Gamma=[0.3]$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 6);
  const Tastes moved = [](const Vector& b, size_t, double v, double w) {
    const double tau = std::exp(b[3]);
    const double sigma = std::exp(tau * w - tau * tau / 2 + b[5] * std::clamp(v, -2.0, 2.0));
    return Taste{sigma * b[0] + (b[4] + (1 - b[4]) * sigma) * b[2] * v, b[1]};
  };
  const double logl = session.Scalar("LOGL");
  // With tau and gamma held, the others are at the optimum.
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, moved, logl, 2, 3, {0, 1, 2, 5});
  EXPECT_THAT(session.output(), HasSubstr("|Covariance terms between RPs and sigma(i)"));
  EXPECT_THAT(session.output(), HasSubstr("CovSX1  |"));
  EXPECT_THAT(session.Errors("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(L);SCV;Pds=4;"
                             "Pts=5$"),
              ElementsAre(1071));
  EXPECT_THAT(session.output(), HasSubstr("Parameter type not valid with ;SCV. Use normal."));
}

// A skew normal random parameter, b + s v + lambda |w|: with tau held near 0 and gamma at 0 it is
// the mixed logit's, of the same draws, the scale's draw after them.
TEST(GeneralizedMixedLogit, TakesSkewNormalRandomParameters) {
  Session session;
  SimulatePanel(session, 100);
  const std::string start = ";Start=0.8,-0.4,0.5,0.3;Maxit=0$";
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S);Pds=4;Halton;Pts=20" + start);
  const double mixed = session.Scalar("LOGL");
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S);Pds=4;Halton;Pts=20;Tau=[0.00001];"
      "Gamma=[0];Start=0.8,-0.4,0.5,-11.512925,0,0.3;Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), mixed, 1e-3);
  EXPECT_THAT(session.output(), HasSubstr("|Skewness parameters of skew normal random parameters"));
}

// A generalised mixed logit of the random parameters of the mixed logit before it starts from its
// estimates: with tau held near 0 it is that model at its optimum.
TEST(GeneralizedMixedLogit, StartsFromTheLastMixedLogit) {
  Session session;
  SimulatePanel(session, 100);
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20$");
  const Vector mixed = session.Estimates();
  const double logl = session.Scalar("LOGL");
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;Tau=[0.00001];"
      "Gamma=[0];Maxit=0$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 5);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(b[k], mixed[k]) << k;
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-3);
}

// The willingness to pay space form: the marked coefficient, held at 1, is the scale sigma (a + s
// d) of the individual, and the other random coefficients are that scale times the willingness to
// pay for their attribute. Of law C the scale has no d; of law N its d takes the dimension after w.
TEST(GeneralizedMixedLogit, FitsTheWillingnessToPaySpaceForm) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 30;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N),x2(*C);Pds=4;Halton;Pts=30$");
  Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 8);
  EXPECT_EQ(b[1], 1.0);
  EXPECT_EQ(b[4], std::log(1e-6));  // tau: the scale is a + s d alone
  EXPECT_EQ(b[5], 0.0);             // gamma
  EXPECT_EQ(b[7], 0.0);             // the spread of a scale of law C
  const Tastes in_wtp_space = [&](const Vector& b, size_t, double v, double w) {
    const double tau = std::exp(b[4]);
    const double scale = std::exp(tau * w - tau * tau / 2) * b[6];
    return Taste{scale * (b[0] + b[2] * v), scale};
  };
  double logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, in_wtp_space, logl, 2, 5, {0, 2, 6});
  EXPECT_THAT(session.output(), HasSubstr("|Coefficient on X2       in preference space form"));
  EXPECT_THAT(session.output(), HasSubstr("Beta0WTP|"));
  // The scale of law N, of the coefficient of X1, which is not random; X2 keeps its value.
  session.Run("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(*N);Pds=4;Halton;Pts=30$");
  b = session.Estimates();
  ASSERT_EQ(b.size(), 7);
  const Tastes scale_of_x1 = [&](const Vector& b, size_t, double w, double d) {
    const double tau = std::exp(b[3]);
    return Taste{std::exp(tau * w - tau * tau / 2) * (b[5] + b[6] * d), b[1]};
  };
  logl = session.Scalar("LOGL");
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, scale_of_x1, logl, 3, 5, {1, 5, 6});
  // The individuals' estimates are of b + eta: 1 for the scale.
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x2(N),x1(*T);Pds=4;Halton;Pts=30;"
      "Par$");
  const Matrix individual = session.NamedMatrix("BETA_I");
  ASSERT_EQ(individual.columns(), 2);
  for (size_t i = 0; i < kIndividuals; ++i) EXPECT_NEAR(individual(i, 1), 1.0, 1e-12) << i;
  // Of law O the scale's spread is its mean.
  session.Run("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(*O);Pds=4;Halton;Pts=30$");
  b = session.Estimates();
  ASSERT_EQ(b.size(), 7);
  EXPECT_EQ(b[6], b[5]);
  EXPECT_NE(b[5], 0.0);
}

TEST(GeneralizedMixedLogit, SetsAsideWhatItDoesNotTake) {
  Session session;
  SimulatePanel(session, 20);
  const std::string model = "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5;Fcn=x1(N)";
  session.Run(model + "$");
  const Vector plain = session.Estimates();
  // Its scale takes neither error components nor autocorrelated parameters: the model is fitted
  // without them, and says so.
  for (const std::string_view option : {";ECM=(A,B)", ";AR1"}) {
    EXPECT_THAT(session.Errors(model + std::string(option) + "$"), IsEmpty()) << option;
    EXPECT_THAT(session.output(), HasSubstr("Warning 1161: " + std::string(option).substr(0, 4) +
                                            " is not applied to this model."));
    EXPECT_EQ(session.Estimates(), plain) << option;
  }
  // The willingness to pay space form is the generalised mixed logit's, with or without ;GMX.
  const std::string wtp = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5;Fcn=x1(N),x2(*N)$";
  session.Run("GMXLOGIT" + wtp);
  const Vector gmx = session.Estimates();
  EXPECT_THAT(session.Errors("RPLOGIT" + wtp), IsEmpty());
  EXPECT_EQ(session.Estimates(), gmx);
  EXPECT_THAT(session.output(), HasSubstr("Generalized Mixed (RP) Logit Model"));
  // In the willingness to pay space form tau is held, and so are the coefficients of ;Hft.
  EXPECT_THAT(session.Errors("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5;"
                             "Fcn=x1(*N);Hft=age$"),
              IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("Warning 1140: ;Hft in the willingness to pay space "
                                          "form is not available in this version."));
  EXPECT_EQ(session.Estimates()[4], 0.0);
  // A negative tau is set aside, with a message, and the model is fitted from its own start.
  EXPECT_THAT(session.Errors(model + ";Tau=-1;Maxit=0$"), ElementsAre(1103));
  EXPECT_THAT(session.output(), HasSubstr("Negative value in GMXL;Tau=value is ignored"));
  EXPECT_NEAR(session.Estimates()[3], std::log(0.1), 1e-12);
  // Its random parameters are named: without ;Fcn= it is not the scaled logit.
  EXPECT_THAT(session.Errors("GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5$"),
              ElementsAre(1052));
}

// Utilities written as functions of named parameters (;Labels=2_b: B1 and B2): in the form of the
// logit, the logit itself; with a random parameter, the mixed logit of the same draws.
TEST(NonlinearUtilityLogit, WrittenLinearUtilitiesAreTheLogitsAndTheMixedLogits) {
  Session session;
  SimulatePanel(session, 150);
  const std::string written =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.5,0;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u";
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  const Vector logit = session.Estimates();
  const double logit_logl = session.Scalar("LOGL");
  session.Run(written + "$");
  EXPECT_NEAR(session.Scalar("LOGL"), logit_logl, 1e-7);
  for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(session.Estimates()[k], logit[k], 1e-4) << k;
  EXPECT_THAT(session.output(), HasSubstr("| Nonlinear Utility Mixed Logit Model"));
  EXPECT_THAT(session.output(), HasSubstr("|Structural Parameters in Utility Functions"));
  EXPECT_THAT(session.output(), HasSubstr("B1      |"));
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=30;Par$");
  const Vector mixed = session.Estimates();
  const double mixed_logl = session.Scalar("LOGL");
  const Matrix individual = session.NamedMatrix("BETA_I");
  session.Run(written + ";Fcn=b1(N);Pds=4;Halton;Pts=30;Par;Prob=p$");
  EXPECT_NEAR(session.Scalar("LOGL"), mixed_logl, 1e-6);
  ASSERT_EQ(session.Estimates().size(), 3);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(session.Estimates()[k], mixed[k], 2e-3) << k;
  // The posterior means of the individuals' random parameters are the mixed logit's.
  const Matrix means = session.NamedMatrix("BETA_I");
  ASSERT_EQ(means.rows(), 150);
  for (size_t i = 0; i < means.rows(); ++i) EXPECT_NEAR(means(i, 0), individual(i, 0), 5e-3) << i;
  EXPECT_THAT(session.output(), HasSubstr("|Random parameters in utility functions"));
  EXPECT_THAT(session.output(), HasSubstr("NsB1    |"));
}

// Error components (;ECM=) in written linear utilities are the mixed logit's, of the same draws:
// after the random parameters, with or without them. The shifters of spreads and deviations that
// the model has not are set aside, and say so.
TEST(NonlinearUtilityLogit, TakesErrorComponentsAsTheMixedLogit) {
  Session session;
  SimulatePanel(session, 100);
  const std::string written =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u;"
      "ECM=(A,B);Pds=4;Halton;Pts=20";
  session.Run("ECLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;ECM=(A,B);Pds=4;Halton;Pts=20$");
  const Vector components = session.Estimates();
  const double components_logl = session.Scalar("LOGL");
  EXPECT_THAT(session.Errors(written + ";Start=0.5,0;Hfr=age;Hfe=age$"), IsEmpty());
  EXPECT_NEAR(session.Scalar("LOGL"), components_logl, 1e-6);
  ASSERT_EQ(session.Estimates().size(), 3);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::abs(session.Estimates()[k]), std::abs(components[k]), 2e-3) << k;
  }
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Hfr without ;Tau is not applied"));
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Hfe is not applied"));
  EXPECT_THAT(session.output(),
              HasSubstr("|Standard deviations of latent random effects\nSigmaE01|"));
  // With a random parameter, at the start (where the spread and the deviation are 0.1) and where
  // the fit ends.
  const std::string mixed =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);ECM=(A,B);Pds=4;Halton;Pts=20";
  session.Run(mixed + ";Start=1.2,-0.4,0.1,0.1;Maxit=0$");
  const double at_start = session.Scalar("LOGL");
  session.Run(written + ";Fcn=b1(N);Start=1.2,-0.4;Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), at_start, 1e-9 * std::abs(at_start));
  session.Run(written + ";Fcn=b1(N);Start=1.2,-0.4$");
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  session.Run(mixed + ";Start=" + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," +
              std::to_string(b[2]) + "," + std::to_string(b[3]) + ";Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-5);
}

// ;WTP=x1/x2: of each individual, over its draws (not weighted by its choices), minus the ratio of
// the slopes of the utility in X1 and X2, here -(b1 + s v)/b2, averaged over its situations; the
// matrix keeps absolute values. The names are variables of the functions.
TEST(NonlinearUtilityLogit, KeepsTheWillingnessToPayOfEachIndividual) {
  Session session;
  constexpr size_t kIndividuals = 40;
  constexpr size_t kDraws = 10;
  SimulatePanel(session, kIndividuals);
  const std::string model =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N);Pds=4;Halton;Pts=10";
  session.Run("CREATE;wtp1=0$");
  session.Run(model + ";WTP(wtp1)=x1/x2/B[x1/x2]$");
  const Vector b = session.Estimates();
  const Matrix means = session.NamedMatrix("WTP_I");
  const Matrix deviations = session.NamedMatrix("SDWTP_I");
  ASSERT_EQ(means.rows(), kIndividuals);
  ASSERT_EQ(means.columns(), 2);
  const Vector kept = session.Variable("WTP1");
  for (size_t i = 0; i < kIndividuals; ++i) {
    double first = 0;
    double second = 0;
    for (size_t r = 0; r < kDraws; ++r) {
      const auto index = HaltonIndex(i, kDraws, r);
      const double ratio = -(b[0] + b[2] * HaltonNormal(index, 2)) / b[1];
      first += ratio / kDraws;
      second += ratio * ratio / kDraws;
    }
    for (size_t j = 0; j < 2; ++j) {
      EXPECT_NEAR(means(i, j), std::abs(first), 1e-6 * std::abs(first)) << i;
      EXPECT_NEAR(deviations(i, j), std::sqrt(second - first * first), 1e-5) << i;
    }
    EXPECT_NEAR(kept[i * kPeriods * kAlternatives], first, 1e-6 * std::abs(first)) << i;
  }
  EXPECT_THAT(session.output(),
              HasSubstr("Saved Individual Estimates of WTP in matrix WTP_I [  40x2]\n"
                        "Alternative   Attribute   Income/Cost\n"
                        "     Chosen          X1           X2\n"
                        "          B          X1           X2\n"));
  // A parameter is no variable of the functions.
  EXPECT_THAT(session.Errors(model + ";WTP=x1/b2$"), ElementsAre(1141));
}

// ;888:(x3,b2): in a situation where X3 holds -888, the individual ignored it, and its parameter
// B2 counts as 0 there, in the term of X2 too (the -888 itself is read as 0). The fit does not move
// B2 by those situations.
TEST(NonlinearUtilityLogit, SetsIgnoredParametersAtZero) {
  Session session;
  constexpr size_t kIndividuals = 50;
  Panel panel = SimulatePanel(session, kIndividuals);
  for (size_t s = 0; s < kIndividuals * kPeriods; s += 7) panel.x3[s * kAlternatives + 1] = -888;
  session.SetVariable("X3", panel.x3);
  const std::string model =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=b1,b2;Start=0.8,-0.4;"
      "Fn1=u=b1*x1+b2*(x2+x3);Model:U(A,B,C)=u";
  session.Run(model + ";888:(x3,b2);Maxit=0$");
  const auto logl = [&](double b1, double b2) {
    double total = 0;
    for (size_t s = 0; s < kIndividuals * kPeriods; ++s) {
      const double ignoring = s % 7 == 0 ? 0.0 : b2;
      total += std::log(ChosenProbability(panel, s, [&](size_t j) {
        return b1 * panel.x1[j] + ignoring * (panel.x2[j] + panel.x3[j]);
      }));
    }
    return total;
  };
  const double expected = logl(0.8, -0.4);
  EXPECT_NEAR(session.Scalar("LOGL"), expected, 1e-9 * std::abs(expected));
  EXPECT_THAT(session.output(), Not(HasSubstr(";888 is not available")));
  // At the optimum the slope in B2 of the situations that ignore it is 0.
  session.Run(model + ";888:(x3,b2)$");
  const Vector b = session.Estimates();
  EXPECT_NEAR(session.Scalar("LOGL"), logl(b[0], b[1]), 1e-9);
  EXPECT_LT(logl(b[0], b[1] + 1e-3), logl(b[0], b[1]));
  EXPECT_LT(logl(b[0], b[1] - 1e-3), logl(b[0], b[1]));
  // The word must be followed by a colon, then pairs.
  for (const auto& [bad, error] : {std::pair{":(x3,b9)", 1143},
                                   {":x3,b2", 1143},
                                   {":", 1143},
                                   {"=(x3,b2)", 1142},
                                   {"(x3,b2)", 1142},
                                   {"", 1142}}) {
    EXPECT_THAT(session.Errors(model + ";888" + bad + ";Maxit=0$"), ElementsAre(error)) << bad;
  }
}

// Means that move with ;RPL= variables and correlated random parameters (;Cor): written linear
// utilities give the mixed logit of the same draws, at its start and at its optimum.
// ;Cluster=name: the sandwich of the clusters' scores, each individual in the cluster of its
// situations, times G/(G - 1): with a cluster for each individual, White's of ;Robust so scaled.
TEST(NonlinearUtilityLogit, ClustersItsIndividuals) {
  Session session;
  constexpr size_t kIndividuals = 60;
  const Panel panel = SimulatePanel(session, kIndividuals);
  Vector own;
  for (size_t r = 0; r < panel.x1.size(); ++r) {
    own.push_back(static_cast<double>(r / (kPeriods * kAlternatives)));
  }
  session.SetVariable("OWN", own);
  const std::string written =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N);Pds=4;Halton;Pts=10";
  session.Run(written + ";Robust$");
  const Matrix robust = session.NamedMatrix("VARB");
  session.Run(written + ";Cluster=own$");
  const Matrix clustered = session.NamedMatrix("VARB");
  ASSERT_EQ(clustered.rows(), 3);
  constexpr double kCorrection = kIndividuals / (kIndividuals - 1.0);
  for (size_t j = 0; j < 3; ++j) {
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(clustered(j, k), kCorrection * robust(j, k), 1e-9 * robust(j, j)) << j << k;
    }
  }
}

// What belongs to the other kinds of the family is set aside, with a warning: the fit is the same.
// ;GMX would add a scale that the written utilities do not take.
TEST(NonlinearUtilityLogit, SetsAsideTheOptionsOfOtherKinds) {
  Session session;
  SimulatePanel(session, 40);
  const std::string written =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N);Pds=4;Halton;Pts=10";
  session.Run(written + "$");
  const Vector plain = session.Estimates();
  EXPECT_THAT(session.output(), Not(HasSubstr("Warning")));
  for (const auto& [option, named] :
       std::initializer_list<std::pair<std::string, std::string>>{{";GMX", ";GMX"},
                                                                  {";SMNL", ";SMNL"},
                                                                  {";RRM", ";RRM"},
                                                                  {";Rhs=x1", ";Rhs"},
                                                                  {";Rh2=one", ";Rh2"},
                                                                  {";Hfn=age", ";Hfn"},
                                                                  {";Scale(x1)=1,2,3", ";Scale"},
                                                                  {";Ias=B", ";Ias"},
                                                                  {";RPASC", ";RPASC"},
                                                                  {";SCV", ";SCV"},
                                                                  {";Center", ";Center"},
                                                                  {";Sdv=1,1", ";Sdv"},
                                                                  {";Rst=b1,b2,b3", ";Rst"}}) {
    EXPECT_THAT(session.Errors(written + option + "$"), IsEmpty()) << option;
    EXPECT_THAT(session.output(),
                HasSubstr("Warning 1161: " + named + " is not applied to this model."))
        << option;
    EXPECT_EQ(session.Estimates(), plain) << option;
  }
  // Ranks and best-worst choices have no probability in the written utilities.
  for (const std::string_view ranks : {";Ranks", ";BestWorst"}) {
    EXPECT_THAT(session.Errors(written + std::string(ranks) + "$"), ElementsAre(1053)) << ranks;
  }
  EXPECT_THAT(session.output(),
              HasSubstr("Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model"));
}

// The box counts the situations used, as TARNEX does, besides those skipped.
TEST(NonlinearUtilityLogit, CountsTheSituationsUsed) {
  Session session;
  Panel panel = SimulatePanel(session, 20);
  panel.x2[4] = -999;
  session.SetVariable("X2", panel.x2);
  session.Run(
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u$");
  EXPECT_THAT(session.output(), HasSubstr("| Number of obs.=    79, skipped    1 obs     |"));
  session.Run("TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  EXPECT_EQ(session.Estimates().size(), 2);
  EXPECT_THAT(session.output(), HasSubstr("| Number of obs.=    79, skipped    1 obs     |"));
}

TEST(NonlinearUtilityLogit, ShiftsAndCorrelatesItsRandomParametersAsTheMixedLogit) {
  Session session;
  SimulatePanel(session, 100);
  const std::string mixed = "Fcn=x1(N),x2(N);RPL=age;Cor;Pds=4;Halton;Pts=20";
  const std::string written =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N),b2(N);RPL=age;Cor;Pds=4;Halton;Pts=20";
  const std::string start = ";Start=0.8,-0.4,0,0,0.1,0.1,0;Maxit=0$";
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;" + mixed + start);
  const double at_start = session.Scalar("LOGL");
  session.Run(written + ";Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), at_start, 1e-9 * std::abs(at_start));
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;" + mixed + "$");
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  session.Run(written + "$");
  ASSERT_EQ(session.Estimates().size(), 7);
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-5);
  for (size_t k = 0; k < 7; ++k) EXPECT_NEAR(session.Estimates()[k], b[k], 5e-3) << k;
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("|Heterogeneity in mean, Parameter:Variable"));
  EXPECT_THAT(shown, HasSubstr("|Diagonal values in Cholesky matrix, L."));
  EXPECT_THAT(shown, HasSubstr("|Below diagonal values in L matrix. V = L*Lt"));
  // A skew normal parameter, b + s v + lambda |w|, with w of the dimension after the v.
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S),x2(N);Pds=4;Halton;Pts=20$");
  const Vector skew = session.Estimates();
  const double skew_logl = session.Scalar("LOGL");
  session.Run(
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(S),b2(N);Pds=4;Halton;Pts=20$");
  ASSERT_EQ(session.Estimates().size(), skew.size());
  EXPECT_NEAR(session.Scalar("LOGL"), skew_logl, 1e-5);
  for (size_t k = 0; k < skew.size(); ++k) EXPECT_NEAR(session.Estimates()[k], skew[k], 5e-3) << k;
  EXPECT_THAT(session.output(), HasSubstr("|Skewness parameters of skew normal random parameters"));
}

// The scaled form, ;Tau: every utility times sigma = exp(tau u - tau^2/2 + theta'h), with u the
// normal quantile of 0.95 q + 0.025 for the Halton value q of the dimension after the random
// parameters, and h the ;Hfr variables.
TEST(NonlinearUtilityLogit, ScalesItsUtilitiesWithTau) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N);Tau=[0.5];Hfr=age;Pds=4;Halton;Pts=20$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 5);
  EXPECT_NEAR(b[4], std::log(0.5), 1e-12);
  const Tastes scaled = [&](const Vector& b, size_t i, double v, double z) {
    const double tau = std::exp(b[4]);
    const double u = InverseNormalCdf(0.95 * NormalCdf(z) + 0.025);
    const double sigma =
        std::exp(tau * u - tau * tau / 2 + b[3] * panel.age[i * kPeriods * kAlternatives]);
    return Taste{sigma * (b[0] + b[2] * v), sigma * b[1]};
  };
  const double logl = session.Scalar("LOGL");
  // These data have no scale of their own: tau, held, is not at an optimum.
  ExpectTheSimulatedMaximum(panel, kIndividuals, kDraws, b, scaled, logl, 2, 3, {0, 1, 2, 3});
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("|Heteroscedasticity in NLRPLRP scale factor"));
  EXPECT_THAT(shown, HasSubstr("sdAGE   |"));
  EXPECT_THAT(shown, HasSubstr("TauScale|"));
  EXPECT_THAT(shown, Not(HasSubstr(";Tau is not available")));
  // ;Use evaluates the model at the last estimates, which it must match, and keeps the
  // individuals' there.
  session.Run(
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0,0;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N);Tau=[0.5];Hfr=age;Pds=4;Halton;Pts=20;Use;Par$");
  EXPECT_EQ(session.Scalar("LOGL"), logl);
  EXPECT_THAT(session.output(), HasSubstr("| Model Simulation Using Previous Estimates"));
  EXPECT_EQ(session.NamedMatrix("BETA_I").rows(), kIndividuals);
  EXPECT_THAT(session.Errors("NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0,0;"
                             "Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u;Fcn=b1(N);Pds=4;Pts=5;Use$"),
              ElementsAre(1023));
  // A negative tau is set aside, with a message.
  EXPECT_THAT(session.Errors("NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;"
                             "Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u;Tau=-1;Pds=4;Pts=5;Maxit=0$"),
              ElementsAre(1104));
  EXPECT_THAT(session.output(), HasSubstr("Negative value in NLRP;Tau=value is ignored"));
}

// The lines of the output that begin with one of `heads`.
std::vector<std::string> LinesBeginning(const std::string& output,
                                        const std::vector<std::string>& heads) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (std::ranges::any_of(heads,
                            [&](const std::string& head) { return line.starts_with(head); })) {
      lines.push_back(line);
    }
  }
  return lines;
}

// After its fit the probability of a row is the mean, over the draws of its individual, of the
// logit's probability of its situation, each draw weighted by the probability it gives of the
// situation's choice, and the utility ln(E P), E the mean of the sum of the exponentials so
// weighted: at the data of the scenario in a scenario.
TEST(NonlinearUtilityLogit, PredictsItsSituationsByItsSimulatedProbabilities) {
  Session session;
  constexpr size_t kIndividuals = 100;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const std::string steps =
      ";Pds=4;Halton;Pts=20;Simulation;Scenario:x2(B)=[*]1.5;Effects:x2(A,B,C);List;Crosstab";
  const std::string model =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N)";
  session.Run(model + steps + ";Prob=pn;Utility=un$");
  const std::string nonlinear = session.output();
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 3);
  // The simulated probabilities and the utilities of the rows, at X2 of B times `factor`.
  const auto simulated = [&](double factor) {
    std::pair<Vector, Vector> rows{Vector(panel.x1.size()), Vector(panel.x1.size())};
    for (size_t s = 0; s < kIndividuals * kPeriods; ++s) {
      const size_t i = s / kPeriods;
      Vector mean(kAlternatives);
      double sum = 0;
      double weights = 0;
      for (size_t r = 0; r < kDraws; ++r) {
        const double taste = b[0] + b[2] * HaltonNormal(HaltonIndex(i, kDraws, r), 2);
        Vector e(kAlternatives);
        double chosen = 0;
        for (size_t j = 0; j < kAlternatives; ++j) {
          const size_t row = s * kAlternatives + j;
          e[j] = std::exp(taste * panel.x1[row] + b[1] * panel.x2[row] * (j == 1 ? factor : 1));
          if (panel.chosen[row] == 1) chosen = e[j];
        }
        const double total = std::accumulate(e.begin(), e.end(), 0.0);
        const double weight = chosen / total;
        for (size_t j = 0; j < kAlternatives; ++j) mean[j] += weight * e[j] / total;
        sum += weight * total;
        weights += weight;
      }
      for (size_t j = 0; j < kAlternatives; ++j) {
        rows.first[s * kAlternatives + j] = mean[j] / weights;
        rows.second[s * kAlternatives + j] = std::log(sum / weights * mean[j] / weights);
      }
    }
    return rows;
  };
  // The values kept are those of the first scenario.
  const Vector probability = session.Variable("PN");
  const Vector utility = session.Variable("UN");
  const auto [scenario, scenario_utility] = simulated(1.5);
  for (size_t row = 0; row < probability.size(); ++row) {
    ASSERT_NEAR(probability[row], scenario[row], 1e-12) << row;
    ASSERT_NEAR(utility[row], scenario_utility[row], 1e-10) << row;
  }
  EXPECT_THAT(nonlinear, HasSubstr("|Model: Nonlinear Utility Functions Mixed Logit        |"));
  EXPECT_THAT(nonlinear,
              HasSubstr("PREDICTED PROBABILITIES (* marks actual, + marks prediction.)"));
  EXPECT_THAT(nonlinear, HasSubstr("Cross tabulation of actual choice vs. predicted P(j)"));
  EXPECT_THAT(nonlinear, Not(HasSubstr("1140")));
  // ;Use predicts at the last estimates. The table of an effect names its alternative.
  session.Run(model + ";Pds=4;Halton;Pts=20;Use;Prob=pu;Effects:x2(B);Full$");
  EXPECT_THAT(session.output(),
              HasSubstr("Average elasticity      of prob(alt) wrt X2       in B"));
  const Vector at_data = simulated(1).first;
  const Vector kept = session.Variable("PU");
  for (size_t row = 0; row < kept.size(); ++row) ASSERT_NEAR(kept[row], at_data[row], 1e-12) << row;
  // The effects move the attribute with the draws weighted by the probabilities of the choices as
  // observed: the mean over the situations of the derivative of each probability in X2 of B is that
  // of P(j) (1[j = B] - P(B)) b2 so weighted.
  session.Run(model + ";Pds=4;Halton;Pts=20;Use;Effects:x2[B]$");
  Vector derivatives(kAlternatives);
  for (size_t s = 0; s < kIndividuals * kPeriods; ++s) {
    const size_t i = s / kPeriods;
    Vector sums(kAlternatives);
    double weights = 0;
    for (size_t r = 0; r < kDraws; ++r) {
      const double taste = b[0] + b[2] * HaltonNormal(HaltonIndex(i, kDraws, r), 2);
      Vector p(kAlternatives);
      double total = 0;
      for (size_t j = 0; j < kAlternatives; ++j) {
        const size_t row = s * kAlternatives + j;
        total += p[j] = std::exp(taste * panel.x1[row] + b[1] * panel.x2[row]);
      }
      double weight = 0;
      for (size_t j = 0; j < kAlternatives; ++j) {
        p[j] /= total;
        if (panel.chosen[s * kAlternatives + j] == 1) weight = p[j];
      }
      for (size_t j = 0; j < kAlternatives; ++j) {
        sums[j] += weight * p[j] * ((j == 1 ? 1 : 0) - p[1]) * b[1];
      }
      weights += weight;
    }
    for (size_t j = 0; j < kAlternatives; ++j) {
      derivatives[j] += sums[j] / weights / (kIndividuals * kPeriods);
    }
  }
  const std::vector<std::string> effect_rows = LinesBeginning(session.output(), {"       B|"});
  ASSERT_EQ(effect_rows.size(), 1);
  std::istringstream shown_effects(effect_rows[0].substr(9));
  for (size_t j = 0; j < kAlternatives; ++j) {
    double value = 0;
    shown_effects >> value;
    EXPECT_NEAR(value, derivatives[j], 6e-6) << j;
  }
  // The shares of the base and of the scenario are the means of those probabilities.
  const Vector base = simulated(1).first;
  for (size_t j = 0; j < kAlternatives; ++j) {
    double at_base = 0;
    double at_scenario = 0;
    for (size_t s = 0; s < kIndividuals * kPeriods; ++s) {
      at_base += base[s * kAlternatives + j] / (kIndividuals * kPeriods);
      at_scenario += scenario[s * kAlternatives + j] / (kIndividuals * kPeriods);
    }
    const auto number = [](double share) {
      return static_cast<int>(share * kIndividuals * kPeriods + 0.5);
    };
    EXPECT_THAT(nonlinear,
                HasSubstr(format::Text("('|',A1,9X,'|',2(F7.3,I6,' |'),F7.3,'%',I9)",
                                       std::string(1, static_cast<char>('A' + j)), 100 * at_base,
                                       number(at_base), 100 * at_scenario, number(at_scenario),
                                       100 * (at_scenario - at_base),
                                       number(at_scenario) - number(at_base))))
        << j;
  }
  // The mixed logit of the same utilities at the same estimates has the same draws: of the plain
  // means over them, other shares.
  session.Run(format::Text("('RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Maxit=0;Start=',"
                           "2(G24.16,','),G24.16)",
                           b[0], b[1], b[2]) +
              steps + "$");
  const std::vector<std::string> tables{"|A ", "|B ", "|C "};
  const std::vector<std::string> shown = LinesBeginning(nonlinear, tables);
  const std::vector<std::string> mixed = LinesBeginning(session.output(), tables);
  ASSERT_EQ(shown.size(), 3);
  ASSERT_EQ(mixed.size(), 3);
  EXPECT_NE(shown, mixed);
  // A scenario that takes a function outside its domain cannot be simulated.
  EXPECT_THAT(session.Errors("NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;"
                             "Fn1=u=b1*x1+b2*log(x2);Model:U(A,B,C)=u;Maxit=0;Simulation;"
                             "Scenario:x2(B)=[-]10$"),
              ElementsAre(1020));
  // A scenario on a variable of ;RPL= or ;Hfr, which the model reads at each individual's first
  // situation, takes the model at its changed values: the shares are those of the model at the
  // same estimates on data that hold those values.
  for (const std::string with : {";RPL=age", ";Tau=0.3;Hfr=age"}) {
    const std::string shifted = model + with + ";Pds=4;Halton;Pts=5";
    session.Run(shifted + ";Simulation;Scenario:age=[+]0.5$");
    const std::vector<std::string> changed = LinesBeginning(session.output(), {"|A ", "|B "});
    Vector older = panel.age;
    for (double& value : older) value += 0.5;
    session.SetVariable("AGE", older);
    session.Run(shifted + ";Use;Simulation$");
    session.SetVariable("AGE", panel.age);
    const std::vector<std::string> at_values = LinesBeginning(session.output(), {"|A ", "|B "});
    ASSERT_EQ(changed.size(), 2) << with;
    ASSERT_EQ(at_values.size(), 2) << with;
    for (size_t j = 0; j < 2; ++j) {
      // |label | base | scenario | change |
      EXPECT_EQ(changed[j].substr(26, 14), at_values[j].substr(11, 14)) << with << j;
      EXPECT_NE(changed[j].substr(26, 14), changed[j].substr(11, 14)) << with << j;
    }
  }
}

// A utility that is not linear in its parameters: b1 X1 + b2 X2^g in every alternative, and a
// constant of A, at the start values, against the logit written out.
TEST(NonlinearUtilityLogit, EvaluatesTheFunctionsOfEachAlternative) {
  Session session;
  constexpr size_t kIndividuals = 50;
  const Panel panel = SimulatePanel(session, kIndividuals);
  session.Run(
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=a,b1,b2,g;Start=0.2,0.8,-0.4,1.5;"
      "Fn1=ua=a+b1*x1+b2*x2^g;Fn2=ub=b1*x1+b2*x2^g;Model:U(A)=ua/U(B,C)=ub;Maxit=0$");
  double expected = 0;
  for (size_t s = 0; s < kIndividuals * kPeriods; ++s) {
    double sum = 0;
    double chosen = 0;
    for (size_t j = 0; j < kAlternatives; ++j) {
      const size_t row = s * kAlternatives + j;
      const double e =
          std::exp((j == 0 ? 0.2 : 0.0) + 0.8 * panel.x1[row] - 0.4 * std::pow(panel.x2[row], 1.5));
      sum += e;
      if (panel.chosen[row] == 1) chosen = e;
    }
    expected += std::log(chosen / sum);
  }
  EXPECT_NEAR(session.Scalar("LOGL"), expected, 1e-9 * std::abs(expected));
}

TEST(NonlinearUtilityLogit, RefusesSpecificationsItCannotRead) {
  Session session;
  SimulatePanel(session, 20);
  const std::string model = "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=b1,b2";
  const std::string good = ";Start=1,0;Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u";
  struct Case {
    std::string option;
    int error;
    std::string_view text;
  };
  const Case cases[] = {
      {";Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u", 1124, "NLRPLogit requires ;Start=starting values."},
      {";Start=1;Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u", 1123,
       "No. of start values must equal no. of labels."},
      {";Start=1,0;Fn1=b1*x1+b2*x2;Model:U(A,B,C)=u", 1134,
       "Expected ;Fnj=function name=function defnn."},
      {";Start=1,0;Fn1=b1=b1*x1;Model:U(A,B,C)=b1", 1135,
       "Alternative function name may not use a label"},
      {";Start=1,0;Fn1=u=b1*(x1+b2*x2;Model:U(A,B,C)=u", 1129,
       "Unbalanced parentheses in function defn."},
      {";Start=1,0;Fn1=u=b1*x1)+(b2*x2;Model:U(A,B,C)=u", 1129,
       "Unbalanced parentheses in function defn."},
      {";Start=1,0;Fn1=u=b1*x1+b2*x2", 1132, "Expected to find ;Model:U(...) = name / ..."},
      {";Start=1,0;Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=v", 1133,
       "Utility spec uses a function not in the table"},
      {";Start=1,0;Fn1=u=b1*x1+b2*x2;Model:U(A,B,C)=u[v]", 1137,
       "Unknown name appears in list in name[list]"},
      {good + ";Fix=b3", 1126, "Error in ;FIX=list of labels for NLRPLogit."},
      {good + ";Fcn=-b1(N)", 1071, "To fix signs in NLRPLogit build them into the functions."},
      {good + ";Fcn=b1(L)", 1071, "Only types N,C,U,T,O,S,Z are allowed for NLRPLogit"},
  };
  for (const Case& bad : cases) {
    EXPECT_THAT(session.Errors(model + bad.option + "$"), ElementsAre(bad.error)) << bad.option;
    EXPECT_THAT(session.output(), HasSubstr(bad.text)) << bad.option;
  }
  EXPECT_THAT(session.Errors("NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=b1,PI" + good + "$"),
              ElementsAre(1127));
  EXPECT_THAT(session.output(),
              HasSubstr("Invalid parameter name (;label) PI       is a RsrvdWrd."));
  // ;Fix= holds a parameter at its start.
  session.Run(model + good + ";Fix=b2$");
  EXPECT_EQ(session.Estimates()[1], 0);
}

TEST(MixedLogit, RefusesSpecificationsItCannotRead) {
  Session session;
  SimulatePanel(session, 20);
  const std::string model = "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5";
  struct Case {
    std::string_view option;
    int error;
    std::string_view text;
  };
  const Case cases[] = {
      {"", 1052, "You did not provide ;FCN=label(distn),... for RPL model."},
      {";Fcn=speed(N)", 1071, "Error, the following name is not a parameter:SPEED"},
      {";Fcn=x1(K)", 1071, "Spec for RPL mdl is label(type) or [..]."},
      {";Fcn=x1 N", 1071, "Spec for RPL mdl is label(type) or [..]."},
      {";Fcn=x1(N,-2)", 1071, "In FCN=name(type,value), invalid value was found"},
      {";Fcn=x1(N|a)", 1071, "In FCN=name(type|value), invalid value was found"},
      {";Fcn=x1(N,#1)", 1071, "The #dddd format is used when ;RPL=list is present."},
      {";Fcn=x1(N),x2(N);Cor=1,1", 1071, "Wrong number of values given in COR=list."},
      {";Fcn=x1(N),x2(N);Cor=1,0.5,1", 1071, "COR=list must be 0s (zero) or 1s (nonzero)"},
      {";Fcn=x1(O),x2(N);Cor", 1071, ";COR & ;AR1 are not useable when beta=sigma is used."},
  };
  for (const Case& bad : cases) {
    EXPECT_THAT(session.Errors(model + std::string(bad.option) + "$"), ElementsAre(bad.error))
        << bad.option;
    EXPECT_THAT(session.output(), HasSubstr(bad.text)) << bad.option;
  }
}

// Fixed spreads and fixed means: a constant parameter is the logit's; label(N|value) holds the
// mean; the spread of label(T,*) is the mean.
TEST(MixedLogit, HoldsWhatTheSpecificationFixes) {
  Session session;
  SimulatePanel(session, 100);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  const double logit = session.Scalar("LOGL");
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(C);Pds=4;Pts=10$");
  EXPECT_NEAR(session.Scalar("LOGL"), logit, 1e-6);
  EXPECT_EQ(session.Estimates()[2], 0);
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N|1.5);Pds=4;Pts=10$");
  EXPECT_EQ(session.Estimates()[0], 1.5);
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(T,*);Pds=4;Pts=10$");
  EXPECT_EQ(session.Estimates()[0], session.Estimates()[2]);
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(T,0.5);Pds=4;Pts=10$");
  EXPECT_NEAR(session.Estimates()[2], 0.5 * session.Estimates()[0], 1e-12);
}

// Of each row: on a panel the logit at the individual's posterior means of its coefficients, with
// ;Cprob the probabilities simulated; of single situations the probabilities simulated, the
// inclusive value ln E, E the mean over the draws of the sum of the exponentials, and ln(E P).
TEST(MixedLogit, KeepsTheValuesOfEachRow) {
  Session session;
  constexpr size_t kIndividuals = 40;
  constexpr size_t kDraws = 30;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const std::string keeps = ";Prob=pp;Utility=uu;IVB=iv;Cprob=cp;IVL=il$";
  for (const bool on_a_panel : {true, false}) {
    const std::string model = "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Halton;Pts=30";
    session.Run(model + (on_a_panel ? ";Pds=4;Par" : "") + keeps);
    const Vector b = session.Estimates();
    const Vector kept[] = {session.Variable("PP"), session.Variable("UU"), session.Variable("IV"),
                           session.Variable("CP"), session.Variable("IL")};
    const Matrix means = on_a_panel ? session.NamedMatrix("BETA_I") : Matrix();
    const size_t periods = on_a_panel ? kPeriods : 1;
    for (size_t i = 0; i < kIndividuals * kPeriods / periods; i += 9) {
      const size_t first = i * periods * kAlternatives;
      // The probabilities simulated and the mean of the sums of exponentials of each situation.
      std::vector<double> simulated(periods * kAlternatives), sums(periods);
      for (size_t r = 0; r < kDraws; ++r) {
        const auto index = HaltonIndex(i, kDraws, r);
        const double taste = b[0] + b[2] * HaltonNormal(index, 2);
        for (size_t t = 0; t < periods; ++t) {
          double sum = 0;
          for (size_t j = 0; j < kAlternatives; ++j) {
            const size_t row = first + t * kAlternatives + j;
            sum += std::exp(taste * panel.x1[row] + b[1] * panel.x2[row]);
          }
          sums[t] += sum / kDraws;
          for (size_t j = 0; j < kAlternatives; ++j) {
            const size_t row = first + t * kAlternatives + j;
            simulated[t * kAlternatives + j] +=
                std::exp(taste * panel.x1[row] + b[1] * panel.x2[row]) / sum / kDraws;
          }
        }
      }
      for (size_t t = 0; t < periods; ++t) {
        double sum = 0;
        for (size_t j = 0; j < kAlternatives; ++j) {
          const size_t row = first + t * kAlternatives + j;
          if (on_a_panel) sum += std::exp(means(i, 0) * panel.x1[row] + b[1] * panel.x2[row]);
        }
        for (size_t j = 0; j < kAlternatives; ++j) {
          const size_t row = first + t * kAlternatives + j;
          const double p = simulated[t * kAlternatives + j];
          if (on_a_panel) {
            const double u = means(i, 0) * panel.x1[row] + b[1] * panel.x2[row];
            EXPECT_NEAR(kept[0][row], std::exp(u) / sum, 1e-12) << row;
            EXPECT_NEAR(kept[1][row], u, 1e-12) << row;
            EXPECT_NEAR(kept[2][row], std::log(sum), 1e-12) << row;
          } else {
            EXPECT_NEAR(kept[0][row], p, 1e-12) << row;
            EXPECT_NEAR(kept[1][row], std::log(sums[t] * p), 1e-12) << row;
            EXPECT_NEAR(kept[2][row], std::log(sums[t]), 1e-12) << row;
          }
          EXPECT_NEAR(kept[3][row], p, 1e-12) << row;
          EXPECT_EQ(kept[4][row], 1) << row;
        }
      }
    }
    EXPECT_THAT(session.output(), Not(HasSubstr("not available")));
  }
}

// LOGL_OBS: on a panel each individual's ln L on the last row of its last situation, of single
// situations each one's on the row chosen, 0 on the other rows of the sample; the rows outside the
// sample keep their values.
TEST(MixedLogit, KeepsTheLogLikelihoodOfEachIndividual) {
  Session session;
  const Panel panel = SimulatePanel(session, 30);
  const size_t rows = panel.x1.size();
  const size_t first = kPeriods * kAlternatives;  // the rows of the first individual, left out
  for (const bool on_a_panel : {true, false}) {
    session.SetVariable("LOGL_OBS", Vector(rows, 7.0));
    session.Run("SAMPLE;" + std::to_string(first + 1) + "-" + std::to_string(rows) + "$");
    session.Run(std::string("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Halton;Pts=20") +
                (on_a_panel ? ";Pds=4$" : "$"));
    const double logl = session.Scalar("LOGL");
    session.Run("SAMPLE;All$");
    const Vector kept = session.Variable("LOGL_OBS");
    ASSERT_EQ(kept.size(), rows);
    double sum = 0;
    for (size_t r = 0; r < rows; ++r) {
      if (r < first) {
        EXPECT_EQ(kept[r], 7.0) << r;
        continue;
      }
      const bool holds = on_a_panel ? (r + 1) % first == 0 : panel.chosen[r] == 1;
      EXPECT_EQ(kept[r] != 0, holds) << on_a_panel << " " << r;
      sum += kept[r];
    }
    EXPECT_NEAR(sum, logl, 1e-9) << on_a_panel;
  }
}

// ;Describe and ;Crosstab, as of the other models, the tabulation of the probabilities simulated.
TEST(MixedLogit, DescribesItsAlternativesAndTabulatesItsChoices) {
  Session session;
  const Panel panel = SimulatePanel(session, 50);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;Describe;"
      "Crosstab;Cprob=cp$");
  const Vector b = session.Estimates();
  EXPECT_THAT(session.output(), HasSubstr(format::Text("('| ',A8,F11.4,2X,A8)", "X1", b[0], "X1")));
  EXPECT_THAT(session.output(), HasSubstr("Descriptive Statistics for Alternative C"));
  const Vector simulated = session.Variable("CP");
  Matrix expected(kAlternatives, kAlternatives);
  for (size_t s = 0; s < simulated.size() / kAlternatives; ++s) {
    size_t chosen = 0;
    while (panel.chosen[s * kAlternatives + chosen] == 0) ++chosen;
    for (size_t j = 0; j < kAlternatives; ++j) {
      expected(chosen, j) += simulated[s * kAlternatives + j];
    }
  }
  // The rows of the table of probabilities, after its name and a rule.
  const std::string& out = session.output();
  std::istringstream table(out.substr(out.find("XTab_Prb|")));
  std::string line;
  std::getline(table, line);
  std::getline(table, line);
  for (size_t k = 0; k < kAlternatives; ++k) {
    std::getline(table, line);
    std::istringstream cells(line.substr(line.find('|') + 1));
    for (size_t j = 0; j < kAlternatives; ++j) {
      double cell = 0;
      cells >> cell;
      EXPECT_EQ(cell, std::trunc(expected(k, j) + 0.5)) << k << " " << j;
    }
  }
}

// ;MLHS takes the table of stratified uniforms in random order that ;Shuffled takes, and says so.
TEST(MixedLogit, TakesModifiedLatinHypercubeDraws) {
  Session session;
  SimulatePanel(session, 60);
  const std::string model = "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Pts=25";
  session.Run("CALC;Ran(77)$");
  session.Run(model + ";Shuffled$");
  const Vector shuffled = session.Estimates();
  EXPECT_THAT(session.output(), HasSubstr("| Used shuffled uniform draws in simulations  |"));
  session.Run("CALC;Ran(77)$");
  session.Run(model + ";MLHS$");
  EXPECT_EQ(session.Estimates(), shuffled);
  EXPECT_THAT(session.output(), HasSubstr("| Used modified Latin hypercube sampling.     |"));
}

// ;Use: the model at the estimates of the last fit, which it must match, with what it keeps of
// each row there and its listing. A spread tied to its mean is taken back to its factor.
TEST(MixedLogit, SimulatesAtThePreviousEstimates) {
  Session session;
  SimulatePanel(session, 60);
  for (const std::string fcn : {"x1(N)", "x1(T,0.5)"}) {
    const std::string model =
        "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=" + fcn + ";Pds=4;Halton;Pts=20";
    session.Run(model + ";Prob=fitted;Utility=uf;Par;WTP=x1/x2$");
    const double fitted = session.Scalar("LOGL");
    const Matrix means = session.NamedMatrix("BETA_I");
    const Matrix ratios = session.NamedMatrix("WTP_I");
    ASSERT_EQ(means.rows(), 60);
    session.Run("MATRIX;Delete BETA_I,WTP_I$");
    session.Run(model + ";Use;Prob=again;Utility=ua;Par;WTP=x1/x2$");
    EXPECT_EQ(session.NamedMatrix("BETA_I"), means) << fcn;
    EXPECT_EQ(session.NamedMatrix("WTP_I"), ratios) << fcn;
    EXPECT_THAT(session.output(), HasSubstr("Saved Individual Estimates of WTP in matrix WTP_I"));
    EXPECT_THAT(session.output(), HasSubstr("| Model Simulation Using Previous Estimates   |"));
    EXPECT_THAT(session.output(), HasSubstr("| Random Parameters Multinom. Logit Model     |"));
    EXPECT_THAT(session.output(), HasSubstr("PREDICTED PROBABILITIES"));
    EXPECT_NEAR(session.Scalar("LOGL"), fitted, 1e-9) << fcn;
    const Vector kept = session.Variable("FITTED");
    const Vector again = session.Variable("AGAIN");
    ASSERT_EQ(kept.size(), again.size());
    for (size_t r = 0; r < kept.size(); r += 17) EXPECT_NEAR(again[r], kept[r], 1e-12) << r;
    EXPECT_EQ(session.Variable("UA"), session.Variable("UF"));
  }
  EXPECT_THAT(session.Errors("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N),x2(N);Pds=4;"
                             "Pts=5;Use$"),
              ElementsAre(1023));
}

// ;AR1 written out: the coefficient of X1 in situation t is b + s v(t), v(1) = w(1) /
// sqrt(1 - rho^2), v(t) = rho v(t - 1) + w(t), w(t) of a Halton sequence of its own for each
// situation, with the parameters (b, coefficient of X2, s, rho). In a situation that `ignored`
// marks, X1 counts for nothing and v(t) = 0.
double WanderingLogLikelihood(const Panel& panel, size_t individuals, size_t draws, const Vector& b,
                              const std::vector<bool>& ignored = {}) {
  constexpr std::int64_t kPrimes[] = {2, 3, 5, 7};
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const auto index = HaltonIndex(i, draws, r);
      double v = 0;
      double product = 1;
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t s = i * kPeriods + t;
        const bool ignoring = !ignored.empty() && ignored[s];
        const double w = HaltonNormal(index, kPrimes[t]);
        if (ignoring) {
          v = 0;
        } else {
          v = t == 0 ? w / std::sqrt(1 - b[3] * b[3]) : b[3] * v + w;
        }
        const double taste = ignoring ? 0.0 : b[0] + b[2] * v;
        product *= ChosenProbability(
            panel, s, [&](size_t j) { return taste * panel.x1[j] + b[1] * panel.x2[j]; });
      }
      mean += product / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

// ;AR1, against the likelihood written out. ;Use takes the model back.
TEST(MixedLogit, AutocorrelatedRandomParameters) {
  Session session;
  constexpr size_t kIndividuals = 80;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);AR1;Pds=4;Halton;Pts=20";
  session.Run(model + "$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4);
  EXPECT_THAT(session.output(),
              HasSubstr("|Autocorrelation parameters for AR(1) model\nar[X1]  |"));
  const double total = WanderingLogLikelihood(panel, kIndividuals, kDraws, b);
  EXPECT_NEAR(session.Scalar("LOGL"), total, 1e-9 * std::abs(total));
  session.Run(model + ";Use$");
  EXPECT_NEAR(session.Scalar("LOGL"), total, 1e-9 * std::abs(total));
  // ;AR1=value holds rho there.
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);AR1=0.5;Pds=4;Halton;Pts=20$");
  EXPECT_EQ(session.Estimates()[3], 0.5);
  // Without a panel ;AR1, and without error components ;Hfe, have nothing to act on: the model is
  // the mixed logit without them, and says so.
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Halton;Pts=10$");
  const Vector plain = session.Estimates();
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);AR1;Halton;Pts=10$");
  EXPECT_EQ(session.Estimates(), plain);
  EXPECT_THAT(session.output(),
              HasSubstr("Warning 1161: ;AR1 without a panel is not applied to this model."));
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Hfe=age;Halton;Pts=10$");
  EXPECT_EQ(session.Estimates(), plain);
  EXPECT_THAT(session.output(),
              HasSubstr("Warning 1140: ;Hfe without ;ECM is not available in this version."));
  // Nonlinear utilities have no autocorrelated parameters.
  const std::string written =
      "NLRPLOGIT;Lhs=chosen;Choices=A,B,C;Labels=2_b;Start=0.8,-0.4;Fn1=u=b1*x1+b2*x2;"
      "Model:U(A,B,C)=u;Fcn=b1(N);Pds=4;Halton;Pts=10";
  session.Run(written + "$");
  const Vector nonlinear = session.Estimates();
  EXPECT_THAT(session.Errors(written + ";AR1$"), IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;AR1 is not applied to this model."));
  EXPECT_EQ(session.Estimates(), nonlinear);
  // Shifted spreads set ;AR1 aside, and so does a panel of one situation for each individual, where
  // rho cannot be told from the spread.
  const std::string one = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Halton;Pts=10";
  for (const std::string_view form : {";Pds=4;Hfr=age", ";Pds=1"}) {
    session.Run("RPLOGIT" + one + std::string(form) + "$");
    const Vector without = session.Estimates();
    EXPECT_THAT(session.Errors("RPLOGIT" + one + std::string(form) + ";AR1$"), IsEmpty());
    EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;AR1 is not applied to this model."));
    EXPECT_EQ(session.Estimates(), without) << form;
  }
}

// The coefficient of X1 stays the same over an individual's situations and that of X2 is the same
// for everyone: each rho goes to a bound of |rho| < 1, where the spread of the innovations
// vanishes, and the box says so.
TEST(MixedLogit, SaysWhichAutocorrelationEndedAtItsBound) {
  Session session;
  SimulatePanel(session, 80);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N),x2(N);AR1;Pds=4;Halton;Pts=20$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 6);
  EXPECT_GT(std::abs(b[4]), 0.999);
  EXPECT_GT(std::abs(b[5]), 0.999);
  EXPECT_THAT(session.output(), HasSubstr("| NOTE:ar[X1] is at its bound, 1.  "));
  EXPECT_THAT(session.output(), HasSubstr("| NOTE:ar[X2] is at its bound, -1. "));
  // Away from its bound a rho is no note.
  session.Run("RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);AR1=0.5;Pds=4;Halton;Pts=20$");
  EXPECT_THAT(session.output(), Not(HasSubstr("at its bound")));
}

// ;AR1 where an individual ignored the attribute of the random coefficient (-888) in a situation:
// the coefficient's wandering part is 0 there, and starts again after it, v(t + 1) = w(t + 1).
TEST(MixedLogit, AutocorrelatedParametersStartAgainAfterAnIgnoredAttribute) {
  Session session;
  constexpr size_t kIndividuals = 40;
  constexpr size_t kDraws = 10;
  const Panel panel = SimulatePanel(session, kIndividuals);
  std::vector<bool> ignored(kIndividuals * kPeriods);
  for (size_t i = 0; i < kIndividuals; i += 3) ignored[i * kPeriods + 1] = true;
  for (size_t i = 1; i < kIndividuals; i += 5) ignored[i * kPeriods] = true;
  Vector x1 = panel.x1;
  for (size_t s = 0; s < ignored.size(); ++s) {
    if (!ignored[s]) continue;
    for (size_t j = s * kAlternatives; j < (s + 1) * kAlternatives; ++j) x1[j] = -888;
  }
  session.SetVariable("X1", x1);
  const Vector b{0.9, -0.4, 0.6, 0.5};
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);AR1;Pds=4;Halton;Pts=10;"
      "Start=0.9,-0.4,0.6,0.5;Maxit=0$");
  const double total = WanderingLogLikelihood(panel, kIndividuals, kDraws, b, ignored);
  EXPECT_NEAR(session.Scalar("LOGL"), total, 1e-9 * std::abs(total));
}

// ;AR1 takes a Halton sequence for each random term of each situation of an individual: beyond 25
// the draws are pseudo-random, and the table says so.
TEST(MixedLogit, AutocorrelatedParametersBeyondTheHaltonSequencesArePseudoRandom) {
  Session session;
  SimulatePanel(session, 40);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S),x2(S);AR1;Pds=8;Halton;Pts=5;"
      "Maxit=0$");
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("Halton method is limited to 25 random parameters."));
  EXPECT_THAT(shown, HasSubstr("| Pseudo random draws (Mersenne twister).     |"));
  EXPECT_THAT(shown, Not(HasSubstr("Used Halton sequences")));
}

// ;LCM makes RPLOGIT and GMXLOGIT the latent class logit, which has no random parameters: what
// would make them is set aside, and says so.
TEST(MixedLogit, LatentClassesSetAsideTheRandomParameters) {
  Session session;
  SimulatePanel(session, 60);
  const std::string classes = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;LCM;Pts=2;Pds=4";
  session.Run("TARNEX" + classes + "$");
  const Vector plain = session.Estimates();
  for (const std::string_view verb : {"RPLOGIT", "GMXLOGIT"}) {
    EXPECT_THAT(session.Errors(std::string(verb) + classes + ";Fcn=x1(N),x2(N);Cor;RPL=age$"),
                IsEmpty());
    EXPECT_EQ(session.Estimates(), plain) << verb;
    for (const std::string_view option : {";Fcn", ";Cor", ";RPL"}) {
      EXPECT_THAT(session.output(), HasSubstr("Warning 1161: " + std::string(option) +
                                              " is not applied to this model."))
          << verb;
    }
  }
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;GMX is not applied to this model."));
}

// ;AR1 with ;Cor, a skew normal law and an error component: in situation t the coefficient of X1 is
// b1 + a1(t) + lambda |q(t)| and that of X2 is b2 + a2(t), a(t) the filtered e(t) = L w(t), with L
// lower triangular of diagonal (s1, s2); the effect in A and B is the individual's, drawn once. The
// draws of situation t are the Halton dimensions 3t (w1), 3t + 1 (w2) and 3t + 2 (q), the effect's
// the 13th.
double AutocorrelatedLogLikelihood(const Panel& panel, size_t individuals, size_t draws,
                                   const Vector& b) {
  constexpr std::int64_t kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
  const double c1 = 1 / std::sqrt(1 - b[5] * b[5]);
  const double c2 = 1 / std::sqrt(1 - b[6] * b[6]);
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const auto index = HaltonIndex(i, draws, r);
      const auto normal = [&](size_t d) { return HaltonNormal(index, kPrimes[d]); };
      const double effect = b[7] * normal(3 * kPeriods);
      double a1 = 0;
      double a2 = 0;
      double product = 1;
      for (size_t t = 0; t < kPeriods; ++t) {
        const double w1 = normal(3 * t);
        const double w2 = normal(3 * t + 1);
        const double e1 = b[2] * w1;
        const double e2 = b[4] * w1 + b[3] * w2;
        a1 = t == 0 ? c1 * e1 : b[5] * a1 + e1;
        a2 = t == 0 ? c2 * e2 : b[6] * a2 + e2;
        const double x1 = b[0] + a1 + b[8] * std::abs(normal(3 * t + 2));
        const double x2 = b[1] + a2;
        product *= ChosenProbability(panel, i * kPeriods + t, [&](size_t j) {
          return x1 * panel.x1[j] + x2 * panel.x2[j] + (j % kAlternatives < 2 ? effect : 0.0);
        });
      }
      mean += product / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

TEST(MixedLogit, AutocorrelatedParametersWithCorrelationSkewAndErrorComponents) {
  Session session;
  constexpr size_t kIndividuals = 60;
  constexpr size_t kDraws = 10;
  const Panel panel = SimulatePanel(session, kIndividuals);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(S),x2(N);Cor;AR1;ECM=(A,B);Pds=4;"
      "Halton;Pts=10";
  // At given values, the likelihood written out.
  const Vector start{0.9, -0.4, 0.5, 0.3, 0.2, 0.4, -0.2, 0.6, 0.3};
  session.Run(model + ";Start=0.9,-0.4,0.5,0.3,0.2,0.4,-0.2,0.6,0.3;Maxit=0$");
  const double at_start = AutocorrelatedLogLikelihood(panel, kIndividuals, kDraws, start);
  EXPECT_NEAR(session.Scalar("LOGL"), at_start, 1e-9 * std::abs(at_start));
  // The fit climbs it to where no move of a parameter does better.
  session.Run(model + ";Start=0.9,-0.4,0.5,0.3,0.2,0.4,-0.2,0.6,0.3$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 9);
  const double logl = session.Scalar("LOGL");
  EXPECT_NEAR(logl, AutocorrelatedLogLikelihood(panel, kIndividuals, kDraws, b),
              1e-9 * std::abs(logl));
  EXPECT_GT(logl, at_start);
  for (size_t k = 0; k < b.size(); ++k) {
    for (const double step : {-1e-3, 1e-3}) {
      Vector moved = b;
      moved[k] += step;
      if (k == 5 || k == 6) moved[k] = std::clamp(moved[k], -0.9999, 0.9999);
      EXPECT_LE(AutocorrelatedLogLikelihood(panel, kIndividuals, kDraws, moved), logl + 1e-9) << k;
    }
  }
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("|Below diagonal values in L matrix. V = L*Lt\nX2:X1   |"));
  EXPECT_THAT(shown, HasSubstr("|Autocorrelation parameters for AR(1) model\nar[X1]  |"));
}

}  // namespace
}  // namespace rorode
