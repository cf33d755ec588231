#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/plot_description.h"
#include "format/format.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t kAlternatives = 3;

// Situations of three alternatives whose choices follow a conditional logit in price and time.
void SimulateChoices(Session& session, size_t situations) {
  std::mt19937 bits(11);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  Vector price;
  Vector time;
  Vector chosen;
  for (size_t s = 0; s < situations; ++s) {
    size_t best = 0;
    double largest = -HUGE_VAL;
    for (size_t j = 0; j < kAlternatives; ++j) {
      price.push_back(1 + 3 * uniform(bits));
      time.push_back(2 * uniform(bits));
      const double utility = -0.9 * price.back() - 0.6 * time.back() + (j == 1 ? 0.4 : 0) -
                             std::log(-std::log(uniform(bits)));
      if (utility > largest) largest = utility, best = j;
    }
    for (size_t j = 0; j < kAlternatives; ++j) chosen.push_back(j == best);
  }
  session.SetVariable("PRICE", price);
  session.SetVariable("TIME", time);
  session.SetVariable("CHOSEN", chosen);
}

// The logit probabilities of each row at the estimates b = (price, time, constants of A and B),
// with the prices of alternative `changed` multiplied by `factor`.
Vector LogitProbabilities(const Vector& b, const Vector& price, const Vector& time,
                          size_t changed = 0, double factor = 1) {
  Vector p(price.size());
  for (size_t s = 0; s < price.size() / kAlternatives; ++s) {
    double sum = 0;
    for (size_t j = 0; j < kAlternatives; ++j) {
      const size_t r = s * kAlternatives + j;
      const double x = j == changed ? factor * price[r] : price[r];
      p[r] = std::exp(b[0] * x + b[1] * time[r] + (j < 2 ? b[2 + j] : 0));
      sum += p[r];
    }
    for (size_t j = 0; j < kAlternatives; ++j) p[s * kAlternatives + j] /= sum;
  }
  return p;
}

constexpr std::string_view kModel = "TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=price,time,one";

TEST(ChoiceScenarios, SimulateTheMeanLogitProbabilitiesAtTheChangedAttributes) {
  Session session;
  SimulateChoices(session, 400);
  session.Run(std::string(kModel) + ";Prob=p;Simulation;Scenario:price(A)=[*]1.5$");
  const Vector b = session.Estimates();
  const Vector price = session.Variable("PRICE");
  const Vector time = session.Variable("TIME");
  const Vector base = LogitProbabilities(b, price, time);
  const Vector scenario = LogitProbabilities(b, price, time, 0, 1.5);
  // ;Prob keeps the scenario's probabilities.
  const Vector kept = session.Variable("P");
  for (size_t r = 0; r < kept.size(); ++r) EXPECT_NEAR(kept[r], scenario[r], 1e-12);
  double base_share = 0;
  double scenario_share = 0;
  for (size_t r = 0; r < base.size(); r += kAlternatives) {
    base_share += base[r] / 4;
    scenario_share += scenario[r] / 4;
  }
  const int base_number = static_cast<int>(base_share * 4 + 0.5);
  const int scenario_number = static_cast<int>(scenario_share * 4 + 0.5);
  char row[100];
  std::snprintf(row, sizeof row, "|A         |%7.3f%6d |%7.3f%6d |%7.3f%%%9d |", base_share,
                base_number, scenario_share, scenario_number, scenario_share - base_share,
                scenario_number - base_number);
  EXPECT_THAT(session.output(), HasSubstr(row));
  EXPECT_THAT(session.output(), HasSubstr("Scale base by value     1.500"));
}

TEST(ChoiceScenarios, CompareEveryPairOfScenariosAndLeaveTheBaseWithoutOne) {
  Session session;
  SimulateChoices(session, 200);
  session.Run(std::string(kModel) +
              ";Simulation;Scenario:price(A)=2/time=[+]1&price(B,C)={2}3&price=[/]2$");
  const std::string& out = session.output();
  EXPECT_THAT(out, HasSubstr("Specification of scenario 3 is:"));
  EXPECT_THAT(out, HasSubstr("Chg base   2.000 to"));
  EXPECT_THAT(out, HasSubstr("Base     for this comparison is scenario 2."));
  EXPECT_THAT(out, HasSubstr("Scenario for this comparison is scenario 3."));
  // Without ;Scenario the scenario is the base.
  session.Run(std::string(kModel) + ";Simulation$");
  EXPECT_THAT(session.output(), HasSubstr("|Total     |100.000   200 |100.000   200 |  0.000%"));
}

// ;Simulation=list takes the others out of every choice set: ;Prob keeps the probabilities there,
// those of the shares shown.
TEST(ChoiceScenarios, KeepTheProbabilitiesAmongTheListedAlternatives) {
  Session session;
  SimulateChoices(session, 200);
  session.Run(std::string(kModel) + ";Prob=p;Simulation=A,B;Scenario:price(A)=[*]1.5$");
  const Vector scenario = LogitProbabilities(session.Estimates(), session.Variable("PRICE"),
                                             session.Variable("TIME"), 0, 1.5);
  const Vector kept = session.Variable("P");
  for (size_t r = 0; r < kept.size(); r += kAlternatives) {
    const double among = scenario[r] + scenario[r + 1];
    EXPECT_NEAR(kept[r], scenario[r] / among, 1e-12);
    EXPECT_NEAR(kept[r + 1], scenario[r + 1] / among, 1e-12);
    EXPECT_EQ(kept[r + 2], 0);
  }
}

