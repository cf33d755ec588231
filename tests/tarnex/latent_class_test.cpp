#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "support/session.h"

namespace rorode {
namespace {

using ::testing::Contains;
using ::testing::DoubleNear;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr size_t kAlternatives = 3;
constexpr size_t kSituations = 4;  // of each individual

// Individuals of two classes, the first more likely where Z is 0, each choosing in four situations
// among three alternatives: class 1 minds the price more, class 2 the time.
struct Panel {
  std::vector<double> price, hours, z, chosen;
  size_t individuals = 0;
};

Panel SimulatePanel(Session& session, size_t individuals, unsigned seed = 11) {
  std::mt19937 bits(seed);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  Panel panel{.individuals = individuals};
  for (size_t i = 0; i < individuals; ++i) {
    const double z = uniform(bits) < 0.4 ? 1 : 0;
    const bool first = uniform(bits) < 1 / (1 + std::exp(-(0.4 - z)));
    const double b_price = first ? -1.5 : -0.2;
    const double b_hours = first ? -0.3 : -1.8;
    for (size_t t = 0; t < kSituations; ++t) {
      size_t best = 0;
      double largest = -HUGE_VAL;
      for (size_t j = 0; j < kAlternatives; ++j) {
        panel.price.push_back(1 + 4 * uniform(bits));
        panel.hours.push_back(0.5 + 2.5 * uniform(bits));
        panel.z.push_back(z);
        const double u = b_price * panel.price.back() + b_hours * panel.hours.back() -
                         std::log(-std::log(uniform(bits)));
        if (u > largest) largest = u, best = j;
      }
      for (size_t j = 0; j < kAlternatives; ++j) panel.chosen.push_back(j == best);
    }
  }
  session.SetVariable("PRICE", panel.price);
  session.SetVariable("HOURS", panel.hours);
  session.SetVariable("Z", panel.z);
  session.SetVariable("CHOSEN", panel.chosen);
  return panel;
}

// The textbook mixture: sum over individuals of ln sum over classes of pi(c | z) prod over its
// situations of the logit probability of the choice, at b = (b of class 1, b of class 2, theta).
double MixtureLogLikelihood(const Panel& panel, const std::vector<double>& b) {
  double total = 0;
  const size_t per = kSituations * kAlternatives;
  for (size_t i = 0; i < panel.individuals; ++i) {
    const double z = panel.z[i * per];
    const double pi = 1 / (1 + std::exp(-(b[4] + b[5] * z)));
    double likelihood[2] = {1, 1};
    for (size_t c = 0; c < 2; ++c) {
      for (size_t t = 0; t < kSituations; ++t) {
        double sum = 0;
        double chosen = 0;
        for (size_t j = 0; j < kAlternatives; ++j) {
          const size_t r = i * per + t * kAlternatives + j;
          const double e = std::exp(b[2 * c] * panel.price[r] + b[2 * c + 1] * panel.hours[r]);
          sum += e;
          if (panel.chosen[r] == 1) chosen = e;
        }
        likelihood[c] *= chosen / sum;
      }
    }
    total += std::log(pi * likelihood[0] + (1 - pi) * likelihood[1]);
  }
  return total;
}

const std::string kModel = ";Lhs=chosen;Choices=A,B,C;Rhs=price,hours;Pds=4";

TEST(LatentClassLogit, IsTheMixtureOfTheClassesLogitsInTheirMembershipModel) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, -0.3, -1.5, 0.3, -0.8};
  session.Run("LCLOGIT" + kModel + ";LCM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8$");
  EXPECT_NEAR(session.Scalar("LOGL"), MixtureLogLikelihood(panel, b), 1e-9);
  // The membership variable takes the place of ;DCEVM too.
  session.Run("TARNEX;DCEVM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8" + kModel + "$");
  EXPECT_NEAR(session.Scalar("LOGL"), MixtureLogLikelihood(panel, b), 1e-9);
}

// Classes tied by ;Fix=n are one class; with n = C - 1 they are also equally likely, and the model
// is the multinomial logit, in its regret form too.
TEST(LatentClassLogit, OfClassesTiedByFixIsTheLogit) {
  Session session;
  SimulatePanel(session, 80);
  const struct {
    std::string classes, logit;
  } cases[] = {{"LCLOGIT", "CLOGIT"}, {"LCRRLOGIT", "RRLOGIT"}};
  for (const auto& c : cases) {
    session.Run(c.logit + ";Lhs=chosen;Choices=A,B,C;Rhs=price,hours$");
    const double logit = session.Scalar("LOGL");
    const Vector b = session.Estimates();
    session.Run(c.classes + kModel + ";Pts=3;Fix=2$");
    EXPECT_NEAR(session.Scalar("LOGL"), logit, 1e-6) << c.classes;
    EXPECT_NEAR(session.Estimates()[4], b[0], 1e-4) << c.classes;
  }
}

