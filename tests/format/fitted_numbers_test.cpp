/*
 * Checks how numbers are fitted into fields of limited width, first by losing decimals and then by
 * changing to an exponent.
 */
#include "format/fitted_numbers.h"

#include <gmock/gmock.h>

namespace rorode::format {
namespace {

TEST(FittedNumbers, GiveUpDecimalsThenTakeAnExponent) {
  struct Case {
    double value;
    int width;
    int decimals;
    const char* text;
  };
  // 1234567.891 fills eight places as "1234568."; the minus sign needs a ninth, so the negative
  // value takes an exponent and loses its leading zero. A tiny value keeps its decimals and shows
  // as zero.
  const Case cases[] = {
      {3.14159, 10, 5, "   3.14159"},
      {1234567.891, 8, 2, "1234568."},
      {-1234567.891, 8, 2, "-.12D+07"},
      {3007714.1405311, 13, 5, "3007714.14053"},
      {-3007714.1405311, 13, 5, "-3007714.1405"},
      {1.5e11, 13, 5, "150000000000."},
      {1.5e12, 13, 5, "0.1500000D+13"},
      {2.5e15, 13, 5, "0.2500000D+16"},
      {-2.5e15, 11, 5, "-.25000D+16"},
      {1.25e-7, 11, 5, "    0.00000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatToFit(c.value, c.width, c.decimals), c.text) << c.value;
  }
}

TEST(FittedNumbers, CountsWidenTheirField) {
  EXPECT_EQ(FormatCount(42, 5), "   42");
  EXPECT_EQ(FormatCount(1234567, 5), "1234567");
  EXPECT_EQ(FormatSpacedCount(42, 5), "   42");
  // A count too wide for its field still keeps one blank in front.
  EXPECT_EQ(FormatSpacedCount(1234567, 5), " 1234567");
  EXPECT_TRUE(HasExponent(FormatToFit(2.5e15, 11, 5)));
  EXPECT_FALSE(HasExponent(FormatToFit(2.5, 11, 5)));
}

}  // namespace
}  // namespace rorode::format
