#include "format/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <system_error>
#include <vector>

namespace rorode::format {
namespace {

constexpr std::size_t kChunkSize = 1 << 16;

bool IsUsablePath(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

FileHandle OpenFile(const std::string& path, const char* mode) {
  if (!IsUsablePath(path)) return nullptr;
  FileHandle file(std::fopen(path.c_str(), mode));
  struct stat status;
  if (!file || fstat(fileno(file.get()), &status) != 0) return nullptr;
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

// Returns whether there was anything to append.
template <class Bytes>
bool AppendChunk(std::FILE* file, Bytes& bytes) {
  const std::size_t held = bytes.size();
  bytes.resize(held + kChunkSize);
  bytes.resize(held + std::fread(bytes.data() + held, 1, kChunkSize, file));
  return bytes.size() > held;
}

std::string_view View(const ReadBuffer& bytes) { return {bytes.data(), bytes.size()}; }

// Reads at `start` until `into` is full or the file ends; gives the bytes read, or nothing after
// a read error.
std::optional<std::size_t> ReadAt(int descriptor, std::int64_t start, std::span<char> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t read = pread(descriptor, into.data() + done, into.size() - done,
                               static_cast<off_t>(start + static_cast<std::int64_t>(done)));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    done += static_cast<std::size_t>(read);
  }
  return done;
}

}  // namespace

std::size_t CountLineEnds(std::string_view text) {
  // Each lane counts the line ends in its place, up to 255 of them before they are added up.
  typedef unsigned char Bytes __attribute__((vector_size(16), aligned(1), may_alias));
  constexpr std::size_t kWidth = sizeof(Bytes);
  constexpr std::size_t kMostRounds = 255;
  const char* at = text.data();
  const char* const end = at + text.size();
  std::size_t count = 0;
  while (static_cast<std::size_t>(end - at) >= kWidth) {
    Bytes ends{};
    const std::size_t rounds = std::min(kMostRounds, static_cast<std::size_t>(end - at) / kWidth);
    for (std::size_t round = 0; round < rounds; ++round, at += kWidth) {
      ends -= *reinterpret_cast<const Bytes*>(at) == '\n';
    }
    for (std::size_t lane = 0; lane < kWidth; ++lane) count += ends[lane];
  }
  return count + static_cast<std::size_t>(std::count(at, end, '\n'));
}

namespace {

std::string WithLinksFollowed(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? real.get() : path;
}

// A temporary file is locked for as long as its writer lives, so one whose lock can be taken was
// left by a writer that died, and may go.
bool RemoveIfAbandoned(const std::string& name) {
  const int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  const bool abandoned = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                         status.st_uid == geteuid() && flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  const bool removed = abandoned && unlink(name.c_str()) == 0;
  close(descriptor);
  return removed;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const FileHandle file = OpenFile(path, "rb");
  struct stat status;
  // A device such as /dev/zero has no end.
  if (!file || fstat(fileno(file.get()), &status) != 0 || S_ISCHR(status.st_mode)) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size) + kChunkSize);
  while (AppendChunk(file.get(), bytes) && !std::feof(file.get())) {
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

std::optional<LineReader> LineReader::Open(const std::string& path) {
  FileHandle file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  return LineReader(std::move(file));
}

bool LineReader::ReadChunk() {
  TakeUpReadAhead();
  const std::size_t held = buffer_.size();
  if (!AppendChunk(file_.get(), buffer_)) return false;
  const auto added = buffer_.begin() + static_cast<std::ptrdiff_t>(held);
  if (!line_ends_known_) {
    // The lines of a file from an old Macintosh end with CR alone.
    line_ends_known_ = true;
    ends_with_cr_ = std::find(added, buffer_.end(), '\n') == buffer_.end() &&
                    std::find(added, buffer_.end(), '\r') != buffer_.end();
  }
  if (ends_with_cr_) std::replace(added, buffer_.end(), '\r', '\n');
  return true;
}

std::size_t LineReader::PlanReadAhead(std::size_t bytes) {
  // A copy out of the system's cache is the slow part of reading a file that is there, so a large
  // read is cut into pieces that are read at once.
  constexpr std::size_t kSmallestPiece = 1 << 20;
  // Until the first chunk has shown how the lines end, what is read cannot be made LF.
  if (ahead_ || !line_ends_known_ || bytes == 0) return 0;
  const std::size_t last_end = View(buffer_).rfind('\n');
  ahead_from_ = last_end == std::string_view::npos ? 0 : last_end + 1;
  AheadRead& ahead = ahead_.emplace();
  // The room of the buffer before last, emptied so that growing it moves nothing. It takes as much
  // as PeekLines() takes for the same bytes, and an unended line of up to a chunk, so that neither
  // moves them.
  ahead.bytes = std::move(spare_);
  ahead.bytes.clear();
  ahead.bytes.reserve(std::max(buffer_.size() - ahead_from_, kChunkSize) + bytes + kChunkSize);
  ahead.bytes.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(ahead_from_), buffer_.end());
  ahead.held = ahead.bytes.size();
  ahead.wanted = bytes;
  // A file on disk is read by position from where the stream stands; a pipe as a stream.
  struct stat status;
  const int descriptor = fileno(file_.get());
  std::size_t pieces = 1;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    ahead.start = static_cast<std::int64_t>(ftello(file_.get()));
    pieces = std::max<std::size_t>(bytes / kSmallestPiece, 1);
    ahead.each = (bytes + pieces - 1) / pieces;
    pieces = (bytes + ahead.each - 1) / ahead.each;
    ahead.bytes.resize(ahead.held + bytes);
  }
  ahead.got.resize(pieces);
  ahead.counted.resize(pieces);
  ahead.done.resize(pieces);
  return pieces;
}

void LineReader::ReadAheadPiece(std::size_t piece) {
  AheadRead& ahead = *ahead_;
  if (ahead.done[piece]) return;
  char* first = nullptr;
  if (ahead.start) {
    const std::size_t offset = piece * ahead.each;
    const std::span<char> room(ahead.bytes.data() + ahead.held + offset,
                               std::min(ahead.each, ahead.wanted - offset));
    ahead.got[piece] =
        ReadAt(fileno(file_.get()), *ahead.start + static_cast<std::int64_t>(offset), room);
    first = room.data();
  } else {
    ahead.bytes.reserve(ahead.held + ahead.wanted + kChunkSize);
    while (ahead.bytes.size() - ahead.held < ahead.wanted &&
           AppendChunk(file_.get(), ahead.bytes)) {
    }
    ahead.got[piece] = ahead.bytes.size() - ahead.held;
    first = ahead.bytes.data() + ahead.held;
  }
  if (ends_with_cr_ && ahead.got[piece]) std::replace(first, first + *ahead.got[piece], '\r', '\n');
  // The line ends are counted while the bytes are still in the cache, in parts small enough for a
  // task of their own.
  constexpr std::size_t kCountedPart = 128 << 10;
  for (std::size_t at = 0; at < ahead.got[piece].value_or(0); at += kCountedPart) {
    const std::size_t bytes = std::min(kCountedPart, *ahead.got[piece] - at);
    ahead.counted[piece].push_back({bytes, CountLineEnds({first + at, bytes})});
  }
  ahead.done[piece] = 1;
}

bool LineReader::AheadFailed() const {
  if (!ahead_) return false;
  for (std::size_t piece = 0; piece < ahead_->got.size(); ++piece) {
    if (ahead_->done[piece] && !ahead_->got[piece]) return true;
  }
  return false;
}

void LineReader::TakeUpReadAhead() {
  if (!ahead_) return;
  for (std::size_t piece = 0; piece < ahead_->got.size(); ++piece) ReadAheadPiece(piece);
  AheadRead read = std::move(*ahead_);
  ahead_.reset();
  // A piece cut short by the end of the file ends what is kept, whatever a later piece found.
  std::size_t total = 0;
  std::vector<CountedPart> parts;
  for (std::size_t piece = 0; piece < read.got.size(); ++piece) {
    if (!read.got[piece]) {
      read_error_ = true;
      break;
    }
    total += *read.got[piece];
    parts.insert(parts.end(), read.counted[piece].begin(), read.counted[piece].end());
    if (read.start && *read.got[piece] < std::min(read.each, read.wanted - piece * read.each))
      break;
  }
  if (read.start) {
    read.bytes.resize(read.held + total);
    fseeko(file_.get(), static_cast<off_t>(*read.start + static_cast<std::int64_t>(total)),
           SEEK_SET);
  }
  ReadBuffer& bytes_read = read.bytes;
  if (next_ >= ahead_from_) {
    bytes_read.erase(bytes_read.begin(),
                     bytes_read.begin() + static_cast<std::ptrdiff_t>(next_ - ahead_from_));
    counted_ = {.from = read.held - (next_ - ahead_from_), .parts = std::move(parts)};
    std::swap(buffer_, bytes_read);
    spare_ = std::move(bytes_read);
  } else {
    counted_ = {.from = ahead_from_ - next_ + read.held, .parts = std::move(parts)};
    // Part of the lines before the unended one is still unread.
    buffer_.resize(ahead_from_);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next_));
    buffer_.insert(buffer_.end(), bytes_read.begin(), bytes_read.end());
    spare_ = std::move(bytes_read);
  }
  next_ = line_start_ = 0;
}