// No two classes start alike: from one point the likelihood is flat in their difference, and the
// search stayed with two of three classes equal, its covariance singular.
TEST(LatentClassLogit, OfThreeClassesStartsEachApartAndFitsAtLeastAsWellAsTwo) {
  Session session;
  SimulatePanel(session, 300);
  session.Run("LCLOGIT" + kModel + ";Pts=2$");
  const double two = session.Scalar("LOGL");
  session.Run("LCLOGIT" + kModel + ";Pts=3$");
  EXPECT_GE(session.Scalar("LOGL"), two - 1e-6);
  const Vector b = session.Estimates();
  ASSERT_GE(b.size(), 6);
  EXPECT_GT(std::abs(b[2] - b[4]) + std::abs(b[3] - b[5]), 1e-3);
}

TEST(LatentClassLogit, FitsAndKeepsTheClassesAndEachIndividualsPosterior) {
  Session session;
  const Panel panel = SimulatePanel(session, 150);
  session.Run("CREATE;p1=0;p2=0;best=0;bprice=0$");
  // From near the simulated classes: the multinomial logit's start finds a lesser maximum here.
  const std::string start = ";Start=-1,-0.5,-0.5,-1,0,0";
  session.Run("LCLOGIT" + kModel + ";LCM=z;Pts=2;Classp=p1,p2,best;Par=bprice(price)" + start +
              "$");
  const std::string& output = session.output();
  EXPECT_THAT(output, HasSubstr("Latent Class Logit Model"));
  EXPECT_THAT(output, HasSubstr("Number of latent classes =            2"));
  EXPECT_THAT(output, HasSubstr("LCM model with panel has     150 groups"));
  EXPECT_THAT(output, HasSubstr("Random utility parameters in latent class -->>  2"));
  EXPECT_THAT(output, HasSubstr("This is THETA(01) in class probability model."));
  EXPECT_THAT(output, HasSubstr("PRICE|2"));
  EXPECT_THAT(output, HasSubstr("Z_1"));
  EXPECT_EQ(session.Scalar("N_CLASS"), 2);
  EXPECT_EQ(session.Scalar("LC_KREG"), 2);
  EXPECT_EQ(session.Scalar("KREG"), 8);
  const Matrix classes = session.NamedMatrix("B_LC");
  const Vector b = session.Estimates();
  ASSERT_EQ(classes.rows(), 2);
  EXPECT_EQ(classes(1, 0), b[2]);
  // The classes found are those simulated, in either order.
  const double cheap = std::min(b[0], b[2]);
  EXPECT_NEAR(cheap, -1.5, 0.4);
  EXPECT_NEAR(std::max(b[0], b[2]), -0.2, 0.3);

  const Vector p1 = session.Variable("P1");
  const Vector p2 = session.Variable("P2");
  const Vector best = session.Variable("BEST");
  const Vector price = session.Variable("BPRICE");
  for (size_t r = 0; r < p1.size(); ++r) {
    EXPECT_NEAR(p1[r] + p2[r], 1, 1e-12);
    EXPECT_EQ(best[r], p1[r] >= p2[r] ? 1 : 2);
    // The posterior mean of the price coefficient.
    EXPECT_NEAR(price[r], p1[r] * b[0] + p2[r] * b[2], 1e-9);
    // Constant within an individual.
    EXPECT_EQ(p1[r], p1[r - r % (kSituations * kAlternatives)]);
  }
  // Without ;Classp the posteriors are the rows of CLASSP_I, with the coefficients in BETA_I.
  session.Run("LCLOGIT" + kModel + ";LCM=z;Pts=2;Par;Prob=pj" + start + "$");
  const Matrix posterior = session.NamedMatrix("CLASSP_I");
  const Matrix coefficients = session.NamedMatrix("BETA_I");
  ASSERT_EQ(posterior.rows(), panel.individuals);
  ASSERT_EQ(coefficients.columns(), 2);
  EXPECT_NEAR(posterior(7, 0), p1[7 * kSituations * kAlternatives], 1e-6);
  EXPECT_NEAR(coefficients(7, 0), price[7 * kSituations * kAlternatives], 1e-6);
  const Vector pj = session.Variable("PJ");
  EXPECT_NEAR(pj[0] + pj[1] + pj[2], 1, 1e-12);
}