// Of a tree the model itself is taken on the smaller choice sets: with B out, the branch Slow holds
// A alone, whose inclusive value is its utility, and the nests are chosen by tau times it.
TEST(ChoiceScenarios, SimulateATreeAmongTheListedAlternatives) {
  Session session;
  SimulateChoices(session, 300);
  session.Run(std::string(kModel) + ";Tree=Slow(A,B),Fast(C);Prob=p;Simulation=A,C$");
  const Vector b = session.Estimates();
  const Vector price = session.Variable("PRICE");
  const Vector time = session.Variable("TIME");
  const Vector kept = session.Variable("P");
  double share = 0;
  for (size_t r = 0; r < price.size(); r += kAlternatives) {
    const double slow = b[4] * (b[0] * price[r] + b[1] * time[r] + b[2]);
    const double fast = b[5] * (b[0] * price[r + 2] + b[1] * time[r + 2]);
    const double a = 1 / (1 + std::exp(fast - slow));
    EXPECT_NEAR(kept[r], a, 1e-10);
    EXPECT_EQ(kept[r + 1], 0);
    EXPECT_NEAR(kept[r + 2], 1 - a, 1e-10);
    share += a / 3;
  }
  const int number = static_cast<int>(share * 3 + 0.5);
  char row[100];
  std::snprintf(row, sizeof row, "|A         |%7.3f%6d |%7.3f%6d |", share, number, share, number);
  EXPECT_THAT(session.output(), HasSubstr(row));
  EXPECT_THAT(session.output(), Not(HasSubstr("|B         |")));
  // The regrets of an alternative are against those present: among two of three, a logit of the
  // differences of the two regrets.
  session.Run("RRLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Prob=q;Simulation=A,B$");
  const Vector r = session.Estimates();
  const Vector q = session.Variable("Q");
  const auto regret = [&](size_t of, size_t against) {
    return std::log1p(std::exp(r[0] * (price[against] - price[of]))) +
           std::log1p(std::exp(r[1] * (time[against] - time[of])));
  };
  for (size_t row = 0; row < price.size(); row += kAlternatives) {
    const double a = 1 / (1 + std::exp(regret(row, row + 1) - regret(row + 1, row)));
    EXPECT_NEAR(q[row], a, 1e-10);
  }
}

// [PLOT] plots the mean probability of every alternative at each value of the attribute, and the
// other steps are not taken.
TEST(ChoiceScenarios, PlotTheSharesOverTheValuesOfAnAttribute) {
  Session session;
  SimulateChoices(session, 200);
  session.Run(std::string(kModel) + ";Prob=p;Simulation;Scenario:price(A)=[PLOT]1(0.5)3$");
  ASSERT_EQ(session.plots.size(), 1u);
  const PlotDescription& plot = session.plots.front();
  ASSERT_EQ(plot.series.size(), kAlternatives);
  EXPECT_THAT(plot.series[0].x, ElementsAre(1, 1.5, 2, 2.5, 3));
  const Vector b = session.Estimates();
  Vector price = session.Variable("PRICE");
  for (size_t r = 0; r < price.size(); r += kAlternatives) price[r] = 2.5;
  const Vector p = LogitProbabilities(b, price, session.Variable("TIME"));
  double share = 0;
  for (size_t r = 0; r < p.size(); r += kAlternatives) share += p[r] / 200;
  EXPECT_NEAR(plot.series[0].y[3], share, 1e-12);
  EXPECT_GT(plot.series[0].y[0], plot.series[0].y[4]);
  // ;Prob keeps nothing after a plot.
  EXPECT_THAT(session.Errors("CALC;Peek;s=SUM(p)$"), ::testing::Not(::testing::IsEmpty()));
  const auto error = [&](std::string_view item) {
    const std::vector<int> errors =
        session.Errors(std::string(kModel) + ";Simulation;Scenario:" + std::string(item) + "$");
    return errors.empty() ? 0 : errors.back();
  };
  EXPECT_EQ(error("price=[PLOT]1,2,3"), 1041);
  EXPECT_EQ(error("price=[PLOT]1(0)3"), 1041);
  EXPECT_EQ(error("price(A)=[PLOT]1,2,3,4/time=[PLOT]1,2,3,4"), 1040);
  EXPECT_EQ(
      error("price=[PLOT]1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26"),
      1042);
}

// The arc elasticity of a change of the price of A on its own probability: (dP/Pm)/(dx/xm) of each
// situation, averaged.
TEST(ChoiceScenarios, GiveTheArcElasticitiesOfTheFirstScenario) {
  Session session;
  SimulateChoices(session, 200);
  session.Run(std::string(kModel) + ";Simulation;Arc;Scenario:price(A)=[*]1.2$");
  const Vector b = session.Estimates();
  const Vector price = session.Variable("PRICE");
  const Vector time = session.Variable("TIME");
  const Vector before = LogitProbabilities(b, price, time);
  const Vector after = LogitProbabilities(b, price, time, 0, 1.2);
  double own = 0;
  for (size_t r = 0; r < price.size(); r += kAlternatives) {
    const double pm = (before[r] + after[r]) / 2;
    own += ((after[r] - before[r]) / pm) / (0.2 / 1.1) / 200;
  }
  char row[60];
  std::snprintf(row, sizeof row, "   x = PRICE    | %8.3f", own);
  EXPECT_THAT(session.output(), HasSubstr(row));
  EXPECT_THAT(session.output(), HasSubstr("Estimated Arc Elasticities Based on the Specified"));
}

TEST(ChoiceScenarios, RefuseAFaultySpecificationByItsNumber) {
  Session session;
  SimulateChoices(session, 100);
  const auto error = [&](std::string_view scenario) {
    const std::vector<int> errors =
        session.Errors(std::string(kModel) + ";Simulation;Scenario" + std::string(scenario) + "$");
    return errors.empty() ? 0 : errors.back();
  };
  EXPECT_EQ(error("=price=2"), 1034);
  EXPECT_EQ(error(":price"), 1035);
  EXPECT_EQ(error(":price(D)=2"), 1037);
  EXPECT_EQ(error(":cost=2"), 1038);
  EXPECT_EQ(error(":price=[/]0"), 1041);
  EXPECT_EQ(error(":price=1&price=2&price=3&price=4&price=5&price=6"), 1042);
  // A value that is missing is not taken for one.
  EXPECT_EQ(error(":price(A)=-999"), 1020);
  EXPECT_THAT(session.output(), HasSubstr("the scenario makes an attribute missing, or one that"));
}

// A situation of three alternatives with a value of its own, the same on its three rows.
Vector SituationValues(size_t situations, unsigned seed) {
  std::mt19937 bits(seed);
  std::uniform_real_distribution<double> uniform(0, 2);
  Vector values;
  for (size_t s = 0; s < situations; ++s) values.insert(values.end(), kAlternatives, uniform(bits));
  return values;
}

