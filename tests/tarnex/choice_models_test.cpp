#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>

#include "format/format.h"
#include "support/session.h"

extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr size_t kAlternatives = 4;

// Situations of four alternatives whose choices follow the conditional logit with coefficients
// -0.8 on price and 0.5 on hours, and a constant of 0.6 for the first alternative.
void SimulateChoices(Session& session, size_t situations, unsigned seed = 3) {
  std::mt19937 bits(seed);
  std::uniform_real_distribution<double> uniform(0.001, 0.999);
  Vector price;
  Vector hours;
  Vector chosen;
  Vector counts;
  for (size_t s = 0; s < situations; ++s) {
    size_t best = 0;
    double largest = -HUGE_VAL;
    for (size_t j = 0; j < kAlternatives; ++j) {
      price.push_back(1 + 4 * uniform(bits));
      hours.push_back(3 * uniform(bits));
      const double utility = -0.8 * price.back() + 0.5 * hours.back() + (j == 0 ? 0.6 : 0) -
                             std::log(-std::log(uniform(bits)));
      if (utility > largest) largest = utility, best = j;
      counts.push_back(std::floor(3 * uniform(bits)));
    }
    for (size_t j = 0; j < kAlternatives; ++j) chosen.push_back(j == best);
  }
  session.SetVariable("PRICE", price);
  session.SetVariable("HOURS", hours);
  session.SetVariable("CHOSEN", chosen);
  session.SetVariable("COUNTS", counts);
}

