#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/session.h"

extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t kAlternatives = 6;
constexpr double kPrice = -0.8;
constexpr double kHours = 0.5;
constexpr double kScales[] = {0.5, 0.8, 0.6};

// Situations of six alternatives in three branches of two, whose choices follow the nested logit
// in the default form: P(j) = P(j | b) P(b), with P(b) a logit of tau_b ln sum exp(V) over b.
void SimulateNestedChoices(Session& session, size_t situations, unsigned seed = 5) {
  std::mt19937 bits(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Vector price;
  Vector hours;
  Vector chosen;
  for (size_t s = 0; s < situations; ++s) {
    double v[kAlternatives];
    for (size_t j = 0; j < kAlternatives; ++j) {
      price.push_back(1 + 2 * uniform(bits));
      hours.push_back(3 * uniform(bits));
      v[j] = kPrice * price.back() + kHours * hours.back();
    }
    double p[kAlternatives];
    double top = 0;
    double inclusive[3];
    for (size_t b = 0; b < 3; ++b) {
      inclusive[b] = std::log(std::exp(v[2 * b]) + std::exp(v[2 * b + 1]));
      top += std::exp(kScales[b] * inclusive[b]);
    }
    for (size_t j = 0; j < kAlternatives; ++j) {
      const size_t b = j / 2;
      p[j] = std::exp(v[j] - inclusive[b]) * std::exp(kScales[b] * inclusive[b]) / top;
    }
    double u = uniform(bits);
    size_t pick = kAlternatives - 1;
    for (size_t j = 0; j < kAlternatives; ++j) {
      if (u < p[j]) {
        pick = j;
        break;
      }
      u -= p[j];
    }
    for (size_t j = 0; j < kAlternatives; ++j) chosen.push_back(j == pick);
  }
  session.SetVariable("PRICE", price);
  session.SetVariable("HOURS", hours);
  session.SetVariable("CHOSEN", chosen);
  // A characteristic of the individual, which the choices do not depend on.
  Vector income;
  for (size_t r = 0; r < situations * kAlternatives; ++r) {
    income.push_back(1 + static_cast<double>((r / kAlternatives) % 7));
  }
  session.SetVariable("INCOME", income);
}

constexpr const char* kNestedLogit =
    "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
    "Tree=B1(A1,A2),B2(A3,A4),B3(A5,A6)$";

// The command with more specifications.
std::string NestedLogitWith(std::string_view specifications) {
  return std::string(kNestedLogit).insert(6, specifications);
}

TEST(NestedLogit, ConvergesFromTheLogitAlikeOnOneAndEightThreads) {
  Session session;
  SimulateNestedChoices(session, 50'000);
  const auto fit = [&](int threads) {
    omp_set_num_threads(threads);
    session.Run(kNestedLogit);
    return std::tuple{session.Estimates(), session.StandardErrors(), session.Scalar("LASTITER")};
  };
  const auto [b1, se1, iterations1] = fit(1);
  const auto [b8, se8, iterations8] = fit(8);
  EXPECT_EQ(b1, b8);
  EXPECT_EQ(se1, se8);
  EXPECT_EQ(iterations1, iterations8);
  EXPECT_THAT(session.output(), HasSubstr("FIML Nested Multinomial Logit Model"));
  EXPECT_NEAR(b1[0], kPrice, 4 * se1[0]);
  EXPECT_NEAR(b1[1], kHours, 4 * se1[1]);
  for (size_t b = 0; b < 3; ++b) EXPECT_NEAR(b1[2 + b], kScales[b], 4 * se1[2 + b]) << b;
}

// ;Use evaluates the tree at the estimates of the previous fit, and keeps its probabilities.
// The line of the output that begins with `start`, empty when there is none.
std::string LineStartingWith(const std::string& output, std::string_view start) {
  for (size_t at = 0; at < output.size();) {
    const size_t end = std::min(output.find('\n', at), output.size());
    const std::string_view line(output.data() + at, end - at);
    if (line.find(start) != std::string_view::npos) return std::string(line);
    at = end + 1;
  }
  return "";
}

// A tree's fit table compares its log likelihood with no coefficients, the constants and its start,
// the multinomial logit's estimates; it tests nothing against the constants, and says how many
// levels the tree has and in which form it is fitted.
TEST(NestedLogit, ReportsItsFitAgainstTheStartValuesAndItsLevelsAndForm) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  session.Run("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours$");
  const double logit = session.Scalar("LOGL");
  const struct {
    const char* tree;
    const char* form;
    const char* levels;
  } cases[] = {
      {"B1(A1,A2),B2(A3,A4),B3(A5,A6)", ";RU1", "The model has 2 levels. Model form: RU1"},
      {"B1(A1,A2),B2(A3,A4),B3(A5,A6)", ";RU2", "The model has 2 levels. Model form: RU2"},
      {"B1(A1,A2),B2(A3,A4),B3(A5,A6)", "", "The model has 2 levels. Model form: RU1"},
      {"L1[B1(A1,A2),B2(A3,A4)],L2[B3(A5,A6)];IVSET:(L1,L2)=[1]", ";RU1",
       "The model has 3 levels. Model form: RU1"},
      {"L1[B1(A1,A2),B2(A3,A4)],L2[B3(A5,A6)];IVSET:(L1,L2)=[1]", ";RU2",
       "The model has 3 levels. Model form: RU2"},
      {"T1{L1[B1(A1,A2)],L2[B2(A3,A4)]},T2{L3[B3(A5,A6)]};IVSET:(L1,L2,L3,T1,T2)=[1]", ";RU2",
       "The model has 4 levels. Model form: RU2"},
  };
  for (const auto& c : cases) {
    const std::string output = session.Run(
        std::string("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;Robust") + c.form +
        ";Tree=" + c.tree + "$");
    const double logl = session.Scalar("LOGL");
    EXPECT_THAT(output, HasSubstr(c.levels)) << c.tree << c.form;
    EXPECT_THAT(output, HasSubstr("Robust Covariance Matrix,  VC = <H>G<H>.")) << c.tree;
    EXPECT_THAT(output, Not(HasSubstr("Chi-squared["))) << c.tree;
    EXPECT_THAT(output, Not(HasSubstr("Using robust VC matrix"))) << c.tree;
    EXPECT_THAT(output, HasSubstr("Response data are given as ind. choices")) << c.tree;
    for (const char* row : {"No coefficients", "Constants only", "At start values"}) {
      const std::string line = LineStartingWith(output, row);
      ASSERT_FALSE(line.empty()) << row << c.tree;
      double reference = 0;
      double r2 = 0;
      const char* values = line.c_str() + line.find(row) + 15;
      // Three numbers apart, the log likelihood and the two ratios, then the box's edge.
      std::istringstream fields(values);
      std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
      ASSERT_EQ(words.size(), 4U) << line;
      EXPECT_EQ(words[3], "|") << line;
      ASSERT_EQ(std::sscanf(values, "%10lf%7lf", &reference, &r2), 2) << line;
      EXPECT_NEAR(r2, 1 - logl / reference, 1e-4) << line;
      if (row[0] == 'A') {
        EXPECT_NEAR(reference, logit, 1e-3) << line;
      }
    }
  }
  // A choice-based sample has its sandwich with clusters too, and says so once the tree is fitted.
  const std::string shares =
      "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6/0.1,0.1,0.2,0.2,0.2,0.2;Rhs=price,hours;"
      "Tree=B1(A1,A2),B2(A3,A4),B3(A5,A6)";
  for (const std::string_view more : {"", ";Cluster=10", ";Maxit=0"}) {
    const std::string output = session.Run(shares + std::string(more) + "$");
    EXPECT_EQ(output.find("CovMat corrected for choice based sample") != std::string::npos,
              more != ";Maxit=0")
        << more;
  }
  // Without a fixed choice set the constants are not those of the sample shares.
  Vector size(2'000 * kAlternatives, 6.0);
  Vector alternative;
  for (size_t r = 0; r < size.size(); ++r) alternative.push_back(1.0 + r % kAlternatives);
  session.SetVariable("SIZE", size);
  session.SetVariable("ALT", alternative);
  const std::string varying = session.Run(
      "TARNEX;Lhs=chosen,size,alt;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
      "Tree=B1(A1,A2),B2(A3,A4),B3(A5,A6)$");
  EXPECT_THAT(varying, HasSubstr("Constants only can be computed directly"));
  EXPECT_THAT(varying, HasSubstr("At start values"));
}

// Situations of six alternatives of which A2 is absent from every third and A6 from every fifth,
// with a logit's choices among those present, in the layout of ;Lhs=chosen,size,alt.
void SimulateVaryingChoiceSets(Session& session, size_t situations) {
  std::mt19937 bits(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Vector price, hours, chosen, size, alternative;
  for (size_t s = 0; s < situations; ++s) {
    std::vector<size_t> present;
    for (size_t j = 0; j < kAlternatives; ++j) {
      if ((j == 1 && s % 3 == 0) || (j == 5 && s % 5 == 0)) continue;
      present.push_back(j);
    }
    std::vector<double> weight;
    double total = 0;
    for (const size_t j : present) {
      price.push_back(1 + 2 * uniform(bits));
      hours.push_back(3 * uniform(bits));
      weight.push_back(std::exp(kPrice * price.back() + kHours * hours.back() + 0.2 * j));
      total += weight.back();
      size.push_back(static_cast<double>(present.size()));
      alternative.push_back(1.0 + static_cast<double>(j));
    }
    double u = uniform(bits) * total;
    size_t pick = present.size() - 1;
    for (size_t k = 0; k < present.size(); ++k) {
      if (u < weight[k]) {
        pick = k;
        break;
      }
      u -= weight[k];
    }
    for (size_t k = 0; k < present.size(); ++k) chosen.push_back(k == pick);
  }
  for (auto& [name, values] : {std::pair{"PRICE", &price},
                               {"HOURS", &hours},
                               {"CHOSEN", &chosen},
                               {"SIZE", &size},
                               {"ALT", &alternative}}) {
    session.SetVariable(name, *values);
  }
}

// Without coefficients a tree makes each node present equally likely at every level: the chosen
// alternative has probability 1/(trunks x limbs of its trunk x branches of its limb x alternatives
// of its branch), each count of those present in the situation.
TEST(NestedLogit, ComparesItsFitWithEqualProbabilitiesAtEachLevelOfTheTree) {
  Session session;
  SimulateVaryingChoiceSets(session, 1'500);
  const struct {
    const char* tree;
    // The trunk, limb and branch of each alternative.
    size_t path[kAlternatives][3];
  } cases[] = {
      {"B1(A1),B2(A2,A3,A4,A5,A6)",
       {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
      {"B1(A1,A2),B2(A3),B3(A4,A5,A6)",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}}},
      {"L1[B1(A1,A2)],L2[B2(A3),B3(A4,A5,A6)];IVSET:(L1,L2)=[1]",
       {{0, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}}},
      {"T1{L1[B1(A1,A2)]},T2{L2[B2(A3)],L3[B3(A4,A5,A6)]};IVSET:(L1,L2,L3,T1,T2)=[1]",
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 2, 2}, {1, 2, 2}}},
  };
  const Vector chosen = session.Variable("CHOSEN");
  const Vector alternative = session.Variable("ALT");
  const Vector size = session.Variable("SIZE");
  for (const auto& c : cases) {
    double expected = 0;
    for (size_t first = 0; first < chosen.size();) {
      const auto rows = static_cast<size_t>(size[first]);
      const auto path = [&](size_t r) { return c.path[static_cast<size_t>(alternative[r]) - 1]; };
      size_t pick = first;
      while (chosen[pick] == 0) ++pick;
      // The nodes present that share the chosen one's parent, at each level.
      const auto count = [&](size_t level) {
        std::vector<size_t> nodes;
        for (size_t r = first; r < first + rows; ++r) {
          bool same_parent = true;
          for (size_t above = 0; above < level; ++above) {
            same_parent = same_parent && path(r)[above] == path(pick)[above];
          }
          if (same_parent && std::ranges::find(nodes, path(r)[level]) == nodes.end()) {
            nodes.push_back(path(r)[level]);
          }
        }
        return static_cast<double>(nodes.size());
      };
      double alternatives = 0;
      for (size_t r = first; r < first + rows; ++r) alternatives += path(r)[2] == path(pick)[2];
      expected -= std::log(count(0) * count(1) * count(2) * alternatives);
      first += rows;
    }
    const std::string output = session.Run(
        std::string("TARNEX;Lhs=chosen,size,alt;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;Tree=") +
        c.tree + "$");
    double restricted = 0;
    const std::string box = LineStartingWith(output, "Restricted log likelihood");
    ASSERT_EQ(std::sscanf(box.c_str() + box.find("likelihood") + 10, "%lf", &restricted), 1) << box;
    EXPECT_NEAR(restricted, expected, 1e-5) << c.tree;
    double row = 0;
    const std::string line = LineStartingWith(output, "No coefficients");
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("No coefficients") + 15, "%10lf", &row), 1)
        << line;
    EXPECT_NEAR(row, expected, 1e-4) << c.tree;
  }
}