// The attributes of a nest's utility and the covariates of its scale are read once of each
// situation; a scenario on them takes the nested logit at their changed values.
TEST(ChoiceScenarios, ChangeTheAttributesAndTheCovariatesOfTheScalesOfANest) {
  Session session;
  SimulateChoices(session, 300);
  const Vector income = SituationValues(300, 5);
  session.SetVariable("INCOME", income);
  session.Run("CREATE;far=time*2$");
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A,B,C;Tree=Slow(A,B),Fast(C);Model:U(A)=a+bp*price/"
      "U(B)=b+bp*price/U(C)=bp*price/U(Slow)=bf*far;Hfn=income;Prob=p;Simulation;"
      "Scenario:far(A)=[*]2/income=[+]1$");
  // b = (a, bp, b, bf, tau Slow, tau Fast, the limb's and the trunk's, s_income).
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 9u);
  const Vector price = session.Variable("PRICE");
  const Vector far = session.Variable("FAR");
  const Vector kept = session.Variable("P");
  double share = 0;
  for (size_t r = 0; r < price.size(); r += kAlternatives) {
    const double a = b[0] + b[1] * price[r];
    const double bb = b[2] + b[1] * price[r + 1];
    const double inclusive = std::log(std::exp(a) + std::exp(bb));
    const double scale = std::exp(b[8] * (income[r] + 1));
    const double slow = b[4] * scale * inclusive + b[3] * 2 * far[r];
    const double fast = b[5] * scale * b[1] * price[r + 2];
    const double p_slow = 1 / (1 + std::exp(fast - slow));
    EXPECT_NEAR(kept[r], p_slow * std::exp(a - inclusive), 1e-10) << r;
    EXPECT_NEAR(kept[r + 2], 1 - p_slow, 1e-10) << r;
    share += 100 * (1 - p_slow) / 300;
  }
  char row[40];
  std::snprintf(row, sizeof row, "|%7.3f%6d |", share, static_cast<int>(share * 3 + 0.5));
  EXPECT_THAT(session.output(), HasSubstr(row));
}

// The base and scenario shares of alternative `label` in each shares table of the output.
std::vector<std::pair<double, double>> SharesShown(const std::string& output,
                                                   const std::string& label) {
  std::vector<std::pair<double, double>> shown;
  const std::string head = "|" + label + std::string(10 - label.size(), ' ') + "|";
  for (size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1)) {
    double base = 0;
    double scenario = 0;
    int base_number = 0;
    int scenario_number = 0;
    if (std::sscanf(output.c_str() + at + head.size(), "%lf %d |%lf %d", &base, &base_number,
                    &scenario, &scenario_number) == 4) {
      shown.emplace_back(base, scenario);
    }
  }
  return shown;
}

// A covariate of the random parameters is read at each individual's first row: a scenario on it
// takes the mixed logit at its changed values with the fit's draws, and the choice among fewer
// alternatives reads it as the fit did.
TEST(ChoiceScenarios, ChangeTheCovariatesOfTheRandomParametersAtTheFitsDraws) {
  Session session;
  SimulateChoices(session, 300);
  session.SetVariable("INCOME", SituationValues(300, 5));
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Fcn=price(n);RPL=income;Pts=50;Maxit=0";
  // The price's coefficient b + d (z + 1) + s v is (b + d) + d z + s v at the same draws v.
  session.Run(model + ";Start=-1.5,-0.4,0.3,0.2;Simulation;Scenario:income=[+]1$");
  const auto [base, scenario] = SharesShown(session.output(), "A").back();
  EXPECT_GT(std::abs(scenario - base), 0.05);
  session.Run(model + ";Start=-1.2,-0.4,0.3,0.2;Simulation$");
  EXPECT_NEAR(scenario, SharesShown(session.output(), "A").back().first, 1.5e-3);
  // Without B the shares of A and C are those of a scenario that takes B out of every choice.
  session.Run(model + ";Start=-1.5,-0.4,0.3,0.2;Simulation=A,C$");
  const double among = SharesShown(session.output(), "A").back().first;
  session.Run(model + ";Start=-1.5,-0.4,0.3,0.2;Simulation;Scenario:price(B)=1000$");
  EXPECT_NEAR(among, SharesShown(session.output(), "A").back().second, 1.5e-3);
  // Of the generalised mixed logit, tau = exp(t + phi (w + 1)) is exp((t + phi) + phi w) too.
  session.SetVariable("W", SituationValues(300, 7));
  const std::string generalized =
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Fcn=price(n);RPL=income;Hft=w;Pts=20;"
      "Maxit=0;Start=";
  session.Run(generalized +
              "-1.5,-0.4,0.3,0.2,0.2,0.4,0.5;Simulation;Scenario:income=[+]1/w=[+]1$");
  const auto [of_base, of_scenario] = SharesShown(session.output(), "A").back();
  EXPECT_GT(std::abs(of_scenario - of_base), 0.05);
  session.Run(generalized + "-1.2,-0.4,0.3,0.2,0.6,0.4,0.5;Simulation$");
  EXPECT_NEAR(of_scenario, SharesShown(session.output(), "A").back().first, 1.5e-3);
}

// So does the heteroscedastic model at a changed covariate of its scales: the scenario gives the
// probabilities of the model at the estimates on the changed data.
TEST(ChoiceScenarios, ChangeTheCovariatesOfTheScalesOfTheHeteroscedasticModel) {
  Session session;
  SimulateChoices(session, 200);
  const Vector income = SituationValues(200, 9);
  session.SetVariable("INCOME", income);
  const std::string model = "TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Het;Hfn=income";
  session.Run(model + ";Prob=p;Simulation;Scenario:income=[*]1.5$");
  const Vector scenario = session.Variable("P");
  Vector moved = income;
  for (double& z : moved) z *= 1.5;
  session.SetVariable("INCOME", moved);
  session.Run(model + ";Use;Prob=q$");
  const Vector q = session.Variable("Q");
  session.SetVariable("INCOME", income);
  session.Run(model + ";Use;Prob=base$");
  const Vector base = session.Variable("BASE");
  double moves = 0;
  for (size_t r = 0; r < q.size(); ++r) {
    EXPECT_NEAR(scenario[r], q[r], 1e-12) << r;
    moves = std::max(moves, std::abs(q[r] - base[r]));
  }
  EXPECT_GT(moves, 1e-3);
}