TEST(ConditionalLogit, GivesTheSameEstimatesToTheLastDigitOnOneAndEightThreads) {
  Session session;
  SimulateChoices(session, 20'000);
  const auto fit = [&](int threads) {
    omp_set_num_threads(threads);
    session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one$");
    return std::pair{session.Estimates(), session.StandardErrors()};
  };
  const auto one = fit(1);
  const auto eight = fit(8);
  EXPECT_EQ(one.first, eight.first);
  EXPECT_EQ(one.second, eight.second);
  EXPECT_NEAR(one.first[0], -0.8, 4 * one.second[0]);
  EXPECT_NEAR(one.first[1], 0.5, 4 * one.second[1]);
}

// Counts are frequencies wherever a count above 1 appears, whatever the last situation holds.
TEST(ConditionalLogit, TakesCountsForFrequenciesWhenTheLastSituationLooksLikeAChoice) {
  Session session;
  SimulateChoices(session, 200);
  Vector counts = session.Variable("COUNTS");
  counts.resize(counts.size() - kAlternatives);
  counts.insert(counts.end(), {0, 1, 0, 0});
  session.SetVariable("COUNTS", counts);
  session.Run("CLOGIT;Lhs=counts;Choices=A,B,C,D;Rhs=price,hours$");
  EXPECT_THAT(session.output(), HasSubstr("Response data are given as frequencies."));
}

// Without coefficients every alternative present is equally likely: ln L0 = -sum ln n(i), over
// the alternatives that each situation has, not over the whole choice set.
TEST(ConditionalLogit, CountsOnlyTheAlternativesPresentWithoutCoefficients) {
  Session session;
  // Situations of 2, 3 and 4 of the alternatives, by the size and number variables.
  const Vector size{2, 2, 3, 3, 3, 4, 4, 4, 4, 2, 2, 3, 3, 3};
  const Vector number{1, 3, 1, 2, 4, 1, 2, 3, 4, 2, 4, 1, 3, 4};
  const Vector chosen{1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const Vector x{1, 2, 0.5, 0.1, 3, 2, 1, 0.4, 2, 1.5, 0.2, 0.3, 1.1, 2.5};
  session.SetVariable("N", size);
  session.SetVariable("ALT", number);
  session.SetVariable("Y", chosen);
  session.SetVariable("X", x);
  session.Run("CLOGIT;Lhs=y,n,alt;Choices=A,B,C,D;Rhs=x$");
  const double expected = -2 * std::log(2) - 2 * std::log(3) - std::log(4);
  char line[64];
  std::snprintf(line, sizeof line, "Restricted log likelihood %.5f", expected);
  EXPECT_THAT(Squeezed(session.output()), HasSubstr(line));
  EXPECT_THAT(session.output(), HasSubstr("Constants only must be computed directly"));
}

// A choice-set size out of range names its value, however far out: stars when it is too wide.
TEST(ConditionalLogit, RefusesAChoiceSetSizeOutOfRangeWithItsValue) {
  const std::pair<double, const char*> cases[] = {
      {0, "equals     0"}, {5, "equals     5"}, {1e18, "equals  ****"}, {1e300, "equals  ****"}};
  for (const auto& [size, shown] : cases) {
    Session session;
    session.SetVariable("N", Vector{size, size});
    session.SetVariable("ALT", Vector{1, 2});
    session.SetVariable("Y", Vector{1, 0});
    session.SetVariable("X", Vector{1, 2});
    EXPECT_THAT(session.Errors("CLOGIT;Lhs=y,n,alt;Choices=A,B;Rhs=x$"),
                testing::Not(testing::IsEmpty()))
        << size;
    EXPECT_THAT(session.output(), HasSubstr(shown)) << size;
  }
}

// Without an alternative, its constant and the coefficients of the characteristics in its utility
// multiply nothing: they are held at zero, and the other coefficients are those of the data without
// its rows and without the situations that chose it, whatever the layout.
TEST(IiaTest, HoldsTheCoefficientsOfTheAlternativeLeftOutAtZero) {
  Session session;
  SimulateChoices(session, 400);
  const Vector price = session.Variable("PRICE");
  const Vector hours = session.Variable("HOURS");
  const Vector chosen = session.Variable("CHOSEN");
  Vector income(price.size());
  for (size_t r = 0; r < income.size(); ++r) income[r] = 1 + std::sin(double(r / kAlternatives));
  session.SetVariable("INCOME", income);
  const std::string command = "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Rh2=one,income";
  session.Run(command + "$");
  session.Run(command + ";IAS=C$");
  const Vector restricted = session.Estimates();
  const Vector errors = session.StandardErrors();
  // price, hours, and the constant and income of A, of B and of C.
  ASSERT_EQ(restricted.size(), 8u);
  for (const size_t held : {6, 7}) {
    EXPECT_EQ(restricted[held], 0);
    EXPECT_EQ(errors[held], 0);
  }
  EXPECT_THAT(session.output(), HasSubstr("Hausman test for IIA.  Excluded choices"));

  Session without;
  Vector kept_price, kept_hours, kept_chosen, kept_income;
  for (size_t s = 0; s < price.size() / kAlternatives; ++s) {
    if (chosen[s * kAlternatives + 2] == 1) continue;
    for (const size_t j : {0, 1, 3}) {
      const size_t r = s * kAlternatives + j;
      kept_price.push_back(price[r]);
      kept_hours.push_back(hours[r]);
      kept_chosen.push_back(chosen[r]);
      kept_income.push_back(income[r]);
    }
  }
  without.SetVariable("PRICE", kept_price);
  without.SetVariable("HOURS", kept_hours);
  without.SetVariable("CHOSEN", kept_chosen);
  without.SetVariable("INCOME", kept_income);
  without.Run("CLOGIT;Lhs=chosen;Choices=A,B,D;Rhs=price,hours;Rh2=one,income$");
  const Vector direct = without.Estimates();
  ASSERT_EQ(direct.size(), 6u);
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(restricted[k], direct[k], 1e-7) << k;
}

// The test against the constants counts the parameters estimated beyond them: none for those
// held, whether by ;Fix or as the coefficients of an alternative left out of the choice set.
TEST(ConditionalLogit, TestsAgainstTheConstantsWithTheFreeParametersBeyondThem) {
  Session session;
  SimulateChoices(session, 400);
  const Vector price = session.Variable("PRICE");
  Vector income(price.size());
  for (size_t r = 0; r < income.size(); ++r) income[r] = 1 + std::sin(double(r / kAlternatives));
  session.SetVariable("INCOME", income);
  const struct {
    const char* command;
    const char* degrees;
  } cases[] = {
      {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Rh2=one,income$", "Chi-squared[ 5]"},
      {"CLOGIT;Lhs=chosen;Choices=A,B,(C),D;Rhs=price,hours;Rh2=one,income$", "Chi-squared[ 4]"},
      {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Rh2=one;Fix=price[-0.8]$",
       "Chi-squared[ 1]"},
      {"CLOGIT;Lhs=chosen;Choices=A,B,(C),D;Rhs=price,hours;Rh2=one,income;GME=3$",
       "| Degrees of Freedom         4.00000"},
      {"CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Rh2=one;Fix=price[-0.8];GME=3$",
       "| Degrees of Freedom         1.00000"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(session.Run(c.command), HasSubstr(c.degrees)) << c.command;
}

// A weight of 2 counts a situation twice, in the sample shares too, which a choice-based sample
// compares with those of the population.
TEST(ChoiceBasedSample, WeighsASituationOfWeightTwoAsTwoSituations) {
  Session weighted;
  SimulateChoices(weighted, 200);
  const Vector price = weighted.Variable("PRICE");
  const Vector hours = weighted.Variable("HOURS");
  const Vector chosen = weighted.Variable("CHOSEN");
  Vector weight;
  Vector twice_price, twice_hours, twice_chosen;
  for (size_t s = 0; s < price.size() / kAlternatives; ++s) {
    const size_t copies = s % 3 == 0 ? 2 : 1;
    for (size_t j = 0; j < kAlternatives; ++j) weight.push_back(static_cast<double>(copies));
    for (size_t copy = 0; copy < copies; ++copy) {
      for (size_t j = 0; j < kAlternatives; ++j) {
        twice_price.push_back(price[s * kAlternatives + j]);
        twice_hours.push_back(hours[s * kAlternatives + j]);
        twice_chosen.push_back(chosen[s * kAlternatives + j]);
      }
    }
  }
  weighted.SetVariable("WEIGHT", weight);
  Session replicated;
  replicated.SetVariable("PRICE", twice_price);
  replicated.SetVariable("HOURS", twice_hours);
  replicated.SetVariable("CHOSEN", twice_chosen);
  const std::string model =
      "CLOGIT;Lhs=chosen;Choices=A,B,C,D/0.4,0.2,0.2,0.2;Rhs=price,hours;Rh2=one";
  weighted.Run(model + ";Wts=weight$");
  replicated.Run(model + "$");
  const Vector by_weight = weighted.Estimates();
  const Vector by_copies = replicated.Estimates();
  ASSERT_EQ(by_weight.size(), by_copies.size());
  for (size_t k = 0; k < by_weight.size(); ++k) EXPECT_NEAR(by_weight[k], by_copies[k], 1e-6) << k;
}

// A form of the family that this version does not fit names itself, not the verb it came with.
TEST(ChoiceModel, RefusesTheFormsNotBuiltByTheirNames) {
  Session session;
  SimulateChoices(session, 50);
  const std::string model = ";Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours$";
  const struct {
    std::string command;
    const char* says;
  } cases[] = {
      {"DOGIT" + model, "DOGIT is not available"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(session.Errors(c.command), ElementsAre(1140)) << c.command;
    EXPECT_THAT(session.output(), HasSubstr(c.says)) << c.command;
  }
}

// The largest utility bounds minus the regret and the differences of the heteroscedastic extreme
// value model; the logit of the other forms takes its utilities as they are, and says that ;Umax
// is set aside.
TEST(ChoiceModel, SaysWhereTheLargestUtilityIsNotApplied) {
  Session session;
  SimulateChoices(session, 50);
  const std::string model = ";Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Maxit=0";
  const struct {
    std::string command;
    bool set_aside;
  } cases[] = {
      {"CLOGIT" + model + ";Umax=50$", true},
      {"RPLOGIT" + model + ";Fcn=price(N);Pts=5;Umax=50$", true},
      {"CLOGIT" + model + "$", false},
      {"RRLOGIT" + model + ";Umax=50$", false},
      {"HLOGIT" + model + ";Umax=50$", false},
  };
  for (const auto& [command, set_aside] : cases) {
    EXPECT_THAT(session.Errors(command), testing::IsEmpty()) << command;
    EXPECT_EQ(session.output().find("Warning 1161: ;Umax is not applied to this model.") !=
                  std::string::npos,
              set_aside)
        << command;
  }
}

// The run with ;ASC fits the constants and then the command as it was typed, whose fit table
// compares with those constants.
TEST(ConditionalLogit, RunsTheModelAfterTheConstantsOnlyModelOfAsc) {
  Session session;
  SimulateChoices(session, 300);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Rh2=one$");
  const double direct = session.Scalar("LOGL");
  session.Run("CALC;k=1$");
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price;Rh2=one;ASC$");
  EXPECT_EQ(session.Scalar("KREG"), 4);
  EXPECT_NE(session.Scalar("LOGL"), direct);
  // The constants-only log likelihood shows in the second box, as its Constants only row.
  const std::string output = session.output();
  const size_t second = output.rfind("Discrete choice (multinomial logit) model");
  EXPECT_NE(output.find("Discrete choice (multinomial logit) model"), second);
  EXPECT_THAT(output.substr(second), HasSubstr("Constants only"));
}

TEST(StartValues, AreRefusedWithTheWrongCountAndSetOrFixedByName) {
  Session session;
  SimulateChoices(session, 300);
  const std::string model = "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours$";
  const auto with = [&](std::string_view option) {
    return std::string(model).insert(model.size() - 1, option);
  };
  struct Case {
    std::string_view option;
    int error;
  };
  for (const Case& bad : {Case{";Start=0.1", 1065}, Case{";Start=0.1,0.2,0.3", 1065},
                          Case{";USET:(price,speed)=1,2", 1068}, Case{";USET:price=1", 1067},
                          Case{";USET:(price)=abc", 1069}, Case{";WTP=hours/price", 1140}}) {
    EXPECT_THAT(session.Errors(with(bad.option)), ElementsAre(bad.error)) << bad.option;
    // The model could not be set up.
    EXPECT_EQ(session.Scalar("EXITCODE"), 5) << bad.option;
  }
  EXPECT_THAT(session.Errors(with(";RPM;Fcn=speed(n)")), ElementsAre(1071));
  EXPECT_THAT(session.output(), HasSubstr("Error, the following name is not a parameter:SPEED"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 5);
  session.Run(model);
  const Vector free = session.Estimates();
  session.Run(with(";Start=-0.7,0.4"));
  EXPECT_NEAR(session.Estimates()[0], free[0], 1e-5);
  // Values in brackets are fixed; the others only start the search.
  session.Run(with(";USET:(price)=[-1]/(hours)=0.3"));
  EXPECT_EQ(session.Estimates()[0], -1);
  EXPECT_NE(session.Estimates()[1], 0.3);
  // With more names than values the shorter list is used, after the warning.
  // A warning: the model is fitted, and the run does not fail for it.
  EXPECT_THAT(session.Errors(with(";USET:(price,hours)=[-1]")), testing::IsEmpty());
  EXPECT_THAT(session.output(),
              HasSubstr("Warning 1070: Warning, ;IUSET: # values not equal to # names"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_EQ(session.Estimates()[0], -1);
  EXPECT_NE(session.Estimates()[1], free[1]);
  // A step after the fit that this version does not take says so, and the model is fitted.
  EXPECT_THAT(session.Errors(with(";Attr=price")), testing::IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("1140: ;Attr is not available in this version."));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_EQ(session.Estimates(), free);
}

// A model of one branch keeps its probabilities apart from the inclusive values of its one limb
// and trunk, which are 1, and the number of the predicted alternative as the conditional
// probability. An existing variable is reset over the whole sample before it is filled.
TEST(KeptResults, OfAModelOfOneBranch) {
  Session session;
  SimulateChoices(session, 300);
  session.Run("CREATE;ivl=7$");
  session.Run(
      "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours;Prob=ph;IVL=ivl;IVT=ivt;Cprob=cp$");
  const Vector p = session.Variable("PH");
  const Vector cp = session.Variable("CP");
  for (const std::string_view name : {"IVL", "IVT"}) {
    for (const double value : session.Variable(name)) ASSERT_EQ(value, 1.0) << name;
  }
  for (size_t r = 0; r < p.size(); r += kAlternatives) {
    const auto first = p.begin() + static_cast<ptrdiff_t>(r);
    EXPECT_NEAR(std::accumulate(first, first + kAlternatives, 0.0), 1, 1e-12) << r;
    const auto predicted = std::max_element(first, first + kAlternatives) - first + 1;
    for (size_t j = 0; j < kAlternatives; ++j) {
      ASSERT_EQ(cp[r + j], static_cast<double>(predicted)) << r;
    }
  }
}

// label() and label[] take the estimate of the label in the previous model of the family.
TEST(StartValues, ComeFromThePreviousModelForEmptyBrackets) {
  Session session;
  SimulateChoices(session, 300);
  session.Run("TARNEX;Lhs=chosen;Choices=A,B,C,D;Model:U(A)=ca+bp*price/U(B,C,D)=bp*price$");
  const Vector previous = session.Estimates();
  session.Run(
      "TARNEX;Lhs=chosen;Choices=A,B,C,D;Model:U(A)=ca[]+bp()*price+bh()*hours/"
      "U(B,C,D)=bp*price+bh*hours;Maxit=0$");
  EXPECT_THAT(session.Estimates(), ElementsAre(previous[0], previous[1], 0));
  EXPECT_EQ(session.StandardErrors()[0], 0);
}

// BCX(price) enters by its Box-Cox transform in LAMBDA, held at 1 (price - 1, which the logit
// cannot tell from price) unless ;Lambda gives more than one value, which frees it.
TEST(BoxCoxUtilities, EstimateTheirLambdaOrHoldIt) {
  Session session;
  SimulateChoices(session, 2000);
  const std::string bcx = "U(A)=ca+bp*BCX(price)+bh*hours/U(B,C,D)=bp*BCX(price)+bh*hours";
  session.Run(
      "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Model:U(A)=ca+bp*price+bh*hours/"
      "U(B,C,D)=bp*price+bh*hours$");
  const Vector linear = session.Estimates();
  const double linear_fit = session.Scalar("LOGL");
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Model:" + bcx + "$");
  EXPECT_NEAR(session.Scalar("LOGL"), linear_fit, 1e-8);
  ASSERT_EQ(session.Estimates().size(), 4);
  EXPECT_NEAR(session.Estimates()[1], linear[1], 1e-6);
  EXPECT_EQ(session.Estimates()[3], 1);
  // The choices were made with price itself: lambda is near 1.
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Model:" + bcx + ";Lambda=1,1$");
  // The lambda in use is shown among the notes on the data, before the count of situations.
  const size_t lambda_line = session.output().rfind("| Box-Cox model. LAMBDA used is ");
  ASSERT_NE(lambda_line, std::string::npos);
  EXPECT_LT(lambda_line, session.output().rfind("| Number of obs.=  2000"));
  EXPECT_GE(session.Scalar("LOGL"), linear_fit);
  EXPECT_NEAR(session.Estimates()[3], 1, 4 * session.StandardErrors()[3]);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Model:" + bcx + ";Lambda=0.5$");
  EXPECT_EQ(session.Estimates()[3], 0.5);
  EXPECT_LT(session.Scalar("LOGL"), linear_fit);
  // Terms of one coefficient in one utility are transformed each, and then summed.
  session.Run(
      "CREATE;both=(price^0.5-1)/0.5+(hours^0.5-1)/0.5$\n"
      "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Model:U(A)=ca+b*both/U(B,C,D)=b*both$");
  const Vector summed = session.Estimates();
  session.Run(
      "CLOGIT;Lhs=chosen;Choices=A,B,C,D;Lambda=0.5;Model:U(A)=ca+b*BCX(price)+b*BCX(hours)/"
      "U(B,C,D)=b*BCX(price)+b*BCX(hours)$");
  ASSERT_EQ(session.Estimates().size(), 3);
  for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(session.Estimates()[k], summed[k], 1e-7) << k;
  // With ;Scale, the fit at the best factor is that of the scaled data.
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Model:" + bcx +
              ";Lambda=0.5;Scale(hours)[A]=0.5,2.5,5$");
  const double scaled_fit = session.Scalar("LOGL");
  const std::string shown = "Data scaling factor is   =";
  const size_t place = session.output().rfind(shown);
  ASSERT_NE(place, std::string::npos);
  const std::string factor = session.output().substr(place + shown.size(), 13);
  session.Run("CREATE;hs=hours*" + factor +
              "$\nCLOGIT;Lhs=chosen;Choices=A,B,C,D;Lambda=0.5;Model:U(A)=ca+bp*BCX(price)+bh*hs/"
              "U(B,C,D)=bp*BCX(price)+bh*hours$");
  EXPECT_NEAR(session.Scalar("LOGL"), scaled_fit, 1e-8) << factor;
}

// Situations of three alternatives whose utilities are -1.2 T(price, 0.4) - 0.6 T(time, -0.3)
// with constants 0.5 and -0.3, T the Box-Cox transform; uniforms of the minimal standard generator,
// which the script of the reference figures draws alike.
void SimulateBoxCoxChoices(Session& session) {
  double state = 20261229;
  const auto uniform = [&] {
    state = std::fmod(48271 * state, 2147483647.0);
    return state / 2147483647.0;
  };
  const auto transform = [](double x, double lambda) { return (std::pow(x, lambda) - 1) / lambda; };
  Vector price;
  Vector time;
  Vector chosen;
  for (size_t s = 0; s < 800; ++s) {
    size_t best = 0;
    double largest = -HUGE_VAL;
    for (size_t j = 0; j < 3; ++j) {
      price.push_back(0.5 + 4 * uniform());
      time.push_back(1 + 5 * uniform());
      const double constant = j == 0 ? 0.5 : j == 1 ? -0.3 : 0;
      const double utility = -1.2 * transform(price.back(), 0.4) -
                             0.6 * transform(time.back(), -0.3) + constant -
                             std::log(-std::log(uniform()));
      if (utility > largest) largest = utility, best = j;
    }
    for (size_t j = 0; j < 3; ++j) chosen.push_back(j == best);
  }
  session.SetVariable("PRICE", price);
  session.SetVariable("TIME", time);
  session.SetVariable("CHOSEN", chosen);
}

// The Box-Cox logit: a lambda for each attribute of ;BCL, in the plain logit and in a tree. The
// figures are those of the log likelihood written out and maximised in R (optim); the standard
// errors are those of the outer product of the situations' scores, not of the Hessian.
TEST(BoxCoxLogit, FitsALambdaForEachAttribute) {
  Session session;
  SimulateBoxCoxChoices(session);
  const std::string command = "BCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Rh2=ONE";
  session.Run(command + ";BCL=price,time$");
  EXPECT_THAT(session.output(), HasSubstr("| Box-Cox Nested Logit Model"));
  EXPECT_THAT(session.output(), HasSubstr("|Box-Cox Transformation Parameters"));
  EXPECT_THAT(session.output(), HasSubstr("bcTIME  |"));
  EXPECT_NEAR(session.Scalar("LOGL"), -663.315630, 1e-5);
  const Vector logit{-1.22858, -1.37451, 0.52781, -0.26761, 0.51991, -1.12282};
  const Vector logit_errors{0.18449, 0.96356, 0.09790, 0.10944, 0.20249, 0.90128};
  ASSERT_EQ(session.Estimates().size(), logit.size());
  for (size_t k = 0; k < logit.size(); ++k) {
    EXPECT_NEAR(session.Estimates()[k], logit[k], 2e-4) << k;
    EXPECT_NEAR(session.StandardErrors()[k], logit_errors[k], 1e-3 * logit_errors[k]) << k;
  }
  // The same, with ;BCL on TARNEX, and from start values of the betas alone or of all.
  session.Run("TARNEX;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Rh2=ONE;BCL=time,price$");
  EXPECT_NEAR(session.Scalar("LOGL"), -663.315630, 1e-5);
  for (const std::string start : {"-1,-1,0.5,-0.3", "-1,-1,0.5,-0.3,0.5,0.5"}) {
    session.Run(command + ";BCL=price,time;Start=" + start + "$");
    EXPECT_NEAR(session.Scalar("LOGL"), -663.315630, 1e-5) << start;
  }
  EXPECT_THAT(session.Errors(command + ";BCL=price,time;Start=-1,-1,0.5$"), ElementsAre(1065));
  // In a tree the lambdas follow the inclusive value parameters, those of the limb and the trunk
  // held at 1.
  session.Run(command + ";BCL=price;Tree=(A,B),(C)$");
  const double tree_fit = session.Scalar("LOGL");
  EXPECT_NEAR(tree_fit, -666.334779, 1e-5);
  const Vector tree{-1.28476, -0.15630, 0.61278, -0.18982, 0.96913, 0.93885, 1, 1, 0.49996};
  const Vector tree_errors{0.21572, 0.03719, 0.19683, 0.19577, 0.15372, 0.12678, 0, 0, 0.20247};
  ASSERT_EQ(session.Estimates().size(), tree.size());
  for (size_t k = 0; k < tree.size(); ++k) {
    EXPECT_NEAR(session.Estimates()[k], tree[k], 2e-4) << k;
    EXPECT_NEAR(session.StandardErrors()[k], tree_errors[k], 1e-3 * tree_errors[k]) << k;
  }
  EXPECT_LT(session.output().rfind("|IV parameters"),
            session.output().rfind("|Box-Cox Transformation Parameters"));
  // ;Use takes them back in that order.
  session.Run(command + ";BCL=price;Tree=(A,B),(C);Use$");
  EXPECT_NEAR(session.Scalar("LOGL"), tree_fit, 1e-9);
}

// Beside the Box-Cox logit the random parameters, the probit, the generalised nesting, the error
// components and the generalised mixed and scaled logit are set aside.
TEST(BoxCoxLogit, SetsOtherFormsAside) {
  Session session;
  SimulateBoxCoxChoices(session);
  const std::string command = "BCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Rh2=ONE;BCL=price";
  session.Run(command + "$");
  const double plain = session.Scalar("LOGL");
  session.Run(command + ";Tree=(A,B),(C)$");
  const double tree = session.Scalar("LOGL");
  const std::pair<std::string, double> forms[] = {
      {";MNP", plain},
      {";RPL;Fcn=price(n)", plain},
      {";RPL;Fcn=price(n);AR1;Pds=2", plain},
      {";ECM=(A,B)", plain},
      {";SMNL", plain},
      {";GMX;RPL;Fcn=price(n)", plain},
      {";GNL;Tree=(A,B),(C)", tree},
  };
  for (const auto& [form, fit] : forms) {
    session.Run(command + form + "$");
    EXPECT_NEAR(session.Scalar("LOGL"), fit, 1e-9) << form;
    EXPECT_THAT(session.output(), HasSubstr("| Box-Cox Nested Logit Model")) << form;
  }
}

// The report of a tree says whether the LAMBDA of BCX was estimated or held; the Box-Cox logit of
// the one attribute is the same model.
TEST(BoxCoxLogit, TreeSaysWhetherLambdaIsFree) {
  Session session;
  SimulateBoxCoxChoices(session);
  const std::string tree =
      "TARNEX;Lhs=chosen;Choices=A,B,C;Tree=(A,B),(C);Model:U(A)=a+bp*BCX(price)+"
      "bt*time/U(B)=b+bp*BCX(price)+bt*time/U(C)=bp*BCX(price)+bt*time";
  session.Run(tree + ";Lambda=1,2$");
  EXPECT_THAT(session.output(), HasSubstr("| Box-Cox model. LAMBDA is  free:"));
  const double fit = session.Scalar("LOGL");
  session.Run("BCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Rh2=ONE;BCL=price;Tree=(A,B),(C)$");
  EXPECT_NEAR(session.Scalar("LOGL"), fit, 1e-7);
  session.Run(tree + ";Lambda=0.5$");
  EXPECT_THAT(session.output(), HasSubstr("| Box-Cox model. LAMBDA is fixed:    0.50000"));
}

// The heteroscedastic and probit models take BCX with LAMBDA held: at 1 it is the attribute less
// 1, at 0 its logarithm.
TEST(BoxCoxLogit, HeldLambdaInTheRandomTermForms) {
  Session session;
  SimulateBoxCoxChoices(session);
  const auto command = [](const std::string& form, const std::string& lambda,
                          const std::string& term) {
    return "TARNEX;Lhs=chosen;Choices=A,B,C" + form + lambda + ";Model:U(A)=a+bp*" + term +
           "+bt*time/U(B)=b+bp*" + term + "+bt*time/U(C)=bp*" + term + "+bt*time$";
  };
  for (const std::string form : {";Het", ";MNP;Pts=20"}) {
    for (const auto& [lambda, term] :
         {std::pair{";Lambda=1", "price"}, {";Lambda=0", "LOG(price)"}}) {
      session.Run(command(form, "", term));
      const double fit = session.Scalar("LOGL");
      session.Run(command(form, lambda, "BCX(price)"));
      EXPECT_NEAR(session.Scalar("LOGL"), fit, 1e-7) << form << lambda;
      EXPECT_THAT(session.output(), HasSubstr("| Box-Cox model. LAMBDA is fixed:")) << form;
    }
    EXPECT_THAT(session.Errors(command(form, ";Lambda=1,2", "BCX(price)")), ElementsAre(1140));
  }
}

TEST(BoxCoxLogit, AsksForAListOfItsAttributes) {
  Session session;
  SimulateBoxCoxChoices(session);
  const std::pair<std::string, std::string> refused[] = {
      {";Rhs=price,time;Rh2=ONE", "Box-Cox logit model command must include ;BCL=list"},
      {";Rh2=ONE;BCL=price", "BCL=list must be used with RHS=list in command."},
      {";Rhs=price,ONE;BCL=price", "ONE must be in RH2, not RHS for Box-Cox model"},
      {";Rhs=time;Rh2=ONE;BCL=price", "ALL vars in BCL=list must appear in your RHS=list"},
  };
  for (const auto& [specification, text] : refused) {
    const std::string command = "BCLOGIT;Lhs=chosen;Choices=A,B,C" + specification + "$";
    EXPECT_THAT(session.Errors(command), ElementsAre(1052)) << command;
    EXPECT_THAT(session.output(), HasSubstr(text)) << command;
  }
  // Its lambdas are named in capitals, as the command is written; ;ASC fits the constants alone,
  // and then the Box-Cox logit.
  const std::string command = "BCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Rh2=ONE;BCL=price";
  session.Run(command + ";Fix=bcPRICE[0.5]$");
  ASSERT_EQ(session.Estimates().size(), 5);
  EXPECT_EQ(session.Estimates()[4], 0.5);
  session.Run(command + "$");
  const double fit = session.Scalar("LOGL");
  session.Run(command + ";ASC$");
  EXPECT_NEAR(session.Scalar("LOGL"), fit, 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("| Box-Cox Nested Logit Model"));
  // A value that is not positive has no transform: its situation is skipped.
  session.Run("CREATE;IF(_Obsno=4)price=0$");
  session.Run("BCLOGIT;Lhs=chosen;Choices=A,B,C;Rhs=price,time;Rh2=ONE;BCL=price$");
  EXPECT_THAT(session.output(), HasSubstr("skipped    1 obs"));
  // Too few are left: the message says why first.
  EXPECT_THAT(session.Errors("CREATE;IF(_Obsno>9)price=0$\n" + command + "$"),
              ElementsAre(1021, 1022));
}

// ;Use evaluates the model at the previous estimates instead of fitting it, and keeps what a fit
// would have kept there; a model of another size is refused.
TEST(SimulationOnly, TakesThePreviousEstimates) {
  Session session;
  SimulateChoices(session, 300);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one;Prob=fitted$");
  const double log_likelihood = session.Scalar("LOGL");
  const Vector fitted = session.Variable("FITTED");
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one;Use;Prob=again$");
  EXPECT_THAT(session.output(), HasSubstr("Model Simulation Using Previous Estimates"));
  EXPECT_DOUBLE_EQ(session.Scalar("LOGL"), log_likelihood);
  EXPECT_EQ(session.Variable("AGAIN"), fitted);
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,one;Use$"),
              ElementsAre(1023));
}

// ;Choices/... for ;Choices=... names no alternative: refused, not a situation of no rows. The
// message keeps its fixed text, and one without a fixed text keeps the text it was given.
TEST(ChoiceSet, WithoutANameIsRefused) {
  Session session;
  SimulateChoices(session, 20);
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=chosen;Choices/A,B,C,D;Rhs=price$"), ElementsAre(1005));
  EXPECT_THAT(session.output(),
              HasSubstr("Problem reading labels, or weights for choice based sample."));
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=chosen;Rhs=price$"), ElementsAre(1027));
  EXPECT_THAT(session.output(), HasSubstr(";CHOICES=list - DISCRETE CHOICE requires this spec."));
}

// SETCHOICE's panel: the rows of each situation, the situations of each individual and the
// individual's number in _INDEX.
TEST(ChoicePanel, NumbersTheIndividualsAndCountsTheirSituations) {
  Session session;
  session.SetVariable("PERSON", {1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3});
  session.SetVariable("TASK", {1, 1, 1, 2, 2, 2, 5, 5, 7, 7, 8, 8, 9, 9});
  session.SetVariable("X", {1, 2, 3, 2, 1, 0, 1, 3, 2, 1, 0, 4, 1, 2});
  session.SetVariable("Y", {0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1});
  session.SetVariable("N", {3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2});
  session.SetVariable("ALT", {1, 2, 3, 1, 2, 3, 1, 2, 1, 2, 1, 2, 1, 2});
  const std::string model = "CLOGIT;Lhs=y,n,alt;Choices=A,B,C;Rhs=x$";
  EXPECT_THAT(session.Errors(model), ::testing::IsEmpty());
  EXPECT_THAT(session.Variable("_INDEX"), ::testing::Each(0.0));
  session.Run("SETCHOICE;Group=person;Choice=task;Cset=cs;Nset=ns$");
  EXPECT_THAT(session.Errors(model), ::testing::IsEmpty());
  EXPECT_THAT(session.Variable("_INDEX"), ElementsAre(1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3));
  EXPECT_THAT(session.Variable("NS"), ElementsAre(2, 2, 2, 2, 2, 2, 1, 1, 3, 3, 3, 3, 3, 3));
  EXPECT_THAT(session.Variable("CS"), ElementsAre(3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2));
}

TEST(RankedChoices, RefuseRanksTiedBeforeTheLastAndEndTheCommand) {
  Session session;
  session.SetVariable("X", {1, 2, 3, 0.5, 1.5, 2.5});
  session.SetVariable("R", {1, 1, 3, 1, 2, 3});
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=r;Choices=A,B,C;Rhs=x;Ranks$"), ElementsAre(1050));
  EXPECT_THAT(session.output(), HasSubstr("Tied ranks are not lowest."));
  session.SetVariable("R", {1, 4, 2, 1, 2, 3});
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=r;Choices=A,B,C;Rhs=x;Ranks$"), ElementsAre(1050));
}

// ;CheckData lists each situation that cannot be used with its reason.
TEST(ChoiceData, ListSituationsThatCannotBeUsedWithTheirReasons) {
  Session session;
  struct Case {
    Vector y;
    Vector x;
    const char* reason;
  };
  const double missing = -999;
  const Case cases[] = {
      {{0, 1, 0}, {1, 2, 3}, nullptr},
      {{0, 1, 1}, {1, 2, 3}, "Sum of LHS variable for individual should equal 1. Does not"},
      {{0, 0, 0}, {1, 2, 3}, "Sum of LHS variable for all alts is zero"},
      {{0, missing, 1}, {1, 2, 3}, "Missing value found for LHS variable"},
      {{1, 0, 0}, {1, missing, 3}, "Missing value found for characteristic or attribute"},
      {{0, 0, 1}, {2, 1, 0.5}, nullptr},
      {{1, 0, 0}, {0.7, 1, 2}, nullptr},
  };
  Vector y;
  Vector x;
  for (const Case& situation : cases) {
    y.insert(y.end(), situation.y.begin(), situation.y.end());
    x.insert(x.end(), situation.x.begin(), situation.x.end());
  }
  session.SetVariable("Y", y);
  session.SetVariable("X", x);
  session.Run("CLOGIT;Lhs=y;Choices=A,B,C;Rhs=x;CheckData$");
  const std::string output = session.output();
  EXPECT_THAT(output, HasSubstr("Inspecting the data set before estimation."));
  for (size_t s = 0; s < std::size(cases); ++s) {
    if (!cases[s].reason) continue;
    EXPECT_THAT(Squeezed(output),
                HasSubstr(Squeezed(std::to_string(3 * s + 1) + " " + std::to_string(s + 1) + " " +
                                   cases[s].reason)))
        << s;
  }
  EXPECT_THAT(Squeezed(output), HasSubstr("Number of obs.= 3, skipped 4 obs"));
}

}  // namespace
}  // namespace rorode

namespace rorode {
namespace {

// An attribute of -888 was ignored: in its situation the coefficient counts for nothing, as if the
// attribute were 0 for every alternative.
TEST(IgnoredAttributes, CountForNothingInTheirSituation) {
  Session session;
  SimulateChoices(session, 300);
  Vector price = session.Variable("PRICE");
  price[4 * 7 + 2] = -888;
  session.SetVariable("PRICE", price);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one$");
  EXPECT_THAT(session.output(), HasSubstr("Data Contain Values -888 indicating attributes that"));
  const Vector ignored = session.Estimates();
  for (size_t j = 0; j < kAlternatives; ++j) price[4 * 7 + j] = 0;
  session.SetVariable("PRICE", price);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one$");
  EXPECT_EQ(session.Estimates(), ignored);
}

// The prices of the first alternative are recorded at half their value; the search over factors
// for that alternative's prices finds 2.
TEST(DataScaling, FindsTheFactorThatFitsBest) {
  Session session;
  SimulateChoices(session, 4000);
  Vector price = session.Variable("PRICE");
  for (size_t r = 0; r < price.size(); r += kAlternatives) price[r] /= 2;
  session.SetVariable("HALF", price);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=half,hours,one;Scale(half)[A]=1,3,5$");
  EXPECT_THAT(Squeezed(session.output()), HasSubstr("Data scaling factor is = 2.00000"));
}

// By maximum entropy the criterion is the logit's log likelihood less ln sum exp(s V) over the
// support, which pulls the utilities towards 0: the coefficients are smaller than the logit's.
TEST(MaximumEntropy, ShrinksTheLogitAndReportsItsInformation) {
  Session session;
  SimulateChoices(session, 400);
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one$");
  const Vector logit = session.Estimates();
  session.Run("CLOGIT;Lhs=chosen;Choices=A,B,C,D;Rhs=price,hours,one;GME=5$");
  const Vector entropy = session.Estimates();
  EXPECT_LT(std::abs(entropy[0]), std::abs(logit[0]));
  EXPECT_THAT(session.output(), HasSubstr("Information Statistics for Conditional Logit Model"));
  EXPECT_THAT(
      Squeezed(session.output()),
      HasSubstr(Squeezed(format::Text("('Criterion Function',F17.5)", session.Scalar("LOGL")))));
  SimulateChoices(session, 50);
  session.Run("CREATE;twice=2*chosen$");
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=twice;Choices=A,B,C,D;Rhs=price;GME$"), ElementsAre(1050));
}

// ;MCS draws the choices from the utilities in the response variable, which gets them back after
// the command, also when the command fails.
TEST(SimulatedChoices, GiveTheResponseVariableBackItsUtilities) {
  Session session;
  Vector utilities;
  Vector x;
  for (int s = 0; s < 50; ++s) {
    utilities.insert(utilities.end(), {0, 0, 12});
    x.insert(x.end(), {0.1 * s, 1, 2 + 0.01 * s});
  }
  session.SetVariable("U", utilities);
  session.SetVariable("X", x);
  session.Run("CLOGIT;Lhs=u;Choices=A,B,C;Rhs=one;MCS$");
  EXPECT_THAT(session.output(), HasSubstr("LHS variable simulated: UIJ=U"));
  // Nearly always the third, against which the constants of the others are far below zero.
  EXPECT_LT(session.Estimates()[0], -5);
  EXPECT_LT(session.Estimates()[1], -5);
  EXPECT_EQ(session.Variable("U"), utilities);
  EXPECT_THAT(session.Errors("CLOGIT;Lhs=u;Choices=A,B,C;Rhs=x;Fix=x[1];MCS$"), ElementsAre(1049));
  EXPECT_EQ(session.Variable("U"), utilities);
}

// A row for each of three individuals becomes a row for each of their two alternatives; a choice
// outside 1..J is no choice.
TEST(ChoiceDataConversion, MakesARowForEachAlternative) {
  Session session;
  session.SetVariable("PICK", {2, 1, 3});
  session.SetVariable("COST1", {10, 11, 12});
  session.SetVariable("COST2", {20, 21, 22});
  session.SetVariable("INCOME", {5, 6, 7});
  session.Run(
      "NLCONVERT;Lhs=pick;Choices=Car,Bus;Rhs=cost1,cost2;Rh2=income;"
      "Names=chosen,cost,wealth$");
  EXPECT_EQ(session.Variable("CHOSEN"), (Vector{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(session.Variable("COST"), (Vector{10, 20, 11, 21, 12, 22}));
  EXPECT_EQ(session.Variable("WEALTH"), (Vector{5, 5, 6, 6, 7, 7}));
  EXPECT_THAT(session.Errors("NLCONVERT;Lhs=pick;Choices=Car,Bus;Rhs=cost1,cost2,income;"
                             "Names=a,b$"),
              ElementsAre(1020));
  EXPECT_THAT(session.output(), HasSubstr("Expect #Rhs= 3 to be an even multiple of #choices= 2"));
}

// One row holds a whole situation, so there is no row for each alternative to keep its
// probability, utility or inclusive value in; the last conflict that applies is named.
TEST(OneRowSituations, RefuseWhatTheirOneRowCannotHold) {
  Session session;
  session.SetVariable("PICK", {2, 1, 3, 3, 1, 2, 1, 3});
  session.SetVariable("COST1", {10, 11, 12, 9, 14, 13, 8, 15});
  session.SetVariable("COST2", {20, 21, 22, 15, 18, 11, 25, 13});
  session.SetVariable("COST3", {12, 25, 9, 14, 16, 10, 19, 11});
  session.SetVariable("N", {3, 3, 3, 3, 3, 3, 3, 3});
  const std::string model = "CLOGIT;Lhs=pick;Choices=A,B,C[1,2,3];Rhs=cost1,cost2,cost3";
  EXPECT_THAT(session.Errors(model + ";Rh2=one$"), testing::IsEmpty());
  struct Case {
    std::string command;
    std::string_view text;
  };
  for (const Case& bad :
       {Case{model + ";Prob=p$", "Cannot keep probabilities or IVs with one line data setup."},
        Case{model + ";Utility=u$", "Cannot keep probabilities"},
        Case{model + ";Cprob=c$", "Cannot keep probabilities"},
        Case{model + ";IVB=iv$", "Cannot keep probabilities"},
        Case{model + ";Ranks$", "Ranks data may not be used with with one line data setup."},
        Case{model + ";Ranks;Prob=p$", "Cannot keep probabilities"},
        Case{"CLOGIT;Lhs=pick,n;Choices=A,B,C[1,2,3];Rhs=cost1,cost2,cost3$",
             "Choice set may not be variable with one line data setup."},
        Case{"CLOGIT;Lhs=pick;Choices=A,B,C[1,2,3];Model:U(A)=b*cost1$",
             "One line data setup requires ;RHS and/or ;RH2 spec."}}) {
    EXPECT_THAT(session.Errors(bad.command), ElementsAre(1054)) << bad.command;
    EXPECT_THAT(session.output(), HasSubstr(bad.text)) << bad.command;
  }
}

// Shares of eight products in each of 150 markets from a logit whose coefficient on x varies with
// a standard deviation of 0.8; the price depends on the unobserved quality, and w and z move it.
TEST(MarketShares, RecoverTheMeansAndSpreadOfRandomCoefficients) {
  constexpr size_t kMarkets = 150;
  constexpr size_t kProducts = 8;
  std::mt19937 bits(11);
  std::normal_distribution<double> normal;
  Vector share, price, x, w, z, w2, x2;
  for (size_t t = 0; t < kMarkets; ++t) {
    Vector xs, ps, xis;
    for (size_t j = 0; j < kProducts; ++j) {
      xs.push_back(normal(bits));
      const double wj = normal(bits);
      const double xi = 0.3 * normal(bits);
      xis.push_back(xi);
      ps.push_back(1 + 0.5 * wj + 0.5 * xi + 0.2 * normal(bits));
      x.push_back(xs.back());
      w.push_back(wj);
      z.push_back(normal(bits));
      w2.push_back(wj * wj);
      x2.push_back(xs.back() * xs.back());
      price.push_back(ps.back());
    }
    Vector shares(kProducts);
    constexpr int kConsumers = 4000;
    for (int c = 0; c < kConsumers; ++c) {
      const double taste = 1 + 0.8 * normal(bits);
      Vector e(kProducts);
      double sum = 1;
      for (size_t j = 0; j < kProducts; ++j)
        sum += e[j] = std::exp(-1 - 1.5 * ps[j] + taste * xs[j] + xis[j]);
      for (size_t j = 0; j < kProducts; ++j) shares[j] += e[j] / sum / kConsumers;
    }
    share.insert(share.end(), shares.begin(), shares.end());
  }
  Session session;
  for (const auto& [name, values] : {std::pair{"SHARE", share},
                                     {"PRICE", price},
                                     {"X", x},
                                     {"W", w},
                                     {"Z", z},
                                     {"W2", w2},
                                     {"X2", x2}}) {
    session.SetVariable(name, values);
  }
  session.Run("BLPLOGIT;Lhs=share;Rhs=one,price;RPL=x;Inst=one,x,w,z,w2,x2;Mark=8;Pts=100$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  const Vector truth{-1, -1.5, 1, 0.8};
  ASSERT_EQ(b.size(), truth.size());
  for (size_t k = 0; k < truth.size(); ++k) EXPECT_NEAR(b[k], truth[k], 4 * se[k] + 0.05) << k;
}

// ;Cluster=n gathers n situations, whose rows are no fixed number where the choice sets vary: the
// clusters are those of a variable that numbers each n situations.
TEST(ChoiceModel, ClustersAFixedNumberOfSituationsOfVariableChoiceSets) {
  Session session;
  std::mt19937 bits(7);
  std::uniform_real_distribution<double> uniform(0, 1);
  Vector chosen, size, number, price, cluster;
  for (size_t s = 0; s < 600; ++s) {
    const std::vector<double> present = s % 3 == 0   ? std::vector<double>{1, 3}
                                        : s % 5 == 1 ? std::vector<double>{2, 3}
                                                     : std::vector<double>{1, 2, 3};
    const size_t pick = static_cast<size_t>(uniform(bits) * static_cast<double>(present.size()));
    for (size_t i = 0; i < present.size(); ++i) {
      size.push_back(static_cast<double>(present.size()));
      number.push_back(present[i]);
      price.push_back(1 + 3 * uniform(bits));
      chosen.push_back(i == pick);
      cluster.push_back(static_cast<double>(s / 3));
    }
  }
  session.SetVariable("CHOSEN", chosen);
  session.SetVariable("N", size);
  session.SetVariable("ALT", number);
  session.SetVariable("PRICE", price);
  session.SetVariable("CL", cluster);
  const std::string model = "CLOGIT;Lhs=chosen,n,alt;Choices=A,B,C;Rhs=price,one";
  session.Run(model + ";Cluster=cl$");
  const Vector by_variable = session.StandardErrors();
  EXPECT_THAT(session.Run(model + ";Cluster=3$"), HasSubstr("contained    200 clusters"));
  const Vector by_size = session.StandardErrors();
  ASSERT_EQ(by_size.size(), by_variable.size());
  for (size_t k = 0; k < by_size.size(); ++k) EXPECT_NEAR(by_size[k], by_variable[k], 1e-12) << k;
  EXPECT_THAT(session.Errors(model + ";Cluster=7$"), ElementsAre(743));
}
}  // namespace
}  // namespace rorode
