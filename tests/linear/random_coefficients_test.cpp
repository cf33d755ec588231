// Swamy's random coefficients model, checked against the GLS and the best linear predictors that
// its covariance Omega(i) = X(i) Gamma X(i)' + s(i)^2 I gives when it is formed in full.
#include <gmock/gmock.h>

#include <cmath>

#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::Contains;
using testing::DoubleNear;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// Commands go to the session as text, and their results are read back from named matrices,
// scalars, estimates and printed output. The fixture stores a balanced panel in the session. Two
// tests copy it out with Load() and rebuild the expected figures group by group with dense
// matrices. The others check printed text, stored results and error numbers, and change or replace
// the data where they need another shape. Load() has to follow the last change to the variables,
// since the helpers read its copies and not the session.
constexpr size_t kGroups = 12;
constexpr size_t kPeriods = 8;

// The helpers count groups from 0 while ID counts from 1, so X(0) holds the rows with ID 1. They
// rely on the rows of a group being adjacent and on every group having kPeriods rows.
class RandomCoefficients : public testing::Test, public Session {
 protected:
  using Session::Run;

  RandomCoefficients() {
    Vector id, x1, x2, y;
    // Sines and cosines of the row number give irregular but repeatable data without a random
    // generator. Integer division forms the groups: rows 0 to 7 get ID 1 and rows 88 to 95 get ID
    // 12.
    for (size_t row = 0; row < kGroups * kPeriods; ++row) {
      const double g = static_cast<double>(row / kPeriods + 1);
      const double r = static_cast<double>(row + 1);
      id.push_back(g);
      x1.push_back(std::sin(0.7 * r * r));
      x2.push_back(std::cos(1.3 * r) + 0.2 * g);
      // The intercept and the slope of x1 vary by group, within 1 ± 1 and 0.5 ± 0.4, while the
      // slope of x2 is -0.3 in all groups.
      const double a = 1 + std::sin(2.1 * g * g), b = 0.5 + 0.4 * std::cos(1.7 * g * g);
      // The scale of the disturbance grows from 0.25 in group 1 to 0.8 in group 12, so a group's
      // own s^2 and a shared one weight the groups differently.
      y.push_back(a + b * x1.back() - 0.3 * x2.back() + (0.2 + 0.05 * g) * std::sin(3.1 * r * r));
    }
    SetVariable("ID", id);
    SetVariable("X1", x1);
    SetVariable("X2", x2);
    SetVariable("Y", y);
  }

  // The rows of group g of [1, x1, x2] and of y.
  Matrix X(size_t g) {
    Matrix x(kPeriods, 3);
    for (size_t t = 0; t < kPeriods; ++t) {
      x(t, 0) = 1;
      x(t, 1) = x1_[g * kPeriods + t];
      x(t, 2) = x2_[g * kPeriods + t];
    }
    return x;
  }
  Vector YOf(size_t g) { return ToVector(VectorView(y_).subspan(g * kPeriods, kPeriods)); }
  // The group's own OLS s^2.
  double S2(size_t g) {
    const Matrix x = X(g);
    const Vector y = YOf(g);
    const Vector b = *SolveLinearSystem(TransposeTimes(x, x), TransposeTimes(x, y));
    const Vector e = y - x * b;
    // Eight rows less three coefficients leave 5 degrees of freedom.
    return Dot(e, e) / (kPeriods - 3);
  }
  Matrix Omega(size_t g, const Matrix& gamma) {
    const Matrix x = X(g);
    Matrix omega = x * TimesTranspose(gamma, x);
    // The disturbance variance goes on the diagonal only; correlation between rows of a group
    // comes entirely from X Gamma X'.
    for (size_t t = 0; t < kPeriods; ++t) omega(t, t) += S2(g);
    return omega;
  }

  // X(), YOf(), S2() and Omega() index these copies unchecked, so calling one before Load() would
  // read empty vectors.
  void Load() {
    x1_ = Variable("X1");
    x2_ = Variable("X2");
    y_ = Variable("Y");
  }

  Vector x1_, x2_, y_;
};

