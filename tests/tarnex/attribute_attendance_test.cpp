#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/format.h"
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
  Vector x1, x2, chosen, age, answer;
};

// Individuals who choose among three alternatives in four situations. The coefficient on X1 is
// normal, of mean 1 and deviation 0.8; that on X2 is -0.7 exp(0.6 l), l = w + 0.8 AGE with w
// standard normal, the individual's attention to X2; asked whether they attended to it, they say
// ANSWER = 1 with probability Lambda(0.3 + 1.2 l), and ANSWER = 0 otherwise.
Panel SimulateAttention(Session& session, size_t individuals) {
  std::mt19937 bits(11);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  std::normal_distribution<double> normal;
  Panel panel;
  for (size_t i = 0; i < individuals; ++i) {
    const double age = uniform(bits);
    const double attention = normal(bits) + 0.8 * age;
    const double answer = uniform(bits) < 1 / (1 + std::exp(-0.3 - 1.2 * attention)) ? 1 : 0;
    const double taste = 1 + 0.8 * normal(bits);
    const double price = -0.7 * std::exp(0.6 * attention);
    for (size_t t = 0; t < kPeriods; ++t) {
      size_t best = 0;
      double largest = -HUGE_VAL;
      for (size_t j = 0; j < kAlternatives; ++j) {
        panel.x1.push_back(2 * uniform(bits) - 1);
        panel.x2.push_back(3 * uniform(bits));
        panel.age.push_back(age);
        panel.answer.push_back(answer);
        const double utility =
            taste * panel.x1.back() + price * panel.x2.back() - std::log(-std::log(uniform(bits)));
        if (utility > largest) largest = utility, best = j;
      }
      for (size_t j = 0; j < kAlternatives; ++j) panel.chosen.push_back(j == best);
    }
  }
  session.SetVariable("X1", panel.x1);
  session.SetVariable("X2", panel.x2);
  session.SetVariable("AGE", panel.age);
  session.SetVariable("ANSWER", panel.answer);
  session.SetVariable("CHOSEN", panel.chosen);
  return panel;
}

// The coefficients of individual i at each of its Halton points (X1 in base 2, the component in
// base 3, the attention in the next prime), b = (X1, X2, NsX1, lambda, c, a and b of the item, and
// SigmaE01 when `component`), with the product of the logit probabilities of its choices and of the
// probabilities of its answers there, each to the power 1/T.
struct Point {
  double x1 = 0;
  double x2 = 0;
  double likelihood = 0;
};
std::vector<Point> PointsOf(const Panel& panel, size_t i, size_t draws, const Vector& b,
                            bool component) {
  constexpr size_t at = 3;  // lambda
  const double sigma = component ? b[7] : 0.0;
  const size_t first = i * kPeriods * kAlternatives;
  std::vector<Point> points;
  for (size_t r = 0; r < draws; ++r) {
    const std::int64_t index = HaltonIndex(i, draws, r);
    const double effect = sigma * HaltonNormal(index, 3);
    const double attention = HaltonNormal(index, component ? 5 : 3) + b[at + 1] * panel.age[first];
    Point point{.x1 = b[0] + b[2] * HaltonNormal(index, 2),
                .x2 = b[1] * std::exp(b[at] * attention),
                .likelihood = 1};
    for (size_t t = 0; t < kPeriods; ++t) {
      // The answer of each situation, to the power 1/T.
      const double sign = panel.answer[first + t * kAlternatives] > 0 ? 1.0 : -1.0;
      point.likelihood *=
          std::pow(1 / (1 + std::exp(-sign * (b[at + 2] + b[at + 3] * attention))), 1.0 / kPeriods);
      point.likelihood *= ChosenLogitProbability(
          panel.chosen, first + t * kAlternatives, kAlternatives, [&](size_t j) {
            return point.x1 * panel.x1[j] + point.x2 * panel.x2[j] +
                   (j % kAlternatives < 2 ? effect : 0.0);
          });
    }
    points.push_back(point);
  }
  return points;
}

