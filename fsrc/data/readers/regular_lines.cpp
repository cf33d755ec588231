#include "data/readers/regular_lines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <thread>

#include "common/data_area.h"
#include "common/text.h"
#include "data/readers/number_text.h"
#include "format/pages.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// The threads wait for each other at the end of a window; a smaller one keeps fewer new pages.
constexpr std::size_t kWindowBytes = 16 << 20;
// A single thread waits for no other, and reads and parses faster a window that stays in its cache:
// one read of the system's cache apiece, which measured 4% faster than windows of 2 MB.
constexpr std::size_t kOneThreadWindowBytes = 1 << 20;
// Nothing can be parsed until the first window has been read; each later one is read while the one
// before it is parsed.
constexpr std::size_t kFirstWindowBytes = 4 << 20;
constexpr std::size_t kChunkBytes = 128 << 10;

// The lines that one task reads.
struct Chunk {
  std::string_view text;
  std::size_t first_row = 0;
  std::size_t lines = 0;

  std::size_t rows_read = 0;
  std::size_t bytes_read = 0;
  std::size_t missing_converted = 0;
  bool extreme = false;                 // whether a value lies beyond +-kLargestDataValue
  std::vector<TextCells> text_cells;    // by column
  std::vector<std::size_t> line_notes;  // the columns whose text the line being read has noted
  LongLines long_lines;                 // numbered by their rows
};

// Chunks of whole lines, each with the number of its first row.
std::vector<Chunk> CutIntoChunks(std::string_view window, std::size_t first_row) {
  std::vector<Chunk> chunks;
  while (!window.empty()) {
    const std::size_t size = window.find('\n', std::min(kChunkBytes, window.size() - 1)) + 1;
    chunks.push_back({.text = window.substr(0, size)});
    window.remove_prefix(size);
  }
  ParallelFor(chunks.size(),
              [&](std::size_t c) { chunks[c].lines = format::CountLineEnds(chunks[c].text); });
  for (Chunk& chunk : chunks) {
    chunk.first_row = first_row;
    first_row += chunk.lines;
  }
  return chunks;
}

// The same from the line ends that the read ahead counted in each part it read: a chunk ends at
// the first line end from the last byte before a part, so that only the rows of that line remain
// to be found.
std::vector<Chunk> CutIntoCountedChunks(std::string_view window, std::size_t first_row,
                                        const format::LineReader::CountedParts& counted) {
  std::vector<Chunk> chunks;
  std::size_t begin = 0;        // of the chunk
  std::size_t rows_before = 0;  // the line ends before it
  std::size_t offset = counted.from;
  std::size_t ends_before = format::CountLineEnds(window.substr(0, offset));
  const auto end_chunk = [&](std::size_t end, std::size_t ends) {
    chunks.push_back({.text = window.substr(begin, end - begin),
                      .first_row = first_row + rows_before,
                      .lines = ends - rows_before});
    begin = end;
    rows_before = ends;
  };
  for (const format::LineReader::CountedPart& part : counted.parts) {
    if (offset >= window.size()) break;
    if (offset > begin && offset - begin >= kChunkBytes / 2) {
      const std::size_t last_end = window.find('\n', offset - 1);
      end_chunk(last_end + 1, ends_before - (window[offset - 1] == '\n') + 1);
    }
    ends_before += part.line_ends;
    offset += part.bytes;
  }
  // The bytes after the parts hold line ends of their own; those of the parts after the window
  // are none, since the window ends with the last line end.
  if (offset < window.size()) ends_before += format::CountLineEnds(window.substr(offset));
  if (begin < window.size()) end_chunk(window.size(), ends_before);
  return chunks;
}

class ChunkReader {
 public:
  ChunkReader(Dialect dialect, const TextRules& rules, DataTable& table)
      : dialect_(dialect), rules_(rules), table_(table) {
    if (rules.label_field && *rules.label_field <= table.columns.size()) {
      label_field_ = rules.label_field;
    }
    fields_ = table.columns.size() + label_field_.has_value();
  }

