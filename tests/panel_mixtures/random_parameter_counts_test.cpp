// The count forms of the random-parameters model: each fits its own likelihood, or is refused;
// none is fitted as the plain law.
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr size_t kIndividuals = 200;
constexpr size_t kPeriods = 5;

class RandomParameterCounts : public testing::Test, public Session {
 protected:
  using Session::Run;

  // Individual i has the constant 0.4 + 0.5 u(i) in ln lambda = b0(i) + 0.6 x; y is 0 with
  // probability Lambda(-0.5 + z) (YZ), or is 0 unless it crosses the hurdle of probability
  // Lambda(0.3 + z), beyond which it is a Poisson count above 0 (YH).
  RandomParameterCounts() {
    std::mt19937_64 generator(20261230);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    const size_t n = kIndividuals * kPeriods;
    Vector x(n), z(n), yz(n), yh(n), yp(n);
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double b0 = 0.4 + 0.5 * normal(generator);
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = i * kPeriods + t;
        x[row] = normal(generator);
        z[row] = normal(generator);
        const double lambda = std::exp(b0 + 0.6 * x[row]);
        std::poisson_distribution<int> poisson(lambda);
        yp[row] = poisson(generator);
        const bool zero_state = uniform(generator) < 1 / (1 + std::exp(0.5 - z[row]));
        yz[row] = zero_state ? 0 : yp[row];
        int positive = 0;
        while (positive == 0) positive = poisson(generator);
        yh[row] = uniform(generator) < 1 / (1 + std::exp(-0.3 - z[row])) ? positive : 0;
      }
    }
    SetVariable("X", x);
    SetVariable("Z", z);
    SetVariable("YP", yp);
    SetVariable("YZ", yz);
    SetVariable("YH", yh);
  }
};

TEST_F(RandomParameterCounts, RefusesTheFormsItDoesNotFit) {
  const std::string poisson = "POISSON;Lhs=yp;Rhs=one,x;Pds=5;RPM;Fcn=one(n);Pts=10;Halton";
  for (const std::string form :
       {";ZIP;Rh2=one,z", ";ZIP", ";Hurdle", ";Hurdle;Rh2=one,z", ";Truncation;Limit=0", ";Limit=3",
        ";Model=NB1", ";Rh2=z", ";Selection", ";Het"}) {
    EXPECT_THAT(Errors(poisson + form + "$"), ElementsAre(1140)) << form;
  }
}

}  // namespace
}  // namespace rorode