// ;Table= keeps a tree's log likelihood with its R-squared against no coefficients and against the
// constants, where the multinomial logit keeps its log likelihood alone.
TEST(NestedLogit, KeepsItsFitInTheTableOfResults) {
  Session session;
  SimulateNestedChoices(session, 1'000);
  const std::string tree = session.Run(NestedLogitWith(";Table=tree"));
  const double logl = session.Scalar("LOGL");
  session.Run("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;Table=mnl$");
  const std::string table = session.Run("MAKETABLE;mnl,tree$");
  const auto value = [&](const std::string& output, std::string_view row, size_t field) {
    const std::string line = LineStartingWith(output, row);
    double found = 0;
    const char* at = line.c_str() + line.find(row) + row.size();
    for (size_t k = 0; k < field; ++k) at = std::strchr(at + 1, '|');
    EXPECT_EQ(std::sscanf(at + 1, "%lf", &found), 1) << line;
    return found;
  };
  const double no_coefficients = value(tree, "Restricted log likelihood", 0);
  const double constants = value(tree, "Constants only", 0);
  EXPECT_NEAR(value(table, "| Log-L ", 2), logl, 1e-3);
  EXPECT_NEAR(value(table, "| R2nocoef", 2), 1 - logl / no_coefficients, 1e-5);
  EXPECT_NEAR(value(table, "| R2consts", 2), 1 - logl / constants, 1e-5);
  EXPECT_THAT(LineStartingWith(table, "| Log L "), Not(testing::IsEmpty()));
}

// PSEUDOR2 keeps the pseudo R-squared of the fit table against the start values.
TEST(NestedLogit, KeepsItsPseudoRSquaredAgainstTheStartValues) {
  Session session;
  SimulateNestedChoices(session, 1'000);
  session.Run("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours$");
  const double start = session.Scalar("LOGL");
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
      "Tree=B1(A1,A2),B2(A3,A4),B3(A5,A6)$");
  EXPECT_NEAR(session.Scalar("PSEUDOR2"), 1 - session.Scalar("LOGL") / start, 1e-9);
}

// Where the Hessian has no inverse, the covariance is the inverse of the outer product of the
// scores, which no sandwich corrects, and the report says so: far from the maximum, at an inclusive
// value parameter of 4, the Hessian is not definite.
TEST(NestedLogit, SaysWhenItsCovarianceIsTheOuterProduct) {
  Session session;
  SimulateNestedChoices(session, 1'000);
  const std::string tree =
      "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;IVSET:(B1,B2,B3)=1;"
      "Tree=B1(A1,A2),B2(A3,A4),B3(A5,A6)";
  const std::string flat = session.Run(tree + ";Start=-0.8,0.5,4,4,4,1,1;Maxit=0;Robust$");
  EXPECT_THAT(flat, HasSubstr("BHHH estimator used for asymp. variance"));
  EXPECT_THAT(flat, Not(HasSubstr("Robust Covariance Matrix")));
  const std::string fitted = session.Run(tree + ";Robust$");
  EXPECT_THAT(fitted, Not(HasSubstr("BHHH estimator used")));
  EXPECT_THAT(fitted, HasSubstr("Robust Covariance Matrix,  VC = <H>G<H>."));
  // Clusters still correct it. With a situation to each, the meat is the outer product G centred at
  // the mean score and times C/(C-1), so that V G V is V less a positive semidefinite matrix.
  const std::string at_start = tree + ";Start=-0.8,0.5,4,4,4,1,1;Maxit=0";
  session.Run(at_start + "$");
  const Vector plain = session.StandardErrors();
  EXPECT_THAT(session.Run(at_start + ";Cluster=1$"), HasSubstr("BHHH estimator used"));
  const Vector clustered = session.StandardErrors();
  ASSERT_EQ(clustered.size(), plain.size());
  EXPECT_NE(clustered, plain);
  for (size_t k = 0; k < plain.size(); ++k) {
    EXPECT_LE(clustered[k], plain[k] * std::sqrt(1'000.0 / 999.0) * (1 + 1e-12)) << k;
  }
}

// Two attributes that are one leave the Hessian and its outer product singular. A model fitted from
// the multinomial logit says so with the text of the singular matrix, a tree suspecting itself
// first; the multinomial logit has its own message. Each ends the command with EXITCODE 2.
TEST(NestedLogit, EndsTheCommandWhenItsModelIsNotIdentified) {
  Session session;
  SimulateNestedChoices(session, 500);
  session.Run("CREATE;twice=2*price$");
  // The last alternative has no attributes, so that the parameter of its branch of one moves
  // nothing.
  for (const char* name : {"PRICE", "HOURS"}) {
    Vector values = session.Variable(name);
    for (size_t r = kAlternatives - 1; r < values.size(); r += kAlternatives) values[r] = 0;
    session.SetVariable(std::string(name) + "6", values);
  }
  const std::string model = "Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours,twice";
  constexpr std::string_view kSingular =
      "Error   1027: Models - estimated variance matrix of estimates is singular";
  constexpr std::string_view kUnidentified =
      "Error   1026: Singular VC may mean model is unidentified. Check tree.";
  struct Case {
    std::string command;
    std::vector<int> errors;
    std::string_view line;
  };
  const Case cases[] = {
      {"TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price6,hours6;"
       "Tree=B1(A1,A2,A3),B2(A4,A5),B3(A6)$",
       {1026, 1027},
       kSingular},
      {"HLOGIT;" + model + "$", {1027}, kSingular},
      {"TARNEX;" + model + "$",
       {1051},
       "Error   1051: Singular VC matrix trying to fit MNL model."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session.Errors(c.command), c.errors) << c.command;
    EXPECT_EQ(session.Scalar("EXITCODE"), 2) << c.command;
    EXPECT_THAT(session.output(), HasSubstr(c.line)) << c.command;
    EXPECT_EQ(session.output().find(kUnidentified) != std::string::npos, c.errors.size() == 2);
  }
}

// With ;ASC the tree's constants alone fit the shares whatever its inclusive value parameters,
// which are then not identified: that run fails, and the tree is fitted all the same.
TEST(NestedLogit, FitsTheCommandAfterItsConstantsOnlyRunHasFailed) {
  Session session;
  SimulateNestedChoices(session, 1'000);
  session.Run(kNestedLogit);
  const Vector estimates = session.Estimates();
  const double log_likelihood = session.Scalar("LOGL");
  session.Run("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours$");
  EXPECT_THAT(session.Errors(NestedLogitWith(";ASC")), testing::ElementsAre(1026, 1027));
  EXPECT_THAT(session.output(), HasSubstr("Could not fit constants only model."));
  EXPECT_THAT(session.output(), HasSubstr("FIML Nested Multinomial Logit Model"));
  EXPECT_EQ(session.Estimates(), estimates);
  EXPECT_EQ(session.Scalar("LOGL"), log_likelihood);
}

TEST(NestedLogit, IsEvaluatedAtThePreviousEstimates) {
  Session session;
  SimulateNestedChoices(session, 1'000);
  session.Run(kNestedLogit);
  const double log_likelihood = session.Scalar("LOGL");
  session.Run(NestedLogitWith(";Use;Prob=p;Cprob=c"));
  EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood, 1e-9);
  const Vector p = session.Variable("P");
  const Vector c = session.Variable("C");
  EXPECT_NEAR(p[0] + p[1] + p[2] + p[3] + p[4] + p[5], 1, 1e-12);
  EXPECT_NEAR(c[0] + c[1], 1, 1e-12);
  // RU3's B holds the reciprocals of the branch parameters that it was fitted with.
  session.Run(NestedLogitWith(";RU3"));
  const double third = session.Scalar("LOGL");
  session.Run(NestedLogitWith(";RU3;Use;Prob=p3"));
  EXPECT_NEAR(session.Scalar("LOGL"), third, 1e-9);
}

// With one inclusive value parameter for all branches the forms are one model: RU2 scales the
// utilities within a branch by the reciprocal of the default form's parameter, and RU3 shows it.
TEST(NestedLogit, FitsOneModelInEachFormWithOneParameterForTheBranches) {
  Session session;
  SimulateNestedChoices(session, 3'000);
  const auto fit = [&](std::string_view form) {
    session.Run(NestedLogitWith(std::string(form) + ";IVSET:(B1,B2,B3)"));
    return std::pair{session.Estimates(), session.Scalar("LOGL")};
  };
  const auto [plain, log_likelihood] = fit("");
  const auto [first, first_log_likelihood] = fit(";RU1");
  const auto [second, second_log_likelihood] = fit(";RU2");
  const auto [third, third_log_likelihood] = fit(";RU3");
  EXPECT_NEAR(first_log_likelihood, log_likelihood, 1e-6);
  EXPECT_NEAR(second_log_likelihood, log_likelihood, 1e-6);
  EXPECT_NEAR(third_log_likelihood, log_likelihood, 1e-6);
  EXPECT_NEAR(first[2], plain[2], 1e-5);
  EXPECT_NEAR(second[2], 1 / plain[2], 1e-5);
  EXPECT_NEAR(second[0], plain[0] * plain[2], 1e-5);
  EXPECT_NEAR(third[2], plain[2], 1e-5);
  EXPECT_NE(plain[2], 1.0);
}

// ;IVB, ;IVL and ;IVT keep on the row of each alternative the inclusive values of its branch, limb
// and trunk: in the default form ln sum exp(V) over the branch, ln sum exp(tau I) over the limb
// and ln sum exp(sigma I) over the trunk.
TEST(NestedLogit, KeepsTheInclusiveValuesOfEachLevel) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
      "Tree=T1{L1[B1(A1,A2)],L2[B2(A3,A4)]},T2{L3[B3(A5,A6)]};IVSET:(L1,L2,L3,T1,T2)=[1];"
      "Prob=ph;IVB=ivb;IVL=ivl;IVT=ivt$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 10U);
  EXPECT_NE(b[2], 1.0);
  const Vector price = session.Variable("PRICE");
  const Vector hours = session.Variable("HOURS");
  const Vector ph = session.Variable("PH");
  const Vector ivb = session.Variable("IVB");
  const Vector ivl = session.Variable("IVL");
  const Vector ivt = session.Variable("IVT");
  for (size_t s = 0; s < 2'000; s += 97) {
    const size_t r = kAlternatives * s;
    double branch[3];
    for (size_t k = 0; k < 3; ++k) {
      const auto v = [&](size_t j) { return b[0] * price[r + j] + b[1] * hours[r + j]; };
      branch[k] = std::log(std::exp(v(2 * k)) + std::exp(v(2 * k + 1)));
    }
    const double limb[3] = {b[2] * branch[0], b[3] * branch[1], b[4] * branch[2]};
    const double trunk[2] = {std::log(std::exp(b[5] * limb[0]) + std::exp(b[6] * limb[1])),
                             b[7] * limb[2]};
    double total = 0;
    for (size_t j = 0; j < kAlternatives; ++j) {
      const size_t k = j / 2;
      EXPECT_NEAR(ivb[r + j], branch[k], 1e-12) << s;
      EXPECT_NEAR(ivl[r + j], limb[k], 1e-12) << s;
      EXPECT_NEAR(ivt[r + j], trunk[k / 2], 1e-12) << s;
      total += ph[r + j];
    }
    EXPECT_NEAR(total, 1, 1e-12) << s;
  }
  // A tree of one limb has no limb choice above it: its trunk value is 1.
  session.Run(NestedLogitWith(";IVL=ivl;IVT=ivt"));
  EXPECT_NE(session.Variable("IVL")[0], 1.0);
  for (const double value : session.Variable("IVT")) ASSERT_EQ(value, 1.0);
}

// ;Start= may give every parameter of the tree, which then starts there, or the coefficients
// alone.
TEST(NestedLogit, StartsAtEveryParameterThatStartGives) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  // The parameters of the one limb and the one trunk are held at 1.
  session.Run(NestedLogitWith(";Start=-0.8,0.5,0.5,0.8,0.6,1,1;Maxit=0"));
  EXPECT_THAT(session.Estimates(), testing::ElementsAre(-0.8, 0.5, 0.5, 0.8, 0.6, 1, 1));
  for (const std::string_view start : {"-0.7", "-0.7,0.4,0.6", "-0.7,0.4,0.6,0.7,0.8,1,1,1"}) {
    EXPECT_THAT(session.Errors(NestedLogitWith(";Start=" + std::string(start))),
                testing::ElementsAre(1065))
        << start;
  }
  EXPECT_THAT(session.Errors(NestedLogitWith(";Start=-0.7,0.4")), testing::IsEmpty());
  // In the order of B, which holds the lambdas of a Box-Cox tree after the tree's own parameters.
  const std::string box_cox = NestedLogitWith(";BCL=price");
  session.Run(box_cox);
  const double fitted = session.Scalar("LOGL");
  std::string values;
  for (const double b : session.Estimates()) {
    char value[32];
    std::snprintf(value, sizeof value, ",%.17g", b);
    values += value;
  }
  session.Run(NestedLogitWith(";BCL=price;Maxit=0;Start=" + values.substr(1)));
  EXPECT_NEAR(session.Scalar("LOGL"), fitted, 1e-9);
  // ;Start=LOGIT asks for that start.
  session.Run(kNestedLogit);
  const Vector from_the_logit = session.Estimates();
  EXPECT_THAT(session.Errors(NestedLogitWith(";Start=LOGIT")), testing::IsEmpty());
  EXPECT_EQ(session.Estimates(), from_the_logit);
  // Without ;Start it starts at the multinomial logit's estimates, where ;Maxit=0 shows it.
  session.Run("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours$");
  const Vector logit_estimates = session.Estimates();
  const std::string at_start = session.Run(NestedLogitWith(";Maxit=0"));
  EXPECT_THAT(at_start, HasSubstr("Use LMSTAT to test for nesting structure"));
  EXPECT_THAT(at_start, HasSubstr("Degrees of freedom = no. of free IV parms"));
  EXPECT_THAT(session.Estimates(),
              testing::ElementsAre(logit_estimates[0], logit_estimates[1], 1, 1, 1, 1, 1));
  // From the coefficients alone it starts there too, its inclusive value parameters at 1, where the
  // tree is the multinomial logit.
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;Start=-0.7,0.4;Maxit=0$");
  const double logit = session.Scalar("LOGL");
  const std::string output = session.Run(NestedLogitWith(";Start=-0.7,0.4"));
  const std::string line = LineStartingWith(output, "At start values");
  double start = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("values") + 6, "%10lf", &start), 1) << line;
  EXPECT_NEAR(start, logit, 1e-4);
}

TEST(NestedLogit, HoldsTheParametersOfASetEqualOrFixed) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  session.Run(NestedLogitWith(";IVSET:(B1,B3)/(B2)=[0.7]"));
  const Vector b = session.Estimates();
  EXPECT_EQ(b[2], b[4]);
  EXPECT_EQ(b[3], 0.7);
  EXPECT_EQ(session.StandardErrors()[3], 0);
  EXPECT_THAT(session.Errors(NestedLogitWith(";IVSET:(B1,B9)")), testing::ElementsAre(1092));
  // Nests of the default names too.
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
      "Tree=[B1(A1,A2),B2(A3,A4)],[B3(A5,A6)];IVSET:(Lmb[1:1],Lmb[1:2])$");
  EXPECT_EQ(session.Estimates()[5], session.Estimates()[6]);
  EXPECT_GT(session.StandardErrors()[5], 0);
  EXPECT_THAT(session.Errors(NestedLogitWith(";IVSET:(B1)/(B1,B2)")), testing::ElementsAre(1094));
  EXPECT_THAT(session.Errors(NestedLogitWith(";Ranks")), testing::ElementsAre(1102));
  // Nor are ranks with population shares.
  EXPECT_THAT(session.Errors("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6/0.1,0.1,0.2,0.2,0.2,0.2;"
                             "Rhs=price,hours;Ranks$"),
              testing::ElementsAre(1102));
}