  void Read(Chunk& chunk) const {
    std::string_view rest = chunk.text;
    const char* const limit = chunk.text.data() + chunk.text.size();
    std::vector<double*> columns;
    for (ReadColumn& column : table_.columns) columns.push_back(column.data());
    std::size_t row = chunk.first_row;
    std::size_t converted = 0;
    for (; !rest.empty() && row < table_.rows; ++row) {
      const NumbersRead numbers = ReadNumbersLine(rest.data(), row, columns);
      if (numbers.next_line) {
        rest = {numbers.next_line, limit};
        continue;
      }
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end - (end > 0 && rest[end - 1] == '\r'));
      if (Trim(line).empty() || IsEndOfDataLine(line)) break;
      chunk.line_notes.clear();
      std::optional<std::size_t> missing = ReadPlainLine(line, row, chunk, numbers);
      if (!missing) {
        // The general reader notes again the texts of the fields read before the line gave up.
        for (const std::size_t column : chunk.line_notes) chunk.text_cells[column].Forget();
        missing = ReadAnyLine(line, row, chunk);
      }
      if (!missing) break;
      converted += *missing;
      rest.remove_prefix(end + 1);
    }
    chunk.rows_read = row - chunk.first_row;
    chunk.bytes_read = chunk.text.size() - rest.size();
    chunk.missing_converted = converted;
  }

 private:
  // How far the fast road got: the start of the next line when it read the whole line, else the
  // fields that it read and stored and where the next one begins.
  struct NumbersRead {
    const char* next_line = nullptr;
    std::size_t fields = 0;
    const char* rest = nullptr;
  };

  // A short decimal is stored as it stands.
  static_assert(1e15 <= kLargestDataValue);

  // The road of nearly every line: exactly the fields wanted, each a short decimal, found without
  // looking for the end of the line first. A line of any other kind is taken up by the roads below
  // after the fields read so far.
  NumbersRead ReadNumbersLine(const char* at, std::size_t row,
                              std::span<double* const> columns) const {
    if (label_field_) return {.rest = at};
    const char delimiter = *dialect_.delimiter;
    const char point = dialect_.point();
    const std::size_t last = columns.size() - 1;
    for (std::size_t j = 0; j < last; ++j) {
      const char* const first = at;
      const std::optional<double> number = ScanShortDecimal(at, point);
      if (!number || *at != delimiter) return {.fields = j, .rest = first};
      columns[j][row] = *number;
      ++at;
    }
    const char* const first = at;
    const std::optional<double> number = ScanShortDecimal(at, point);
    // The chunk ends with a line end, so a CR that is not its last byte has a byte after it.
    if (!number || (*at == '\r' && *++at != '\n') || *at != '\n') {
      return {.fields = last, .rest = first};
    }
    columns[last][row] = *number;
    return {.next_line = at + 1};
  }

  // Exactly the fields wanted, after those that the fast road has read; a delimiter may close the
  // line, as some programs write one after every line. Gives the number of missing values.
  std::optional<std::size_t> ReadPlainLine(std::string_view line, std::size_t row, Chunk& chunk,
                                           const NumbersRead& numbers) const {
    const char delimiter = *dialect_.delimiter;
    const char point = dialect_.point();
    const char* at = numbers.rest;
    const char* const end = line.data() + line.size();
    std::size_t missing = 0;
    for (std::size_t field = numbers.fields; field < fields_; ++field, ++at) {
      if (at > end) return std::nullopt;
      const char* const first = at;
      if (field != label_field_) {
        const std::optional<double> number = ScanShortDecimal(at, point);
        if (number && (*at == delimiter || at == end)) {
          table_.columns[ColumnOf(field)][row] = *number;
          continue;
        }
      }
      if (*first == '"') {
        const std::optional<bool> quoted = ReadQuotedField(at, end, field, row, chunk);
        if (!quoted) return std::nullopt;
        missing += *quoted;
        continue;
      }
      at = std::find_if(at, end, [&](char c) { return c == delimiter || c == '"' || c == '\t'; });
      if (at != end && *at != delimiter) return std::nullopt;
      missing += StoreItem(Trim({first, at}), field, row, chunk);
    }
    // Past the end when the last field ended the line, at it when a delimiter did.
    return at >= end ? std::optional(missing) : std::nullopt;
  }

  // A field that begins with a quote, read as the general reader reads it: each quote opens or
  // closes, a delimiter outside quotes ends the field, a comma inside them is dropped unless it is
  // a decimal comma, and a tab is a blank. `at` moves to the end of the field. Nothing when the
  // quotes are still open at the end of the line. Gives whether the item became a missing value.
  std::optional<bool> ReadQuotedField(const char*& at, const char* end, std::size_t field,
                                      std::size_t row, Chunk& chunk) const {
    const char delimiter = *dialect_.delimiter;
    const bool drops_commas = dialect_.point() != ',';
    std::string item;
    bool open = false;
    for (; at != end; ++at) {
      if (*at == '"') {
        open = !open;
      } else if (!open && *at == delimiter) {
        break;
      } else if (!open || *at != ',' || !drops_commas) {
        item += *at == '\t' ? ' ' : *at;
      }
    }
    if (open) return std::nullopt;
    return StoreItem(Trim(item), field, row, chunk);
  }

  // A short line lacks its last fields, which are missing values; a long one is noted.
  std::optional<std::size_t> ReadAnyLine(std::string_view line, std::size_t row,
                                         Chunk& chunk) const {
    const LineItems split = SplitDelimitedLine(line, dialect_);
    const std::size_t items = split.items.size();
    if (split.open_quote || items > kMaxValuesPerLine) return std::nullopt;
    if (split.HoldsMoreThan(fields_)) chunk.long_lines.Note(row, fields_);
    std::size_t missing = 0;
    for (std::size_t field = 0; field < fields_; ++field) {
      missing += field < items ? StoreItem(split.items[field], field, row, chunk)
                               : StoreNothing(field, row);
    }
    return missing;
  }

  // Whether the item became a missing value.
  bool StoreItem(std::string_view item, std::size_t field, std::size_t row, Chunk& chunk) const {
    if (field == label_field_) {
      table_.SetLabel(row, item);
      return false;
    }
    const std::size_t column = ColumnOf(field);
    std::optional<double> value = ParseDataNumber(item, dialect_.point());
    if (!value) value = rules_.Recode(column, item);
    table_.columns[column][row] = value.value_or(rules_.missing);
    if (value && !(std::abs(*value) <= kLargestDataValue)) chunk.extreme = true;
    if (!value && !item.empty() && item != ".") {
      if (chunk.text_cells.empty()) chunk.text_cells.resize(table_.columns.size());
      chunk.text_cells[column].Note(item);
      chunk.line_notes.push_back(column);
    }
    return !value;
  }

  bool StoreNothing(std::size_t field, std::size_t row) const {
    if (field == label_field_) return false;
    table_.columns[ColumnOf(field)][row] = rules_.missing;
    return true;
  }

  std::size_t ColumnOf(std::size_t field) const {
    return field - (label_field_ && field > *label_field_);
  }

  Dialect dialect_;
  const TextRules& rules_;
  DataTable& table_;
  std::optional<std::size_t> label_field_;
  std::size_t fields_ = 0;
};

