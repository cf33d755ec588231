#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t kAlternatives = 3;
constexpr size_t kStated = 3;  // situations of each individual after its revealed one

struct Rows {
  Vector id, type, chosen, count, number, x1, x2;
};

// Each individual first reveals a choice, between A and B for every second one and among A, B and
// C for the others, and then states three among A, B and C. TYPE is 0 in the revealed situation.
// The individuals from `unmatched` on give their revealed situation another id.
Rows SimulateRevealedAndStated(Session& session, size_t individuals, size_t unmatched) {
  std::mt19937 bits(17);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  Rows rows;
  for (size_t i = 0; i < individuals; ++i) {
    for (size_t t = 0; t <= kStated; ++t) {
      const size_t count = t == 0 && i % 2 == 1 ? 2 : kAlternatives;
      size_t best = 0;
      double largest = -HUGE_VAL;
      for (size_t j = 0; j < count; ++j) {
        rows.x1.push_back(2 * uniform(bits) - 1);
        rows.x2.push_back(3 * uniform(bits));
        const double utility =
            rows.x1.back() - 0.6 * rows.x2.back() - std::log(-std::log(uniform(bits)));
        if (utility > largest) largest = utility, best = j;
      }
      for (size_t j = 0; j < count; ++j) {
        const bool other = t == 0 && i >= unmatched;
        rows.id.push_back(static_cast<double>(101 + i + (other ? 1000 : 0)));
        rows.type.push_back(t == 0 ? 0 : 1);
        rows.chosen.push_back(j == best);
        rows.count.push_back(static_cast<double>(count));
        rows.number.push_back(static_cast<double>(j + 1));
      }
    }
  }
  for (const auto& [name, values] : {std::pair{"PID", &rows.id},
                                     {"SP", &rows.type},
                                     {"CHOSEN", &rows.chosen},
                                     {"NALT", &rows.count},
                                     {"ALTIJ", &rows.number},
                                     {"X1", &rows.x1},
                                     {"X2", &rows.x2}}) {
    session.SetVariable(name, *values);
  }
  return rows;
}

