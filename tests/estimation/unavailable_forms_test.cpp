#include <gmock/gmock.h>

#include "support/session.h"

namespace rorode {
namespace {

using ::testing::HasSubstr;

// ;LCM, and ;RPM where a model lacks it, end each model with error 1140, which names the form that
// was asked for, and leave the EXITCODE of a model that could not be set up.
TEST(UnavailableForms, NameTheMixtureThatWasAsked) {
  Session session;
  session.Run("SAMPLE;1-100$\nCREATE;x=Rnn(0,1);y=x+Rnn(0,1);d=y>0;c=Int(Rnu(0,4))$");
  const std::pair<const char*, const char*> cases[] = {
      {"LOGLINEAR;Lhs=y;Rhs=one,x;Model=L;RPM;Fcn=x(n)$",
       "This LOGLINEAR model with random parameters"},
      {"FRONTIER;Lhs=y;Rhs=one,x;Model=G;RPM;Fcn=x(n)$",
       "This frontier form with random parameters"},
      {"REGRESS;Lhs=y;Rhs=one,x;Model=L;RPM;Fcn=one(h);Pds=4$",
       "REGRESS;Model=L with random parameters"},
      {"FRONTIER;Lhs=y;Rhs=one,x;Model=L;RPM;Fcn=one(n);Pds=4$",
       "This frontier form with random parameters"},
      // The fixed-management frontier, which ;Com with ;Mgt makes.
      {"FRONTIER;Lhs=y;Rhs=one,x;RPM;Fcn=one(n),x(n);Pds=4;Com;Mgt=m$",
       "The fixed-management frontier (;Com with ;Mgt)"},
      {"FRONTIER;Lhs=y;Rhs=one,x;RPM;Fcn=one(s);Pds=4;AR1$",
       "The closed skew normal frontier with ;AR1"},
  };
  for (const auto& [command, form] : cases) {
    EXPECT_THAT(session.Errors(command), ::testing::ElementsAre(1140)) << command;
    EXPECT_THAT(session.output(), HasSubstr(std::string(form) + " is not available")) << command;
    EXPECT_EQ(session.Scalar("EXITCODE"), 5) << command;
  }
}

}  // namespace
}  // namespace rorode