std::optional<std::string_view> LineReader::Next() {
  TakeUpReadAhead();
  counted_ = {};
  line_start_ = next_;
  std::size_t end = View(buffer_).find('\n', line_start_);
  while (end == std::string_view::npos) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(line_start_));
    next_ = line_start_ = 0;
    const std::size_t searched = buffer_.size();
    if (ReadChunk()) {
      end = View(buffer_).find('\n', searched);
    } else if (buffer_.empty()) {
      return std::nullopt;
    } else {
      end = buffer_.size();
      buffer_.push_back('\n');
    }
  }
  next_ = end + 1;
  ++lines_read_;
  std::string_view line(buffer_.data() + line_start_, end - line_start_);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view LineReader::PeekBytes(std::size_t bytes) {
  TakeUpReadAhead();
  counted_ = {};
  while (buffer_.size() - next_ < bytes && ReadChunk()) {
  }
  return View(buffer_).substr(next_, bytes);
}

std::string_view LineReader::PeekLines(std::size_t bytes) {
  counted_ = {};
  TakeUpReadAhead();
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next_));
  next_ = line_start_ = 0;
  buffer_.reserve(std::min(bytes, size()) + kChunkSize);
  while (buffer_.size() < bytes && ReadChunk()) {
  }
  return View(buffer_).substr(0, View(buffer_).rfind('\n') + 1);
}