// The simulated log likelihood written out: for each individual, the mean over its points of
// their likelihoods.
double SimulatedLogLikelihood(const Panel& panel, size_t individuals, size_t draws, const Vector& b,
                              bool component) {
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    double mean = 0;
    for (const Point& point : PointsOf(panel, i, draws, b, component)) {
      mean += point.likelihood / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

// The attention scales the coefficient that the item names, and the answer is a logit in it: the
// estimates maximise the likelihood written out, with and without an error component, whose draws
// come before the attention's.
TEST(AttributeAttendance, MaximisesTheSimulatedLikelihoodOfChoicesAndAnswers) {
  Session session;
  constexpr size_t kIndividuals = 300;
  constexpr size_t kDraws = 40;
  const Panel panel = SimulateAttention(session, kIndividuals);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=40;"
      "Attendance=x2(answer):age";
  for (const bool component : {false, true}) {
    session.Run(model + (component ? ";ECM=(A,B)$" : "$"));
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), component ? 8 : 7);
    const double logl = session.Scalar("LOGL");
    ExpectTheMaximum(b, logl, [&](const Vector& moved) {
      return SimulatedLogLikelihood(panel, kIndividuals, kDraws, moved, component);
    });
  }
  // The sign of the attention is not identified: lambda, c and b turn over together.
  const Vector b = session.Estimates();
  EXPECT_NEAR(std::abs(b[3]), 0.6, 0.3);
  EXPECT_NEAR(b[3] * b[4], 0.6 * 0.8, 0.4);
  EXPECT_NEAR(b[3] * b[6], 0.6 * 1.2, 0.5);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("| Attendance model for attributes. For each   |\n"
                               "| attr. estimates are [lambda,(gamama),a,b]   |"));
  EXPECT_THAT(shown, HasSubstr("|Attribute nonattendance models for ANSWER\n"
                               "lmANSWER|"));
  for (const std::string_view label : {"cANS:AGE|", "aANSWER |", "bANSWER |"}) {
    EXPECT_THAT(shown, HasSubstr(label));
  }
  EXPECT_THAT(shown, HasSubstr("|Standard deviations of latent random effects\nSigmaE01|"));
}

// ;Sdv= holds the spread of the random coefficient and ;Sde= the deviation of the error component
// at their values: the other estimates maximise the likelihood written out with them there, and
// bad values end the command.
TEST(AttributeAttendance, HoldsTheDeviationsThatTheListsFix) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulateAttention(session, kIndividuals);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;ECM=(A,B);"
      "Attendance=x2(answer):age";
  session.Run(model + ";Sdv=0.5;Sde=0.4$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 8);
  EXPECT_EQ(b[2], 0.5);
  EXPECT_EQ(b[7], 0.4);
  const double logl = session.Scalar("LOGL");
  // The free parameters: X1, X2, and lambda, c, a and b of the item.
  const auto held = [&](const Vector& free) {
    const Vector all{free[0], free[1], 0.5, free[2], free[3], free[4], free[5], 0.4};
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, all, true);
  };
  const Vector free{b[0], b[1], b[3], b[4], b[5], b[6]};
  ExpectTheMaximum(free, logl, held);
  EXPECT_THAT(session.output(), HasSubstr("NsX1    |    0.50000    .....(Fixed Parameter)....."));
  EXPECT_THAT(session.output(), HasSubstr("SigmaE01|    0.40000    .....(Fixed Parameter)....."));
  // A start in brackets leaves it free.
  session.Run(model + ";Sdv=(0.5)$");
  EXPECT_NE(session.Estimates()[2], 0.5);
  for (const auto& [list, error] :
       {std::pair{";Sdv=-0.5", 1073}, {";Sdv=0.5,0.5", 1074}, {";Sde=-1", 1073}}) {
    EXPECT_THAT(session.Errors(model + std::string(list) + "$"), ElementsAre(error)) << list;
  }
}

// Asked in each situation whether they attended to the attribute, individuals answer as they
// will: each situation's answer counts, to the power 1/T, at the individual's attention.
TEST(AttributeAttendance, TakesTheAnswerOfEachSituation) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 20;
  Panel panel = SimulateAttention(session, kIndividuals);
  std::mt19937 bits(5);
  std::bernoulli_distribution changes(0.3);
  for (size_t i = 0; i < kIndividuals; ++i) {
    for (size_t t = 1; t < kPeriods; ++t) {
      const size_t first = (i * kPeriods + t) * kAlternatives;
      const double answer = changes(bits) ? 1 - panel.answer[first] : panel.answer[first];
      for (size_t j = 0; j < kAlternatives; ++j) panel.answer[first + j] = answer;
    }
  }
  session.SetVariable("ANSWER", panel.answer);
  const std::string model =
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;"
      "Attendance=x2(answer):age";
  session.Run(model + ";Start=1,-0.7,0.8,0.6,0.8,0.3,1.2;Maxit=0$");
  const Vector start{1, -0.7, 0.8, 0.6, 0.8, 0.3, 1.2};
  const double at_start = SimulatedLogLikelihood(panel, kIndividuals, kDraws, start, false);
  EXPECT_NEAR(session.Scalar("LOGL"), at_start, 1e-9 * std::abs(at_start));
  session.Run(model + "$");
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  ExpectTheMaximum(b, logl, [&](const Vector& moved) {
    return SimulatedLogLikelihood(panel, kIndividuals, kDraws, moved, false);
  });
}

