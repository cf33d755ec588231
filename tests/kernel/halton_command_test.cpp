/*
 * Runs HALTON commands in one session, comparing the engine's settings table after each step.
 */
#include <gtest/gtest.h>

#include "common/halton_settings.h"
#include "support/session.h"

namespace rorode {
namespace {

TEST(HaltonCommand, KeepsItsSettingsThroughABadCommandUntilReset) {
  Session session;
  const auto settings = [&] { return session.engine().table<HaltonSettings>(); };
  // Common and Burnin=20 must outlast the second command, which names neither.
  session.Run("HALTON;Report;Common;Burnin=20$\nHALTON;Norep;Skip=3$");
  const HaltonSettings expected{.common_draws = true, .burn_in = 20, .skip = 3};
  EXPECT_EQ(settings(), expected);
  // Nocommon and Burnin=5 are valid but precede the bad Skip=-1, so neither may take effect.
  EXPECT_EQ(session.Errors("HALTON;Nocommon;Burnin=5;Skip=-1$\nHALTON;Burnin$"),
            (std::vector{451, 451}));
  EXPECT_EQ(settings(), expected);
  session.Run("RESET$");
  EXPECT_EQ(settings(), HaltonSettings{});
}

}  // namespace
}  // namespace rorode
