// The pseudo-random draws of a simulated likelihood start each unit from 123 i plus the seed in
// force, so that the seed of CALC;Ran moves the figures, and the same seed gives them again.
#include <gtest/gtest.h>

#include "support/session.h"

namespace rorode {
namespace {

TEST(SimulationSeed, MovesThePseudoRandomDrawsOfASimulatedModel) {
  Session session;
  session.Run(R"(CALC;Ran(2024)$
                 SAMPLE;1-400$
                 CREATE;g=Trn(4,0);x=Rnn(0,1);z=Rnn(0,1);e=Rnn(0,1);y=x-z+e$
                 CREATE;level=(y>-.5)+(y>.5)+(y>1.5);d=(x+e)>0$)");
  for (const char* command : {"ORDERED;Lhs=level;Rhs=one,x,z;Pds=4;RTM;Pts=15$",
                              "MIMIC;Lhs=d,y;Rhs=one,x,z;Model=P,R;Pts=15$",
                              "RPMAX;Fcn=N01(y-a-b*x);Labels=a(0|N),b(0);Pds=4;Draws=15$",
                              "MAXIMIZE;Fcn=p=NTG(N01(y-a-s*v))|Log(p);Labels=a,s;Start=0,.5;"
                              "Sim=v;Draws=15$",
                              "MAXIMIZE;Fcn=p=NTG(N01(y-a-v1-v2))|Log(p);Labels=a;Start=0;Sim=v;"
                              "Sdv=*,*;Draws=15$"}) {
    SCOPED_TRACE(command);
    const auto log_likelihood = [&](const std::string& before) {
      session.Run(before + command);
      EXPECT_EQ(session.Scalar("EXITCODE"), 0);
      return session.Scalar("LOGL");
    };
    const double first = log_likelihood("CALC;Ran(123)$\n");
    EXPECT_NE(log_likelihood("CALC;Ran(98765)$\n"), first);
    EXPECT_EQ(log_likelihood("CALC;Ran(123)$\n"), first);
    // The draws that other commands make in between do not move them.
    EXPECT_EQ(log_likelihood("CALC;Ran(123)$\nCREATE;w=Rnn(0,1)$\n"), first);
  }
}

// A multivariate normal sample is drawn in sequence, but its box shows the seed in force.
TEST(SimulationSeed, IsTheOneAMultivariateNormalSampleReports) {
  Session session;
  session.Run("SAMPLE;1-50$\nCALC;Ran(123)$\nCREATE;w=Rnn(0,1)$\nCREATE;d=RMN(2)$");
  EXPECT_NE(Squeezed(session.output()).find("| RNG seed = 123.0000"), std::string::npos)
      << session.output();
}

}  // namespace
}  // namespace rorode