// ;Rst speaks of the coefficients alone, or of every parameter of the table in its order.
TEST(NestedLogit, RestrictsItsTreeByTheListOfEveryParameter) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  session.Run("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours$");
  const Vector flat = session.Estimates();
  const double flat_logl = session.Scalar("LOGL");
  // The branches held at 1 make the tree the multinomial logit.
  session.Run(NestedLogitWith(";Rst=b1,b2,1,1,1,1,1"));
  EXPECT_NEAR(session.Scalar("LOGL"), flat_logl, 1e-8);
  const Vector held = session.Estimates();
  ASSERT_EQ(held.size(), 7U);
  EXPECT_NEAR(held[0], flat[0], 1e-5);
  EXPECT_NEAR(held[1], flat[1], 1e-5);
  EXPECT_EQ(session.StandardErrors()[2], 0);
  // One label makes the branches one parameter; "n_" repeats a value.
  for (const char* list : {"b1,b2,iv,iv,iv,1,1", "b1,b2,iv,iv,iv,2_1"}) {
    session.Run(NestedLogitWith(std::string(";Rst=") + list));
    const Vector b = session.Estimates();
    EXPECT_EQ(b[2], b[3]) << list;
    EXPECT_EQ(b[2], b[4]) << list;
    EXPECT_NE(b[2], 1) << list;
    EXPECT_GT(session.StandardErrors()[2], 0) << list;
  }
  // The trunk and limb of one member stay fixed at 1 whatever the list says.
  session.Run(NestedLogitWith(";Rst=b1,b2,t1,t2,t3,0.5,0.5"));
  EXPECT_EQ(session.Estimates()[5], 1);
  EXPECT_EQ(session.Estimates()[6], 1);
  // A Box-Cox tree's lambda comes last, as its report shows it.
  session.Run(NestedLogitWith(";BCL=price;Rst=b1,b2,1,1,1,1,1,lambda"));
  for (size_t k = 2; k < 7; ++k) EXPECT_EQ(session.Estimates()[k], 1) << k;
  EXPECT_GT(session.StandardErrors()[7], 0);
  // The multinomial logit that the tree starts from keeps what either list says of the
  // coefficients, so that both show the tree at one start.
  session.Run(NestedLogitWith(";Maxit=0;Rst=-0.6,b2"));
  const Vector coefficients_listed = session.Estimates();
  ASSERT_EQ(coefficients_listed[0], -0.6);
  session.Run(NestedLogitWith(";Maxit=0;Rst=-0.6,b2,t1,t2,t3,1,1"));
  EXPECT_EQ(session.Estimates(), coefficients_listed);
  // A list of the coefficients alone holds them only.
  session.Run(NestedLogitWith(";Rst=b1,0"));
  EXPECT_EQ(session.Estimates()[1], 0);
  EXPECT_NE(session.Estimates()[2], 1);
  EXPECT_THAT(session.Errors(NestedLogitWith(";Rst=b1,b2,1")), testing::ElementsAre(819));
}