TEST(LatentClassLogit, LabelsEachClassAndTiesOrFixesAsAsked) {
  Session session;
  SimulatePanel(session, 60);
  session.Run("LCLOGIT" + kModel + ";Pts=3;Fix=hours;Maxit=0;Start=-1,-0.5,-0.3,-0.1,0.2,0.1$");
  const std::string& output = session.output();
  EXPECT_THAT(output, HasSubstr("HOURS|3"));
  EXPECT_THAT(output, HasSubstr("ONE_3"));
  // Three prices, one time and two constants.
  EXPECT_THAT(output, HasSubstr("K =   6"));
  const Vector b = session.Estimates();
  EXPECT_EQ(b[1], b[3]);
  EXPECT_EQ(b[3], b[5]);

  // The classes of attendance: the fourth attends to neither attribute.
  session.Run("LCLOGIT" + kModel + ";Pts=102;Maxit=0$");
  EXPECT_THAT(session.output(), HasSubstr("Endog. Attrib. Choice LC Model"));
  EXPECT_THAT(session.output(), HasSubstr("Number of latent classes =            4"));
  const Vector attended = session.Estimates();
  ASSERT_EQ(attended.size(), 12);
  EXPECT_EQ(attended[2], attended[0]);
  EXPECT_EQ(attended[3], 0);
  EXPECT_EQ(attended[4], 0);
  EXPECT_EQ(attended[5], attended[1]);
  EXPECT_EQ(attended[6], 0);
  EXPECT_EQ(attended[7], 0);
}

// The scales of the classes multiply their coefficients: at a scale of 1 the model is the latent
// class logit, and with the coefficients tied their ratio is the ratio of the scales.
TEST(ScaledLatentClassLogit, ScalesTheCoefficientsOfEachClass) {
  Session session;
  SimulatePanel(session, 60);
  const std::string start = ";Start=-1.2,-0.4,-0.3,-1.5,0.3";
  session.Run("LCLOGIT" + kModel + ";Pts=2;Maxit=0" + start + "$");
  const double unscaled = session.Scalar("LOGL");
  session.Run("SLCLOGIT" + kModel + ";Pts=2;Maxit=0" + start + ",0$");
  EXPECT_NEAR(session.Scalar("LOGL"), unscaled, 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("Scaled Latent Class MNL Model"));
  EXPECT_THAT(session.output(), HasSubstr("Cls1_Scl"));
  // Tied, and equally likely.
  session.Run("SLCLOGIT" + kModel + ";Pts=2;Fix=1;Maxit=0;Start=-1.2,-0.4,0.5$");
  const double scaled = session.Scalar("LOGL");
  char values[100];
  std::snprintf(values, sizeof values, "%.17g,%.17g", -1.2 * std::exp(0.5), -0.4 * std::exp(0.5));
  session.Run("LCLOGIT" + kModel + ";Pts=2;Maxit=0;Start=" + values + ",-1.2,-0.4,0$");
  EXPECT_NEAR(scaled, session.Scalar("LOGL"), 1e-9);
}

// Of each situation, the classes' probabilities weighted by P(c | the choice of the situation), at
// b as in MixtureLogLikelihood; `own` receives the elasticity of P(A) in the price of A, with the
// posterior held.
Vector SituationMixture(const Panel& panel, const std::vector<double>& b, Vector* own = nullptr) {
  const size_t rows = panel.price.size();
  Vector mixture(rows);
  if (own) own->assign(rows, 0.0);
  for (size_t s = 0; s < rows / kAlternatives; ++s) {
    const size_t first = s * kAlternatives;
    const double z = panel.z[first];
    const double pi[2] = {1 / (1 + std::exp(-(b[4] + b[5] * z))),
                          1 / (1 + std::exp(b[4] + b[5] * z))};
    double p[2][kAlternatives];
    double weight[2];
    for (size_t c = 0; c < 2; ++c) {
      double sum = 0;
      for (size_t j = 0; j < kAlternatives; ++j) {
        const size_t r = first + j;
        p[c][j] = std::exp(b[2 * c] * panel.price[r] + b[2 * c + 1] * panel.hours[r]);
        sum += p[c][j];
      }
      weight[c] = pi[c];
      for (size_t j = 0; j < kAlternatives; ++j) {
        p[c][j] /= sum;
        if (panel.chosen[first + j] == 1) weight[c] *= p[c][j];
      }
    }
    const double total = weight[0] + weight[1];
    double slope = 0;
    for (size_t c = 0; c < 2; ++c) {
      const double tau = weight[c] / total;
      for (size_t j = 0; j < kAlternatives; ++j) mixture[first + j] += tau * p[c][j];
      slope += tau * b[2 * c] * p[c][0] * (1 - p[c][0]);
    }
    if (own) (*own)[first] = slope * panel.price[first] / mixture[first];
  }
  return mixture;
}