// The likelihood is of the choices and of the answers, and so are the references of the fit: each
// alternative equally likely and each answer as likely as not; the shares of the alternatives and
// of the answers; the logit and the answers as likely as not, where the fit starts.
TEST(AttributeAttendance, MeasuresTheFitAgainstTheChoicesAndTheAnswers) {
  Session session;
  constexpr size_t kIndividuals = 300;
  const Panel panel = SimulateAttention(session, kIndividuals);
  double situations = kIndividuals * kPeriods;
  double positive = 0;
  Vector chosen(kAlternatives);
  for (size_t i = 0; i < kIndividuals; ++i) positive += panel.answer[i * kPeriods * kAlternatives];
  for (size_t row = 0; row < panel.chosen.size(); ++row)
    chosen[row % kAlternatives] += panel.chosen[row];
  double constants = 0;
  for (const double count : chosen) constants += count * std::log(count / situations);
  const double n = kIndividuals;
  const double even = n * std::log(0.5);
  const double shares =
      positive * std::log(positive / n) + (n - positive) * std::log(1 - positive / n);
  session.Run("TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2$");
  const double logit = session.Scalar("LOGL");
  for (const std::string_view command : {"RPLOGIT", "GMXLOGIT"}) {
    session.Run(std::string(command) +
                ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;"
                "Attendance=x2(answer):age$");
    const double logl = session.Scalar("LOGL");
    const double none = -situations * std::log(3.0) + even;
    const std::string& shown = session.output();
    EXPECT_THAT(shown, HasSubstr(format::Text("('| No coefficients',1X,F10.4,1X,F6.4)", none,
                                              1 - logl / none)))
        << command;
    EXPECT_THAT(shown, HasSubstr(format::Text("('| Constants only',2X,F10.4)", constants + shares)))
        << command;
    EXPECT_THAT(shown, HasSubstr(format::Text("('| At start values',1X,F10.4)", logit + even)))
        << command;
    EXPECT_THAT(shown, HasSubstr(format::Text("('| Restricted log likelihood',1X,F13.5)", none)))
        << command;
  }
}

// The generalised mixed logit scales the random coefficient by sigma = exp(tau w - tau^2 / 2), w
// in base 3 after X1's, and the attention follows in base 5: b = (X1, X2, NsX1, TauScale,
// GammaMXL, lambda, c, a, b).
double ScaledLogLikelihood(const Panel& panel, size_t individuals, size_t draws, const Vector& b) {
  double total = 0;
  const double tau = std::exp(b[3]);
  for (size_t i = 0; i < individuals; ++i) {
    const size_t first = i * kPeriods * kAlternatives;
    const double sign = panel.answer[first] > 0 ? 1.0 : -1.0;
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const std::int64_t index = HaltonIndex(i, draws, r);
      const double sigma = std::exp(tau * HaltonNormal(index, 3) - tau * tau / 2);
      const double x1 = sigma * b[0] + (b[4] + (1 - b[4]) * sigma) * b[2] * HaltonNormal(index, 2);
      const double attention = HaltonNormal(index, 5) + b[6] * panel.age[first];
      const double x2 = b[1] * std::exp(b[5] * attention);
      double product = 1 / (1 + std::exp(-sign * (b[7] + b[8] * attention)));
      for (size_t t = 0; t < kPeriods; ++t) {
        product *=
            ChosenLogitProbability(panel.chosen, first + t * kAlternatives, kAlternatives,
                                   [&](size_t j) { return x1 * panel.x1[j] + x2 * panel.x2[j]; });
      }
      mean += product / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

TEST(AttributeAttendance, ScalesTheCoefficientsOfTheGeneralizedMixedLogit) {
  Session session;
  constexpr size_t kIndividuals = 200;
  constexpr size_t kDraws = 30;
  const Panel panel = SimulateAttention(session, kIndividuals);
  session.Run(
      "GMXLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=30;"
      "Attendance=x2(answer):age$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 9);
  const double logl = session.Scalar("LOGL");
  ExpectTheMaximum(b, logl, [&](const Vector& moved) {
    return ScaledLogLikelihood(panel, kIndividuals, kDraws, moved);
  });
  EXPECT_THAT(session.output(), HasSubstr("|Attribute nonattendance models for ANSWER\nlmANSWER|"));
}

// The attended coefficient may be random, its mean shifted and its spread moved, and two items
// may attend to two coefficients; without z the attention is the draw alone.
TEST(AttributeAttendance, AttendsToRandomCoefficientsWithoutCovariates) {
  Session session;
  SimulateAttention(session, 60);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);RPL=age;Hfr=age;Pds=4;Halton;Pts=10;"
      "Attendance=x1(answer),x2(answer)$");
  // X1, X2, X1:AGE, NsX1, sX1|AG, and lambda, a and b of each item; those of the second item on
  // the same answer are named apart, so that each name of the table is one parameter.
  EXPECT_EQ(session.Estimates().size(), 11);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("|Attribute nonattendance models for ANSWER   ANSWER"));
  for (const std::string_view line :
       {"Constructed name lmANSWER was not unique. Changed to lmANSWE1",
        "Constructed name aANSWER  was not unique. Changed to aANSWER1",
        "Constructed name bANSWER  was not unique. Changed to bANSWER1"}) {
    EXPECT_THAT(shown, HasSubstr(line));
  }
  for (const std::string_view label : {"lmANSWER|", "aANSWER |", "lmANSWE1|", "bANSWER1|"}) {
    EXPECT_EQ(shown.find(label), shown.rfind(label)) << label;
    EXPECT_NE(shown.find(label), std::string::npos) << label;
  }
}