// Where the columns share a mapping: its first byte, the bytes from the room of a column to the
// next, its large pages and the rows that each column has room for. It lasts from window to window.
struct SharedPages {
  std::byte* first = nullptr;
  std::size_t pitch = 0;
  std::size_t large_pages = 0;
  std::size_t rows = 0;
};

// The rows that the columns take room for: `loose` on small pages, where room that is never
// written costs nothing, and `tight` where large pages take in the room beyond the rows with them.
struct RoomSize {
  std::size_t loose = 0;
  std::size_t tight = 0;
};

// Sizes everything that the tasks write to: the columns in tasks of their own, which come first
// among the tasks of a window so that no thread waits for the others to finish them, and the rest
// at once. A column grows without being written, so each of its pages is first written by the
// thread that parses its rows. Memory that is reserved and never written costs nothing, so the
// columns take room for the rows expected at once.
//
// Columns smaller than a large page, which would take a fault for each small page on their own,
// take their room side by side in one mapping on large pages where they fill a few of them, as
// those of a wide file do. A large page takes in the room beyond the rows with them, so they take
// less of it, which goes back once the file has been read.
//
// On several threads, the pages of the rows from `unfaulted` are faulted in by the tasks before any
// row is parsed, so that the threads that parse the rows do not stop at new pages, which the
// system clears first. Columns on small pages are faulted in a task for each column; columns that
// share large pages, in a task for each large page, so that no two threads clear one for it.
class Room {
 public:
  Room(DataTable& table, std::size_t rows, RoomSize expected, std::size_t unfaulted,
       const TextRules& rules, std::optional<SharedPages>& shared)
      : table_(table),
        rows_(rows),
        expected_(expected.loose),
        unfaulted_(unfaulted),
        shared_(shared) {
    const std::size_t columns = table.columns.size();
    tasks_ = (rows - table.rows) * columns > kChunkBytes / sizeof(double) ? columns : 1;
    const std::size_t bytes = expected.tight * sizeof(double);
    const bool grows = columns > 0 && table.columns.front().capacity() < rows;
    if (grows) shared.reset();
    if (grows && bytes < format::kLargePageBytes && columns * bytes >= kLeastSharedBytes) {
      expected_ = expected.tight;
      runs_ = format::TakeRunsOnLargePages(columns, bytes);
      shared = SharedPages{.first = runs_.first,
                           .pitch = runs_.pitch,
                           .large_pages = (runs_.pitch * columns + format::kLargePageBytes - 1) /
                                          format::kLargePageBytes,
                           .rows = expected_};
    }
    table.rows = rows;
    if (rules.label_field) table.labels.resize(std::min(rows, kMaxLabelledRows));
  }

