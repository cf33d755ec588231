/*
 * Exercises reading and replacing files on a real file system, and the framing of binary records
 * in memory. The fixture gives each test a folder that is removed afterwards. Reading tests write
 * a known text, then check that single lines, peeked windows, skips and reads ahead together
 * deliver every line once and in order. Replacing tests look into the folder before and after a
 * commit, to see which content is visible and which temporary files remain.
 */
#include "format/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "format/bytes.h"

namespace rorode::format {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class Files : public testing::Test {
 protected:
  Files() { fs::create_directory(folder); }
  ~Files() override { fs::remove_all(folder); }

  // The process number keeps test programs that run at once apart. The folder is declared before
  // the path because the path is built from it.
  const fs::path folder = testing::TempDir() + "rorode-files-" + std::to_string(getpid());
  const std::string path = folder / "file";
};

TEST_F(Files, LinesHaveAnyLengthAndAnyBytes) {
  const std::string long_line(200'000, 'x');
  // The s suffix keeps the zero byte, at which a plain literal would be cut. The line ends are
  // \r\n, \n, \n and, for the last line, the end of the file; none of them belongs to the text
  // returned.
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
  // A folder can't be opened as a file of lines.
  EXPECT_FALSE(LineReader::Open(folder));
}

// Bulk reading skips the lines that it has read from a window and leaves the rest to Next(), while
// the next window is read ahead.
TEST_F(Files, LinesReadAheadFollowOnWhereverTheWindowWasLeft) {
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back(std::to_string(i) + std::string(i % 37, ','));
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    text += "unended";
    ASSERT_TRUE(ReplaceFile(path, text));
    for (const double share_skipped : {0.0, 0.5, 1.0}) {
      auto reader = LineReader::Open(path);
      EXPECT_EQ(reader->Next(), lines[0]);
      const std::string_view window = reader->PeekLines(20'000);
      reader->PlanReadAhead(30'000);
      // With "\r" alone as the line end this count is 0, so nothing is skipped and all lines come
      // through Next().
      const std::size_t in_window =
          static_cast<std::size_t>(std::count(window.begin(), window.end(), '\n'));
      const std::size_t skipped =
          static_cast<std::size_t>(static_cast<double>(in_window) * share_skipped);
      std::size_t bytes = 0;
      // The bytes skipped must include the line ends: end[1] is the closing zero of a
      // one-character end, so only "\r\n" adds a second byte.
      for (std::size_t i = 1; i <= skipped; ++i) bytes += lines[i].size() + 1 + (end[1] != 0);
      reader->Skip(bytes, skipped);
      for (std::size_t i = skipped + 1; i < lines.size(); ++i) {
        ASSERT_EQ(reader->Next(), lines[i]) << "after skipping " << skipped;
        if (i % 1000 == 0) reader->PlanReadAhead(7'000);
      }
      EXPECT_EQ(reader->Next(), "unended");
      EXPECT_FALSE(reader->Next());
      // Skipped lines count as read; the one extra is the unended line.
      EXPECT_EQ(reader->lines_read(), lines.size() + 1);
      EXPECT_FALSE(reader->failed());
    }
  }
}

// A large read ahead from a file is cut into pieces read at once, in any order, and a pipe is read
// as a stream; either way the lines follow on in order to the end, and the line ends counted in
// each part read are those of the window. A read ahead whose pieces were not read is read by the
// next read, as in the test above.
TEST_F(Files, LargeReadsAheadKeepTheirOrderInFilesAndPipes) {
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; text.size() < (5 << 20); ++i) {
    lines.push_back(std::to_string(i) + std::string(i % 101, 'y'));
    text += lines.back() + "\n";
  }
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {path, pipe}) {
    SCOPED_TRACE(name);
    std::thread writer;
    if (name == pipe) {
      // Opening a pipe waits for its other end, and the text is larger than a pipe holds, so the
      // writer needs its own thread.
      writer = std::thread([&] { EXPECT_TRUE(FileWriter::Open(pipe)->Write(text)); });
    } else {
      ASSERT_TRUE(ReplaceFile(path, text));
    }
    auto reader = LineReader::Open(name);
    std::size_t next = 0;
    std::size_t counted_windows = 0;
    for (std::string_view window; !(window = reader->PeekLines(1 << 20)).empty();) {
      const LineReader::CountedParts& counted = reader->counted_parts();
      counted_windows += !counted.parts.empty();
      // The parts lie one after another from counted.from and may reach beyond the window, where
      // the comparison stops.
      for (std::size_t at = counted.from; const LineReader::CountedPart& part : counted.parts) {
        if (at >= window.size()) break;
        ASSERT_EQ(part.line_ends, CountLineEnds(window.substr(at, part.bytes)));
        at += part.bytes;
      }
      std::vector<std::thread> pieces;
      // Pieces start from the last to the first and run while the window is being checked, so the
      // window must stay valid during a read ahead.
      for (std::size_t piece = reader->PlanReadAhead(3 << 20); piece-- > 0;) {
        pieces.emplace_back([&, piece] { reader->ReadAheadPiece(piece); });
      }
      // Kept now because the loop below uses up the view, while Skip() needs its full size.
      const std::size_t bytes = window.size();
      std::size_t count = 0;
      for (; !window.empty(); ++count) {
        const std::size_t end = window.find('\n');
        ASSERT_EQ(window.substr(0, end), lines.at(next + count));
        window.remove_prefix(end + 1);
      }
      // All pieces must have finished before Skip() moves the reader on.
      for (std::thread& piece : pieces) piece.join();
      reader->Skip(bytes, count);
      next += count;
    }
    EXPECT_EQ(next, lines.size());
    // Guards against the comparison of line ends passing because no part was ever counted.
    EXPECT_GT(counted_windows, 0);
    EXPECT_FALSE(reader->Next());
    EXPECT_FALSE(reader->failed());
    if (writer.joinable()) writer.join();
  }
}

TEST_F(Files, TheOldFileStaysWholeUntilCommit) {
  ASSERT_TRUE(ReplaceFile(path, "old"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // This temporary object is destroyed without a commit, so its text is dropped.
  ReplacingFile::Open(path)->Write("abandoned");
  auto file = ReplacingFile::Open(path);
  file->Write("new");
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadWholeFile(path), "new");
  // The new file takes over the permissions of the one it replaces.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Only the file itself is left, with no temporary file from either writer.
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
    // The first temporary name is locked by the live writer, so this one takes the second.
    auto other = ReplacingFile::Open(path);
    other->Write("other");
    EXPECT_TRUE(fs::exists(path + ".rorode-tmp1"));
    EXPECT_TRUE(other->Commit());
  }
  EXPECT_EQ(ReadWholeFile(path), "other");
  EXPECT_EQ(ReadWholeFile(path + ".tmp0"), "the user's own\n");
  // The file and the user's own .tmp0 remain: the live writer went out of scope without a commit.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
}

TEST_F(Files, AFullDiskIsReported) {
  auto writer = FileWriter::Open("/dev/full");
  writer->WriteLine("text");
  // Written text may wait in a buffer until the file is closed, so Close() has to report the
  // failure.
  EXPECT_FALSE(writer->Close());
}

TEST(Bytes, RecordsAreFramedAndEveryCutIsNoticed) {
  ByteWriter content, file;
  content.Write<std::int16_t>(258);
  content.Text("AB", 3);
  file.Record(content.bytes());
  // The length, 5, stands before and after the content in four bytes, lowest first. 258 is
  // 1*256+2, hence \2\1, and "AB" is padded with a blank to three.
  EXPECT_EQ(file.bytes(), "\5\0\0\0\2\1AB \5\0\0\0"s);

  ByteReader record = ByteReader(file.bytes()).Record();
  EXPECT_EQ(record.Read<std::int16_t>(), 258);
  // The size in bytes of so many doubles overflows size_t. The refusal must also leave the
  // position alone, as the text is read next.
  EXPECT_THROW(record.ReadArray<double>(SIZE_MAX / 4), DamagedData);
  EXPECT_EQ(record.Text(3), "AB");
  // Tries every length from 0 to one byte short of the whole record.
  for (std::size_t length = 0; length < file.bytes().size(); ++length) {
    EXPECT_THROW(ByteReader({file.bytes().data(), length}).Record(), DamagedData);
  }
}

}  // namespace
}  // namespace rorode::format