TEST(ChoiceEffects, GiveTheLogitElasticitiesAndDerivativesAveragedOverTheSituations) {
  Session session;
  SimulateChoices(session, 300);
  session.Run(std::string(kModel) + ";Effects:price(A)=own/time[B]=slope$");
  const Vector b = session.Estimates();
  const Vector price = session.Variable("PRICE");
  const Vector time = session.Variable("TIME");
  const Vector p = LogitProbabilities(b, price, time);
  Vector elasticity(kAlternatives);
  Vector derivative(kAlternatives);
  double own = 0;
  double slope = 0;
  for (size_t r = 0; r < p.size(); r += kAlternatives) {
    for (size_t j = 0; j < kAlternatives; ++j) {
      elasticity[j] += b[0] * price[r] * ((j == 0) - p[r]) / 300;
      derivative[j] += b[1] * p[r + j] * ((j == 1) - p[r + 1]) / 300;
    }
    own += b[0] * price[r] * (1 - p[r]);
    slope += b[1] * p[r + 1] * (1 - p[r + 1]);
  }
  const Vector kept_own = session.Variable("OWN");
  const Vector kept_slope = session.Variable("SLOPE");
  double sum_own = 0;
  double sum_slope = 0;
  for (const double v : kept_own) sum_own += v;
  for (const double v : kept_slope) sum_slope += v;
  EXPECT_NEAR(sum_own, own, 1e-7 * std::abs(own));
  EXPECT_NEAR(sum_slope, slope, 1e-7 * std::abs(slope));
  // The last matrix shown is the row of mean derivatives.
  const Matrix shown = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(shown.columns(), kAlternatives);
  for (size_t j = 0; j < kAlternatives; ++j) EXPECT_NEAR(shown(0, j), derivative[j], 1e-8);
  EXPECT_THAT(session.output(),
              HasSubstr("Derivative of Choice Probabilities with Respect to TIME"));
  // With ;Full the table of each effect is shown too.
  session.Run(std::string(kModel) + ";Full;Effects:price(A)$");
  char row[100];
  std::snprintf(row, sizeof row, "       A|%11.5f", elasticity[0]);
  EXPECT_THAT(session.output(), HasSubstr(row));
}

// ;Means: the logit's formulas at the mean attributes and the mean probabilities.
TEST(ChoiceEffects, GiveTheLogitEffectsAtTheMeansOfTheData) {
  Session session;
  SimulateChoices(session, 300);
  session.Run(std::string(kModel) + ";Means;Full;Effects:price(A)/time[B,C]$");
  const Vector b = session.Estimates();
  const Vector price = session.Variable("PRICE");
  const Vector time = session.Variable("TIME");
  const Vector p = LogitProbabilities(b, price, time);
  Vector mean_p(kAlternatives);
  Vector mean_price(kAlternatives);
  for (size_t r = 0; r < p.size(); ++r) {
    mean_p[r % kAlternatives] += p[r] / 300;
    mean_price[r % kAlternatives] += price[r] / 300;
  }
  char row[100];
  std::snprintf(row, sizeof row, "       A|%11.5f%17.5f", b[0] * mean_price[0] * (1 - mean_p[0]),
                0.0);
  EXPECT_THAT(session.output(), HasSubstr(row));
  EXPECT_THAT(session.output(), HasSubstr("Elasticity at means     of choice probabilities"));
  EXPECT_THAT(session.output(), HasSubstr("At means|"));
  // A change in B and C together.
  const Matrix shown = session.NamedMatrix("LASTCORR");
  for (size_t i = 0; i < kAlternatives; ++i) {
    const double effect = mean_p[i] * b[1] * ((i == 1) - mean_p[1] + (i == 2) - mean_p[2]);
    EXPECT_NEAR(shown(0, i), effect, 1e-10);
  }
  // Not of a logarithm.
  EXPECT_EQ(session
                .Errors("TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=log(price),time;Means;"
                        "Effects:price(A)$")
                .back(),
            1020);
}

// ;Means of a tree: the formula of the nested logit at the mean probabilities within the branch and
// of the branches. With Slow(A,B) and Fast(C) and a change in A, ln P(i) moves by
// delta [(b=S)((i=A) - P(A|S)) + tau(S) P(A|S) ((b=S) - P(S))]; in RU2, whose utilities are
// tau(b) times the logit's, the first part is times tau(S) and the second is not.
TEST(ChoiceEffects, GiveTheNestedLogitEffectsAtTheMeans) {
  Session session;
  SimulateChoices(session, 300);
  const Vector price = session.Variable("PRICE");
  const Vector time = session.Variable("TIME");
  for (const bool ru2 : {false, true}) {
    session.Run(std::string(kModel) + ";Tree=Slow(A,B),Fast(C)" + (ru2 ? ";RU2" : "") +
                ";Means;Full;Effects:price(A)/time[A]$");
    const Matrix derivatives = session.NamedMatrix("LASTCORR");
    const Vector b = session.Estimates();
    const double tau[2] = {b[4], b[5]};
    Vector p(kAlternatives);
    double within = 0;  // P(A | Slow)
    double slow = 0;    // P(Slow)
    double mean_price = 0;
    for (size_t r = 0; r < price.size(); r += kAlternatives) {
      double v[kAlternatives];
      for (size_t j = 0; j < kAlternatives; ++j) {
        v[j] = b[0] * price[r + j] + b[1] * time[r + j] + (j < 2 ? b[2 + j] : 0);
      }
      const double scale_slow = ru2 ? tau[0] : 1;
      const double scale_fast = ru2 ? tau[1] : 1;
      const double iv_slow = std::log(std::exp(scale_slow * v[0]) + std::exp(scale_slow * v[1]));
      const double iv_fast = scale_fast * v[2];
      const double w_slow = ru2 ? iv_slow / tau[0] : tau[0] * iv_slow;
      const double w_fast = ru2 ? iv_fast / tau[1] : tau[1] * iv_fast;
      const double p_slow = 1 / (1 + std::exp(w_fast - w_slow));
      const double a_in_slow = std::exp(scale_slow * v[0] - iv_slow);
      p[0] += p_slow * a_in_slow / 300;
      p[1] += p_slow * (1 - a_in_slow) / 300;
      p[2] += (1 - p_slow) / 300;
      within += a_in_slow / 300;
      slow += p_slow / 300;
      mean_price += price[r] / 300;
    }
    const auto f = [&](size_t i) {
      const bool in_slow = i < 2;
      return (ru2 ? tau[0] : 1) * (in_slow ? (i == 0) - within : 0) +
             (ru2 ? 1 : tau[0]) * within * (in_slow - slow);
    };
    for (size_t i = 0; i < kAlternatives; ++i) {
      EXPECT_NEAR(derivatives(0, i), p[i] * b[1] * f(i), 1e-9) << "RU2 " << ru2;
    }
    char row[100];
    std::snprintf(row, sizeof row, "       C|%11.5f", b[0] * mean_price * f(2));
    EXPECT_THAT(session.output(), HasSubstr(row)) << "RU2 " << ru2;
  }
}

