#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/session.h"

namespace rorode {
namespace {

using ::testing::HasSubstr;

double Fraction(double v) { return v - std::floor(v); }

// 150 firms of 6 periods in two classes (45% and more of them in the first, by a rule of the
// firm's number), with their own frontiers and noise, and inefficiencies half normal in each. The
// normal terms are fixed sequences through Box and Muller, so that the same data can be made
// elsewhere. The figures are those of the mixture likelihood maximised in R with optim.
class LatentClassFrontier : public testing::Test, public Session {
 protected:
  using Session::Run;

  static constexpr size_t kFirms = 150;
  static constexpr size_t kPeriods = 6;

  void SetUp() override {
    const size_t rows = kFirms * kPeriods;
    Vector x(rows), y(rows);
    for (size_t r = 0; r < rows; ++r) {
      const double row = static_cast<double>(r) + 0.5;
      const double id = static_cast<double>(r / kPeriods);
      x[r] = std::sin(1.7 * static_cast<double>(r));
      const double a = Fraction(row * 0.6180339887);
      const double b = Fraction(row * 0.7548776662);
      const double c = Fraction(row * 0.5698402910);
      const double d = Fraction(row * 0.4142135624);
      const double v = std::sqrt(-2 * std::log(a)) * std::cos(2 * std::numbers::pi * b);
      const double u = std::abs(std::sqrt(-2 * std::log(c)) * std::cos(2 * std::numbers::pi * d));
      const bool first = Fraction(id * 0.37) < 0.45;
      y[r] = first ? 1 + 0.5 * x[r] + 0.2 * v - 0.6 * u : 2 + x[r] + 0.3 * v - 0.45 * u;
    }
    SetVariable("X", x);
    SetVariable("Y", y);
  }

  // The estimates with the class whose constant is the smaller first, and its prior.
  std::pair<Vector, double> LowClassFirst(size_t block) {
    const Vector b = Estimates();
    if (b[0] < b[block]) return {b, b[2 * block]};
    Vector swapped(b.begin() + static_cast<std::ptrdiff_t>(block),
                   b.begin() + static_cast<std::ptrdiff_t>(2 * block));
    swapped.insert(swapped.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(block));
    return {swapped, b[2 * block + 1]};
  }
};

TEST_F(LatentClassFrontier, HalfNormalAndExponentialClasses) {
  struct Case {
    const char* command;
    double log_likelihood;
    std::vector<double> classes;  // b, then lambda and sigma or theta and sv, low class first
    double prior_of_low;
  };
  const Case cases[] = {
      {"FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2$",
       -555.579425775,
       {1.0264372596, 0.4825166700, 3.0538710090, 0.6701450242, 1.9754122219, 1.0087759471,
        1.4529465489, 0.5125294169},
       0.4666666318},
      {"FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2;Model=E$",
       -556.346113433,
       {0.8737771940, 0.4843736146, 2.8314513966, 0.2742059305, 1.8517824871, 1.0107973016,
        4.6972563124, 0.3232037237},
       0.4666665954},
  };
  for (const Case& c : cases) {
    Run(c.command);
    EXPECT_NEAR(Scalar("LOGL"), c.log_likelihood, 1e-5) << c.command;
    const auto [b, prior] = LowClassFirst(4);
    for (size_t k = 0; k < c.classes.size(); ++k) {
      EXPECT_NEAR(b[k], c.classes[k], 2e-3 * std::max(1.0, std::abs(c.classes[k])))
          << c.command << k;
    }
    EXPECT_NEAR(prior, c.prior_of_low, 1e-4) << c.command;
    EXPECT_THAT(output(), HasSubstr("Latent Class / Panel Frontier Model"));
  }
  EXPECT_THAT(output(), HasSubstr("Stochastic frontier (exponential model)"));
  EXPECT_NEAR(Scalar("THETA"), 0.4666666 * 2.8314514 + 0.5333334 * 4.6972563, 1e-3);
}

// The frontier whose inefficiency has a mean has no latent-class form.
TEST_F(LatentClassFrontier, TruncatedFormIsRefused) {
  Run("CREATE;z=x>0$");
  EXPECT_THAT(Errors("FRONTIER;Lhs=y;Rhs=one,x;Rh2=one,z;Model=T;Pds=6;LCM;Pts=2$"),
              ::testing::ElementsAre(736));
}

}  // namespace
}  // namespace rorode
