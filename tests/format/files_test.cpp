#include "format/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "format/bytes.h"

namespace rorode::format {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class Files : public testing::Test {
 protected:
  Files() { fs::create_directory(folder); }
  ~Files() override { fs::remove_all(folder); }

  const fs::path folder = testing::TempDir() + "rorode-files-" + std::to_string(getpid());
  const std::string path = folder / "file";
};

TEST_F(Files, LinesHaveAnyLengthAndAnyBytes) {
  const std::string long_line(200'000, 'x');
  ASSERT_TRUE(ReplaceFile(path, "a\0b\r\n\n"s + long_line + "\nlast"));
  auto reader = LineReader::Open(path);
  for (const std::string& line : {"a\0b"s, ""s, long_line, "last"s}) {
    EXPECT_EQ(reader->Next(), line);
    reader->Backspace();
    EXPECT_EQ(reader->Next(), line);
  }
  EXPECT_FALSE(reader->Next());
  EXPECT_TRUE(reader->Rewind());
  EXPECT_EQ(reader->Next(), "a\0b"s);
  EXPECT_FALSE(LineReader::Open(folder));
}

TEST_F(Files, TheOldFileStaysWholeUntilCommit) {
  ASSERT_TRUE(ReplaceFile(path, "old"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ReplacingFile::Open(path)->Write("abandoned");
  auto file = ReplacingFile::Open(path);
  file->Write("new");
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadWholeFile(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

// A writer that was killed leaves its temporary file unlocked; a live one keeps its lock.
TEST_F(Files, AWriteClearsWhatAKilledWriteLeft) {
  ASSERT_TRUE(ReplaceFile(path, "old"));
  ASSERT_TRUE(FileWriter::Open(path + ".rorode-tmp0")->WriteLine("left by a killed write"));
  ASSERT_TRUE(FileWriter::Open(path + ".rorode-tmp1")->WriteLine("and another"));
  ASSERT_TRUE(FileWriter::Open(path + ".tmp0")->WriteLine("the user's own"));
  {
    auto live = ReplacingFile::Open(path);
    live->Write("live");
    EXPECT_EQ(ReadWholeFile(path + ".rorode-tmp0"), "");  // the live writer's, not yet flushed
    EXPECT_FALSE(fs::exists(path + ".rorode-tmp1"));
    auto other = ReplacingFile::Open(path);
    other->Write("other");
    EXPECT_TRUE(fs::exists(path + ".rorode-tmp1"));
    EXPECT_TRUE(other->Commit());
  }
  EXPECT_EQ(ReadWholeFile(path), "other");
  EXPECT_EQ(ReadWholeFile(path + ".tmp0"), "the user's own\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
}

TEST_F(Files, AFullDiskIsReported) {
  auto writer = FileWriter::Open("/dev/full");
  writer->WriteLine("text");
  EXPECT_FALSE(writer->Close());
}

TEST(Bytes, RecordsAreFramedAndEveryCutIsNoticed) {
  ByteWriter content, file;
  content.Write<std::int16_t>(258);
  content.Text("AB", 3);
  file.Record(content.bytes());
  EXPECT_EQ(file.bytes(), "\5\0\0\0\2\1AB \5\0\0\0"s);

  ByteReader record = ByteReader(file.bytes()).Record();
  EXPECT_EQ(record.Read<std::int16_t>(), 258);
  EXPECT_THROW(record.ReadArray<double>(SIZE_MAX / 4), DamagedData);
  EXPECT_EQ(record.Text(3), "AB");
  for (std::size_t length = 0; length < file.bytes().size(); ++length) {
    EXPECT_THROW(ByteReader({file.bytes().data(), length}).Record(), DamagedData);
  }
}

}  // namespace
}  // namespace rorode::format
