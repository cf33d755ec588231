// MIMIC recovers the parameters of data simulated from its own model, and refuses specifications
// and data that it cannot fit.
#include <gmock/gmock.h>

#include <cmath>

#include "support/session.h"

namespace rorode {
namespace {

using testing::Contains;
using testing::HasSubstr;

class Mimic : public testing::Test, public Session {
 protected:
  using Session::Run;

  // eta = 0.5 x1 - 0.8 x2 + 0.7 u, and one indicator of each type.
  Mimic() {
    Run("SAMPLE;1-3000$\nCALC;Ran(12345)$\n"
        "CREATE;x1=Rnn(0,1);x2=Rnn(0,1);eta=0.5*x1-0.8*x2+0.7*Rnn(0,1)$\n"
        "CREATE;linear=(1+1.5*eta+Rnn(0,1))/2$\n"
        "CREATE;sp=0.3+0.8*eta+Rnn(0,1);probit=0;If(sp>0)probit=1$\n"
        "CREATE;v=Rnu(0,1);sl=-0.4+1.2*eta+Log(v/(1-v));logit=0;If(sl>0)logit=1$\n"
        "CREATE;count=Rnp(Exp(0.2+eta))$\n"
        "CREATE;st=(0.5+eta+Rnn(0,1))/1.5;tobit=0;If(st>0)tobit=st$\n");
  }

  // The constants, loadings and log precisions of the indicators; the causes; the spread.
  void ExpectRecovered(const Vector& truth, double tolerance) {
    const Vector b = Estimates();
    const Vector errors = StandardErrors();
    ASSERT_EQ(b.size(), truth.size());
    for (size_t k = 0; k < b.size(); ++k) {
      if (std::isnan(truth[k])) continue;  // a parameter that the indicator's model has not
      EXPECT_NEAR(b[k], truth[k], std::max(tolerance * errors[k], 1e-12)) << k;
    }
  }
};

TEST_F(Mimic, RecoversTheParametersOfEachTypeOfIndicator) {
  const double none = std::nan("");
  const std::string out =
      Run("MIMIC;Lhs=linear,probit,count;Rhs=one,x1,x2;Model=R,P,C;Pts=100;Halton$");
  EXPECT_THAT(out, HasSubstr("Multiple Indicators and Multiple Causes of a Latent Variable"));
  EXPECT_THAT(out, HasSubstr("There are  3 indicator equations"));
  ExpectRecovered({1, 1.5, std::log(2.0), 0.3, 0.8, none, 0.2, 1, none, 0.5, -0.8, 0.7}, 4);
  // The last loading and the parameters that discrete models lack are held.
  EXPECT_EQ(StandardErrors()[7], 0);
  EXPECT_EQ(StandardErrors()[5], 0);
  EXPECT_NEAR(Scalar("SIGMAU"), Estimates().back(), 1e-12);

  // The last indicator sets the scale: here the latent variable is 1.5 eta.
  Run("MIMIC;Lhs=logit,tobit,linear;Rhs=one,x1,x2;Model=L,T,R;Pts=100;Halton$");
  ExpectRecovered(
      {-0.4, 0.8, none, 0.5, 1 / 1.5, std::log(1.5), 1, 1, std::log(2.0), 0.75, -1.2, 1.05}, 4);
}

// ;Start and ;Rst take the parameters in the order of the table, and the last loading and the
// precision that a discrete indicator lacks stay held whatever ;Rst says of them.
TEST_F(Mimic, StartAndRestrictionsFollowTheTable) {
  const std::string mimic =
      "MIMIC;Lhs=linear,probit,count;Rhs=one,x1,x2;Model=R,P,C;Pts=100;Halton";
  Run(mimic + "$");
  const double logl = Scalar("LOGL");
  const Vector b = Estimates();
  std::string start;
  for (const double value : b) start += (start.empty() ? "" : ",") + std::to_string(value);
  Run(mimic + ";Start=" + start + ";Maxit=0$");
  EXPECT_NEAR(Scalar("LOGL"), logl, 1e-3);

  Run(mimic + ";Rst=a1,l1,t1,a2,l2,t2,a3,l3,t3,g1,g2,spread$");
  EXPECT_NEAR(Scalar("LOGL"), logl, 1e-6);
  EXPECT_EQ(StandardErrors()[7], 0);
  EXPECT_EQ(Estimates()[7], 1);
  EXPECT_EQ(StandardErrors()[5], 0);
}

TEST_F(Mimic, InAPanelTheGroupSharesTheLatentTerm) {
  const double none = std::nan("");
  Run("CREATE;i=Trn(5,0);u=Rnn(0,1);If(i=i[-1] & _Obsno>1)u=u[-1]$\n"
      "CREATE;eta=0.5*x1-0.8*x2+0.7*u;linear=(1+1.5*eta+Rnn(0,1))/2$\n"
      "CREATE;count=Rnp(Exp(0.2+eta))$");
  const std::string mimic = "MIMIC;Lhs=linear,count;Rhs=one,x1,x2;Model=R,C;Pts=100;Halton";
  Run(mimic + "$");
  const double apart = Scalar("LOGL");
  Run(mimic + ";Pds=5$");
  EXPECT_GT(Scalar("LOGL"), apart + 100);
  ExpectRecovered({1, 1.5, std::log(2.0), 0.2, 1, none, 0.5, -0.8, 0.7}, 4);
}

TEST_F(Mimic, Errors) {
  Run("CREATE;half=count/2;rare=0;If(_Obsno=1)rare=1;negative=-1-x1*x1$");
  const std::string mimic = "MIMIC;Rhs=one,x1;";
  const std::pair<std::string, std::string> cases[] = {
      {"Lhs=linear,probit,count;Model=R,P", "Number of models in ;Model=... must match"},
      {"Lhs=linear,probit;Model=RP", "Expected comma after specification"},
      {"Lhs=linear,probit;Model=R,X", "Model type must be one of L, P, C, R or T"},
      {"Lhs=linear", "MIMIC Model requires ;MODEL=list of specs."},
      {"Lhs=linear,half;Model=R,C", "Noninteger values found for discrete variable HALF"},
      {"Lhs=linear,count;Model=R,P", "Value for binary COUNT    must be zero or one."},
      {"Lhs=linear,negative;Model=R,T", "Variable NEGATIVE Obs=     1 < 0, invalid for model."},
      {"Lhs=linear,rare;Model=R,L", "Not enough variation in binary  variable RARE"},
  };
  for (const auto& [specification, text] : cases) {
    EXPECT_THAT(Errors(mimic + specification + "$"), Contains(591)) << specification;
    EXPECT_THAT(output(), HasSubstr(text)) << specification;
  }
  Run("MIMIC;Lhs=negative,probit;Rhs=one,x1;Model=R,P;Maxit=0$");  // a linear one may be negative

  Run("SAMPLE;1-10$");
  EXPECT_THAT(Errors("MIMIC;Lhs=linear,probit;Rhs=one;Model=R,R$"), Contains(591));
  EXPECT_THAT(output(), HasSubstr("Sample is too small to fit a MIMIC model"));
}

}  // namespace
}  // namespace rorode
