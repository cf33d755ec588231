#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "format/format.h"
#include "numerics/probability/bivariate_normal.h"
#include "support/session.h"

extern "C" int omp_get_max_threads();
extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

double Phi(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }
double phi(double x) { return std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi); }

class EffectsAnalysis : public testing::Test {
 protected:
  EffectsAnalysis() {
    session.Run(
        "CALC;Ran(3)$\nSAMPLE;1-500$\nCREATE;x=Rnn(0,1);z=Rnn(1,1);d=Rnu(0,1)>.5"
        ";y=(.2+.8*x-.5*z+.6*d+Rnn(0,1))>0;w=1+x+2*z+Rnn(0,1)$");
    x = session.Variable("X");
    z = session.Variable("Z");
    d = session.Variable("D");
  }

  // The row of the table: the estimate and its standard error.
  std::pair<double, double> Row(std::string_view label) {
    const std::string& out = session.output();
    const size_t at = out.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    double estimate = 0;
    double se = 0;
    std::sscanf(out.c_str() + at + label.size(), "%lf %lf", &estimate, &se);
    return {estimate, se};
  }

  Session session;
  Vector x, z, d;
};

// A linear model's effect of x is its coefficient, with its standard error; the elasticity is
// averaged over the observations.
TEST_F(EffectsAnalysis, LinearEffectsAreTheCoefficients) {
  session.Run("REGRESS;Lhs=w;Rhs=one,x,z$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  session.Run("PARTIALS;Effects:x$");
  const auto [effect, error] = Row("APE. Function ");
  EXPECT_NEAR(effect, b[1], 1e-5);
  EXPECT_NEAR(error, se[1], 1e-5);
  session.Run("PARTIALS;Effects:[z]$");
  double elasticity = 0;
  for (size_t i = 0; i < z.size(); ++i) {
    elasticity += b[2] * z[i] / (b[0] + b[1] * x[i] + b[2] * z[i]) / z.size();
  }
  EXPECT_NEAR(Row("APE. Function ").first, elasticity, 1e-5);
  EXPECT_THAT(session.output(), HasSubstr("Effect is computed as elasticity     = dlnf(.)/dlnx"));
}

// After a probit: the average derivative of a continuous variable, the first difference of a dummy,
// the effect at the means, and of P(y=0) with ;Prob(y=0); ;Save keeps each observation's effect.
TEST_F(EffectsAnalysis, AveragesTheEffectsOfAProbit) {
  session.Run("PROBIT;Lhs=y;Rhs=one,x,z,d$");
  const Vector b = session.Estimates();
  const auto index = [&](size_t i, double dummy) {
    return b[0] + b[1] * x[i] + b[2] * z[i] + b[3] * dummy;
  };
  double derivative = 0;
  double difference = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    derivative += phi(index(i, d[i])) * b[1] / x.size();
    difference += (Phi(index(i, 1)) - Phi(index(i, 0))) / x.size();
  }
  session.Run("PARTIALS;Effects:x;Save$");
  EXPECT_NEAR(Row("APE. Function ").first, derivative, 1e-5);
  const Vector kept = session.Variable("PARTLFCT");
  EXPECT_NEAR(kept[7], phi(index(7, d[7])) * b[1], 1e-7);
  EXPECT_GT(session.Variable("SE_PARTL")[7], 0);
  session.Run("PARTIALS;Effects:d$");
  EXPECT_THAT(session.output(),
              HasSubstr("Partial effects for binary var D        computed by first"));
  EXPECT_NEAR(Row("APE. Function ").first, difference, 1e-5);
  session.Run("PARTIALS;Effects:x;Prob(y=0)$");
  EXPECT_NEAR(Row("APE. Function ").first, -derivative, 1e-5);
  EXPECT_THAT(session.output(), HasSubstr("Analysis for Probit:Probability(Y=0)"));

  double mx = 0, mz = 0, md = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / x.size();
    mz += z[i] / x.size();
    md += d[i] / x.size();
  }
  session.Run("PARTIALS;Effects:x;Means$");
  EXPECT_NEAR(Row("PE.Func(means)").first, phi(b[0] + b[1] * mx + b[2] * mz + b[3] * md) * b[1],
              1e-5);
  EXPECT_THAT(session.output(), HasSubstr("Results are computed at sample means of all variables"));

  // ;Adjust adds the variance of the sampling of the observations to that of the estimation.
  double squares = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    squares += std::pow(phi(index(i, d[i])) * b[1], 2) / x.size();
  }
  const double sampling = (squares - derivative * derivative) / x.size();
  session.Run("PARTIALS;Effects:x$");
  const double estimation = Row("APE. Function ").second;
  session.Run("PARTIALS;Effects:x;Adjust$");
  EXPECT_THAT(session.output(), HasSubstr("\nDelta method|a     Effect"));
  EXPECT_THAT(session.output(), HasSubstr("Random sampling"));
  EXPECT_NEAR(Row("APE. Function ").second, std::sqrt(estimation * estimation + sampling), 2e-5);
}

