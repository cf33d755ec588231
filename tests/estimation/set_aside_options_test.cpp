#include <gmock/gmock.h>

#include "support/session.h"

namespace rorode {
namespace {

TEST(SetAsideOptions, AreNamedInAWarningAndOnlyThey) {
  Session session;
  session.Run("SAMPLE;1-200$\nCREATE;x=Rnn(0,1);y=x+Rnn(0,1);w=Rnu(1,2);d=y>0$");
  const std::pair<const char*, std::string> cases[] = {
      {"QREG;Lhs=y;Rhs=one,x;Wts=w$", ";Wts"},
      {"LOGIT;Lhs=d;Rhs=x;Pds=10;Wts=w$", ";Wts"},
      {"QREG;Lhs=y;Rhs=one,x;Cluster=20$", ";Cluster"},
      {"REGRESS;Lhs=y;Rhs=one,x;Alg=LAD;Cluster=20$", ";Cluster"},
      {"REGRESS;Lhs=y;Rhs=one,x;CLS:x>=0;Cluster=20$", ";Cluster"},
      {"COMPLOG;Lhs=d;Rhs=one,x;Hold$", ";Hold"},
      {"LOGIT;Lhs=d;Rhs=one,x;Wts=w;Cluster=20;Hold$", ""},
  };
  for (const auto& [command, option] : cases) {
    const std::string output = session.Run(command);
    EXPECT_EQ(output.find(option + " is not applied") != std::string::npos, !option.empty())
        << command;
  }
}

}  // namespace
}  // namespace rorode