TEST(AttributeAttendance, RefusesWhatItCannotRead) {
  Session session;
  SimulateAttention(session, 20);
  const std::string panel = ";Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Pds=4;Pts=5;Attendance=";
  struct Case {
    std::string_view command;
    std::string_view attendance;
    int error;
    std::string_view text;
  };
  const Case cases[] = {
      {"TARNEX", "x2(answer)", 1065, ";Attendance model must be applied in RPL, or GMXL model"},
      {"TARNEX;LCM;Pts=2", "x2(answer)", 1065, ";Attendance model must be applied in RPL"},
      {"RPLOGIT;Fcn=x1(S)", "x2(answer)", 1071, ";Attendance cannot be used with skew normal"},
      {"RPLOGIT;Fcn=x1(N)", "x2 answer", 1071, ";Attendance=name(variable),... syntax error"},
      {"RPLOGIT;Fcn=x1(N)", "x9(answer)", 1071, ";Attendance=name(variable),... syntax error"},
      {"RPLOGIT;Fcn=x1(N)", "x2(answer):none", 1071, "Error in ;Attendance ... : list of z"},
  };
  for (const Case& bad : cases) {
    const std::string command =
        std::string(bad.command) + panel + std::string(bad.attendance) + "$";
    EXPECT_THAT(session.Errors(command), ElementsAre(bad.error)) << command;
    EXPECT_THAT(session.output(), HasSubstr(bad.text)) << command;
  }
  // The mixed logit's draws are of the logit's random terms: it sets the heteroscedastic extreme
  // value form aside, and says so.
  session.Run("RPLOGIT;Fcn=x1(N)" + panel + "x2(answer)$");
  const double logl = session.Scalar("LOGL");
  session.Run("RPLOGIT;Fcn=x1(N);Het" + panel + "x2(answer)$");
  EXPECT_THAT(session.output(), HasSubstr("Warning 1161: ;Het is not applied to this model."));
  EXPECT_EQ(session.Scalar("LOGL"), logl);
}

// With ;AR1 the coefficient on X1 wanders over an individual's situations: in situation t it is
// X1 + NsX1 a(t), a(1) = w(1) / sqrt(1 - rho^2), a(t) = rho a(t - 1) + w(t), w(t) a fresh draw in
// the t-th prime; the attention is the individual's, in the prime after them, and scales X2 in
// every situation. b = (X1, X2, NsX1, rho, lambda, c, a, b). In the regret form the utilities are
// minus the regrets at the coefficients of the situation.
double AutocorrelatedLogLikelihood(const Panel& panel, size_t individuals, size_t draws,
                                   const Vector& b, bool regret) {
  constexpr std::int64_t kPrimes[] = {2, 3, 5, 7, 11};
  double total = 0;
  for (size_t i = 0; i < individuals; ++i) {
    const size_t first = i * kPeriods * kAlternatives;
    double mean = 0;
    for (size_t r = 0; r < draws; ++r) {
      const std::int64_t index = HaltonIndex(i, draws, r);
      const double attention = HaltonNormal(index, kPrimes[kPeriods]) + b[5] * panel.age[first];
      const double x2 = b[1] * std::exp(b[4] * attention);
      double likelihood = 1;
      double wandering = 0;
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t rows = first + t * kAlternatives;
        const double sign = panel.answer[rows] > 0 ? 1.0 : -1.0;
        likelihood *=
            std::pow(1 / (1 + std::exp(-sign * (b[6] + b[7] * attention))), 1.0 / kPeriods);
        const double w = HaltonNormal(index, kPrimes[t]);
        wandering = t == 0 ? w / std::sqrt(1 - b[3] * b[3]) : b[3] * wandering + w;
        const double x1 = b[0] + b[2] * wandering;
        likelihood *= ChosenLogitProbability(panel.chosen, rows, kAlternatives, [&](size_t j) {
          return regret ? MinusRegret(panel.x1, panel.x2, rows, kAlternatives, j, x1, x2)
                        : x1 * panel.x1[j] + x2 * panel.x2[j];
        });
      }
      mean += likelihood / static_cast<double>(draws);
    }
    total += std::log(mean);
  }
  return total;
}

