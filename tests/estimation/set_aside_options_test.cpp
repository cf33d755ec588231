#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace rorode {
namespace {

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(SetAsideOptions, AreNamedInAWarningAndOnlyThey) {
  Session session;
  session.Run(
      "SAMPLE;1-200$\nCREATE;x=Rnn(0,1);z=Rnn(0,1);y=x+Rnn(0,1);w=Rnu(1,2);d=y>0;g=Trn(8,0)$\n"
      "CREATE;yc=Max(0,y);y2=x+z+Rnn(0,1);sz=z+Rnn(0,1);sel=sz>0;ys=y*sel;ord=(y>0)+(y>1)$");
  const struct {
    std::string command;
    std::vector<std::string> options;
  } cases[] = {
      {"QREG;Lhs=y;Rhs=one,x;Wts=w$", {";Wts"}},
      {"LOGIT;Lhs=d;Rhs=x;Pds=10;Wts=w$", {";Wts"}},
      {"QREG;Lhs=y;Rhs=one,x;Cluster=20$", {";Cluster"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Alg=LAD;Cluster=20$", {";Cluster"}},
      {"REGRESS;Lhs=y;Rhs=one,x;CLS:x>=0;Cluster=20$", {";Cluster"}},
      {"COMPLOG;Lhs=d;Rhs=one,x;Hold$", {";Hold"}},
      {"LOGIT;Lhs=d;Rhs=one,x;Wts=w;Cluster=20;Hold$", {}},
      // Least absolute deviations has only the bootstrap, and no least-squares forms.
      {"REGRESS;Lhs=y;Rhs=one,x;Alg=LAD;Nbt=20$", {}},
      {"REGRESS;Lhs=y;Rhs=one,x;Alg=LAD;Ar1;Het;Cusum;Rh2=z$", {";Ar1", ";Het", ";Cusum", ";Rh2"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Alg=LAD;Panel;Pds=4$", {";Alg=LAD"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Alg=LAD;Alg=Step$", {";Alg=LAD"}},
      {"REGRESS;Lhs=y;Rhs=x,z;Alg=Step;Cusum;Het;Cls:b(1)=0;Model=GARCH(1,1)$",
       {";Cusum", ";Het", ";Cls", ";Model=GARCH"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=4;Model=GARCH(1,1)$", {";Model=GARCH"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=4;Plot$", {";Plot"}},
      // The AR(1) model has its GLS covariance only.
      {"REGRESS;Lhs=y;Rhs=one,x;Ar1$", {}},
      {"REGRESS;Lhs=y;Rhs=one,x;Ar1;Het;Pds=3$", {";Het", ";Pds"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Ar1;Cluster=g$", {";Cluster"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Het;Pds=1000$", {";Pds=1000 beyond 199 lags"}},
      {"2SLS;Lhs=y;Rhs=one,x;Inst=one,z;Ar1;Het$", {";Het"}},
      {"2SLS;Lhs=y;Rhs=one,x;Inst=one,z;Ar1;Hatanaka$", {}},
      {"2SLS;Lhs=y;Rhs=one,x;Inst=one,z;Ar1;Hatanaka;Cls:b(2)=0$", {";Cls"}},
      // The cluster sandwich of weighted scores is the choice-based one, clustered.
      {"PROBIT;Lhs=d;Rhs=one,x;Wts=w;ChoiceBased;Cluster=g$", {";ChoiceBased"}},
      {"LOGIT;Lhs=d;Rhs=one,x;Wts=w;ChoiceBased$", {}},
      {"LOGIT;Lhs=d;Rhs=one,x;Model=Burr;Wts=w;ChoiceBased$", {";ChoiceBased"}},
      // The probit's links are the normal, the extreme value and the Gompertz.
      {"PROBIT;Lhs=d;Rhs=one,x;Model=Logit$", {";Model=LOGIT"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Model=Burr$", {";Model=BURR"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Model=Normal$", {}},
      {"PROBIT;Lhs=d;Rhs=one,x;Model=Gompertz$", {}},
      {"TOBIT;Lhs=yc,y2;Rhs=one,x;Rh2=one,z;Limits=0$", {}},
      {"TOBIT;Lhs=yc,y2;Rhs=one,x;Rh2=one,z;Limits=2;Upper$", {";Limits", ";Upper"}},
      {"PROBIT;Lhs=sel;Rhs=one,z;Hold$ \n SELECT;Lhs=ys;Rhs=one,x;Cluster=g$", {";Cluster"}},
      {"PROBIT;Lhs=sel;Rhs=one,z;Hold$ \n SELECT;Lhs=ys;Rhs=one,x;Cluster=g;MLE$", {}},
      // The two steps impose no restrictions; maximum likelihood does.
      {"PROBIT;Lhs=sel;Rhs=one,z;Hold$ \n SELECT;Lhs=ys;Rhs=one,x;Rst=b1,0,b3;CML:b(1)=1$",
       {";Rst", ";CML"}},
      {"PROBIT;Lhs=sel;Rhs=one,z;Hold$ \n SELECT;Lhs=ys;Rhs=one,x;Test:b(2)=0$", {}},
      // Selection by two indicators has the two steps only.
      {"BIVARIATE PROBIT;Lhs=sel,d;Rh1=one,z;Rh2=one,x;Hold$ \n "
       "SELECT;Lhs=ys;Rhs=one,x;MLE;Rst=b1,0,b3,b4;CML:b(1)=1$",
       {";MLE", ";Rst", ";CML"}},
      // Nor a control group: its Lhs is the outcome alone, or with the two eligibilities.
      {"SELECT;Lhs=ys,d;Rhs=one,x;Tobit$", {";Lhs=YS,D", ";Tobit"}},
      // A latent class has fixed coefficients: no draw shared by all, no correlations, no
      // autocorrelation and no spreads in variables.
      {"REGRESS;Lhs=y;Rhs=one,x;Pds=10;LCM;Pts=2;Com;Cor;Hfr=z$", {";Com", ";Cor", ";Hfr"}},
      {"POISSON;Lhs=g;Rhs=one,x;Pds=10;LCM;Pts=2;Mgt;AR1$", {";Mgt", ";AR1"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Pds=10;LCM;Pts=2;Ar1$", {";AR1"}},
      // Nor does one keep its equation for a later selection model.
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;LCM;Pts=1;Hold$", {";Hold"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Pds=10;LCM;Pts=2;Hold$", {";Hold"}},
      {"POISSON;Lhs=g;Rhs=one,x;Pds=10;LCM;Pts=2;Hold$", {";Hold"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;FEM;Hold$", {";Hold"}},
      {"NLSQ;Lhs=y;Fcn=a+b*x;Labels=a,b;Start=0,0;Fix$", {";Fix without a list"}},
      {"NLSURE;Lhs=y,y2;Eq1=a+b*x;Eq2=c+e*z;Labels=a,b,c,e;Start=0,0,0,0;Fix$",
       {";Fix without a list"}},
      {"NLSQ;Lhs=y;Fcn=a+b*x;Labels=a,b;Start=0,0;Fix=b$", {}},
      // Without random parameters or latent classes there are none of their shapes, but where
      // a model reads the option as its own.
      {"PROBIT;Lhs=d;Rhs=one,x;Cor;Hfr=z;Mgt$", {";Mgt", ";Cor", ";Hfr"}},
      {"POISSON;Lhs=g;Rhs=one,x;Fcn=x(n);Com;AR1$", {";Fcn", ";Com", ";AR1"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=10;Hfr=z;Mgt$", {";Mgt", ";Hfr"}},
      {"TOBIT;Lhs=yc;Rhs=one,x;Cor;Mgt$", {";Mgt"}},
      {"LOGIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n),x(n);Cor;Pts=20$", {}},
      // Random spreads that move with ;Hfr are neither correlated nor autocorrelated.
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n),x(n);Hfr=z;Cor;AR1;Pts=20$", {";Cor", ";AR1"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n),x(n);Cor;AR1;Pts=20$", {}},
      // The variable of ;Mgt=name is that of the fixed-management frontier.
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n),x(n);Mgt=mm;Pts=20$", {";Mgt=MM"}},
      // The means move with ;RPM=list, and only the probit keeps its equation for a later model.
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n);Hfn=z;Pts=20$", {";Hfn"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM=z;Fcn=one(n);Pts=20$", {}},
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n);Hold;Pts=20$", {}},
      {"LOGIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n);Hold;Pts=20$", {";Hold"}},
      {"COMPLOG;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n);Hold;Pts=20$", {";Hold"}},
      {"BIVARIATE PROBIT;Lhs=d,sel;Rh1=one,x;Rh2=one,z$ \n "
       "BIVARIATE PROBIT;Lhs=d,sel;Rh1=one,x;Rh2=one,z;Pds=10;RPM;Fcn=one(n);Summary;Pts=20$",
       {";Summary"}},
      // TOBIT has one form by name, the inverse hyperbolic sine.
      {"TOBIT;Lhs=yc;Rhs=one,x;Model=Foo$", {";Model=FOO"}},
      {"TOBIT;Lhs=yc;Rhs=one,x;Model=DH;Rh2=one,z$", {";Model=DH", ";Rh2"}},
      {"TOBIT;Lhs=yc;Rhs=one,x;Model=IHS$", {}},
      // ;Rh2 of TOBIT is the variance function of ;Het or the second equation of two outcomes;
      // the random effects tobit has neither.
      {"TOBIT;Lhs=yc;Rhs=one,x;Rh2=one,z$", {";Rh2"}},
      {"TRUNCATION;Lhs=yc;Rhs=one,x;Rh2=one,z$", {";Rh2"}},
      {"TOBIT;Lhs=yc;Rhs=one,x;Rh2=z;Het$", {}},
      {"TOBIT;Lhs=yc,y2;Rhs=one,x;Rh2=one,z$", {}},
      {"TOBIT;Lhs=yc;Rhs=one,x;Pds=10;Rh2=z;Het$", {";Het", ";Rh2"}},
      // Only the forms that simulate draw: the logit with selection, the random thresholds of
      // ORDERED, and the random parameters and latent classes; a panel count model takes ;Pts as
      // its support points.
      {"PROBIT;Lhs=d;Rhs=one,x;Pts=50;Halton$", {";Pts", ";Halton"}},
      {"POISSON;Lhs=g;Rhs=one,x;Pts=3;Draws=20;Shuffled$", {";Pts", ";Draws", ";Shuffled"}},
      {"POISSON;Lhs=g;Rhs=one,x;Pds=10;Pts=3;MLHS$", {";MLHS"}},
      {"ORDERED;Lhs=ord;Rhs=one,x;Pts=20$", {";Pts"}},
      {"ORDERED;Lhs=ord;Rhs=one,x;RTM;Pts=20;Halton$", {}},
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n);Pts=20;Halton$", {}},
      {"FRONTIER;Lhs=y;Rhs=one,x;Pts=20;Halton$", {";Pts", ";Halton"}},
      // A binary choice with random parameters has no variance function, named or not.
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;RPM;Fcn=one(n);Het;Pts=20$", {";Het"}},
      // The variance functions of PROBIT, ORDERED and LOGIT have variables; effects need a panel.
      {"PROBIT;Lhs=d;Rhs=one,x;Het;Random$", {";Het without ;Hfn", ";Random"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Het;Hfn=z$", {}},
      {"ORDERED;Lhs=ord;Rhs=one,x;Het;Rh2=z$", {";Het without ;Hfn", ";Rh2"}},
      {"LOGIT;Lhs=d;Rhs=one,x;Het;Fixed$", {";Het without ;Rh2", ";Fixed"}},
      {"LOGIT;Lhs=d;Rhs=one,x;Het;Rh2=z$", {}},
      {"POISSON;Lhs=g;Rhs=one,x;Hfn=z;Random;Fixed$", {";Hfn", ";Fixed", ";Random"}},
      {"NEGBIN;Lhs=g;Rhs=one,x;Hfn=z$", {}},
      // A panel's negative binomial is NB2's, and only its normal effects take Hermite's rule.
      {"NEGBIN;Lhs=g;Rhs=one,x;Pds=10;Model=NB1;Normal;Hpt=10$", {";Model=NB1", ";Normal", ";Hpt"}},
      {"POISSON;Lhs=g;Rhs=one,x;Pds=10;Random;Normal;Hpt=10$", {}},
      {"POISSON;Lhs=g;Rhs=one,x;Normal$", {";Normal"}},
      // A cross section of the binary, ordered and censored models integrates nothing.
      {"LOGIT;Lhs=d;Rhs=one,x;Hpt=20;Lpt=20$", {";Hpt", ";Lpt"}},
      {"TOBIT;Lhs=yc;Rhs=one,x;Hpt=20$", {";Hpt"}},
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=10;Random;Hpt=20$", {}},
      // The variants of White's covariance need it.
      {"REGRESS;Lhs=y;Rhs=one,x;HC2$", {";HC2 without ;Het"}},
      {"REGRESS;Lhs=y;Rhs=one,x;Het;HC2$", {}},
      {"2SLS;Lhs=y;Rhs=one,x;Inst=one,z;Fixed;HC1$", {";HC1 without ;Het", ";Fixed"}},
      // Systems of equations, and the panel of groups that SURE fits as one.
      {"SURE;Lhs=y,y2;Eq1=one,x;Eq2=one,x,z;Robust;OLS;Pool;Pds=10;Margin$",
       {";Robust", ";OLS", ";Pool", ";Pds", ";Margin"}},
      {"SURE;Lhs=y;Rhs=one,x;Pds=20;Robust;AR1;Test:b(2)=0;Inst=one,z$",
       {";Robust without ;OLS", ";AR1", ";Test", ";Inst"}},
      {"SURE;Lhs=y;Rhs=one,x;Pds=20;OLS;Robust;Pool$", {}},
      {"3SLS;Lhs=y,y2;Rhs=one,x;Labels=a,b,c;Pattern=a,b,c,b;Inst=one,x,z;Robust$",
       {";Inst", ";Robust"}},
      {"TSCS;Lhs=y;Rhs=one,x;Pds=10;AR1;MLE;Model=S1,R1$", {";AR1", ";MLE", ";Model"}},
      {"TSCS;Lhs=y;Rhs=one,x;Pds=40;AR1;MLE;Model=S1,R1$", {}},
      {"SWITCHING;Lhs=y;Rh1=one,x;Rh2=one,z;Het;Margin$", {";Het", ";Margin"}},
      {"NLSQ;Lhs=y;Fcn=a+b*x;Labels=a,b;Start=0,0;Robust;Pds=2$",
       {";Robust", ";Pds without ;Inst"}},
      {"MINIMIZE;Fcn=(y-a-b*x)^2;Labels=a,b;Start=0,0;Het$", {";Het without ;Lhs"}},
  };
  for (const auto& [command, options] : cases) {
    const std::string output = session.Run(command);
    for (const std::string& option : options) {
      EXPECT_THAT(output, testing::HasSubstr(option + " is not applied")) << command;
    }
    EXPECT_EQ(CountOf(output, " is not applied"), options.size()) << command;
  }
}

// The plain conditional logit draws nothing and has neither random parameters nor a panel, but
// for the clusters of its robust covariance; its forms that draw keep their options.
TEST(SetAsideOptions, ThePlainChoiceLogitNamesTheOptionsOfTheOtherForms) {
  Session session;
  session.Run(
      "SAMPLE;1-300$\nCREATE;j=Trn(-3,0);c=Trn(3,0);x=Rnn(0,1);z=Rnn(0,1)$\n"
      "CREATE;ch=j=(1+c-3*Int(c/3));a1=j=1;a2=j=2;m=j-1$");
  const std::string logit = "CLOGIT;Lhs=ch;Choices=A,B,C;Rhs=x,a1,a2";
  const struct {
    std::string options;
    std::vector<std::string> set_aside;
  } cases[] = {
      {";Pts=20;Halton;Draws=10;Cor;Hfr=z;AR1;Mgt",
       {";Pts", ";Halton", ";Draws", ";Cor", ";Hfr", ";AR1", ";Mgt"}},
      {";Pds=5;Fixed;Hpt=20;Lpt=20;Hold;OLS;Margin",
       {";Pds", ";Fixed", ";Hpt", ";Lpt", ";Hold", ";OLS", ";Margin"}},
      {";Pds=5;Robust", {}},
      {";Het;Lpt=20", {}},
      {";RPM;Fcn=x(n);Pts=10;Halton;Pds=5;Cor", {}},
  };
  for (const auto& [options, set_aside] : cases) {
    const std::string output = session.Run(logit + options + "$");
    for (const std::string& option : set_aside) {
      EXPECT_THAT(output, testing::HasSubstr(option + " is not applied")) << options;
    }
    EXPECT_EQ(CountOf(output, " is not applied"), set_aside.size()) << options;
  }
  // The clusters of a panel are its individuals.
  session.Run(logit + ";Robust$");
  const Vector robust = session.StandardErrors();
  session.Run(logit + ";Pds=5;Robust$");
  EXPECT_NE(session.StandardErrors(), robust);
  // A multinomial logit predicts the likeliest outcome, whose code less the observed one is no
  // residual.
  const std::string output = session.Run("MLOGIT;Lhs=m;Rhs=one,x;Keep=f;Res=r$");
  EXPECT_THAT(output, testing::HasSubstr(";Res is not applied"));
  EXPECT_THAT(session.Errors("CREATE;q=r$"), testing::Not(testing::IsEmpty()));
  EXPECT_EQ(session.Variable("F").size(), 300);
  // So do the Burr and arctangent forms of two outcomes.
  for (const std::string model :
       {"LOGIT;Lhs=a1;Rhs=one,x;Model=Burr", "ARCTANGENT;Lhs=a1;Rhs=one,x"}) {
    EXPECT_THAT(session.Run(model + ";Res=r2$"), testing::HasSubstr(";Res is not applied"));
  }
  EXPECT_THAT(session.Errors("CREATE;q=r2$"), testing::Not(testing::IsEmpty()));
}

// ;Het on LOGIT takes the variance function of ;Rh2, or else that of ;Hfn, which it threw away.
TEST(SetAsideOptions, TheHeteroscedasticLogitTakesHfnWithHet) {
  Session session;
  session.Run("SAMPLE;1-300$\nCREATE;x=Rnn(0,1);z=Rnn(0,1);d=(x+Exp(.5*z)*Rnn(0,1))>0$");
  session.Run("LOGIT;Lhs=d;Rhs=one,x;Hfn=z$");
  const double heteroscedastic = session.Scalar("LOGL");
  session.Run("LOGIT;Lhs=d;Rhs=one,x$");
  const double plain = session.Scalar("LOGL");
  const std::string output = session.Run("LOGIT;Lhs=d;Rhs=one,x;Het;Hfn=z$");
  EXPECT_EQ(session.Scalar("LOGL"), heteroscedastic);
  EXPECT_NE(heteroscedastic, plain);
  EXPECT_THAT(output, testing::Not(testing::HasSubstr("1161")));
}

TEST(SetAsideOptions, NeweyWestLagsStopAtTheFirstObservation) {
  Session session;
  session.Run("SAMPLE;1-60$\nCREATE;x=Rnn(0,1);y=x+Rnn(0,1)$");
  const std::string all = Squeezed(session.Run("REGRESS;Lhs=y;Rhs=one,x;Het;Pds=59$"));
  const Vector errors = session.StandardErrors();
  EXPECT_THAT(Squeezed(session.Run("REGRESS;Lhs=y;Rhs=one,x;Het;Pds=500$")),
              testing::HasSubstr("Newey-West, Periods = 59 |"));
  EXPECT_EQ(session.StandardErrors(), errors);
}

TEST(SetAsideOptions, AQuadratureOutOfRangeIsOnlyAWarning) {
  Session session;
  session.Run("SAMPLE;1-100$\nCREATE;x=Rnn(0,1);d=(x+Rnn(0,1))>0$");
  EXPECT_THAT(session.Errors("PROBIT;Lhs=d;Rhs=one,x;Hpt=0$"), testing::IsEmpty());
  EXPECT_THAT(session.output(),
              testing::HasSubstr("Warning  744: Invalid value given for quadrature nodes."));
}

TEST(SetAsideOptions, TheRobustTobitSaysSo) {
  Session session;
  session.Run("SAMPLE;1-200$\nCREATE;x=Rnn(0,1);y=Max(0,x+Rnn(0,1))$");
  EXPECT_THAT(session.Run("TOBIT;Lhs=y;Rhs=one,x;Robust$"),
              testing::HasSubstr("Robust VC=<H>G<H> used for estimates."));
  EXPECT_THAT(session.Run("TOBIT;Lhs=y;Rhs=one,x$"), testing::Not(testing::HasSubstr("Robust")));
}

}  // namespace
}  // namespace rorode