// After the fit the steps take each situation's probabilities from the classes, weighted by what
// its choice tells of the class.
TEST(LatentClassLogit, SimulatesListsAndTakesTheEffectsOfTheClassesWeightedByThePosterior) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, -0.3, -1.5, 0.3, -0.8};
  const std::string at = ";LCM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8";
  session.Run("LCLOGIT" + kModel + at + ";List;Effects:price(A)=own;Simulation$");
  const std::string& output = session.output();
  EXPECT_THAT(output, HasSubstr("|Model: Latent Class Multinomial Logit Model           |"));
  EXPECT_THAT(output, HasSubstr("PREDICTED PROBABILITIES"));
  Vector own;
  const Vector mixture = SituationMixture(panel, b, &own);
  double share = 0;
  const size_t situations = mixture.size() / kAlternatives;
  for (size_t r = 0; r < mixture.size(); r += kAlternatives) share += mixture[r];
  share *= 100.0 / static_cast<double>(situations);
  char row[100];
  std::snprintf(row, sizeof row, "|A         |%7.3f", share);
  EXPECT_THAT(output, HasSubstr(row));
  std::snprintf(row, sizeof row, "%6.4f", mixture[0]);
  EXPECT_THAT(output, HasSubstr(std::string("    1  ") + row));
  const Vector kept = session.Variable("OWN");
  for (size_t r = 0; r < kept.size(); r += kAlternatives) {
    EXPECT_NEAR(kept[r], own[r], 1e-6 * std::abs(own[r]));
  }
  // At the estimates of the last model, ;Use, the same, with no fit.
  const double logl = session.Scalar("LOGL");
  session.Run("LCLOGIT" + kModel + ";LCM=z;Pts=2;Use;Effects:price(A)=own$");
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-9);
  EXPECT_THAT(session.output(), Not(HasSubstr("Iterative procedure")));
  const Vector again = session.Variable("OWN");
  for (size_t r = 0; r < kept.size(); r += kAlternatives) EXPECT_NEAR(again[r], kept[r], 1e-9);
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Pts=3;Use$"), Contains(1023));
  // The descriptive tables, and the regret and scaled forms.
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + at + ";Describe;Crosstab$"), IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("XTab_Prb"));
  EXPECT_THAT(session.Errors("LCRRLOGIT" + kModel + at + ";Simulation;Scenario:price(A)=[*]1.1$"),
              IsEmpty());
  EXPECT_THAT(session.Errors("SLCLOGIT" + kModel +
                             ";Pts=2;Maxit=0;Effects:hours[B];Start=-1,-0.5,-0.3,-1,0.2,0.1$"),
              IsEmpty());
}

// A scenario weighs the classes of each situation by what its choice tells of them at the changed
// attributes; the base shares are those of the data as observed.
TEST(LatentClassLogit, TakesThePosteriorOfAScenarioAtItsChangedAttributes) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, -0.3, -1.5, 0.3, -0.8};
  session.Run("LCLOGIT" + kModel +
              ";LCM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8;Simulation;"
              "Scenario:price(A)=[*]1.5$");
  Panel changed = panel;
  for (size_t r = 0; r < changed.price.size(); r += kAlternatives) changed.price[r] *= 1.5;
  const auto share_of_a = [](const Vector& mixture) {
    double share = 0;
    for (size_t r = 0; r < mixture.size(); r += kAlternatives) share += mixture[r];
    return share * 100.0 / static_cast<double>(mixture.size() / kAlternatives);
  };
  const double situations = static_cast<double>(panel.price.size() / kAlternatives);
  const auto shown = [&](const Panel& of_scenario) {
    const double base = share_of_a(SituationMixture(panel, b));
    const double scenario = share_of_a(SituationMixture(of_scenario, b));
    char row[100];
    std::snprintf(row, sizeof row, "|A         |%7.3f%6d |%7.3f%6d |", base,
                  static_cast<int>(base * situations / 100 + 0.5), scenario,
                  static_cast<int>(scenario * situations / 100 + 0.5));
    EXPECT_THAT(session.output(), HasSubstr(row));
  };
  shown(changed);
  // A scenario on a characteristic of the class probabilities takes the priors at its values.
  session.Run("LCLOGIT" + kModel +
              ";LCM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8;Simulation;"
              "Scenario:z=[+]1$");
  changed = panel;
  for (double& z : changed.z) z += 1;
  shown(changed);
}

// Under a scenario ;Prob keeps the fit's probabilities, and ;Cprob, which after the fit holds the
// fit's, the scenario's.
TEST(LatentClassLogit, KeepsTheFitsProbabilitiesAndTheScenarios) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, -0.3, -1.5, 0.3, -0.8};
  const std::string at = ";LCM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8";
  session.Run("LCLOGIT" + kModel + at + ";Prob=fitted;Cprob=also$");
  EXPECT_EQ(session.Variable("ALSO"), session.Variable("FITTED"));
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + at +
                             ";Prob=kept;Cprob=best;Simulation;Scenario:price(A)=[*]3$"),
              IsEmpty());
  const Vector fitted = session.Variable("FITTED");
  const Vector kept = session.Variable("KEPT");
  const Vector best = session.Variable("BEST");
  Panel changed = panel;
  for (size_t r = 0; r < changed.price.size(); r += kAlternatives) changed.price[r] *= 3;
  const Vector scenario = SituationMixture(changed, b);
  for (size_t r = 0; r < kept.size(); ++r) {
    EXPECT_EQ(kept[r], fitted[r]);
    EXPECT_NEAR(best[r], scenario[r], 1e-9);
  }
}