// Equations of a branch give it an attribute, read on the row of its first alternative present.
TEST(NestedLogit, GivesBranchesAttributesOfTheirOwn) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  session.Run(NestedLogitWith(";Model:U(B2,B3)=<b2,b3>*income"));
  EXPECT_THAT(session.output(), HasSubstr("Attributes of Branch Choice Equations (alpha)"));
  EXPECT_THAT(session.output(), HasSubstr("Coefs. for branch level begin with B2"));
  // It starts from the multinomial logit with those attributes: the tree with its inclusive value
  // parameters held at 1.
  session.Run(NestedLogitWith(";Model:U(B2,B3)=<b2,b3>*income;IVSET:(B1,B2,B3)=[1]"));
  const Vector logit = session.Estimates();
  const double logit_log_likelihood = session.Scalar("LOGL");
  session.Run(NestedLogitWith(";Model:U(B2,B3)=<b2,b3>*income;Maxit=0"));
  EXPECT_NEAR(session.Scalar("LOGL"), logit_log_likelihood, 1e-8);
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(session.Estimates()[k], logit[k], 1e-5) << k;
  // Whatever the inclusive value parameters start at.
  session.Run(NestedLogitWith(";Model:U(B2,B3)=<b2,b3>*income;IVSET:(B1,B2,B3)=0.5;Maxit=0"));
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(session.Estimates()[k], logit[k], 1e-5) << k;
  EXPECT_EQ(session.Estimates()[4], 0.5);
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 2 + 2 + 3 + 2u);
  // The true model has none.
  EXPECT_NEAR(b[2], 0, 4 * session.StandardErrors()[2]);
  EXPECT_THAT(session.Errors(NestedLogitWith(";Model:U(B2,A1)=c*income")),
              testing::ElementsAre(1086));
}