// After a bivariate probit ;Prob names a joint, marginal or conditional probability of the two
// outcomes, in either order; a value other than 0 or 1, or one outcome twice, is refused.
TEST_F(EffectsAnalysis, TakesTheEventsOfABivariateProbit) {
  session.Run("CREATE;y2=(.1-.5*x+.4*d+Rnn(0,1))>0$\nBIVARIATE;Lhs=y,y2;Rh1=one,x,z;Rh2=one,x,d$");
  const Vector b = session.Estimates();
  double conditional = 0;
  double marginal = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double z1 = b[0] + b[1] * x[i] + b[2] * z[i];
    const double z2 = b[3] + b[4] * x[i] + b[5] * d[i];
    conditional += BivariateNormalCdf(-z1, z2, -b[6]) / Phi(-z1) / x.size();
    marginal += phi(z2) * b[4] / x.size();
  }
  session.Run("SIMULATE;Prob(y2=1|y=0)$");
  EXPECT_THAT(session.output(), HasSubstr("Analysis for Biv.Probit,Prob(Y2=1|Y=0)"));
  EXPECT_NEAR(Row("Avrg. Function").first, conditional, 1e-5);
  session.Run("PARTIALS;Effects:x;Prob(y2 = 1)$");
  EXPECT_THAT(session.output(), HasSubstr("Analysis for Biv.Probit,Marginal_Prob(Y2=1)"));
  EXPECT_NEAR(Row("APE. Function ").first, marginal, 1e-5);
  session.Run("SIMULATE;Prob(y=0,y2=1)$");
  const double joint = Row("Avrg. Function").first;
  session.Run("SIMULATE;Prob(y2=1,y=0)$");
  EXPECT_EQ(Row("Avrg. Function").first, joint);
  EXPECT_THAT(session.output(), HasSubstr("Analysis for Biv.Probit,Prob(Y=0,Y2=1)"));
  EXPECT_THAT(session.Errors("SIMULATE;Prob(y=2)$"), ElementsAre(451));
  EXPECT_THAT(session.output(), HasSubstr("Partials...;Prob(name = value) value not 0 or 1"));
  EXPECT_THAT(session.Errors("SIMULATE;Prob(y=1,y=0)$"), ElementsAre(451));
  EXPECT_THAT(session.output(), HasSubstr("Partials...;Prob(name...) name not in the model"));
  session.Run("PROBIT;Lhs=y;Rhs=one,x$");
  EXPECT_THAT(session.Errors("SIMULATE;Prob(y=1|y2=1)$"), ElementsAre(451));
  EXPECT_THAT(session.output(), HasSubstr("Bivariate Prob(...) not permitted for this model"));
}

// ;Outcome=* gives a row for each outcome of an ordered model, as ;Outcome=j gives that outcome's.
TEST_F(EffectsAnalysis, TakesEveryOutcomeOfAnOrderedModel) {
  session.Run("CREATE;grade=(w>0)+(w>1.5)+(w>3)$\nORDERED;Lhs=grade;Rhs=one,x$");
  session.Run("PARTIALS;Effects:x;Outcome=*;Summary$");
  EXPECT_THAT(session.output(), HasSubstr("Analysis for Ordered Probit           Prob[Y =All]"));
  EXPECT_THAT(session.output(), HasSubstr("\ny= 3  X     "));
  double sum = 0;
  for (const int j : {0, 1, 2, 3}) {
    const std::string label = "APE Prob(y= " + std::to_string(j) + ")";
    const std::pair<double, double> every = Row(label);
    session.Run("PARTIALS;Effects:x;Outcome=" + std::to_string(j) + "$");
    EXPECT_EQ(Row("APE. Function "), every) << j;
    sum += every.first;
    session.Run("PARTIALS;Effects:x;Outcome=*$");
  }
  EXPECT_NEAR(sum, 0, 4e-5);
  // The observations missing a value are named once for the command, not for each outcome.
  session.Run("SKIP$\nCREATE;xm=x$\nCREATE;If(_Obs<8)xm=-999$\nORDERED;Lhs=grade;Rhs=one,xm$");
  EXPECT_EQ(session.Errors("PARTIALS;Effects:xm;Outcome=*$").size(), 6);
  session.Run("NOSKIP$\nORDERED;Lhs=grade;Rhs=one,x$");
  session.Run("SIMULATE;Outcome=*;Means$");
  sum = 0;
  for (const int j : {0, 1, 2, 3}) sum += Row("Pr(y= " + std::to_string(j) + "|means)").first;
  EXPECT_NEAR(sum, 1, 4e-5);
}

