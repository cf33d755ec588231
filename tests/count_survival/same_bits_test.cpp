// Fits whose rows are summed in parallel give the same figures to the last bit on any number of
// threads: the blocks of rows, which are added in order, do not depend on the threads.
#include <gmock/gmock.h>

#include <string>
#include <string_view>
#include <tuple>

#include "support/session.h"

// OpenMP's own switch, which needs no header or compiler option.
extern "C" void omp_set_num_threads(int count);
extern "C" int omp_get_max_threads();

namespace rorode {
namespace {

TEST(FitsOfRows, GiveTheSameBitsOnOneThreadAndOnMany) {
  const char* const fits[] = {
      "PROBIT;Lhs=yb;Rhs=one,x1,x2;Het;Hfn=z1;Margin$",
      "LOGIT;Lhs=yb;Rhs=one,x1,x2;Het;Hfn=z1$",
      "POISSON;Lhs=ny;Rhs=one,x1,x2;Limit=3;Par$",
      "POISSON;Lhs=ny;Rhs=one,x1,x2;ZIP;Rh2=one,z1;Par$",
      "POISSON;Lhs=ny;Rhs=one,x1,x2;Het;Hpt=8;Par$",
      "NEGBIN;Lhs=nb;Rhs=one,x1,x2;Par$",
      "NEGBIN;Lhs=nb;Rhs=one,x1,x2;Model=NB1;Limit=4;Par$",
  };
  constexpr std::string_view kStamp = "Model was estimated on";
  const int threads = omp_get_max_threads();
  Session session;
  session.Run(
      "SAMPLE;1-20000$\nCALC;Ran(31)$\n"
      "CREATE;x1=Rnn(0,1);x2=Rnn(0,1);z1=Rnu(0,1)$\n"
      "CREATE;yb=(.3+.5*x1-.4*x2+Rnn(0,1)*Exp(.5*z1))>0$\n"
      "CREATE;ny=Rnp(Exp(.2+.4*x1-.3*x2+.6*Rnn(0,1)))$\n"
      "CREATE;nb=Rnp(Exp(.2+.4*x1-.3*x2)*Rni(2)/2)$");
  for (const char* fit : fits) {
    SCOPED_TRACE(fit);
    const auto on_threads = [&](int count) {
      omp_set_num_threads(count);
      std::string output = session.Run(fit);
      // The time of the fit is the one line that may differ.
      for (size_t at = output.find(kStamp); at != std::string::npos; at = output.find(kStamp, at)) {
        output.erase(at, output.find('\n', at) - at);
      }
      return std::tuple(output, session.Estimates(), session.NamedMatrix("VARB"),
                        session.Scalar("LOGL"));
    };
    const auto one = on_threads(1);
    const auto many = on_threads(7);
    EXPECT_EQ(std::get<0>(one), std::get<0>(many));
    EXPECT_EQ(std::get<1>(one), std::get<1>(many));
    EXPECT_TRUE(std::get<2>(one) == std::get<2>(many));
    EXPECT_EQ(std::get<3>(one), std::get<3>(many));
  }
  omp_set_num_threads(threads);
}

}  // namespace
}  // namespace rorode