// The estimates maximise the likelihood written out, rho held by ;AR1=value, and at a start of
// its own the likelihood is the one written out there.
TEST(AttributeAttendance, FollowsCoefficientsThatWanderOverTheSituations) {
  Session session;
  constexpr size_t kIndividuals = 150;
  constexpr size_t kDraws = 20;
  const Panel panel = SimulateAttention(session, kIndividuals);
  for (const bool regret : {false, true}) {
    const std::string model =
        std::string(
            "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=20;"
            "Attendance=x2(answer):age") +
        (regret ? ";RRM" : "");
    const auto written_out = [&](const Vector& b) {
      return AutocorrelatedLogLikelihood(panel, kIndividuals, kDraws, b, regret);
    };
    session.Run(model + ";AR1=0.5$");
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), 8);
    EXPECT_EQ(b[3], 0.5);
    ExpectTheMaximum(b, session.Scalar("LOGL"), written_out, {0, 1, 2, 4, 5, 6, 7});
    const Vector start{1, -0.7, 0.8, 0.3, 0.6, 0.8, 0.3, 1.2};
    session.Run(model + ";AR1;Start=1,-0.7,0.8,0.3,0.6,0.8,0.3,1.2;Maxit=0$");
    const double at_start = written_out(start);
    EXPECT_NEAR(session.Scalar("LOGL"), at_start, 1e-9 * std::abs(at_start)) << regret;
    EXPECT_THAT(session.output(), HasSubstr("|Autocorrelation parameters for AR(1) model\nar[X1]"));
    EXPECT_THAT(session.output(), HasSubstr("|Attribute nonattendance models for ANSWER"));
  }
  EXPECT_THAT(session.output(), HasSubstr("| Random Parameters Random Regret Model"));
}

// ;Par keeps the posterior means of the random coefficient given the choices and the answers of
// each individual, and ;Prob= on a panel the logit at the posterior means of the coefficients, the
// attended one as its attention scales it.
TEST(AttributeAttendance, KeepsThePosteriorMeansOfEachIndividual) {
  Session session;
  constexpr size_t kIndividuals = 40;
  constexpr size_t kDraws = 10;
  const Panel panel = SimulateAttention(session, kIndividuals);
  session.Run(
      "RPLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=x1,x2;Fcn=x1(N);Pds=4;Halton;Pts=10;"
      "Attendance=x2(answer):age;Par;Prob=pp;Start=1,-0.7,0.8,0.6,0.8,0.3,1.2;Maxit=0$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b, (Vector{1, -0.7, 0.8, 0.6, 0.8, 0.3, 1.2}));
  const Matrix kept = session.NamedMatrix("BETA_I");
  ASSERT_EQ(kept.rows(), kIndividuals);
  const Vector probabilities = session.Variable("PP");
  for (const size_t i : {size_t{0}, size_t{7}}) {
    double sum = 0;
    double x1 = 0;
    double x2 = 0;
    for (const Point& point : PointsOf(panel, i, kDraws, b, false)) {
      sum += point.likelihood;
      x1 += point.likelihood * point.x1;
      x2 += point.likelihood * point.x2;
    }
    x1 /= sum;
    x2 /= sum;
    EXPECT_NEAR(kept(i, 0), x1, 1e-9) << i;
    const size_t first = i * kPeriods * kAlternatives;
    Vector chosen(kAlternatives);
    for (size_t j = 0; j < kAlternatives; ++j) {
      chosen.assign(kAlternatives, 0.0);
      chosen[j] = 1;
      EXPECT_NEAR(
          probabilities[first + j],
          ChosenLogitProbability(
              chosen, 0, kAlternatives,
              [&](size_t m) { return x1 * panel.x1[first + m] + x2 * panel.x2[first + m]; }),
          1e-9)
          << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace rorode