// At the means a function that cannot be computed there has a row that says so, and the command
// goes on.
TEST_F(EffectsAnalysis, SaysWhereTheFunctionCannotBeComputed) {
  session.Run("REGRESS;Lhs=w;Rhs=one,x,z$");
  session.Run(
      "PARTIALS;Function=Log(b1-10)+x;Labels=b1,b2,b3;Effects:x / x,z / z & d=0(1)1;Means$");
  EXPECT_THAT(session.output(), HasSubstr("\nPE.Func(means)  Unable to compute function.\n"));
  EXPECT_THAT(session.output(), HasSubstr("\nZ        to X         Unable to compute function\n"));
  EXPECT_THAT(session.output(), HasSubstr("\nD       =  1.0  Unable to compute function.\n"));
  session.Run("PARTIALS;Function=Log(b1+10)+x;Labels=b1,b2,b3;Effects:x;Means$");
  EXPECT_NEAR(Row("PE.Func(means)").first, 1, 1e-6);
}

// The difference in differences of a linear model is that of its coefficients of the three dummies:
// (b_pt - b_pc) - b_prt, with its standard error; its box names the dummies' roles.
TEST_F(EffectsAnalysis, SimulatesADifferenceInDifferences) {
  session.Run("CREATE;post=Rnu(0,1)>.5;pt=d*post;pc=(1-d)*post;prt=d*(1-post)$");
  session.Run("REGRESS;Lhs=w;Rhs=one,x,pt,pc,prt$");
  const Vector b = session.Estimates();
  const Matrix v = session.NamedMatrix("VARB");
  session.Run("SIMULATE;DiD=pt,pc,prt$");
  EXPECT_THAT(session.output(), HasSubstr("\nPC       = post effect controls  dummy\n"));
  EXPECT_THAT(session.output(), HasSubstr("\nPRT      = pre  effect treatment dummy\n"));
  const std::pair<double, double> row = Row("Avrg. Function");
  EXPECT_NEAR(row.first, b[2] - b[3] - b[4], 1e-5);
  const double variance = v(2, 2) + v(3, 3) + v(4, 4) - 2 * v(2, 3) - 2 * v(2, 4) + 2 * v(3, 4);
  EXPECT_NEAR(row.second, std::sqrt(variance), 1e-5);
  EXPECT_THAT(session.Errors("SIMULATE;DiD=pt,pc$"), ElementsAre(451));
}

