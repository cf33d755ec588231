// Reading and writing files: by lines, whole, and without harm to the file that is replaced.
// Binary content is taken apart and put together with format/bytes.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/unset_allocator.h"

namespace rorode::format {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Nothing when the file cannot be opened or read to its end.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Bytes that a read fills.
using ReadBuffer = std::vector<char, UnsetAllocator<char>>;

// The LF bytes in `text`, sixteen at a time.
std::size_t CountLineEnds(std::string_view text);

// The lines of a text file: of any length and any bytes, ended by LF or CR LF or the end of the
// file, or by CR alone in a file whose first lines have no LF. It reads ahead, so it is not for a
// terminal.
class LineReader {
 public:
  static std::optional<LineReader> Open(const std::string& path);
  LineReader(LineReader&&) = default;
  // The file that it replaced would close under the pieces of a read ahead.
  LineReader& operator=(LineReader&&) = delete;

  // The line without its end, valid until the next call; nothing after the last line.
  std::optional<std::string_view> Next();
  // Makes Next() give the line that it just gave once more.
  void Backspace() {
    if (next_ != line_start_) --lines_read_;
    next_ = line_start_;
  }
  bool Rewind();

  // For reading in bulk: the next whole lines with their ends, about `bytes` of them, valid until
  // the next read. They stay unread until Skip() passes over them.
  std::string_view PeekLines(std::size_t bytes);
  // Readies a read of about `bytes` more, cut into pieces that the caller reads with
  // ReadAheadPiece() on threads of its own while it works on what PeekLines() gave. Gives the
  // number of pieces, 0 when there is nothing to read ahead. Every later read takes them up in
  // order, and reads itself any piece that was not read.
  std::size_t PlanReadAhead(std::size_t bytes);
  // Reads a piece once. Pieces may be read at once on any threads, but not while another member
  // function runs.
  void ReadAheadPiece(std::size_t piece);

  // What a read ahead read of the lines that PeekLines() last gave: parts that follow each other
  // from `from` bytes into them, each with the line ends that were counted in it as it was read.
  // None when PeekLines() took up no read ahead. Valid until the next read.
  struct CountedPart {
    std::size_t bytes = 0;
    std::size_t line_ends = 0;
  };
  struct CountedParts {
    std::size_t from = 0;
    std::vector<CountedPart> parts;
  };
  const CountedParts& counted_parts() const { return counted_; }
  // The next bytes, at most `bytes` of them, whether lines or not, valid until the next read.
  std::string_view PeekBytes(std::size_t bytes);
  void Skip(std::size_t bytes);
  // The same for bytes that the caller knows to hold `lines` line ends, which it has counted.
  void Skip(std::size_t bytes, std::size_t lines);

  // The lines given or skipped so far, and so the number of the last of them.
  std::size_t lines_read() const { return lines_read_; }
  // Of the whole file; 0 for a pipe.
  std::size_t size() const;

  // Whether the lines stopped at a read error and not at the end of the file.
  bool failed() const { return std::ferror(file_.get()) != 0 || read_error_ || AheadFailed(); }

 private:
  // The read that PlanReadAhead() readied: the bytes it starts from, then each piece's room, read
  // by position from `start`; or, from a pipe, one piece read as a stream.
  struct AheadRead {
    ReadBuffer bytes;
    std::size_t held = 0;
    std::optional<std::int64_t> start;
    std::size_t each = 0;
    std::size_t wanted = 0;
    // What each piece read: nothing yet, or after an error; and the parts of it, counted.
    std::vector<std::optional<std::size_t>> got;
    std::vector<std::vector<CountedPart>> counted;
    std::vector<char> done;
  };

  explicit LineReader(FileHandle file) : file_(std::move(file)) {}
  // Appends a chunk of the file to the buffer, with CR made LF where CR ends the lines.
  bool ReadChunk();
  // Appends to the buffer what the read ahead has read.
  void TakeUpReadAhead();
  bool AheadFailed() const;

  FileHandle file_;
  // Set by a read ahead that failed.
  bool read_error_ = false;
  bool line_ends_known_ = false;
  bool ends_with_cr_ = false;
  ReadBuffer buffer_;
  std::size_t line_start_ = 0;
  std::size_t next_ = 0;
  std::size_t lines_read_ = 0;
  // What the read ahead reads is the buffer's unended last line and the bytes after it, which the
  // buffer becomes when all before that line has been skipped.
  std::optional<AheadRead> ahead_;
  std::size_t ahead_from_ = 0;
  ReadBuffer spare_;  // the room of the buffer before last, for the next read ahead
  CountedParts counted_;
};

// A buffered writer. A failure is remembered, so it is enough to test Flush() or Close().
class FileWriter {
 public:
  enum class Mode { kReplace, kAppend };
  static std::optional<FileWriter> Open(const std::string& path, Mode mode = Mode::kReplace);

  // Each says whether all has gone well so far.
  bool Write(std::string_view bytes);
  bool WriteLine(std::string_view line) { return Write(line) && Write("\n"); }
  [[nodiscard]] bool Flush();
  [[nodiscard]] bool Close();

 private:
  friend class ReplacingFile;
  explicit FileWriter(FileHandle file) : file_(std::move(file)) {}

  FileHandle file_;
  bool sound_ = true;
};

// Writes beside `path` and takes its place only on Commit(), so that a failure or a crash leaves
// the old file whole. The old file's permissions are kept, and a link is followed. A device or a
// pipe is written directly. A temporary file that a writer killed midway left is removed by the
// next write of the same file.
class ReplacingFile {
 public:
  static std::optional<ReplacingFile> Open(const std::string& path);

  bool Write(std::string_view bytes) { return writer_.Write(bytes); }
  bool WriteLine(std::string_view line) { return writer_.WriteLine(line); }
  [[nodiscard]] bool Commit();

 private:
  struct Remover {
    void operator()(std::string* path) const;
  };
  using TemporaryPath = std::unique_ptr<std::string, Remover>;

  ReplacingFile(FileWriter writer, TemporaryPath temporary, std::string target)
      : temporary_(std::move(temporary)), writer_(std::move(writer)), target_(std::move(target)) {}

  TemporaryPath temporary_;
  FileWriter writer_;
  std::string target_;
};

// Makes `bytes` the content of the file, through a ReplacingFile.
[[nodiscard]] bool ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace rorode::format