// ;Means of a model without a formula, the heteroscedastic one: the mean over the situations of
// the derivatives that the model gives, which are the average partial effects; an elasticity is
// their mean times the mean attribute over the mean probability.
TEST(ChoiceEffects, AverageTheDerivativesOfOtherModelsAtTheMeans) {
  Session session;
  SimulateChoices(session, 300);
  const std::string model = std::string(kModel) + ";Het";
  session.Run(model + ";Prob=p;Effects:price[B]$");
  const Matrix average = session.NamedMatrix("LASTCORR");
  const Vector p = session.Variable("P");
  session.Run(model + ";Means;Full;Effects:price[B]/price(B)$");
  const Matrix elasticity = session.NamedMatrix("LASTCORR");
  EXPECT_THAT(session.output(), HasSubstr("Partial effect at means on choice probabilities"));
  const Vector price = session.Variable("PRICE");
  double mean_price = 0;
  Vector mean_p(kAlternatives);
  for (size_t r = 0; r < p.size(); ++r) mean_p[r % kAlternatives] += p[r] / 300;
  for (size_t r = 1; r < price.size(); r += kAlternatives) mean_price += price[r] / 300;
  for (size_t i = 0; i < kAlternatives; ++i) {
    EXPECT_NEAR(elasticity(0, i), average(0, i) * mean_price / mean_p[i], 1e-9);
  }
  char row[100];
  std::snprintf(row, sizeof row, "       B|%11.5f", average(0, 1));
  EXPECT_THAT(session.output(), HasSubstr(row));
}

// An attribute measured in units a million times larger has a coefficient a million times larger:
// its partial effects are those of the logit formula all the same.
TEST(ChoiceEffects, GiveTheDerivativesOfAnAttributeOfTinyValues) {
  Session session;
  SimulateChoices(session, 300);
  Vector price = session.Variable("PRICE");
  for (double& x : price) x *= 1.0e-6;
  session.SetVariable("PRICE", price);
  session.Run(std::string(kModel) + ";Effects:price[A]=slope$");
  const Vector b = session.Estimates();
  const Vector p = LogitProbabilities(b, price, session.Variable("TIME"));
  const Vector kept = session.Variable("SLOPE");
  for (size_t r = 0; r < p.size(); r += kAlternatives) {
    const double slope = b[0] * p[r] * (1 - p[r]);
    EXPECT_NEAR(kept[r], slope, 1e-6 * std::abs(slope)) << "row " << r;
  }
}

// Whatever the model, a change of an attribute moves probabilities that add up to 1: its
// derivatives add up to 0.
TEST(ChoiceEffects, AddUpToZeroAcrossTheAlternativesOfANestedLogit) {
  Session session;
  SimulateChoices(session, 400);
  session.Run(std::string(kModel) + ";Tree=Slow(A,B),Fast(C);Effects:price[C]$");
  const Matrix shown = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(shown.columns(), kAlternatives);
  EXPECT_LT(shown(0, 2), 0);
  EXPECT_NEAR(shown(0, 0) + shown(0, 1) + shown(0, 2), 0, 1e-9);
}

// A covariate of the scales of the heteroscedastic model, or of the branches of a tree, is of the
// situation: its effect is that of moving it in every situation, as the model evaluated at other
// values of it gives. Each alternative named is an entry of its own, a row of the matrix: that
// of the heteroscedastic model moves the covariate of every scale, that of a tree the covariate in
// the scale of the alternative's branch, so that the rows add up to the move in every branch.
class ChoiceEffectsOfACovariate : public ::testing::TestWithParam<const char*> {};

