#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 60 individuals of 6 periods, each in one of two classes (a rule of its number and of z, which
// is constant within it): y is linear in x, with another constant, slope and sd in each class, and
// yc a count whose log mean is linear in x, and yo an ordered outcome of 0 to 3. The disturbances
// are fixed sequences, so that the same data can be made elsewhere. The figures are those of the
// mixture likelihood maximised in R with optim from several starts.
class LatentClasses : public testing::Test, public Session {
 protected:
  using Session::Run;

  static constexpr size_t kIndividuals = 60;
  static constexpr size_t kPeriods = 6;

  void SetUp() override {
    const size_t rows = kIndividuals * kPeriods;
    Vector x(rows), z(rows), y(rows), yc(rows), yo(rows);
    const auto fraction = [](double v) { return v - std::floor(v); };
    for (size_t r = 0; r < rows; ++r) {
      const double id = static_cast<double>(r / kPeriods);
      const double row = static_cast<double>(r);
      x[r] = std::sin(1.7 * row);
      z[r] = std::cos(0.9 * id);
      const double u = std::sqrt(12.0) * (fraction((row + 0.5) * 0.6180339887) - 0.5);
      const bool first = fraction(id * 0.37) < 0.4 + 0.2 * z[r];
      y[r] = first ? 1 + 0.5 * x[r] + 0.5 * u : -1 + 1.5 * x[r] + u;
      yc[r] = std::floor((first ? std::exp(0.8 + 0.3 * x[r]) : std::exp(-0.2 + 0.9 * x[r])) * 2 *
                         fraction((row + 0.5) * 0.7548776662));
      const double latent = first ? 0.8 + 0.6 * x[r] + u : 1.2 - 0.9 * x[r] + u;
      yo[r] = (latent > 0) + (latent > 1) + (latent > 2);
    }
    SetVariable("X", x);
    SetVariable("Z", z);
    SetVariable("Y", y);
    SetVariable("YC", yc);
    SetVariable("YO", yo);
  }

  // The parameters of each class, in the order of the first parameter of each.
  std::vector<Vector> ClassesInOrder(size_t block, size_t classes) {
    const Vector b = Estimates();
    std::vector<Vector> by_class;
    for (size_t j = 0; j < classes; ++j) {
      by_class.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(j * block),
                            b.begin() + static_cast<std::ptrdiff_t>((j + 1) * block));
    }
    std::ranges::sort(by_class, {}, [](const Vector& v) { return v[0]; });
    return by_class;
  }
};

TEST_F(LatentClasses, LinearRegressionIsTheMixtureOfNormalRegressions) {
  Run("REGRESS;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2$");
  EXPECT_NEAR(Scalar("LOGL"), -451.12332733, 1e-5);
  const std::vector<Vector> classes = ClassesInOrder(3, 2);
  const double expected[2][3] = {{-1.0050731219, 1.5541417081, 1.0054336709},
                                 {0.9988682794, 0.5263447235, 0.4950533991}};
  for (size_t j = 0; j < 2; ++j) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(classes[j][k], expected[j][k], 2e-5) << j << k;
  }
  // The priors are reported, the first class's being 0.6000005 where its constant is -1.
  const Vector b = Estimates();
  const double prior_of_low = b[0] < b[3] ? b[6] : b[7];
  EXPECT_NEAR(prior_of_low, 0.6000005228, 2e-5);
  EXPECT_NEAR(b[6] + b[7], 1, 1e-12);
  EXPECT_THAT(output(), HasSubstr("Latent Class / Panel LinearRg Model"));
  EXPECT_THAT(output(), HasSubstr("OLS Starting values for latent classes model"));
  EXPECT_THAT(output(), HasSubstr("Sample is  6 pds and     60 individuals"));
  EXPECT_THAT(output(), HasSubstr("Model parameters for latent class 2"));
  EXPECT_THAT(output(), HasSubstr("Class2Pr"));
  EXPECT_EQ(NamedMatrix("B_CLASS").rows(), 2);
  EXPECT_EQ(NamedMatrix("B_CLASS").columns(), 3);
}