// A ;Simulation list takes each class's model among the listed alternatives; a choice outside
// them leaves the class at its prior. Of classes that minimise regret, the regrets are against the
// listed alternatives alone.
TEST(LatentClassLogit, SimulatesAmongFewerAlternativesClassByClass) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, -0.3, -1.5, 0.3, -0.8};
  const size_t situations = panel.price.size() / kAlternatives;
  // The share of A among A and B, of each class's probability of A given its coefficients.
  const auto share_of_a = [&](const std::function<double(size_t, size_t)>& p_of_a) {
    double share = 0;
    for (size_t s = 0; s < situations; ++s) {
      const size_t first = s * kAlternatives;
      const double z = panel.z[first];
      const double pi[2] = {1 / (1 + std::exp(-(b[4] + b[5] * z))),
                            1 / (1 + std::exp(b[4] + b[5] * z))};
      double p_a[2];
      double weight[2];
      for (size_t c = 0; c < 2; ++c) {
        p_a[c] = p_of_a(first, c);
        weight[c] = pi[c];
        if (panel.chosen[first] == 1) weight[c] *= p_a[c];
        if (panel.chosen[first + 1] == 1) weight[c] *= 1 - p_a[c];
      }
      share += (weight[0] * p_a[0] + weight[1] * p_a[1]) / (weight[0] + weight[1]);
    }
    return share * 100.0 / static_cast<double>(situations);
  };
  const auto shown = [&](double share) {
    char row[100];
    std::snprintf(row, sizeof row, "|A         |%7.3f", share);
    EXPECT_THAT(session.output(), HasSubstr(row));
    EXPECT_THAT(session.output(), HasSubstr("|Total     |100.000   240 |"));
  };
  const std::string fixed =
      ";LCM=z;Pts=2;Maxit=0;Start=-1.2,-0.4,-0.3,-1.5,0.3,-0.8;Simulation=A,B$";
  session.Run("LCLOGIT" + kModel + fixed);
  shown(share_of_a([&](size_t first, size_t c) {
    double e[2];
    for (size_t j = 0; j < 2; ++j) {
      e[j] = std::exp(b[2 * c] * panel.price[first + j] + b[2 * c + 1] * panel.hours[first + j]);
    }
    return e[0] / (e[0] + e[1]);
  }));
  session.Run("LCRRLOGIT" + kModel + fixed);
  shown(share_of_a([&](size_t first, size_t c) {
    const auto regret = [&](size_t of, size_t against) {
      return std::log1p(std::exp(b[2 * c] * (panel.price[against] - panel.price[of]))) +
             std::log1p(std::exp(b[2 * c + 1] * (panel.hours[against] - panel.hours[of])));
    };
    return 1 / (1 + std::exp(regret(first, first + 1) - regret(first + 1, first)));
  }));
}

// The regret form's probabilities of the situation of rows first.. at the coefficients b of price
// and hours: exp(-R(i)) / sum, R(i) = sum over j and attributes of ln(1 + exp(b (x(j) - x(i)))).
std::vector<double> RegretProbabilities(const Panel& panel, size_t first, double b_price,
                                        double b_hours) {
  std::vector<double> p(kAlternatives);
  double sum = 0;
  for (size_t i = 0; i < kAlternatives; ++i) {
    double regret = 0;
    for (size_t j = 0; j < kAlternatives; ++j) {
      if (j == i) continue;
      regret += std::log1p(std::exp(b_price * (panel.price[first + j] - panel.price[first + i])));
      regret += std::log1p(std::exp(b_hours * (panel.hours[first + j] - panel.hours[first + i])));
    }
    p[i] = std::exp(-regret);
    sum += p[i];
  }
  for (double& value : p) value /= sum;
  return p;
}

