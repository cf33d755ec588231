#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>

#include "numerics/factorization.h"
#include "support/session.h"

extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr size_t kAlternatives = 3;

// Choices among three alternatives by the largest utility -0.8 price + 0.6 (first alternative)
// + e_j, e_j drawn by `term`.
template <class Term>
void SimulateChoices(Session& session, size_t situations, Term term) {
  std::mt19937 bits(11);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  Vector price;
  Vector chosen;
  for (size_t s = 0; s < situations; ++s) {
    size_t best = 0;
    double largest = -HUGE_VAL;
    std::array<double, kAlternatives> e = term(bits);
    for (size_t j = 0; j < kAlternatives; ++j) {
      price.push_back(1 + 3 * uniform(bits));
      const double utility = -0.8 * price.back() + (j == 0 ? 0.6 : 0) + e[j];
      if (utility > largest) largest = utility, best = j;
    }
    for (size_t j = 0; j < kAlternatives; ++j) chosen.push_back(j == best);
  }
  session.SetVariable("PRICE", price);
  session.SetVariable("CHOSEN", chosen);
}

// Extreme value terms divided by theta = (0.5, 1, 1): the first alternative's spread is twice
// the others'.
TEST(HeteroscedasticExtremeValue, RecoversTheScalesOfSimulatedChoices) {
  Session session;
  SimulateChoices(session, 6000, [](std::mt19937& bits) {
    std::uniform_real_distribution<double> uniform(1e-6, 1 - 1e-6);
    const std::array<double, kAlternatives> theta{0.5, 1, 1};
    std::array<double, kAlternatives> e{};
    for (size_t j = 0; j < kAlternatives; ++j)
      e[j] = -std::log(-std::log(uniform(bits))) / theta[j];
    return e;
  });
  session.Run("HLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), 6u);
  EXPECT_NEAR(b[0], -0.8, 4 * se[0]);
  EXPECT_NEAR(b[3], 0.5, 4 * se[3]);
  EXPECT_NEAR(b[4], 1.0, 4 * se[4]);
  EXPECT_EQ(b[5], 1.0);
  EXPECT_EQ(se[5], 0.0);
}

// Normal terms with deviations (1.5, 1, 1) and corr(A, B) = 0.4.
TEST(MultinomialProbit, RecoversTheCovarianceOfSimulatedChoices) {
  Session session;
  SimulateChoices(session, 3000, [](std::mt19937& bits) {
    std::normal_distribution<double> normal;
    const double z1 = normal(bits);
    const double z2 = normal(bits);
    return std::array<double, kAlternatives>{1.5 * z1, 0.4 * z1 + std::sqrt(1 - 0.16) * z2,
                                             normal(bits)};
  });
  const auto fit = [&](int threads) {
    omp_set_num_threads(threads);
    session.Run("MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one;Pts=100$");
    return std::pair{session.Estimates(), session.StandardErrors()};
  };
  const auto [b, se] = fit(1);
  // The draws of a situation are the same on any number of threads, and so are the figures.
  const auto eight = fit(8);
  EXPECT_EQ(eight.first, b);
  EXPECT_EQ(eight.second, se);
  // price, two constants, s[A], s[B], s[C], rA,B, rA,C, rB,C
  ASSERT_EQ(b.size(), 9u);
  EXPECT_NEAR(b[0], -0.8, 4 * se[0]);
  EXPECT_NEAR(b[3], 1.5, 4 * se[3]);
  EXPECT_NEAR(b[6], 0.4, 4 * se[6]);
  EXPECT_THAT(std::vector(b.begin() + 4, b.end()), ElementsAre(1, 1, b[6], 0, 0));
}

// Individuals of four situations whose first alternative has an effect of deviation 0.8 that
// lasts through all of them.
TEST(MultinomialProbit, RecoversTheLastingEffectOfAPanel) {
  constexpr size_t kPeriods = 4;
  Session session;
  std::normal_distribution<double> normal;
  double effect = 0;
  size_t situation = 0;
  SimulateChoices(session, 3200, [&](std::mt19937& bits) {
    if (situation++ % kPeriods == 0) effect = 0.8 * normal(bits);
    return std::array<double, kAlternatives>{effect + normal(bits), normal(bits), normal(bits)};
  });
  session.Run("MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one;Pts=50;Pds=4$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  // price, two constants, s[A], s[B], s[C], rA,B, rA,C, rB,C, c[A], c[B], c[C], cA,B, cA,C, cB,C
  ASSERT_EQ(b.size(), 15u);
  EXPECT_NEAR(b[0], -0.8, 4 * se[0]);
  EXPECT_NEAR(b[3], 1.0, 4 * se[3]);
  EXPECT_NEAR(b[9], 0.8, 4 * se[9]);
  EXPECT_NEAR(b[10], 0.0, 4 * se[10]);
  EXPECT_GE(b[10], 0.0);
  EXPECT_THAT(session.Errors("MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price;Pds=4;Frequencies$"),
              ElementsAre(1080));
  // ;Pds=name gives each individual's count of situations on its first row: the same individuals.
  const double logl = session.Scalar("LOGL");
  session.SetVariable("PERIODS", Vector(3200 * kAlternatives, 4.0));
  session.Run("MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one;Pts=50;Pds=periods$");
  EXPECT_DOUBLE_EQ(session.Scalar("LOGL"), logl);
  // Individuals that do not end with the last situation.
  session.SetVariable("PERIODS", Vector(3200 * kAlternatives, 3.0));
  for (const char* periods : {"7", "periods"}) {
    EXPECT_THAT(session.Errors(std::string("MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price;Pds=") +
                               periods + "$"),
                ElementsAre(1081))
        << periods;
  }
}

// With every scale fixed at 1 the heteroscedastic model is the logit, also of counts of choosers,
// each of which counts once.
TEST(HeteroscedasticExtremeValue, WithEqualScalesFitsCountsAsTheLogitDoes) {
  Session session;
  SimulateChoices(session, 400, [](std::mt19937& bits) {
    std::extreme_value_distribution<double> gumbel;
    return std::array<double, kAlternatives>{gumbel(bits), gumbel(bits), gumbel(bits)};
  });
  session.Run("CREATE;count=1+2*chosen$");
  session.Run("CLOGIT;Lhs=count;Choices=A,B,C;Rhs=price,one;Frequencies$");
  const double logit = session.Scalar("LOGL");
  session.Run("HLOGIT;Lhs=count;Choices=A,B,C;Rhs=price,one;Frequencies;SDV=1,1,1;Lpt=40$");
  EXPECT_NEAR(session.Scalar("LOGL"), logit, 1e-3 * std::abs(logit));
}

TEST(ErrorStructure, ListsStartFixAndTieTheParametersOrAreRefused) {
  Session session;
  SimulateChoices(session, 200, [](std::mt19937& bits) {
    std::normal_distribution<double> normal;
    return std::array<double, kAlternatives>{normal(bits), normal(bits), normal(bits)};
  });
  const std::string probit = "MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price;Pts=20;Maxit=0";
  const std::string hev = "HLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price;Maxit=0";
  struct Case {
    std::string command;
    int error;
  };
  for (const Case& bad :
       {Case{probit + ";COR=1.2$", 1073}, Case{probit + ";SDV=-1$", 1073},
        Case{probit + ";SDV=0.5,0.5$", 1074}, Case{probit + ";SDV=0.123456789012345$", 1072},
        Case{probit + ";EQC=A,B$", 1075}, Case{probit + ";EQC=A[0.4]$", 1075},
        Case{probit + ";EQC=A,D[0.4]$", 1075}, Case{probit + ";EQC=A,B[1.4]$", 1075},
        Case{hev + ";IVSET:(A,B,C)=(1)$", 1079}, Case{hev + ";IVSET:(A,D)$", 1092},
        Case{hev + ";IVSET:(A,A)$", 1094},
        Case{"MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price;Ranks$", 1053}}) {
    EXPECT_THAT(session.Errors(bad.command), ElementsAre(bad.error)) << bad.command;
  }
  // price; s[A], s[B], s[C]; rA,B, rA,C, rB,C
  const auto covariance = [&](std::string_view options) {
    EXPECT_THAT(session.Errors(probit + std::string(options) + "$"), IsEmpty()) << options;
    const Vector b = session.Estimates();
    return std::vector(b.begin() + 1, b.end());
  };
  EXPECT_THAT(covariance(""), ElementsAre(1, 1, 1, 0, 0, 0));
  EXPECT_THAT(covariance(";SDV=(0.5),1,1"), ElementsAre(0.5, 1, 1, 0, 0, 0));
  EXPECT_THAT(covariance(";COR=0.3"), ElementsAre(1, 1, 1, 0.3, 0.3, 0.3));
  EXPECT_THAT(covariance(";EQC=A,B,C[0.4]"), ElementsAre(1, 1, 1, 0.4, 0.4, 0.4));
  // An alternative left out of the choice set takes no part: its parameters are fixed, and the
  // normalisation falls on those that do.
  EXPECT_THAT(session.Errors("MNPROBIT;Lhs=chosen;Choices=A,B,(C);Rhs=price;Pts=20;Maxit=0;"
                             "SDV=0.5,0.5,0.5;COR=0.2$"),
              IsEmpty());
  const auto after_price = [&] {
    const Vector b = session.Estimates();
    return std::vector(b.begin() + 1, b.end());
  };
  EXPECT_THAT(after_price(), ElementsAre(0.5, 1, 1, 0.2, 0, 0));
  session.Run("HLOGIT;Lhs=chosen;Choices=A,B,(C);Rhs=price;Maxit=0;SDV=(0.5),1,(0.5)$");
  EXPECT_THAT(after_price(), ElementsAre(0.5, 1, 1));
  // Scales that a set ties start and move as one, each under its own label.
  const std::string tied =
      session.Run("HLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price;IVSET:(A,B)=0.8$");
  EXPECT_THAT(tied, ::testing::HasSubstr("\ns_B  "));
  const Vector b = session.Estimates();
  EXPECT_EQ(b[1], b[2]);
  EXPECT_NE(b[1], 0.8);
  EXPECT_EQ(b[3], 1);
}

// ;Start= gives the coefficients of the utilities, and the parameters of the random terms keep
// their own starts; or it gives every parameter, those of the random terms after the
// coefficients; any other count is refused. Neither model has an inclusive value: ;IVB keeps 0.
TEST(ErrorStructure, StartsAtTheGivenParametersAndKeepsNoInclusiveValue) {
  Session session;
  SimulateChoices(session, 200, [](std::mt19937& bits) {
    std::normal_distribution<double> normal;
    return std::array<double, kAlternatives>{normal(bits), normal(bits), normal(bits)};
  });
  struct Case {
    std::string command;
    std::vector<double> after_coefficients;  // their own starts
    std::vector<double> given;               // by ;Start=
  };
  for (const Case& model :
       {Case{"HLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one", {1, 1, 1}, {0.9, 1.2, 1}},
        Case{"MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one;Pts=20",
             {1, 1, 1, 0, 0, 0},
             {1.5, 1, 1, 0.3, 0, 0}}}) {
    const std::string coefficients = ";Start=-0.5,0.25,-0.125";
    std::string every = coefficients;
    for (const double value : model.given) every += "," + std::to_string(value);
    for (const auto& [start, after] :
         {std::pair{coefficients, model.after_coefficients}, std::pair{every, model.given}}) {
      EXPECT_THAT(session.Errors(model.command + start + ";Maxit=0;IVB=iv$"), IsEmpty()) << start;
      const Vector b = session.Estimates();
      ASSERT_EQ(b.size(), 3 + after.size()) << model.command;
      EXPECT_THAT(std::vector(b.begin(), b.begin() + 3), ElementsAre(-0.5, 0.25, -0.125));
      EXPECT_EQ(std::vector(b.begin() + 3, b.end()), after) << start;
      for (const double iv : session.Variable("IV")) ASSERT_EQ(iv, 0.0) << model.command;
    }
    EXPECT_THAT(session.Errors(model.command + every + ",1$"), ElementsAre(1065)) << model.command;
  }
}

// The models fitted after the multinomial logit compare their fit with their start too, and test
// nothing against the constants: PSEUDOR2 is 1 - logL over the log likelihood at the start.
TEST(ErrorStructure, ComparesItsFitWithItsStart) {
  Session session;
  SimulateChoices(session, 300, [](std::mt19937& bits) {
    std::normal_distribution<double> normal;
    return std::array<double, kAlternatives>{normal(bits), normal(bits), normal(bits)};
  });
  for (const std::string model :
       {"HLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one$",
        "MNPROBIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one;Pts=20$",
        "BCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price;Rh2=ONE;BCL=price$"}) {
    const std::string output = session.Run(model);
    const size_t row = output.find("At start values");
    ASSERT_NE(row, std::string::npos) << model;
    double start = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + row + 15, "%lf", &start), 1) << model;
    EXPECT_LT(start, session.Scalar("LOGL")) << model;
    EXPECT_NEAR(session.Scalar("PSEUDOR2"), 1 - session.Scalar("LOGL") / start, 1e-4) << model;
    EXPECT_EQ(output.find("Chi-squared["), std::string::npos) << model;
  }
}