// Each model of one equation has its latent-class form: the classes of d = y > 0.3, of y censored
// at 0 and of yo, with the log-likelihood and the parameters of the class whose constant is the
// smaller.
TEST_F(LatentClasses, EachModelMixesItsOwnDensity) {
  Run("CREATE;d=y>0.3;yt=(y>0)*y$");
  struct Case {
    const char* command;
    size_t block;
    double log_likelihood;
    std::vector<double> low_class;
    std::vector<double> standard_errors;
  };
  const Case cases[] = {
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=6;LCM;Pts=2$",
       2,
       -167.22938242,
       {-1.4487703412, 1.7845351669},
       {0.2185906969, 0.3003680948}},
      {"LOGIT;Lhs=d;Rhs=one,x;Pds=6;LCM;Pts=2$",
       2,
       -168.01487157,
       {-2.5614525853, 3.1546329785},
       {0.4198198973, 0.5534195195}},
      {"TOBIT;Lhs=yt;Rhs=one,x;Pds=6;LCM;Pts=2$",
       3,
       -277.45545249,
       {-1.1284823488, 1.8220904558, 0.9690278916},
       {}},
      {"ORDERED;Lhs=yo;Rhs=one,x;Pds=6;LCM;Pts=2$",
       4,
       -479.69124526,
       {0.7853934612, 0.5459557077, 0.9345947220, 1.9707173114},
       {}},
  };
  for (const Case& c : cases) {
    Run(c.command);
    EXPECT_NEAR(Scalar("LOGL"), c.log_likelihood, 1e-5) << c.command;
    const Vector b = Estimates();
    const size_t low = b[0] < b[c.block] ? 0 : c.block;
    const Vector se = StandardErrors();
    for (size_t k = 0; k < c.low_class.size(); ++k) {
      EXPECT_NEAR(b[low + k], c.low_class[k], 1e-4) << c.command << k;
    }
    for (size_t k = 0; k < c.standard_errors.size(); ++k) {
      EXPECT_NEAR(se[low + k], c.standard_errors[k], 1e-4) << c.command << k;
    }
  }
}

// The models of two equations and of selection have none.
TEST_F(LatentClasses, ModelsWithoutLatentClasses) {
  Run("CREATE;d=y>0;e=x>0$");
  for (const char* command :
       {"BIVARIATE;Lhs=d,e;Rh1=one,x;Rh2=one,y;LCM$", "LOGIT;Lhs=yc;Rhs=one,x;LCM$"}) {
    EXPECT_THAT(Errors(command), ElementsAre(736)) << command;
    EXPECT_THAT(output(), HasSubstr("Latent class form is not available for this model type."));
  }
  // Nor do the classes take random effects of ;REM=list.
  EXPECT_THAT(Errors("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;REM=yc$"), ElementsAre(736));
  EXPECT_THAT(output(), HasSubstr("R.E. is not supported for latent class models."));
  // Before the least squares start of the classes is shown.
  EXPECT_THAT(Errors("REGRESS;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;REM=yc$"), ElementsAre(736));
  EXPECT_THAT(output(), Not(HasSubstr("OLS Starting values")));
}

// With ;LCM=z the priors are a logit in ONE and z, reported as its coefficients, and their values
// at the mean of z are shown.
TEST_F(LatentClasses, PriorsMayDependOnVariablesOfTheIndividual) {
  Run("REGRESS;Lhs=y;Rhs=one,x;Pds=6;LCM=z;Pts=2$");
  EXPECT_NEAR(Scalar("LOGL"), -448.04798288, 1e-5);
  const Vector b = Estimates();
  ASSERT_EQ(b.size(), 10);
  // The last class's coefficients are held at 0; the first class's are R's, or their negatives.
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 0);
  EXPECT_NEAR(std::abs(b[6]), 0.4575386689, 1e-4);
  EXPECT_NEAR(std::abs(b[7]), 0.9603101535, 1e-4);
  EXPECT_THAT(output(), HasSubstr("Prior class probabilities at data means for LCM variables"));
  EXPECT_THAT(output(), HasSubstr("Z_2"));
  const Matrix priors = NamedMatrix("CLASS_PRB");
  EXPECT_NEAR(priors(0, 0) + priors(1, 0), 1, 1e-12);
}