void LineReader::Skip(std::size_t bytes) {
  Skip(bytes, CountLineEnds(View(buffer_).substr(next_, bytes)));
}

void LineReader::Skip(std::size_t bytes, std::size_t lines) {
  lines_read_ += lines;
  line_start_ = next_ += bytes;
}

std::size_t LineReader::size() const {
  struct stat status;
  return fstat(fileno(file_.get()), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

bool LineReader::Rewind() {
  TakeUpReadAhead();
  counted_ = {};
  if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
  buffer_.clear();
  next_ = line_start_ = lines_read_ = 0;
  return true;
}

std::optional<FileWriter> FileWriter::Open(const std::string& path, Mode mode) {
  FileHandle file = OpenFile(path, mode == Mode::kAppend ? "ab" : "wb");
  if (!file) return std::nullopt;
  return FileWriter(std::move(file));
}

bool FileWriter::Write(std::string_view bytes) {
  sound_ = sound_ && file_ &&
           (bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file_.get()) == 1);
  return sound_;
}

bool FileWriter::Flush() {
  sound_ = sound_ && file_ && std::fflush(file_.get()) == 0;
  return sound_;
}

bool FileWriter::Close() {
  if (file_ && std::fclose(file_.release()) != 0) sound_ = false;
  return sound_;
}

void ReplacingFile::Remover::operator()(std::string* path) const {
  if (!path->empty()) std::remove(path->c_str());
  delete path;
}

std::optional<ReplacingFile> ReplacingFile::Open(const std::string& path) {
  if (!IsUsablePath(path)) return std::nullopt;
  const std::string target = WithLinksFollowed(path);
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    std::optional<FileWriter> direct = FileWriter::Open(target);
    if (!direct) return std::nullopt;
    return ReplacingFile(std::move(*direct), nullptr, target);
  }
  if (exists && access(target.c_str(), W_OK) != 0) return std::nullopt;

  // A name of the program's own, so that a user's file is never taken for a temporary one.
  const auto temporary = [&](int number) {
    return target + ".rorode-tmp" + std::to_string(number);
  };
  for (int attempt = 0;; ++attempt) {
    const std::string name = temporary(attempt);
    if (FileHandle file{std::fopen(name.c_str(), "wbx")}) {
      flock(fileno(file.get()), LOCK_EX | LOCK_NB);
      if (exists) fchmod(fileno(file.get()), old.st_mode & ACCESSPERMS);
      // Those that writers killed earlier left after this one go too.
      for (int later = attempt + 1; access(temporary(later).c_str(), F_OK) == 0; ++later) {
        RemoveIfAbandoned(temporary(later));
      }
      return ReplacingFile(FileWriter(std::move(file)), TemporaryPath(new std::string(name)),
                           target);
    }
    if (errno != EEXIST) return std::nullopt;
    if (RemoveIfAbandoned(name)) --attempt;  // the same name once more
  }
}

bool ReplacingFile::Commit() {
  if (!temporary_) return writer_.Close();
  // The bytes must be on the disk before the name points at them.
  if (!writer_.Flush() || fsync(fileno(writer_.file_.get())) != 0 || !writer_.Close() ||
      std::rename(temporary_->c_str(), target_.c_str()) != 0) {
    return false;
  }
  temporary_->clear();
  return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
  std::optional<ReplacingFile> file = ReplacingFile::Open(path);
  return file && file->Write(bytes) && file->Commit();
}

}  // namespace rorode::format