  std::size_t tasks() const { return tasks_; }

  // A task is done even when it fails, which Ready() then tells.
  void Make(std::size_t task) {
    try {
      for (std::size_t j = task; j < table_.columns.size(); j += tasks_) {
        ReadColumn& column = table_.columns[j];
        if (!runs_.runs.empty()) {
          column.MoveTo(std::move(runs_.runs[j]), expected_);
        } else if (column.capacity() < rows_) {
          column.reserve(expected_);
        }
        column.resize(rows_);
        if (!Shared()) FaultInRows(column, unfaulted_, rows_);
      }
      if (Shared()) FaultInLargePages(task, tasks_, unfaulted_, rows_);
    } catch (...) {
      failed_ = true;
      made_.fetch_add(1, std::memory_order_release);
      throw;
    }
    made_.fetch_add(1, std::memory_order_release);
  }

  // Waits for the tasks, which come before the caller's among those of the loop: each thread takes
  // its tasks in order, so it never waits for one that it has still to take. False if one failed.
  bool Ready() const {
    while (made_.load(std::memory_order_acquire) < tasks_) std::this_thread::yield();
    return !failed_;
  }

  // Task `task` of `tasks` that fault in the pages of rows [first, last) of every column's room, as
  // far as it reaches, once Ready().
  void FaultInAhead(std::size_t task, std::size_t tasks, std::size_t first, std::size_t last) {
    if (Shared()) return FaultInLargePages(task, tasks, first, last);
    for (std::size_t j = task; j < table_.columns.size(); j += tasks) {
      FaultInRows(table_.columns[j], first, last);
    }
  }

 private:
  // The least room that the columns share a mapping for: a few large pages, of which the last may
  // be part empty.
  static constexpr std::size_t kLeastSharedBytes = 4 * format::kLargePageBytes;

  bool Shared() const { return shared_.has_value(); }

  // The pages of rows [first, last) of the column's room, as far as it reaches.
  static void FaultInRows(ReadColumn& column, std::size_t first, std::size_t last) {
    last = std::min(last, column.capacity());
    if (first < last) format::FaultInPages(column.data() + first, (last - first) * sizeof(double));
  }

  // The same of all the columns, in the large pages `task`, `task + tasks`, ... of their mapping.
  void FaultInLargePages(std::size_t task, std::size_t tasks, std::size_t first, std::size_t last) {
    const SharedPages& shared = *shared_;
    last = std::min(last, shared.rows);
    if (first >= last) return;
    const std::size_t pitch = shared.pitch;
    const std::size_t columns = table_.columns.size();
    for (std::size_t page = task; page < shared.large_pages; page += tasks) {
      const std::size_t begin = page * format::kLargePageBytes;
      const std::size_t end = begin + format::kLargePageBytes;
      // The columns whose room meets the page.
      for (std::size_t j = begin / pitch; j < columns && j * pitch < end; ++j) {
        const std::size_t from = std::max(begin, j * pitch + first * sizeof(double));
        const std::size_t to = std::min(end, j * pitch + last * sizeof(double));
        if (from < to) format::FaultInPages(shared.first + from, to - from);
      }
    }
  }

  DataTable& table_;
  std::size_t rows_;
  std::size_t expected_;  // the rows that columns that grow take room for
  std::size_t unfaulted_;
  std::size_t tasks_ = 1;
  std::optional<SharedPages>& shared_;
  format::RunsOnLargePages runs_;  // where the columns take room in a new mapping, until they do
  std::atomic<std::size_t> made_ = 0;
  std::atomic<bool> failed_ = false;
};

}  // namespace