// The Poisson classes with the variances of the observed information; the posteriors go into the
// ;Classp variables, and BETA_I averages the classes' parameters by them.
TEST_F(LatentClasses, PoissonClassesAndWhatTheyKeepOfEachIndividual) {
  Run("CREATE;p1=0;p2=0$\nPOISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;Classp=p1,p2$");
  EXPECT_NEAR(Scalar("LOGL"), -437.28038188, 1e-5);
  const std::vector<Vector> classes = ClassesInOrder(2, 2);
  EXPECT_NEAR(classes[0][0], -1.4170992773, 1e-4);
  EXPECT_NEAR(classes[0][1], 1.9567125866, 1e-4);
  EXPECT_NEAR(classes[1][0], 0.5930289881, 1e-4);
  EXPECT_NEAR(classes[1][1], 0.3496766275, 1e-4);
  const Vector se = StandardErrors();
  const Vector b = Estimates();
  const bool low_first = b[0] < b[2];
  EXPECT_NEAR(se[low_first ? 0 : 2], 0.1880533018, 2e-4);
  EXPECT_NEAR(se[low_first ? 1 : 3], 0.2301942493, 2e-4);
  EXPECT_NEAR(se[low_first ? 2 : 0], 0.0659865365, 2e-4);
  EXPECT_NEAR(se[low_first ? 3 : 1], 0.0909096030, 2e-4);

  const Vector p1 = Variable("P1");
  const Vector p2 = Variable("P2");
  const Matrix beta = NamedMatrix("BETA_I");
  ASSERT_EQ(beta.rows(), kIndividuals);
  for (size_t i = 0; i < kIndividuals; ++i) {
    const size_t row = i * kPeriods;
    EXPECT_NEAR(p1[row] + p2[row], 1, 1e-12);
    EXPECT_EQ(p1[row], p1[row + kPeriods - 1]);
    EXPECT_NEAR(beta(i, 0), p1[row] * b[0] + p2[row] * b[2], 1e-10);
  }
  // With ;Classp the posteriors are in the variables, not in CLASSP_I.
  EXPECT_THAT(Errors("MATRIX;List;CLASSP_I$"), ::testing::Not(::testing::IsEmpty()));
}

TEST_F(LatentClasses, ClassProbabilitiesOfEachIndividualWithoutClassp) {
  Run("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2$");
  const Matrix probabilities = NamedMatrix("CLASSP_I");
  const Matrix most_likely = NamedMatrix("CLASS_I");
  ASSERT_EQ(probabilities.rows(), kIndividuals);
  ASSERT_EQ(probabilities.columns(), 2);
  for (size_t i = 0; i < kIndividuals; ++i) {
    EXPECT_NEAR(probabilities(i, 0) + probabilities(i, 1), 1, 1e-12);
    EXPECT_EQ(most_likely(i, 0), probabilities(i, 1) > probabilities(i, 0) ? 2 : 1);
  }
}

