#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "format/format.h"
#include "support/scratch_folder.h"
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
    // The classes start from the frontier without classes.
    Run("FRONTIER;Lhs=y;Rhs=one,x$");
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

// The classes start from an earlier FRONTIER: class 1 at its b, lambda and sigma, class 2 at 0.98
// times its b, with equal priors. Without one the command stops.
TEST_F(LatentClassFrontier, ClassesStartFromTheFrontierWithoutClasses) {
  EXPECT_THAT(Errors("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2$"), ::testing::ElementsAre(682));
  EXPECT_THAT(output(), HasSubstr("B vector is too short. Did you fit frontier for B0?"));
  Run("FRONTIER;Lhs=y;Rhs=one,x$");
  const Vector pooled = Estimates();
  const double su = Scalar("SIGMAU"), sv = Scalar("SIGMAV");
  Run("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2;Maxit=0$");
  const Vector start = Estimates();
  ASSERT_EQ(start.size(), 10U);
  const double expected[] = {pooled[0],
                             pooled[1],
                             su / sv,
                             std::hypot(su, sv),
                             0.98 * pooled[0],
                             0.98 * pooled[1],
                             su / sv,
                             std::hypot(su, sv),
                             0.5,
                             0.5};
  for (size_t k = 0; k < start.size(); ++k) EXPECT_NEAR(start[k], expected[k], 1e-9) << k;
}

// ;Eff and ;Techeff keep E[u|e] of each row in its firm's most likely class, and exp(-E[u|e]);
// ;List shows the inefficiencies.
TEST_F(LatentClassFrontier, InefficienciesInTheMostLikelyClass) {
  Run("FRONTIER;Lhs=y;Rhs=one,x$");
  Run("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2;List;Eff=u;Techeff=te;CI(95)=lo,hi$");
  // The bounds of u are not kept, and the command says so.
  EXPECT_THAT(output(), HasSubstr("Warning 1161: ;CI is not applied to this model."));
  EXPECT_THAT(output(), HasSubstr("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]"));
  const Matrix classes = NamedMatrix("B_CLASS");
  const Vector most_likely = NamedMatrix("CLASS_I").column(0);
  const Vector x = Variable("X"), y = Variable("Y"), u = Variable("U"), te = Variable("TE");
  for (const size_t r : {size_t{0}, size_t{5}, size_t{500}}) {
    const auto j = static_cast<size_t>(most_likely[r / kPeriods]) - 1;
    const double lambda = classes(j, 2), sigma = classes(j, 3);
    const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
    const double sv = sigma / std::sqrt(1 + lambda * lambda);
    const double e = y[r] - classes(j, 0) - classes(j, 1) * x[r];
    const double spread = su * sv / sigma;
    const double z = -e * su * su / (sigma * sigma) / spread;
    const double density = std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi);
    const double cdf = 0.5 * std::erfc(-z / std::sqrt(2.0));
    EXPECT_NEAR(u[r], spread * (z + density / cdf), 1e-8) << r;
    EXPECT_NEAR(te[r], std::exp(-u[r]), 1e-12) << r;
  }
}

