#include <gmock/gmock.h>

#include <string>

#include "support/session.h"

namespace rorode {
namespace {

using testing::HasSubstr;
using testing::Not;

// Strata and clusters given with ;Stratum or ;FPC are runs of rows: a user whose data are not
// sorted is told which variable to sort by, and sorted data raise no warning.
TEST(ClusterDesign, SaysWhichVariableTheDataMustBeSortedBy) {
  Session session;
  // 120 rows: 4 strata (st) of 30, each of 6 clusters of 5, numbered throughout (c) and within
  // their stratum (k); strata and clusters dealt out over the rows (sm, cm), and the clusters of
  // each stratum interleaved (ci).
  session.Run(
      "SAMPLE;1-120$\nCALC;Ran(3)$\n"
      "CREATE;r=Trn(1,1)-1;st=1+Int(r/30);c=1+Int(r/5);k=c-6*(st-1);x=Rnn(0,1);y=x+Rnn(0,1)$\n"
      "CREATE;sm=1+Int(r/10)-4*Int(r/40);cm=1+r-24*Int(r/24);ci=6*(st-1)+1+r-6*Int(r/6);p=1000$");
  const std::string regress = "REGRESS;Lhs=y;Rhs=one,x;";
  const struct {
    std::string design;
    std::string warning;  // empty for none
  } cases[] = {
      {"Cluster=c;Stratum=st", ""},
      {"Cluster=k;Stratum=st", ""},
      {"Cluster=cm", ""},
      {"Cluster=c;FPC=p", ""},
      {"Cluster=c;Stratum=sm",
       ";Stratum=SM: a value comes back after another has begun. The data must be sorted by SM."},
      {"Cluster=ci;Stratum=st",
       ";Cluster=CI: a value comes back after another has begun. The data "
       "must be sorted by CI within strata."},
      {"Cluster=cm;FPC=p",
       ";Cluster=CM: a value comes back after another has begun. The data must be sorted by CM."},
  };
  for (const auto& [design, warning] : cases) {
    SCOPED_TRACE(design);
    const std::string output = session.Run(regress + design + "$");
    if (warning.empty()) {
      EXPECT_THAT(output, Not(HasSubstr("Warning")));
    } else {
      EXPECT_THAT(output, HasSubstr("Warning 1162: " + warning));
    }
    EXPECT_THAT(output, HasSubstr("Constant"));
  }
}

}  // namespace
}  // namespace rorode