// ;List shows each individual's most likely class and its predictions; ;Keep, ;Res, ;Group and
// ;Cprob keep them, and ;Prob the likelihood of the individual's rows in that class.
TEST_F(LatentClasses, MostLikelyClassOfEachIndividual) {
  Run("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;List;Keep=yhat;Res=e;Group=g;Cprob=cp;Prob=lj$");
  EXPECT_THAT(output(), HasSubstr("Most likely class and predicted posterior probabilities"));
  EXPECT_THAT(output(), HasSubstr("Indiv Grp       1       2"));
  EXPECT_THAT(output(), HasSubstr("---------- Predicted outcomes for  6 periods"));
  EXPECT_THAT(output(), HasSubstr("01 to 06"));
  // The rule under the six periods: a group of dashes for each, and one for the label.
  EXPECT_THAT(output(), HasSubstr("\n" + std::string(7 * 8, '-') + "\n"));
  const Matrix classes = NamedMatrix("B_CLASS");
  const Matrix probabilities = NamedMatrix("CLASSP_I");
  const Vector most_likely = NamedMatrix("CLASS_I").column(0);
  const Vector x = Variable("X"), yc = Variable("YC"), yhat = Variable("YHAT"), e = Variable("E");
  const Vector g = Variable("G"), cp = Variable("CP"), lj = Variable("LJ");
  for (size_t r = 0; r < kIndividuals * kPeriods; ++r) {
    const size_t i = r / kPeriods;
    const auto j = static_cast<size_t>(most_likely[i]) - 1;
    EXPECT_EQ(g[r], most_likely[i]);
    EXPECT_EQ(cp[r], probabilities(i, j));
    EXPECT_NEAR(yhat[r], std::exp(classes(j, 0) + classes(j, 1) * x[r]), 1e-10);
    EXPECT_NEAR(e[r], yc[r] - yhat[r], 1e-10);
    EXPECT_EQ(lj[r], lj[i * kPeriods]);
  }
  double log_likelihood = 0;
  for (size_t t = 0; t < kPeriods; ++t) {
    const auto j = static_cast<size_t>(most_likely[0]) - 1;
    const double mean = std::exp(classes(j, 0) + classes(j, 1) * x[t]);
    log_likelihood += yc[t] * std::log(mean) - mean - std::lgamma(yc[t] + 1);
  }
  EXPECT_NEAR(lj[0], std::exp(log_likelihood), 1e-12);
}

// A ;Classp list of the wrong length, or with ONE, is refused and the model goes on; ;Par keeps
// the parameters that it names.
TEST_F(LatentClasses, ListsOfKeptVariables) {
  Run("CREATE;p1=0;bx=0;bc=0$");
  EXPECT_THAT(Errors("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;Classp=p1$"), ElementsAre(803));
  EXPECT_THAT(output(), HasSubstr("Wrong number of variables given in ;CLASSP=list."));
  EXPECT_EQ(Variable("P1")[0], 0);
  EXPECT_NEAR(Scalar("LOGL"), -437.28038188, 1e-5);

  Run("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;Par=bx,bc(x,one)$");
  const Vector bx = Variable("BX");
  const Vector bc = Variable("BC");
  const Matrix classes = NamedMatrix("B_CLASS");
  for (const size_t row : {size_t{0}, size_t{100}}) {
    EXPECT_GE(bx[row], std::min(classes(0, 1), classes(1, 1)) - 1e-12);
    EXPECT_LE(bx[row], std::max(classes(0, 1), classes(1, 1)) + 1e-12);
    EXPECT_GE(bc[row], std::min(classes(0, 0), classes(1, 0)) - 1e-12);
    EXPECT_LE(bc[row], std::max(classes(0, 0), classes(1, 0)) + 1e-12);
  }
  EXPECT_THAT(Errors("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2;Par=bx(x,one)$"), ElementsAre(803));
}

// Three classes of 30 individuals of 5 periods, told apart by their constants and slopes. From
// the usual start, where the classes are nearly alike, the search must not let one class take all
// the individuals: it stopped there, at the likelihood of one class, with a singular covariance.
TEST(LatentClassStart, ThreeClassesAreToldApart) {
  Session session;
  const size_t rows = 450;
  Vector x(rows), y(rows);
  const double constants[3] = {-1, 1, 3};
  const double slopes[3] = {2, 0.5, -1};
  for (size_t r = 0; r < rows; ++r) {
    const size_t c = (r / 5) % 3;
    const double row = static_cast<double>(r);
    x[r] = std::sin(1.7 * row);
    const double u = std::sqrt(12.0) * (row * 0.6180339887 - std::floor(row * 0.6180339887) - 0.5);
    y[r] = constants[c] + slopes[c] * x[r] + 0.6 * u;
  }
  session.SetVariable("X", x);
  session.SetVariable("Y", y);
  session.Run("REGRESS;Lhs=y;Rhs=one,x;Pds=5;LCM;Pts=3$");
  EXPECT_NEAR(session.Scalar("LOGL"), -507.1266148, 1e-5);
  Vector constants_found;
  for (size_t j = 0; j < 3; ++j) constants_found.push_back(session.Estimates()[3 * j]);
  std::ranges::sort(constants_found);
  for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(constants_found[j], constants[j], 0.05) << j;
}