// PARTIALS predicts with the frontier at the parameters averaged over the classes: the effect of x
// on E[y] = x'b - E[u] is the average of the classes' slopes.
TEST_F(LatentClassFrontier, PartialEffectsAtTheAveragedClasses) {
  Run("FRONTIER;Lhs=y;Rhs=one,x$");
  Run("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2$");
  const Vector b = Estimates();
  const double slope = b[8] * b[1] + b[9] * b[5];
  Run("PARTIALS;Effects:x$");
  const size_t at = output().rfind("APE. Function ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(output().substr(at + 14, 12)), slope, 1e-5);
}

// So does the truncated form, whose density reads the mean of u in units of lambda sigma: SIMULATE
// gives the mean of x'b - E[u], E[u] = mu + su phi(mu / su) / Phi(mu / su), at the averaged mu,
// lambda and sigma. On the firms of the truncated form's case, whose u has a mean in one class.
TEST(LatentClassTruncatedFrontier, PredictsAtTheAveragedClasses) {
  Session session;
  session.Run("IMPORT;File=\"" + ProjectPath("tests/cases/limited/lc_frontier.csv") + "\"$");
  session.Run("FRONTIER;Lhs=yt;Rhs=one,x;Model=T;Par$");
  session.Run("FRONTIER;Lhs=yt;Rhs=one,x;Model=T;Pds=6;LCM;Pts=2$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 12U);
  Vector a(5);
  for (size_t k = 0; k < 5; ++k) a[k] = b[10] * b[k] + b[11] * b[5 + k];
  const auto figure = [&](std::string_view label) {
    const size_t at = session.output().rfind(label);
    EXPECT_NE(at, std::string::npos) << label;
    return at == std::string::npos ? 0.0
                                   : std::stod(session.output().substr(at + label.size(), 12));
  };
  session.Run("PARTIALS;Effects:x$");
  EXPECT_NEAR(figure("APE. Function "), a[1], 1e-5);
  const double mu = a[2], lambda = a[3], sigma = a[4];
  const double su = sigma * lambda / std::sqrt(1 + lambda * lambda);
  const double z = mu / su;
  const double ratio = std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi) /
                       (0.5 * std::erfc(-z / std::sqrt(2.0)));
  double mean = 0;
  const Vector x = session.Variable("X");
  for (const double value : x) mean += a[0] + a[1] * value;
  mean = mean / static_cast<double>(x.size()) - (mu + su * ratio);
  session.Run("SIMULATE$");
  EXPECT_NEAR(figure("Avrg. Function "), mean, 1e-5);
}

// One class of the Rayleigh form is the Rayleigh frontier, also in the units of a small scale,
// where a search from the moments of least squares ended with sv at 0.
TEST_F(LatentClassFrontier, OneRayleighClassIsTheFrontierWithoutClasses) {
  Run("CREATE;ys=y*1e-6$");
  Run("FRONTIER;Lhs=ys;Rhs=one,x;Model=R$");
  const double pooled = Scalar("LOGL");
  Run("FRONTIER;Lhs=ys;Rhs=one,x;Model=R;Pds=6;LCM;Pts=1$");
  EXPECT_NEAR(Scalar("LOGL"), pooled, 1e-6);
}

// The exponential and Rayleigh forms take ;Hfu (which a panel's Rayleigh form takes with ;Het
// alone) and ;Hfv (which a panel's exponential form has not). Their scalars are those of the
// parameters averaged over the priors, the scales averaged over the rows: not the parameters at the
// end of a class.
TEST_F(LatentClassFrontier, ScalarsOfTheFormsWithAVarianceList) {
  Run("CREATE;w=x*x$");
  const Vector w = Variable("W");
  const auto averaged = [&](size_t block) {
    const Vector b = Estimates();
    EXPECT_EQ(b.size(), 2 * block + 2);
    Vector mean(block);
    for (size_t k = 0; k < block && b.size() == 2 * block + 2; ++k) {
      mean[k] = b[2 * block] * b[k] + b[2 * block + 1] * b[block + k];
    }
    return mean;
  };
  const auto row_mean = [&](auto scale) {
    double sum = 0;
    for (const double value : w) sum += scale(value);
    return sum / static_cast<double>(w.size());
  };
  const auto bounded = [](double index) { return std::exp(std::clamp(index, -10.0, 10.0)); };
  Run("FRONTIER;Lhs=y;Rhs=one,x;Model=E$");
  Run("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2;Model=E;Hfu=w$");
  Vector a = averaged(5);
  EXPECT_NEAR(Scalar("THETA"), a[2], 1e-9);
  EXPECT_NEAR(Scalar("SIGMAV"), a[3], 1e-9);
  EXPECT_NEAR(Scalar("SIGMAU"), 1 / row_mean([&](double v) { return a[2] * bounded(a[4] * v); }),
              1e-9);
  Run("FRONTIER;Lhs=y;Rhs=one,x;Model=E$");
  Run("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2;Model=E;Hfv=w$");
  a = averaged(5);
  EXPECT_NEAR(Scalar("SIGMAU"), 1 / a[2], 1e-9);
  EXPECT_NEAR(Scalar("SIGMAV"), row_mean([&](double v) { return a[3] * bounded(a[4] * v); }), 1e-9);
  Run("FRONTIER;Lhs=y;Rhs=one,x;Model=R$");
  Run("FRONTIER;Lhs=y;Rhs=one,x;Pds=6;LCM;Pts=2;Model=R;Hfu=w$");
  a = averaged(5);
  EXPECT_NEAR(Scalar("SIGMAV"), std::exp(a[2]), 1e-9);
  EXPECT_NEAR(Scalar("SIGMAU"), row_mean([&](double v) { return std::exp(a[3] + a[4] * v); }),
              1e-9);
}

// The frontier whose inefficiency has a mean in variables has no latent-class form, nor has that of
// Battese and Coelli (1995).
TEST_F(LatentClassFrontier, TruncatedFormIsRefused) {
  Run("CREATE;z=x>0$");
  for (const char* form : {"T", "BC95"}) {
    EXPECT_THAT(Errors(std::string("FRONTIER;Lhs=y;Rhs=one,x;Rh2=one,z;Model=") + form +
                       ";Pds=6;LCM;Pts=2$"),
                ::testing::ElementsAre(736))
        << form;
  }
}

// 150 individuals of 6 spells in two classes, whose log durations have their own constants,
// slopes and scales over one Weibull (extreme value) term, censored at 3.2. The figures are those
// of the mixture likelihood of ln t maximised in R with optim, for each of the three laws.
TEST(LatentClassSurvival, EachLawMixesItsOwnDensity) {
  Session session;
  const size_t rows = 900;
  Vector x(rows), lt(rows), ended(rows);
  for (size_t r = 0; r < rows; ++r) {
    const double id = static_cast<double>(r / 6);
    x[r] = std::sin(1.7 * static_cast<double>(r));
    const double w = std::log(-std::log(Fraction((static_cast<double>(r) + 0.5) * 0.6180339887)));
    const bool first = Fraction(id * 0.37) < 0.45;
    const double t = first ? 1 + 0.5 * x[r] + 0.4 * w : 2.5 - 0.6 * x[r] + 0.7 * w;
    ended[r] = t < 3.2;
    lt[r] = std::min(t, 3.2);
  }
  session.SetVariable("X", x);
  session.SetVariable("LT", lt);
  session.SetVariable("D", ended);
  struct Case {
    const char* form;
    const char* name;
    double log_likelihood;
    std::vector<double> low_class;  // constant, slope and scale
    double prior_of_low;
  };
  // R's log-likelihoods are of t: they add the sum of -ln t over the spells that ended,
  // -1127.276201.
  const Case cases[] = {
      {"Weibull",
       "WiblSurv",
       -2105.652449912 + 1127.276201,
       {0.9992436199, 0.4534993921, 0.3977326208},
       0.4665701897},
      {"Normal",
       "NrmlSurv",
       -2177.451779376 + 1127.276201,
       {0.7758896057, 0.4329696932, 0.4960699880},
       0.4595060414},
      {"Logistic",
       "LogtSurv",
       -2153.882475737 + 1127.276201,
       {0.8151050906, 0.4513297516, 0.2782910648},
       0.4666814228},
  };
  for (const Case& c : cases) {
    session.Run(std::string("SURVIVAL;Lhs=lt,d;Rhs=one,x;Pds=6;LCM;Pts=2;Model=") + c.form + "$");
    EXPECT_NEAR(session.Scalar("LOGL"), c.log_likelihood, 1e-5) << c.form;
    const Vector b = session.Estimates();
    const size_t low = b[0] < b[3] ? 0 : 3;
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(b[low + k], c.low_class[k], 1e-4) << c.form << k;
    EXPECT_NEAR(b[low == 0 ? 6 : 7], c.prior_of_low, 1e-4) << c.form;
    EXPECT_THAT(session.output(), HasSubstr(std::string("Latent Class / Panel ") + c.name));
  }
  EXPECT_THAT(session.output(), HasSubstr("OLS Starting values for latent classes model"));
  EXPECT_THAT(session.output(), HasSubstr("ScalParm"));
  // PARTIALS takes the law at the parameters averaged over the priors: the logistic median of t,
  // exp(x'b), whose derivative in x is b_x times it.
  const Vector b = session.Estimates();
  const Vector averaged{b[6] * b[0] + b[7] * b[3], b[6] * b[1] + b[7] * b[4]};
  double effect = 0;
  for (size_t r = 0; r < rows; ++r) {
    effect += averaged[1] * std::exp(averaged[0] + averaged[1] * x[r]) / rows;
  }
  session.Run("PARTIALS;Effects:x$");
  const size_t at = session.output().rfind("APE. Function ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(session.output().substr(at + 14, 12)), effect, 1e-4);
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,d;Rhs=one,x;Pds=6;LCM;Pts=2;Model=Exponential$"),
              ::testing::ElementsAre(556));
}

// The smallest k whose Poisson probability of k or fewer reaches u.
double PoissonQuantile(double u, double lambda) {
  double k = 0, p = std::exp(-lambda), cdf = p;
  while (cdf < u) {
    ++k;
    p *= lambda / k;
    cdf += p;
  }
  return k;
}

// 150 individuals of 6 periods in two classes with their own Poisson means and shares of the
// regime of zeros, 0.3 and 0.1. The figures are those of the mixtures of the zero-inflated and
// hurdle likelihoods maximised in R with optim.
TEST(LatentClassTwoPartCounts, ZeroInflatedAndHurdleClasses) {
  Session session;
  const size_t rows = 900;
  Vector x(rows), y(rows);
  for (size_t r = 0; r < rows; ++r) {
    const double row = static_cast<double>(r) + 0.5;
    const double id = static_cast<double>(r / 6);
    x[r] = std::sin(1.7 * static_cast<double>(r));
    const bool first = Fraction(id * 0.37) < 0.45;
    const double lambda = first ? std::exp(0.8 + 0.4 * x[r]) : std::exp(-0.2 + 0.9 * x[r]);
    y[r] = Fraction(row * 0.5698402910) < (first ? 0.3 : 0.1)
               ? 0
               : PoissonQuantile(Fraction(row * 0.7548776662), lambda);
  }
  session.SetVariable("X", x);
  session.SetVariable("Y", y);
  struct Case {
    const char* command;
    const char* name;
    double log_likelihood;
    std::vector<double> classes;  // b and g of each, the class of the larger constant first
    double prior;
  };
  const Case cases[] = {
      {"POISSON;Lhs=y;Rhs=one,x;Zip;Rh2=one;Pds=6;LCM;Pts=2$",
       "PoissnRE",
       -1318.163979395,
       {0.6508476724, -0.0196789019, -0.9599485811, 0.0344200301, 1.1448503918, -1.4480328171},
       0.4278106867},
      {"POISSON;Lhs=y;Rhs=one,x;Hurdle;Rh2=one;Pds=6;LCM;Pts=2$",
       "PsnHrdle",
       -1347.704899229,
       {0.5341454576, 0.0432095882, 0.2489059025, 0.2321718133, 1.3910668712, 0.1592608445},
       0.7636845977},
  };
  for (const Case& c : cases) {
    session.Run(c.command);
    EXPECT_NEAR(session.Scalar("LOGL"), c.log_likelihood, 1e-5) << c.command;
    const Vector b = session.Estimates();
    const size_t high = b[0] > b[3] ? 0 : 3;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(b[high + k], c.classes[k], 1e-3) << c.command << k;
      EXPECT_NEAR(b[3 - high + k], c.classes[3 + k], 1e-3) << c.command << k;
    }
    EXPECT_NEAR(b[high == 0 ? 6 : 7], c.prior, 1e-4) << c.command;
    EXPECT_THAT(session.output(), HasSubstr(std::string("Latent Class / Panel ") + c.name));
  }
  EXPECT_THAT(session.output(), HasSubstr("ONE_H"));
  // ;Keep is the mean of the most likely class: (1 - F(g)) exp(x'b) where the zeros are inflated.
  session.Run("POISSON;Lhs=y;Rhs=one,x;Zip;Rh2=one;Pds=6;LCM;Pts=2;Keep=yhat$");
  EXPECT_THAT(session.output(), HasSubstr("ONE_Z"));
  const Matrix classes = session.NamedMatrix("B_CLASS");
  const Vector most_likely = session.NamedMatrix("CLASS_I").column(0);
  const auto j = static_cast<size_t>(most_likely[0]) - 1;
  const double zero = 1 / (1 + std::exp(-classes(j, 2)));
  EXPECT_NEAR(session.Variable("YHAT")[0],
              (1 - zero) * std::exp(classes(j, 0) + classes(j, 1) * x[0]), 1e-8);
  // SIMULATE takes the model at the parameters averaged over the classes by their probabilities.
  const Matrix priors = session.NamedMatrix("CLASS_PRB");
  Vector averaged(3);
  for (size_t k = 0; k < 3; ++k) {
    averaged[k] = priors(0, 0) * classes(0, k) + priors(1, 0) * classes(1, k);
  }
  double mean = 0;
  for (const double v : x) {
    mean += std::exp(averaged[0] + averaged[1] * v) / (1 + std::exp(averaged[2]));
  }
  EXPECT_THAT(session.Run("SIMULATE$"), HasSubstr(format::Text("('Avrg. Function ',F11.5)",
                                                               mean / static_cast<double>(rows))));
  // The zeros in F(tau ln lambda), counts of 3 or more censored, and the positive counts alone.
  struct OnePartCase {
    const char* command;
    const char* shown;
    size_t block;
    double log_likelihood;
    std::vector<double> classes;  // the class of the larger constant first
    double prior;
  };
  const OnePartCase one_part_cases[] = {
      {"POISSON;Lhs=y;Rhs=one,x;Zip;Pds=6;LCM;Pts=2$",
       "Tau",
       3,
       -1321.1503643285,
       {0.5159277009, 0.0552328064, -2.2159762659, 0.3829255778, 0.8602708291, -1.2356126840},
       0.5221663288},
      {"POISSON;Lhs=y;Rhs=one,x;Limit=3;Pds=6;LCM;Pts=2$",
       "RIGHT Censored  Data: Threshold =",
       2,
       -1143.7730302954,
       {0.1834299895, 0.1273813558, -0.4631634045, 1.7425941390},
       1 - 0.3481830524},
      {"POISSON;Lhs=y;Rhs=one,x;Limit=0;Truncation;Pds=6;LCM;Pts=2$",
       "LEFT  Truncated data",
       2,
       -733.3983427883,
       {0.6544128210, 0.3356499458, -1.5987107660, 0.3641963241},
       0.8864081595},
  };
  for (const OnePartCase& c : one_part_cases) {
    session.Run(c.command);
    EXPECT_NEAR(session.Scalar("LOGL"), c.log_likelihood, 1e-5) << c.command;
    const Vector b = session.Estimates();
    const size_t high = b[0] > b[c.block] ? 0 : c.block;
    for (size_t k = 0; k < c.block; ++k) {
      EXPECT_NEAR(b[high + k], c.classes[k], 1e-3) << c.command << k;
      EXPECT_NEAR(b[c.block - high + k], c.classes[c.block + k], 1e-3) << c.command << k;
    }
    EXPECT_NEAR(b[2 * c.block + (high == 0 ? 0 : 1)], c.prior, 1e-4) << c.command;
    EXPECT_THAT(session.output(), HasSubstr(c.shown)) << c.command;
  }
}