TEST_P(ChoiceEffectsOfACovariate, GiveTheEffectsOfACovariateOfTheScales) {
  Session session;
  SimulateChoices(session, 300);
  std::mt19937 bits(5);
  std::uniform_real_distribution<double> uniform(0, 2);
  Vector income;
  for (size_t s = 0; s < 300; ++s) income.insert(income.end(), kAlternatives, uniform(bits));
  session.SetVariable("INCOME", income);
  const std::string model = std::string(kModel) + GetParam();
  const bool tree = model.find("Tree") != std::string::npos;
  session.Run(model + ";Full;Effects:income[A,C]$");
  const Matrix entries = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(entries.rows(), 2);
  ASSERT_EQ(entries.columns(), kAlternatives);
  // Without nesting the effect is all in the choice part, though the probabilities of the
  // heteroscedastic model, by quadrature, do not add up to 1 exactly.
  for (size_t i = 0; !tree && i < kAlternatives; ++i) {
    const size_t at = session.output().rfind(std::string("Choice=") + "ABC"[i] + "       ");
    ASSERT_NE(at, std::string::npos) << i;
    double parts[5];
    ASSERT_EQ(std::sscanf(session.output().c_str() + at + 15, "%lf %lf %lf %lf %lf", &parts[0],
                          &parts[1], &parts[2], &parts[3], &parts[4]),
              5);
    EXPECT_THAT(std::vector<double>(parts, parts + 3), ::testing::Each(0.0)) << i;
    EXPECT_EQ(parts[3], parts[4]) << i;
  }
  Matrix derivatives(1, kAlternatives);
  for (size_t i = 0; i < kAlternatives; ++i) {
    derivatives(0, i) = tree ? entries(0, i) + entries(1, i) : entries(0, i);
    if (!tree) {
      EXPECT_EQ(entries(1, i), entries(0, i));
    }
  }
  constexpr double kStep = 1e-4;
  Vector mean(kAlternatives);
  for (const double sign : {1.0, -1.0}) {
    Vector moved = income;
    for (double& z : moved) z += sign * kStep;
    session.SetVariable("INCOME", moved);
    session.Run(model + ";Use;Prob=p$");
    const Vector p = session.Variable("P");
    for (size_t r = 0; r < p.size(); ++r) {
      mean[r % kAlternatives] += sign * p[r] / (2 * kStep * 300);
    }
  }
  for (size_t i = 0; i < kAlternatives; ++i) {
    EXPECT_NEAR(derivatives(0, i), mean[i], 1e-6 + 1e-4 * std::abs(mean[i]));
  }
  EXPECT_GT(std::abs(mean[0]), 1e-5);
  // At the means: the mean of the derivatives, and the elasticity that mean times the mean of the
  // covariate over the mean probability.
  session.SetVariable("INCOME", income);
  session.Run(model + ";Means;Effects:income[A,C]$");
  Matrix at_means = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(at_means.rows(), 2);
  for (size_t i = 0; tree && i < kAlternatives; ++i) at_means(0, i) += at_means(1, i);
  session.Run(model + ";Means;Prob=p;Effects:income(A,C)$");
  Matrix elasticities = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(elasticities.columns(), kAlternatives);
  for (size_t i = 0; tree && i < kAlternatives; ++i) elasticities(0, i) += elasticities(1, i);
  const Vector p = session.Variable("P");
  double income_mean = 0;
  for (size_t r = 0; r < income.size(); r += kAlternatives) income_mean += income[r] / 300;
  for (size_t i = 0; i < kAlternatives; ++i) {
    EXPECT_NEAR(at_means(0, i), derivatives(0, i), 1e-12);
    double p_mean = 0;
    for (size_t r = i; r < p.size(); r += kAlternatives) p_mean += p[r] / 300;
    EXPECT_NEAR(elasticities(0, i), derivatives(0, i) * income_mean / p_mean, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(OfTheScales, ChoiceEffectsOfACovariate,
                         ::testing::Values(";Het;Hfn=income",
                                           ";Tree=Slow(A,B),Fast(C);Hfn=income"));

// Of a tree, the effect named for an alternative moves the covariate in the scale of its branch
// alone, which reads it on the row of the branch's first alternative.
TEST(ChoiceEffects, MoveACovariateOfATreeInTheScaleOfTheAlternativesBranch) {
  Session session;
  SimulateChoices(session, 300);
  const Vector income = SituationValues(300, 5);
  session.SetVariable("INCOME", income);
  const std::string model = std::string(kModel) + ";Tree=Slow(A,B),Fast(C);Hfn=income";
  session.Run(model + ";Effects:income[A]$");
  const Matrix derivatives = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(derivatives.columns(), kAlternatives);
  constexpr double kStep = 1e-4;
  Vector mean(kAlternatives);
  for (const double sign : {1.0, -1.0}) {
    Vector moved = income;
    for (size_t r = 0; r < moved.size(); r += kAlternatives) moved[r] += sign * kStep;
    session.SetVariable("INCOME", moved);
    session.Run(model + ";Use;Prob=p$");
    const Vector p = session.Variable("P");
    for (size_t r = 0; r < p.size(); ++r) {
      mean[r % kAlternatives] += sign * p[r] / (2 * kStep * 300);
    }
  }
  for (size_t i = 0; i < kAlternatives; ++i) {
    EXPECT_NEAR(derivatives(0, i), mean[i], 1e-6 + 1e-4 * std::abs(mean[i])) << i;
  }
  EXPECT_GT(std::abs(mean[2]), 1e-5);
}

// The effect of a covariate of a branch's scale, which forms no group, is shown in the framed
// table of its parts through the levels of the tree: of ln P(j | branch), ln P(branch) and the
// one limb's and trunk's, which add up to the total. In RU2 the utilities within a branch are
// multiplied by its parameter, so the choice within it moves too; C, alone in its branch, has no
// choice part. ;Export writes the table of the entry and its matrices of means and z ratios.
TEST(ChoiceEffects, SplitTheEffectOfACovariateOfATreeThroughItsLevels) {
  Session session;
  SimulateChoices(session, 300);
  session.SetVariable("INCOME", SituationValues(300, 5));
  const ScratchFolder folder;
  session.Run("OPEN;Export=\"e.csv\"$");
  session.Run(std::string(kModel) +
              ";Tree=Slow(A,B),Fast(C);RU2;Hfn=income;Full;Export=both;Effects:income(A)$");
  const std::string out = session.output();
  session.Run("CLOSE;Export$");
  EXPECT_THAT(out, HasSubstr("| F is decomposed into the 4 parts in the tables."));
  EXPECT_THAT(out, HasSubstr("| Attribute is INCOME   in IV parm in P(SLOW     )"));
  EXPECT_THAT(out, HasSubstr("|    Branch=SLOW "));
  const Matrix means = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(means.columns(), kAlternatives);
  for (size_t j = 0; j < kAlternatives; ++j) {
    const std::string label = std::string(1, static_cast<char>('A' + j));
    const size_t at = out.rfind("Choice=" + label + "       ");
    ASSERT_NE(at, std::string::npos) << label;
    double parts[4];
    double total = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + 15, "%lf %lf %lf %lf %lf", &parts[0], &parts[1],
                          &parts[2], &parts[3], &total),
              5);
    EXPECT_NEAR(total, means(0, j), 5e-4) << label;
    EXPECT_NEAR(parts[0] + parts[1] + parts[2] + parts[3], total, 2e-3) << label;
    EXPECT_EQ(parts[0], 0) << label;
    EXPECT_EQ(parts[1], 0) << label;
    if (j == 2) {
      EXPECT_EQ(parts[3], 0);
    } else {
      EXPECT_NE(parts[3], 0) << label;
    }
  }
  const std::string file = folder.Read("e.csv");
  EXPECT_THAT(file, HasSubstr("Table   1: Attribute is INCOME   in choice A"));
  EXPECT_THAT(file, HasSubstr("Elasticity: * = own\n  ,Choice,Mean,Standard Deviation\n*,A"));
  EXPECT_THAT(file, HasSubstr("Entry = dlogPr(Col_alt) / dlog(x|Row_alt) (z ratio)"));
  EXPECT_THAT(file, HasSubstr("\nINCOME  ,A       ,B       ,C"));
}

// ;Export writes of a group each alternative named as an entry of its own, numbered on: the change
// in it alone, whose effects add up to the group's, the change in all of them.
TEST(ChoiceEffects, ExportEachEntryOfAGroup) {
  Session session;
  SimulateChoices(session, 300);
  const ScratchFolder folder;
  session.Run("OPEN;Export=\"e.csv\"$");
  session.Run(std::string(kModel) + ";Export=both;Effects:price[B,C]/time(A)$");
  session.Run("CLOSE;Export$");
  const std::string file = folder.Read("e.csv");
  EXPECT_THAT(file, Not(HasSubstr("on all choice probabilities")));
  EXPECT_THAT(file, HasSubstr("Table   3: Attribute is TIME     in choice A"));
  double sum[kAlternatives] = {};
  for (const std::string alternative : {"B", "C"}) {
    const std::string heading = "Table   " + std::string(alternative == "B" ? "1" : "2") +
                                ": Attribute is PRICE    in choice " + alternative;
    const size_t at = file.find(heading + "       \nEntry = dPr(Col_alt)/d(x|Row_alt)\n");
    ASSERT_NE(at, std::string::npos) << alternative;
    const size_t row = file.find("\n" + alternative + "       ,", at);
    ASSERT_NE(row, std::string::npos);
    double means[kAlternatives];
    ASSERT_EQ(std::sscanf(file.c_str() + row + 10, "%lf,%lf,%lf", &means[0], &means[1], &means[2]),
              3);
    for (size_t i = 0; i < kAlternatives; ++i) sum[i] += means[i];
  }
  // The effects of PRICE's group are the sums of those of its entries.
  session.Run(std::string(kModel) + ";Effects:price[B,C]$");
  const Matrix price = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(price.columns(), kAlternatives);
  for (size_t i = 0; i < kAlternatives; ++i) EXPECT_NEAR(sum[i], price(0, i), 2e-5) << i;
}

// At the means the parts of the effect of a covariate of a branch's scale add up to its total where
// an alternative is absent from some situations: both are means over all the situations.
TEST(ChoiceEffects, AddThePartsAtTheMeansWhereTheChoiceSetsDiffer) {
  Session session;
  std::mt19937 bits(3);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  std::string rows = "chosen,nalt,altno,price,income\n";
  for (size_t s = 0; s < 150; ++s) {
    const size_t n = s % 3 == 0 ? 2 : 3;
    const double income = 2 * uniform(bits);
    const size_t chosen = static_cast<size_t>(uniform(bits) * static_cast<double>(n));
    for (size_t j = 0; j < n; ++j) {
      rows += format::Text("(I1,',',I1,',',I1,',',F8.4,',',F8.4)", static_cast<int>(j == chosen),
                           static_cast<int>(n), static_cast<int>(j + 1), 1 + 3 * uniform(bits),
                           income) +
              "\n";
    }
  }
  const ScratchFolder folder;
  folder.Write("sets.csv", rows);
  session.Run("IMPORT;File=\"sets.csv\"$");
  session.Run(
      "TARNEX;Lhs=chosen,nalt,altno;Choices=A,B,C;Rhs=price;Tree=Slow(A,B),Fast(C);Hfn=income;"
      "Maxit=0;"
      "Start=-0.8,0.8,0.9,1,1,3;Means;Full;Effects:income[A]$");
  const std::string out = session.output();
  const Matrix totals = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(totals.columns(), kAlternatives);
  for (size_t i = 0; i < kAlternatives; ++i) {
    const size_t at = out.rfind(std::string("Choice=") + "ABC"[i] + "       ");
    ASSERT_NE(at, std::string::npos) << i;
    double parts[5];
    ASSERT_EQ(std::sscanf(out.c_str() + at + 15, "%lf %lf %lf %lf %lf", &parts[0], &parts[1],
                          &parts[2], &parts[3], &parts[4]),
              5);
    EXPECT_NEAR(parts[0] + parts[1] + parts[2] + parts[3], totals(0, i), 2.5e-3) << i;
    EXPECT_GT(std::abs(totals(0, i)), 0.05) << i;
  }
}

// A variable that enters an alternative's utility beside another attribute of the same coefficient
// is a component of their sum: it forms no group and has the framed table, whose effect of the
// logit is all in the choice. Its partial effect is b P(i) [(i=A) - P(A)], b the coefficient of
// the sum; the variable in a utility of its own forms the group.
TEST(ChoiceEffects, FrameTheEffectOfAComponentOfASumOfAttributes) {
  Session session;
  SimulateChoices(session, 300);
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A,B,C;Model:U(A)=bp*price+bp*time/U(B,C)=bp*price+bt*time;Full;"
      "Prob=p;Effects:price[A]/price(B)$");
  const std::string out = session.output();
  EXPECT_THAT(out, HasSubstr("| Attribute is PRICE    in choice A "));
  EXPECT_THAT(out,
              HasSubstr("Average elasticity      of choice probabilities with respect to PRICE"));
  EXPECT_THAT(out, HasSubstr("Derivative wrt change of X in row choice on Prob[column choice]"));
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A,B,C;Model:U(A)=bp*price+bp*time/U(B,C)=bp*price+bt*time;"
      "Prob=p;Effects:price[A]$");
  const Matrix shown = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(shown.columns(), kAlternatives);
  const double b = session.Estimates()[0];
  const Vector p = session.Variable("P");
  Vector expected(kAlternatives);
  for (size_t first = 0; first < p.size(); first += kAlternatives) {
    for (size_t i = 0; i < kAlternatives; ++i) {
      expected[i] += b * p[first + i] * ((i == 0) - p[first]) / 300;
    }
  }
  for (size_t i = 0; i < kAlternatives; ++i) EXPECT_NEAR(shown(0, i), expected[i], 1e-7) << i;
  const size_t at = out.find("Choice=A       ");
  ASSERT_NE(at, std::string::npos);
  double parts[5];
  ASSERT_EQ(std::sscanf(out.c_str() + at + 15, "%lf %lf %lf %lf %lf", &parts[0], &parts[1],
                        &parts[2], &parts[3], &parts[4]),
            5);
  EXPECT_EQ(parts[0] + parts[1] + parts[2], 0);
  EXPECT_EQ(parts[3], parts[4]);
  // At the means a component of a sum has no effect of its own.
  EXPECT_THAT(session.Errors("TARNEX;Lhs=chosen;Choices=A,B,C;Model:U(A)=bp*price+bp*time/"
                             "U(B,C)=bp*price+bt*time;Means;Effects:price[A]$"),
              ElementsAre(1020));
  EXPECT_THAT(session.output(), HasSubstr("Elasticity cannot be computed at means when utility\n"
                                          "functions contain equality constrained coefficients.\n"
                                          "Problem construction is attribute PRICE    in alt.A\n"));
}