TEST_F(RandomCoefficients, GlsAndGroupPredictionsAreThoseOfTheFullCovariance) {
  Load();
  // The second pass names x2 in Rh2 as well as in Rhs, which fixes its slope.
  for (const std::string nonrandom : {"", ";Rh2=x2"}) {
    Run("REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Str=id;RCM" + nonrandom + "$");
    const Matrix gamma = NamedMatrix("GAMMA");
    if (!nonrandom.empty()) {
      EXPECT_EQ(gamma(2, 2), 0) << "a nonrandom slope has no spread";
    }
    // GLS over independent groups: the sums of X'Omega^-1 X and X'Omega^-1 y need one 8 by 8
    // inverse per group rather than one of 96 by 96. The inverse of the first sum is also the
    // covariance of b.
    Matrix information(3, 3);
    Vector weighted(3);
    for (size_t g = 0; g < kGroups; ++g) {
      const Matrix x = X(g);
      const Matrix inverse = *InvertMatrix(Omega(g, gamma));
      information += TransposeTimes(x, inverse * x);
      weighted += TransposeTimes(x, inverse * YOf(g));
    }
    const Matrix covariance = *InvertMatrix(information);
    const Vector b = covariance * weighted;
    EXPECT_THAT(Estimates(), Pointwise(DoubleNear(1e-9), b)) << nonrandom;
    EXPECT_THAT(StandardErrors(), Pointwise(DoubleNear(1e-9), SquareRoots(Diagonal(covariance))))
        << nonrandom;

    // beta(i) = b + Gamma X(i)' Omega(i)^-1 (y(i) - X(i) b), which needs no inverse of Gamma.
    const Matrix predictions = NamedMatrix("BT");
    // BT has a column per group, and the loop below would read past its end if there were fewer.
    ASSERT_EQ(predictions.columns(), kGroups);
    for (size_t g = 0; g < kGroups; ++g) {
      const Matrix x = X(g);
      const Vector blup =
          b + gamma * TransposeTimes(x, *InvertMatrix(Omega(g, gamma)) * (YOf(g) - x * b));
      EXPECT_THAT(predictions.column(g), Pointwise(DoubleNear(1e-9), blup)) << nonrandom << g;
    }
  }
}

// Gamma is S(b) less the mean of the V(i) wherever that is positive definite in the random slopes:
// a fixed slope, whose row is 0, takes no part in the test, though its own spread here falls short
// of its sampling variance.
TEST_F(RandomCoefficients, AFixedSlopeDoesNotDropTheSamplingVarianceFromGamma) {
  Vector y = Variable("Y");
  const Vector x1 = Variable("X1"), x2 = Variable("X2");
  for (size_t row = 0; row < y.size(); ++row) {
    const double g = static_cast<double>(row / kPeriods + 1);
    const double r = static_cast<double>(row + 1);
    // The random coefficients swing far more than in the fixture, by 2 and 1.5, so their spread
    // exceeds sampling error. The slope of x2 stays at -0.3, so its estimates differ by sampling
    // error alone.
    const double a = 1 + 2 * std::sin(2.1 * g * g), b = 0.5 + 1.5 * std::cos(1.7 * g * g);
    y[row] = a + b * x1[row] - 0.3 * x2[row] + 0.3 * std::sin(3.1 * r * r);
  }
  SetVariable("Y", y);
  // Loaded only now, so that the helpers see the new y.
  Load();
  SymmetricMatrix spread(3), variance(3);
  Vector mean(3);
  std::vector<Vector> slopes;
  for (size_t g = 0; g < kGroups; ++g) {
    const Matrix x = X(g);
    const Matrix inverse = *InvertMatrix(TransposeTimes(x, x));
    slopes.push_back(inverse * TransposeTimes(x, YOf(g)));
    mean += slopes.back() / static_cast<double>(kGroups);
    for (size_t i = 0; i < 3; ++i) {
      // Averages V(i) = s(i)^2 (X'X)^-1 over the groups. Filling the lower triangle is enough for
      // a SymmetricMatrix.
      for (size_t j = 0; j <= i; ++j) variance(i, j) += S2(g) * inverse(i, j) / kGroups;
    }
  }
  for (const Vector& b : slopes) {
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j <= i; ++j) {
        // The divisor is 11, one less than the number of groups, because the mean is estimated
        // from the same slopes.
        spread(i, j) += (b[i] - mean[i]) * (b[j] - mean[j]) / (kGroups - 1);
      }
    }
  }
  const SymmetricMatrix corrected = spread - variance;
  // Both conditions are needed for the case to arise: the full 3 by 3 difference must fail the
  // Cholesky factorization while its block for the intercept and x1 passes.
  ASSERT_FALSE(Cholesky::Of(corrected)) << "the fixture's fixed slope must spread too little";
  ASSERT_TRUE(Cholesky::Of(SubMatrix(corrected, 0, 2)));
  Run("REGRESS;Lhs=y;Rhs=one,x1;Rh2=x2;Panel;Str=id;RCM$");
  const Matrix gamma = NamedMatrix("GAMMA");
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      // A Gamma left at the uncorrected spread would miss the upper block by the mean sampling
      // variance.
      EXPECT_NEAR(gamma(i, j), i < 2 && j < 2 ? corrected(i, j) : 0.0, 1e-12) << i << j;
    }
  }
}