// ;Hfn makes the branches' parameters tau exp(delta'w), with w read on each branch's first row.
TEST(NestedLogit, LetsTheBranchParametersMoveWithCovariates) {
  Session session;
  SimulateNestedChoices(session, 3'000);
  session.Run(NestedLogitWith(";Hfn=one,income"));
  EXPECT_THAT(session.output(), HasSubstr("Covariance Heterogeneity Model"));
  EXPECT_THAT(session.output(), HasSubstr("Covariates in Inclusive Value Parameters"));
  EXPECT_THAT(session.output(), HasSubstr("Variable IV parameters are denoted s_..."));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 2 + 3 + 2 + 1u);
  // The true model has none.
  EXPECT_NEAR(b.back(), 0, 4 * session.StandardErrors().back());
  EXPECT_THAT(session.Errors(NestedLogitWith(";Hfn=one")), testing::ElementsAre(1077));
  EXPECT_THAT(session.Errors("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
                             "Tree=L1[B1(A1,A2),B2(A3,A4)],L2[B3(A5,A6)];Hfn=income$"),
              testing::ElementsAre(1078));
  // A logit of one branch has no branch parameter to move: it is refused, not fitted without it.
  for (const char* tree : {"", ";Tree=B(A1,A2,A3,A4,A5,A6)"}) {
    EXPECT_THAT(session.Errors(std::string("TARNEX;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;") +
                               "Rhs=price,hours" + tree + ";Hfn=income$"),
                testing::ElementsAre(1078))
        << tree;
  }
}

