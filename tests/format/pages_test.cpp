#include "format/pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

// Runs side by side hold what they are given apart; one let go leaves the others as they were,
// whichever goes first and however it meets the pages.
TEST(Pages, RunsOnLargePagesAreApartAndLetGoOneByOne) {
  constexpr std::size_t kRuns = 40;
  constexpr std::size_t kBytes = 100'003;
  RunsOnLargePages taken = TakeRunsOnLargePages(kRuns, kBytes);
  ASSERT_EQ(taken.runs.size(), kRuns);
  EXPECT_EQ(taken.pitch % 64, 0u);
  EXPECT_GE(taken.pitch, kBytes);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.first) % kLargePageBytes, 0u);
  const auto pattern = [](std::size_t run, std::size_t i) {
    return static_cast<unsigned char>(run * 31 + i * 7 + 1);
  };
  for (std::size_t run = 0; run < kRuns; ++run) {
    ASSERT_EQ(static_cast<std::byte*>(taken.runs[run].get()), taken.first + run * taken.pitch);
    auto* const bytes = static_cast<unsigned char*>(taken.runs[run].get());
    for (std::size_t i = 0; i < kBytes; ++i) bytes[i] = pattern(run, i);
  }
  for (std::size_t run = 1; run < kRuns; run += 2) taken.runs[run].reset();
  for (std::size_t run = 0; run < kRuns; run += 2) {
    const auto* const bytes = static_cast<const unsigned char*>(taken.runs[run].get());
    for (std::size_t i = 0; i < kBytes; ++i)
      ASSERT_EQ(bytes[i], pattern(run, i)) << run << " " << i;
  }
  const std::shared_ptr<void> last = taken.runs[kRuns - 2];
  taken = {};
  EXPECT_EQ(static_cast<const unsigned char*>(last.get())[5], pattern(kRuns - 2, 5));
  EXPECT_TRUE(TakeRunsOnLargePages(0, kBytes).runs.empty());
}

}  // namespace
}  // namespace rorode::format