// #g after a model of #g: each category against the base, with every observation set to it; its
// box gives the shares. The transition matrix of the same dummies has the same switches from the
// base, and the opposite ones back; its refusals are checked in their order.
TEST_F(EffectsAnalysis, TakesTheEffectsOfCategories) {
  session.Run("CREATE;g=1+(z>.5)+(z>1.5);g1=g=1;g2=g=2;g3=g=3$\nNAMELIST;gs=g1,g2,g3$");
  session.Run("PROBIT;Lhs=y;Rhs=one,x,#g$");
  const Vector b = session.Estimates();
  const auto mean_probability = [&](double in2, double in3) {
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) sum += Phi(b[0] + b[1] * x[i] + b[2] * in2 + b[3] * in3);
    return sum / x.size();
  };
  size_t base = 0;
  for (const double value : z) base += value <= .5;
  session.Run("PARTIALS;Effects:#g;Summary$");
  EXPECT_THAT(session.output(), HasSubstr(format::Text("(A10,I4,I8,F10.5,1X,2X,A3)", "Base value",
                                                       1, base, base / 500.0, "G=1") +
                                          "\n"));
  EXPECT_THAT(session.output(), HasSubstr("\nG       = G=3      ---"));
  const size_t third = session.output().find("G       = G=3");
  const std::string after = session.output().substr(third);
  double effect = 0;
  std::sscanf(after.c_str() + after.find("APE. Function ") + 14, "%lf", &effect);
  EXPECT_NEAR(effect, mean_probability(0, 1) - mean_probability(0, 0), 1e-5);
  EXPECT_THAT(session.output(), HasSubstr("vs. base, G        =  1"));
  session.Run("SIMULATE;Scenario:#g$");
  EXPECT_THAT(session.output(), HasSubstr("Base case has all category variables set to zero"));
  EXPECT_NEAR(Row("Avrg. Function").first, mean_probability(0, 0), 1e-5);

  // An interaction of the category takes the value of its variable in the row, and follows it as
  // the variable moves.
  session.Run("PROBIT;Lhs=y;Rhs=one,x,#g,#g*x$");
  const Vector c = session.Estimates();
  const Vector g = session.Variable("G");
  double derivative = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double slope = c[1] + (g[i] == 2) * c[4] + (g[i] == 3) * c[5];
    derivative += phi(c[0] + slope * x[i] + (g[i] == 2) * c[2] + (g[i] == 3) * c[3]) * slope;
  }
  session.Run("PARTIALS;Effects:x$");
  EXPECT_NEAR(Row("APE. Function ").first, derivative / x.size(), 1e-5);
  session.Run("SIMULATE;Scenario:#g & x=0(2)2$");
  const std::string simulated = session.output();
  const size_t last = simulated.rfind("X       =  2.00");
  EXPECT_NE(last, std::string::npos);
  double at_two = 0;
  std::sscanf(simulated.c_str() + last + 15, "%lf", &at_two);
  EXPECT_NEAR(at_two, Phi(c[0] + 2 * c[1] + c[3] + 2 * c[5]), 1e-5);

  session.Run("PROBIT;Lhs=y;Rhs=one,x,g2,g3$\nPARTIALS;Effects:gs;Transitions$");
  EXPECT_THAT(session.output(), HasSubstr("Partial Effects Transition Matrix for GS"));
  const double one_to_three = mean_probability(0, 1) - mean_probability(0, 0);
  const double two_to_three = mean_probability(0, 1) - mean_probability(1, 0);
  EXPECT_THAT(
      session.output(),
      HasSubstr(format::Text("('G1      |',4(1X,F6.3))", 0.0,
                             mean_probability(1, 0) - mean_probability(0, 0), one_to_three, 0.0)
                    .substr(0, 30)));
  EXPECT_THAT(session.output(), HasSubstr(format::Text("('G3      |',3(1X,F6.3))", -one_to_three,
                                                       -two_to_three, 0.0)));
  EXPECT_THAT(session.Errors("PARTIALS;Effects:x;Transitions$"), ElementsAre(785));
  EXPECT_THAT(session.output(), HasSubstr("Transition Matrix requires Effects:Namelist"));
  EXPECT_THAT(session.Errors("PARTIALS;Effects:gs & x=0(1)1;Transitions$"), ElementsAre(785));
  EXPECT_THAT(session.output(), HasSubstr("@, | and & not available with TransMtrx."));
  EXPECT_THAT(session.Errors("SIMULATE;Scenario:gs;Transitions;List;Quantiles$"), ElementsAre(785));
  EXPECT_THAT(session.output(), HasSubstr(";Quantiles not available with TransMtrx."));
  EXPECT_THAT(session.Errors("PARTIALS;Effects:gs;Transitions;Save$"), ElementsAre(785));
  EXPECT_THAT(session.output(), HasSubstr("PE/transition matrix cannot save results."));
  EXPECT_THAT(session.Errors("PARTIALS;Effects:#g$"), ElementsAre(785));
  EXPECT_THAT(session.output(), HasSubstr("Setup for #cat.var. is incorrect."));
}

// After a recursive bivariate probit the effect of the treatment on the outcome's probability is
// the average treatment effect; given the treatment, over the treated, the effect on the treated.
TEST_F(EffectsAnalysis, TakesTreatmentEffectsOfARecursiveBivariateProbit) {
  session.Run("CREATE;t=(.2+.6*z+.3*x+Rnn(0,1))>0;yt=(-.3+.5*x+.7*t+Rnn(0,1))>0$");
  session.Run("BIVARIATE;Lhs=t,yt;Rh1=one,z,x;Rh2=one,x,t$");
  const Vector b = session.Estimates();
  const Vector t = session.Variable("T");
  double average = 0;
  double treated = 0;
  double count = 0;
  double joint = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double z1 = b[0] + b[1] * z[i] + b[2] * x[i];
    const double z2 = b[3] + b[4] * x[i];
    average += (Phi(z2 + b[5]) - Phi(z2)) / x.size();
    joint += BivariateNormalCdf(z1, z2 + b[5], b[6]) / x.size();
    if (t[i] != 1) continue;
    treated +=
        (BivariateNormalCdf(z1, z2 + b[5], b[6]) - BivariateNormalCdf(z1, z2, b[6])) / Phi(z1);
    ++count;
  }
  // P(t=1,yt=1) with the treatment 1 in the outcome's index, whatever it is observed to be.
  session.Run("SIMULATE$");
  EXPECT_THAT(session.output(), HasSubstr("Analysis for RcsrvBvPrb,Prob(T=1,YT=1)"));
  EXPECT_NEAR(Row("Avrg. Function").first, joint, 1e-5);
  session.Run("PARTIALS;Effects:t;ATE$");
  EXPECT_THAT(session.output(), HasSubstr("Analysis for RcrsvBvProb:ATE  of T        on YT\n"
                                          "Analysis of Average Treatment Effects (ATE)\n"));
  EXPECT_NEAR(Row("APE. Function ").first, average, 1e-5);
  session.Run("PARTIALS;Effects:t;ATET$");
  EXPECT_THAT(session.output(),
              HasSubstr("Analysis of Average Treatment Effects on the Treated (ATET)"));
  EXPECT_NEAR(Row("APE. Function ").first, treated / count, 1e-5);
  // A probit with the same treatment predicts the effects themselves.
  session.Run("PROBIT;Lhs=yt;Rhs=one,x;Rh2=one,z,x;Treatment=t$\nSIMULATE;ATE$");
  EXPECT_NEAR(Row("Avrg. Function").first, average, 2e-5);
  session.Run("SIMULATE;ATET$");
  EXPECT_NEAR(Row("Avrg. Function").first, treated / count, 2e-5);
  session.Run("PROBIT;Lhs=y;Rhs=one,x$");
  EXPECT_THAT(session.Errors("PARTIALS;Effects:x;ATE$"), ElementsAre(451));
}