// Of classes that minimise regret, ;Prob keeps the regret form's probabilities at the individual's
// posterior coefficients.
TEST(LatentClassLogit, KeepsTheRegretFormsProbabilitiesAtThePosteriorCoefficients) {
  Session session;
  const Panel panel = SimulatePanel(session, 40);
  session.Run("LCRRLOGIT" + kModel + ";Pts=2;Maxit=0;Prob=pj;Start=-1.2,-0.4,-0.3,-1.5,0.3$");
  const double pi = 1 / (1 + std::exp(-0.3));
  const double b[2][2] = {{-1.2, -0.4}, {-0.3, -1.5}};
  const Vector kept = session.Variable("PJ");
  const size_t per = kSituations * kAlternatives;
  for (size_t i = 0; i < panel.individuals; ++i) {
    double likelihood[2] = {pi, 1 - pi};
    for (size_t c = 0; c < 2; ++c) {
      for (size_t t = 0; t < kSituations; ++t) {
        const size_t first = i * per + t * kAlternatives;
        const std::vector<double> p = RegretProbabilities(panel, first, b[c][0], b[c][1]);
        for (size_t j = 0; j < kAlternatives; ++j) {
          if (panel.chosen[first + j] == 1) likelihood[c] *= p[j];
        }
      }
    }
    const double tau = likelihood[0] / (likelihood[0] + likelihood[1]);
    const double price = tau * b[0][0] + (1 - tau) * b[1][0];
    const double hours = tau * b[0][1] + (1 - tau) * b[1][1];
    for (size_t t = 0; t < kSituations; ++t) {
      const size_t first = i * per + t * kAlternatives;
      const std::vector<double> p = RegretProbabilities(panel, first, price, hours);
      for (size_t j = 0; j < kAlternatives; ++j) EXPECT_NEAR(kept[first + j], p[j], 1e-9);
    }
  }
}

// Of a tree S(A,B), F(C), each class's choices follow the nested logit with its own coefficients
// and inclusive value parameters: b = (price, hours, tau S, tau F) of each class, then theta. The
// utilities of the classes that `regret` marks are minus the regrets.
// The probabilities of the three alternatives of the situation whose first row is `first` in a
// class of a tree S(A,B),F(C) of coefficients `own` = (price, hours, tau S, tau F), of utilities or
// negative regrets, with the covariate Z of the scales of coefficient `of_z`, moved by `shift` in
// the scale of S and in that of F.
std::array<double, kAlternatives> NestedClassProbabilities(const Panel& panel, const double* own,
                                                           bool regret, double of_z, size_t first,
                                                           std::array<double, 2> shift = {0, 0}) {
  double v[kAlternatives];
  for (size_t j = 0; j < kAlternatives; ++j) {
    v[j] = own[0] * panel.price[first + j] + own[1] * panel.hours[first + j];
    if (!regret) continue;
    v[j] = 0;
    for (size_t i = 0; i < kAlternatives; ++i) {
      if (i == j) continue;
      v[j] -= std::log1p(std::exp(own[0] * (panel.price[first + i] - panel.price[first + j])));
      v[j] -= std::log1p(std::exp(own[1] * (panel.hours[first + i] - panel.hours[first + j])));
    }
  }
  const double slow = std::log(std::exp(v[0]) + std::exp(v[1]));
  const double fast = v[2];
  // The covariate of the scales multiplies each by exp(its coefficient z).
  const double of_slow = std::exp(of_z * (panel.z[first] + shift[0]));
  const double of_fast = std::exp(of_z * (panel.z[first] + shift[1]));
  const double p_slow = 1 / (1 + std::exp(of_fast * own[3] * fast - of_slow * own[2] * slow));
  return {p_slow * std::exp(v[0] - slow), p_slow * std::exp(v[1] - slow), 1 - p_slow};
}

double NestedMixtureLogLikelihood(const Panel& panel, const std::vector<double>& b,
                                  std::array<bool, 2> regret = {false, false},
                                  std::array<double, 2> of_z = {0, 0}) {
  double total = 0;
  const size_t per = kSituations * kAlternatives;
  const double pi = 1 / (1 + std::exp(-b[8]));
  for (size_t i = 0; i < panel.individuals; ++i) {
    double likelihood[2] = {pi, 1 - pi};
    for (size_t c = 0; c < 2; ++c) {
      for (size_t t = 0; t < kSituations; ++t) {
        const size_t first = i * per + t * kAlternatives;
        const auto p = NestedClassProbabilities(panel, &b[4 * c], regret[c], of_z[c], first);
        for (size_t j = 0; j < kAlternatives; ++j) {
          if (panel.chosen[first + j] == 1) likelihood[c] *= p[j];
        }
      }
    }
    total += std::log(likelihood[0] + likelihood[1]);
  }
  return total;
}