TEST_F(RandomCoefficients, HomogeneityTestAndTheVarianceChoices) {
  const std::string rcm = "REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Str=id;RCM";
  EXPECT_THAT(Run(rcm + "$"), HasSubstr("Chi-squared for homogeneity test"));
  EXPECT_EQ(NamedMatrix("BETA_HAT").rows(), 3);
  EXPECT_EQ(Scalar("NGROUP"), kGroups);
  const Vector own = Estimates();
  EXPECT_THAT(Run(rcm + "=Pooled$"), HasSubstr("Pooled s based on b(i,ols)"));
  const Vector pooled = Estimates();
  EXPECT_THAT(Run(rcm + "=Common$"), HasSubstr("Common s based on b(ols)"));
  const Vector common = Estimates();
  // Index 1 is the slope of x1. Unequal values show that each choice of variance really changes
  // the weights.
  EXPECT_NE(own[1], pooled[1]);
  EXPECT_NE(pooled[1], common[1]);
  Run(rcm + ";Alg=C$");
  EXPECT_EQ(Estimates(), common);

  // Every group the same: the slopes do not differ, and there is nothing to test.
  Vector y = Variable("Y");
  // Row 17, for example, takes the value of row 1. Starting at kPeriods leaves the first group
  // intact as the source.
  for (size_t row = kPeriods; row < y.size(); ++row) y[row] = y[row % kPeriods];
  Vector x1 = Variable("X1"), x2 = Variable("X2");
  for (size_t row = kPeriods; row < y.size(); ++row) {
    x1[row] = x1[row % kPeriods];
    x2[row] = x2[row % kPeriods];
  }
  SetVariable("Y", y);
  SetVariable("X1", x1);
  SetVariable("X2", x2);
  EXPECT_THAT(Run(rcm + "$"), Not(HasSubstr("Chi-squared")));
}

TEST_F(RandomCoefficients, GroupListingAndNames) {
  const std::string rcm = "REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Str=id;RCM";
  // Two labels for twelve groups: the third has none and falls back to a name made from its
  // number.
  const std::string out = Run(rcm + ";Output=1;All;Labels=north,south$");
  EXPECT_THAT(out, HasSubstr("Individual OLS results for GROUP north"));
  EXPECT_THAT(out, HasSubstr("Prediction for group  2   south"));
  EXPECT_THAT(out, HasSubstr("Prediction for group  3   GROUP003"));
  EXPECT_THAT(Run(rcm + ";Par$"), HasSubstr("Group specific coefficient estimates"));
  EXPECT_THAT(Run(rcm + "$"), Not(HasSubstr("Group specific coefficient estimates")));
}

TEST_F(RandomCoefficients, TooManyGroupsToKeepTheirPredictions) {
  // (N + 1) K >= 4001 keeps no BT.
  Vector id, x, y;
  // 2001 groups of 5 rows with K = 2 give (2001 + 1) * 2 = 4004, just past the limit; 1999 groups
  // would give 4000 and stay under it.
  for (size_t row = 0; row < 2001 * 5; ++row) {
    const double r = static_cast<double>(row + 1);
    id.push_back(static_cast<double>(row / 5));
    x.push_back(std::sin(r * r));
    y.push_back(std::cos(0.3 * r * r) + x.back());
  }
  SetVariable("G", id);
  SetVariable("XX", x);
  SetVariable("YY", y);
  Run("REGRESS;Lhs=yy;Rhs=one,xx;Panel;Str=g;RCM$");
  EXPECT_THAT(trace, HasSubstr("Not enough room to save individual predictions."));
}

TEST_F(RandomCoefficients, Errors) {
  // Group 12 is observations 89 to 96, so 94 to 96 move to a new group 13. Three rows leave no
  // degrees of freedom for three coefficients.
  Run("CREATE;short=id+(id=12)*(_Obsno>93)$");                // the last group has 3 rows
  Run("CREATE;lone=id+(id=12)*(_Obsno=96)$");                 // and a last one of 1 row
  // In group 3 flat equals 2 + x1 exactly, so its residuals vanish; the zeros of twin make X'X
  // singular in group 5 alone.
  Run("CREATE;flat=(id=3)*(2+x1)+(id#3)*y;twin=x1*(id#5)$");  // perfect fit; x1 = 0 in group 5
  const std::string rcm = "REGRESS;Lhs=y;Panel;RCM;";
  // Pds=32 cuts the 96 rows into 3 groups, no more than there are coefficients.
  const std::pair<std::string, int> cases[] = {
      {rcm + "Rhs=one,x1,x2;Str=short", 638},
      {rcm + "Rhs=one,x1;Str=lone", 638},
      {"REGRESS;Lhs=flat;Panel;RCM;Rhs=one,x1;Str=id", 640},
      {rcm + "Rhs=one,twin;Str=id", 639},
      {rcm + "Rhs=one,x1,x2;Pds=32", 641},
      {rcm + "Rhs=one,x1;Str=id;RCM=Mixed", 756},
  };
  for (const auto& [command, number] : cases) {
    EXPECT_THAT(Errors(command + "$"), Contains(number)) << command;
  }
  // Run once more because the loop ended on another command, and output() must hold the text of
  // this one.
  Errors(rcm + "Rhs=one,x1;Str=lone$");
  EXPECT_THAT(output(), HasSubstr("Only 1 observation."));
}

}  // namespace
}  // namespace rorode