void SimulateAtTheRevealedAttributes(bool missing_choice) {
  Session session;
  constexpr size_t kIndividuals = 120;
  constexpr size_t kMatched = 90;
  Rows rows = SimulateRevealedAndStated(session, kIndividuals, kMatched);
  if (missing_choice) {
    rows.chosen[1] = -999;
    session.SetVariable("CHOSEN", rows.chosen);
  }
  session.Run(
      "TARNEX;Lhs=chosen,nalt,altij;Choices=A,B,C;Rhs=x1,x2;Simulation;Scenario:x2(A)=[*]1.5;"
      "MergeRPSP(id=pid, type=sp)$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 2);
  const auto shares = [&](double scale) {
    Vector shares(kAlternatives);
    size_t first = 0;
    for (size_t i = 0; i < kIndividuals; ++i) {
      const auto count = static_cast<size_t>(rows.count[first]);
      if (i < kMatched) {
        Vector e(count);
        double sum = 0;
        for (size_t j = 0; j < count; ++j) {
          const double x2 = rows.x2[first + j] * (j == 0 ? scale : 1.0);
          sum += e[j] = std::exp(b[0] * rows.x1[first + j] + b[1] * x2);
        }
        for (size_t j = 0; j < count; ++j) {
          shares[j] += 100 * e[j] / sum / static_cast<double>(kMatched);
        }
      }
      first += count + kStated * kAlternatives;
    }
    return shares;
  };
  const Vector base = shares(1);
  const Vector scenario = shares(1.5);
  const std::string& shown = session.output();
  EXPECT_THAT(shown, HasSubstr("|RP and SP data are merged for this set of simulations.|"));
  EXPECT_THAT(shown, HasSubstr("| The sample contains    120 observations marked as RP. |\n"
                               "| Data search located    270 SP scenarios that matched  |\n"
                               "| IDs with an RP observation and     90 SP scenarios    |"));
  EXPECT_THAT(shown, HasSubstr("| full sample of    480 total observations. Any remain- |"));
  EXPECT_THAT(shown, HasSubstr("The simulator located    270 observations for this scenario."));
  for (size_t j = 0; j < kAlternatives; ++j) {
    EXPECT_THAT(shown, HasSubstr(format::Text("('|',A8,2X,'|',F7.3,I6,' |',F7.3)",
                                              std::string(1, static_cast<char>('A' + j)), base[j],
                                              static_cast<int>(base[j] * 2.7 + 0.5), scenario[j])))
        << j;
  }
}

// The shares of the stated situations whose id has a revealed one are the logit's at the
// attributes of that revealed situation, before and after the scenario; the others are not
// counted. A revealed situation that the fit skips for its missing choice is read all the same.
TEST(RevealedAndStatedPreferences, SimulateTheStatedSituationsAtTheRevealedAttributes) {
  for (const bool missing_choice : {false, true}) {
    SCOPED_TRACE(missing_choice);
    SimulateAtTheRevealedAttributes(missing_choice);
  }
}

// A tree reads the covariates of the scales of its branches of the rows of the revealed situation
// too, in the base as in a scenario: one that changes nothing moves no share.
TEST(RevealedAndStatedPreferences, ReadTheValuesOfTheBranchesOfTheMergedRows) {
  Session session;
  const Rows rows = SimulateRevealedAndStated(session, 120, 90);
  Vector z(rows.x1.size());
  for (size_t r = 0; r < z.size(); ++r) z[r] = std::fmod(0.37 * static_cast<double>(r), 2.0);
  session.SetVariable("Z", z);
  session.Run(
      "TARNEX;Lhs=chosen,nalt,altij;Choices=A,B,C;Rhs=x1,x2;Tree=S(A,B),F(C);Hfn=z;Simulation;"
      "Scenario:z=[+]0;MergeRPSP(id=pid, type=sp)$");
  const std::string& shown = session.output();
  for (const char* label : {"|A         |", "|B         |", "|C         |"}) {
    const size_t at = shown.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    double base = 0;
    double scenario = 0;
    int base_number = 0;
    int scenario_number = 0;
    ASSERT_EQ(std::sscanf(shown.c_str() + at + 12, "%lf %d |%lf %d", &base, &base_number, &scenario,
                          &scenario_number),
              4);
    EXPECT_EQ(base, scenario) << label;
  }
}

TEST(RevealedAndStatedPreferences, RefuseWhatTheyCannotMerge) {
  Session session;
  const Rows rows = SimulateRevealedAndStated(session, 20, 20);
  session.SetVariable("ZERO", Vector(rows.id.size(), 0.0));
  const std::string model = "TARNEX;Lhs=chosen,nalt,altij;Choices=A,B,C;Rhs=x1,x2;Simulation;";
  struct Case {
    std::string_view option;
    int error;
    std::string_view text;
  };
  const Case cases[] = {
      {"MergeRPSP(id=nothere, type=sp)", 1032, "Check :MERGERPSP(id=variable, type=variable)"},
      {"MergeRPSP(pid,sp)", 1032, "Check :MERGERPSP(id=variable, type=variable) for an error"},
      {"MergeRPSP(id=pid, type=zero)", 1033, "Indiv.     2 with ID=   101 has same ID as"},
  };
  for (const Case& bad : cases) {
    EXPECT_THAT(session.Errors(model + std::string(bad.option) + "$"), ElementsAre(bad.error))
        << bad.option;
    EXPECT_THAT(session.output(), HasSubstr(bad.text)) << bad.option;
  }
  // Situations of equal size need the count and the numbers of the alternatives all the same.
  Session equal;
  std::mt19937 bits(3);
  std::uniform_real_distribution<double> uniform;
  Vector x1, chosen, id;
  for (size_t row = 0; row < 120; ++row) {
    x1.push_back(uniform(bits));
    chosen.push_back(row % kAlternatives == (x1.back() > 0.5 ? 0 : 1));
    id.push_back(static_cast<double>(row / (kAlternatives * 2)));
  }
  equal.SetVariable("X1", x1);
  equal.SetVariable("CHOSEN", chosen);
  equal.SetVariable("PID", id);
  equal.SetVariable("SP", Vector(x1.size(), 1.0));
  EXPECT_THAT(equal.Errors("TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=x1;Simulation;"
                           "MergeRPSP(id=pid, type=sp)$"),
              ElementsAre(1032));
  EXPECT_THAT(equal.output(),
              HasSubstr("Merging SP and RP data requires LHS=choice,NALTi,ALTij form."));
  // Without the simulation there is nothing to merge.
  session.Run("TARNEX;Lhs=chosen,nalt,altij;Choices=A,B,C;Rhs=x1,x2;MergeRPSP(id=pid, type=sp)$");
  EXPECT_THAT(session.output(), HasSubstr(";MergeRPSP without ;Simulation is not applied"));
  EXPECT_THAT(session.output(), Not(HasSubstr("REVEALED PREFERENCE")));
}

}  // namespace
}  // namespace rorode
