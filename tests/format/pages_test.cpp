#include "format/pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace rorode::format {
namespace {

// Faulting in pages leaves what they hold, written or never touched, however the ends of the
// range fall.
TEST(Pages, FaultingInKeepsWhatThePagesHold) {
  constexpr std::size_t kBytes = std::size_t{6} << 20;
  constexpr std::size_t kWritten = (std::size_t{2} << 20) + 3;
  const std::unique_ptr<unsigned char, decltype(&std::free)> bytes(
      static_cast<unsigned char*>(std::calloc(kBytes, 1)), &std::free);
  ASSERT_TRUE(bytes);
  const auto pattern = [](std::size_t i) { return static_cast<unsigned char>(i * 7 + 1); };
  for (std::size_t i = 0; i < kWritten; ++i) bytes.get()[i] = pattern(i);
  FaultInPages(bytes.get() + 3, kBytes - 4097);
  FaultInPages(bytes.get() + 10, 5);
  FaultInPages(bytes.get(), 0);
  for (std::size_t i = 0; i < kBytes; ++i) {
    ASSERT_EQ(bytes.get()[i], i < kWritten ? pattern(i) : 0) << i;
  }
}

}  // namespace
}  // namespace rorode::format
