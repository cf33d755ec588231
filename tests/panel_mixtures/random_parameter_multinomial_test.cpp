// The multinomial LOGIT with random parameters: a normal constant of each outcome but the first
// for each individual, from the estimates of an earlier multinomial LOGIT.
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr size_t kIndividuals = 300;
constexpr size_t kPeriods = 5;

class RandomParameterMultinomial : public testing::Test, public Session {
 protected:
  using Session::Run;

  // Outcome 1 has the utility 0.5 + 0.8 u(i) + 0.7 x, outcome 2 -0.3 + 0.6 v(i) - 0.5 x, outcome 0
  // none.
  RandomParameterMultinomial() {
    std::mt19937_64 generator(20261230);
    std::normal_distribution<double> normal;
    std::extreme_value_distribution<double> gumbel;
    const size_t n = kIndividuals * kPeriods;
    Vector x(n), y(n);
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double a1 = 0.5 + 0.8 * normal(generator);
      const double a2 = -0.3 + 0.6 * normal(generator);
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = i * kPeriods + t;
        x[row] = normal(generator);
        const double u[] = {gumbel(generator), a1 + 0.7 * x[row] + gumbel(generator),
                            a2 - 0.5 * x[row] + gumbel(generator)};
        y[row] = static_cast<double>(std::max_element(u, u + 3) - u);
      }
    }
    SetVariable("X", x);
    SetVariable("YM", y);
  }
};

TEST_F(RandomParameterMultinomial, StartsFromTheEarlierLogitAndRecoversTheRandomConstants) {
  const std::string rpm = "LOGIT;Lhs=ym;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=50;Halton$";
  EXPECT_THAT(Errors(rpm), ElementsAre(697));
  Run("LOGIT;Lhs=ym;Rhs=one,x$");
  const std::string out = Run(rpm);
  EXPECT_THAT(out, HasSubstr("Random Coefficients  MltLogit Model"));
  EXPECT_THAT(out, HasSubstr("|Nonrandom Parameters of Characteristics in Prob[YM      ]=02\n"));
  EXPECT_THAT(out, HasSubstr("\nsigma(2)|"));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  const Vector truth = {0.7, -0.5, 0.5, -0.3, 0.8, 0.6};
  ASSERT_EQ(b.size(), truth.size());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3.5 * se[k]) << k;
  // A random slope, and a model without ONE, have no place in this form.
  EXPECT_THAT(Errors("LOGIT;Lhs=ym;Rhs=one,x;Pds=5;RPM;Fcn=x(n);Pts=10$"), ElementsAre(1140));
  EXPECT_THAT(Errors("LOGIT;Lhs=ym;Rhs=x;Pds=5;RPM;Fcn=x(n);Pts=10$"), ElementsAre(697));
  // Its effects are those of PARTIALS, which the note names.
  Run("LOGIT;Lhs=ym;Rhs=one,x$");
  const std::string margin = Run("LOGIT;Lhs=ym;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=10;Margin$");
  EXPECT_THAT(margin, HasSubstr(";Margin is not applied to this model."));
  EXPECT_THAT(margin, HasSubstr("Use the PARTIALS command to obtain partial effects."));
}

}  // namespace
}  // namespace rorode