// 120 individuals of 6 periods in two classes, each with its own tobit of asinh(y/2)*2 and a normal
// effect of the individual. The figures are those of the two-class likelihood, with the same Halton
// draws, maximised in R with optim from several starts.
TEST(LatentClassTransformedTobit, TwoClassesWithTheirOwnEffects) {
  Session session;
  constexpr size_t kPeriods = 6;
  const size_t rows = 120 * kPeriods;
  Vector x(rows), y(rows);
  const auto normal = [](double a, double b) {
    return std::sqrt(-2 * std::log(a)) * std::cos(2 * std::numbers::pi * b);
  };
  for (size_t r = 0; r < rows; ++r) {
    const double row = static_cast<double>(r) + 0.5;
    const double id = static_cast<double>(r / kPeriods);
    x[r] = std::sin(1.7 * static_cast<double>(r));
    const double effect =
        0.5 * normal(Fraction((id + 0.5) * 0.6180339887), Fraction((id + 0.5) * 0.7548776662));
    const double e = normal(Fraction(row * 0.5698402910), Fraction(row * 0.4142135624));
    const double latent =
        Fraction(id * 0.37) < 0.45 ? 0.8 + x[r] + effect + e : 0.2 - 0.8 * x[r] + effect + 0.6 * e;
    y[r] = std::max(0.0, std::sinh(0.5 * latent) / 0.5);
  }
  session.SetVariable("X", x);
  session.SetVariable("Y", y);
  const std::string shown = session.Run("TOBIT;Lhs=y;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=20$");
  // Fitted in both orders of the classes, whose draws differ, and with each class's Tau(RE) of
  // either sign, the draws not being symmetric: the other order ends at -974.73927, and both taus
  // positive at -973.47071.
  EXPECT_NEAR(session.Scalar("LOGL"), -972.499805156, 1e-5);
  // b, lnSigma, Tau(RE) and Theta of each class, the class of the larger constant first; theta is
  // shown positive.
  const double classes[2][5] = {{0.848995, 0.896889, 0.0406406, 0.317754, 0.558728},
                                {0.153646, -0.751542, -0.494646, -0.411460, 0.644613}};
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 12);
  const size_t high = b[0] > b[5] ? 0 : 1;
  for (size_t j = 0; j < 2; ++j) {
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_NEAR(b[5 * (j == 0 ? high : 1 - high) + k], classes[j][k], 1e-3) << j << k;
    }
  }
  EXPECT_NEAR(b[10 + high], 1 - 0.518750, 1e-4);
  // LOGL_OBS: ln L(i) at each individual's last row, the others missing.
  const Vector contributions = session.Variable("LOGL_OBS");
  double total = 0;
  for (size_t r = 0; r < rows; ++r) {
    if (r % kPeriods == kPeriods - 1) {
      total += contributions[r];
    } else {
      EXPECT_EQ(contributions[r], -999) << r;
    }
  }
  EXPECT_NEAR(total, session.Scalar("LOGL"), 1e-6);
  for (const char* label : {"IHS-LCRE", "Inverse Hyp. Sine LC - R.E. Tobit model",
                            "Simulation based on     20 Halton draws", "lnSigma2", "Tau1(RE)",
                            "Theta(2)", "Sigma(1)"}) {
    EXPECT_THAT(shown, HasSubstr(label));
  }
  // Sigma(j) is exp(lnSigma j), after the parameters, which alone are in B.
  EXPECT_THAT(shown, HasSubstr(format::Text("('Sigma(1)|',F11.5)", std::exp(b[2]))));
  // ;Margin: each class's IHS tobit without its effect, whose average effect of x on P(y > 0) is
  // the mean of phi(x'b / Sigma) b(x) / Sigma.
  const std::string effects =
      session.Run("TOBIT;Lhs=y;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=20;Margin$");
  for (size_t j = 0; j < 2; ++j) {
    const double sigma = std::exp(b[5 * j + 2]);
    double effect = 0;
    for (const double v : x) {
      const double k = (b[5 * j] + b[5 * j + 1] * v) / sigma;
      effect += std::exp(-k * k / 2) / std::sqrt(2 * std::numbers::pi) * b[5 * j + 1] / sigma;
    }
    const size_t block = effects.find(
        format::Text("('Partial Effects for LC/RE IHS Tobit Model: Class=',I1)", j + 1));
    ASSERT_NE(block, std::string::npos);
    const size_t row = effects.find("\nX ", block);
    ASSERT_NE(row, std::string::npos);
    EXPECT_NEAR(std::stod(effects.substr(row + 2)), effect / static_cast<double>(rows), 2e-6) << j;
  }
  const Matrix posteriors = session.NamedMatrix("POST_PRB");
  const Matrix classp = session.NamedMatrix("CLASSP_I");
  ASSERT_EQ(posteriors.rows(), 120);
  for (size_t i = 0; i < 120; ++i) {
    EXPECT_NEAR(posteriors(i, 0) + posteriors(i, 1), 1, 1e-12);
    EXPECT_EQ(posteriors(i, 0), classp(i, 0));
  }
  // ;Keep and ;Res: E[y] of each row in its individual's most likely class (;Group), that of the
  // class's IHS tobit without its effect, the integral over v > 0 of sinh(theta v) / theta times
  // the normal density of v about x'b with the class's Sigma.
  session.Run("TOBIT;Lhs=y;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=20;Keep=yh;Res=eh;Group=cls$");
  const Vector kept = session.Variable("YH");
  const Vector residuals = session.Variable("EH");
  const Vector group = session.Variable("CLS");
  const Vector fitted = session.Estimates();
  bool in_class[2] = {false, false};
  for (size_t r = 0; r < rows; r += 7) {
    const auto j = static_cast<size_t>(group[r]) - 1;
    ASSERT_LT(j, 2);
    in_class[j] = true;
    const double m = fitted[5 * j] + fitted[5 * j + 1] * x[r];
    const double sigma = std::exp(fitted[5 * j + 2]);
    const double theta = fitted[5 * j + 4];
    const double step = sigma / 4000;
    double mean = 0;
    for (double v = step / 2; v < m + 12 * sigma; v += step) {
      const double e = (v - m) / sigma;
      mean += std::sinh(theta * v) / theta * std::exp(-e * e / 2);
    }
    mean *= step / (sigma * std::sqrt(2 * std::numbers::pi));
    EXPECT_NEAR(kept[r], mean, 1e-5 * (1 + mean)) << r;
    EXPECT_NEAR(residuals[r], y[r] - kept[r], 1e-12) << r;
  }
  EXPECT_TRUE(in_class[0] && in_class[1]);
  // ;Theta=value starts theta, as without classes, in the fit without classes that starts them,
  // which from there ends elsewhere.
  session.Run("TOBIT;Lhs=y;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=5;Maxit=0$");
  const Vector usual = session.Estimates();
  session.Run("TOBIT;Lhs=y;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=5;Maxit=0;Theta=0.3$");
  EXPECT_NE(session.Estimates(), usual);
  // y in units that put the least squares' ln s beyond the hold on ln s, +-15, which the classes'
  // own ln s are within: the search starts ln s at the hold, where it has a slope, and the fit
  // moves by the units' log at each positive outcome.
  const double units = std::exp(14.8);
  session.Run("REGRESS;Lhs=y;Rhs=one,x$");
  EXPECT_GT(std::log(session.Scalar("S") * units), 15);
  session.SetVariable("YU", [&] {
    Vector scaled = y;
    for (double& v : scaled) v *= units;
    return scaled;
  }());
  EXPECT_THAT(session.Errors("TOBIT;Lhs=yu;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=20$"),
              ::testing::IsEmpty());
  const double positive =
      static_cast<double>(std::ranges::count_if(y, [](double v) { return v > 0; }));
  EXPECT_NEAR(session.Scalar("LOGL"), -972.499805156 - positive * std::log(units), 1e-4);
  // The classes are censored at zero from below, which another limit would not change.
  for (const char* limit : {";Limit=1", ";Upper", ";Limits=0,9", ";Limit=x"}) {
    EXPECT_THAT(session.Errors(std::string("TOBIT;Lhs=y;Rhs=one,x;Pds=6;LCM;Model=IHS;Pts=5") +
                               limit + "$"),
                ::testing::ElementsAre(1140))
        << limit;
  }
}

}  // namespace
}  // namespace rorode