// An alternative left out of the choice set has no effect to show, in the matrix as in the table.
TEST(ChoiceEffects, LeaveOutAnAlternativeOutOfTheChoiceSet) {
  Session session;
  SimulateChoices(session, 300);
  session.Run("TARNEX;Lhs=chosen;Choices=A,B,(C);Rhs=price,time;Effects:price(A)$");
  const Matrix shown = session.NamedMatrix("LASTCORR");
  ASSERT_EQ(shown.columns(), 2u);
  EXPECT_LT(shown(0, 0), 0);
  EXPECT_GT(shown(0, 1), 0);
}

TEST(ChoiceEffects, DrawTheSameKrinskyRobbErrorsOnEveryRun) {
  Session session;
  SimulateChoices(session, 200);
  const auto run = [&] {
    session.Run(std::string(kModel) + ";Full;K&R=20;Effects:price(B)$");
    const std::string& out = session.output();
    return out.substr(out.find("K&R Std."));
  };
  const std::string first = run();
  EXPECT_EQ(run(), first);
  EXPECT_THAT(first, HasSubstr("Error"));
}

TEST(ChoiceEffects, RefuseAFaultySpecificationByItsNumber) {
  Session session;
  SimulateChoices(session, 100);
  session.SetVariable("OTHER", Vector(300, 1.0));
  const auto error = [&](std::string_view effects) {
    const std::vector<int> errors =
        session.Errors(std::string(kModel) + ";Effects" + std::string(effects) + "$");
    return errors.empty() ? 0 : errors.back();
  };
  EXPECT_EQ(error("=price(A)"), 1044);
  EXPECT_EQ(error(":price"), 1045);
  EXPECT_EQ(error(":cost(A)"), 1046);
  EXPECT_EQ(error(":price(D)"), 1047);
  EXPECT_EQ(error(":other(A)"), 1048);
}