TEST(LatentClassLogit, OfATreeMixesTheClassesNestedLogits) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, 0.8, 1.1, -0.3, -1.5, 0.6, 0.9, 0.3};
  session.Run("CREATE;pj=0;cj=0$");
  session.Run("LCLOGIT" + kModel +
              ";Tree=S(A,B),F(C);Pts=2;Maxit=0;Prob=pj;Cprob=cj;"
              "Start=-1.2,-0.4,0.8,1.1,-0.3,-1.5,0.6,0.9,0.3$");
  EXPECT_NEAR(session.Scalar("LOGL"), NestedMixtureLogLikelihood(panel, b), 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("S|2"));
  // The probabilities kept are those of a tree: of B and A within S they add up to 1.
  const Vector pj = session.Variable("PJ");
  const Vector cj = session.Variable("CJ");
  EXPECT_NEAR(pj[0] + pj[1] + pj[2], 1, 1e-12);
  EXPECT_NEAR(cj[0] + cj[1], 1, 1e-12);
  EXPECT_NEAR(cj[2], 1, 1e-12);
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Tree=L1[S(A,B)],L2[F(C)];Pts=2$"),
              Contains(1053));
  // And it is fitted.
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Tree=S(A,B),F(C);Pts=2;Simulation$"),
              IsEmpty());
  // Classes that minimise regret choose by the nested logit of the negative regrets: all of them,
  // or the last of ;Regret=1.
  const std::string start = ";Start=-1.2,-0.4,0.8,1.1,-0.3,-1.5,0.6,0.9,0.3$";
  session.Run("LCRRLOGIT" + kModel + ";Tree=S(A,B),F(C);Pts=2;Maxit=0" + start);
  EXPECT_NEAR(session.Scalar("LOGL"), NestedMixtureLogLikelihood(panel, b, {true, true}), 1e-9);
  session.Run("LCRRLOGIT" + kModel + ";Tree=S(A,B),F(C);Pts=2;Regret=1;Maxit=0" + start);
  EXPECT_NEAR(session.Scalar("LOGL"), NestedMixtureLogLikelihood(panel, b, {false, true}), 1e-9);
  EXPECT_THAT(session.Errors("LCRRLOGIT" + kModel + ";Tree=S(A,B),F(C);Pts=2;Regret=1$"),
              IsEmpty());
  // With ;Hfn each class has its coefficients of the covariates of the scales of the branches,
  // after its inclusive value parameters.
  session.Run("LCLOGIT" + kModel +
              ";Tree=S(A,B),F(C);Hfn=z;Pts=2;Maxit=0;"
              "Start=-1.2,-0.4,0.8,1.1,0.5,-0.3,-1.5,0.6,0.9,-0.7,0.3$");
  EXPECT_NEAR(session.Scalar("LOGL"),
              NestedMixtureLogLikelihood(panel, b, {false, false}, {0.5, -0.7}), 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("s_Z|2"));
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Tree=S(A,B),F(C);Hfn=z;Pts=2$"), IsEmpty());
  // Each class bounds its inclusive value parameters to [0.01, 100], as the nested logit does.
  for (const char* scales : {"150,1.1", "0.8,0.001"}) {
    EXPECT_THAT(
        session.Errors("LCLOGIT" + kModel +
                       ";Tree=S(A,B),F(C);Pts=2;Maxit=0;Start=-1.2,-0.4,0.8,1.1,-0.3,-1.5," +
                       scales + ",0.3$"),
        Contains(802))
        << scales;
  }
}

// A scenario on the covariate of the scales of the classes' trees takes each class's tree at its
// changed values, and its effect on A moves it in the scale of A's branch in every situation, the
// posterior held at the choices.
TEST(LatentClassLogit, OfATreeTakesTheCovariateOfItsScalesInAScenarioAndAnEffect) {
  Session session;
  const Panel panel = SimulatePanel(session, 60);
  const std::vector<double> b{-1.2, -0.4, 0.8, 1.1, -0.3, -1.5, 0.6, 0.9, 0.3};
  const std::array<double, 2> of_z{0.5, -0.7};
  const std::string model = "LCLOGIT" + kModel +
                            ";Tree=S(A,B),F(C);Hfn=z;Pts=2;Maxit=0;"
                            "Start=-1.2,-0.4,0.8,1.1,0.5,-0.3,-1.5,0.6,0.9,-0.7,0.3";
  // Of the situation whose first row is `first`, the probability of A in the classes weighed by
  // their posterior given its choice, with Z moved by `of_choice` in the probability of the choice
  // and by `of_a` in that of A (in the scales of S and F).
  using Shift = std::array<double, 2>;
  const double pi = 1 / (1 + std::exp(-b[8]));
  const auto mixed_a = [&](size_t first, Shift of_choice, Shift of_a) {
    double weighted = 0;
    double weights = 0;
    for (size_t c = 0; c < 2; ++c) {
      const auto at_choice =
          NestedClassProbabilities(panel, &b[4 * c], false, of_z[c], first, of_choice);
      double weight = c == 0 ? pi : 1 - pi;
      for (size_t j = 0; j < kAlternatives; ++j) {
        if (panel.chosen[first + j] == 1) weight *= at_choice[j];
      }
      weighted +=
          weight * NestedClassProbabilities(panel, &b[4 * c], false, of_z[c], first, of_a)[0];
      weights += weight;
    }
    return weighted / weights;
  };
  const size_t situations = panel.price.size() / kAlternatives;
  const auto share_of_a = [&](double shift) {
    double share = 0;
    for (size_t first = 0; first < panel.price.size(); first += kAlternatives) {
      share += mixed_a(first, {shift, shift}, {shift, shift});
    }
    return 100 * share / static_cast<double>(situations);
  };
  session.Run(model + ";Simulation;Scenario:z=[+]1$");
  const double base = share_of_a(0);
  const double scenario = share_of_a(1);
  char row[100];
  std::snprintf(row, sizeof row, "|A         |%7.3f%6d |%7.3f%6d |", base,
                static_cast<int>(base * static_cast<double>(situations) / 100 + 0.5), scenario,
                static_cast<int>(scenario * static_cast<double>(situations) / 100 + 0.5));
  EXPECT_THAT(session.output(), HasSubstr(row));
  EXPECT_GT(std::abs(scenario - base), 0.01);
  session.Run("CREATE;ea=0$");
  session.Run(model + ";Effects:z[A]=ea$");
  const Vector kept = session.Variable("EA");
  constexpr double kStep = 1e-5;
  for (size_t first = 0; first < panel.price.size(); first += kAlternatives) {
    const double derivative =
        (mixed_a(first, {0, 0}, {kStep, 0}) - mixed_a(first, {0, 0}, {-kStep, 0})) / (2 * kStep);
    EXPECT_NEAR(kept[first], derivative, 1e-7) << first;
  }
}