// The two-step estimator: the logit within the chosen branch, then the choice among the branches
// with those coefficients held, whose covariance takes their sampling error into account.
TEST(NestedLogit, FitsTheTwoStepEstimatorInItsTwoSteps) {
  Session session;
  SimulateNestedChoices(session, 3'000);
  session.Run(NestedLogitWith(";Conditional;Prob=within"));
  EXPECT_THAT(session.output(), HasSubstr("Conditional logit model for choices only"));
  EXPECT_THAT(session.output(), testing::Not(HasSubstr("Internal error")));
  // ;Prob keeps the probabilities within the chosen branch on its rows, which add up to 1 in each
  // situation, and 0 on the others.
  const Vector within = session.Variable("WITHIN");
  const Vector chosen = session.Variable("CHOSEN");
  for (size_t s = 0; s < within.size(); s += 6) {
    const size_t branch =
        static_cast<size_t>(std::ranges::find(chosen.begin() + s, chosen.begin() + s + 6, 1.0) -
                            chosen.begin() - s) /
        2;
    double sum = 0;
    for (size_t j = 0; j < 6; ++j) {
      sum += within[s + j];
      if (j / 2 != branch) {
        EXPECT_EQ(within[s + j], 0) << s + j;
      }
    }
    EXPECT_NEAR(sum, 1, 1e-12) << s;
  }
  const Vector first = session.Estimates();
  const Vector first_errors = session.StandardErrors();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NEAR(first[0], kPrice, 4 * session.StandardErrors()[0]);
  session.Run(NestedLogitWith(";Sequential"));
  EXPECT_THAT(session.output(), HasSubstr("Second step estimates of nested logit model"));
  const Vector second = session.Estimates();
  ASSERT_EQ(second.size(), 2 + 3 + 2u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  // The held coefficients keep their errors of the first step, and VARB their covariance with the
  // second step's estimates.
  EXPECT_EQ(session.StandardErrors()[0], first_errors[0]);
  EXPECT_EQ(session.StandardErrors()[1], first_errors[1]);
  const Matrix varb = session.NamedMatrix("VARB");
  EXPECT_DOUBLE_EQ(varb(0, 0), first_errors[0] * first_errors[0]);
  EXPECT_NE(varb(3, 0), 0);
  EXPECT_EQ(varb(0, 3), varb(3, 0));
  // One parameter for the branches, between the true ones.
  EXPECT_EQ(second[2], second[4]);
  EXPECT_GT(second[2], 0.4);
  EXPECT_LT(second[2], 0.9);
  EXPECT_GT(session.StandardErrors()[2], 0);
}

// An alternative in two nests has an allocation in each, which the report shows with its standard
// error; the characteristic of ;GNL moves the allocations, and its test of homogeneity follows.
// Its probabilities are no logit's, whose sum of exponentials would be an inclusive value: ;IVB
// keeps 0.
TEST(GeneralizedNestedLogit, AllocatesAnAlternativeToTwoNests) {
  Session session;
  SimulateNestedChoices(session, 2'000);
  const std::string model =
      "GNLOGIT;Lhs=chosen;Choices=A1,A2,A3,A4,A5,A6;Rhs=price,hours;"
      "Tree=B1(A1,A2,A3),B2(A3,A4),B3(A5,A6)";
  session.Run(model + ";IVB=iv$");
  EXPECT_THAT(session.Variable("IV"), testing::Each(0.0));
  EXPECT_THAT(session.output(), HasSubstr("Generalized Nested Logit Model"));
  EXPECT_THAT(session.output(), HasSubstr("Estimated Allocations of Choices to Branches"));
  Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 2 + 3 + 7u);
  // The first allocation of A3 is free, the second fixed at 0.
  EXPECT_GT(session.StandardErrors()[5 + 2], 0);
  EXPECT_EQ(session.StandardErrors()[5 + 3], 0);

  session.Run(model + ";GNL=income$");
  EXPECT_THAT(session.output(), HasSubstr("Wald test for homogeneity"));
  // Over the one free coefficient of the characteristic, not the allocation constants too.
  EXPECT_THAT(session.output(), HasSubstr("Deg.Fr.=  1,"));
  EXPECT_EQ(session.Estimates().size(), 2 + 3 + 14u);
  EXPECT_THAT(session.Errors(model + ";GNL=income,hours$"), testing::ElementsAre(1053));
}

}  // namespace
}  // namespace rorode
