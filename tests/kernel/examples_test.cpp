#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

// They run from their own folder, as they do where they are installed.
TEST(Examples, RunWithoutErrors) {
  const ScratchFolder folder;
  folder.CopyFrom("examples");
  size_t count = 0;
  for (const auto& file : std::filesystem::directory_iterator(".")) {
    if (file.path().extension() != ".vsc") continue;
    SCOPED_TRACE(file.path().string());
    Session session;
    session.Run(folder.Read(file.path().filename()));
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace rorode
