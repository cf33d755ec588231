/*
 * Pins the exact text, padding included, that FormatNumberWidth11 gives for numbers of very
 * different sizes.
 */
#include <gtest/gtest.h>

#include "estimation/results/table_numbers.h"

namespace rorode {
namespace {

TEST(FormatNumberWidth11, ChoosesTheLayoutByMagnitude) {
  // Fixed notation still holds at 0.0001 and 99999.7, while 0.00009 and 123456.7 take a D
  // exponent; each text fills 11 characters.
  const std::pair<double, const char*> cases[] = {
      {2.99995, "          3"}, {-2, "   -2.00000"},       {-0.00012, "   -0.00012"},
      {99999.7, "    99999.7"}, {123456.7, "0.12346D+06"}, {1e12, "0.10000D+13"},
      {0, "          0"},       {0.0001, "    0.00010"},   {0.00009, "0.90000D-04"},
      {0.00003, "0.30000D-04"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatNumberWidth11(value), text);
}

}  // namespace
}  // namespace rorode