// SIMULATE: the average probability as z takes the values of its range, and the change that a
// scenario makes; the simulated standard errors are near those of the delta method.
TEST_F(EffectsAnalysis, SimulatesScenarios) {
  session.Run("PROBIT;Lhs=y;Rhs=one,x,z,d$");
  const Vector b = session.Estimates();
  const auto mean_probability = [&](double zset, double xscale) {
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      sum += Phi(b[0] + b[1] * x[i] * xscale + b[2] * zset + b[3] * d[i]) / x.size();
    }
    return sum;
  };
  session.Run("SIMULATE;Scenario: & z=0(1)2$");
  EXPECT_NEAR(Row("Z       =  1.00").first, mean_probability(1, 1), 1e-5);
  const double delta_error = Row("Z       =  2.00").second;
  session.Run("SIMULATE;Scenario: & z=0(1)2;K&R;Pts=400$");
  EXPECT_THAT(session.output(), HasSubstr("(K&R  400 pts)"));
  EXPECT_NEAR(Row("Z       =  2.00").second, delta_error, 0.2 * delta_error);
  session.Run("SIMULATE;Scenario: & z=1(1)2;Fix:x*=2$");
  EXPECT_THAT(session.output(),
              HasSubstr("Value reported is change in function after the scenario"));
  EXPECT_NEAR(Row("Z       =  1.00").first, mean_probability(1, 2) - mean_probability(1, 1), 1e-5);
  session.Run("SIMULATE;Keep=prob$");
  EXPECT_NEAR(session.Variable("PROB")[3], Phi(b[0] + b[1] * x[3] + b[2] * z[3] + b[3] * d[3]),
              1e-9);
}

// A dummy that is missing at an observation is still a dummy: its effect is the first difference
// over the others, starred in the summary.
TEST_F(EffectsAnalysis, ADummyWithAMissingValueIsBinary) {
  session.Run("SKIP$\nCREATE;dm=d$\nCREATE;If(_Obs=4)dm=-999$\nPROBIT;Lhs=y;Rhs=one,x,z,dm$");
  const Vector b = session.Estimates();
  double difference = 0;
  size_t count = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (i == 3) continue;
    const double index = b[0] + b[1] * x[i] + b[2] * z[i];
    difference += Phi(index + b[3]) - Phi(index);
    ++count;
  }
  EXPECT_THAT(session.Errors("PARTIALS;Effects:dm;Summary$"), ElementsAre(590));
  EXPECT_THAT(session.output(),
              HasSubstr("Partial effects for binary var DM       computed by first"));
  EXPECT_NEAR(Row("APE. Function ").first, difference / count, 1e-5);
  EXPECT_THAT(session.output(), HasSubstr("Obs=     4 Cannot compute PE - missing value found."));
  EXPECT_THAT(session.output(), HasSubstr("\n     *DM        "));
}

// A count's prediction takes each observation's own exposure: the mean count and the effect of x,
// whose slope is b1 times it.
TEST_F(EffectsAnalysis, CountsTakeTheExposureOfEachObservation) {
  session.Run(
      "CREATE;e=1+3*Rnu(0,1);yc=Rnp(e*exp(.2+.5*x))$\nPOISSON;Lhs=yc;Rhs=one,x;Exposure=e$");
  const Vector b = session.Estimates();
  const Vector e = session.Variable("E");
  double mean = 0;
  for (size_t i = 0; i < x.size(); ++i) mean += e[i] * std::exp(b[0] + b[1] * x[i]) / x.size();
  session.Run("SIMULATE$");
  EXPECT_NEAR(Row("Avrg. Function").first, mean, 1e-5);
  session.Run("PARTIALS;Effects:x$");
  EXPECT_NEAR(Row("APE. Function ").first, mean * b[1], 1e-5);
  // At the means the exposure is at its mean too, as x is, and not that of an observation.
  double x_mean = 0;
  double e_mean = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    x_mean += x[i] / x.size();
    e_mean += e[i] / x.size();
  }
  session.Run("PARTIALS;Effects:x;Means$");
  EXPECT_NEAR(Row("PE.Func(means)").first, e_mean * std::exp(b[0] + b[1] * x_mean) * b[1], 1e-5);
}