DataTable ReadRegularLines(format::LineReader& file, Dialect dialect,
                           const RecordRequest& request) {
  DataTable table{.columns = std::vector<ReadColumn>(request.values)};
  const ChunkReader reader(dialect, request.rules, table);
  // Each row is a line, after those that the file has given already.
  const std::size_t lines_before = file.lines_read() + 1;
  const bool several_threads = ParallelThreads() > 1;
  const std::size_t window_bytes = several_threads ? kWindowBytes : kOneThreadWindowBytes;
  // Of every column, the rows whose pages are in memory; on one thread, those written.
  std::size_t faulted = 0;
  std::optional<SharedPages> shared_pages;
  std::size_t peeked = 0;  // the bytes of the windows so far, which are about those read
  const std::size_t first_window_bytes = std::min(kFirstWindowBytes, window_bytes);
  bool regular = request.values > 0;
  // The first window too is read in pieces at once, where the reader can.
  if (regular) {
    ParallelFor(file.PlanReadAhead(first_window_bytes),
                [&](std::size_t piece) { file.ReadAheadPiece(piece); });
  }
  while (regular && table.rows < request.records) {
    const std::string_view window =
        file.PeekLines(table.rows == 0 ? first_window_bytes : window_bytes);
    if (window.empty()) break;
    const std::size_t pieces = file.PlanReadAhead(window_bytes);
    std::size_t rows = table.rows;
    const format::LineReader::CountedParts& counted = file.counted_parts();
    std::vector<Chunk> chunks = counted.parts.empty() || counted.from >= window.size()
                                    ? CutIntoChunks(window, rows)
                                    : CutIntoCountedChunks(window, rows, counted);

    // A whole record has a byte for each value, which bounds what short lines can make us allocate.
    const std::size_t lines = std::min(chunks.back().first_row + chunks.back().lines - rows,
                                       window.size() / request.values);
    if (lines == 0) break;
    // The lines of the file, as many as this window's in each window's worth of it and one more.
    const std::size_t projected = lines * (file.size() / window.size() + 1);
    const RoomSize expected{.loose = std::min(rows + projected * 5 / 4, request.records),
                            .tight = std::min(rows + projected * 17 / 16, request.records)};
    const std::size_t end = std::min(rows + lines, request.records);
    Room room(table, end, expected, several_threads ? std::max(faulted, rows) : end, request.rules,
              shared_pages);
    // The pages of the rows that the next window will likely read, in what is left of the file, are
    // faulted in while this one is parsed, a column or a large page in each task.
    peeked += window.size();
    const std::size_t next_bytes =
        std::min(window_bytes, file.size() - std::min(file.size(), peeked));
    const std::size_t ahead_from = std::max(faulted, end);
    faulted =
        several_threads ? std::min(end + lines * next_bytes / window.size(), request.records) : end;
    const std::size_t ahead = faulted > ahead_from ? table.columns.size() : 0;

    // The room comes first, and then the pieces of the next window, so that they are read while
    // this one is parsed.
    const std::size_t before = room.tasks() + pieces + ahead;
    ParallelFor(before + chunks.size(), [&](std::size_t task) {
      if (task < room.tasks()) {
        room.Make(task);
      } else if (task < room.tasks() + pieces) {
        file.ReadAheadPiece(task - room.tasks());
      } else if (task < before) {
        if (room.Ready()) {
          room.FaultInAhead(task - room.tasks() - pieces, ahead, ahead_from, faulted);
        }
      } else if (room.Ready()) {
        reader.Read(chunks[task - before]);
      }
    });
    for (const Chunk& chunk : chunks) {
      if (table.moderate_rows == rows && !chunk.extreme) table.moderate_rows += chunk.rows_read;
      rows += chunk.rows_read;
      table.missing_converted += chunk.missing_converted;
      if (chunk.long_lines.count > 0) {
        LongLines lines = chunk.long_lines;
        lines.first += lines_before;
        table.long_lines.Add(lines);
      }
      for (std::size_t j = 0; j < chunk.text_cells.size(); ++j) {
        if (chunk.text_cells[j].count == 0) continue;
        if (table.text_cells.empty()) table.text_cells.resize(table.columns.size());
        table.text_cells[j].Add(chunk.text_cells[j]);
      }
      // Each row read took one whole line, which the chunk has counted already.
      file.Skip(chunk.bytes_read, chunk.rows_read);
      regular = chunk.rows_read == chunk.lines;
      if (!regular) break;
    }
    table.Resize(rows, request.rules.missing);
    if (request.progress) request.progress(rows);
  }
  // Large pages took in the room beyond the rows with them.
  if (shared_pages) {
    ParallelFor(table.columns.size(),
                [&](std::size_t j) { table.columns[j].GiveBackRoomUnused(); });
  }
  return table;
}

}  // namespace rorode
