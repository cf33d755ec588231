/*
 * Turns formula texts into functions, evaluates them on a small data set and compares values,
 * faults and gradients with known answers. The fixture's session holds the data. Its helpers
 * translate the texts, fetch the row of variables that the functions ask for, set the parameters
 * and evaluate, in that order. Expected numbers are worked by hand or reached by a second route:
 * central differences for gradients, single evaluations for blocks, and one thread for several.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "common/list_tables.h"
#include "common/messages.h"
#include "expressions/user_functions/function_evaluator.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using OverGroup = UserFunctionText::OverGroup;

const Vector kParameters = {1, 2, 3, 4, 5};

class UserFunctionTest : public testing::Test {
 protected:
  UserFunctionTest() {
    // The first observation has X=-3, Y=2, Z=5 and W=7. The -999 stands for a missing value. FOUR
    // contains the namelist XS, so it expands to X, Y, Z, W.
    session.SetVariable("X", {-3, 1, 2});
    session.SetVariable("Y", {2, -999, 4});
    session.Run("CREATE;z=5;w=7$\nNAMELIST;xs=x,y,z$\nNAMELIST;four=xs,w$\nMATRIX;m=[1,2/3,4]$");
  }

  // The last of the functions is the main one.
  UserFunctions Translate(std::vector<UserFunctionText> texts, RandomPart random = {}) {
    // Taken before the texts are moved: in the braced list below, the move comes first, and the
    // size of a moved-from vector could be 0. The vector must not be empty, or the subtraction
    // wraps.
    const size_t last = texts.size() - 1;
    return {session.engine(), {{"B1", "B2", "B3", "B4", "B5"}, std::move(texts), last, random}};
  }

  // Returns the values in the order of functions.variables(), which is the order in which the
  // evaluator takes them.
  Vector Row(const UserFunctions& functions, size_t row) {
    Vector values;
    for (const Term& term : functions.variables()) {
      values.push_back(TermValue(session.engine().data(), term, row));
    }
    return values;
  }

  Outcome Evaluate(const UserFunctions& functions, size_t row = 0) {
    // Each call has an evaluator of its own, so calls on several threads share only the translated
    // functions.
    FunctionEvaluator evaluator(functions);
    evaluator.SetParameters(kParameters);
    return evaluator.EvaluateFunction(Row(functions, row), {.observation = row});
  }

  Session session;
};

TEST_F(UserFunctionTest, ComputesOperatorsAndProducts) {
  // All are taken at the first observation. A product pairs a list with consecutive parameters:
  // B2'XS is 2*(-3)+3*2+4*5=20. XS'B4 stops after B5, so Z drops out and -12+10 is left. DOT[XS]
  // starts from B1. In B1'[FOUR\2\]B3 the four names fill a two by two matrix by rows, (X,Y) and
  // (Z,W), between (1,2) and (3,4).
  const std::pair<std::string, double> cases[] = {
      {"B1+B2*X^2", 19},
      {"-X^2", -9},
      {"(-2)^(-2)", 0.25},
      {"0@2", -0.5},
      {"Y&2", -1.5},
      {"X!Y!1", 2},
      {"1+Y>X*2", 3},
      {"MIN(X,B2*M(1,2))+SGN(X)", -4},
      {"BDS(-1,2,3)", 1.0 / 12},
      {"GMP(Y,1,B3)", 1 - std::exp(-6.0)},
      {"LOG(BVD(Z,0,0))", -12.5 - std::log(8 * std::atan(1.0))},
      {"B2'XS", -6 + 6 + 20},
      {"XS'B4", -12 + 10},
      {"DOT[XS]+DOT[B5,M]", -3 + 4 + 15 + 5},
      {"B1'[M]B2", 1 * (2 + 6) + 2 * (6 + 12)},
      {"B1'[FOUR\\2\\]B3", 1 * (-9 + 8) + 2 * (15 + 28)},
      {"EXP(700)*EXP(-700)", 1},
      {"1+EXP(-800)", 1}};
  for (const auto& [text, value] : cases) {
    EXPECT_NEAR(Evaluate(Translate({{text}})).value, value, 1e-12) << text;
  }
}

TEST_F(UserFunctionTest, SaysWhyItCannotCompute) {
  // Evaluated at the second observation, where Y is missing, so B1'XS has no value. EXP(710) lies
  // just beyond the range of a double, while EXP(700) above still fits.
  const std::pair<std::string, Fault> cases[] = {{"0^-1", Fault::ZeroDivide},
                                                 {"(-8)^(1/3)", Fault::FractionalPowerOfNegative},
                                                 {"10^400", Fault::Overflow},
                                                 {"Z@0", Fault::BoxCoxDomain},
                                                 {"SQR(0)", Fault::LogDomain},
                                                 {"EXP(710)", Fault::ExponentialOverflow},
                                                 {"BVD(0,0,1)", Fault::BadParameter},
                                                 {"HSN(1000)", Fault::Overflow},
                                                 {"B1'XS", Fault::Missing}};
  for (const auto& [text, fault] : cases) {
    EXPECT_EQ(Evaluate(Translate({{text}}), 1).fault, fault) << text;
  }
}

TEST_F(UserFunctionTest, RefusesWhatItCannotTranslate) {
  std::string long_sum = "X";
  for (int i = 0; i < 100; ++i) long_sum += "+X";
  session.engine().label_lists().set_parameter_labels({"B_X"});
  // B_X is refused although the engine has that label, because Translate gives the functions
  // labels of their own. B1'[M]B5 needs two parameters from B5 on and there is only one; unlike
  // XS'B4, it is not cut short. The last two texts run into limits on size.
  const std::pair<std::string, std::string> cases[] = {
      {"LOG(NOSUCH)", "759:"},
      {"B_X", "759:"},
      {"X+", "759:"},
      {"B1'[M", "760:"},
      {"B1'[XS\\2]B1", "761:"},
      {"B1'[FOUR\\3\\]B3", "297:"},
      {"B1'[M]B5", "298:"},
      {"BVN(X,Y)", "419:"},
      {"(X", "30:"},
      {long_sum, "Too many operations"},
      {std::string(3000, '(') + "X" + std::string(3000, ')'), "Too many subexpressions"}};
  for (const auto& [text, message] : cases) {
    session.Run("");
    EXPECT_THROW(Translate({{text}}), CommandError) << text;
    EXPECT_THAT(session.output(), HasSubstr(message)) << text;
    // The message quotes the start of the text; substr returns all of a text shorter than 47
    // characters.
    EXPECT_THAT(session.output(), HasSubstr("Error is in " + text.substr(0, 47)));
  }
}

// The exact derivatives with respect to the parameters against central differences of the value.
TEST_F(UserFunctionTest, DifferentiatesExactly) {
  const std::vector<std::vector<UserFunctionText>> cases = {
      {{"B1*EXP(-B2*X)+B3/(1+B4*X^2)"}},      {{"LOG(B1+B2*Z)^B3-SQR(B4*Z)"}},
      {{"B2'XS+B1'[M]B2+PHI(B1*X)*N01(B3)"}}, {{"(B1+B2*Z)@B3+MAX(B1,B2)*COS(B4)"}},
      {{"B1*Z", "P"}, {"P*P+SIN(P*B2)"}},
  };
  for (const auto& texts : cases) {
    const UserFunctions functions = Translate(texts);
    ASSERT_TRUE(functions.differentiable()) << texts.back().text;
    FunctionEvaluator evaluator(functions);
    const Vector row = Row(functions, 0);
    Vector b = {0.3, 0.7, 1.3, 0.4, 0.2};
    evaluator.SetParameters(b);
    ASSERT_TRUE(evaluator.EvaluateFunction(row).ok()) << texts.back().text;
    Vector gradient(b.size());
    // Gradient() belongs to the evaluation just made, so it is read before the loop below
    // evaluates at shifted parameters.
    evaluator.Gradient(gradient);
    for (size_t k = 0; k < b.size(); ++k) {
      const double h = 1e-6;
      // Steps to b+h, then b-h, then back, so that only one parameter is shifted at a time.
      // Parameters that a formula does not use are checked too, and must give zero.
      b[k] += h;
      evaluator.SetParameters(b);
      const double plus = evaluator.EvaluateFunction(row).value;
      b[k] -= 2 * h;
      evaluator.SetParameters(b);
      const double minus = evaluator.EvaluateFunction(row).value;
      b[k] += h;
      EXPECT_NEAR(gradient[k], (plus - minus) / (2 * h), 1e-7 * (1 + std::abs(gradient[k])))
          << texts.back().text << " parameter " << k;
    }
  }
}

// A block of observations gives what they give one by one, and refuses where one of them fails.
TEST_F(UserFunctionTest, ABlockIsItsObservationsOneByOne) {
  const std::vector<std::vector<UserFunctionText>> cases = {
      {{"B1*EXP(-B2*X)+B3/(1+B4*X^2)"}},
      {{"(B1+B2*Z)@B3+MAX(B1,B2*X)*COS(B4*X)-PHI(B1*X)"}},
      {{"B1*X", "P"}, {"P*P+SIN(P*B2)-Z^B5"}},
      {{"LOG(X+B1)"}, {"SQR(Y)*B2"}},
      {{"B1+LOG(X)"}},
  };
  // With B1=3.3, LOG(X+B1) can be computed even at X=-3, where its argument is 0.3. The fourth
  // case therefore fails only through Y.
  const Vector b = {3.3, 0.7, 1.3, 0.4, 0.2};
  for (const auto& texts : cases) {
    const UserFunctions functions = Translate(texts);
    ASSERT_TRUE(BlockEvaluator::Handles(functions)) << texts.back().text;
    FunctionEvaluator one(functions);
    one.SetParameters(b);
    BlockEvaluator block(functions, b);
    const size_t rows[] = {0, 1, 2};
    for (size_t j = 0; j < functions.variables().size(); ++j) {
      for (const size_t row : rows) block.variable(j)[row] = Row(functions, row)[j];
    }
    const bool all = block.Evaluate(3, 0, rows);
    if (all) block.Differentiate();
    bool each = true;
    for (const size_t row : rows) {
      if (!one.EvaluateFunction(Row(functions, row), {.observation = row, .row = row}).ok()) {
        each = false;
        continue;
      }
      // A refused block has no values to compare, but the loop goes on to find whether a single
      // observation fails as well. Where there are values, they must be equal to the last bit.
      if (!all) continue;
      EXPECT_EQ(block.value(row), one.function_values().back()) << texts.back().text;
      Vector gradient(b.size());
      one.Gradient(gradient);
      for (size_t k = 0; k < b.size(); ++k) {
        EXPECT_EQ(block.derivative(k)[row], gradient[k]) << texts.back().text << " " << k;
      }
    }
    EXPECT_EQ(all, each) << texts.back().text;
  }
  // Y is missing at the second observation, and LOG(X) cannot be computed at the first. A product
  // with a namelist is a routine, which runs one observation at a time.
  EXPECT_FALSE(BlockEvaluator::Handles(Translate({{"B2'XS"}})));
}

TEST_F(UserFunctionTest, EquationsUseThoseBeforeThem) {
  const UserFunctions system(session.engine(),
                             {.labels = {"a"}, .functions = {{"A*X", "P"}, {"P+1"}, {"FN2*FN1"}}});
  FunctionEvaluator evaluator(system);
  evaluator.SetParameters(Vector{2});
  // With A=2 and X=3, P is 6, FN2 is 7 and FN2*FN1 is 42.
  evaluator.EvaluateFunction(Vector{3});
  EXPECT_THAT(evaluator.function_values(), ElementsAre(6, 7, 42));
  const bool applies[] = {false, true, true};
  // A function that does not apply counts as 0 for those after it: P is 0, so FN2 is 0+1=1 and the
  // product is 1*0=0.
  evaluator.EvaluateFunction(Vector{3}, {}, applies);
  EXPECT_THAT(evaluator.function_values(), ElementsAre(0, 1, 0));
}

TEST_F(UserFunctionTest, AccumulatesOverAGroup) {
  // The main function fails at the first observation, which does not matter.
  const UserFunctions functions = Translate({{"SUM(X+1)", "T", "", OverGroup::Sum},
                                             {"GMN(X+1)", "G", "", OverGroup::Mean},
                                             {"PRD(X)", "P", "", OverGroup::Product},
                                             {"LOG(T)"}});
  FunctionEvaluator evaluator(functions);
  // Goes through the same group of three twice, to show that the totals restart. X+1 is -2, 2, 3,
  // with sum 3 and mean 1, and the product of X is -6; without a restart the sum would end at 6
  // and the product at 36.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(evaluator.EvaluateFunction(Row(functions, i % 3), {i, i, i % 3, 3}).ok());
  }
  EXPECT_THAT(evaluator.function_values(), ElementsAre(3, 1, -6, std::log(3.0)));
}

TEST_F(UserFunctionTest, IntegratesOverTheRandomPart) {
  const UserFunctions lognormal_mean =
      Translate({{"B1+U/B2", "T"}, {.text = "EXP(T)", .integrated = true}},
                {.components = {{"U"}}, .rule = NormalExpectationRule(20)});
  // T is 1+U/2 with U standard normal, so the mean of EXP(T) is exp(1+0.25/2)=exp(1.125).
  EXPECT_NEAR(Evaluate(lognormal_mean).value, std::exp(1.125), 1e-12);

  // V1 = B2 w1 and V2 = w2 + B3 w1.
  RandomPart random{.components = {{"V1", 1}, {"V2"}}, .first_correlation = 2, .draws = 2000};
  random.source = RandomPart::Draws::Halton;
  // The mean of V1*V2 is B2*B3=2*3=6. The indices 1 and 2 above count parameters from zero.
  EXPECT_NEAR(Evaluate(Translate({{.text = "V1*V2", .integrated = true}}, random)).value, 6, 0.1);
  random.source = RandomPart::Draws::Antithetic;
  // Antithetic draws come in pairs of opposite sign, so an odd power cancels up to rounding,
  // however few the draws.
  EXPECT_NEAR(Evaluate(Translate({{.text = "V2^3", .integrated = true}}, random)).value, 0, 1e-12);
}

TEST_F(UserFunctionTest, AnObservationHasItsOwnDrawsOnEveryThread) {
  const UserFunctions functions =
      Translate({{.text = "PHI(B1*U)", .integrated = true}}, {.components = {{"U"}}, .draws = 10});
  Vector backwards(8), threaded(8);
  FunctionEvaluator evaluator(functions);
  evaluator.SetParameters(kParameters);
  // The formula uses no variables, so the row is empty and observation numbers beyond the three
  // rows of data do no harm. Running backwards shows that the draws depend on the number, not on
  // the order of calls.
  for (size_t i = 8; i-- > 0;) backwards[i] = evaluator.EvaluateFunction({}, {i}).value;
  ParallelFor(8, [&](size_t i) { threaded[i] = Evaluate(functions, i).value; });
  EXPECT_EQ(threaded, backwards);
  EXPECT_NE(threaded[0], threaded[1]);
}

TEST_F(UserFunctionTest, ReportsOnlyTheFirstFailures) {
  FunctionFailureLog log(FunctionFailureLog::MissingValues::Silent);
  log.Add(session.engine(), 0, Fault::Missing);
  for (size_t i = 1; i < 9; ++i) log.Add(session.engine(), i, Fault::LogDomain);
  // The silent missing value is counted but not printed. Indices 1 to 5 give a line each, numbered
  // from one as 2 to 6, and the closing message is the sixth line; the last three failures add
  // nothing.
  EXPECT_EQ(log.failures(), 9);
  EXPECT_EQ(std::ranges::count(session.output(), '\n'), 6);
  EXPECT_THAT(session.output(), HasSubstr("Obs.=     6 Cannot compute function: Logminus\n"
                                          "Error    590: Additional errors are occurring...."));
}

}  // namespace
}  // namespace rorode