// After a Poisson model with a treatment, ;ATE takes the mean with the treatment assigned at random
// and ;ATET the mean given the treatment: the effects of the treatment on them are the average
// treatment effect and, over the treated, the effect on the treated.
TEST_F(EffectsAnalysis, TakesTreatmentEffectsOfACountModel) {
  session.Run("CREATE;t=(.2+.6*z+.3*x+Rnn(0,1))>0;yc=Rnp(exp(.3+.4*x+.5*t+.3*Rnn(0,1)))$");
  session.Run("POISSON;Lhs=yc;Rhs=one,x,t;Treatment=t;Rh2=one,z,x$");
  const Vector b = session.Estimates();
  const double s = session.Scalar("S");
  const double rho = session.Scalar("RHO");
  const Vector t = session.Variable("T");
  double average = 0;
  double treated = 0;
  double count = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double change =
        (std::exp(b[0] + b[1] * x[i] + b[2]) - std::exp(b[0] + b[1] * x[i])) * std::exp(s * s / 2);
    average += change / x.size();
    if (t[i] != 1) continue;
    const double split = b[3] + b[4] * z[i] + b[5] * x[i];
    treated += change * Phi(split + rho * s) / Phi(split);
    ++count;
  }
  session.Run("PARTIALS;Effects:t;ATE$");
  EXPECT_THAT(session.output(), HasSubstr("Analysis of Average Treatment Effects (ATE)"));
  EXPECT_NEAR(Row("APE. Function ").first, average, 2e-5);
  session.Run("PARTIALS;Effects:t;ATET$");
  EXPECT_NEAR(Row("APE. Function ").first, treated / count, 2e-5);
}

// After the two steps of a selection model, x'b + c lambda(v'g): the variables of the held probit
// have their effects through lambda, whether y is seen where the probit's outcome is 1 or 0.
TEST_F(EffectsAnalysis, TwoStepSelectionTakesTheEffectsThroughLambda) {
  session.Run("CREATE;y0=1-y$");
  for (const bool on_zero : {false, true}) {
    SCOPED_TRACE(on_zero);
    session.Run(on_zero ? "PROBIT;Lhs=y0;Rhs=one,x,z;Hold$" : "PROBIT;Lhs=y;Rhs=one,x,z;Hold$");
    Vector g = session.Estimates();
    for (double& gk : g) gk *= on_zero ? -1 : 1;
    session.Run(on_zero ? "SELECT;Lhs=w;Rhs=one,x;Limit=0$" : "SELECT;Lhs=w;Rhs=one,x$");
    const Vector b = session.Estimates();
    const double c = (on_zero ? -1.0 : 1.0) * b[2];
    double of_x = 0;
    double of_z = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double v = g[0] + g[1] * x[i] + g[2] * z[i];
      const double lambda = phi(v) / Phi(v);
      const double slope = -c * lambda * (lambda + v);
      of_x += (b[1] + slope * g[1]) / x.size();
      of_z += slope * g[2] / x.size();
    }
    session.Run("PARTIALS;Effects:x$");
    EXPECT_NEAR(Row("APE. Function ").first, of_x, 2e-5);
    session.Run("PARTIALS;Effects:z$");
    EXPECT_NEAR(Row("APE. Function ").first, of_z, 2e-5);
    EXPECT_GT(std::abs(of_z), 0.05);
  }
}

// The same of the heteroscedastic form, x'b + rho sigma exp(h'd) lambda(v'g), at the g of the
// homoscedastic maximum likelihood that comes first.
TEST_F(EffectsAnalysis, HeteroscedasticSelectionTakesTheEffectsThroughLambda) {
  session.Run("PROBIT;Lhs=y;Rhs=one,x,z;Hold$\nSELECT;Lhs=w;Rhs=one,x;MLE$");
  const Vector g = session.Estimates();
  session.Run("SELECT;Lhs=w;Rhs=one,x;MLE;Het;Hfn=d$");
  const Vector b = session.Estimates();  // b, d, sigma, rho
  double of_x = 0;
  double of_z = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = g[0] + g[1] * x[i] + g[2] * z[i];
    const double lambda = phi(v) / Phi(v);
    const double slope = -b[4] * b[3] * std::exp(b[2] * d[i]) * lambda * (lambda + v);
    of_x += (b[1] + slope * g[1]) / x.size();
    of_z += slope * g[2] / x.size();
  }
  session.Run("PARTIALS;Effects:x$");
  EXPECT_NEAR(Row("APE. Function ").first, of_x, 2e-5);
  session.Run("PARTIALS;Effects:z$");
  EXPECT_NEAR(Row("APE. Function ").first, of_z, 2e-5);
  EXPECT_GT(std::abs(of_z), 0.05);
}