// Counts of choosers are as many situations of one chooser each: the same likelihood, and the
// same outer product of the scores, which is the covariance.
TEST(HeteroscedasticExtremeValue, CountsEachChooserAsAnObservation) {
  Session counted;
  SimulateChoices(counted, 200, [](std::mt19937& bits) {
    std::extreme_value_distribution<double> gumbel;
    return std::array<double, kAlternatives>{0.5 * gumbel(bits), gumbel(bits), gumbel(bits)};
  });
  counted.Run("CREATE;count=1+2*chosen$");
  const std::string model = "HLOGIT;Choices=A,B,C;Rhs=price,one;";
  ASSERT_THAT(counted.Errors(model + "Lhs=count;Frequencies$"), IsEmpty());
  const Vector price = counted.Variable("PRICE");
  const Vector count = counted.Variable("COUNT");
  Vector each_price;
  Vector each_chosen;
  for (size_t r = 0; r < price.size(); ++r) {
    const size_t first = r - r % kAlternatives;
    for (double n = 0; n < count[r]; ++n) {
      for (size_t j = 0; j < kAlternatives; ++j) {
        each_price.push_back(price[first + j]);
        each_chosen.push_back(first + j == r);
      }
    }
  }
  Session each;
  each.SetVariable("PRICE", each_price);
  each.SetVariable("CHOSEN", each_chosen);
  ASSERT_THAT(each.Errors(model + "Lhs=chosen$"), IsEmpty());
  EXPECT_NEAR(counted.Scalar("LOGL"), each.Scalar("LOGL"), 1e-9 * std::abs(each.Scalar("LOGL")));
  const Vector se = each.StandardErrors();
  const Vector counted_se = counted.StandardErrors();
  ASSERT_EQ(counted_se.size(), se.size());
  for (size_t k = 0; k < se.size(); ++k) EXPECT_NEAR(counted_se[k], se[k], 1e-5 * se[k] + 1e-12);
}