// Scaled classes of a tree: the scale of a class multiplies its coefficients of the attributes, not
// its inclusive value parameters. B = (class 1: price, hours, S, F; class 2; the constants of the
// class probabilities; the logarithms of the scales), the last of each fixed at 0.
double ScaledNestedLogLikelihood(const Panel& panel, const Vector& b) {
  std::vector<double> classes(b.begin(), b.begin() + 8);
  for (size_t c = 0; c < 2; ++c) {
    const double scale = std::exp(b[10 + c]);
    classes[4 * c] *= scale;
    classes[4 * c + 1] *= scale;
  }
  classes.push_back(b[8] - b[9]);
  return NestedMixtureLogLikelihood(panel, classes);
}

// With the coefficients of the classes tied (;Fix=1, the classes equally likely), the scale is the
// one thing that tells the classes apart.
TEST(ScaledLatentClassLogit, OfATreeScalesTheTastesAndNotTheInclusiveValues) {
  Session session;
  const Panel panel = SimulatePanel(session, 80);
  const std::string model = "SLCLOGIT" + kModel + ";Tree=S(A,B),F(C);Pts=2;Fix=1";
  session.Run(model + ";Maxit=0;Start=-1.2,-0.4,0.8,1.1,0.7$");
  const Vector start = session.Estimates();
  ASSERT_EQ(start.size(), 12u);
  EXPECT_NEAR(start[10], 0.7, 1e-12);
  EXPECT_NEAR(start[4], -1.2, 1e-12);
  EXPECT_NEAR(session.Scalar("LOGL"), ScaledNestedLogLikelihood(panel, start), 1e-9);
  // The fit stops where no parameter moves the likelihood up, as its derivatives say.
  session.Run(model + "$");
  const Vector b = session.Estimates();
  const double at = ScaledNestedLogLikelihood(panel, b);
  EXPECT_NEAR(session.Scalar("LOGL"), at, 1e-8);
  for (const size_t k : {0, 1, 2, 3, 10}) {
    for (const double step : {-1e-4, 1e-4}) {
      Vector moved = b;
      moved[k] += step * std::max(1.0, std::abs(b[k]));
      if (k < 4) moved[k + 4] = moved[k];
      EXPECT_LT(ScaledNestedLogLikelihood(panel, moved), at + 1e-7) << "parameter " << k;
    }
  }
  EXPECT_THAT(session.output(), HasSubstr("Scale Factors for Class Taste Parameters"));
}

TEST(LatentClassLogit, RefusesWhatItCannotFitAndDropsAWrongListOfClassProbabilities) {
  Session session;
  SimulatePanel(session, 40);
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Pts=3;Fix=3$"), Contains(1076));
  EXPECT_THAT(session.output(), HasSubstr("FIX=# must specify 1 up to C-1 fixed classes."));
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Pts=2;Fix=weight$"), Contains(1076));
  session.Run("CREATE;ka=0;kb=0;kc=0;kd=0$");
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Pts=2;Classp=ka,kb,kc,kd;Maxit=0$"),
              Not(Contains(1140)));
  EXPECT_THAT(session.output(), HasSubstr("Wrong number of variables given in ;CLASSP=list."));
  EXPECT_THAT(session.Errors("LCLOGIT" + kModel + ";Pts=2;Par=ka(weight)$"), Contains(1052));
  EXPECT_THAT(session.Errors("LCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,hours;Pts=2;Maxit=0$"),
              IsEmpty());
}

}  // namespace
}  // namespace rorode