// Two dummies make a switch from the second to the first, as its labels say: from G3 to G2.
TEST_F(EffectsAnalysis, SwitchesFromTheSecondVariableToTheFirst) {
  session.Run("CREATE;g2=z>1;g3=z<=1$\nPROBIT;Lhs=y;Rhs=one,x,g2$");
  const Vector b = session.Estimates();
  double change = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    change += (Phi(b[0] + b[1] * x[i] + b[2]) - Phi(b[0] + b[1] * x[i])) / x.size();
  }
  session.Run("PARTIALS;Effects:g2,g3$");
  EXPECT_THAT(session.output(), HasSubstr("switch between G3       and G2       = (1,0) to (0,1)"));
  EXPECT_NEAR(Row("G3       G2      ").first, change, 1e-5);
}

// An observation whose category is missing was left out of the model, and is left out of the
// effects of the category and of the simulation in each category, though these set its dummies.
TEST_F(EffectsAnalysis, AMissingCategoryIsLeftOut) {
  session.Run("SKIP$\nCREATE;g=1+(z>1)$\nCREATE;If(_Obs=4)g=-999$\nPROBIT;Lhs=y;Rhs=one,x,#g$");
  const Vector b = session.Estimates();
  double base = 0;
  double second = 0;
  size_t count = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (i == 3) continue;
    base += Phi(b[0] + b[1] * x[i]);
    second += Phi(b[0] + b[1] * x[i] + b[2]);
    ++count;
  }
  EXPECT_THAT(session.Errors("PARTIALS;Effects:#g$"), ElementsAre(590));
  EXPECT_THAT(session.output(), HasSubstr("Obs=     4 Cannot compute PE - missing value found."));
  EXPECT_NEAR(Row("APE. Function ").first, (second - base) / count, 6e-6);
  EXPECT_THAT(session.Errors("SIMULATE;Scenario:#g$"), ElementsAre());
  EXPECT_NEAR(Row("Avrg. Function").first, base / count, 6e-6);
}

// At the means a lagged regressor takes its mean, as the variable that holds the lag does; the
// fixed settings head the table.
TEST_F(EffectsAnalysis, LagsTakeTheirMeansAtTheMeans) {
  session.Run("CREATE;zl=z[-1]$\nSAMPLE;2-500$\nPROBIT;Lhs=y;Rhs=one,x,zl$");
  session.Run("PARTIALS;Effects:x;Means;Fix:d=1,zl=.5$");
  const std::pair<double, double> held = Row("PE.Func(means)");
  EXPECT_THAT(session.output(), HasSubstr("\nD       =1.0000   ZL      =0.5000"));
  session.Run("PARTIALS;Effects:x;Means$");
  const std::pair<double, double> variable = Row("PE.Func(means)");
  session.Run("PROBIT;Lhs=y;Rhs=one,x,z[-1]$\nPARTIALS;Effects:x;Means$");
  EXPECT_EQ(Row("PE.Func(means)"), variable);
  EXPECT_NE(held, variable);
  // A function that can be computed nowhere leaves EXITCODE saying so.
  EXPECT_THAT(session.Errors("PARTIALS;Function=Log(p-10);Labels=p,q,r;Effects:x$"),
              ElementsAre(785));
  EXPECT_EQ(session.Scalar("EXITCODE"), 5);
}

// The effects do not depend on the scale of the data: of x times 1e8 they are those of x over
// 1e8, of z times 1e-8 those of z times 1e8, with their standard errors, and z times 1e-8 is no
// dummy though all its values lie near 0.
TEST_F(EffectsAnalysis, AreTheSameOnAnyScale) {
  session.Run("CREATE;xs=x*1e8;zs=z*1e-8$");
  const auto kept = [&](std::string_view model, std::string_view variable) {
    session.Run(std::string(model));
    session.Run("PARTIALS;Save;Effects:" + std::string(variable) + "$");
    return std::pair{session.Variable("PARTLFCT"), session.Variable("SE_PARTL")};
  };
  const auto [x_effects, x_errors] = kept("PROBIT;Lhs=y;Rhs=one,x,z,d$", "x");
  const auto [z_effects, z_errors] = kept("PROBIT;Lhs=y;Rhs=one,x,z,d$", "z");
  const auto [xs_effects, xs_errors] = kept("PROBIT;Lhs=y;Rhs=one,xs,zs,d$", "xs");
  EXPECT_THAT(session.output(), HasSubstr("Partial effects for continuous XS"));
  const auto [zs_effects, zs_errors] = kept("PROBIT;Lhs=y;Rhs=one,xs,zs,d$", "zs");
  EXPECT_THAT(session.output(), HasSubstr("Partial effects for continuous ZS"));
  for (const size_t i : {0, 7, 99}) {
    EXPECT_NEAR(xs_effects[i] * 1e8 / x_effects[i], 1, 1e-4) << i;
    EXPECT_NEAR(xs_errors[i] * 1e8 / x_errors[i], 1, 1e-3) << i;
    EXPECT_NEAR(zs_effects[i] * 1e-8 / z_effects[i], 1, 1e-4) << i;
    EXPECT_NEAR(zs_errors[i] * 1e-8 / z_errors[i], 1, 1e-3) << i;
  }
}