// The clustered covariance of the heteroscedastic model is A^-1 M A^-1 C/(C - 1), with A the
// weighted outer product of the situations' scores and M that of the clusters' sums of weighted
// scores, each score weighted once. The scores come here from differences of the kept
// probabilities of the chosen alternatives.
TEST(HeteroscedasticExtremeValue, WeightsEachScoreOnceInTheClusterSums) {
  constexpr size_t kSituations = 300;
  constexpr size_t kCoefficients = 3;
  Session session;
  SimulateChoices(session, kSituations, [](std::mt19937& bits) {
    std::extreme_value_distribution<double> gumbel;
    return std::array<double, kAlternatives>{gumbel(bits), gumbel(bits), gumbel(bits)};
  });
  Vector weight;
  Vector cluster;
  for (size_t s = 0; s < kSituations; ++s) {
    for (size_t j = 0; j < kAlternatives; ++j) {
      weight.push_back(0.5 + 0.5 * static_cast<double>(s % 3));
      cluster.push_back(static_cast<double>(s / 5));
    }
  }
  session.SetVariable("W", weight);
  session.SetVariable("CL", cluster);
  const std::string model = "HLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,one;SDV=1,1,1";
  ASSERT_THAT(session.Errors(model + ";Wts=w;Cluster=cl$"), IsEmpty());
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  const Vector chosen = session.Variable("CHOSEN");
  const auto log_probabilities = [&](Vector at) {
    std::ostringstream start;
    start << std::setprecision(17);
    for (size_t k = 0; k < kCoefficients; ++k) start << (k ? "," : "") << at[k];
    EXPECT_THAT(session.Errors(model + ";Start=" + start.str() + ";Maxit=0;Prob=p$"), IsEmpty());
    const Vector p = session.Variable("P");
    Vector out;
    for (size_t r = 0; r < p.size(); ++r) {
      if (chosen[r] == 1) out.push_back(std::log(p[r]));
    }
    return out;
  };
  constexpr double kStep = 1e-5;
  Matrix score(kSituations, kCoefficients);
  for (size_t k = 0; k < kCoefficients; ++k) {
    Vector up(b.begin(), b.begin() + kCoefficients);
    Vector down = up;
    up[k] += kStep;
    down[k] -= kStep;
    const Vector above = log_probabilities(up);
    const Vector below = log_probabilities(down);
    for (size_t s = 0; s < kSituations; ++s) score(s, k) = (above[s] - below[s]) / (2 * kStep);
  }
  Matrix outer(kCoefficients, kCoefficients);
  std::map<double, Vector> sums;
  for (size_t s = 0; s < kSituations; ++s) {
    const double w = weight[s * kAlternatives];
    Vector& sum = sums.try_emplace(cluster[s * kAlternatives], kCoefficients, 0.0).first->second;
    for (size_t k = 0; k < kCoefficients; ++k) {
      sum[k] += w * score(s, k);
      for (size_t l = 0; l < kCoefficients; ++l) outer(k, l) += w * score(s, k) * score(s, l);
    }
  }
  const double c = static_cast<double>(sums.size());
  Matrix meat(kCoefficients, kCoefficients);
  for (const auto& [name, sum] : sums) {
    for (size_t k = 0; k < kCoefficients; ++k) {
      for (size_t l = 0; l < kCoefficients; ++l) meat(k, l) += sum[k] * sum[l] * c / (c - 1);
    }
  }
  const std::optional<Matrix> bread = InvertMatrix(outer);
  ASSERT_TRUE(bread);
  for (size_t k = 0; k < kCoefficients; ++k) {
    double variance = 0;
    for (size_t i = 0; i < kCoefficients; ++i) {
      for (size_t l = 0; l < kCoefficients; ++l)
        variance += (*bread)(k, i) * meat(i, l) * (*bread)(l, k);
    }
    EXPECT_NEAR(se[k], std::sqrt(variance), 1e-4 * se[k]) << k;
  }
}