// The counts have two classes by construction, but a third fits them better, as the mixture
// likelihood maximised in R says; the search stopped at the maximum of two, with a singular
// covariance.
TEST_F(LatentClasses, AThirdClassOfCountsIsFound) {
  Run("POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=3$");
  EXPECT_NEAR(Scalar("LOGL"), -430.18184043, 1e-5);
}

// The ordered model without classes, from which the classes start, is fitted but not shown: the
// command shows one model.
TEST_F(LatentClasses, OrderedClassesShowOneModel) {
  const std::string shown = Run("ORDERED;Lhs=yo;Rhs=one,x;Pds=6;LCM;Pts=2$");
  size_t models = 0;
  for (size_t at = shown.find("Log likelihood function"); at != std::string::npos;
       at = shown.find("Log likelihood function", at + 1)) {
    ++models;
  }
  EXPECT_EQ(models, 1);
  EXPECT_NEAR(Scalar("LOGL"), -479.69124526, 1e-5);
}

// PARTIALS and SIMULATE take the model at b-bar, the classes' coefficients averaged over their
// probabilities: the average of the derivative of its prediction over the sample.
TEST_F(LatentClasses, PartialsTakeTheClassesAveragedByTheirProbabilities) {
  Run("CREATE;yb=y>0$");
  struct Case {
    const char* command;
    double (*mean)(double index);  // of y, and its derivative in the index
    double (*slope)(double index);
  };
  const Case cases[] = {
      {"REGRESS;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2$", [](double) { return 1.0; },
       [](double) { return 1.0; }},
      {"PROBIT;Lhs=yb;Rhs=one,x;Pds=6;LCM;Pts=2$",
       [](double xb) { return 0.5 * std::erfc(-xb / std::sqrt(2.0)); },
       [](double xb) { return std::exp(-xb * xb / 2) / std::sqrt(2 * std::numbers::pi); }},
      {"POISSON;Lhs=yc;Rhs=one,x;Pds=6;LCM;Pts=2$", [](double xb) { return std::exp(xb); },
       [](double xb) { return std::exp(xb); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    const Matrix classes = NamedMatrix("B_CLASS");
    const Matrix priors = NamedMatrix("CLASS_PRB");
    const double a = priors(0, 0) * classes(0, 0) + priors(1, 0) * classes(1, 0);
    const double b = priors(0, 0) * classes(0, 1) + priors(1, 0) * classes(1, 1);
    const Vector x = Variable("X");
    double effect = 0, simulated = 0;
    for (const double v : x) {
      effect += c.slope(a + b * v) * b / static_cast<double>(x.size());
      simulated += c.mean(a + b * v) / static_cast<double>(x.size());
    }
    EXPECT_THAT(Run("PARTIALS;Effects:x$"),
                HasSubstr(format::Text("('APE. Function  ',F11.5)", effect)));
    if (c.mean(1) != 1) {
      EXPECT_THAT(Run("SIMULATE$"),
                  HasSubstr(format::Text("('Avrg. Function ',F11.5)", simulated)));
    }
  }
  // The ordered model's highest outcome, P(y=3) = 1 - Phi(mu(2) - x'b), with the averaged mu(2).
  Run("ORDERED;Lhs=yo;Rhs=one,x;Pds=6;LCM;Pts=2$");
  const Matrix classes = NamedMatrix("B_CLASS");
  const Matrix priors = NamedMatrix("CLASS_PRB");
  Vector averaged(4);
  for (size_t k = 0; k < 4; ++k) {
    averaged[k] = priors(0, 0) * classes(0, k) + priors(1, 0) * classes(1, k);
  }
  const Vector x = Variable("X");
  double effect = 0;
  for (const double v : x) {
    const double e = averaged[3] - averaged[0] - averaged[1] * v;
    effect += std::exp(-e * e / 2) / std::sqrt(2 * std::numbers::pi) * averaged[1];
  }
  EXPECT_THAT(
      Run("PARTIALS;Effects:x$"),
      HasSubstr(format::Text("('APE. Function  ',F11.5)", effect / static_cast<double>(x.size()))));
}

// With ;LCM=z the averaged parameters b-bar also move with the logit of the priors, at the mean of
// z: the standard error of an ordered model's effect has that part. The effect on P(y = 0) at the
// means is -phi(a + b x-bar) b.
TEST_F(LatentClasses, OrderedEffectsHaveThePartOfTheLogitOfThePriors) {
  const std::string shown = Run("ORDERED;Lhs=yo;Rhs=one,x;Pds=6;LCM=z;Pts=2;Margin$");
  const Vector b = Estimates();
  const Matrix v = NamedMatrix("VARB");
  constexpr size_t kBlock = 4;  // ONE, X and two thresholds
  constexpr size_t kTheta = 2 * kBlock;
  const Vector x = Variable("X");
  const Vector z = Variable("Z");
  double x_bar = 0, z_bar = 0;
  for (size_t r = 0; r < x.size(); ++r) {
    x_bar += x[r] / static_cast<double>(x.size());
    z_bar += z[r] / static_cast<double>(x.size());
  }
  const double e1 = std::exp(b[kTheta] + b[kTheta + 1] * z_bar);
  const double pi[2] = {e1 / (1 + e1), 1 / (1 + e1)};
  const double a = pi[0] * b[0] + pi[1] * b[kBlock];
  const double slope = pi[0] * b[1] + pi[1] * b[kBlock + 1];
  // The Jacobian of (a, slope) in all the parameters.
  Matrix jacobian(2, b.size());
  for (size_t k = 0; k < 2; ++k) {
    const double averaged = k == 0 ? a : slope;
    for (size_t j = 0; j < 2; ++j) jacobian(k, j * kBlock + k) = pi[j];
    // Only class 1's logit is free: d pi(1) / d theta(1) = pi(1) pi(2) (1, z-bar).
    const double moved = pi[0] * (b[k] - averaged);
    jacobian(k, kTheta) = moved;
    jacobian(k, kTheta + 1) = moved * z_bar;
  }
  const double xb = a + slope * x_bar;
  const double phi = std::exp(-xb * xb / 2) / std::sqrt(2 * std::numbers::pi);
  const double effect = -phi * slope;
  const double gradient[2] = {xb * phi * slope, -phi + slope * xb * phi * x_bar};
  double variance = 0;
  for (size_t r = 0; r < b.size(); ++r) {
    for (size_t c = 0; c < b.size(); ++c) {
      double gr = 0, gc = 0;
      for (size_t k = 0; k < 2; ++k) {
        gr += gradient[k] * jacobian(k, r);
        gc += gradient[k] * jacobian(k, c);
      }
      variance += gr * v(r, c) * gc;
    }
  }
  const size_t at = shown.find("X       |", shown.find("Partial effects on Prob[Y=00]"));
  ASSERT_NE(at, std::string::npos);
  std::istringstream row(shown.substr(at + 9));
  std::string shown_effect, elasticity, z_value, p_value;
  double lower = 0;
  row >> shown_effect >> elasticity >> z_value >> p_value >> lower;
  EXPECT_NEAR(std::stod(shown_effect), effect, 1e-5);
  EXPECT_NEAR((effect - lower) / 1.959963985, std::sqrt(variance), 2e-5);
}

}  // namespace
}  // namespace rorode