// A situation that the fit skipped has no fitted value: what is kept of its rows is missing.
TEST(FittedProbabilities, KeepMissingValuesOnTheSituationsSkipped) {
  Session session;
  SimulateChoices(session, 60);
  Vector price = session.Variable("PRICE");
  price[4] = -999;
  session.SetVariable("PRICE", price);
  session.Run(std::string(kModel) + ";Prob=p;Utility=u;Effects:time(A)=e$");
  for (const std::string_view name : {"P", "U"}) {
    const Vector kept = session.Variable(name);
    for (size_t r = 3; r < 6; ++r) EXPECT_EQ(kept[r], -999) << name << " row " << r;
    EXPECT_NE(kept[2], -999);
    EXPECT_NE(kept[6], -999);
  }
  const Vector effect = session.Variable("E");
  EXPECT_EQ(effect[3], -999);
  EXPECT_EQ(effect[4], -999);
  EXPECT_LT(effect[6], 0);
  EXPECT_EQ(effect[7], 0);
}

TEST(FittedProbabilities, ListEachSituationAndKeepTheShareRightAsPctright) {
  Session session;
  SimulateChoices(session, 50);
  session.Run(std::string(kModel) + ";List$");
  const Vector b = session.Estimates();
  const Vector p = LogitProbabilities(b, session.Variable("PRICE"), session.Variable("TIME"));
  const Vector chosen = session.Variable("CHOSEN");
  size_t right = 0;
  for (size_t r = 0; r < p.size(); r += kAlternatives) {
    size_t best = r;
    for (size_t j = r; j < r + kAlternatives; ++j) {
      if (p[j] > p[best]) best = j;
    }
    right += chosen[best] == 1;
  }
  EXPECT_DOUBLE_EQ(session.Scalar("PCTRIGHT"), 100.0 * static_cast<double>(right) / 50);
  EXPECT_THAT(session.output(), HasSubstr("PREDICTED PROBABILITIES (* marks actual, + marks"));
  EXPECT_THAT(session.output(), HasSubstr("Indiv    A         B         C"));
  // In blocks of 23 lines, each under the heading: 21 situations, 21 and 8.
  const std::string& output = session.output();
  const size_t first = output.find("Indiv    A");
  const size_t second = output.find("Indiv    A", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(output.find("\n   21  ", first), std::string::npos);
  EXPECT_LT(output.find("\n   21  ", first), second);
  EXPECT_GT(output.find("\n   22  ", first), second);
  const size_t third = output.find("Indiv    A", second + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_GT(output.find("\n   43  ", first), third);
  EXPECT_EQ(output.find("Indiv    A", third + 1), std::string::npos);
}

}  // namespace
}  // namespace rorode