// Counts in choice sets of two or three alternatives: an alternative left out of a situation
// ends none of its terms, so that with equal scales the model is the logit.
TEST(HeteroscedasticExtremeValue, CountsTheChoosersAfterAnAbsentAlternative) {
  Session session;
  std::mt19937 bits(5);
  std::uniform_real_distribution<double> uniform(0, 1);
  Vector count, size, number, price;
  for (size_t s = 0; s < 300; ++s) {
    const std::vector<double> present = s % 3 == 0   ? std::vector<double>{1, 3}
                                        : s % 3 == 1 ? std::vector<double>{2, 3}
                                                     : std::vector<double>{1, 2, 3};
    for (const double alternative : present) {
      size.push_back(static_cast<double>(present.size()));
      number.push_back(alternative);
      price.push_back(1 + 3 * uniform(bits));
      count.push_back(std::floor(4 * uniform(bits) * (alternative == 3 ? 1.5 : 1)));
    }
  }
  session.SetVariable("COUNT", count);
  session.SetVariable("N", size);
  session.SetVariable("ALT", number);
  session.SetVariable("PRICE", price);
  session.Run("CLOGIT;Lhs=count,n,alt;Choices=A,B,C;Rhs=price,one;Frequencies$");
  const double logit = session.Scalar("LOGL");
  session.Run("HLOGIT;Lhs=count,n,alt;Choices=A,B,C;Rhs=price,one;Frequencies;SDV=1,1,1;Lpt=68$");
  EXPECT_NEAR(session.Scalar("LOGL"), logit, 1e-4 * std::abs(logit));
}

}  // namespace
}  // namespace rorode