// The observations are shared out among the threads: the figures, the effects kept and the
// observations named are the same on any number of them.
TEST(EffectsOnThreads, AreTheSameOnAnyNumberOfThreads) {
  const int threads = omp_get_max_threads();
  std::vector<std::string> outputs;
  std::vector<Vector> kept;
  for (const int count : {1, 4, 3}) {
    omp_set_num_threads(count);
    Session session;
    session.Run(
        "CALC;Ran(5)$\nSAMPLE;1-6000$\nCREATE;x=Rnn(0,1);z=Rnn(1,1);d=Rnu(0,1)>.5"
        ";y=(.2+.8*x-.5*z+.6*d+Rnn(0,1))>0$\nPROBIT;Lhs=y;Rhs=one,x,z,d$\n"
        "CREATE;If(_Obs>5990)x=-999$");
    std::string output;
    for (const char* command : {"PARTIALS;Effects:x / [z] / d & z=0(1)1;Save$",
                                "PARTIALS;Effects:x;K&R;Pts=20$", "SIMULATE;Fix:z*=1.1$"}) {
      session.Errors(command);
      output += session.output();
    }
    outputs.push_back(output);
    kept.push_back(session.Variable("SE_PARTL"));
  }
  omp_set_num_threads(threads);
  EXPECT_THAT(outputs[0], HasSubstr("Obs=  5991 Cannot compute PE - missing value found."));
  EXPECT_THAT(outputs[0], HasSubstr("Additional missing values are occurring ..."));
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
  EXPECT_TRUE(kept[1] == kept[0]);
  EXPECT_TRUE(kept[2] == kept[0]);
}

TEST_F(EffectsAnalysis, RefusesBadSpecifications) {
  // Without a model that predicts, the box says so.
  session.Run("PARTIALS;Effects:x$");
  EXPECT_THAT(session.output(),
              HasSubstr("Previous model did not store model setup for PARTIALS."));
  session.Run("PROBIT;Lhs=y;Rhs=one,x,z,d$");
  const std::pair<std::string, std::string> cases[] = {
      {"PARTIALS;Effects:one$", ";Effects: ONE ... is not a valid spec."},
      {"PARTIALS;Effects:nothere$", "Cannot locate X variable for effects"},
      {"SIMULATE;Scenario: nothere$", "Cannot locate X variable for effects"},
      {"SIMULATE;Scenario: z=5$", "Cannot locate X variable for effects"},
      {"SIMULATE;Scenario: one & z=0(1)2$", ";Effects: ONE ... is not a valid spec."},
      {"PARTIALS;Effects:x & z=1(0)3$", "Nonpositive increment D in L(D)U"},
      {"PARTIALS;Effects:x & z=3(1)1$", "& variable Z = L(D)U. Bad list found."},
      // A step that cannot move the value, or too many of them, where it ran out of memory.
      {"SIMULATE;Scenario: & z=-1.D300(1)1$", "& variable Z = L(D)U. Bad list found."},
      {"PARTIALS;Effects:x & z=0(1.D-3)11$", "& variable Z = L(D)U. Bad list found."},
      {"PARTIALS;Effects:x | q=1$", "| variable W ... cannot find the var."},
      {"PARTIALS;Effects:x @ d=1,2,3,4,5,6,7,8,9,10,11$", "in @D=values, unreadable or > 10"},
      {"PARTIALS;Effects:x @ d=0.5$", "in @D=values or @D, not a set of integers"},
      {"PARTIALS;Effects:x;Fix:z*=2$", "Dscrt chg scenarios are only for SIMULATE"},
      {"PARTIALS;Effects:x;Fix:q=1$", ";Fix:variable =...Cannot identify variable"},
      {"PARTIALS;Effects:x;Means;Save$", "SAVE cannot be used with ;Means."},
      {"PARTIALS;Effects:x;Plot$", ";PLOT requires & Z = L(D)U in spec."},
      {"PARTIALS;Effects:x;Prob(y=2)$", "value not 0 or 1"},
  };
  for (const auto& [command, text] : cases) {
    EXPECT_THAT(session.Errors(command), testing::Not(testing::IsEmpty())) << command;
    EXPECT_THAT(session.output(), HasSubstr(text)) << command;
  }
}

}  // namespace
}  // namespace rorode
